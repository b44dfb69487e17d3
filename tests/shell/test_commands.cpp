// The command table, the three menus built from it and command routing.
#include "shell/CommandIds.h"
#include "shell/CommandRouter.h"
#include "shell/CommandTable.h"
#include "shell/MenuDefs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using qv::MenuItemDef;

std::vector<std::string> TopLabels(const std::vector<MenuItemDef>& menu)
{
    std::vector<std::string> labels;
    for (const MenuItemDef& d : menu)
        labels.push_back(d.strText);
    return labels;
}

TEST(CommandTable, HoldsEveryAnalysisItem)
{
    const auto table = qv::AnalysisCommands();
    std::set<int> ids;
    std::map<int, std::string> handlerOf;
    for (const qv::CommandEntry& e : table) {
        ids.insert(e.nId);
        // An id that stands in two places has one handler.
        const std::string h = e.szHandler ? e.szHandler : "";
        auto [it, inserted] = handlerOf.emplace(e.nId, h);
        EXPECT_TRUE(inserted || it->second == h) << e.szPlace;
    }
    EXPECT_EQ(table.size(), 120u);
    EXPECT_EQ(ids.size(), 115u);
    const auto nWithHandler = std::count_if(handlerOf.begin(), handlerOf.end(),
                                            [](const auto& kv) { return !kv.second.empty(); });
    EXPECT_EQ(nWithHandler, 114);
    EXPECT_EQ(handlerOf.at(32884), ""); // Canny Edge
    EXPECT_EQ(handlerOf.at(32850), "OnImageShowVector");
    EXPECT_EQ(handlerOf.at(32783), "OnPointsSubset");
}

TEST(CommandTable, PromptsAndTooltips)
{
    struct Case {
        int nId;
        const char* szPrompt;
    };
    const Case cases[] = {
        {32794, "Create a random dots stereogram from a depth image."},
        {32801, "Extract Bare Earth from Raw LiDAR Data."},
        {32783, "Export a subset of points in user defined area."},
        {32784, "Create Epipolar Images from a Stereo Photo Pair."},
        {32785, ""}, // Mask to Shape has no prompt, nor has Zoom 1:1
        {32824, "Zoom in some times."},
        {32797, "Matching based on a grid on ground."},
        {32806, "Exam the steps of matching. Press \"g\" to start with a 3D point.Using arrow to change X,Y,Z."},
        {32836, "Fitting a surface to points and then remove points above/below the  surface >threshold."},
        {32879, ""},
        {32884, "Extracr Canny egde"},
        {57600, "Create a new document"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qv::CommandPrompt(c.nId), c.szPrompt) << c.nId;
    EXPECT_EQ(qv::CommandTooltip(57600), "New");
    EXPECT_EQ(qv::CommandTooltip(32794), "");
}

TEST(CommandTable, SplitsMenuPlacesAtTheLevelMarkOnly)
{
    EXPECT_EQ(qv::SplitMenuPlace("TIN > TIN/Points Comparing"),
              (std::vector<std::string>{"TIN", "TIN/Points Comparing"}));
    EXPECT_EQ(qv::SplitMenuPlace("Utilities > View/Change Points Head"),
              (std::vector<std::string>{"Utilities", "View/Change Points Head"}));
    EXPECT_EQ(qv::SplitMenuPlace("Matching > Edges ( of Regions) "),
              (std::vector<std::string>{"Matching", "Edges ( of Regions) "}));
}

TEST(Menus, TinMenuHasTheFrameworkAndAnalysisPopupsInOrder)
{
    const auto menu = qv::BuildMenu(qv::IDR_QUORVANETYPE);
    EXPECT_EQ(TopLabels(menu), (std::vector<std::string>{"&File", "&Edit", "&View", "Features", "Matching", "TIN",
                                                         "Image", "Vector", "Utilities", "&Window", "&Help"}));
    const MenuItemDef* about = qv::FindMenuItem(menu, qv::ID_APP_ABOUT);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->strText, "&About Quorvane...");
    EXPECT_EQ(qv::FindMenuItem(menu, qv::ID_STEREOGRAM), nullptr);
    EXPECT_EQ(qv::FindMenuItem(menu, qv::ID_LIDAR_BARE_EARTH), nullptr);
    EXPECT_EQ(qv::FindMenuItem(menu, qv::ID_MATCH_GROUND_BASED_GRID), nullptr);
}

