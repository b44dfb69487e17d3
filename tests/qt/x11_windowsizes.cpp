// Windows that fit the screen, on a real X server (run under Xvfb at scale
// factors 1 and 2): the main window, the help window, the print preview and
// the parameter dialogs stand within the screen's available area; a dialog
// is wide enough for its caption; a window placed at the area's edge and
// grown to its minimum size moves back into it; the windows Matching Exam
// opens stand within the main window's client area (in a low one, below its
// lower edge where they must, the area scrolling to them), none below its
// minimum size, every title bar in sight, its active window on top; Window > Cascade
// gives each window most of the client area, each a title bar below and
// right of the one before, the active one on top, and with more windows than
// its staircase has steps every title bar still shows its start.
#include "../shell/ViewTestSupport.h"
#include "QvTestSupport.h"
#include "TestBed.h"

#include "erdasimg/ErdasImage.h"
#include "platform/Dialogs.h"
#include "platform/Interaction.h"
#include "qt/ChildFrame.h"
#include "qt/HelpWindow.h"
#include "qt/MainFrame.h"
#include "qt/QtDialogs.h"
#include "qt/QuorvaneApp.h"
#include "shell/CommandIds.h"

#include "WhenModal.h"
#include "X11TestApp.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPrintPreviewDialog>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using qvtest::WaitFor;

class WindowSizeTest : public qvtest::X11WindowTest {
protected:
    void SetUp() override
    {
        qvtest::X11WindowTest::SetUp();
        if (IsSkipped())
            return;
        m_area = QGuiApplication::primaryScreen()->availableGeometry();
    }
    // True when a window's frame lies within the screen's available area.
    bool FitsTheScreen(const QWidget* w) const { return m_area.contains(w->frameGeometry()); }
    std::string Where(const QWidget* w) const
    {
        std::ostringstream s;
        const QRect f = w->frameGeometry();
        s << "frame " << f.x() << "," << f.y() << " " << f.width() << "x" << f.height() << " in " << m_area.width()
          << "x" << m_area.height() << " at scale " << w->devicePixelRatio();
        return s.str();
    }

    QRect m_area;
};

std::string Geometry(const QRect& r)
{
    std::ostringstream s;
    s << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    return s.str();
}

// The height of a document window's title bar.
int TitleHeight(const QMdiSubWindow* w) { return w->widget()->mapTo(w, QPoint(0, 0)).y(); }

// The part of window i's title bar that no window above it (later in the
// stacking order) covers.
QRegion VisibleTitleBar(const QList<QMdiSubWindow*>& stack, qsizetype i)
{
    const QMdiSubWindow* w = stack[i];
    QRegion visible(QRect(w->geometry().topLeft(), QSize(w->width(), TitleHeight(w))));
    for (qsizetype j = i + 1; j < stack.size(); ++j)
        visible -= stack[j]->geometry();
    return visible;
}

// Where a document window's title text starts, in the window's
// coordinates, as its title bar is drawn: the first column in which the
// title bar drawn with its title differs from the title bar drawn with a
// blank for its title; -1 when none does.
int TitleTextStart(QMdiSubWindow* w)
{
    const QRect bar(0, 0, w->width(), TitleHeight(w));
    const QString title = w->windowTitle();
    const QImage with = w->grab(bar).toImage();
    w->setWindowTitle(QStringLiteral(" "));
    const QImage without = w->grab(bar).toImage();
    w->setWindowTitle(title);
    if (with.size() != without.size())
        return -1;
    for (int x = 0; x < with.width(); ++x)
        for (int y = 0; y < with.height(); ++y)
            if (with.pixel(x, y) != without.pixel(x, y))
                return static_cast<int>(x / with.devicePixelRatio());
    return -1;
}

