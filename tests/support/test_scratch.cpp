// Two runs of one test at the same moment (two checkouts, two CI jobs on
// one machine) keep their scratch folders apart: this test starts a second
// copy of itself, in a process of its own, while it holds its folder, and
// both check that the other's folder is another one and that their own file
// stays as they wrote it. The copy talks through its standard input and
// output, its lines marked "peer: " among the test program's own.
#include "QvTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr const char kPeerVariable[] = "QV_SCRATCH_PEER";
constexpr const char kPeerMark[] = "peer: ";

// The copy: makes its folder and its file, tells its folder, waits for the
// word to look again (the first copy has written its own file meanwhile),
// and tells whether its file is as it wrote it.
void RunAsPeer()
{
    qvtest::Scratch dir;
    qvtest::WriteAllText(dir.File("mine.txt"), "peer");
    std::cout << kPeerMark << "folder " << dir.Path().string() << std::endl;
    std::string word;
    std::getline(std::cin, word);
    const bool bKept = qvtest::ReadAllText(dir.File("mine.txt")) == "peer";
    std::cout << kPeerMark << (bKept ? "kept" : "lost") << std::endl;
    EXPECT_EQ(word, "look");
    EXPECT_TRUE(bKept);
}

// A second copy of this very test, started with its standard input and
// output on pipes. Every read of its output and the wait for its end are
// bounded (a copy that hangs fails the case and is ended).
struct CPeer {
    static constexpr int kLimitSeconds = 120;

    pid_t pid = -1;
    int nIn = -1;      // the copy's standard input
    int nOut = -1;     // the copy's standard output
    std::string pending; // read from the copy, not yet taken as lines

    ~CPeer() { Finish(); }

    bool Start()
    {
        int toPeer[2], fromPeer[2];
        if (::pipe2(toPeer, O_CLOEXEC) != 0 || ::pipe2(fromPeer, O_CLOEXEC) != 0)
            return false;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string filter =
            std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
        qvtest::PrepareForChild();
        pid = ::fork();
        if (pid == 0) {
            qvtest::ResetSignalsInChild();
            ::dup2(toPeer[0], 0);
            ::dup2(fromPeer[1], 1);
            ::setenv(kPeerVariable, "1", 1);
            ::execl("/proc/self/exe", "test_support", filter.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(toPeer[0]);
        ::close(fromPeer[1]);
        nIn = toPeer[1];
        nOut = fromPeer[0];
        return pid > 0;
    }

    // Reads what the copy wrote next into pending: false at the end of its
    // output, or (a failure saying what) when nothing came by the deadline.
    bool ReadMore(std::chrono::steady_clock::time_point deadline, const char* szNothing)
    {
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            struct pollfd pfd {nOut, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) == 0) {
                ADD_FAILURE() << szNothing << " within " << kLimitSeconds << " s";
                return false;
            }
            char buf[4096];
            const ssize_t n = ::read(nOut, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            pending.append(buf, static_cast<std::size_t>(n));
            return true;
        }
    }

    // The copy's next line of its own (without the mark); empty at its end,
    // or when no line came within the bound.
    std::string Next()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kLimitSeconds);
        while (nOut >= 0) {
            const std::size_t eol = pending.find('\n');
            if (eol != std::string::npos) {
                const std::string s = pending.substr(0, eol);
                pending.erase(0, eol + 1);
                if (s.rfind(kPeerMark, 0) == 0)
                    return s.substr(std::string(kPeerMark).size());
                continue;
            }
            if (!ReadMore(deadline, "the copy has said nothing"))
                break;
        }
        return {};
    }

    void Say(const std::string& word)
    {
        const std::string line = word + "\n";
        if (nIn >= 0 && ::write(nIn, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            ADD_FAILURE() << "the copy does not take the word " << word;
    }

    // Closes the copy's input (so it never waits for a word) and waits for
    // its end: its exit status, -1 when it did not exit normally or not
    // within the bound (then it is ended).
    int Finish()
    {
        if (nIn >= 0)
            ::close(nIn);
        nIn = -1;
        // Its output is read to its end, so that its last lines find a reader.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kLimitSeconds);
        while (nOut >= 0 && ReadMore(deadline, "the copy's output has not ended"))
            pending.clear();
        if (nOut >= 0)
            ::close(nOut);
        nOut = -1;
        const pid_t child = pid;
        pid = -1;
        if (child <= 0)
            return -1;
        int status = 0;
        if (!qvtest::WaitForChild(child, status, kLimitSeconds)) {
            ADD_FAILURE() << "the copy has not ended within " << kLimitSeconds << " s: ended";
            qvtest::KillChild(child);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

} // namespace

TEST(ScratchFolder, TwoProcessesRunningOneTestAtOnceKeepApart)
{
    if (std::getenv(kPeerVariable) != nullptr) {
        RunAsPeer();
        return;
    }
    qvtest::Scratch dir;
    qvtest::WriteAllText(dir.File("mine.txt"), "first");

    CPeer peer;
    ASSERT_TRUE(peer.Start());
    const std::string said = peer.Next();
    EXPECT_EQ(said.rfind("folder ", 0), 0u) << said;
    const fs::path other = said.size() > 7 ? fs::path(said.substr(7)) : fs::path();
    EXPECT_NE(other, dir.Path());
    // The copy made its folder and wrote its file: this one's is untouched.
    EXPECT_EQ(qvtest::ReadAllText(dir.File("mine.txt")), "first");
    // This copy writes again while the other holds its folder; the other
    // then finds its own file as it wrote it.
    qvtest::WriteAllText(dir.File("mine.txt"), "first again");
    peer.Say("look");
    EXPECT_EQ(peer.Next(), "kept");
    EXPECT_EQ(peer.Finish(), 0);
    // The copy's end removed its folder, and only its own.
    EXPECT_FALSE(other.empty() || fs::exists(other));
    EXPECT_EQ(qvtest::ReadAllText(dir.File("mine.txt")), "first again");
}
