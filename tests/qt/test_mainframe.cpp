// The program's start-up, main frame, menus, command routing, recent-file
// list, status panes, About box and StereoGram command, under the offscreen
// platform with the scripted interaction backend.
#include "dib/Dib.h"
#include "imaging/Sirds.h"
#include "platform/FileDialog.h"
#include "platform/Interaction.h"
#include "platform/ScriptedInteraction.h"
#include "qt/ChildFrame.h"
#include "qt/HelpWindow.h"
#include "qt/MainFrame.h"
#include "qt/PrintSetup.h"
#include "qt/QtPainter.h"
#include "qt/QuorvaneApp.h"
#include "shell/CommandIds.h"
#include "shell/CommandRouter.h"
#include "shell/CommandTable.h"
#include "shell/MenuDefs.h"
#include "QtTestApp.h"
#include "QvTestSupport.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QCursor>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMdiArea>
#include <QMenuBar>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A scratch folder that also holds the settings, so no test touches the
// user's own settings.
class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qvtest::QtTestApp();
        fs::create_directories(m_dir / "settings");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString((m_dir / "settings").string()));
        m_oldCwd = fs::current_path();
    }
    void TearDown() override
    {
        fs::current_path(m_oldCwd);
    }
    std::string File(const std::string& name) const { return (m_dir / name).string(); }

    qvtest::Scratch m_scratch{"qv_mainframe"};
    const fs::path m_dir = m_scratch.Path();
    fs::path m_oldCwd;
};

// A TIN file of one counter-clockwise triangle.
void WriteTin(const std::string& path)
{
    std::ofstream f(path, std::ios::binary);
    const std::int32_t n = 1;
    f.write(reinterpret_cast<const char*>(&n), 4);
    const double corners[3][2] = {{0.0, 0.0}, {10.0, 0.0}, {0.0, 10.0}};
    for (std::int32_t id = 0; id < 3; ++id) {
        const double xyzw[4] = {corners[id][0], corners[id][1], 5.0 + id, 0.0};
        f.write(reinterpret_cast<const char*>(&id), 4);
        f.write(reinterpret_cast<const char*>(xyzw), sizeof xyzw);
    }
}

// An 8-bit grey bitmap file with every pixel at one value.
void WriteDepthBmp(const std::string& path, int w, int h, std::uint8_t value)
{
    qv::DibInfoHeader hdr;
    hdr.biWidth = w;
    hdr.biHeight = h;
    hdr.biBitCount = 8;
    qv::PackedDib dib(40 + 1024 + qv::DibRowStride(w, 8) * static_cast<std::size_t>(h), value);
    qv::DibPutInfoHeader(dib.data(), hdr);
    for (std::size_t i = 0; i < 256; ++i)
        for (std::size_t c = 0; c < 4; ++c)
            dib[40 + 4 * i + c] = c < 3 ? static_cast<std::uint8_t>(i) : 0;
    ASSERT_EQ(qv::DibWrite(path, dib.data()), 1);
}

std::string Strip(const QString& text) { return qv::StripMnemonic(text.toStdString()); }

// Every command action under a menu with its path of labels.
void CollectActions(QMenu* menu, std::vector<std::string> path,
                    std::vector<std::pair<std::vector<std::string>, QAction*>>& out)
{
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            continue;
        std::vector<std::string> p = path;
        p.push_back(Strip(a->text()));
        if (a->menu())
            CollectActions(a->menu(), p, out);
        else
            out.emplace_back(p, a);
    }
}

int IdOf(const QAction* a) { return a->property("qvCommandId").toInt(); }

TEST_F(MainFrameTest, StartWithoutArgumentShowsOneEmptyTinWindowWithBars)
{
    qv::CScriptedUiGuard g;
    qv::CQuorvaneApp app(false);
    ASSERT_TRUE(app.InitInstance({}));
    qv::CMainFrame* frame = app.GetMainWnd();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->Children().size(), 1u);
    qv::CChildFrame* child = frame->Children().front();
    EXPECT_EQ(child->Kind(), qv::WindowKind::Tin);
    EXPECT_EQ(child->GetTinDoc()->GetTriangleCount(), 0);
    EXPECT_EQ(child->GetDocTitle(), "Quorvane1");
    EXPECT_EQ(frame->windowTitle().toStdString(), "Quorvane - Quorvane1");
    EXPECT_EQ(frame->CurrentMenuId(), qv::IDR_QUORVANETYPE);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(frame->ToolBar()->isVisible());
    EXPECT_TRUE(frame->statusBar()->isVisible());
    EXPECT_EQ(frame->GetPaneText(0), "For Help, press F1");
    EXPECT_EQ(frame->GetPaneText(1), "CAP");
    EXPECT_EQ(frame->GetPaneText(2), "NUM");
    EXPECT_EQ(frame->GetPaneText(3), "SCRL");

    // File/New makes another TIN window without asking anything.
    EXPECT_TRUE(frame->OnCommand(qv::ID_FILE_NEW));
    EXPECT_EQ(frame->Children().size(), 2u);
    EXPECT_EQ(frame->ActiveChild()->GetDocTitle(), "Quorvane2");
    EXPECT_TRUE(g->Failures().empty());
    app.ExitInstance();
}

TEST_F(MainFrameTest, StartWithMissingPathEndsStartUp)
{
    qv::CScriptedUiGuard g;
    const std::string missing = File("nowhere.tin");
    qv::CQuorvaneApp app(false);
    EXPECT_FALSE(app.InitInstance({QString::fromStdString(missing)}));
    EXPECT_EQ(g->Messages(), (std::vector<std::string>{"Open file " + missing + " error!"}));
    ASSERT_NE(app.GetMainWnd(), nullptr);
    EXPECT_TRUE(app.GetMainWnd()->Children().empty());
    EXPECT_TRUE(app.RecentFiles().Entries().empty());
}

TEST_F(MainFrameTest, StartWithTinPathOpensIt)
{
    qv::CScriptedUiGuard g;
    const std::string path = File("site.tin");
    WriteTin(path);
    qv::CQuorvaneApp app(false);
    ASSERT_TRUE(app.InitInstance({QString::fromStdString(path)}));
    ASSERT_EQ(app.GetMainWnd()->Children().size(), 1u);
    qv::CChildFrame* child = app.GetMainWnd()->Children().front();
    EXPECT_EQ(child->GetDocTitle(), "site.tin");
    EXPECT_EQ(child->GetTinDoc()->GetTriangleCount(), 1);
    EXPECT_EQ(app.GetMainWnd()->windowTitle().toStdString(), "Quorvane - site.tin");
    EXPECT_EQ(app.RecentFiles().Entries(), (std::vector<std::string>{path}));
    // Opening it again activates the open window.
    EXPECT_EQ(app.OpenDocumentFile(path), child);
    EXPECT_EQ(app.GetMainWnd()->Children().size(), 1u);
    app.ExitInstance();
}

TEST_F(MainFrameTest, StartWithARelativePathKeepsTheFullPath)
{
    qv::CScriptedUiGuard g;
    WriteTin(File("site.tin"));
    fs::create_directories(m_dir / "sub");
    fs::current_path(m_dir / "sub");
    qv::CQuorvaneApp app(false);
    ASSERT_TRUE(app.InitInstance({QStringLiteral("./../site.tin")}));
    qv::CChildFrame* child = app.GetMainWnd()->ActiveChild();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetTinDoc()->GetPathName(), File("site.tin"));
    EXPECT_EQ(child->GetDocTitle(), "site.tin");
    const auto status = g->EventsOf("status");
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.front().text, "Reading TIN from " + File("site.tin"));
    // The document still names its file after the current folder changed.
    fs::current_path(m_dir);
    EXPECT_TRUE(fs::exists(child->GetTinDoc()->GetPathName()));
    EXPECT_EQ(app.OpenDocumentFile("site.tin"), child);
    app.ExitInstance();
}

const qv::ShownEvent* LastFileDialog(qv::CScriptedInteraction& ui)
{
    const auto& t = ui.Transcript();
    for (auto it = t.rbegin(); it != t.rend(); ++it)
        if (it->kind == "file")
            return &*it;
    return nullptr;
}

TEST_F(MainFrameTest, FileOpenOffersTinFilesAndOpensATinWindow)
{
    qv::CScriptedUiGuard g;
    const std::string path = File("hill.tin");
    WriteTin(path);
    qv::CQuorvaneApp app(false);
    ASSERT_TRUE(app.InitInstance({}));
    qv::CMainFrame* frame = app.GetMainWnd();
    g->ExpectFile("", path);
    EXPECT_TRUE(frame->OnCommand(qv::ID_FILE_OPEN));
    const qv::ShownEvent* dlg = LastFileDialog(g.ui());
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->Field("mode"), "open");
    EXPECT_EQ(dlg->Field("filter"), "Files(*.tin)|*.tin|All Files (*.*)|*.*||");
    EXPECT_EQ(frame->Children().size(), 2u);
    EXPECT_EQ(frame->ActiveChild()->GetDocTitle(), "hill.tin");
    EXPECT_EQ(frame->ActiveChild()->GetTinDoc()->GetTriangleCount(), 1);

    // A file that is not a TIN opens no window.
    const std::string junk = File("junk.tin");
    std::ofstream(junk) << "no";
    g->ExpectFile("", junk);
    EXPECT_TRUE(frame->OnCommand(qv::ID_FILE_OPEN));
    EXPECT_EQ(frame->Children().size(), 2u);
    EXPECT_EQ(g->Messages().back(), "ReadTIN: Read TIN error!");
    EXPECT_TRUE(g->Failures().empty());
    app.ExitInstance();
}

