// Two runs of one test at the same moment (two checkouts, two CI jobs on
// one machine) keep their scratch folders apart: this test starts a second
// copy of itself, in a process of its own, while it holds its folder, and
// both check that the other's folder is another one and that their own file
// stays as they wrote it. The copy talks through its standard input and
// output, its lines marked "peer: " among the test program's own.
#include "QvTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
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
// output on pipes.
struct CPeer {
    pid_t pid = -1;
    std::FILE* pIn = nullptr;   // the copy's standard input
    std::FILE* pOut = nullptr;  // the copy's standard output

    ~CPeer() { Finish(); }

    bool Start()
    {
        int toPeer[2], fromPeer[2];
        if (::pipe2(toPeer, O_CLOEXEC) != 0 || ::pipe2(fromPeer, O_CLOEXEC) != 0)
            return false;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string filter =
            std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
        std::fflush(nullptr);
        pid = ::fork();
        if (pid == 0) {
            ::dup2(toPeer[0], 0);
            ::dup2(fromPeer[1], 1);
            ::setenv(kPeerVariable, "1", 1);
            ::execl("/proc/self/exe", "test_support", filter.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(toPeer[0]);
        ::close(fromPeer[1]);
        if (pid < 0) {
            ::close(toPeer[1]);
            ::close(fromPeer[0]);
            return false;
        }
        pIn = ::fdopen(toPeer[1], "w");
        pOut = ::fdopen(fromPeer[0], "r");
        return pIn != nullptr && pOut != nullptr;
    }

    // The copy's next line of its own (without the mark); empty at its end.
    std::string Next()
    {
        char line[4096];
        while (pOut != nullptr && std::fgets(line, sizeof line, pOut) != nullptr) {
            std::string s(line);
            if (!s.empty() && s.back() == '\n')
                s.pop_back();
            if (s.rfind(kPeerMark, 0) == 0)
                return s.substr(std::string(kPeerMark).size());
        }
        return {};
    }

    void Say(const std::string& word)
    {
        if (pIn != nullptr) {
            std::fprintf(pIn, "%s\n", word.c_str());
            std::fflush(pIn);
        }
    }

    // Closes the copy's input (so it never waits for a word) and waits for
    // its end: its exit status, -1 when it did not exit normally.
    int Finish()
    {
        if (pIn != nullptr)
            std::fclose(pIn);
        pIn = nullptr;
        while (Next() != "") {
        }
        if (pOut != nullptr)
            std::fclose(pOut);
        pOut = nullptr;
        int status = 0;
        const pid_t child = pid;
        pid = -1;
        if (child <= 0 || ::waitpid(child, &status, 0) != child)
            return -1;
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