// The process's current folder for the life of the guard.
class CCurrentFolder {
public:
    explicit CCurrentFolder(const std::filesystem::path& folder) : m_previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~CCurrentFolder() { std::filesystem::current_path(m_previous); }
    CCurrentFolder(const CCurrentFolder&) = delete;
    CCurrentFolder& operator=(const CCurrentFolder&) = delete;

private:
    std::filesystem::path m_previous;
};

// A byte raster of random texture with the orientation file beside it
// ("<stem>.ORN", a photo of the test bed's block).
void WriteExamPhoto(const qvtest::Scratch& dir, const std::string& stem, unsigned seed)
{
    std::mt19937 rng(seed);
    CErdasImage img;
    ASSERT_TRUE(qvtest::MakeByteImage(img, 200, 150, 1, [&](int, int, int) { return double(rng() % 256); }));
    const std::string path = dir.File(stem + ".lan");
    ASSERT_GE(img.WriteImage(path), 0);
    static const qvtest::CTestBed bed;
    ASSERT_TRUE(bed.WriteOrientation(0, dir.File(stem + ".ORN"), path));
}

qv::CChildFrame* WindowTitled(qv::CMainFrame* frame, const QString& title)
{
    for (qv::CChildFrame* w : frame->Children())
        if (w->windowTitle() == title)
            return w;
    return nullptr;
}

} // namespace

TEST_F(WindowSizeTest, TopLevelWindowsStandWithinTheScreen)
{
    qv::CQuorvaneApp app(true);
    ASSERT_TRUE(app.InitInstance({}));
    qv::CMainFrame* frame = app.GetMainWnd();
    ASSERT_TRUE(WaitFor([&] { return frame->isVisible(); }));
    EXPECT_TRUE(FitsTheScreen(frame)) << Where(frame);
    const QStatusBar* bar = frame->statusBar();
    EXPECT_TRUE(m_area.contains(QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size())));

    ASSERT_TRUE(frame->OnCommand(qv::ID_HELP_FINDER));
    qv::CHelpWindow* help = frame->GetHelpWindow();
    ASSERT_TRUE(WaitFor([&] { return help && help->isVisible(); }));
    EXPECT_TRUE(FitsTheScreen(help)) << Where(help);

    // The print preview, its Print button on its toolbar, not behind the toolbar's overflow.
    bool bPreviewSeen = false;
    qvtest::WhenModal([](QWidget* w) { return qobject_cast<QPrintPreviewDialog*>(w) != nullptr; },
                      [&](QWidget* w) {
                          bPreviewSeen = true;
                          EXPECT_TRUE(FitsTheScreen(w)) << Where(w);
                          auto* toolbar = w->findChild<QToolBar*>();
                          ASSERT_NE(toolbar, nullptr);
                          QAction* print = nullptr;
                          for (QAction* a : toolbar->actions())
                              if (a->text().remove(u'&') == QStringLiteral("Print"))
                                  print = a;
                          ASSERT_NE(print, nullptr);
                          QWidget* button = toolbar->widgetForAction(print);
                          ASSERT_NE(button, nullptr);
                          EXPECT_TRUE(button->isVisible());
                          EXPECT_TRUE(toolbar->rect().contains(button->geometry()))
                              << "toolbar " << toolbar->width() << ", button at " << button->geometry().x();
                          static_cast<QDialog*>(w)->reject();
                      });
    ASSERT_TRUE(frame->OnCommand(qv::ID_FILE_PRINT_PREVIEW));
    EXPECT_TRUE(bPreviewSeen);

    // A parameter dialog, as wide as its caption needs.
    qv::CExtentInput extent;
    qvtest::WhenModal([](QWidget* w) { return dynamic_cast<CQtDialog*>(w) != nullptr; },
                      [&](QWidget* w) {
                          EXPECT_TRUE(FitsTheScreen(w)) << Where(w);
                          QFont title = w->font();
                          title.setBold(true);
                          const int caption = QFontMetrics(title).horizontalAdvance(w->windowTitle());
                          EXPECT_EQ(w->windowTitle(), QStringLiteral("Input the extent for the image"));
                          // The title bar holds the caption beside its icon and three buttons.
                          const int bar = w->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, w);
                          EXPECT_GE(w->width(), caption + 4 * bar) << Where(w) << ", caption " << caption;
                          static_cast<QDialog*>(w)->reject();
                      });
    EXPECT_EQ(extent.DoModal(), qv::IDCANCEL);

    help->close();
    frame->close();
    app.ExitInstance();
}