// Every way a TIN open can fail: the reader's message, no window, nothing
// added to the recent-file list, and pane 0 back at its idle text.
TEST_F(MainFrameTest, AFailedTinOpenOpensNothingAndRestoresTheIdleText)
{
    struct Case {
        const char* name;
        std::string bytes; // file content; "-" for no file at all
        const char* message;
    };
    const std::string zeroCount(4, '\0');
    std::string oneShort(4, '\0');
    oneShort[0] = 1; // one triangle announced, none stored
    const Case cases[] = {
        {"junk.tin", "no", "ReadTIN: Read TIN error!"},
        {"short.tin", oneShort, "ReadTIN: Read TIN error!"},
        {"empty.tin", zeroCount, "StoreTriangle: No TIN read"},
    };
    qv::CScriptedUiGuard g;
    qv::CQuorvaneApp app(false);
    ASSERT_TRUE(app.InitInstance({}));
    qv::CMainFrame* frame = app.GetMainWnd();
    for (const Case& c : cases) {
        const std::string path = File(c.name);
        if (std::string(c.bytes) != "-")
            std::ofstream(path, std::ios::binary) << c.bytes;
        g->ExpectFile("", path);
        EXPECT_TRUE(frame->OnCommand(qv::ID_FILE_OPEN));
        EXPECT_EQ(frame->Children().size(), 1u) << c.name;
        ASSERT_FALSE(g->Messages().empty()) << c.name;
        EXPECT_EQ(g->Messages().back(), c.message ? std::string(c.message) : "Open file " + path + " error!")
            << c.name;
        const auto status = g->EventsOf("status");
        ASSERT_GE(status.size(), 2u) << c.name;
        EXPECT_TRUE(std::any_of(status.begin(), status.end(),
                                [&](const qv::ShownEvent& e) { return e.text == "Reading TIN from " + path; }))
            << c.name;
        EXPECT_EQ(status.back().text, "For Help, press F1") << c.name;
        EXPECT_TRUE(app.RecentFiles().Entries().empty()) << c.name;
    }
    // A name of no file is refused by the open dialog itself, which stays
    // open until it is cancelled: nothing is read, nothing opens.
    const std::string missing = File("missing.tin");
    g->ExpectFile("", missing);
    g->ExpectFile("", {}, qv::IDCANCEL);
    EXPECT_TRUE(frame->OnCommand(qv::ID_FILE_OPEN));
    EXPECT_EQ(frame->Children().size(), 1u);
    EXPECT_EQ(g->Messages().back(), qv::FileNotFoundText(missing));
    EXPECT_TRUE(app.RecentFiles().Entries().empty());
    // A readable TIN keeps the reader's last text.
    const std::string good = File("good.tin");
    WriteTin(good);
    g->ExpectFile("", good);
    EXPECT_TRUE(frame->OnCommand(qv::ID_FILE_OPEN));
    EXPECT_EQ(frame->Children().size(), 2u);
    EXPECT_EQ(g->EventsOf("status").back().text, "Done reading TIN.");
    EXPECT_TRUE(g->Failures().empty());
    app.ExitInstance();
}

TEST_F(MainFrameTest, TinMenuHoldsEveryAnalysisItemWithIdAndPrompt)
{
    qv::CScriptedUiGuard g;
    qv::CQuorvaneApp app(false);
    ASSERT_TRUE(app.InitInstance({}));
    qv::CMainFrame* frame = app.GetMainWnd();
    ASSERT_EQ(frame->CurrentMenuId(), 129);

    std::vector<std::string> tops;
    std::vector<std::pair<std::vector<std::string>, QAction*>> items;
    for (QAction* a : frame->menuBar()->actions()) {
        tops.push_back(a->text().toStdString());
        if (a->menu())
            CollectActions(a->menu(), {Strip(a->text())}, items);
    }
    EXPECT_EQ(tops, (std::vector<std::string>{"&File", "&Edit", "&View", "Features", "Matching", "TIN", "Image",
                                              "Vector", "Utilities", "&Window", "&Help"}));
    frame->UpdateCommandUI();

    // The analysis items, in menu order, equal the command table.
    std::size_t k = 0;
    for (const auto& [path, action] : items) {
        if (path.front() == "File" || path.front() == "Edit" || path.front() == "View" || path.front() == "Window" ||
            path.front() == "Help")
            continue;
        ASSERT_LT(k, qv::AnalysisCommands().size());
        const qv::CommandEntry& e = qv::AnalysisCommands()[k++];
        EXPECT_EQ(path, qv::SplitMenuPlace(e.szPlace));
        EXPECT_EQ(IdOf(action), e.nId) << e.szPlace;
        EXPECT_EQ(action->statusTip().toStdString(), qv::CommandPrompt(e.nId)) << e.szPlace;
        // An item is enabled exactly when its handler is built (bound).
        EXPECT_EQ(action->isEnabled(), qv::TinViewHandlers().count(e.nId) != 0) << e.szPlace;
    }
    EXPECT_EQ(k, qv::AnalysisCommands().size());

    // The framework's items that nothing handles in a TIN window are disabled.
    for (int nId : {qv::ID_EDIT_UNDO, qv::ID_EDIT_CUT, qv::ID_EDIT_COPY, qv::ID_EDIT_PASTE}) {
        ASSERT_EQ(frame->MenuActions(nId).size(), 1u) << nId;
        EXPECT_FALSE(frame->MenuActions(nId).front()->isEnabled()) << nId;
    }
    for (int nId : {qv::ID_FILE_NEW, qv::ID_FILE_OPEN, qv::ID_FILE_CLOSE, qv::ID_FILE_PRINT, qv::ID_FILE_PRINT_PREVIEW,
                    qv::ID_APP_ABOUT, qv::ID_APP_EXIT, qv::ID_VIEW_TOOLBAR, qv::ID_VIEW_STATUS_BAR,
                    qv::ID_WINDOW_CASCADE}) {
        ASSERT_EQ(frame->MenuActions(nId).size(), 1u) << nId;
        EXPECT_TRUE(frame->MenuActions(nId).front()->isEnabled()) << nId;
    }
    EXPECT_TRUE(frame->MenuActions(qv::ID_STEREOGRAM).empty());
    EXPECT_EQ(frame->MenuActions(qv::ID_APP_ABOUT).front()->text().toStdString(), "&About Quorvane...");

    // Closing the last window shows menu 128.
    frame->ActiveChild()->close();
    QApplication::processEvents();
    EXPECT_EQ(frame->CurrentMenuId(), 128);
    EXPECT_EQ(frame->windowTitle().toStdString(), "Quorvane");
    tops.clear();
    for (QAction* a : frame->menuBar()->actions())
        tops.push_back(a->text().toStdString());
    EXPECT_EQ(tops, (std::vector<std::string>{"&File", "&View", "StereoGram", "LiDAR", "&Help"}));
    ASSERT_EQ(frame->MenuActions(qv::ID_STEREOGRAM).size(), 1u);
    EXPECT_EQ(frame->MenuActions(qv::ID_STEREOGRAM).front()->statusTip().toStdString(),
              "Create a random dots stereogram from a depth image.");
    EXPECT_EQ(frame->MenuActions(qv::ID_LIDAR_BARE_EARTH).front()->statusTip().toStdString(),
              "Extract Bare Earth from Raw LiDAR Data.");
    // Bare Earth changes nothing and shows nothing.
    const std::size_t nBefore = g->Transcript().size();
    EXPECT_TRUE(frame->OnCommand(qv::ID_LIDAR_BARE_EARTH));
    EXPECT_TRUE(frame->Children().empty());
    EXPECT_EQ(g->Transcript().size(), nBefore) << ::testing::PrintToString(g->Transcript());
    EXPECT_TRUE(g->Failures().empty());
    app.ExitInstance();
}

