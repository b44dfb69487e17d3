// The window program ended by SIGINT or SIGTERM while it holds a temporary
// file beside an output: the file is removed, the earlier output stays as it
// was, and the program ends killed by that signal. The program is a probe
// (interrupt_probe.cpp: the program's start-up, then a write left open while
// the event loop runs).
#include "QvTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(Interrupt, TheProgramRemovesItsTemporaryFileAndEndsByTheSignal)
{
    for (const int nSignal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(nSignal));
        qvtest::Scratch dir("qv_qt_interrupt");
        const std::string target = dir.File("mosaic.lan");
        qvtest::WriteAllText(target, "the earlier mosaic\n");
        const qvtest::InterruptedRun r = qvtest::InterruptWhenFileAppears(
            "env QT_QPA_PLATFORM=offscreen QV_INTERRUPT_TARGET='" + target + "' '" + QV_INTERRUPT_PROBE + "'",
            dir.Path().string(), ".mosaic.lan.qvtmp", nSignal);
        ASSERT_TRUE(r.bSeen) << "the program ended before it made its temporary file";
        EXPECT_TRUE(r.bKilledBy(nSignal)) << "wait status " << r.nWaitStatus;
        EXPECT_EQ(qvtest::FolderNames(dir.Path().string()), std::vector<std::string>{"mosaic.lan"});
        EXPECT_EQ(qvtest::ReadAllText(target), "the earlier mosaic\n");
    }
}

} // namespace
