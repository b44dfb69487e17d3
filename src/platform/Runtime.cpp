/*
 * Time and random numbers pass through replaceable hooks: each call uses the installed function
 * when one is set. Otherwise it uses the system clock, or a linear congruential generator whose
 * shared state SRand seeds. CRandSequence steps the same formula on a state of its own.
 */
#include "platform/Runtime.h"

#include "platform/CLocale.h"
#include "platform/Interaction.h"

#include <chrono>
#include <utility>

namespace qv {
namespace {

std::function<std::int64_t()> g_clock;
std::function<int()> g_randSource;
// The portable generator of the C standard's example, so runs repeat on any
// platform for the same seed.
std::uint32_t g_randState = 1;

int StepRand(std::uint32_t& state)
{
    // Unsigned arithmetic wraps modulo 2^32, and the result keeps bits 16 to 30. Seed 1 gives
    // state 1103527590 and the value 16838.
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state / 65536u) % 32768u);
}

} // namespace

std::int64_t CurrentTime()
{
    if (g_clock)
        return g_clock();
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

void SetClock(std::function<std::int64_t()> clock) { g_clock = std::move(clock); }

int Rand()
{
    if (g_randSource)
        return g_randSource();
    return StepRand(g_randState);
}

int CRandSequence::Next() { return StepRand(m_nState); }

void SRand(unsigned seed) { g_randState = seed; }

void SetRandSource(std::function<int()> source) { g_randSource = std::move(source); }

std::string FormatElapsedTime(std::int64_t seconds)
{
    if (seconds < 0)
        seconds = 0;
    // 90061 seconds (one day, one hour, one minute and one second) gives 01, 01, 01.
    const int hours = static_cast<int>((seconds / 3600) % 24);
    const int mins = static_cast<int>((seconds / 60) % 60);
    const int secs = static_cast<int>(seconds % 60);
    return FormatC("Total hrs: %02d mins: %02d, secs: %02d", hours, mins, secs);
}

int ShowElapsedTime(std::int64_t start, std::int64_t end) { return AfxMessageBox(FormatElapsedTime(end - start), MB_OK); }

} // namespace qv
