// Windows that must come to the front, on a real X server (run under Xvfb):
// the help window, minimised, is restored, shown and active after Help
// Topics, F1 on a menu item and the click after Shift+F1; an image window a
// command opens takes its picture's size at its zoom, within the main
// window's client area; a maximised window's title stands once, in
// brackets, in the main window's title; Ctrl+F4 closes the active window
// (asking about unsaved changes) and Ctrl+F6 and Ctrl+Shift+F6 go to the
// next and the previous window, pressed as a user presses them; a click
// puts a covered active window on top, but never above a window set to
// "Stay on Top"; "More Windows..." reaches the windows the Window menu does
// not list, and its Cancel leaves the active window as it was.
#include "../shell/ViewTestSupport.h"
#include "QvTestSupport.h"

#include "erdasimg/ErdasImage.h"
#include "platform/ScriptedInteraction.h"
#include "qt/ChildFrame.h"
#include "qt/HelpWindow.h"
#include "qt/MainFrame.h"
#include "qt/QuorvaneApp.h"
#include "shell/CommandIds.h"

#include "WhenModal.h"
#include "X11TestApp.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using qvtest::WaitFor;

using WindowFrontTest = qvtest::X11WindowTest;

QAction* ItemOf(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions())
        if (a->text().remove(u'&').startsWith(text))
            return a;
    return nullptr;
}

} // namespace

TEST_F(WindowFrontTest, HelpComesBackFromMinimisedShownAndActive)
{
    qv::CScriptedUiGuard g;
    qv::CQuorvaneApp app(false);
    ASSERT_TRUE(app.InitInstance({}));
    qv::CMainFrame* frame = app.GetMainWnd();
    ASSERT_TRUE(WaitFor([&] { return frame->isVisible(); }));
    ASSERT_TRUE(frame->OnCommand(qv::ID_HELP_FINDER));
    qv::CHelpWindow* help = frame->GetHelpWindow();
    ASSERT_NE(help, nullptr);

    const std::pair<const char*, std::function<void()>> actions[] = {
        {"Help Topics", [&] { frame->MenuActions(qv::ID_HELP_FINDER).front()->trigger(); }},
        {"F1 on a menu item",
         [&] {
             QMenu* file = frame->TopMenus(frame->CurrentMenuId()).front();
             QAction* item = ItemOf(file, "Print Setup");
             ASSERT_NE(item, nullptr);
             file->popup(frame->mapToGlobal(QPoint(40, 40)));
             ASSERT_TRUE(WaitFor([&] { return file->isVisible(); }));
             file->setActiveAction(item);
             QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
             QApplication::sendEvent(file, &f1);
         }},
        {"the click after Shift+F1",
         [&] {
             ASSERT_TRUE(frame->OnCommand(qv::ID_CONTEXT_HELP));
             QWidget* target = frame->ActiveChild()->GetTinView()->viewport();
             const QPoint at(20, 20);
             QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                               Qt::NoModifier);
             QApplication::sendEvent(target, &press);
             QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton,
                                 Qt::NoButton, Qt::NoModifier);
             QApplication::sendEvent(target, &release);
         }},
    };
    for (const auto& [name, action] : actions) {
        SCOPED_TRACE(name);
        help->showMinimized();
        frame->activateWindow();
        ASSERT_TRUE(WaitFor([&] { return help->isMinimized() && QApplication::activeWindow() != help; }));
        action();
        EXPECT_TRUE(WaitFor([&] {
            return !help->isMinimized() && help->isVisible() && help->isActiveWindow() &&
                   QApplication::activeWindow() == help;
        })) << "minimised " << help->isMinimized() << ", visible " << help->isVisible() << ", active "
            << help->isActiveWindow();
    }
    EXPECT_FALSE(frame->InContextHelp());
    EXPECT_TRUE(g->Failures().empty());
    frame->close();
    app.ExitInstance();
}

namespace {

// Answers the dialogs from the script and opens image windows as the
// program does, as children of the main window.
class CAppWindowsUi : public qv::CScriptedInteraction {
public:
    explicit CAppWindowsUi(qv::CQuorvaneApp& app) : m_app(app) {}
    std::unique_ptr<qv::IImageWindow> CreateImageWindow(const std::string& title) override
    {
        return m_app.NewImageWindow(title);
    }

private:
    qv::CQuorvaneApp& m_app;
};

} // namespace