TEST_F(WindowSizeTest, CascadeGivesEachWindowMostOfTheClientArea)
{
    qv::CQuorvaneApp app(true);
    ASSERT_TRUE(app.InitInstance({}));
    qv::CMainFrame* frame = app.GetMainWnd();
    ASSERT_TRUE(WaitFor([&] { return frame->isVisible(); }));
    ASSERT_TRUE(frame->OnCommand(qv::ID_FILE_NEW));
    ASSERT_TRUE(frame->OnCommand(qv::ID_FILE_NEW));
    ASSERT_TRUE(frame->OnCommand(qv::ID_FILE_NEW));
    const QList<QMdiSubWindow*> before = frame->MdiArea()->subWindowList(QMdiArea::StackingOrder);
    ASSERT_EQ(before.size(), 4);
    // New windows open within the client area too.
    for (const QMdiSubWindow* w : before)
        EXPECT_TRUE(QRect(QPoint(0, 0), frame->MdiArea()->viewport()->size()).contains(w->geometry()));
    QMdiSubWindow* active = before.back();

    ASSERT_TRUE(frame->OnCommand(qv::ID_WINDOW_CASCADE));
    QApplication::processEvents();
    const QSize area = frame->MdiArea()->viewport()->size();
    const QList<QMdiSubWindow*> windows = frame->MdiArea()->subWindowList(QMdiArea::StackingOrder);
    ASSERT_EQ(windows.size(), 4);
    EXPECT_EQ(windows.back(), active); // still on top
    for (int i = 0; i < windows.size(); ++i) {
        SCOPED_TRACE(i);
        const QRect r = windows[i]->geometry();
        EXPECT_TRUE(QRect(QPoint(0, 0), area).contains(r))
            << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << " in " << area.width() << "x"
            << area.height();
        EXPECT_GT(r.width(), area.width() * 3 / 5);
        EXPECT_GT(r.height(), area.height() * 3 / 5);
        if (i == 0) {
            EXPECT_EQ(r.topLeft(), QPoint(0, 0));
            continue;
        }
        // The window before shows its title bar above this one, and no more.
        const QMdiSubWindow* previous = windows[i - 1];
        const int title = previous->widget()->mapTo(previous, QPoint(0, 0)).y();
        EXPECT_EQ(r.topLeft(), previous->geometry().topLeft() + QPoint(title, title));
        EXPECT_EQ(r.size(), previous->geometry().size());
    }
    frame->close();
    app.ExitInstance();
}

