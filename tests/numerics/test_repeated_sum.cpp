// A running sum advanced many additions at once: every result against the
// plain loop of additions it stands for, bit for bit.
#include "numerics/RepeatedSum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace {

struct Walk {
    double h;
    std::uint64_t steps;
};

Walk PlainLoop(double h, double step, double bound, std::uint64_t maxSteps)
{
    std::uint64_t k = 0;
    while (k < maxSteps && h + step > h && h + step <= bound) {
        h = h + step;
        ++k;
    }
    return {h, k};
}

std::uint64_t Bits(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

void ExpectSameWalk(double h, double step, double bound, std::uint64_t maxSteps, const std::string& what)
{
    const Walk plain = PlainLoop(h, step, bound, maxSteps);
    std::uint64_t steps = 99;
    const double got = qv::AdvanceRepeatedSum(h, step, bound, maxSteps, &steps);
    EXPECT_EQ(steps, plain.steps) << what;
    EXPECT_EQ(Bits(got), Bits(plain.h)) << what << ": " << got << " against " << plain.h;
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();

} // namespace

TEST(RepeatedSum, SameValuesAsAddingOneStepAtATime)
{
    const double u1 = std::ldexp(1.0, -52); // spacing of the doubles in [1, 2)
    struct Case {
        const char* name;
        double h, step, bound;
        std::uint64_t maxSteps;
    };
    const Case cases[] = {
        {"tenths from a -9999 outlier up to the ground", -9998.9, 0.1, 101.25, kAll},
        {"through zero and the binade where a tenth is a tie", -3.0, 0.1, 2.95, kAll},
        {"from just below zero", -1e-300, 0.1, 1.0, kAll},
        {"capped", -9998.9, 0.1, 1e9, 12345},
        {"cap of none", -9998.9, 0.1, 1e9, 0},
        // A tenth rounds to an eighth below 2^50 and to nothing above it.
        {"up to where the step is lost", 1.1258999068416e15 - 2000.0, 0.1, kInf, kAll},
        {"the step lost from the start", 4e15, 0.1, kInf, kAll},
        {"bound below the start", 5.0, 0.1, 4.0, kAll},
        {"bound within the first step", 5.0, 0.1, 5.05, kAll},
        {"bound on a step", 0.0, 0.5, 1000.0, kAll},
        {"no bound", 7.0, 0.25, kInf, 100000},
        {"NaN bound", 5.0, 0.1, std::nan(""), kAll},
        {"NaN start", std::nan(""), 0.1, kInf, kAll},
        {"infinite start", -kInf, 0.1, kInf, kAll},
        {"into infinity", 1.7976931348623e308, 1e294, kInf, kAll},
        // Steps halfway between two multiples of the spacing: ties go to
        // even, so the first rounded step may differ from the others.
        {"tie, even half", 1.0 + u1, 2.5 * u1, 1.0 + 1e6 * u1, kAll},
        {"tie, odd half", 1.0 + u1, 3.5 * u1, 1.0 + 1e6 * u1, kAll},
        {"tie, negative", -1.75 - u1, 2.5 * u1, -1.75 + 1e6 * u1, kAll},
        {"tie, a half", 1.0 + u1, 0.5 * u1, 1.5, kAll},
        {"subnormal steps", 0.0, 5e-324, 1e-318, kAll},
        // Onto -2 in steps of 3 spacings: the step after lands above -2,
        // where the spacing is half as large.
        {"onto a negative binade edge", -2.0 - 18000.0 * u1, 6.6 * u1, -2.0 + 300.0 * u1, kAll},
    };
    for (const Case& c : cases)
        ExpectSameWalk(c.h, c.step, c.bound, c.maxSteps, c.name);
}

TEST(RepeatedSum, SameValuesOnRandomWalks)
{
    std::mt19937_64 rng(86);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> scale(-40, 40), ratio(2, 22), coin(0, 3);
    for (int trial = 0; trial < 600; ++trial) {
        const double mag = std::ldexp(1.0 + unit(rng), scale(rng));
        double h = coin(rng) < 2 ? -mag : mag;
        double step = std::ldexp(mag * (0.5 + unit(rng)), -ratio(rng));
        if (coin(rng) == 0) {
            // A step exactly halfway between two multiples of h's spacing.
            const int e = std::ilogb(h);
            step = std::ldexp(double(2 * std::uniform_int_distribution<int>(0, 40000)(rng) + 1), e - 53);
        }
        if (coin(rng) == 0)
            h = -h * unit(rng); // walks through zero
        // At most some 300 thousand additions, ending within a binade, on
        // one of its bounds, or by the cap.
        const double span = step * 3e5 * unit(rng);
        double bound = h + span;
        if (coin(rng) == 0 && bound != 0.0) {
            // The binade edge below the bound, when the walk reaches it.
            const int e = std::ilogb(bound);
            const double edge = bound > 0.0 ? std::ldexp(1.0, e) : -std::ldexp(1.0, e + 1);
            if (edge >= h)
                bound = edge;
        }
        const std::uint64_t cap = coin(rng) == 0 ? std::uint64_t(unit(rng) * 3e5) : kAll;
        ExpectSameWalk(h, step, bound, cap, "trial " + std::to_string(trial));
        if (HasFailure())
            break;
    }
}

TEST(RepeatedSum, BinadesAtATimeForLongWalks)
{
    // From -1e15 by tenths: some 1e16 additions, which a plain loop would
    // take days for; the walk up to 1000 crosses about a hundred binades.
    std::uint64_t steps = 0;
    const double h = qv::AdvanceRepeatedSum(-1e15, 0.1, 1000.0, kAll, &steps);
    EXPECT_LE(h, 1000.0);
    EXPECT_GT(h + 0.1, 1000.0);
    EXPECT_GT(steps, 8'000'000'000'000'000ull);
    // The last stretch, taken one addition at a time from a value of the
    // walk, lands on the same value.
    std::uint64_t rest = 0;
    const double before = qv::AdvanceRepeatedSum(-1e15, 0.1, 1000.0, steps - 20000, &rest);
    EXPECT_EQ(rest, steps - 20000);
    const Walk plain = PlainLoop(before, 0.1, 1000.0, kAll);
    EXPECT_EQ(plain.steps, 20000u);
    EXPECT_EQ(Bits(plain.h), Bits(h));
}