TEST_F(MainFrameTest, AcceleratorsSendTheirCommandsWhateverMenuIsShown)
{
    qv::CScriptedUiGuard g;
    qv::CQuorvaneApp app(false);
    ASSERT_TRUE(app.InitInstance({}));
    qv::CMainFrame* frame = app.GetMainWnd();
    ASSERT_EQ(frame->CurrentMenuId(), 129);
    // Every key of the table sends its command from a TIN window; the menu
    // shows the first key of a command that has two.
    for (const qv::AcceleratorDef& a : qv::BuildAccelerators()) {
        const QKeySequence key(QString::fromStdString(a.strKey));
        EXPECT_EQ(key.count(), 1) << a.strKey; // one key the toolkit understands
        EXPECT_EQ(key.toString().toStdString(), a.strKey);
        EXPECT_EQ(frame->AcceleratorCommand(key), a.nId) << a.strKey;
    }
    EXPECT_EQ(frame->AcceleratorCommand(QKeySequence(Qt::SHIFT | Qt::Key_Insert)), qv::ID_EDIT_PASTE);
    for (int nId : {qv::ID_EDIT_UNDO, qv::ID_EDIT_CUT, qv::ID_EDIT_COPY, qv::ID_EDIT_PASTE}) {
        ASSERT_EQ(frame->MenuActions(nId).size(), 1u);
        EXPECT_EQ(frame->MenuActions(nId).front()->shortcuts().size(), 2) << nId;
    }
    EXPECT_EQ(frame->MenuActions(qv::ID_EDIT_UNDO).front()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
    EXPECT_EQ(frame->AcceleratorCommand(QKeySequence(QStringLiteral("Ctrl+Q"))), 0);

    // With no window open the keys of the file and help commands still work.
    frame->ActiveChild()->close();
    QApplication::processEvents();
    ASSERT_EQ(frame->CurrentMenuId(), 128);
    EXPECT_EQ(frame->AcceleratorCommand(QKeySequence(QStringLiteral("Ctrl+N"))), qv::ID_FILE_NEW);
    EXPECT_EQ(frame->AcceleratorCommand(QKeySequence(QStringLiteral("Shift+F1"))), qv::ID_CONTEXT_HELP);
    EXPECT_EQ(frame->AcceleratorCommand(QKeySequence(QStringLiteral("F1"))), qv::ID_HELP);
    app.ExitInstance();
}

TEST_F(MainFrameTest, SharedIdZoomsInImageWindowAndRunsAnalysisInTinWindow)
{
    qv::CScriptedUiGuard g;
    int nSubsetRuns = 0;
    {
        qv::CQuorvaneApp app(false);
        ASSERT_TRUE(app.InitInstance({}));
        // A handler registered after the TIN window was made is bound too.
        qv::RegisterTinViewHandler(qv::ID_VIEW_ZOOMIN, [&](qv::CQuorvaneDoc&) { ++nSubsetRuns; });
        qv::CMainFrame* frame = app.GetMainWnd();
        qv::CChildFrame* tin = frame->ActiveChild();
        const std::string bmp = File("picture.bmp");
        WriteDepthBmp(bmp, 40, 30, 9);
        qv::CChildFrame* image = app.m_pDibTemplate->OpenDocumentFile(bmp);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(frame->ActiveChild(), image);
        EXPECT_EQ(frame->CurrentMenuId(), 130);
        ASSERT_EQ(frame->MenuActions(qv::ID_VIEW_ZOOMIN).size(), 1u);
        EXPECT_EQ(frame->MenuActions(qv::ID_VIEW_ZOOMIN).front()->text().toStdString(), "Zoom &In");

        // From the image window 32783 zooms.
        EXPECT_TRUE(frame->OnCommand(qv::ID_VIEW_ZOOMIN));
        EXPECT_DOUBLE_EQ(image->GetImageView()->GetZoom(), 2.0);
        EXPECT_EQ(nSubsetRuns, 0);
        EXPECT_TRUE(frame->OnCommand(qv::ID_VIEW_ZOOM1TO5));
        EXPECT_DOUBLE_EQ(image->GetImageView()->GetZoom(), 5.0);
        EXPECT_TRUE(frame->OnCommand(qv::ID_VIEW_ZOOMOUT));
        EXPECT_DOUBLE_EQ(image->GetImageView()->GetZoom(), 2.5);
        EXPECT_TRUE(frame->OnCommand(qv::ID_VIEW_ZOOM1TO1));
        EXPECT_DOUBLE_EQ(image->GetImageView()->GetZoom(), 1.0);

        // From the TIN window the same id runs the analysis command.
        frame->MdiArea()->setActiveSubWindow(tin);
        EXPECT_EQ(frame->ActiveChild(), tin);
        EXPECT_EQ(frame->CurrentMenuId(), 129);
        frame->UpdateCommandUI();
        const auto subset = frame->MenuActions(qv::ID_VIEW_ZOOMIN);
        ASSERT_EQ(subset.size(), 1u);
        EXPECT_EQ(subset.front()->text().toStdString(), "Subset Points");
        EXPECT_TRUE(subset.front()->isEnabled());
        EXPECT_TRUE(frame->OnCommand(qv::ID_VIEW_ZOOMIN));
        EXPECT_EQ(nSubsetRuns, 1);
        EXPECT_DOUBLE_EQ(image->GetImageView()->GetZoom(), 1.0);
        // 32784 runs Create Epipolar Images (cancelled at its first dialog),
        // not the zoom.
        g.ui().ExpectFile("Choose the left image.", "", qv::IDCANCEL);
        EXPECT_TRUE(frame->OnCommand(qv::ID_VIEW_ZOOMOUT));
        EXPECT_TRUE(g.ui().QueueEmpty());
        EXPECT_DOUBLE_EQ(image->GetImageView()->GetZoom(), 1.0);
        app.ExitInstance();
    }
    qv::UnregisterTinViewHandler(qv::ID_VIEW_ZOOMIN);
}

TEST_F(MainFrameTest, ImageWindowPaintsTheBitmapUprightAtItsZoom)
{
    qv::CScriptedUiGuard g;
    qv::CQuorvaneApp app(false);
    ASSERT_TRUE(app.InitInstance({}));
    // White in the upper picture half (the last stored rows), black below.
    const int w = 40, h = 30;
    const std::string bmp = File("halves.bmp");
    WriteDepthBmp(bmp, w, h, 0);
    {
        std::FILE* fp = std::fopen(bmp.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        qv::PackedDib dib = qv::DibRead(fp);
        std::fclose(fp);
        const std::uint8_t white[3] = {255, 255, 255};
        for (int y = h / 2; y < h; ++y)
            for (int x = 0; x < w; ++x)
                qv::DibSetPixel(dib.data(), x, y, white);
        ASSERT_EQ(qv::DibWrite(bmp, dib.data()), 1);
    }
    qv::CChildFrame* image = app.m_pDibTemplate->OpenDocumentFile(bmp);
    ASSERT_NE(image, nullptr);
    QWidget* viewport = image->GetImageView()->viewport();
    ASSERT_GE(viewport->width(), 2 * w);
    ASSERT_GE(viewport->height(), 2 * h);
    QImage shot = viewport->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(5, 2)), QColor(Qt::white));
    EXPECT_EQ(QColor(shot.pixel(5, h - 3)), QColor(Qt::black));

    EXPECT_TRUE(app.GetMainWnd()->OnCommand(qv::ID_VIEW_ZOOMIN));
    shot = viewport->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(10, 2 * h / 2 - 2)), QColor(Qt::white));
    EXPECT_EQ(QColor(shot.pixel(10, 2 * h / 2 + 1)), QColor(Qt::black));
    EXPECT_EQ(QColor(shot.pixel(2 * w - 2, 2 * h - 2)), QColor(Qt::black));
    app.ExitInstance();
}

TEST_F(MainFrameTest, ImageWindowCopiesAndPastesThroughTheClipboard)
{
    QGuiApplication::clipboard()->clear();
    qv::CQuorvaneApp app(true); // the program's own backend: the system clipboard
    ASSERT_TRUE(app.InitInstance({}));
    qv::CMainFrame* frame = app.GetMainWnd();
    frame->UpdateCommandUI();
    EXPECT_FALSE(frame->MenuActions(qv::ID_EDIT_COPY).front()->isEnabled()); // TIN window

    const std::string bmp = File("grey.bmp");
    WriteDepthBmp(bmp, 24, 16, 90);
    qv::CChildFrame* source = app.m_pDibTemplate->OpenDocumentFile(bmp);
    ASSERT_NE(source, nullptr);
    frame->UpdateCommandUI();
    ASSERT_EQ(frame->MenuActions(qv::ID_EDIT_COPY).size(), 1u);
    EXPECT_TRUE(frame->MenuActions(qv::ID_EDIT_COPY).front()->isEnabled());
    EXPECT_FALSE(frame->MenuActions(qv::ID_EDIT_UNDO).front()->isEnabled());
    EXPECT_FALSE(frame->MenuActions(qv::ID_EDIT_CUT).front()->isEnabled());
    EXPECT_TRUE(frame->OnCommand(qv::ID_EDIT_COPY));
    // Other programs see a picture.
    const QImage seen = QGuiApplication::clipboard()->image();
    ASSERT_EQ(seen.size(), QSize(24, 16));
    EXPECT_EQ(QColor(seen.pixel(3, 4)), QColor(90, 90, 90));

    qv::CChildFrame* target = app.m_pDibTemplate->OpenDocumentFile({});
    ASSERT_NE(target, nullptr);
    frame->UpdateCommandUI();
    EXPECT_FALSE(frame->MenuActions(qv::ID_EDIT_COPY).front()->isEnabled()); // no bitmap yet
    EXPECT_TRUE(frame->MenuActions(qv::ID_EDIT_PASTE).front()->isEnabled());
    EXPECT_TRUE(frame->OnCommand(qv::ID_EDIT_PASTE));
    // The whole block comes back: header, grey colour table and every pixel.
    ASSERT_NE(target->GetDibDoc()->GetDib(), nullptr);
    EXPECT_EQ(target->GetDibDoc()->GetDibBlock(), source->GetDibDoc()->GetDibBlock());
    EXPECT_TRUE(target->IsDocModified());
    EXPECT_EQ(target->GetImageView()->ReadOut(3, 4).rfind("(col:3, row:4) (90)", 0), 0u);

    // A colour picture another program put there pastes as 24 bits, pixel for pixel.
    QImage picture(7, 5, QImage::Format_RGB32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            picture.setPixel(x, y, qRgb(30 * x, 40 * y, 200 - 10 * x));
    QGuiApplication::clipboard()->setImage(picture);
    EXPECT_TRUE(frame->OnCommand(qv::ID_EDIT_PASTE));
    const std::uint8_t* dib = target->GetDibDoc()->GetDib();
    ASSERT_NE(dib, nullptr);
    ASSERT_EQ(qv::DibWidth(dib), 7);
    ASSERT_EQ(qv::DibHeight(dib), 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            std::uint8_t p[3] = {0, 0, 0};
            ASSERT_EQ(qv::DibGetPixel(dib, x, 5 - 1 - y, p), 3);
            EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{30 * x, 40 * y, 200 - 10 * x}));
        }
    EXPECT_EQ(target->GetImageView()->Model().GetTotalSize(), (qv::CDibSize{7, 5}));
    for (qv::CChildFrame* child : frame->Children())
        if (child->GetDibDoc())
            child->GetDibDoc()->SetModifiedFlag(false);
    QGuiApplication::clipboard()->clear();
    app.ExitInstance();
}

