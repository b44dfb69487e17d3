/*
 * Checks the scripted user interface that CScriptedUiGuard installs. Message boxes, status text,
 * wait cursors and enabled trace text are recorded in one transcript in call order. Queued
 * expectations choose the answers, and mismatches, unqueued messages in strict mode and unused
 * expectations become failure strings.
 */
#include "platform/ScriptedInteraction.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(ScriptedInteraction, RecordsMessagesStatusAndWaitCursor)
{
    CScriptedUiGuard g;
    // The queued text matches the message containing it, "the second one", which answers IDCANCEL;
    // the unqueued first message gets IDOK.
    g->ExpectMessage("second", IDCANCEL);
    EXPECT_EQ(AfxMessageBox("first", MB_ICONEXCLAMATION), IDOK);
    EXPECT_EQ(AfxMessageBox("the second one", MB_OKCANCEL), IDCANCEL);
    SetStatusText("Done reading TIN.");
    {
        CWaitCursor outer;
        CWaitCursor inner;
        EXPECT_EQ(WaitCursorDepth(), 2);
    }
    EXPECT_EQ(WaitCursorDepth(), 0);

    const auto& t = g->Transcript();
    // Two messages, the status text, then a single "on" and "off" for both nested cursors.
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[0].kind, "message");
    EXPECT_EQ(t[0].title, kAppTitle);
    EXPECT_EQ(t[0].type, MB_ICONEXCLAMATION);
    EXPECT_EQ(t[2].text, "Done reading TIN.");
    EXPECT_EQ(t[3].text, "on"); // nested guards turn the cursor on once
    EXPECT_EQ(t[4].text, "off");
    EXPECT_TRUE(g->Failures().empty());
}

TEST(ScriptedInteraction, ReportsMismatchedAndUnusedExpectations)
{
    CScriptedUiGuard g;
    g->Expect({"dialog", "Inputs for matching", IDOK});
    g->ExpectMessage("never shown");
    g->SetStrictMessages(true);
    AfxMessageBox("Write file x error!");
    const auto f = g->Failures();
    // The unmatched message fails first, then the leftover expectations in queued order.
    ASSERT_EQ(f.size(), 3u);
    EXPECT_NE(f[0].find("Write file x error!"), std::string::npos);
    EXPECT_NE(f[1].find("Inputs for matching"), std::string::npos);
    EXPECT_NE(f[2].find("never shown"), std::string::npos);
}

TEST(ScriptedInteraction, StrictModeFailsOnUnqueuedMessage)
{
    CScriptedUiGuard g;
    g->SetStrictMessages(true);
    AfxMessageBox("surprise");
    ASSERT_EQ(g->Failures().size(), 1u);
    EXPECT_NE(g->Failures()[0].find("surprise"), std::string::npos);
}

TEST(DebugTrace, OffByDefaultAndReachesBackendWhenOn)
{
    CScriptedUiGuard g;
    EXPECT_FALSE(TraceEnabled());
    TraceText("hidden");
    EnableTrace(true);
    TraceText("shown");
    EnableTrace(false);
    // Switching the trace on and off adds no entry of its own.
    ASSERT_EQ(g->Transcript().size(), 1u);
    EXPECT_EQ(g->Transcript()[0].text, "shown");
}