TEST_F(WindowFrontTest, VectorizationWindowTakesItsPictureSizeAtItsZoom)
{
    qvtest::Scratch dir("qv_windowfront");
    qv::CQuorvaneApp app(false);
    CAppWindowsUi ui(app);
    qv::SetUi(&ui);
    ASSERT_TRUE(app.InitInstance({}));
    qv::CMainFrame* frame = app.GetMainWnd();
    ASSERT_TRUE(WaitFor([&] { return frame->isVisible(); }));
    const QSize area = frame->MdiArea()->viewport()->size();
    ASSERT_GT(area.width(), 500);
    ASSERT_GT(area.height(), 300);

    // Two regions side by side; Vectorization shows them at zoom 5.
    const QSize small(48, 32), large(area.width() / 4, area.height() / 4);
    for (const QSize& picture : {small, large}) {
        SCOPED_TRACE(picture.width());
        CErdasImage img;
        ASSERT_TRUE(qvtest::MakeByteImage(img, picture.width(), picture.height(), 1,
                                          [&](int c, int, int) { return c < picture.width() / 2 ? 10.0 : 20.0; }));
        const std::string path = dir.File("regions" + std::to_string(picture.width()) + ".lan");
        ASSERT_GE(img.WriteImage(path), 0);
        ui.ExpectFile("Choose a Image.", path);
        frame->MdiArea()->setActiveSubWindow(frame->Children().front()); // the TIN window
        const std::size_t nBefore = frame->Children().size();
        ASSERT_TRUE(frame->OnCommand(32821));
        EXPECT_TRUE(ui.Failures().empty());
        ASSERT_EQ(frame->Children().size(), nBefore + 1);
        qv::CChildFrame* window = frame->Children().back();
        ASSERT_NE(window->GetImageView(), nullptr);
        EXPECT_EQ(window->GetImageView()->GetZoom(), 5.0);
        QApplication::processEvents();
        const QSize shown = window->GetImageView()->viewport()->size();
        const QSize want = picture * 5;
        if (picture == small) {
            EXPECT_EQ(shown, want);
        } else {
            // Too large: the window fills the main window's client area
            // below and right of where it opened.
            const QRect inArea(QPoint(0, 0), area);
            EXPECT_TRUE(inArea.contains(window->geometry()));
            EXPECT_GE(window->geometry().right(), area.width() - 2);
            EXPECT_GE(window->geometry().bottom(), area.height() - 2);
            EXPECT_LT(shown.width(), want.width());
            EXPECT_LT(shown.height(), want.height());
        }
    }
    qv::SetUi(nullptr);
    for (qv::CChildFrame* w : frame->Children())
        if (w->GetDibDoc())
            w->GetDibDoc()->SetModifiedFlag(false);
    frame->close();
    app.ExitInstance();
}

namespace {

// Starts the program with its Qt backend and an active main window.
bool StartActive(qv::CQuorvaneApp& app)
{
    if (!app.InitInstance({}))
        return false;
    qv::CMainFrame* frame = app.GetMainWnd();
    frame->activateWindow();
    return WaitFor([&] { return frame->isVisible() && frame->isActiveWindow(); });
}

std::string ActiveTitle(const qv::CMainFrame* frame)
{
    const qv::CChildFrame* w = frame->ActiveChild();
    return w ? w->windowTitle().toStdString() : std::string("(none)");
}

} // namespace

