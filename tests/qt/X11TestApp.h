// The one QApplication of a test program that runs on a real X server (under
// Xvfb), made on first use, and a wait on the event loop.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

// Caches of the system's font, X and desktop-bus libraries live as long as the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\nleak:libX11\nleak:libxcb\nleak:libdbus\nleak:libQt6XcbQpa\nleak:libQt6DBus\n"
           "leak:libglib\nleak:libEGL\nleak:libGLX\nleak:libxkbcommon\n";
}

namespace qvtest {

inline QApplication* X11TestApp()
{
    static int argc = 1;
    static char arg0[] = "x11_test";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "xcb");
        return new QApplication(argc, argv);
    }();
    return app;
}

// Runs the event loop until the condition holds; false after half a minute
// (a bound on a hang, not a measure of speed: the wait ends on the condition).
inline bool WaitFor(const std::function<bool()>& condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 30000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// A test of the program's windows on the X server: skipped without a
// display; the program's settings live in a folder of the test's own.
class X11WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            GTEST_SKIP() << "no X display";
        X11TestApp();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
    }
    QTemporaryDir m_settings;
};

} // namespace qvtest
