// The CAP, NUM and SCRL panes on a real X server (run under Xvfb): another
// client locks and unlocks the keys, and the panes follow.
#include "platform/ScriptedInteraction.h"
#include "qt/MainFrame.h"
#include "qt/QuorvaneApp.h"

#include "X11TestApp.h"

#include <QApplication>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

// Last: the X headers define macros that clash with Qt's names.
#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace {

using qvtest::WaitFor;

TEST(X11KeyIndicators, PanesFollowTheLockKeysThatAnotherClientChanges)
{
    // With DISPLAY unset or empty the test is skipped, not failed.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        GTEST_SKIP() << "no X display";
    // A second X connection stands for the other client, so the panes can learn of each change
    // only from the server, not from the program's own requests.
    Display* pOther = XOpenDisplay(nullptr);
    if (!pOther)
        GTEST_SKIP() << "the X display cannot be opened";
    qvtest::X11TestApp();
    QTemporaryDir settings;
    // Settings are kept in a temporary directory for the life of the test.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    qv::CScriptedUiGuard g;
    {
        qv::CQuorvaneApp app(false);
        ASSERT_TRUE(app.InitInstance({}));
        qv::CMainFrame* frame = app.GetMainWnd();
        ASSERT_TRUE(frame->KeyIndicatorsKnown());
        for (int i = 1; i <= 3; ++i)
            EXPECT_TRUE(frame->GetPane(i)->isEnabled()) << i;

        // Locks or unlocks the masked modifiers on the core keyboard: the values mask is the mask
        // itself to lock, 0 to unlock. XFlush sends the request at once, since Xlib buffers
        // output.
        auto lock = [pOther](unsigned mask, bool on) {
            XkbLockModifiers(pOther, XkbUseCoreKbd, mask, on ? mask : 0);
            XFlush(pOther);
        };
        // Caps Lock is first forced off so the test starts from a known state.
        lock(LockMask, false);
        EXPECT_TRUE(WaitFor([frame] { return frame->GetPaneText(1).empty(); }));
        lock(LockMask, true);
        EXPECT_TRUE(WaitFor([frame] { return frame->GetPaneText(1) == "CAP"; })) << frame->GetPaneText(1);
        lock(LockMask, false);
        EXPECT_TRUE(WaitFor([frame] { return frame->GetPaneText(1).empty(); })) << frame->GetPaneText(1);

        // The modifier bound to Num Lock; 0 means none is bound, and the NUM checks are skipped.
        const unsigned nNumMask = XkbKeysymToModifiers(pOther, XK_Num_Lock);
        if (nNumMask != 0) {
            lock(nNumMask, true);
            EXPECT_TRUE(WaitFor([frame] { return frame->GetPaneText(2) == "NUM"; })) << frame->GetPaneText(2);
            lock(nNumMask, false);
            EXPECT_TRUE(WaitFor([frame] { return frame->GetPaneText(2).empty(); })) << frame->GetPaneText(2);
        }
        app.ExitInstance();
    }
    XCloseDisplay(pOther);
}

} // namespace
