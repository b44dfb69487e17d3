// A running sum h += step taken many times, found without taking every
// addition where the doubles allow it: the same value, to the bit, as the
// plain loop.
#pragma once

#include <cstdint>

namespace qv {

// The value the loop
//     while (*steps < maxSteps && h + step > h && h + step <= bound)
//         h = h + step, ++*steps;
// reaches from h (*steps from 0), every addition rounded as in the loop.
// Within one binade the rounded additions add a constant amount, so runs of
// them are taken at once and the time grows with the number of binades
// crossed, not with the number of additions. step must be positive and
// finite.
double AdvanceRepeatedSum(double h, double step, double bound, std::uint64_t maxSteps, std::uint64_t* steps);

} // namespace qv
