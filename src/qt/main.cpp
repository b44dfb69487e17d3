// The Quorvane program: an MDI workbench for photogrammetry, airborne laser
// scanning and image analysis.
#include "qt/QuorvaneApp.h"

#include <QApplication>

#include <cstdio>
#include <new>

namespace {

int Run(int argc, char* argv[])
{
    QApplication a(argc, argv);
    qv::CQuorvaneApp app;
    QStringList args = QApplication::arguments();
    if (!args.isEmpty())
        args.removeFirst();
    if (!app.InitInstance(args)) {
        app.ExitInstance();
        return 1;
    }
    const int nResult = QApplication::exec();
    const int nExit = app.ExitInstance();
    return nResult != 0 ? nResult : nExit;
}

} // namespace

int main(int argc, char* argv[])
{
    // A command's own failures, memory among them, are its messages (the
    // registrar's safety net); memory that cannot be had to start the
    // program, or outside every command, ends it with a message and status
    // 1, never with a crash.
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("quorvane: not enough memory to run the program\n", stderr);
        return 1;
    }
}
