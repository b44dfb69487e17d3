// Saves pictures of the main window with each of its three menus open:
//   mainframe_menu128.png  no document open, File menu open
//   mainframe_menu129.png  a TIN window active, Matching > Feature Point open
//   help_f1_print_setup.png  F1 pressed on File > Print Setup: the help window
//   mainframe_menu130.png  an image window (a stereogram) active, View menu open
//   toolbar.png, toolbar_x4.png  the toolbar, at its size and enlarged
//   imagewindow_overlays.png  an image window at zoom 2 with cross markers,
//                          outlines in the four pens, corner points, labels
//                          and the pixel read-out in the status bar
//   tinwindow.png  a TIN window: red edges, a green selection
//   graph_histogram.png, graph_profile.png  the graph window over a TIN
//       window: a height histogram; an image row and its smoothed profile
//   tin_z_histogram.png  TIN > TIN Points Z Histgram on that TIN
//   printpreview.png  the TIN window's print preview
//   vectorization.png  Image > Vectorization of a region image: arcs, nodes
//       and region numbers over the regions
//   showvector_classes.png  Vector > Show Vector of a set whose polygons
//       carry the shape classes 0 to 3: one pen per class
//   image_show_image.png, image_show_points.png, image_profiles.png  the
//       image commands: Show Image, Show Points with its labels shown, two
//       runs of Image Profile
//   createtin_open.png  TIN > Create TIN run on a points file, then the new
//                       TIN opened with File/Open
//   checkplate.png  Utilities > Exams > Check Plate on a synthetic plate scan:
//                   a red cross on every predicted tick
// Usage: screenshots <folder>. Runs under the offscreen platform unless
// another one is asked for; the settings go to a temporary folder. The files
// the pictures show are written to one folder of a fixed name in the
// temporary folder ("qvshots"), so that window titles and the recent-file
// list read the same on every run; a second run waits for the first.
#include "commands/CommandDriver.h"
#include "commands/CommandRegistry.h"
#include "dib/Dib.h"
#include "erdasimg/ErdasImage.h"
#include "geometry/GeomPolygon.h"
#include "dib/DibDoc.h"
#include "dib/DibView.h"
#include "photogrammetry/AerialPhoto.h"
#include "platform/Dialogs.h"
#include "platform/Runtime.h"
#include "shell/QuorvaneView.h"
#include "qt/ChildFrame.h"
#include "qt/HelpWindow.h"
#include "qt/MainFrame.h"
#include "qt/QuorvaneApp.h"
#include "shell/CommandIds.h"
#include "shell/CommandTable.h"
#include "shell/StereoGram.h"
#include "platform/ScriptedInteraction.h"
#include "qt/QtInteraction.h"
#include "qt/TinViewWidget.h"
#include "photogrammetry/PlateDetection.h"
#include "shell/QuorvaneView.h"
#include "dib/DibDoc.h"
#include "tin/TIN.h"
#include "tin/TINPoints.h"
#include "tin/Triangulate.h"

#include "OverlayPixels.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QTimer>
#include <QPixmap>
#include <QSettings>
#include <QLockFile>
#include <QTemporaryDir>
#include <QToolBar>

#include <algorithm>
#include <cmath>
#include <deque>
#include <random>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The folder of the pictures' files (see the top of this file).
QString g_shotFolder;

std::string ShotFile(const char* szName) { return (g_shotFolder + "/" + szName).toStdString(); }

void Settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// Closes the image windows unsaved (and with bAll the TIN windows too), then
// lets Qt carry the closes out.
void CloseWindows(qv::CMainFrame& frame, bool bAll)
{
    for (qv::CChildFrame* child : frame.Children()) {
        if (child->GetDibDoc())
            child->GetDibDoc()->SetModifiedFlag(false);
        else if (!bAll)
            continue;
        child->close();
    }
    Settle();
}

