// The clock and the random generator of the program. Every use goes through
// here, so tests can fix the time and seed or replace the generator.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qv {

// Current time in whole seconds (since 1970 with the real clock).
std::int64_t CurrentTime();
// Replaces the clock; an empty function restores the real one.
void SetClock(std::function<std::int64_t()> clock);

// The generator's largest value; Rand() gives 0 .. QV_RAND_MAX.
inline constexpr int QV_RAND_MAX = 32767;
// The next pseudo-random number. The sequence after SRand(s) is the same on
// every platform; the generator starts as if seeded with 1.
int Rand();
void SRand(unsigned seed);
// Replaces the generator (its values must lie in 0 .. QV_RAND_MAX); an empty
// function restores the seeded one.
void SetRandSource(std::function<int()> source);

// A generator of its own with the seeded sequence of Rand(): its values after
// CRandSequence(s) are those the seeded Rand() gives after SRand(s). Drawing
// from it leaves Rand() undisturbed, and a source set by SetRandSource does
// not change it.
class CRandSequence {
public:
    explicit CRandSequence(unsigned seed) : m_nState(seed) {}
    int Next();

private:
    std::uint32_t m_nState;
};

// "Total hrs: %H mins: %M, secs: %S" for a span of whole seconds: hours 0 to
// 23 (whole days are not shown), minutes and seconds, each two digits. A
// negative span (the clock was set back) shows as zero.
std::string FormatElapsedTime(std::int64_t seconds);
// Shows the elapsed-time box for a timed run (plain box, no icon); returns
// the button pressed.
int ShowElapsedTime(std::int64_t start, std::int64_t end);

} // namespace qv