TEST(Menus, EveryTableItemStandsAtItsPlaceWithItsId)
{
    const auto menu = qv::BuildMenu(qv::IDR_QUORVANETYPE);
    std::vector<int> analysisIds;
    for (const MenuItemDef& top : menu)
        if (top.IsPopup() && top.strText.find('&') == std::string::npos) {
            const std::vector<int> ids = qv::MenuCommandIds({top});
            analysisIds.insert(analysisIds.end(), ids.begin(), ids.end());
        }
    std::vector<int> tableIds;
    for (const qv::CommandEntry& e : qv::AnalysisCommands()) {
        tableIds.push_back(e.nId);
        std::vector<std::string> path = qv::SplitMenuPlace(e.szPlace);
        const MenuItemDef* item = qv::FindMenuPath(menu, path);
        ASSERT_NE(item, nullptr) << e.szPlace;
        EXPECT_EQ(item->nId, e.nId) << e.szPlace;
        EXPECT_FALSE(item->IsPopup()) << e.szPlace;
    }
    // Same items in the same order.
    EXPECT_EQ(analysisIds, tableIds);
    // Only Slope Filter carries a mnemonic; no separators among analysis items.
    const MenuItemDef* slope = qv::FindMenuPath(menu, {"TIN", "Slope Filter"});
    ASSERT_NE(slope, nullptr);
    EXPECT_EQ(slope->strText, "&Slope Filter");
    const MenuItemDef* edges = qv::FindMenuPath(menu, {"Matching", "Edges (Fitted) "});
    ASSERT_NE(edges, nullptr);
    EXPECT_EQ(edges->nId, 32874);
}

TEST(Menus, NoDocumentMenuOffersStereoGramAndLidar)
{
    const auto menu = qv::BuildMenu(qv::IDR_MAINFRAME);
    EXPECT_EQ(TopLabels(menu), (std::vector<std::string>{"&File", "&View", "StereoGram", "LiDAR", "&Help"}));
    EXPECT_FALSE(menu[2].IsPopup());
    EXPECT_EQ(menu[2].nId, qv::ID_STEREOGRAM);
    const MenuItemDef* bare = qv::FindMenuPath(menu, {"LiDAR", "Bare Earth"});
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->nId, qv::ID_LIDAR_BARE_EARTH);
    EXPECT_EQ(qv::MenuCommandIds({menu[0]}), (std::vector<int>{qv::ID_FILE_NEW, qv::ID_FILE_OPEN,
                                                              qv::ID_FILE_PRINT_SETUP, qv::ID_APP_EXIT}));
}

TEST(Menus, ImageMenuZoomsAndNamesTheProgramInAbout)
{
    const auto menu = qv::BuildMenu(qv::IDR_IMAGETYPE);
    EXPECT_EQ(TopLabels(menu), (std::vector<std::string>{"&File", "&Edit", "&View", "&Window", "&Help"}));
    struct Case {
        const char* szLabel;
        int nId;
    };
    for (const Case c : {Case{"Zoom In", 32783}, Case{"Zoom Out", 32784}, Case{"Zoom 1:1", 32785},
                         Case{"Zoom 1:5", 32824}}) {
        const MenuItemDef* item = qv::FindMenuPath(menu, {"View", c.szLabel});
        ASSERT_NE(item, nullptr) << c.szLabel;
        EXPECT_EQ(item->nId, c.nId);
    }
    const MenuItemDef* about = qv::FindMenuItem(menu, qv::ID_APP_ABOUT);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->strText, "&About Quorvane...");
    EXPECT_EQ(qv::FindMenuItem(menu, qv::ID_HELP_FINDER), nullptr);
}