// Opens a popup of the menu bar (and optionally one of its submenus) and
// returns the frame's picture with the open menus painted over it. With
// bPressF1, F1 is then pressed on the highlighted item and the help window it
// opens is painted over the lower right of the picture.
QPixmap ShotWithMenu(qv::CMainFrame& frame, const QString& topText, const QString& subText, int nPromptId,
                     bool bPressF1 = false)
{
    QMenuBar* bar = frame.menuBar();
    QAction* top = nullptr;
    for (QAction* a : bar->actions())
        if (a->text() == topText)
            top = a;
    if (!top || !top->menu())
        return {};
    frame.UpdateCommandUI();
    if (nPromptId)
        frame.SetPaneText(0, qv::CommandPrompt(nPromptId));
    Settle();

    std::vector<QMenu*> open;
    QMenu* menu = top->menu();
    bar->setActiveAction(top);
    menu->popup(bar->mapToGlobal(bar->actionGeometry(top).bottomLeft()));
    open.push_back(menu);
    Settle();
    // The item whose prompt pane 0 shows is the highlighted one.
    auto highlight = [nPromptId](QMenu* m) {
        for (QAction* item : m->actions())
            if (nPromptId && item->property("qvCommandId").toInt() == nPromptId)
                m->setActiveAction(item);
    };
    if (subText.isEmpty())
        highlight(menu);
    if (!subText.isEmpty()) {
        for (QAction* a : menu->actions())
            if (a->text() == subText && a->menu()) {
                menu->setActiveAction(a);
                const QRect r = menu->actionGeometry(a);
                a->menu()->popup(menu->mapToGlobal(r.topRight()));
                open.push_back(a->menu());
                Settle();
                highlight(a->menu());
                break;
            }
    }
    Settle();
    // The frame as it is with the menus open (the menu bar's entry and pane 0
    // follow the highlighted items), the open menus painted over it.
    QPixmap shot = frame.grab();
    QPainter painter(&shot);
    const QPoint origin = frame.mapToGlobal(QPoint(0, 0));
    for (QMenu* m : open)
        painter.drawPixmap(m->pos() - origin, m->grab());
    if (bPressF1) {
        QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        QApplication::sendEvent(open.back(), &f1);
        Settle();
        if (qv::CHelpWindow* help = frame.GetHelpWindow()) {
            help->resize(720, 500);
            Settle();
            // The offscreen platform draws no window frames: a plain title
            // bar stands in for the window manager's.
            const QPixmap page = help->grab();
            const int nTitle = 22;
            const QPoint at(shot.width() - page.width() - 24, shot.height() - page.height() - 40);
            const QRect title(at - QPoint(0, nTitle), QSize(page.width(), nTitle));
            painter.fillRect(QRect(title.topLeft() - QPoint(1, 1), QSize(page.width() + 2, page.height() + nTitle + 2)),
                             QColor(90, 90, 90));
            painter.fillRect(title, QColor(48, 84, 150));
            painter.setPen(Qt::white);
            painter.drawText(title.adjusted(8, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, help->windowTitle());
            painter.drawPixmap(at, page);
        }
    }
    painter.end();
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        (*it)->hide();
    Settle();
    return shot;
}

// A black 8-bit bitmap with a grey colour table.
qv::PackedDib GreyDib(int w, int h)
{
    qv::DibInfoHeader hdr;
    hdr.biWidth = w;
    hdr.biHeight = h;
    hdr.biBitCount = 8;
    qv::PackedDib dib(40 + 1024 + qv::DibRowStride(w, 8) * static_cast<std::size_t>(h), 0);
    qv::DibPutInfoHeader(dib.data(), hdr);
    for (std::size_t i = 0; i < 256; ++i)
        for (std::size_t c = 0; c < 3; ++c)
            dib[40 + 4 * i + c] = static_cast<std::uint8_t>(i);
    return dib;
}

// An 8-bit depth map with a raised square in the middle.
qv::PackedDib DepthMap(int w, int h)
{
    qv::PackedDib dib = GreyDib(w, h);
    const std::size_t stride = qv::DibRowStride(w, 8);
    for (int y = h / 4; y < 3 * h / 4; ++y)
        for (int x = w / 3; x < 2 * w / 3; ++x)
            dib[40 + 1024 + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x)] = 200;
    return dib;
}

// A grey picture of a few roofs on a sloping field, with their outlines,
// corners and numbers as overlays.
void ShowOverlayPicture(qv::CQuorvaneApp& app, qv::CMainFrame& frame)
{
    const int w = 220, h = 150;
    qv::PackedDib dib = GreyDib(w, h);
    struct Roof {
        int x0, y0, x1, y1, grey;
    };
    const Roof roofs[] = {{20, 20, 70, 55, 215}, {110, 30, 180, 70, 190}, {40, 90, 95, 130, 230}, {130, 95, 200, 135, 170}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int v = 70 + (x + y) / 6 + ((x * 7 + y * 13) % 11);
            for (const Roof& r : roofs)
                if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1)
                    v = r.grey - ((x - r.x0) < (r.x1 - r.x0) / 2 ? 0 : 25);
            const std::uint8_t p[3] = {static_cast<std::uint8_t>(v), 0, 0};
            qv::DibSetPixel(dib.data(), x, h - 1 - y, p);
        }
    qv::CChildFrame* image = app.m_pDibTemplate->OpenDocumentFile({});
    if (!image)
        return;
    qv::CDibDoc* doc = image->GetDibDoc();
    doc->SetDib(std::move(dib));
    doc->InitDibData();
    doc->SetTitle("roofs.bmp");
    int pen = 0;
    int id = 1;
    for (const Roof& r : roofs) {
        doc->m_polylines.push_back({static_cast<double>(pen++ % 4), double(r.x0), double(r.y0), double(r.x1),
                                    double(r.y0), double(r.x1), double(r.y1), double(r.x0), double(r.y1),
                                    double(r.x0), double(r.y0)});
        doc->m_pointXY.insert(doc->m_pointXY.end(), {double(r.x1), double(r.y0), double(r.x0), double(r.y1)});
        doc->m_labels.push_back({double(r.x0 + 3), double(r.y0 + 3), std::to_string(id++)});
    }
    doc->m_markerXY = {88.0, 78.0, 150.0, 82.0};
    image->UpdateTitle();
    qv::CImageViewWidget* view = image->GetImageView();
    view->Model().m_bShowMarkers = 1;
    view->UpdateScrollSizes();
    image->resize(520, 380);
    frame.UpdateFrameTitle();
    Settle();
    frame.OnCommand(qv::ID_VIEW_ZOOMIN);
    Settle();
    // The read-out of the pixel under the first marker.
    const qv::CDibPoint pos = view->Model().GetScrollPosition();
    const std::string text = view->ReadOut(88 * 2 - pos.x, 78 * 2 - pos.y);
    if (std::string* part = frame.GetPaneTextBuffer(0))
        *part = text;
    frame.UpdateStatusPane(0);
    Settle();
}