// The main window's title while the active window is maximised, another is
// activated, a second window of a document opens, and the window is
// restored again: the maximised window's title once, in brackets.
TEST_F(WindowFrontTest, MaximisedWindowShowsItsTitleOnceInBrackets)
{
    qv::CQuorvaneApp app(true);
    ASSERT_TRUE(StartActive(app));
    qv::CMainFrame* frame = app.GetMainWnd();
    ASSERT_TRUE(frame->OnCommand(qv::ID_FILE_NEW)); // Quorvane2, active
    const std::vector<qv::CChildFrame*> windows = frame->Children();
    ASSERT_EQ(windows.size(), 2u);

    const std::pair<const char*, std::function<void()>> steps[] = {
        {"Quorvane - Quorvane2", [] {}},
        {"Quorvane - [Quorvane2]", [&] { windows[1]->showMaximized(); }},
        {"Quorvane - [Quorvane1]", [&] { frame->MdiArea()->setActiveSubWindow(windows[0]); }},
        {"Quorvane - [Quorvane1:2]", [&] { ASSERT_TRUE(frame->OnCommand(qv::ID_WINDOW_NEW)); }},
        {"Quorvane - Quorvane1", [&] { frame->ActiveChild()->showNormal(); }},
        {"Quorvane - [Quorvane1:2]", [&] { frame->ActiveChild()->showMaximized(); }},
        {"Quorvane - [Quorvane1]", [&] { frame->ActiveChild()->close(); }},
    };
    for (const auto& [title, step] : steps) {
        SCOPED_TRACE(title);
        step();
        const QString want = QString::fromUtf8(title);
        EXPECT_TRUE(WaitFor([&] { return frame->windowTitle() == want; }))
            << frame->windowTitle().toStdString() << ", active " << ActiveTitle(frame);
    }
    frame->close();
    app.ExitInstance();
}

// The keys, pressed in the active window's view: Ctrl+F6 and Ctrl+Shift+F6
// go round the windows in the order they were opened; Ctrl+F4 on a window
// whose document has unsaved changes asks "Save changes to ...?": Cancel
// keeps it, No closes it, and the next window is active.
TEST_F(WindowFrontTest, WindowKeysCloseTheActiveWindowAndGoToTheNextAndPrevious)
{
    qv::CQuorvaneApp app(true);
    ASSERT_TRUE(StartActive(app));
    qv::CMainFrame* frame = app.GetMainWnd();
    ASSERT_TRUE(frame->OnCommand(qv::ID_FILE_NEW));
    ASSERT_TRUE(frame->OnCommand(qv::ID_FILE_NEW));
    ASSERT_EQ(ActiveTitle(frame), "Quorvane3");
    auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        // The keyboard back with the main window (after a message box).
        frame->activateWindow();
        ASSERT_TRUE(WaitFor([&] { return frame->isActiveWindow(); }));
        qv::CChildFrame* w = frame->ActiveChild();
        ASSERT_NE(w, nullptr);
        QTest::keyClick(w->widget(), key, modifiers);
        QApplication::processEvents();
    };

    const struct {
        Qt::KeyboardModifiers modifiers;
        const char* active;
    } moves[] = {
        {Qt::ControlModifier, "Quorvane1"},
        {Qt::ControlModifier, "Quorvane2"},
        {Qt::ControlModifier | Qt::ShiftModifier, "Quorvane1"},
        {Qt::ControlModifier | Qt::ShiftModifier, "Quorvane3"},
    };
    for (const auto& m : moves) {
        press(Qt::Key_F6, m.modifiers);
        EXPECT_EQ(ActiveTitle(frame), m.active);
    }

    frame->ActiveChild()->GetTinDoc()->SetModifiedFlag(true);
    for (const QMessageBox::StandardButton answer : {QMessageBox::Cancel, QMessageBox::No}) {
        SCOPED_TRACE(answer == QMessageBox::No ? "No" : "Cancel");
        std::string question;
        qvtest::WhenModal([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                          [&](QWidget* w) {
                              auto* box = qobject_cast<QMessageBox*>(w);
                              question = box->text().toStdString();
                              box->button(answer)->click();
                          });
        press(Qt::Key_F4, Qt::ControlModifier);
        EXPECT_TRUE(WaitFor([&] { return !question.empty(); }));
        EXPECT_EQ(question, "Save changes to Quorvane3?");
        if (answer == QMessageBox::Cancel) {
            EXPECT_EQ(frame->Children().size(), 3u);
            EXPECT_EQ(ActiveTitle(frame), "Quorvane3");
        }
    }
    EXPECT_TRUE(WaitFor([&] { return frame->Children().size() == 2u; }));
    EXPECT_NE(ActiveTitle(frame), "Quorvane3");
    for (qv::CChildFrame* w : frame->Children())
        w->GetTinDoc()->SetModifiedFlag(false);
    frame->close();
    app.ExitInstance();
}

