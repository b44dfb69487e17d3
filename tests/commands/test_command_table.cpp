// The command table test that every built command joins with its row
// (cases_<group>.cpp): Cancel at each of its file dialogs and once-asked
// value dialogs ends it with nothing written and no message; on an empty
// window a guarded command shows the guard's message and nothing else. And
// the bindings themselves: every built handler is bound to the ids the table
// gives it, has its help topic and its row; a command not built yet is
// reported as not available and runs nothing.
#include "CommandCases.h"

#include "shell/CommandIds.h"
#include "shell/CommandRouter.h"
#include "shell/CommandTable.h"
#include "shell/HelpTopics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <new>
#include <set>
#include <stdexcept>

using namespace qv;
using qvtest::CCommandFixture;
using qvtest::CommandCase;

namespace {

std::string HandlerName(int nId)
{
    const CommandEntry* e = FindCommandEntry(nId);
    return e && e->szHandler ? e->szHandler : "NoHandler";
}

// Each id once: the row of a command that stands in two places runs once.
std::vector<CommandCase> Rows()
{
    qv::RegisterAnalysisCommands();
    return qvtest::AllCommandCases();
}

// The wait cursor went on and off in pairs and is off at the end.
void ExpectWaitCursorBalanced(const std::vector<ShownEvent>& events)
{
    bool bOn = false;
    for (const ShownEvent& e : events) {
        if (e.kind != "wait")
            continue;
        EXPECT_NE(e.text == "on", bOn) << "wait cursor turned " << e.text << " twice";
        bOn = e.text == "on";
    }
    EXPECT_FALSE(bOn) << "the wait cursor stayed on";
    EXPECT_EQ(WaitCursorDepth(), 0);
}

class CommandTableTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandTableTest, CancelAtEachDialogEndsSilentlyWithNothingWritten)
{
    const CommandCase& row = GetParam();
    const RegisteredCommand* reg = FindRegisteredCommand(row.nId);
    ASSERT_NE(reg, nullptr) << "a row for a command that is not built: " << row.nId;
    const bool bWithTin = row.bWithTin || reg->eGuard == ECommandGuard::DocumentTin;

    // How many dialogs there are, and which may be cancelled, from a first making.
    std::vector<std::size_t> cancelPoints;
    {
        CCommandFixture probe;
        const auto steps = row.steps(probe);
        for (std::size_t k = 0; k < steps.size(); ++k)
            if (steps[k].bCancelEnds)
                cancelPoints.push_back(k);
    }
    if (cancelPoints.empty()) {
        // Nothing to cancel: the command runs through with exactly the
        // dialogs of its row and writes its files.
        CCommandFixture fx;
        const auto steps = row.steps(fx);
        if (bWithTin) {
            ASSERT_TRUE(fx.OpenTin(fx.TinFile()));
        }
        for (const qvtest::DialogStep& step : steps)
            fx.Ui().Expect(step.answer);
        EXPECT_EQ(fx.Run(row.nId), ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        std::set<std::string> written;
        for (const std::string& path : fx.Written())
            written.insert(std::filesystem::path(path).filename().string());
        EXPECT_EQ(written, std::set<std::string>(row.writes.begin(), row.writes.end()));
        ExpectWaitCursorBalanced(fx.CommandEvents());
        return;
    }
    for (std::size_t k : cancelPoints) {
        SCOPED_TRACE("Cancel at dialog " + std::to_string(k + 1));
        CCommandFixture fx;
        const auto steps = row.steps(fx);
        if (bWithTin) {
            ASSERT_TRUE(fx.OpenTin(fx.TinFile()));
        }
        for (std::size_t i = 0; i < k; ++i)
            fx.Ui().Expect(steps[i].answer);
        Expectation cancel = steps[k].answer;
        cancel.button = IDCANCEL;
        cancel.paths.clear();
        cancel.fields.clear();
        fx.Ui().Expect(cancel);
        const bool bModifiedBefore = fx.Doc().IsModified();

        EXPECT_EQ(fx.Run(row.nId), ECommandRun::Ran);

        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        for (const ShownEvent& e : fx.CommandEvents())
            EXPECT_NE(e.kind, "message") << "a message after Cancel: " << e.text;
        EXPECT_TRUE(fx.Written().empty()) << "written after Cancel: " << ::testing::PrintToString(fx.Written());
        EXPECT_EQ(fx.Doc().IsModified(), bModifiedBefore);
        ExpectWaitCursorBalanced(fx.CommandEvents());
    }
}

// The rows of guarded commands.
std::vector<CommandCase> GuardedRows()
{
    std::vector<CommandCase> rows = Rows();
    std::erase_if(rows, [](const CommandCase& c) {
        const RegisteredCommand* reg = FindRegisteredCommand(c.nId);
        return !reg || reg->eGuard != ECommandGuard::DocumentTin;
    });
    return rows;
}

class GuardedCommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(GuardedCommandTest, OnAnEmptyWindowShowsOnlyTheGuard)
{
    const CommandCase& row = GetParam();
    CCommandFixture fx;
    fx.Ui().SetStrictMessages(true);
    fx.Ui().ExpectMessage(kMsgNoTinRead);

