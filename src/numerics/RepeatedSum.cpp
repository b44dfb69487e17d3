#include "numerics/RepeatedSum.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// After the addition from -> h, both within the binade of `from`, the
// additions from h on that stay in it; h moved past them. Their number.
//
// Within the binade [2^e, 2^(e+1)] (or its negative) the doubles are the
// multiples of u = 2^(e-52), so h + step rounds to h plus step rounded to a
// multiple of u: the same amount d at every addition. When step lies
// exactly halfway between two multiples, ties go to the even one, and after
// one addition inside the binade every sum is even: d is again the same at
// every later addition. d is therefore read from the addition after h.
std::uint64_t SkipWithinBinade(double from, double* h, double step, double bound, std::uint64_t left)
{
    if (left == 0 || !std::isnormal(from))
        return 0;
    const int e = std::ilogb(from);
    if (e > 1022)
        return 0;
    const double u = std::ldexp(1.0, e - 52);
    const double hi = from > 0.0 ? std::ldexp(1.0, e + 1) : -std::ldexp(1.0, e);
    // A rounded sum below hi had an exact sum below hi (hi is a double and
    // rounding keeps order): with h < next < hi, the last addition and the
    // next one stay in the binade.
    const double next = *h + step;
    if (!(next < hi))
        return 0;
    const double d = next - *h; // both multiples of u in the binade: exact
    if (!(d > 0.0))
        return 0;
    // Each addition's exact sum lies within u / 2 of its rounded one, so
    // while h + j d <= hi - u every exact sum stays below hi. All values
    // here are multiples of u below 2^53 u: the quotients are whole numbers.
    const std::uint64_t du = std::uint64_t(d / u);
    std::uint64_t j = std::uint64_t((hi - u - *h) / u) / du;
    if (bound < hi - u)
        j = std::min(j, std::uint64_t((bound - *h) / u) / du); // bound >= next > h lies in the binade
    j = std::min(j, left);
    *h += double(j) * d; // a multiple of u within the binade: exact
    return j;
}

} // namespace

double AdvanceRepeatedSum(double h, double step, double bound, std::uint64_t maxSteps, std::uint64_t* steps)
{
    std::uint64_t k = 0;
    while (k < maxSteps) {
        const double next = h + step;
        if (!(next > h) || !(next <= bound))
            break;
        const double from = h;
        h = next;
        ++k;
        k += SkipWithinBinade(from, &h, step, bound, maxSteps - k);
    }
    *steps = k;
    return h;
}

} // namespace qv