bool Save(const QPixmap& pm, const QString& path)
{
    if (pm.isNull() || !pm.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// A TIN file of a LiDAR-like patch: random points over rolling ground with
// one building, triangulated by the program's own triangulation.
// The points of that patch.
constexpr int kShotPoints = 1600;
void FillShotPoints(CTinPoints& pts)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < kShotPoints; ++i) {
        const double x = 652000.0 + 320.0 * u(rng), y = 4231000.0 + 220.0 * u(rng);
        double z = 180.0 + 12.0 * std::sin((x - 652000.0) / 60.0) + 8.0 * std::cos((y - 4231000.0) / 45.0);
        if (std::fabs(x - 652160.0) < 30.0 && std::fabs(y - 4231110.0) < 20.0)
            z += 9.0;
        pts.SetPoint(i, x, y, z, 1.0, i);
    }
    pts.UpdateExtent();
}

bool WriteShotTin(const std::string& path)
{
    CTinPoints pts(kShotPoints);
    FillShotPoints(pts);
    triangulateio out{};
    if (!pts.Triangulate(nullptr, nullptr, &out))
        return false;
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    const bool ok = fp && pts.WriteTriangles(fp, &out) == 0;
    if (fp)
        std::fclose(fp);
    pts.FreeTriangulation(&out);
    return ok;
}

// The TIN window, its graph window and its print preview.
bool TinWindowShots(qv::CQuorvaneApp& app, qv::CMainFrame& frame, const QString& folder)
{
    bool ok = true;
    const std::string path = ShotFile("survey.tin");
    if (!WriteShotTin(path))
        return false;
    qv::CChildFrame* child = app.OpenDocumentFile(path);
    if (!child || !child->GetTinView())
        return false;
    qv::CTinViewWidget* view = child->GetTinView();
    CTin& tin = *child->GetTinDoc()->GetTin();
    // The building's triangles selected.
    for (int t = 0; t < tin.GetTriangleCount(); ++t) {
        double cx = 0.0, cy = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double* v = tin.GetTriangleVertex(t, k);
            cx += v[0] / 3.0;
            cy += v[1] / 3.0;
        }
        if (std::fabs(cx - 652160.0) < 30.0 && std::fabs(cy - 4231110.0) < 20.0)
            tin.m_selected.push_back(t);
    }
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(view, &up); // scale 2
    child->showNormal();
    child->setGeometry(10, 10, 700, 520);
    frame.SetPaneText(0, "For Help, press F1");
    Settle();
    ok &= Save(frame.grab(), folder + "/tinwindow.png");

    // The graph window needs the program's own windows.
    CQtInteraction qtUi;
    qtUi.SetParentWindow(&frame);
    qv::SetUi(&qtUi);
    double bin = 1.0;
    int nBins = 0;
    double* values = nullptr;
    int* counts = nullptr;
    if (tin.ZHistogram(bin, &nBins, &values, &counts) == 1) {
        view->Model().PlotHistogram(0, nBins, values, counts);
        Settle();
        ok &= Save(frame.grab(), folder + "/graph_histogram.png");
    }
    delete[] values;
    delete[] counts;
    // TIN > TIN Points Z Histgram itself: bins of 0.1 height units.
    if (qv::RunAnalysisCommand(view->Model(), 32833) == qv::ECommandRun::Ran) {
        Settle();
        ok &= Save(frame.grab(), folder + "/tin_z_histogram.png");
    }
    // An image row and its running mean.
    std::vector<std::uint8_t> row(400);
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 9.0);
    for (int i = 0; i < 400; ++i)
        row[std::size_t(i)] = static_cast<std::uint8_t>(
            std::clamp(110.0 + 60.0 * std::sin(i / 35.0) + (i > 250 && i < 300 ? 50.0 : 0.0) + noise(rng), 0.0, 255.0));
    std::vector<double> smooth;
    for (int i = 0; i < 400; ++i) {
        double sum = 0.0;
        int k = 0;
        for (int j = std::max(0, i - 6); j <= std::min(399, i + 6); ++j, ++k)
            sum += row[std::size_t(j)];
        smooth.push_back(i);
        smooth.push_back(sum / k);
    }
    view->Model().PlotXYVector(-1, 0, 0, {}, 0, true); // a cleared graph
    view->Model().PlotByteRow(-1, 400, 0.0, row.data(), 5, long(qv::MakeColor(0, 0, 255)));
    view->Model().PlotXYVector(-1, 0, 400, smooth, long(qv::MakeColor(255, 0, 0)), false);
    Settle();
    ok &= Save(frame.grab(), folder + "/graph_profile.png");
    qv::SetUi(nullptr);

    // The print preview of a second window on the same TIN (the first is
    // covered by its graph now), at scale 16: a drawing pixel is a printer
    // dot, so a drawing a few inches wide needs that on a fine printer.
    qv::CChildFrame* second = child->MakeNewWindow(&frame);
    frame.AddChild(second);
    second->show();
    second->setGeometry(30, 30, 600, 450);
    for (int i = 0; i < 4; ++i)
        QApplication::sendEvent(second->GetTinView(), &up);
    Settle();
    QTimer timer;
    timer.setInterval(50);
    QPixmap preview;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        timer.stop();
        dlg->resize(760, 620);
        Settle();
        preview = dlg->grab();
        dlg->reject();
    });
    timer.start();
    second->GetTinView()->OnFilePrintPreview();
    ok &= Save(preview, folder + "/printpreview.png");
    return ok;
}