// An active window that another covers in part (raised over it without
// being activated, as a command placing its windows may leave it): a click
// on its title bar, or in its view, puts it on top, still active.
TEST_F(WindowFrontTest, ClickingACoveredActiveWindowPutsItOnTop)
{
    qv::CQuorvaneApp app(true);
    ASSERT_TRUE(StartActive(app));
    qv::CMainFrame* frame = app.GetMainWnd();
    ASSERT_TRUE(frame->OnCommand(qv::ID_FILE_NEW)); // Quorvane2, active
    const std::vector<qv::CChildFrame*> windows = frame->Children();
    ASSERT_EQ(windows.size(), 2u);
    qv::CChildFrame* active = windows[1];
    qv::CChildFrame* cover = windows[0];
    ASSERT_EQ(frame->ActiveChild(), active);
    active->setGeometry(0, 0, 400, 300);
    const int title = active->widget()->mapTo(active, QPoint(0, 0)).y();
    ASSERT_GT(title, 0);
    cover->setGeometry(150, title + 50, 300, 300); // over the middle of the active window
    auto onTop = [&] { return frame->MdiArea()->subWindowList(QMdiArea::StackingOrder).back(); };

    const struct {
        const char* where;
        QPoint at; // in the active window
    } clicks[] = {{"title bar", QPoint(100, title / 2)}, {"view", QPoint(40, title + 40)}};
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.where);
        cover->raise();
        QApplication::processEvents();
        ASSERT_EQ(onTop(), cover);
        ASSERT_EQ(frame->ActiveChild(), active);
        QTest::mouseClick(active, Qt::LeftButton, Qt::NoModifier, click.at);
        QApplication::processEvents();
        EXPECT_EQ(onTop(), active) << "on top: " << onTop()->windowTitle().toStdString();
        EXPECT_EQ(frame->ActiveChild(), active);
    }
    frame->close();
    app.ExitInstance();
}

namespace {

// The item of a document window's system menu whose text (without its
// shortcut marks) begins with the text, or nullptr.
QAction* SystemMenuItem(QMdiSubWindow* w, const QString& text)
{
    return w->systemMenu() ? ItemOf(w->systemMenu(), text) : nullptr;
}

std::string StackText(const QList<QMdiSubWindow*>& stack)
{
    std::string text;
    for (const QMdiSubWindow* w : stack) {
        if (!text.empty())
            text += " < ";
        text += w->windowTitle().toStdString();
    }
    return text;
}

} // namespace