// A window a command places with a size below its minimum size (its title
// bar, frame and scroll bars) at the right or bottom edge of the client
// area, or in its corner, grows to that size and moves left or up by as much
// as it then reaches beyond the area; one that still fits stays where it
// was placed.
TEST_F(WindowSizeTest, AWindowGrownToItsMinimumSizeMovesBackIntoTheArea)
{
    qv::CQuorvaneApp app(true);
    ASSERT_TRUE(app.InitInstance({}));
    qv::CMainFrame* frame = app.GetMainWnd();
    ASSERT_TRUE(WaitFor([&] { return frame->isVisible(); }));
    std::unique_ptr<qv::IImageWindow> image = app.NewImageWindow("edge");
    ASSERT_TRUE(image);
    qv::CChildFrame* window = WindowTitled(frame, QStringLiteral("edge"));
    ASSERT_NE(window, nullptr);
    const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize());
    const QSize area = frame->MdiArea()->viewport()->size();
    ASSERT_GT(area.width(), 2 * least.width());
    ASSERT_GT(area.height(), 2 * least.height());
    const int W = area.width(), H = area.height();

    const struct {
        const char* where;
        qv::CFramePlace place;
        QPoint at; // where the grown window stands
    } cases[] = {
        {"right edge", {W - 10, 40, 10, 10}, QPoint(W - least.width(), 40)},
        {"bottom edge", {40, H - 10, 10, 10}, QPoint(40, H - least.height())},
        {"bottom right corner", {W - 5, H - 5, 5, 5}, QPoint(W - least.width(), H - least.height())},
        {"room enough", {W - least.width() - 30, H - least.height() - 20, 10, 10},
         QPoint(W - least.width() - 30, H - least.height() - 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        image->PlaceFrame(c.place);
        QApplication::processEvents();
        const QRect placed = window->geometry();
        EXPECT_EQ(placed, QRect(c.at, least)) << Geometry(placed) << " in " << W << "x" << H << " at scale "
                                              << window->devicePixelRatio();
    }
    window->GetDibDoc()->SetModifiedFlag(false);
    frame->close();
    app.ExitInstance();
}

// Matching Exam through the program's own dialogs on a pair in the current
// folder (the dialog's presets, no pair file), in the main window as it
// starts and in two low ones (683 x 384, the whole of a 1366 x 768 screen at
// scale 2, and 560 x 420): its four image windows stand within the width
// of the main window's client area, title buttons included, none smaller
// than its minimum size, and no window covers another's title bar; every
// title bar can be scrolled into sight whole, and in the main window as it
// starts every window stands within the area. The active window, the right
// patch the exam opened last, stays on top of the two photos the exam
// placed after it. Window > Cascade then leaves it on top too.
TEST_F(WindowSizeTest, MatchingExamWindowsKeepEveryTitleInSight)
{
    qvtest::Scratch dir("qv_windowsizes");
    WriteExamPhoto(dir, "127epi_part", 1);
    WriteExamPhoto(dir, "128epi_part", 2);
    CCurrentFolder here(dir.Path());
    for (const QSize mainWindow : {QSize(), QSize(683, 384), QSize(560, 420)}) {
        SCOPED_TRACE(mainWindow.isEmpty() ? std::string("main window as it starts")
                                          : "main window " + std::to_string(mainWindow.width()) + " x " +
                                                std::to_string(mainWindow.height()));
        qv::CQuorvaneApp app(true);
        ASSERT_TRUE(app.InitInstance({}));
        qv::CMainFrame* frame = app.GetMainWnd();
        ASSERT_TRUE(WaitFor([&] { return frame->isVisible(); }));
        if (!mainWindow.isEmpty()) {
            frame->resize(mainWindow);
            ASSERT_TRUE(WaitFor([&] { return frame->size() == mainWindow; })) << Where(frame);
        }

        bool bInputsSeen = false, bPairFileAsked = false;
        qvtest::WhenModal([](QWidget* w) { return w->windowTitle() == QStringLiteral("Inputs for matching"); },
                          [&](QWidget* w) {
                              bInputsSeen = true;
                              static_cast<CQtDialog*>(w)->TryAccept();
                          });
        qvtest::WhenModal([](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; },
                          [&](QWidget* w) {
                              bPairFileAsked = true;
                              static_cast<QDialog*>(w)->reject();
                          });
        ASSERT_TRUE(frame->OnCommand(32806));
        EXPECT_TRUE(bInputsSeen);
        EXPECT_TRUE(bPairFileAsked);
        QApplication::processEvents();

        QMdiArea* mdi = frame->MdiArea();
        const QRect area(QPoint(0, 0), mdi->viewport()->size());
        std::vector<const qv::CChildFrame*> exam;
        for (const char* title : {"Left Photo", "Right Photo", "Left Sub-Photo", "Right Sub-Photo"}) {
            SCOPED_TRACE(title);
            const qv::CChildFrame* w = WindowTitled(frame, QString::fromUtf8(title));
            ASSERT_NE(w, nullptr);
            exam.push_back(w);
            const QRect r = w->geometry();
            EXPECT_TRUE(r.left() >= 0 && r.top() >= 0 && r.right() <= area.right())
                << Geometry(r) << " in " << Geometry(area) << " at scale " << w->devicePixelRatio();
            if (mainWindow.isEmpty()) {
                EXPECT_TRUE(area.contains(r))
                    << Geometry(r) << " in " << Geometry(area) << " at scale " << w->devicePixelRatio();
            }
        }

        qv::CChildFrame* active = frame->ActiveChild();
        ASSERT_NE(active, nullptr);
        EXPECT_EQ(active->windowTitle(), QStringLiteral("Right Sub-Photo"));
        // The exam leaves its active window on top, and no window smaller
        // than its minimum size (its frame, title bar and scroll bars).
        const QList<QMdiSubWindow*> placed = mdi->subWindowList(QMdiArea::StackingOrder);
        ASSERT_FALSE(placed.isEmpty());
        EXPECT_EQ(placed.back(), active) << "on top: " << placed.back()->windowTitle().toStdString();
        for (const QMdiSubWindow* w : placed) {
            SCOPED_TRACE(w->windowTitle().toStdString());
            const QSize least = w->minimumSizeHint();
            EXPECT_GE(w->width(), least.width()) << Geometry(w->geometry()) << ", least " << least.width() << "x"
                                                 << least.height() << " at scale " << w->devicePixelRatio();
            EXPECT_GE(w->height(), least.height()) << Geometry(w->geometry()) << ", least " << least.width()
                                                   << "x" << least.height() << " at scale "
                                                   << w->devicePixelRatio();
        }
        // No window of the exam covers another's title bar: the photos
        // stand below the patches as tall as the patches have grown.
        for (qsizetype i = 0; i < placed.size(); ++i) {
            const QMdiSubWindow* w = placed[i];
            if (!w->windowTitle().contains(QStringLiteral("Photo")))
                continue; // the TIN window the exam opened over
            SCOPED_TRACE(w->windowTitle().toStdString());
            const QRect bar(w->geometry().topLeft(), QSize(w->width(), TitleHeight(w)));
            std::ostringstream above;
            for (qsizetype j = i + 1; j < placed.size(); ++j)
                above << ' ' << placed[j]->windowTitle().toStdString() << ' ' << Geometry(placed[j]->geometry());
            EXPECT_TRUE((QRegion(bar) - VisibleTitleBar(placed, i)).isEmpty())
                << "title bar " << Geometry(bar) << ", above it:" << above.str() << " at scale "
                << w->devicePixelRatio();
        }
        // Every title bar whole in the area's sight, at the top of its
        // scrolling or at its end.
        QScrollBar* scroll = mdi->verticalScrollBar();
        std::vector<bool> seen(exam.size(), false);
        for (const int value : {scroll->minimum(), scroll->maximum()}) {
            scroll->setValue(value);
            QApplication::processEvents();
            const QRect sight(QPoint(0, 0), mdi->viewport()->size());
            for (std::size_t i = 0; i < exam.size(); ++i)
                if (sight.contains(QRect(exam[i]->geometry().topLeft(), QSize(exam[i]->width(), TitleHeight(exam[i])))))
                    seen[i] = true;
        }
        scroll->setValue(scroll->minimum());
        QApplication::processEvents();
        for (std::size_t i = 0; i < exam.size(); ++i)
            EXPECT_TRUE(seen[i]) << exam[i]->windowTitle().toStdString() << " at " << Geometry(exam[i]->geometry())
                                 << " in " << Geometry(area) << ", scrolling to " << scroll->maximum();

        ASSERT_TRUE(frame->OnCommand(qv::ID_WINDOW_CASCADE));
        QApplication::processEvents();
        const QList<QMdiSubWindow*> stack = mdi->subWindowList(QMdiArea::StackingOrder);
        ASSERT_FALSE(stack.isEmpty());
        EXPECT_EQ(stack.back(), active) << "on top: " << stack.back()->windowTitle().toStdString();
        EXPECT_EQ(mdi->activeSubWindow(), active);

        for (qv::CChildFrame* w : frame->Children())
            if (w->GetDibDoc())
                w->GetDibDoc()->SetModifiedFlag(false);
        frame->close();
        app.ExitInstance();
    }
}

// More windows than the staircase has steps, the active one in the middle
// of the stack and another raised above it without being activated: after
// Cascade every window stands within the client area, at least a third of
// its width, the active one on top. With twelve windows (two runs of the
// staircase at either scale) every title bar shows its icon and the start of
// its title (four title-bar heights from its left end, and the first three
// letters of its title text as drawn) beside the windows above it; with
// forty the runs are drawn together to keep the windows within the area.
TEST_F(WindowSizeTest, CascadeKeepsEveryTitleBarInSight)
{
    for (const std::size_t nWindows : {std::size_t(12), std::size_t(40)}) {
        SCOPED_TRACE(std::to_string(nWindows) + " windows");
        qv::CQuorvaneApp app(true);
        ASSERT_TRUE(app.InitInstance({}));
        qv::CMainFrame* frame = app.GetMainWnd();
        ASSERT_TRUE(WaitFor([&] { return frame->isVisible(); }));
        while (frame->Children().size() < nWindows)
            ASSERT_TRUE(frame->OnCommand(qv::ID_FILE_NEW));
        const std::vector<qv::CChildFrame*> children = frame->Children();
        qv::CChildFrame* active = children[5];
        frame->MdiArea()->setActiveSubWindow(active);
        children[8]->raise();
        QApplication::processEvents();
        ASSERT_EQ(frame->ActiveChild(), active);

        ASSERT_TRUE(frame->OnCommand(qv::ID_WINDOW_CASCADE));
        QApplication::processEvents();
        const QRect area(QPoint(0, 0), frame->MdiArea()->viewport()->size());
        const QList<QMdiSubWindow*> stack = frame->MdiArea()->subWindowList(QMdiArea::StackingOrder);
        ASSERT_EQ(static_cast<std::size_t>(stack.size()), nWindows);
        EXPECT_EQ(stack.back(), active);
        EXPECT_EQ(frame->MdiArea()->activeSubWindow(), active);
        for (qsizetype i = 0; i < stack.size(); ++i) {
            const QMdiSubWindow* w = stack[i];
            SCOPED_TRACE(w->windowTitle().toStdString() + " at " + Geometry(w->geometry()) + " in " +
                         Geometry(area));
            EXPECT_TRUE(area.contains(w->geometry()));
            EXPECT_GE(w->width(), area.width() / 3);
            const int title = TitleHeight(w);
            ASSERT_GT(title, 0);
            const QRect start(w->geometry().topLeft(), QSize(4 * title, title));
            if (nWindows == 12) {
                EXPECT_TRUE((QRegion(start) - VisibleTitleBar(stack, i)).isEmpty());
                QFont bold = w->font();
                bold.setBold(true);
                const int nText = TitleTextStart(stack[i]);
                ASSERT_GE(nText, 0);
                const QRect letters(w->geometry().topLeft() + QPoint(nText, 0),
                                    QSize(QFontMetrics(bold).horizontalAdvance(w->windowTitle().left(3)), title));
                EXPECT_TRUE((QRegion(letters) - VisibleTitleBar(stack, i)).isEmpty())
                    << "title text from " << nText << ", its first letters " << Geometry(letters);
            }
        }
        frame->close();
        app.ExitInstance();
    }
}