// The Qt backend with the file and value dialogs answered from lists, so
// that a command runs with the program's own windows.
class CAnsweringUi : public CQtInteraction {
public:
    std::deque<std::string> m_files;
    std::deque<double> m_values;
    int FileDialog(const qv::CFileDialogRequest&, std::vector<std::string>& paths) override
    {
        if (m_files.empty())
            return qv::IDCANCEL;
        paths = {m_files.front()};
        m_files.pop_front();
        return qv::IDOK;
    }
    int DoModal(qv::CDialogModel& dialog) override
    {
        auto* value = dynamic_cast<qv::CValueInput*>(&dialog);
        if (!value || m_values.empty())
            return qv::IDCANCEL;
        value->m_dValue = m_values.front();
        m_values.pop_front();
        return qv::IDOK;
    }
};

// Show Image, Show Points and two profiles run on the TIN window's view.
bool ImageCommandShots(qv::CQuorvaneApp& app, qv::CMainFrame& frame, const QString& folder)
{
    qv::CChildFrame* tinChild = nullptr;
    for (qv::CChildFrame* child : frame.Children())
        if (child->GetTinView())
            tinChild = child;
    if (!tinChild)
        return false;
    qv::CQuorvaneView& view = tinChild->GetTinView()->Model();
    const std::string image = ShotFile("field.lan");
    const std::string points = ShotFile("targets.txt");
    {
        LanHeader h;
        h.SetLanMagic();
        h.IPACK = LAN_U8;
        h.NBANDS = 1;
        h.ICOLS = 240;
        h.IROWS = 160;
        h.XCELL = 1.0f;
        h.YCELL = 1.0f;
        CErdasImage img;
        if (img.CreateFromHeader(&h, false) != 1)
            return false;
        for (int r = 0; r < 160; ++r)
            for (int c = 0; c < 240; ++c) {
                double v = 60 + 50 * std::sin(c / 23.0) * std::cos(r / 31.0) + (c * 7 + r * 13) % 9;
                if ((c - 120) * (c - 120) + (r - 80) * (r - 80) < 900)
                    v = 210;
                img.SetPixel(0, r, c, v + 40);
            }
        if (img.WriteImage(image) < 0)
            return false;
        std::string text;
        const double rc[][2] = {{30, 40}, {50, 200}, {80, 120}, {10.0, 20.0}, {130, 60}, {140, 210}};
        for (int i = 0; i < 6; ++i)
            text += std::to_string(100 + i) + ", " + std::to_string(rc[i][0]) + ", " + std::to_string(rc[i][1]) + "\n";
        std::FILE* fp = std::fopen(points.c_str(), "w");
        if (!fp)
            return false;
        std::fputs(text.c_str(), fp);
        std::fclose(fp);
    }
    bool ok = true;
    CAnsweringUi ui;
    ui.SetParentWindow(&frame);
    ui.SetImageWindowFactory([&app](const std::string& title) { return app.NewImageWindow(title); });
    qv::SetUi(&ui);
    // Earlier image windows closed, the TIN windows out of the way.
    for (qv::CChildFrame* child : frame.Children()) {
        if (child->GetDibDoc()) {
            child->GetDibDoc()->SetModifiedFlag(false);
            child->close();
        } else {
            child->showMinimized();
        }
    }
    Settle();
    ui.m_files = {image};
    view.OnImageShowImage();
    for (qv::CChildFrame* child : frame.Children())
        if (child->GetDibDoc())
            child->setGeometry(20, 20, 300, 240);
    Settle();
    ok &= Save(frame.grab(), folder + "/image_show_image.png");

    ui.m_files = {points};
    view.OnImageShowPoints();
    if (qv::CDibView* dv = view.m_pImageView.View())
        dv->m_bShowLabels = 1; // as after pressing L
    if (qv::IImageWindow* w = view.m_pImageView.Window())
        w->Invalidate();
    Settle();
    ok &= Save(frame.grab(), folder + "/image_show_points.png");

    // The profiles go to the TIN window's graph, cleared of the earlier plots.
    tinChild->showNormal();
    tinChild->setGeometry(330, 20, 700, 520);
    view.PlotXYVector(-1, 0, 0, {}, 0, true);
    qv::SRand(5);
    ui.m_files = {image};
    ui.m_values = {80, 20};
    view.OnImageProfile();
    view.OnImageProfile();
    Settle();
    ok &= Save(frame.grab(), folder + "/image_profiles.png");
    qv::SetUi(nullptr);
    return ok;
}