TEST_F(MainFrameTest, PaneZeroShowsThePromptOfTheHighlightedItemThenTheIdleText)
{
    qv::CScriptedUiGuard g;
    qv::CQuorvaneApp app(false);
    ASSERT_TRUE(app.InitInstance({}));
    qv::CMainFrame* frame = app.GetMainWnd();
    frame->SetPaneText(0, "Done reading TIN.");
    QMenu* utilities = frame->TopMenus(129)[8];
    ASSERT_EQ(Strip(utilities->title()), "Utilities");
    QMenu* points = nullptr;
    for (QAction* a : utilities->actions())
        if (a->menu() && Strip(a->text()) == "Points")
            points = a->menu();
    ASSERT_NE(points, nullptr);
    auto item = [points](const char* label) -> QAction* {
        for (QAction* a : points->actions())
            if (Strip(a->text()) == label)
                return a;
        return nullptr;
    };
    ASSERT_NE(item("Subset Points"), nullptr);
    ASSERT_NE(item("Resample Points"), nullptr);
    emit points->hovered(item("Subset Points"));
    EXPECT_EQ(frame->GetPaneText(0), "Export a subset of points in user defined area.");
    emit points->hovered(item("Resample Points")); // a command without a prompt
    EXPECT_EQ(frame->GetPaneText(0), "");
    emit points->hovered(item("Subset Points"));
    emit utilities->hovered(points->menuAction()); // a popup has no prompt either
    EXPECT_EQ(frame->GetPaneText(0), "");
    emit utilities->aboutToHide();
    EXPECT_EQ(frame->GetPaneText(0), "For Help, press F1");
    app.ExitInstance();
}

TEST_F(MainFrameTest, ACommandChosenFromAMenuKeepsItsStatusText)
{
    qv::CScriptedUiGuard g;
    const int nId = 32781; // TIN > Create TIN
    {
        qv::CQuorvaneApp app(false);
        ASSERT_TRUE(app.InitInstance({}));
        qv::CMainFrame* frame = app.GetMainWnd();
        qv::RegisterTinViewHandler(nId, [frame](qv::CQuorvaneDoc&) { frame->SetPaneText(0, "Done."); });
        frame->UpdateCommandUI();
        QMenu* tin = frame->TopMenus(129)[5];
        ASSERT_EQ(Strip(tin->title()), "TIN");
        QAction* create = frame->MenuActions(nId).front();
        tin->popup(frame->mapToGlobal(QPoint(100, 30)));
        QApplication::processEvents();
        ASSERT_TRUE(tin->isVisible());
        tin->setActiveAction(create);
        const QPoint at = tin->actionGeometry(create).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, tin->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(tin, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, tin->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(tin, &release);
        QApplication::processEvents();
        EXPECT_FALSE(tin->isVisible());
        EXPECT_EQ(frame->GetPaneText(0), "Done.");
        app.ExitInstance();
    }
    qv::UnregisterTinViewHandler(nId);
}

TEST_F(MainFrameTest, PasteButtonFollowsTheClipboard)
{
    QGuiApplication::clipboard()->clear();
    qv::CQuorvaneApp app(true); // the program's own backend: the system clipboard
    ASSERT_TRUE(app.InitInstance({}));
    qv::CMainFrame* frame = app.GetMainWnd();
    ASSERT_NE(app.m_pDibTemplate->OpenDocumentFile({}), nullptr);
    QAction* paste = frame->ToolBarAction(qv::ID_EDIT_PASTE);
    ASSERT_NE(paste, nullptr);
    EXPECT_FALSE(paste->isEnabled());
    // Another program puts a picture on the clipboard, then takes it away.
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QGuiApplication::clipboard()->setImage(picture);
    EXPECT_TRUE(paste->isEnabled());
    QGuiApplication::clipboard()->clear();
    EXPECT_FALSE(paste->isEnabled());
    app.ExitInstance();
}

TEST_F(MainFrameTest, RecentFileListKeepsSixAndSurvivesRestart)
{
    qv::CScriptedUiGuard g;
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i) {
        std::string name = "t";
        name += std::to_string(i); // not "t" + ...: GCC 12 warns of an overlap there at -O3 (-Wrestrict)
        paths.push_back(File(name + ".tin"));
        WriteTin(paths.back());
    }
    {
        qv::CQuorvaneApp app(false);
        ASSERT_TRUE(app.InitInstance({}));
        for (const std::string& p : paths)
            ASSERT_NE(app.OpenDocumentFile(p), nullptr) << p;
        ASSERT_EQ(app.RecentFiles().Entries().size(), 6u);
        EXPECT_EQ(app.RecentFiles().Entries().front(), paths[7]);
        EXPECT_EQ(app.RecentFiles().Entries().back(), paths[2]);
        app.ExitInstance();
    }
    {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Local AppWizard-Generated Applications",
                           "Quorvane");
        EXPECT_EQ(settings.value("Recent File List/File1").toString().toStdString(), paths[7]);
        EXPECT_FALSE(settings.contains("Recent File List/File7"));
    }
    qv::CQuorvaneApp app(false);
    ASSERT_TRUE(app.InitInstance({}));
    ASSERT_EQ(app.RecentFiles().Entries().size(), 6u);
    EXPECT_EQ(app.RecentFiles().Entries().front(), paths[7]);

    // The File menu lists them, and choosing one opens it.
    qv::CMainFrame* frame = app.GetMainWnd();
    QMenu* file = frame->TopMenus(129).front();
    emit file->aboutToShow();
    std::vector<std::string> shown;
    for (QAction* a : file->actions())
        if (a->property("qvRecent").toBool()) {
            shown.push_back(a->text().toStdString());
            EXPECT_TRUE(a->isEnabled());
        }
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_EQ(shown.front(), app.RecentFiles().MenuText(0));
    EXPECT_TRUE(frame->OnCommand(qv::ID_FILE_MRU_FILE1 + 2));
    EXPECT_EQ(frame->ActiveChild()->GetTinDoc()->GetPathName(), paths[5]);
    EXPECT_EQ(app.RecentFiles().Entries().front(), paths[5]);

    // A listed file that has gone leaves the list when chosen.
    fs::remove(paths[3]);
    const auto& entries = app.RecentFiles().Entries();
    const auto it = std::find(entries.begin(), entries.end(), paths[3]);
    ASSERT_NE(it, entries.end());
    EXPECT_TRUE(frame->OnCommand(qv::ID_FILE_MRU_FILE1 + static_cast<int>(it - entries.begin())));
    EXPECT_EQ(std::count(entries.begin(), entries.end(), paths[3]), 0);
    ASSERT_FALSE(g->Messages().empty());
    EXPECT_EQ(g->Messages().back(), "Open file " + paths[3] + " error!");
    app.ExitInstance();
}

TEST_F(MainFrameTest, LockKeyPanesFollowTheKeysOrStayGreyWhenUnknown)
{
    qv::CScriptedUiGuard g;
    qv::CQuorvaneApp app(false);
    ASSERT_TRUE(app.InitInstance({}));
    qv::CMainFrame* frame = app.GetMainWnd();
    auto texts = [frame] {
        return std::vector<std::string>{frame->GetPaneText(1), frame->GetPaneText(2), frame->GetPaneText(3)};
    };
    // The offscreen platform does not tell the lock keys: grey names.
    EXPECT_FALSE(frame->KeyIndicatorsKnown());
    EXPECT_EQ(texts(), (std::vector<std::string>{"CAP", "NUM", "SCRL"}));

    struct Case {
        std::optional<qv::KeyLockState> keys;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {qv::KeyLockState{true, false, true}, {"CAP", "", "SCRL"}},
        {qv::KeyLockState{false, true, false}, {"", "NUM", ""}},
        {qv::KeyLockState{}, {"", "", ""}},
        {std::nullopt, {"CAP", "NUM", "SCRL"}},
    };
    for (const Case& c : cases) {
        frame->SetKeyStateSource([&c] { return c.keys; });
        EXPECT_EQ(texts(), c.shown);
        EXPECT_EQ(frame->KeyIndicatorsKnown(), c.keys.has_value());
        for (int i = 1; i <= 3; ++i)
            EXPECT_EQ(frame->GetPane(i)->isEnabled(), c.keys.has_value()) << i;
    }
    app.ExitInstance();
}

