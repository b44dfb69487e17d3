// Windows that fit the screen, on a real X server (run under Xvfb at scale
// factors 1 and 2): the main window, the help window, the print preview and
// the parameter dialogs stand within the screen's available area; a dialog
// is wide enough for its caption; Window > Cascade gives each window most of
// the client area, each a title bar below and right of the one before.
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
#include <QFontMetrics>
#include <QMdiArea>
#include <QPrintPreviewDialog>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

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