// The program's own windows, with the file dialogs answered from a list and
// the message boxes (the elapsed-time box) answered OK at once.
class CShotInteraction : public CQtInteraction {
public:
    std::vector<std::string> m_files;
    int FileDialog(const qv::CFileDialogRequest&, std::vector<std::string>& paths) override
    {
        if (m_files.empty())
            return qv::IDCANCEL;
        paths = {m_files.front()};
        m_files.erase(m_files.begin());
        return qv::IDOK;
    }
    int MessageBox(const std::string&, const std::string&, unsigned) override { return qv::IDOK; }
};

// A region image of roofs (some turned) over a background, one grey per roof.
bool WriteRoofRegions(const std::string& path)
{
    const int w = 160, h = 110;
    CErdasImage image;
    LanHeader header = *image.GetHeader();
    header.SetLanMagic();
    header.IPACK = LAN_U8;
    header.NBANDS = 1;
    header.ICOLS = w;
    header.IROWS = h;
    if (image.CreateFromHeader(&header, true) < 0)
        return false;
    struct Roof {
        double cx, cy, length, width, degrees;
        std::uint8_t grey;
    };
    const Roof roofs[] = {{35, 28, 44, 26, 0, 80},   {105, 30, 50, 24, 25, 130}, {40, 80, 30, 36, -15, 170},
                          {95, 82, 26, 18, 60, 210}, {140, 85, 16, 30, 0, 250}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t v = 40;
            for (const Roof& r : roofs) {
                const double a = r.degrees * M_PI / 180.0, dx = x + 0.5 - r.cx, dy = y + 0.5 - r.cy;
                if (std::fabs(dx * std::cos(a) + dy * std::sin(a)) < r.length / 2 &&
                    std::fabs(-dx * std::sin(a) + dy * std::cos(a)) < r.width / 2)
                    v = r.grey;
            }
            image.GetBands()[0][y * w + x] = v;
        }
    return image.WriteImage(path) == ERDAS_WRITE_LAN_OK;
}

qv::CChildFrame* LastImageWindow(qv::CMainFrame& frame)
{
    qv::CChildFrame* last = nullptr;
    for (qv::CChildFrame* child : frame.Children())
        if (child->GetDibDoc())
            last = child;
    return last;
}

// Vectorization of a region image, then Show Vector of its polygons with
// the four shape classes, run from the TIN window's menu as a user would.
bool VectorShots(qv::CQuorvaneApp& app, qv::CMainFrame& frame, const QString& folder)
{
    const std::string lan = ShotFile("roofs.lan");
    const std::string tin = ShotFile("site.tin");
    if (!WriteRoofRegions(lan) || !WriteShotTin(tin)) {
        std::fprintf(stderr, "cannot write the region image\n");
        return false;
    }
    qv::CChildFrame* child = app.OpenDocumentFile(tin);
    if (!child || !child->GetTinView()) {
        std::fprintf(stderr, "cannot open %s\n", tin.c_str());
        return false;
    }
    qv::CQuorvaneView& view = child->GetTinView()->Model();
    CShotInteraction ui;
    ui.SetParentWindow(&frame);
    ui.SetImageWindowFactory([&app](const std::string& title) { return app.NewImageWindow(title); });
    qv::SetUi(&ui);
    bool ok = true;

    ui.m_files = {lan};
    qv::RunAnalysisCommand(view, 32821);
    Settle();
    qv::CChildFrame* image = LastImageWindow(frame);
    ok &= image != nullptr && view.m_pVectorizer != nullptr;
    if (image) {
        image->showNormal();
        image->setGeometry(10, 10, 840, 600);
        Settle();
        ok &= Save(frame.grab(), folder + "/vectorization.png");
        image->GetDibDoc()->SetModifiedFlag(false);
        image->close();
        // The window is gone once its deferred deletion ran.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Settle();
    }
    if (view.m_pVectorizer) {
        for (int i = 0; i < view.m_pVectorizer->m_nPolygons; ++i)
            view.m_pVectorizer->m_pPolygons[std::size_t(i)].m_nClass = i % 4;
        qv::RunAnalysisCommand(view, 32850);
        Settle();
        image = LastImageWindow(frame);
        ok &= image != nullptr;
        if (image) {
            image->GetImageView()->SetZoom(4.0);
            image->GetImageView()->UpdateScrollSizes();
            image->showNormal();
            image->setGeometry(10, 10, 700, 500);
            Settle();
            ok &= Save(frame.grab(), folder + "/showvector_classes.png");
        }
    }
    qv::SetUi(nullptr);
    return ok;
}