TEST(Menus, AcceleratorsAreTheFrameworksStandardSet)
{
    std::vector<std::pair<std::string, int>> got;
    for (const qv::AcceleratorDef& a : qv::BuildAccelerators())
        got.emplace_back(a.strKey, a.nId);
    const std::vector<std::pair<std::string, int>> want = {
        {"Ctrl+N", 57600},   {"Ctrl+O", 57601},        {"Ctrl+S", 57603},   {"Ctrl+P", 57607},
        {"Ctrl+Z", 57643},   {"Alt+Backspace", 57643}, {"Ctrl+X", 57635},   {"Shift+Del", 57635},
        {"Ctrl+C", 57634},   {"Ctrl+Ins", 57634},      {"Ctrl+V", 57637},   {"Shift+Ins", 57637},
        {"F6", 57680},       {"Shift+F6", 57681},      {"F1", 57670},       {"Shift+F1", 57669},
    };
    EXPECT_EQ(got, want);
    // A menu item shows the first key of its command.
    const auto menu = qv::BuildMenu(qv::IDR_QUORVANETYPE);
    for (int nId : {57600, 57601, 57603, 57607, 57643, 57635, 57634, 57637}) {
        const MenuItemDef* item = qv::FindMenuItem(menu, nId);
        ASSERT_NE(item, nullptr) << nId;
        const auto first = std::find_if(want.begin(), want.end(), [nId](const auto& kv) { return kv.second == nId; });
        EXPECT_EQ(item->Shortcut(), first->first) << nId;
    }
}

TEST(Routing, TheActiveWindowDecidesWhatASharedIdRuns)
{
    std::vector<std::string> ran;
    qv::CCommandMap frame, tinView, imageView, app;
    frame.Bind(qv::ID_STEREOGRAM, [&] { ran.push_back("stereogram"); });
    tinView.Bind(qv::ID_VIEW_ZOOMIN, [&] { ran.push_back("subset points"); });
    imageView.Bind(qv::ID_VIEW_ZOOMIN, [&] { ran.push_back("zoom in"); });
    app.Bind(qv::ID_APP_ABOUT, [&] { ran.push_back("about"); });

    const qv::CommandRoute tinRoute{&frame, nullptr, &tinView, nullptr, &app};
    const qv::CommandRoute imageRoute{&frame, nullptr, &imageView, nullptr, &app};
    const qv::CommandRoute noneRoute{&frame, nullptr, nullptr, nullptr, &app};

    EXPECT_TRUE(qv::DispatchCommand(tinRoute, qv::ID_VIEW_ZOOMIN));
    EXPECT_TRUE(qv::DispatchCommand(imageRoute, qv::ID_VIEW_ZOOMIN));
    EXPECT_FALSE(qv::DispatchCommand(noneRoute, qv::ID_VIEW_ZOOMIN));
    EXPECT_FALSE(qv::IsCommandEnabled(noneRoute, qv::ID_VIEW_ZOOMIN));
    EXPECT_TRUE(qv::DispatchCommand(imageRoute, qv::ID_APP_ABOUT));
    EXPECT_EQ(ran, (std::vector<std::string>{"subset points", "zoom in", "about"}));

    // Nothing binds Canny Edge: it is disabled and does nothing.
    EXPECT_FALSE(qv::IsCommandEnabled(tinRoute, 32884));
    EXPECT_FALSE(qv::DispatchCommand(tinRoute, 32884));
}

TEST(Routing, FrameComesFirstAndEnablersAreHonoured)
{
    int nFrame = 0, nView = 0;
    bool bCanCopy = false;
    qv::CCommandMap frame, view;
    frame.Bind(1, [&] { ++nFrame; });
    view.Bind(1, [&] { ++nView; });
    view.Bind(qv::ID_EDIT_COPY, [&] { ++nView; }, [&] { return bCanCopy; });
    const qv::CommandRoute route{&frame, nullptr, &view, nullptr, nullptr};
    EXPECT_TRUE(qv::DispatchCommand(route, 1));
    EXPECT_EQ(nFrame, 1);
    EXPECT_EQ(nView, 0);
    EXPECT_FALSE(qv::IsCommandEnabled(route, qv::ID_EDIT_COPY));
    EXPECT_FALSE(qv::DispatchCommand(route, qv::ID_EDIT_COPY));
    bCanCopy = true;
    EXPECT_TRUE(qv::DispatchCommand(route, qv::ID_EDIT_COPY));
    EXPECT_EQ(nView, 1);
    EXPECT_EQ(qv::MenuIdForWindow(qv::WindowKind::None), 128);
    EXPECT_EQ(qv::MenuIdForWindow(qv::WindowKind::Tin), 129);
    EXPECT_EQ(qv::MenuIdForWindow(qv::WindowKind::Image), 130);
}

} // namespace