// A window set to "Stay on Top" in its system menu stays above the other
// windows: a click on another window's title bar or view, whether that
// window is active and covered or not active, raises it above every other
// window but the one on top, and makes it the active one; the system menu
// still shows the option checked. Window > Cascade then keeps it on top as
// the last step of the staircase, the others in their stacking order
// before it, the active one last among them; the windows a command places
// stand under it.
TEST_F(WindowFrontTest, AWindowSetToStayOnTopStaysAboveTheClickedWindows)
{
    qv::CQuorvaneApp app(true);
    ASSERT_TRUE(StartActive(app));
    qv::CMainFrame* frame = app.GetMainWnd();
    ASSERT_TRUE(frame->OnCommand(qv::ID_FILE_NEW));
    ASSERT_TRUE(frame->OnCommand(qv::ID_FILE_NEW));
    const std::vector<qv::CChildFrame*> windows = frame->Children();
    ASSERT_EQ(windows.size(), 3u);
    qv::CChildFrame* onTop = windows[0];
    QAction* stay = SystemMenuItem(onTop, QStringLiteral("Stay on Top"));
    ASSERT_NE(stay, nullptr);
    ASSERT_TRUE(stay->isCheckable());
    stay->trigger();
    ASSERT_TRUE(stay->isChecked());
    // The two others overlap along a diagonal; the window on top covers the
    // lower right of both, their title bars and the upper left of their
    // views clear of it.
    windows[1]->setGeometry(0, 0, 400, 300);
    windows[2]->setGeometry(40, 40, 400, 300);
    onTop->setGeometry(200, 160, 300, 250);
    const int title = windows[1]->widget()->mapTo(windows[1], QPoint(0, 0)).y();
    ASSERT_GT(title, 0);
    auto stack = [&] { return frame->MdiArea()->subWindowList(QMdiArea::StackingOrder); };
    QApplication::processEvents();
    ASSERT_EQ(stack().back(), onTop) << StackText(stack());

    const struct {
        const char* what;
        std::size_t clicked;
        bool bActiveCovered; // active already, the other window raised over it
        QPoint at;           // in the clicked window
    } clicks[] = {
        {"title bar of an inactive window", 1, false, QPoint(100, title / 2)},
        {"view of an inactive window", 2, false, QPoint(20, title + 20)},
        {"title bar of the covered active window", 1, true, QPoint(100, title / 2)},
        {"view of the covered active window", 2, true, QPoint(20, title + 20)},
    };
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.what);
        qv::CChildFrame* clicked = windows[click.clicked];
        qv::CChildFrame* other = windows[3 - click.clicked];
        frame->MdiArea()->setActiveSubWindow(click.bActiveCovered ? clicked : other);
        QApplication::processEvents();
        if (click.bActiveCovered) {
            other->stackUnder(onTop);
            QApplication::processEvents();
        }
        ASSERT_EQ(stack(), (QList<QMdiSubWindow*>{clicked, other, onTop})) << StackText(stack());
        QTest::mouseClick(clicked, Qt::LeftButton, Qt::NoModifier, click.at);
        QApplication::processEvents();
        EXPECT_EQ(stack(), (QList<QMdiSubWindow*>{other, clicked, onTop})) << StackText(stack());
        EXPECT_EQ(frame->ActiveChild(), clicked);
        EXPECT_TRUE(stay->isChecked());
        EXPECT_TRUE(onTop->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    }

    // Cascade: windows[2] is active; windows[1] raised over it.
    frame->MdiArea()->setActiveSubWindow(windows[2]);
    QApplication::processEvents();
    windows[1]->stackUnder(onTop);
    ASSERT_TRUE(frame->OnCommand(qv::ID_WINDOW_CASCADE));
    QApplication::processEvents();
    const QList<QMdiSubWindow*> cascaded = stack();
    EXPECT_EQ(cascaded, (QList<QMdiSubWindow*>{windows[1], windows[2], onTop})) << StackText(cascaded);
    EXPECT_EQ(frame->ActiveChild(), windows[2]);
    for (qsizetype i = 1; i < cascaded.size(); ++i)
        EXPECT_EQ(cascaded[i]->pos(), cascaded[i - 1]->pos() + QPoint(title, title)) << i;

    // Two image windows a command opens and places, the second one active:
    // each placing puts the window placed on top, then the active one above
    // it, both under the window on top.
    std::unique_ptr<qv::IImageWindow> first = app.NewImageWindow("first");
    std::unique_ptr<qv::IImageWindow> second = app.NewImageWindow("second");
    ASSERT_TRUE(first && second);
    for (qv::IImageWindow* image : {first.get(), second.get()}) {
        SCOPED_TRACE(image->GetTitle());
        image->PlaceFrame({60, 60, 200, 150});
        QApplication::processEvents();
        const QList<QMdiSubWindow*> placed = stack();
        ASSERT_EQ(placed.size(), 5);
        EXPECT_EQ(placed.back(), onTop) << StackText(placed);
        EXPECT_EQ(placed[3]->windowTitle().toStdString(), "second") << StackText(placed);
        EXPECT_EQ(placed[2]->windowTitle().toStdString(), "first") << StackText(placed);
    }
    EXPECT_TRUE(stay->isChecked());
    for (qv::CChildFrame* w : frame->Children())
        if (w->GetDibDoc())
            w->GetDibDoc()->SetModifiedFlag(false);
    frame->close();
    app.ExitInstance();
}