TEST_F(MainFrameTest, ReadOutPartsAreJoinedIntoPaneZero)
{
    qv::CScriptedUiGuard g;
    qv::CQuorvaneApp app(false);
    ASSERT_TRUE(app.InitInstance({}));
    qv::CMainFrame* frame = app.GetMainWnd();
    EXPECT_EQ(frame->GetPaneTextBuffer(3), nullptr);
    EXPECT_EQ(frame->UpdateStatusPane(0), 1);
    EXPECT_EQ(frame->GetPaneText(0), ""); // all parts empty
    *frame->GetPaneTextBuffer(1) = "(col:5, row:6) (7)";
    *frame->GetPaneTextBuffer(0) = "(col:1, row:2) (3)";
    frame->UpdateStatusPane(0);
    EXPECT_EQ(frame->GetPaneText(0), "(col:1, row:2) (3)(col:5, row:6) (7)");

    // An image window's read-out goes to its part.
    const std::string bmp = File("p.bmp");
    WriteDepthBmp(bmp, 20, 10, 128);
    qv::CChildFrame* image = app.m_pDibTemplate->OpenDocumentFile(bmp);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetImageView()->ReadOut(10, 5), "(col:10, row:5) (128)");
    EXPECT_EQ(image->GetImageView()->ReadOut(25, 5), "(col:25, row:5)(Out of range)");
    app.ExitInstance();
}

TEST_F(MainFrameTest, AboutBoxNamesTheProgramAndVersion)
{
    qv::CScriptedUiGuard g;
    qv::CQuorvaneApp app(false);
    ASSERT_TRUE(app.InitInstance({}));
    std::string caption, text;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            caption = dlg->windowTitle().toStdString();
            for (QLabel* label : dlg->findChildren<QLabel*>())
                text += label->text().toStdString();
            dlg->accept();
        }
    });
    timer.start();
    EXPECT_TRUE(app.GetMainWnd()->OnCommand(qv::ID_APP_ABOUT));
    timer.stop();
    EXPECT_EQ(caption, "About Quorvane");
    EXPECT_EQ(text.rfind("Quorvane Version 1.0", 0), 0u) << text;
    app.ExitInstance();
}

// Runs action on the print set-up dialog once it shows.
void WhenPrintSetup(QTimer& timer, std::function<void(qv::CPrintSetupDlg*)> action)
{
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&timer, action] {
        if (auto* dlg = qobject_cast<qv::CPrintSetupDlg*>(QApplication::activeModalWidget())) {
            timer.stop();
            action(dlg);
        }
    });
    timer.start();
}

TEST_F(MainFrameTest, PrintSetupKeepsTheChosenPaperAndOrientationForPrinting)
{
    qv::CScriptedUiGuard g;
    qv::CQuorvaneApp app(false);
    ASSERT_TRUE(app.InitInstance({}));
    qv::CMainFrame* frame = app.GetMainWnd();
    frame->UpdateCommandUI();
    ASSERT_EQ(frame->MenuActions(qv::ID_FILE_PRINT_SETUP).size(), 1u);
    EXPECT_TRUE(frame->MenuActions(qv::ID_FILE_PRINT_SETUP).front()->isEnabled());

    // OK keeps A3 landscape.
    std::string caption;
    {
        QTimer timer;
        WhenPrintSetup(timer, [&](qv::CPrintSetupDlg* dlg) {
            caption = dlg->windowTitle().toStdString();
            dlg->PaperBox()->setCurrentIndex(dlg->PaperBox()->findText(QStringLiteral("A3")));
            dlg->OrientationGroup()->button(1)->setChecked(true);
            dlg->Buttons()->button(QDialogButtonBox::Ok)->click();
        });
        EXPECT_TRUE(frame->OnCommand(qv::ID_FILE_PRINT_SETUP));
    }
    EXPECT_EQ(caption, "Print Setup");
    QPrinter* printer = app.GetPrinter();
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(printer->pageLayout().pageSize().id(), QPageSize::A3);
    EXPECT_EQ(printer->pageLayout().orientation(), QPageLayout::Landscape);

    // The dialog opens on the kept choice; Cancel changes nothing. With no
    // document open the command is there too.
    frame->MdiArea()->closeAllSubWindows();
    QApplication::processEvents();
    ASSERT_EQ(frame->CurrentMenuId(), 128);
    std::string shownPaper;
    int nShownOrientation = -1;
    {
        QTimer timer;
        WhenPrintSetup(timer, [&](qv::CPrintSetupDlg* dlg) {
            shownPaper = dlg->PaperBox()->currentText().toStdString();
            nShownOrientation = dlg->OrientationGroup()->checkedId();
            dlg->PaperBox()->setCurrentIndex(dlg->PaperBox()->findText(QStringLiteral("Letter")));
            dlg->OrientationGroup()->button(0)->setChecked(true);
            dlg->Buttons()->button(QDialogButtonBox::Cancel)->click();
        });
        EXPECT_TRUE(frame->OnCommand(qv::ID_FILE_PRINT_SETUP));
    }
    EXPECT_EQ(shownPaper, "A3");
    EXPECT_EQ(nShownOrientation, 1);
    EXPECT_EQ(printer->pageLayout().pageSize().id(), QPageSize::A3);
    EXPECT_EQ(printer->pageLayout().orientation(), QPageLayout::Landscape);
    app.ExitInstance();
}

// The item of a menu with this label (mnemonics ignored), looked for in its submenus too.
QAction* ItemOf(QMenu* menu, const std::string& label)
{
    for (QAction* a : menu->actions()) {
        if (Strip(a->text()) == label)
            return a;
        if (a->menu())
            if (QAction* found = ItemOf(a->menu(), label))
                return found;
    }
    return nullptr;
}

std::string PageText(qv::CMainFrame* frame)
{
    return frame->GetHelpWindow() ? frame->GetHelpWindow()->Browser()->toPlainText().toStdString() : std::string();
}

void PressKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &press);
}

void Click(QWidget* target, QPoint at)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

TEST_F(MainFrameTest, HelpTopicsOpensTheGuideWithItsContents)
{
    qv::CScriptedUiGuard g;
    qv::CQuorvaneApp app(false);
    ASSERT_TRUE(app.InitInstance({}));
    qv::CMainFrame* frame = app.GetMainWnd();
    EXPECT_EQ(frame->GetHelpWindow(), nullptr);
    for (int nMenu : {129, 128}) {
        if (nMenu == 128) {
            frame->MdiArea()->closeAllSubWindows();
            QApplication::processEvents();
        }
        ASSERT_EQ(frame->CurrentMenuId(), nMenu);
        frame->UpdateCommandUI();
        ASSERT_EQ(frame->MenuActions(qv::ID_HELP_FINDER).size(), 1u);
        EXPECT_TRUE(frame->MenuActions(qv::ID_HELP_FINDER).front()->isEnabled());
        frame->MenuActions(qv::ID_HELP_FINDER).front()->trigger();
        qv::CHelpWindow* help = frame->GetHelpWindow();
        ASSERT_NE(help, nullptr);
        EXPECT_TRUE(help->isVisible());
        EXPECT_EQ(help->windowTitle().toStdString(), "Quorvane Help");
        EXPECT_EQ(help->CurrentPage(), (qv::HelpPageRef{qv::kHelpWelcome, 0}));
        EXPECT_EQ(PageText(frame).rfind("Quorvane Help", 0), 0u) << PageText(frame);
        EXPECT_GE(help->Contents()->topLevelItemCount(), 5);
        help->hide();
    }
    // 57671 opens the guide too; one help window serves every request.
    qv::CHelpWindow* help = frame->GetHelpWindow();
    EXPECT_TRUE(frame->OnCommand(qv::ID_DEFAULT_HELP));
    EXPECT_EQ(frame->GetHelpWindow(), help);
    EXPECT_TRUE(help->isVisible());

    // Links lead to other pages; Back and Forward retrace them; the contents
    // follow the page shown.
    emit help->Browser()->anchorClicked(QUrl(QString::fromStdString(qv::HelpLink({qv::IDR_QUORVANETYPE, 0}))));
    EXPECT_EQ(help->CurrentPage(), (qv::HelpPageRef{qv::IDR_QUORVANETYPE, 0}));
    ASSERT_NE(help->Contents()->currentItem(), nullptr);
    EXPECT_EQ(help->Contents()->currentItem()->text(0).toStdString(), "TIN windows");
    help->Back();
    EXPECT_EQ(help->CurrentPage(), (qv::HelpPageRef{qv::kHelpWelcome, 0}));
    help->Forward();
    EXPECT_EQ(help->CurrentPage(), (qv::HelpPageRef{qv::IDR_QUORVANETYPE, 0}));
    // Choosing an entry of the contents shows its page.
    QTreeWidgetItem* first = help->Contents()->topLevelItem(0);
    help->Contents()->setCurrentItem(first);
    EXPECT_EQ(help->CurrentPage(), (qv::HelpPageRef{qv::kHelpWelcome, 0}));
    EXPECT_FALSE(help->CanGoForward());
    // Leaving the program closes the help window too.
    EXPECT_TRUE(frame->close());
    EXPECT_FALSE(help->isVisible());
    EXPECT_TRUE(g->Failures().empty());
    app.ExitInstance();
}

