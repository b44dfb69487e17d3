// The program as scripts/run starts it, with a command run in its window:
// started by the run-folder test through scripts/run (QV_RUN_PROGRAM), it
// makes the application as the program's main does, with the command line's
// arguments (a TIN's name opens that TIN), then runs Image > Gradient Image
// from the menu in the active window, answering its two file dialogs with
// the relative names "photo.lan" and "photo_Gradient.lan", and prints
//   box <text>   for every message box the Qt backend showed (answered OK)
//   folder <the working folder>
//   tin <the active window's document path> <its triangles>
//   messages <how many message boxes the command showed>
// Exit status: 0 the TIN window was active and the command ran as answered;
// 1 the program did not start; 2 no TIN window was active; 3 the command
// did not run as answered.
#include "platform/ScriptedInteraction.h"
#include "qt/ChildFrame.h"
#include "qt/MainFrame.h"
#include "qt/QuorvaneApp.h"
#include "shell/QuorvaneDoc.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

// Fontconfig keeps a few blocks of its first font lookup for the life of the
// process; that is the library's cache, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace {

constexpr int kGradientImage = 32882;

} // namespace

int main(int argc, char* argv[])
{
    QApplication a(argc, argv);
    // The settings (recent files) go to a folder of this run.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());

    // A message box of the start-up (a TIN that cannot be read) is answered
    // OK and printed.
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [] {
        if (auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            std::printf("box %s\n", pBox->text().toLocal8Bit().constData());
            pBox->accept();
        }
    });
    boxes.start(20);

    qv::CQuorvaneApp app;
    QStringList args = QApplication::arguments();
    if (!args.isEmpty())
        args.removeFirst();
    if (!app.InitInstance(args)) {
        std::fprintf(stderr, "the program did not start\n");
        app.ExitInstance();
        return 1;
    }
    std::printf("folder %s\n", QDir::currentPath().toLocal8Bit().constData());
    qv::CMainFrame& frame = *app.GetMainWnd();
    qv::CChildFrame* pChild = frame.ActiveChild();
    if (pChild == nullptr || pChild->GetTinDoc() == nullptr) {
        std::fprintf(stderr, "no TIN window is active\n");
        app.ExitInstance();
        return 2;
    }
    std::printf("tin %s %d\n", pChild->GetTinDoc()->GetPathName().c_str(),
                pChild->GetTinDoc()->GetTriangleCount());

    int status = 0;
    {
        qv::CScriptedUiGuard ui;
        ui->ExpectFile({}, "photo.lan");
        ui->ExpectFile({}, "photo_Gradient.lan");
        if (!frame.OnCommand(kGradientImage))
            status = 3;
        std::printf("messages %zu\n", ui->Messages().size());
        for (const std::string& f : ui->Failures()) {
            std::fprintf(stderr, "%s\n", f.c_str());
            status = 3;
        }
        if (!ui->QueueEmpty())
            status = 3;
    }
    std::fflush(stdout);
    app.ExitInstance();
    return status;
}
