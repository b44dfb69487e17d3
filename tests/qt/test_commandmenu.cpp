// The analysis commands in a real TIN window under the offscreen platform:
// the view's command map binds exactly the built handlers (an item not built
// stays disabled), and a built command chosen there runs on that window's
// view: its graph is embedded over the view, and on an empty window the
// guard stops it before anything else.
#include "../shell/ViewTestSupport.h"
#include "QvTestSupport.h"

#include "commands/CommandRegistry.h"
#include "commands/CommandSupport.h"
#include "platform/ScriptedInteraction.h"
#include "qt/ChildFrame.h"
#include "qt/QtInteraction.h"
#include "qt/TinViewWidget.h"
#include "shell/CommandTable.h"

#include "QtTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

using namespace qv;

namespace {

class CommandMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qvtest::QtTestApp();
        RegisterAnalysisCommands();
    }
    qvtest::Scratch m_dir{"qv_cmdmenu"};
};

TEST_F(CommandMenuTest, TheViewBindsExactlyTheBuiltHandlers)
{
    CScriptedUiGuard ui;
    CChildFrame frame(std::make_shared<CQuorvaneDoc>());
    const CCommandMap& map = frame.GetTinView()->Commands();
    int nBuilt = 0;
    for (const CommandEntry& e : AnalysisCommands()) {
        const bool bBuilt = FindRegisteredCommand(e.nId) != nullptr;
        nBuilt += bBuilt;
        EXPECT_EQ(map.Handles(e.nId), bBuilt) << e.szPlace;
        EXPECT_EQ(map.IsEnabled(e.nId), bBuilt) << e.szPlace;
    }
    EXPECT_GT(nBuilt, 0);
    EXPECT_FALSE(map.IsEnabled(32884)); // Canny Edge has no handler anywhere
    EXPECT_EQ(map.Handles(32797), FindRegisteredCommand(32805) != nullptr);
}

TEST_F(CommandMenuTest, ABuiltCommandRunsOnItsWindowsView)
{
    const std::string path = m_dir.File("site.tin");
    qvtest::WriteTinFile(path, qvtest::JitteredGridTin(8, 6, 5.0, 100.0, 200.0));

    {
        // An empty window: only the guard.
        CScriptedUiGuard ui;
        CChildFrame frame(std::make_shared<CQuorvaneDoc>());
        frame.show();
        ui->SetStrictMessages(true);
        ui->ExpectMessage(kMsgNoTinRead);
        EXPECT_TRUE(frame.GetTinView()->Commands().Invoke(32833));
        EXPECT_TRUE(ui->Failures().empty()) << ::testing::PrintToString(ui->Failures());
        EXPECT_EQ(frame.GetTinView()->GraphWidget(), nullptr);
    }
    auto doc = std::make_shared<CQuorvaneDoc>();
    {
        CScriptedUiGuard ui; // reading the TIN shows its counts in a box
        ASSERT_TRUE(doc->OnOpenDocument(path));
        doc->SetPathName(path);
    }
    CQtInteraction qtUi; // graph windows of the program's own
    SetUi(&qtUi);
    {
        CChildFrame frame(doc);
        frame.resize(300, 240);
        frame.show();
        QApplication::processEvents();
        EXPECT_TRUE(frame.GetTinView()->Commands().Invoke(32833));
        QApplication::processEvents();
        QWidget* graph = frame.GetTinView()->GraphWidget();
        ASSERT_NE(graph, nullptr);
        EXPECT_EQ(graph->parentWidget(), frame.GetTinView()->viewport());
        EXPECT_TRUE(graph->isVisible());
    }
    SetUi(nullptr);
}

} // namespace