TEST_F(MainFrameTest, F1OnAHighlightedMenuItemOpensItsPage)
{
    qv::CScriptedUiGuard g;
    qv::CQuorvaneApp app(false);
    ASSERT_TRUE(app.InitInstance({}));
    qv::CMainFrame* frame = app.GetMainWnd();
    const std::string bmp = File("p.bmp");
    WriteDepthBmp(bmp, 20, 10, 128);
    qv::CChildFrame* tin = frame->ActiveChild();
    qv::CChildFrame* image = app.m_pDibTemplate->OpenDocumentFile(bmp);
    ASSERT_NE(image, nullptr);

    struct Case {
        qv::CChildFrame* window;
        int nTop; // index of the popup on the menu bar
        const char* item;
        qv::HelpPageRef page;
        const char* text; // a part of the page
    };
    const Case cases[] = {
        {tin, 0, "Print Setup...", {qv::ID_FILE_PRINT_SETUP, 129}, "Change the printer and printing options"},
        {tin, 8, "Subset Points", {qv::ID_VIEW_ZOOMIN, 129}, "Utilities > Points > Subset Points"},
        {image, 2, "Zoom In", {qv::ID_VIEW_ZOOMIN, 130}, "twice as large"},
        {image, 3, "Arrange Icons", {qv::ID_WINDOW_ARRANGE, 130}, "minimised"},
    };
    for (const Case& c : cases) {
        frame->MdiArea()->setActiveSubWindow(c.window);
        QMenu* top = frame->TopMenus(frame->CurrentMenuId())[static_cast<std::size_t>(c.nTop)];
        QAction* item = ItemOf(top, c.item);
        ASSERT_NE(item, nullptr) << c.item;
        top->popup(frame->mapToGlobal(QPoint(60, 30)));
        QMenu* owner = top;
        if (!top->actions().contains(item)) {
            // In a submenu: open it from its parent.
            owner = qobject_cast<QMenu*>(item->parent());
            ASSERT_NE(owner, nullptr);
            owner->popup(frame->mapToGlobal(QPoint(260, 60)));
        }
        QApplication::processEvents();
        owner->setActiveAction(item);
        EXPECT_EQ(frame->GetPaneText(0), qv::CommandPrompt(c.page.nId)) << c.item;
        PressKey(owner, Qt::Key_F1);
        QApplication::processEvents();
        EXPECT_FALSE(owner->isVisible()) << c.item;
        EXPECT_FALSE(top->isVisible()) << c.item;
        ASSERT_NE(frame->GetHelpWindow(), nullptr);
        EXPECT_TRUE(frame->GetHelpWindow()->isVisible());
        EXPECT_EQ(frame->GetHelpWindow()->CurrentPage(), c.page) << c.item;
        EXPECT_NE(PageText(frame).find(c.text), std::string::npos) << c.item << "\n" << PageText(frame);
    }

    // F1 with no menu open: the page of the active window.
    frame->MdiArea()->setActiveSubWindow(image);
    EXPECT_EQ(frame->AcceleratorCommand(QKeySequence(Qt::Key_F1)), qv::ID_HELP);
    EXPECT_TRUE(frame->OnCommand(qv::ID_HELP));
    EXPECT_EQ(frame->GetHelpWindow()->CurrentPage(), (qv::HelpPageRef{qv::IDR_IMAGETYPE, 0}));
    frame->MdiArea()->setActiveSubWindow(tin);
    EXPECT_TRUE(frame->OnCommand(qv::ID_HELP));
    EXPECT_EQ(frame->GetHelpWindow()->CurrentPage(), (qv::HelpPageRef{qv::IDR_QUORVANETYPE, 0}));
    frame->MdiArea()->closeAllSubWindows();
    QApplication::processEvents();
    EXPECT_TRUE(frame->OnCommand(qv::ID_HELP));
    EXPECT_EQ(frame->GetHelpWindow()->CurrentPage(), (qv::HelpPageRef{qv::IDR_MAINFRAME, 0}));
    EXPECT_TRUE(g->Failures().empty());
    app.ExitInstance();
}

TEST_F(MainFrameTest, ContextHelpShowsThePageOfWhatIsClickedInsteadOfUsingIt)
{
    qv::CScriptedUiGuard g;
    qv::CQuorvaneApp app(false);
    ASSERT_TRUE(app.InitInstance({}));
    qv::CMainFrame* frame = app.GetMainWnd();
    frame->UpdateCommandUI();
    // Canny Edge has no handler: always greyed.
    QAction* canny = frame->MenuActions(32884).front();
    EXPECT_FALSE(canny->isEnabled());

    // Shift+F1: the pointer asks which item; every item can be clicked.
    EXPECT_EQ(frame->AcceleratorCommand(QKeySequence(QStringLiteral("Shift+F1"))), qv::ID_CONTEXT_HELP);
    EXPECT_TRUE(frame->OnCommand(qv::ID_CONTEXT_HELP));
    EXPECT_TRUE(frame->InContextHelp());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WhatsThisCursor);
    EXPECT_TRUE(canny->isEnabled());

    // Clicking a disabled analysis item in its menu shows its page; nothing runs.
    QMenu* features = qobject_cast<QMenu*>(canny->parent());
    ASSERT_NE(features, nullptr);
    features->popup(frame->mapToGlobal(QPoint(300, 30)));
    QApplication::processEvents();
    features->setActiveAction(canny);
    Click(features, features->actionGeometry(canny).center());
    QApplication::processEvents();
    EXPECT_FALSE(frame->InContextHelp());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ASSERT_NE(frame->GetHelpWindow(), nullptr);
    EXPECT_EQ(frame->GetHelpWindow()->CurrentPage(), (qv::HelpPageRef{32884, 129}));
    EXPECT_FALSE(canny->isEnabled());

    // The toolbar's Open button shows the page of Open instead of asking a file.
    frame->ToolBarAction(qv::ID_CONTEXT_HELP)->trigger();
    EXPECT_TRUE(frame->InContextHelp());
    frame->ToolBarAction(qv::ID_FILE_OPEN)->trigger();
    EXPECT_EQ(frame->GetHelpWindow()->CurrentPage(), (qv::HelpPageRef{qv::ID_FILE_OPEN, 129}));
    EXPECT_TRUE(g->EventsOf("file").empty());

    // A click on a window, the status bar or the toolbar's free space: the page of what was clicked.
    struct Case {
        QWidget* target;
        qv::HelpPageRef page;
    };
    const Case cases[] = {
        {frame->ActiveChild()->GetTinView(), {qv::IDR_QUORVANETYPE, 0}},
        {frame->statusBar(), {qv::ID_VIEW_STATUS_BAR, 0}},
        {frame->ToolBar(), {qv::ID_VIEW_TOOLBAR, 0}},
        {frame->MdiArea()->viewport(), {qv::IDR_MAINFRAME, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(frame->OnCommand(qv::ID_CONTEXT_HELP));
        Click(c.target, QPoint(c.target->width() - 3, c.target->height() / 2));
        EXPECT_FALSE(frame->InContextHelp()) << c.page.nId;
        EXPECT_EQ(frame->GetHelpWindow()->CurrentPage(), c.page);
    }

    // Escape leaves the mode without a page.
    EXPECT_TRUE(frame->OnCommand(qv::ID_CONTEXT_HELP));
    PressKey(frame->ActiveChild()->GetTinView(), Qt::Key_Escape);
    EXPECT_FALSE(frame->InContextHelp());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(frame->GetHelpWindow()->CurrentPage(), (qv::HelpPageRef{qv::IDR_MAINFRAME, 0}));
    EXPECT_TRUE(g->Failures().empty());
    app.ExitInstance();
}

TEST_F(MainFrameTest, StereoGramWritesTitleSrdInTheCurrentFolderAndShowsIt)
{
    qv::CScriptedUiGuard g;
    fs::create_directories(m_dir / "in.dir" / "work");
    const std::string depth = (m_dir / "in.dir" / "relief.bmp").string();
    WriteDepthBmp(depth, 320, 12, 0);
    fs::current_path(m_dir / "in.dir" / "work");

    qv::CQuorvaneApp app(false);
    ASSERT_TRUE(app.InitInstance({}));
    qv::CMainFrame* frame = app.GetMainWnd();
    g->ExpectFile("", depth);
    EXPECT_TRUE(frame->OnCommand(qv::ID_STEREOGRAM));
    EXPECT_TRUE(g->Failures().empty());
    const qv::ShownEvent* dlg = LastFileDialog(g.ui());
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->Field("filter"),
              "Bitmap Files (*.bmp)|*.bmp|Image File Type (*.dib)|*.DIB|\t\t\t\t\t\tAll Files (*.*)|*.*|");
    EXPECT_EQ(dlg->Field("defext"), "BMP");

    const fs::path out = m_dir / "in.dir" / "work" / "relief_SRD.bmp";
    ASSERT_TRUE(fs::exists(out));
    EXPECT_FALSE(fs::exists(m_dir / "in.dir" / "relief_SRD.bmp"));
    std::FILE* fp = std::fopen(out.string().c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    const qv::PackedDib written = qv::DibRead(fp);
    std::fclose(fp);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(qv::DibWidth(written.data()), 320);
    EXPECT_EQ(qv::DibBitCount(written.data()), 8);
    // A flat depth map repeats every 135 pixels.
    std::uint8_t a[3], b[3];
    for (int x = 0; x < 320 - 135; ++x) {
        qv::DibGetPixel(written.data(), x, 0, a);
        qv::DibGetPixel(written.data(), x + 135, 0, b);
        ASSERT_EQ(a[0], b[0]) << x;
    }

    // Both windows stay open: the depth image and the modified stereogram.
    const auto children = frame->Children();
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[1]->GetDocTitle(), "relief.bmp");
    qv::CChildFrame* shown = frame->ActiveChild();
    EXPECT_EQ(shown->GetDocTitle(), "relief_SRD.bmp");
    EXPECT_TRUE(shown->IsDocModified());
    EXPECT_EQ(shown->GetDibDoc()->GetDibBlock(), written);
    EXPECT_EQ(frame->windowTitle().toStdString(), "Quorvane - relief_SRD.bmp");

    // Cancelling the dialog does nothing.
    g->ExpectFile("", "", qv::IDCANCEL);
    EXPECT_TRUE(frame->OnCommand(qv::ID_STEREOGRAM));
    EXPECT_EQ(frame->Children().size(), 3u);

    // The Window menu lists the three windows, the stereogram checked.
    QMenu* windowMenu = frame->TopMenus(130)[3];
    emit windowMenu->aboutToShow();
    std::vector<std::string> listed;
    for (QAction* a : windowMenu->actions())
        if (a->property("qvWindowItem").toBool() && !a->isSeparator())
            listed.push_back(a->text().toStdString() + (a->isChecked() ? " *" : ""));
    EXPECT_EQ(listed, (std::vector<std::string>{"&1 Quorvane1", "&2 relief.bmp", "&3 relief_SRD.bmp *"}));

    // Leaving asks about the modified stereogram; Cancel keeps the program open.
    g->ExpectMessage("Save changes to relief_SRD.bmp?", qv::IDCANCEL);
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(frame->isVisible());
    g->ExpectMessage("Save changes to relief_SRD.bmp?", qv::IDNO);
    EXPECT_TRUE(frame->close());
    EXPECT_TRUE(g->Failures().empty());
    EXPECT_TRUE(g->QueueEmpty());
    app.ExitInstance();
}

