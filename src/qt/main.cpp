// The Quorvane program: an MDI workbench for photogrammetry, airborne laser
// scanning and image analysis.
#include "qt/QuorvaneApp.h"

#include <QApplication>

int main(int argc, char* argv[])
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
