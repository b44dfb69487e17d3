// Interrupted writers: a process ended by SIGINT, SIGTERM or SIGHUP while it
// holds a temporary file beside its output removes that file, leaves the
// earlier output as it was and ends killed by the signal; the marks of the
// temporary files, taken and given back by the writers from any thread.
#include "platform/AtomicReplace.h"
#include "platform/InterruptCleanup.h"

#include "QvTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

#ifdef QV_INTERRUPT_PROBE
TEST(InterruptCleanup, AnInterruptedWriterLeavesNoTemporaryAndTheEarlierFile)
{
    const struct {
        int nSignal;
        const char* szMode; // the writer on the first thread or on another
    } cases[] = {
        {SIGINT, ""}, {SIGTERM, ""}, {SIGHUP, ""}, {SIGINT, "thread"}, {SIGTERM, "thread"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.nSignal)) + " " + c.szMode);
        qvtest::Scratch dir("qv_interrupt");
        const std::string target = dir.File("out.lan");
        qvtest::WriteAllText(target, "the earlier file\n");
        const qvtest::InterruptedRun r = qvtest::InterruptWhenFileAppears(
            std::string("'") + QV_INTERRUPT_PROBE + "' '" + target + "' " + c.szMode, dir.Path().string(),
            ".out.lan.qvtmp", c.nSignal);
        ASSERT_TRUE(r.bSeen) << "the probe ended before it made its temporary file";
        EXPECT_TRUE(r.bKilledBy(c.nSignal)) << "wait status " << r.nWaitStatus;
        EXPECT_EQ(qvtest::FolderNames(dir.Path().string()), std::vector<std::string>{"out.lan"});
        EXPECT_EQ(qvtest::ReadAllText(target), "the earlier file\n");
    }
}

// A writer whose target has a side file (GDAL's ".aux.xml") interrupted once
// the temporary file's side file exists: both temporaries go, the earlier
// file and its own side file stay as they were.
TEST(InterruptCleanup, AnInterruptedWriterLeavesNoTemporarySideFile)
{
    for (const int nSignal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(nSignal));
        qvtest::Scratch dir("qv_interrupt_side");
        const std::string data = dir.File("data"), flag = dir.File("flag");
        std::filesystem::create_directories(data);
        std::filesystem::create_directories(flag);
        const std::string target = data + "/out.tif";
        qvtest::WriteAllText(target, "the earlier file\n");
        qvtest::WriteAllText(target + ".aux.xml", "the earlier file's side file\n");
        const qvtest::InterruptedRun r = qvtest::InterruptWhenFileAppears(
            std::string("'") + QV_INTERRUPT_PROBE + "' '" + target + "' side '" + flag + "/ready'", flag, "ready",
            nSignal);
        ASSERT_TRUE(r.bSeen) << "the probe ended before it made its side file";
        EXPECT_TRUE(r.bKilledBy(nSignal)) << "wait status " << r.nWaitStatus;
        EXPECT_EQ(qvtest::FolderNames(data), (std::vector<std::string>{"out.tif", "out.tif.aux.xml"}));
        EXPECT_EQ(qvtest::ReadAllText(target), "the earlier file\n");
        EXPECT_EQ(qvtest::ReadAllText(target + ".aux.xml"), "the earlier file's side file\n");
    }
}
#endif