// The stereogram's window is made before it has its bitmap; it is sized to
// its image afterwards, as the depth image's window is, within the MDI area.
TEST_F(MainFrameTest, StereoGramWindowIsSizedToItsImageAsTheDepthWindowIs)
{
    qv::CScriptedUiGuard g;
    fs::current_path(m_dir);
    qv::CQuorvaneApp app(false);
    ASSERT_TRUE(app.InitInstance({}));
    qv::CMainFrame* frame = app.GetMainWnd();
    frame->MdiArea()->closeAllSubWindows();
    QApplication::processEvents();
    const QSize area = frame->MdiArea()->viewport()->size();
    ASSERT_GT(area.width(), 400);
    ASSERT_GT(area.height(), 250);
    const QSize sizes[] = {QSize(300, 160), QSize(area.width() + 300, area.height() + 200)};
    for (const QSize& image : sizes) {
        const std::string depth = File("depth" + std::to_string(image.width()) + ".bmp");
        WriteDepthBmp(depth, image.width(), image.height(), 0);
        g->ExpectFile("", depth);
        ASSERT_TRUE(frame->OnCommand(qv::ID_STEREOGRAM));
        ASSERT_GE(frame->Children().size(), 2u);
        qv::CChildFrame* depthWindow = frame->Children()[frame->Children().size() - 2];
        qv::CChildFrame* out = frame->Children().back();
        ASSERT_EQ(out, frame->ActiveChild());
        const QRect inArea(QPoint(0, 0), area);
        QApplication::processEvents();
        for (qv::CChildFrame* w : {depthWindow, out}) {
            const QSize shown = w->GetImageView()->viewport()->size();
            if (image.width() < area.width() / 2) {
                EXPECT_EQ(shown, image) << w->GetDocTitle();
            } else {
                // Too large: the window ends at the MDI area's edges.
                EXPECT_TRUE(inArea.contains(w->geometry())) << w->GetDocTitle();
                EXPECT_GE(w->geometry().right(), area.width() - 2) << w->GetDocTitle();
                EXPECT_GE(w->geometry().bottom(), area.height() - 2) << w->GetDocTitle();
            }
        }
        if (image.width() < area.width() / 2) {
            EXPECT_EQ(out->size(), depthWindow->size());
        }
        for (qv::CChildFrame* w : frame->Children()) {
            w->GetDibDoc()->SetModifiedFlag(false);
            w->close();
        }
        QApplication::processEvents();
    }
    EXPECT_TRUE(g->Failures().empty());
    app.ExitInstance();
}

TEST_F(MainFrameTest, NewWindowShowsTheActiveDocumentInASecondWindow)
{
    qv::CScriptedUiGuard g;
    QGuiApplication::clipboard()->clear();
    const std::string tin = File("site.tin");
    WriteTin(tin);
    qv::CQuorvaneApp app(false);
    ASSERT_TRUE(app.InitInstance({QString::fromStdString(tin)}));
    qv::CMainFrame* frame = app.GetMainWnd();
    frame->UpdateCommandUI();
    ASSERT_EQ(frame->MenuActions(qv::ID_WINDOW_NEW).size(), 1u);
    EXPECT_TRUE(frame->MenuActions(qv::ID_WINDOW_NEW).front()->isEnabled());

    // A TIN window: both windows show the one document, numbered.
    qv::CChildFrame* first = frame->ActiveChild();
    EXPECT_TRUE(frame->OnCommand(qv::ID_WINDOW_NEW));
    ASSERT_EQ(frame->Children().size(), 2u);
    qv::CChildFrame* second = frame->ActiveChild();
    ASSERT_NE(second, first);
    EXPECT_EQ(second->GetTinDoc(), first->GetTinDoc());
    EXPECT_EQ(first->windowTitle().toStdString(), "site.tin:1");
    EXPECT_EQ(second->windowTitle().toStdString(), "site.tin:2");
    EXPECT_EQ(frame->windowTitle().toStdString(), "Quorvane - site.tin");
    // Opening the file again still finds it open.
    EXPECT_NE(app.OpenDocumentFile(tin), nullptr);
    EXPECT_EQ(frame->Children().size(), 2u);
    first->close();
    QApplication::processEvents();
    ASSERT_EQ(frame->Children().size(), 1u);
    EXPECT_EQ(second->windowTitle().toStdString(), "site.tin");
    EXPECT_EQ(second->GetTinDoc()->GetTriangleCount(), 1); // the document outlived its first window

    // An image window: the new window takes the zoom, and a paste in one
    // window shows in the other.
    const std::string bmp = File("grey.bmp");
    WriteDepthBmp(bmp, 24, 16, 90);
    qv::CChildFrame* image = app.m_pDibTemplate->OpenDocumentFile(bmp);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(frame->OnCommand(qv::ID_VIEW_ZOOMIN));
    EXPECT_TRUE(frame->OnCommand(qv::ID_WINDOW_NEW));
    qv::CChildFrame* copy = frame->ActiveChild();
    ASSERT_NE(copy, image);
    EXPECT_EQ(copy->GetDibDoc(), image->GetDibDoc());
    EXPECT_DOUBLE_EQ(copy->GetImageView()->GetZoom(), 2.0);
    EXPECT_EQ(copy->GetImageView()->Model().GetTotalSize(), (qv::CDibSize{48, 32}));
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(g->SetClipboardDib(qv::PackedDibFromQImage(picture)));
    EXPECT_TRUE(frame->OnCommand(qv::ID_EDIT_PASTE));
    // The pasting window (the active one) takes the picture's size at zoom 1,
    // the other one follows the new picture at its zoom.
    EXPECT_EQ(copy->GetImageView()->Model().GetTotalSize(), (qv::CDibSize{30, 20}));
    EXPECT_EQ(image->GetImageView()->Model().GetTotalSize(), (qv::CDibSize{60, 40}));
    EXPECT_TRUE(image->IsDocModified());

    // Closing one window of the modified document asks nothing; leaving the
    // program asks once for the document, whatever number of windows show it.
    EXPECT_TRUE(frame->OnCommand(qv::ID_WINDOW_NEW));
    ASSERT_EQ(frame->Children().size(), 4u);
    const std::size_t nMessages = g->Messages().size();
    frame->ActiveChild()->close();
    QApplication::processEvents();
    EXPECT_EQ(frame->Children().size(), 3u);
    EXPECT_EQ(g->Messages().size(), nMessages);
    g->ExpectMessage("Save changes to grey.bmp?", qv::IDNO);
    EXPECT_TRUE(frame->close());
    EXPECT_TRUE(g->Failures().empty());
    EXPECT_TRUE(g->QueueEmpty());
    QGuiApplication::clipboard()->clear();
    app.ExitInstance();
}

