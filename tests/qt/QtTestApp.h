// The one QApplication of a Qt test program (each test_*.cpp here is one
// program), made on first use.
#pragma once

#include <QApplication>

// Fontconfig keeps a few blocks of its first font lookup for the life of the
// process; that is the library's cache, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace qvtest {

inline QApplication& QtTestApp()
{
    static int argc = 1;
    static char arg0[] = "qt_test";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

} // namespace qvtest
