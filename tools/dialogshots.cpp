// dialogshots <folder>: renders every parameter dialog with the Qt backend
// (under the offscreen platform unless another one is asked for) and saves
// each as <folder>/<class>.png, with a plain title bar showing its caption.
#include "platform/Dialogs.h"
#include "qt/QtDialogs.h"
#include "qt/QtInteraction.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Makes LeakSanitizer ignore leaks reported inside libfontconfig, so font loading does not fail
// sanitizer runs.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace {

// The dialog's client area under a title bar with its caption.
QImage WithTitleBar(const QPixmap& body, const QString& caption)
{
    // Bar height in pixels. The image is widened beyond the body only when the bold caption plus a
    // 24-pixel margin needs more room.
    const int bar = 26;
    QFont f;
    f.setBold(true);
    const int width = std::max(body.width(), QFontMetrics(f).horizontalAdvance(caption) + 24);
    QImage out(width, body.height() + bar, QImage::Format_ARGB32);
    out.fill(QColor(240, 240, 240));
    QPainter p(&out);
    p.fillRect(0, 0, out.width(), bar, QColor(0, 84, 153));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(8, 0, out.width() - 16, bar), Qt::AlignVCenter | Qt::AlignLeft, caption);
    p.drawPixmap(0, bar, body);
    p.setPen(QColor(0, 84, 153));
    // The border is drawn at width−1 and height−1 so it stays inside the image.
    p.drawRect(0, 0, out.width() - 1, out.height() - 1);
    return out;
}

bool Save(qv::CDialogModel& model, const QString& folder, const char* name)
{
    // The model is initialised before CQtDialog is built from it.
    model.OnInitDialog();
    CQtDialog dlg(model);
    dlg.show();
    // The dialog is shown, resized and given one event pass so its layout is done before grab
    // takes the picture.
    dlg.adjustSize();
    QApplication::processEvents();
    const QImage img = WithTitleBar(dlg.grab(), dlg.windowTitle());
    const QString path = QDir(folder).filePath(QString(name) + ".png");
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "Write file %s error!\n", path.toLocal8Bit().constData());
        return false;
    }
    // Each saved path goes to standard output; failures go to standard error and return false.
    std::printf("%s\n", path.toLocal8Bit().constData());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Exit code 2 means wrong usage; 1 means the folder or any picture could not be written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: dialogshots <folder>\n");
        return 2;
    }
    // The offscreen platform is used only when QT_QPA_PLATFORM is unset or empty. It must be set
    // before QApplication is constructed, because that is when the platform is chosen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CQtInteraction ui;
    // Installs the Qt interaction as the global UI; it is reset to nullptr before ui goes out of
    // scope.
    qv::SetUi(&ui);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "Create folder %s error!\n", argv[1]);
        return 1;
    }

    // ok &= keeps going after a failure, so every dialog is still attempted.
    bool ok = true;
    {
        qv::CValueInput dlg;
        dlg.m_strPrompt = "Please input the overlap % of the stereo pair";
        dlg.m_dValue = 0.6;
        ok &= Save(dlg, folder, "CValueInput");
    }
    {
        // The pre-fill of the extent {100.7, 200.2, 50.0, 60.9}.
        qv::CExtentInput dlg;
        dlg.m_dXStart = 99;
        dlg.m_dYStart = 49;
        dlg.m_dXEnd = 201;
        dlg.m_dYEnd = 61;
        dlg.m_fCellSize = 1.0f;
        dlg.m_fValue = 0.5f;
        ok &= Save(dlg, folder, "CExtentInput");
    }
    {
        qv::CParamInput dlg;
        dlg.m_dMaxSlope = 30;
        dlg.m_dMinElevation = 1;
        ok &= Save(dlg, folder, "CParamInput");
    }
    {
        qv::CMatchInput dlg;
        dlg.m_strLeftImage = "/data/block7/epi_left.lan";
        dlg.m_strRightImage = "/data/block7/epi_right.lan";
        dlg.m_strDem = "/data/block7/ground.dem";
        dlg.m_strMatchedPoints = "/data/block7/matched.pts";
        ok &= Save(dlg, folder, "CMatchInput");
    }
    {
        const std::vector<std::string> names = {"Model 1: 0123-0124", "Model 2: 0124-0125", "Model 3: 0125-0126"};
        qv::CModelSelect dlg;
        // names is declared before dlg in the same block, so it outlives the dialog that holds a
        // pointer to it.
        dlg.SetModelNames(&names);
        ok &= Save(dlg, folder, "CModelSelect");
    }
    {
        qv::CSegmentParam dlg;
        dlg.m_strInputImage = "/data/scene/classified.lan";
        dlg.m_strOutputImage = "/data/scene/segments.lan";
        ok &= Save(dlg, folder, "CSegmentParam");
    }
    {
        qv::C3DCoordInput dlg;
        dlg.m_dX = 512340.5;
        dlg.m_dY = 4201870.25;
        dlg.m_dZ = 231.8;
        ok &= Save(dlg, folder, "C3DCoordInput");
    }
    qv::SetUi(nullptr);
    return ok ? 0 : 1;
}