TEST_F(MainFrameTest, ArrangeIconsLinesUpTheMinimisedWindowsAlongTheBottom)
{
    qv::CScriptedUiGuard g;
    qv::CQuorvaneApp app(false);
    ASSERT_TRUE(app.InitInstance({}));
    qv::CMainFrame* frame = app.GetMainWnd();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(frame->OnCommand(qv::ID_FILE_NEW));
    const std::vector<qv::CChildFrame*> windows = frame->Children();
    ASSERT_EQ(windows.size(), 4u);
    const QRect kept = windows[1]->geometry();
    const QPoint scattered[] = {{300, 40}, {0, 0}, {120, 200}, {10, 90}};
    for (int i : {0, 2, 3}) {
        windows[static_cast<std::size_t>(i)]->showMinimized();
        windows[static_cast<std::size_t>(i)]->move(scattered[i]);
    }
    QApplication::processEvents();
    frame->UpdateCommandUI();
    ASSERT_EQ(frame->MenuActions(qv::ID_WINDOW_ARRANGE).size(), 1u);
    EXPECT_TRUE(frame->MenuActions(qv::ID_WINDOW_ARRANGE).front()->isEnabled());
    EXPECT_TRUE(frame->OnCommand(qv::ID_WINDOW_ARRANGE));

    const int nBottom = frame->MdiArea()->viewport()->height();
    int x = 0;
    for (int i : {0, 2, 3}) {
        const QRect r = windows[static_cast<std::size_t>(i)]->geometry();
        EXPECT_TRUE(windows[static_cast<std::size_t>(i)]->isMinimized()) << i;
        EXPECT_EQ(r.left(), x) << i;
        EXPECT_EQ(r.bottom() + 1, nBottom) << i;
        x = r.right() + 1;
    }
    EXPECT_EQ(windows[1]->geometry(), kept);

    // With no window open there is nothing to arrange and no window to copy.
    frame->MdiArea()->closeAllSubWindows();
    QApplication::processEvents();
    frame->UpdateCommandUI();
    EXPECT_FALSE(qv::IsCommandEnabled(frame->CurrentRoute(), qv::ID_WINDOW_ARRANGE));
    EXPECT_FALSE(qv::IsCommandEnabled(frame->CurrentRoute(), qv::ID_WINDOW_NEW));
    app.ExitInstance();
}

TEST_F(MainFrameTest, StereoGramRefusesAColourDepthImage)
{
    qv::CScriptedUiGuard g;
    const std::string depth = File("colour.bmp");
    qv::DibInfoHeader hdr;
    hdr.biWidth = 200;
    hdr.biHeight = 4;
    hdr.biBitCount = 24;
    qv::PackedDib dib(40 + qv::DibRowStride(200, 24) * 4, 0);
    qv::DibPutInfoHeader(dib.data(), hdr);
    ASSERT_EQ(qv::DibWrite(depth, dib.data()), 1);
    fs::current_path(m_dir);

    qv::CQuorvaneApp app(false);
    ASSERT_TRUE(app.InitInstance({}));
    g->ExpectFile("", depth);
    app.GetMainWnd()->OnCommand(qv::ID_STEREOGRAM);
    EXPECT_EQ(g->Messages(), (std::vector<std::string>{"The depth image must be an 8-bit bitmap!"}));
    EXPECT_FALSE(fs::exists(m_dir / "colour_SRD.bmp"));
    app.ExitInstance();
}

// The stereogram's window is made from the depth image: saving it under the
// depth image's name is refused before any question whether to replace the
// file, and the depth image stays as it was. The depth image's own window
// still saves to its own file.
TEST_F(MainFrameTest, StereoGramWindowNeverSavesOverItsDepthImage)
{
    qv::CScriptedUiGuard g;
    const std::string depth = File("relief.bmp");
    WriteDepthBmp(depth, 200, 8, 40);
    fs::current_path(m_dir);
    std::vector<std::uint8_t> before(fs::file_size(depth));
    {
        std::FILE* fp = std::fopen(depth.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        ASSERT_EQ(std::fread(before.data(), 1, before.size(), fp), before.size());
        std::fclose(fp);
    }
    qv::CQuorvaneApp app(false);
    ASSERT_TRUE(app.InitInstance({}));
    qv::CMainFrame* frame = app.GetMainWnd();
    g->ExpectFile("", depth);
    ASSERT_TRUE(frame->OnCommand(qv::ID_STEREOGRAM));
    qv::CChildFrame* stereogram = frame->ActiveChild();
    ASSERT_EQ(stereogram->GetDocTitle(), "relief_SRD.bmp");

    g->ExpectFile("Save As", depth);
    EXPECT_TRUE(frame->OnCommand(qv::ID_FILE_SAVE_AS));
    EXPECT_EQ(g->Messages(), std::vector<std::string>{"Output file " + depth + " would replace an input file!"});
    EXPECT_TRUE(g->EventsOf("overwrite").empty());
    EXPECT_EQ(stereogram->GetDocTitle(), "relief_SRD.bmp");
    EXPECT_TRUE(stereogram->IsDocModified());
    std::vector<std::uint8_t> after(fs::file_size(depth));
    {
        std::FILE* fp = std::fopen(depth.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        ASSERT_EQ(std::fread(after.data(), 1, after.size(), fp), after.size());
        std::fclose(fp);
    }
    EXPECT_TRUE(after == before) << "the depth image changed";

    // The depth image's window: Save writes its own file without a question.
    qv::CChildFrame* depthWindow = nullptr;
    for (qv::CChildFrame* c : frame->Children())
        if (c->GetDocTitle() == "relief.bmp")
            depthWindow = c;
    ASSERT_NE(depthWindow, nullptr);
    frame->MdiArea()->setActiveSubWindow(depthWindow);
    fs::remove(depth);
    EXPECT_TRUE(frame->OnCommand(qv::ID_FILE_SAVE));
    EXPECT_TRUE(fs::exists(depth));
    EXPECT_EQ(g->Messages(), std::vector<std::string>{"Output file " + depth + " would replace an input file!"});
    EXPECT_TRUE(g->Failures().empty());
    stereogram->GetDibDoc()->SetModifiedFlag(false);
    app.ExitInstance();
}

TEST_F(MainFrameTest, QtBackendWritesTheStatusBarAndOpensImageWindowsAsChildren)
{
    qv::CQuorvaneApp app(true); // the program's own backend
    ASSERT_TRUE(app.InitInstance({}));
    qv::CMainFrame* frame = app.GetMainWnd();
    qv::SetStatusText("Processing row = 3, col = 4...");
    EXPECT_EQ(frame->GetPaneText(0), "Processing row = 3, col = 4...");
    qv::SetStatusPart(1, "(col:5, row:6) (7)");
    qv::SetStatusPart(0, "(col:1, row:2) (3)");
    EXPECT_EQ(frame->GetPaneText(0), "(col:1, row:2) (3)(col:5, row:6) (7)");

    std::unique_ptr<qv::IImageWindow> window = qv::CreateImageWindow("Left photo");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->IsOpen());
    EXPECT_EQ(frame->Children().size(), 2u);
    EXPECT_EQ(frame->ActiveChild()->GetDocTitle(), "Left photo");
    EXPECT_EQ(frame->CurrentMenuId(), 130);
    window->Close();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window->IsOpen());
    EXPECT_EQ(frame->Children().size(), 1u);
    app.ExitInstance();
}

TEST_F(MainFrameTest, ToolbarButtonsInOrderWithTooltips)
{
    qv::CScriptedUiGuard g;
    qv::CQuorvaneApp app(false);
    ASSERT_TRUE(app.InitInstance({}));
    qv::CMainFrame* frame = app.GetMainWnd();
    std::vector<int> ids;
    for (QAction* a : frame->ToolBar()->actions())
        ids.push_back(a->isSeparator() ? 0 : IdOf(a));
    EXPECT_EQ(ids, (std::vector<int>{57600, 57601, 57603, 0, 57635, 57634, 57637, 0, 57607, 0, 57664, 57669}));
    EXPECT_EQ(frame->ToolBarAction(57600)->toolTip().toStdString(), "New");
    EXPECT_EQ(frame->ToolBarAction(57600)->statusTip().toStdString(), "Create a new document");
    EXPECT_TRUE(frame->ToolBarAction(57600)->isEnabled());
    EXPECT_FALSE(frame->ToolBarAction(57634)->isEnabled()); // Copy: nothing handles it in a TIN window

    // Every button has a picture of its own at the toolbar's 16 x 15 size,
    // filling a good part of it (not a glyph or two of text).
    std::vector<QImage> pictures;
    for (int nId : ids) {
        if (nId == 0)
            continue;
        const QIcon icon = frame->ToolBarAction(nId)->icon();
        ASSERT_FALSE(icon.isNull()) << nId;
        const QImage picture = icon.pixmap(QSize(16, 15)).toImage();
        ASSERT_EQ(picture.size(), QSize(16, 15)) << nId;
        int nOpaque = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                nOpaque += qAlpha(picture.pixel(x, y)) > 0;
        EXPECT_GE(nOpaque, 16 * 15 / 4) << nId;
        for (const QImage& other : pictures)
            EXPECT_NE(picture, other) << nId;
        pictures.push_back(picture);
    }

    // View/Toolbar hides and shows the toolbar.
    EXPECT_TRUE(frame->OnCommand(qv::ID_VIEW_TOOLBAR));
    EXPECT_FALSE(frame->ToolBar()->isVisible());
    EXPECT_FALSE(frame->MenuActions(qv::ID_VIEW_TOOLBAR).front()->isChecked());
    EXPECT_TRUE(frame->OnCommand(qv::ID_VIEW_TOOLBAR));
    EXPECT_TRUE(frame->ToolBar()->isVisible());
    app.ExitInstance();
}

} // namespace

// The toolkit sets the process locale from the environment; start-up must put
// number formatting back to the C locale so that text files stay readable.
TEST_F(MainFrameTest, StartUpWritesNumbersInTheCLocale)
{
    bool haveComma = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale(LC_NUMERIC, name)) {
            haveComma = true;
            break;
        }
    if (!haveComma)
        GTEST_SKIP() << "no locale with a decimal comma installed";
    qv::CScriptedUiGuard g;
    qv::CQuorvaneApp app(false);
    ASSERT_TRUE(app.InitInstance({}));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", 2.5);
    EXPECT_STREQ(buf, "2.50");
    EXPECT_DOUBLE_EQ(std::strtod("2.25", nullptr), 2.25);
    app.ExitInstance();
}