// The survey patch's points file made into a TIN by the Create TIN command,
// and the TIN opened through File/Open.
bool CreateTinShot(qv::CQuorvaneApp& app, qv::CMainFrame& frame, const QString& folder)
{
    const std::string pts = ShotFile("strip.pts");
    const std::string tin = ShotFile("strip.tin");
    CTinPoints set(kShotPoints);
    FillShotPoints(set);
    if (set.Save(pts) != kShotPoints)
        return false;

    qv::HeadlessRun run;
    run.nId = 32781;
    for (const std::string& path : {pts, tin}) {
        qv::Expectation e;
        std::string error;
        if (!qv::ParseCommandAnswer("file=" + path, e, error))
            return false;
        run.answers.push_back(e);
    }
    if (!qv::RunCommandHeadless(run).Ok())
        return false;
    {
        qv::CScriptedUiGuard ui;
        ui->ExpectFile({}, tin);
        app.OnFileOpen();
    }
    qv::CChildFrame* child = nullptr;
    for (qv::CChildFrame* c : frame.Children())
        if (c->GetTinDoc() && c->GetTinDoc()->GetPathName() == tin)
            child = c;
    if (!child || !child->GetTinView())
        return false;
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(child->GetTinView(), &up); // scale 2
    child->showNormal();
    child->setGeometry(10, 10, 700, 520);
    frame.SetPaneText(0, "For Help, press F1");
    Settle();
    return Save(frame.grab(), folder + "/createtin_open.png");
}

// A pair of epipolar images for the matching shots: grey bands of random
// widths with a little texture, the right image the left one shifted by 24
// columns; nadir orientation files beside them.
bool WriteEpipolarPair(const std::string& left, const std::string& right, int w, int h)
{
    std::mt19937 rng(7);
    std::vector<std::uint8_t> band(std::size_t(w) + 24);
    std::uint8_t grey = 120;
    for (std::size_t x = 0; x < band.size(); ++x) {
        if (rng() % 9 == 0)
            grey = static_cast<std::uint8_t>(40 + rng() % 180);
        band[x] = grey;
    }
    for (int k = 0; k < 2; ++k) {
        CErdasImage image;
        LanHeader header = *image.GetHeader();
        header.SetLanMagic();
        header.IPACK = LAN_U8;
        header.NBANDS = 1;
        header.ICOLS = w;
        header.IROWS = h;
        if (image.CreateFromHeader(&header, true) < 0)
            return false;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int v = band[std::size_t(x + (k == 0 ? 24 : 0))] + int(rng() % 7) - 3 + ((x / 16 + y / 16) % 2) * 6;
                image.SetPixel(0, y, x, std::clamp(v, 0, 255));
            }
        const std::string& path = k == 0 ? left : right;
        if (image.WriteImage(path) != ERDAS_WRITE_LAN_OK)
            return false;
        CAerialPhoto photo;
        const double v[9] = {153.0, 0.0, 0.0, 1000.0 + 12.0 * k, 2000.0, 900.0, 0.0, 0.0, 0.0};
        photo.SetOrientation(v);
        double** I = photo.m_mInterior;
        I[0][0] = 0.05, I[0][1] = 0.0, I[0][2] = -0.05 * w / 2;
        I[1][0] = 0.0, I[1][1] = -0.05, I[1][2] = 0.05 * h / 2;
        I[2][0] = 0.0, I[2][1] = 0.0, I[2][2] = -153.0;
        if (photo.UpdateMatrices() != 1)
            return false;
        if (photo.WriteOrientationFile(path.substr(0, path.rfind('.')) + ".ORN", "shot") != 1)
            return false;
    }
    return true;
}

// Answers the matching inputs with the pair; file dialogs as CShotInteraction.
class CMatchShotInteraction : public CShotInteraction {
public:
    std::string m_strLeft, m_strRight;
    int DoModal(qv::CDialogModel& dialog) override
    {
        auto* pInputs = dynamic_cast<qv::CMatchInput*>(&dialog);
        if (!pInputs)
            return qv::IDCANCEL;
        pInputs->m_strLeftImage = m_strLeft;
        pInputs->m_strRightImage = m_strRight;
        return qv::IDOK;
    }
};

// Matching > Exams > Matching Exam on the pair with three match pairs, and
// Matching > Segments with its profile graph.
bool MatchingShots(qv::CQuorvaneApp& app, qv::CMainFrame& frame, const QString& folder)
{
    const std::string left = ShotFile("127epi_part.lan");
    const std::string right = ShotFile("128epi_part.lan");
    const std::string pairs = ShotFile("pairs.txt");
    if (!WriteEpipolarPair(left, right, 360, 1000))
        return false;
    // Three pairs (row and column in each photo: the right column is the
    // left one plus 24) where the photo windows show them.
    if (std::FILE* fp = std::fopen(pairs.c_str(), "w")) {
        std::fputs("0, 70.0, 40.0, 70.0, 64.0, 0.9\n1, 290.0, 170.0, 290.0, 194.0, 0.8\n"
                   "2, 180.0, 110.0, 180.0, 134.0, 0.7\n",
                   fp);
        std::fclose(fp);
    }
    qv::CChildFrame* child = nullptr;
    for (qv::CChildFrame* c : frame.Children())
        if (c->GetTinView())
            child = c;
    if (!child)
        return false;
    qv::CQuorvaneView& view = child->GetTinView()->Model();
    CMatchShotInteraction ui;
    ui.SetParentWindow(&frame);
    ui.SetImageWindowFactory([&app](const std::string& title) { return app.NewImageWindow(title); });
    ui.m_strLeft = left;
    ui.m_strRight = right;
    qv::SetUi(&ui);
    bool ok = true;

    // The TIN window without the graph of earlier shots behind the exam.
    if (view.m_graph.IsCreated())
        view.m_graph.ShowWindow(false);
    ui.m_files = {pairs};
    qv::RunAnalysisCommand(view, 32806);
    Settle();
    ok &= view.m_pLeftView && view.m_pRightView && view.m_pLeftPatchView && view.m_pRightPatchView;
    // The picture promises the three pairs labelled in both photo windows.
    for (qv::CChildFrame* c : frame.Children())
        if (c->GetDibDoc() && (c->GetDibDoc() == view.m_pLeftView.Doc() || c->GetDibDoc() == view.m_pRightView.Doc())
            && qvtest::LabelsInView(*c->GetImageView()) != std::vector<std::string>{"0", "1", "2"}) {
            std::fprintf(stderr, "matching_exam.png: the photo window %s does not show the labels 0, 1 and 2\n",
                         c->windowTitle().toLocal8Bit().constData());
            ok = false;
        }
    ok &= Save(frame.grab(), folder + "/matching_exam.png");
    for (qv::CChildFrame* c : frame.Children())
        if (c->GetDibDoc()) {
            c->GetDibDoc()->SetModifiedFlag(false);
            c->close();
        }
    Settle();

    // Segments adds its two curves to what the graph shows: start empty.
    if (view.m_graph.IsCreated())
        view.m_graph.ResetPlot();
    qv::RunAnalysisCommand(view, 32816);
    Settle();
    ok &= view.m_graph.IsCreated() && view.m_graph.GetElementCount() == 2;
    child->showNormal();
    child->setGeometry(10, 10, 900, 560);
    Settle();
    ok &= Save(frame.grab(), folder + "/segments_profile.png");
    qv::SetUi(nullptr);
    return ok;
}