// Of two windows set to "Stay on Top", a click on the lower one, on its
// title bar or in its view, whether it is active (the other raised over it
// without being activated) or not, puts it above the other; both stay above
// the window that is not set so, and the system menus keep the option
// checked. A click on that window keeps them above it in their stacking
// order, whatever the order they were made in.
TEST_F(WindowFrontTest, OfTwoWindowsSetToStayOnTopTheClickedOneGoesAboveTheOther)
{
    qv::CQuorvaneApp app(true);
    ASSERT_TRUE(StartActive(app));
    qv::CMainFrame* frame = app.GetMainWnd();
    ASSERT_TRUE(frame->OnCommand(qv::ID_FILE_NEW));
    ASSERT_TRUE(frame->OnCommand(qv::ID_FILE_NEW));
    const std::vector<qv::CChildFrame*> windows = frame->Children();
    ASSERT_EQ(windows.size(), 3u);
    qv::CChildFrame* plain = windows[0];
    std::vector<QAction*> stays;
    for (qv::CChildFrame* w : {windows[1], windows[2]}) {
        QAction* stay = SystemMenuItem(w, QStringLiteral("Stay on Top"));
        ASSERT_NE(stay, nullptr);
        stay->trigger();
        ASSERT_TRUE(stay->isChecked());
        stays.push_back(stay);
    }
    // The two overlap, the second lower right of the first: the first's
    // title bar and the upper left of its view, and the second's part right
    // of the first, stay clear whichever is on top. The plain window lies
    // under both.
    const int title = plain->widget()->mapTo(plain, QPoint(0, 0)).y();
    ASSERT_GT(title, 0);
    plain->setGeometry(0, 150, 300, 300);
    windows[1]->setGeometry(0, 0, 400, 300);
    windows[2]->setGeometry(200, 100, 400, 300);
    auto stack = [&] { return frame->MdiArea()->subWindowList(QMdiArea::StackingOrder); };

    const struct {
        const char* what;
        std::size_t clicked; // 1 or 2, the other one on top before the click
        bool bActiveCovered; // active already, the other raised over it
        QPoint at;           // in the clicked window
    } clicks[] = {
        {"title bar of the lower inactive window", 1, false, QPoint(100, title / 2)},
        {"view of the lower inactive window", 2, false, QPoint(300, title + 20)},
        {"title bar of the lower active window", 2, true, QPoint(300, title / 2)},
        {"view of the lower active window", 1, true, QPoint(20, title + 20)},
    };
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.what);
        qv::CChildFrame* clicked = windows[click.clicked];
        qv::CChildFrame* other = windows[3 - click.clicked];
        frame->MdiArea()->setActiveSubWindow(click.bActiveCovered ? clicked : plain);
        QApplication::processEvents();
        for (QMdiSubWindow* w : {static_cast<QMdiSubWindow*>(plain), static_cast<QMdiSubWindow*>(clicked),
                                 static_cast<QMdiSubWindow*>(other)})
            w->raise();
        QApplication::processEvents();
        ASSERT_EQ(stack(), (QList<QMdiSubWindow*>{plain, clicked, other})) << StackText(stack());
        QTest::mouseClick(clicked, Qt::LeftButton, Qt::NoModifier, click.at);
        QApplication::processEvents();
        EXPECT_EQ(stack(), (QList<QMdiSubWindow*>{plain, other, clicked})) << StackText(stack());
        EXPECT_EQ(frame->ActiveChild(), clicked);
        for (QAction* stay : stays)
            EXPECT_TRUE(stay->isChecked());
    }
    // A click on the plain window, the two above it stacked against the
    // order they were made in (the one made last lowest), whether the plain
    // one is active or not: it stays under both, and they keep their order.
    for (const bool bPlainActive : {false, true}) {
        SCOPED_TRACE(bPlainActive ? "plain window active" : "plain window inactive");
        frame->MdiArea()->setActiveSubWindow(bPlainActive ? plain : windows[1]);
        QApplication::processEvents();
        for (QMdiSubWindow* w : {static_cast<QMdiSubWindow*>(plain), static_cast<QMdiSubWindow*>(windows[2]),
                                 static_cast<QMdiSubWindow*>(windows[1])})
            w->raise();
        QApplication::processEvents();
        ASSERT_EQ(stack(), (QList<QMdiSubWindow*>{plain, windows[2], windows[1]})) << StackText(stack());
        QTest::mouseClick(plain, Qt::LeftButton, Qt::NoModifier, QPoint(20, title + 200));
        QApplication::processEvents();
        EXPECT_EQ(stack(), (QList<QMdiSubWindow*>{plain, windows[2], windows[1]})) << StackText(stack());
        EXPECT_EQ(frame->ActiveChild(), plain);
    }
    frame->close();
    app.ExitInstance();
}

namespace {

QMenu* WindowMenu(qv::CMainFrame* frame)
{
    for (QMenu* menu : frame->TopMenus(frame->CurrentMenuId()))
        if (menu && menu->title() == QStringLiteral("&Window"))
            return menu;
    return nullptr;
}

// The window items the Window menu shows when it opens (the checked one
// marked "*"), and its "More Windows..." item, or nullptr.
std::vector<std::string> WindowItems(QMenu* menu, QAction** more)
{
    emit menu->aboutToShow();
    std::vector<std::string> items;
    *more = nullptr;
    for (QAction* a : menu->actions()) {
        if (!a->property("qvWindowItem").toBool() || a->isSeparator())
            continue;
        if (a->text() == QStringLiteral("&More Windows..."))
            *more = a;
        else
            items.push_back(a->text().toStdString() + (a->isChecked() ? " *" : ""));
    }
    return items;
}

} // namespace