    EXPECT_EQ(fx.Run(row.nId), ECommandRun::Ran);

    EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
    const auto events = fx.CommandEvents();
    ASSERT_EQ(events.size(), 1u) << "more than the guard was shown";
    EXPECT_EQ(events[0].kind, "message");
    EXPECT_EQ(events[0].text, kMsgNoTinRead);
    EXPECT_EQ(events[0].type, MB_ICONEXCLAMATION);
    EXPECT_TRUE(fx.Written().empty());
}

std::string RowName(const ::testing::TestParamInfo<CommandCase>& info)
{
    return HandlerName(info.param.nId) + "_" + std::to_string(info.param.nId);
}

INSTANTIATE_TEST_SUITE_P(BuiltCommands, CommandTableTest, ::testing::ValuesIn(Rows()), RowName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CommandTableTest);
INSTANTIATE_TEST_SUITE_P(BuiltCommands, GuardedCommandTest, ::testing::ValuesIn(GuardedRows()), RowName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(GuardedCommandTest);

// ---------------------------------------------------------------------------
// The bindings

TEST(CommandBindings, EveryHandlerIsBoundToTheIdsOfItsNameWithItsTopicAndRow)
{
    RegisterAnalysisCommands();
    EXPECT_TRUE(CommandRegistrationErrors().empty()) << ::testing::PrintToString(CommandRegistrationErrors());

    std::set<int> rows;
    for (const CommandCase& c : qvtest::AllCommandCases())
        EXPECT_TRUE(rows.insert(c.nId).second) << "two rows for " << c.nId;

    for (const RegisteredCommand& r : RegisteredCommands()) {
        SCOPED_TRACE(r.strHandler + " " + std::to_string(r.nId));
        const CommandEntry* e = FindCommandEntry(r.nId);
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->szHandler, r.strHandler.c_str());
        // Every id of the table with this handler is bound to the same member.
        for (auto table : {AnalysisCommands(), HiddenAnalysisCommands()})
            for (const CommandEntry& other : table)
                if (other.szHandler && r.strHandler == other.szHandler) {
                    const RegisteredCommand* o = FindRegisteredCommand(other.nId);
                    ASSERT_NE(o, nullptr) << other.nId;
                    EXPECT_TRUE(o->pfn == r.pfn);
                }
        EXPECT_EQ(TinViewHandlers().count(r.nId), 1u);
        // The help topic is written with the handler.
        const HelpTopic* t = FindHelpTopic(r.nId, IDR_QUORVANETYPE);
        ASSERT_NE(t, nullptr);
        EXPECT_FALSE(t->strTitle.empty());
        EXPECT_FALSE(t->strText.empty());
        EXPECT_FALSE(t->strDialogs.empty());
        // The row of the table test: the hidden id runs the row of its handler.
        const bool bHidden = e->szPlace == nullptr;
        if (!bHidden) {
            EXPECT_EQ(rows.count(r.nId), 1u) << "no row in the command table test (tests/commands/cases_*.cpp)";
        }
    }
    EXPECT_TRUE(TinViewHandlersWithoutHelp().empty());
    // Every file suffix a command's page names has its format page.
    EXPECT_EQ(HelpSuffixesWithoutFormatPage(), std::vector<std::string>{});
}

TEST(CommandBindings, HiddenIdRunsTheHandlerOfGroundBasedMatching)
{
    const auto hidden = HiddenAnalysisCommands();
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_EQ(hidden[0].nId, 32797);
    EXPECT_EQ(hidden[0].szPlace, nullptr);
    const CommandEntry* ground = FindCommandEntry(32805);
    ASSERT_NE(ground, nullptr);
    EXPECT_STREQ(hidden[0].szHandler, ground->szHandler);
    EXPECT_EQ(FindRegisteredCommand(32797) != nullptr, FindRegisteredCommand(32805) != nullptr);
    // No menu offers it.
    EXPECT_EQ(FindAnalysisCommand(32797), nullptr);
}

TEST(CommandBindings, ACommandNotBuiltIsNotAvailableAndRunsNothing)
{
    RegisterAnalysisCommands();
    // Every command is built, so one is taken out for the test and put back.
    const int nId = 32831;
    ASSERT_NE(FindCommandEntry(nId), nullptr);
    const auto it = TinViewHandlers().find(nId);
    ASSERT_NE(it, TinViewHandlers().end());
    const TinViewHandler own = it->second;
    UnregisterTinViewHandler(nId);
    {
        CCommandFixture fx;
        fx.Ui().SetStrictMessages(true);
        EXPECT_EQ(fx.Run(nId), ECommandRun::NotAvailable);
        EXPECT_TRUE(fx.CommandEvents().empty());
        EXPECT_EQ(TinViewHandlers().count(nId), 0u) << "its menu item would be enabled";
        EXPECT_NE(DescribeCommandRun(nId, ECommandRun::NotAvailable).find("not available"), std::string::npos);
    }
    RegisterTinViewHandler(nId, own);
    EXPECT_EQ(TinViewHandlers().count(nId), 1u);
}

TEST(CommandBindings, CannyEdgeAndUnknownIdsRunNothing)
{
    CCommandFixture fx;
    struct Case {
        int nId;
        ECommandRun eRun;
    };
    for (const Case& c : {Case{32884, ECommandRun::NoHandler}, Case{32824, ECommandRun::Unknown},
                          Case{57601, ECommandRun::Unknown}, Case{1, ECommandRun::Unknown}}) {
        EXPECT_EQ(fx.Run(c.nId), c.eRun) << c.nId;
        EXPECT_TRUE(fx.CommandEvents().empty()) << c.nId;
    }
}

TEST(CommandBindings, AnExceptionLeavingAHandlerBecomesAMessageAndTheCursorComesBack)
{
    struct Case {
        std::function<void()> fn;
        const char* szMessage;
    };
    const Case cases[] = {
        {[] { throw std::bad_alloc(); }, "Not enough memory to finish the command."},
        {[] { throw std::length_error("vector"); }, "The command stopped: vector"},
        {[] {}, nullptr},
    };
    for (const Case& c : cases) {
        CCommandFixture fx;
        const std::size_t start = fx.Ui().Transcript().size();
        RunHandlerSafely([&c] {
            CWaitCursor wait;
            c.fn();
        });
        std::vector<std::string> messages;
        for (std::size_t i = start; i < fx.Ui().Transcript().size(); ++i)
            if (fx.Ui().Transcript()[i].kind == "message") {
                messages.push_back(fx.Ui().Transcript()[i].text);
                EXPECT_EQ(fx.Ui().Transcript()[i].type, MB_ICONEXCLAMATION);
            }
        EXPECT_EQ(messages, c.szMessage ? std::vector<std::string>{c.szMessage} : std::vector<std::string>{});
        EXPECT_EQ(WaitCursorDepth(), 0);
    }
}

} // namespace