// A scan of the calibration plate at 10 pixels per plate unit (every
// level's tick lines and ticks, dark on light) with its control-point file,
// the command run on it under scripted answers, and its bitmap and crosses
// shown in an image window, scrolled to the plate's upper-left corner.
bool CheckPlateShot(qv::CQuorvaneApp& app, qv::CMainFrame& frame, const QString& folder)
{
    const std::string image = ShotFile("plate.lan");
    const int n = 1120;
    const double scale = 10.0, centre = 560.0;
    {
        CErdasImage scan;
        LanHeader h = *scan.GetHeader();
        h.IPACK = LAN_U8;
        h.NBANDS = 1;
        h.ICOLS = n;
        h.IROWS = n;
        h.XCELL = 0.1f;
        h.YCELL = -0.1f;
        if (scan.CreateFromHeader(&h, false) != 1)
            return false;
        std::uint8_t* px = scan.GetBands()[0];
        std::fill(px, px + std::size_t(n) * n, std::uint8_t(225));
        const auto dark = [&](double x0, double x1, double y0, double y1) {
            const int c0 = std::max(0, int(std::lround(centre + scale * x0)));
            const int c1 = std::min(n - 1, int(std::lround(centre + scale * x1)));
            const int r0 = std::max(0, int(std::lround(centre - scale * y1)));
            const int r1 = std::min(n - 1, int(std::lround(centre - scale * y0)));
            for (int r = r0; r <= r1; ++r)
                for (int c = c0; c <= c1; ++c)
                    px[std::size_t(r) * n + std::size_t(c)] = 30;
        };
        CPlateDetector plate;
        plate.InitPlateLayout();
        for (const auto& sides : plate.m_vFrames)
            for (int s = 0; s < CPlateDetector::kSides; ++s) {
                const CPlateSideTicks& side = sides[std::size_t(s)];
                const double w = side.m_dLineWidth / 2.0;
                for (const CPoint2D& t : side.m_vNominal)
                    s < 2 ? dark(t.x - w, t.x + w, t.y - 0.5, t.y + 0.5) : dark(t.x - 0.5, t.x + 0.5, t.y - w, t.y + w);
                const CPoint2D& a = side.m_vNominal.front();
                const CPoint2D& b = side.m_vNominal.back();
                s < 2 ? dark(a.x, b.x, a.y - w, a.y + w) : dark(a.x - w, a.x + w, b.y, a.y);
            }
        if (scan.WriteImage(image) < 0)
            return false;
    }
    if (std::FILE* fp = std::fopen(ShotFile("plate.txt").c_str(), "w")) {
        std::fprintf(fp, "4 9\n-50 50 %g %g\n50 50 %g %g\n50 -50 %g %g\n-50 -50 %g %g\n", centre - 500, centre - 500,
                     centre + 500, centre - 500, centre + 500, centre + 500, centre - 500, centre + 500);
        std::fclose(fp);
    } else {
        return false;
    }

    qv::CChildFrame* tinChild = nullptr;
    for (qv::CChildFrame* c : frame.Children())
        if (c->GetTinView())
            tinChild = c;
    if (!tinChild)
        return false;
    qv::CQuorvaneView& view = tinChild->GetTinView()->Model();
    qv::PackedDib dib;
    std::vector<double> markers;
    {
        qv::CScriptedUiGuard ui;
        ui->ExpectFile({}, image);
        view.OnExamCheckPlate();
        qv::CDibDoc* doc = view.m_pImageView.Doc();
        if (!doc)
            return false;
        dib = doc->GetDibBlock();
        markers = doc->m_markerXY;
        if (qv::IImageWindow* w = view.m_pImageView.Window())
            w->Close();
        view.m_pImageView.Reset();
    }
    qv::CChildFrame* child = app.m_pDibTemplate->OpenDocumentFile({});
    if (!child || dib.empty())
        return false;
    qv::CDibDoc* doc = child->GetDibDoc();
    doc->SetDib(std::move(dib));
    doc->InitDibData();
    doc->SetTitle("plate.lan");
    doc->m_markerXY = std::move(markers);
    child->UpdateTitle();
    qv::CImageViewWidget* imageView = child->GetImageView();
    imageView->Model().m_bShowMarkers = 1;
    imageView->UpdateScrollSizes();
    child->showNormal();
    child->setGeometry(10, 10, 760, 560);
    frame.UpdateFrameTitle();
    Settle();
    imageView->Model().ScrollToPosition({0, 0});
    frame.SetPaneText(0, "For Help, press F1");
    Settle();
    return Save(frame.grab(), folder + "/checkplate.png");
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication a(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: screenshots <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    g_shotFolder = QDir::tempPath() + "/qvshots";
    QLockFile lock(g_shotFolder + ".lock");
    lock.setStaleLockTime(0); // a run holds it however long it takes; a dead run's lock is taken over
    if (!lock.lock() || !QDir(g_shotFolder).removeRecursively() || !QDir().mkpath(g_shotFolder)) {
        std::fprintf(stderr, "cannot make the folder %s\n", g_shotFolder.toLocal8Bit().constData());
        return 1;
    }

    qv::CQuorvaneApp app(false);
    if (!app.InitInstance({}))
        return 1;
    qv::CMainFrame& frame = *app.GetMainWnd();
    frame.resize(1100, 760);
    bool ok = true;

    // Menu 129: the TIN window made at start-up. An analysis item whose
    // handler is not built yet is disabled, yet it can be highlighted and
    // shows its prompt.
    ok &= Save(ShotWithMenu(frame, "Matching", "Feature Point", 32878), folder + "/mainframe_menu129.png");

    // F1 on a highlighted item opens the help window on its page.
    ok &= Save(ShotWithMenu(frame, "&File", "", qv::ID_FILE_PRINT_SETUP, true), folder + "/help_f1_print_setup.png");
    if (qv::CHelpWindow* help = frame.GetHelpWindow())
        help->hide();

    // Menu 130: a stereogram in an image window.
    qv::PackedDib stereo;
    qv::CChildFrame* image = app.m_pDibTemplate->OpenDocumentFile({});
    if (image && qv::MakeStereoGramDib(DepthMap(540, 300), stereo) == 0) {
        image->GetDibDoc()->SetDib(std::move(stereo));
        image->GetDibDoc()->InitDibData();
        image->GetDibDoc()->SetTitle("relief_SRD.bmp");
        image->UpdateTitle();
        image->GetImageView()->UpdateScrollSizes();
        image->resize(600, 380);
        frame.UpdateFrameTitle();
    }
    ok &= Save(ShotWithMenu(frame, "&View", "", qv::ID_VIEW_ZOOMIN), folder + "/mainframe_menu130.png");

    // The toolbar, at its size and enlarged four times so its icons can be seen.
    {
        QToolBar* bar = frame.ToolBar();
        int nRight = 0;
        for (QAction* a : bar->actions())
            if (QWidget* w = bar->widgetForAction(a))
                nRight = std::max(nRight, w->geometry().right());
        const QPixmap toolbar = bar->grab(QRect(0, 0, nRight + 4, bar->height()));
        ok &= Save(toolbar, folder + "/toolbar.png");
        ok &= Save(toolbar.scaled(toolbar.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation),
                   folder + "/toolbar_x4.png");
    }

    // An image window with overlays and the pixel read-out.
    CloseWindows(frame, false);
    ShowOverlayPicture(app, frame);
    frame.UpdateCommandUI();
    ok &= Save(frame.grab(), folder + "/imagewindow_overlays.png");

    // The TIN window's drawing, graph window and print preview, with the
    // image windows closed.
    CloseWindows(frame, false);
    ok &= TinWindowShots(app, frame, folder);

    // The vector commands' image windows.
    CloseWindows(frame, true);
    ok &= VectorShots(app, frame, folder);

    // TIN > Create TIN on a points file, its two file dialogs answered, then
    // File/Open of the TIN it wrote, with the other windows closed.
    CloseWindows(frame, true);
    ok &= CreateTinShot(app, frame, folder);

    // Check Plate on a plate scan, over the TIN window.
    ok &= CheckPlateShot(app, frame, folder);

    // The image commands, run on the view of that TIN window.
    ok &= ImageCommandShots(app, frame, folder);

    // The matching exam's four windows and the segments profile, in the
    // TIN window, with the image windows closed.
    CloseWindows(frame, false);
    ok &= MatchingShots(app, frame, folder);

    // Menu 128: every window closed.
    CloseWindows(frame, true);
    ok &= Save(ShotWithMenu(frame, "&File", "", qv::ID_FILE_OPEN), folder + "/mainframe_menu128.png");

    app.ExitInstance();
    QDir(g_shotFolder).removeRecursively();
    return ok ? 0 : 1;
}