// Nine windows fill the Window menu's list. With twelve it lists the first
// nine and "More Windows...", whose "Select Window" dialog lists all twelve,
// the active one selected; choosing the eleventh activates it and puts it on
// top, and the menu then lists it ninth, checked. Choosing another window
// and pressing Cancel changes nothing.
TEST_F(WindowFrontTest, MoreWindowsReachesEveryWindow)
{
    qv::CQuorvaneApp app(true);
    ASSERT_TRUE(StartActive(app));
    qv::CMainFrame* frame = app.GetMainWnd();
    while (frame->Children().size() < 9)
        ASSERT_TRUE(frame->OnCommand(qv::ID_FILE_NEW));
    QMenu* menu = WindowMenu(frame);
    ASSERT_NE(menu, nullptr);
    QAction* more = nullptr;
    std::vector<std::string> items = WindowItems(menu, &more);
    EXPECT_EQ(items.size(), 9u);
    EXPECT_EQ(items.back(), "&9 Quorvane9 *");
    EXPECT_EQ(more, nullptr);

    while (frame->Children().size() < 12)
        ASSERT_TRUE(frame->OnCommand(qv::ID_FILE_NEW));
    const std::vector<qv::CChildFrame*> windows = frame->Children();
    frame->MdiArea()->setActiveSubWindow(windows[2]);
    ASSERT_EQ(frame->ActiveChild(), windows[2]);
    items = WindowItems(menu, &more);
    EXPECT_EQ(items, (std::vector<std::string>{"&1 Quorvane1", "&2 Quorvane2", "&3 Quorvane3 *", "&4 Quorvane4",
                                               "&5 Quorvane5", "&6 Quorvane6", "&7 Quorvane7", "&8 Quorvane8",
                                               "&9 Quorvane9"}));
    ASSERT_NE(more, nullptr);

    const struct {
        int row;      // the row chosen in the list
        bool bCancel; // then Cancel, else OK
    } choices[] = {{7, true}, {10, false}};
    for (const auto& choice : choices) {
        const int row = choice.row;
        const bool bCancel = choice.bCancel;
        SCOPED_TRACE(std::to_string(row) + (bCancel ? " then Cancel" : " then OK"));
        std::vector<std::string> listed;
        int selected = -1;
        qvtest::WhenModal([](QWidget* w) { return w->windowTitle() == QStringLiteral("Select Window"); },
                          [&](QWidget* w) {
                              auto* list = w->findChild<QListWidget*>();
                              auto* buttons = w->findChild<QDialogButtonBox*>();
                              ASSERT_NE(list, nullptr);
                              ASSERT_NE(buttons, nullptr);
                              for (int i = 0; i < list->count(); ++i)
                                  listed.push_back(list->item(i)->text().toStdString());
                              selected = list->currentRow();
                              list->setCurrentRow(row);
                              buttons->button(bCancel ? QDialogButtonBox::Cancel : QDialogButtonBox::Ok)->click();
                          });
        more->trigger();
        ASSERT_EQ(listed.size(), 12u);
        for (std::size_t i = 0; i < listed.size(); ++i)
            EXPECT_EQ(listed[i], "Quorvane" + std::to_string(i + 1));
        EXPECT_EQ(selected, 2); // the active window, the third
        QApplication::processEvents();
        if (bCancel) {
            EXPECT_EQ(frame->ActiveChild(), windows[2]);
            EXPECT_EQ(frame->MdiArea()->subWindowList(QMdiArea::StackingOrder).back(), windows[2]);
            continue;
        }
        EXPECT_EQ(frame->ActiveChild(), windows[10]);
        EXPECT_EQ(frame->MdiArea()->subWindowList(QMdiArea::StackingOrder).back(), windows[10]);
    }
    items = WindowItems(menu, &more);
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items[7], "&8 Quorvane8");
    EXPECT_EQ(items[8], "&9 Quorvane11 *");
    EXPECT_NE(more, nullptr);
    frame->close();
    app.ExitInstance();
}
