#include "platform/InterruptCleanup.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace qv {

namespace {

// The states of a slot: free, being filled by its writer, holding a name,
// being removed by the handler (then never given back: the process ends).
enum : int { kFree = 0, kFilling = 1, kHeld = 2, kRemoving = 3 };

constexpr int kSlots = 128;
constexpr std::size_t kPathBytes = 4096;

struct Slot {
    std::atomic<int> state{kFree};
    char path[kPathBytes];
};

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the marks without locks");

Slot g_slots[kSlots];

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe calls: atomics, unlink, sigaction, raise.
extern "C" void OnInterrupt(int nSignal)
{
    const int nSavedErrno = errno;
    for (Slot& slot : g_slots) {
        int expected = kHeld;
        if (slot.state.compare_exchange_strong(expected, kRemoving, std::memory_order_acq_rel))
            (void)::unlink(slot.path);
    }
    // End as the signal asks: its default action, once this handler returns
    // and the signal (blocked while it runs) is delivered again.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    (void)::sigaction(nSignal, &dfl, nullptr);
    (void)::raise(nSignal);
    errno = nSavedErrno;
}

} // namespace

bool CTempFileMark::Mark(const std::string& path)
{
    Clear();
    if (path.empty())
        return false;
    std::string full = path;
    if (full.front() != '/') {
        char cwd[kPathBytes];
        if (::getcwd(cwd, sizeof cwd) == nullptr)
            return false;
        full = std::string(cwd) + "/" + path;
    }
    if (full.size() >= kPathBytes)
        return false;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!g_slots[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acq_rel))
            continue;
        std::memcpy(g_slots[i].path, full.c_str(), full.size() + 1);
        g_slots[i].state.store(kHeld, std::memory_order_release);
        m_nSlot = i;
        return true;
    }
    return false;
}

void CTempFileMark::Clear()
{
    if (m_nSlot < 0)
        return;
    // A slot the handler is removing stays its own.
    int expected = kHeld;
    g_slots[m_nSlot].state.compare_exchange_strong(expected, kFree, std::memory_order_acq_rel);
    m_nSlot = -1;
}

void InstallInterruptCleanup()
{
    for (int nSignal : kSignals) {
        struct sigaction old {};
        if (::sigaction(nSignal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
            continue;
        struct sigaction sa {};
        sa.sa_handler = OnInterrupt;
        sigemptyset(&sa.sa_mask);
        // One interruption at a time: the others wait until the process ends.
        for (int nOther : kSignals)
            sigaddset(&sa.sa_mask, nOther);
        sa.sa_flags = 0;
        (void)::sigaction(nSignal, &sa, nullptr);
    }
}

std::size_t MarkedTempFileCount()
{
    std::size_t n = 0;
    for (const Slot& slot : g_slots)
        if (slot.state.load(std::memory_order_acquire) == kHeld)
            ++n;
    return n;
}

} // namespace qv
