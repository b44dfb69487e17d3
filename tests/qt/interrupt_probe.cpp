// The program as its main starts it, holding a temporary file: makes the
// application and runs its start-up as the program's main does, then, from
// the event loop, writes 4 MiB through the replace-on-commit writer to the
// file QV_INTERRUPT_TARGET names and runs the event loop with its temporary
// file open beside it, until a signal ends the program. Exit status: 1 the
// program did not start; 2 no target was given or its temporary file could
// not be made.
#include "platform/AtomicReplace.h"
#include "qt/QuorvaneApp.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

// Fontconfig keeps a few blocks of its first font lookup for the life of the
// process; that is the library's cache, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

int main(int argc, char* argv[])
{
    QApplication a(argc, argv);
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());

    qv::CQuorvaneApp app;
    QStringList args = QApplication::arguments();
    if (!args.isEmpty())
        args.removeFirst();
    if (!app.InitInstance(args)) {
        app.ExitInstance();
        return 1;
    }
    const char* szTarget = std::getenv("QV_INTERRUPT_TARGET");
    if (szTarget == nullptr || *szTarget == '\0') {
        app.ExitInstance();
        return 2;
    }
    std::unique_ptr<qv::CAtomicReplace> file;
    QTimer::singleShot(0, [&] {
        file = std::make_unique<qv::CAtomicReplace>(szTarget);
        if (!file->Create() || file->Stream() == nullptr) {
            QApplication::exit(2);
            return;
        }
        const std::vector<char> block(1 << 20, 'n');
        for (int i = 0; i < 4; ++i)
            std::fwrite(block.data(), 1, block.size(), file->Stream());
        std::fflush(file->Stream());
    });
    const int nResult = QApplication::exec();
    file.reset();
    app.ExitInstance();
    return nResult;
}