// The handler as a process started under nohup meets it: a signal the
// process was started ignoring stays ignored (SIGHUP neither ends it nor
// removes its marked file), while the others still end it, the marked file
// removed. A relative name is marked with the working folder of the moment
// it is marked: the file there is removed, not one of that name in the
// folder the process has moved to since. Each case runs in a child process
// of its own, which the signal ends.
TEST(InterruptCleanup, AnIgnoredSignalStaysIgnoredAndARelativeNameKeepsItsFolder)
{
    namespace fs = std::filesystem;
    qvtest::Scratch dir("qv_ignored");
    fs::create_directories(dir.Path() / "made");
    fs::create_directories(dir.Path() / "moved");
    const std::string made = dir.File("made"), moved = dir.File("moved");
    // The dispositions the child starts from, whatever the test's own were.
    const auto startAs = [](void (*hup)(int)) {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGHUP, hup);
        qv::InstallInterruptCleanup();
    };
    // Started with SIGHUP ignored: it stays so, and the marked file stays at
    // a SIGHUP; SIGTERM then ends the process and removes the file.
    const std::string held = dir.File("made/held.tmp");
    qvtest::WriteAllText(held, "temporary\n");
    const auto underNohup = [&] {
        startAs(SIG_IGN);
        qv::CTempFileMark mark;
        if (!mark.Mark(held))
            std::_Exit(3);
        std::raise(SIGHUP);
        struct sigaction now {};
        if (::sigaction(SIGHUP, nullptr, &now) != 0 || now.sa_handler != SIG_IGN)
            std::_Exit(4);
        if (!fs::exists(held))
            std::_Exit(5);
        std::raise(SIGTERM);
        std::_Exit(6);
    };
    EXPECT_EXIT(underNohup(), ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_FALSE(fs::exists(held));

    // A relative name, the process moved to another folder before the signal.
    qvtest::WriteAllText(dir.File("made/rel.tmp"), "temporary\n");
    qvtest::WriteAllText(dir.File("moved/rel.tmp"), "another file\n");
    const auto movedOn = [&] {
        startAs(SIG_DFL);
        qv::CTempFileMark mark;
        if (::chdir(made.c_str()) != 0 || !mark.Mark("rel.tmp") || ::chdir(moved.c_str()) != 0)
            std::_Exit(3);
        std::raise(SIGHUP);
        std::_Exit(6);
    };
    EXPECT_EXIT(movedOn(), ::testing::KilledBySignal(SIGHUP), "");
    EXPECT_FALSE(fs::exists(dir.File("made/rel.tmp")));
    EXPECT_EQ(qvtest::ReadAllText(dir.File("moved/rel.tmp")), "another file\n");
}

// The writer marks its temporary file while it holds it, and gives the mark
// back at Commit and at Abort; marks are taken and given back from many
// threads at once, each held by one writer only.
TEST(InterruptCleanup, WritersHoldMarksOnlyWhileTheirTemporaryExists)
{
    qvtest::Scratch dir("qv_marks");
    const std::size_t n0 = qv::MarkedTempFileCount();
    {
        qv::CAtomicReplace kept(dir.File("kept.txt")), dropped(dir.File("dropped.txt"));
        ASSERT_TRUE(kept.Create());
        ASSERT_TRUE(dropped.Create());
        EXPECT_EQ(qv::MarkedTempFileCount(), n0 + 2);
        std::fputs("x", kept.Stream());
        ASSERT_TRUE(kept.Commit());
        EXPECT_EQ(qv::MarkedTempFileCount(), n0 + 1);
        dropped.Abort();
        EXPECT_EQ(qv::MarkedTempFileCount(), n0);
        // A target in a folder that does not exist: nothing made, nothing marked.
        qv::CAtomicReplace none(dir.File("no/such/folder.txt"));
        EXPECT_FALSE(none.Create());
        EXPECT_EQ(qv::MarkedTempFileCount(), n0);
    }

    std::vector<std::thread> threads;
    std::atomic<int> nFailed{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                qv::CTempFileMark mark;
                if (!mark.Mark(dir.File("t" + std::to_string(t) + "-" + std::to_string(i))))
                    ++nFailed;
                qv::CTempFileMark again;
                if (!again.Mark(dir.File("u" + std::to_string(t))))
                    ++nFailed;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(nFailed.load(), 0);
    EXPECT_EQ(qv::MarkedTempFileCount(), n0);

    // The table is bounded: a mark beyond it is refused, not taken from another.
    std::vector<qv::CTempFileMark> marks(200);
    std::size_t nHeld = 0;
    for (std::size_t i = 0; i < marks.size(); ++i)
        nHeld += marks[i].Mark(dir.File("m" + std::to_string(i))) ? 1 : 0;
    EXPECT_LT(nHeld, marks.size());
    EXPECT_EQ(qv::MarkedTempFileCount(), n0 + nHeld);
    marks.clear();
    EXPECT_EQ(qv::MarkedTempFileCount(), n0);
}

} // namespace
