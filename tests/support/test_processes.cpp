// The shared helpers that start other programs and read what they wrote:
// children take nothing of how the test was started (ignored or blocked
// signals, SIGCHLD ignored), and every wait for a child and every read of an
// output is bounded.
#include "QvTestSupport.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Sets a signal's disposition for the life of the object, and back.
class CSignalDisposition {
public:
    CSignalDisposition(int nSignal, void (*handler)(int)) : m_nSignal(nSignal)
    {
        struct sigaction sa {};
        sa.sa_handler = handler;
        sigemptyset(&sa.sa_mask);
        ::sigaction(nSignal, &sa, &m_previous);
    }
    ~CSignalDisposition() { ::sigaction(m_nSignal, &m_previous, nullptr); }
    CSignalDisposition(const CSignalDisposition&) = delete;
    CSignalDisposition& operator=(const CSignalDisposition&) = delete;

private:
    int m_nSignal;
    struct sigaction m_previous {};
};

// Blocks a signal on this thread for the life of the object.
class CBlockedSignal {
public:
    explicit CBlockedSignal(int nSignal)
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, nSignal);
        ::pthread_sigmask(SIG_BLOCK, &set, &m_previous);
    }
    ~CBlockedSignal() { ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
    CBlockedSignal(const CBlockedSignal&) = delete;
    CBlockedSignal& operator=(const CBlockedSignal&) = delete;

private:
    sigset_t m_previous{};
};

// A process that makes a file and then waits for a signal is ended by it,
// though the test ignores the signal (as a background job of a script
// ignores SIGINT, nohup SIGHUP) or blocks it.
TEST(Children, AnInterruptEndsTheChildHoweverTheTestWasStarted)
{
    const struct {
        const char* what;
        int nSignal;
        bool bBlocked; // blocked on the test's thread, else ignored by the test
    } cases[] = {
        {"SIGINT ignored", SIGINT, false},
        {"SIGHUP ignored", SIGHUP, false},
        {"SIGTERM blocked", SIGTERM, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qvtest::Scratch dir("qv_child_signal");
        CSignalDisposition ignored(c.bBlocked ? SIGUSR2 : c.nSignal, SIG_IGN);
        CBlockedSignal blocked(c.bBlocked ? c.nSignal : SIGUSR2);
        const qvtest::InterruptedRun r = qvtest::InterruptWhenFileAppears(
            "/bin/sh -c 'echo > \"$0\"; exec sleep 600' '" + dir.File("started") + "'", dir.Path().string(), "started",
            c.nSignal, "/dev/null", 30);
        EXPECT_TRUE(r.bSeen);
        EXPECT_TRUE(r.bKilledBy(c.nSignal)) << "wait status " << r.nWaitStatus;
    }
}

// A shell command line run with SIGINT ignored by the test is ended by a
// SIGINT it sends itself; with SIGCHLD ignored by the test, the test still
// sees how it ended.
TEST(Children, RunCommandStartsWithDefaultSignalsAndSeesTheEnd)
{
    {
        CSignalDisposition ignored(SIGINT, SIG_IGN);
        const qvtest::ProcessResult r = qvtest::RunCommand("kill -INT $$; echo not ended");
        EXPECT_EQ(r.exitCode, -1);
        EXPECT_EQ(r.output, "");
    }
    {
        CSignalDisposition ignored(SIGCHLD, SIG_IGN);
        const qvtest::ProcessResult r = qvtest::RunCommand("echo said; exit 3");
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_EQ(r.output, "said\n");
        EXPECT_EQ(qvtest::RunWithFileSizeLimit(1 << 20, [] { return 5; }), 5);
    }
}

// A child that writes without end, or does not end, fails the case with a
// message and is ended; nothing waits for it.
TEST(Children, RunsThatDoNotEndOrWriteWithoutEndAreEndedWithAMessage)
{
    qvtest::ProcessResult r;
    EXPECT_NONFATAL_FAILURE(r = qvtest::RunCommand("yes", 600, std::size_t(1) << 20), "wrote more than 1048576 bytes");
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_LE(r.output.size(), std::size_t(1) << 20);
    EXPECT_NONFATAL_FAILURE(r = qvtest::RunCommand("echo started; sleep 600", 1), "has not ended within 1 s");
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_EQ(r.output, "started\n");

    qvtest::Scratch dir("qv_child_hang");
    qvtest::InterruptedRun run;
    // Never makes the file, never ends.
    EXPECT_NONFATAL_FAILURE(
        run = qvtest::InterruptWhenFileAppears("sleep 600", dir.Path().string(), "never", SIGINT, "/dev/null", 1),
        "no file never* in");
    EXPECT_FALSE(run.bSeen);
    EXPECT_TRUE(run.bKilledBy(SIGKILL));
    // Makes the file, then ignores the signal.
    EXPECT_NONFATAL_FAILURE(run = qvtest::InterruptWhenFileAppears(
                                "/bin/sh -c 'trap \"\" INT; echo > \"$0\"; while :; do sleep 1; done' '" +
                                    dir.File("started") + "'",
                                dir.Path().string(), "started", SIGINT, "/dev/null", 1),
                            "has not ended within 1 s of signal");
    EXPECT_TRUE(run.bSeen);
    EXPECT_TRUE(run.bKilledBy(SIGKILL));
}

// A file larger than the bound is read up to it, with a message.
TEST(Children, WholeFileReadsAreBounded)
{
    qvtest::Scratch dir("qv_read_bound");
    const std::string path = dir.File("large.bin");
    qvtest::WriteAllText(path, std::string(3000, 'x'));
    EXPECT_EQ(qvtest::ReadAllText(path).size(), 3000u);
    std::string text;
    EXPECT_NONFATAL_FAILURE(text = qvtest::ReadAllText(path, 1000), "holds more than 1000 bytes");
    EXPECT_EQ(text, std::string(1000, 'x'));
    std::vector<std::uint8_t> bytes;
    EXPECT_NONFATAL_FAILURE(bytes = qvtest::ReadAllBytes(path, 2999), "holds more than 2999 bytes");
    EXPECT_EQ(bytes.size(), 2999u);
}

} // namespace
