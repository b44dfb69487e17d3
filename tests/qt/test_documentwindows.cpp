// Image windows (zoom with real scroll bars, read-outs in the status bar,
// overlays, keys) and the TIN window's File/Save, under the offscreen platform.
#include "../shell/ViewTestSupport.h"
#include "dib/Dib.h"
#include "erdasimg/ErdasImage.h"
#include "platform/Interaction.h"
#include "platform/ScriptedInteraction.h"
#include "qt/ChildFrame.h"
#include "qt/MainFrame.h"
#include "qt/QtDialogs.h"
#include "qt/QtWindows.h"
#include "qt/QuorvaneApp.h"
#include "qt/ViewPrinting.h"
#include "shell/CommandIds.h"

#include "FileDialogAnswer.h"
#include "QvTestSupport.h"
#include "PrintPreviewShot.h"
#include "QtTestApp.h"
#include "TestBed.h"
#include "WhenModal.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Settings in the scratch folder, so no test touches the user's own.
class DocumentWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qvtest::QtTestApp();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(m_dir.File("settings")));
    }
    std::string File(const std::string& name) const { return m_dir.File(name); }

    qvtest::Scratch m_dir{"qv_docwin"};
};

void Settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// A bitmap file of w x h pixels; pixel(x, y) (y from the top) gives red,
// green, blue (24 bits) or the grey index (8 bits, in red).
void WriteBitmap(const std::string& path, int w, int h, int bits,
                 const std::function<std::array<int, 3>(int, int)>& pixel)
{
    qv::DibInfoHeader hdr;
    hdr.biWidth = w;
    hdr.biHeight = h;
    hdr.biBitCount = static_cast<std::uint16_t>(bits);
    const std::size_t colors = bits == 8 ? 256 : 0;
    qv::PackedDib dib(40 + 4 * colors + qv::DibRowStride(w, static_cast<unsigned>(bits)) * static_cast<std::size_t>(h), 0);
    qv::DibPutInfoHeader(dib.data(), hdr);
    for (std::size_t i = 0; i < colors; ++i)
        for (std::size_t c = 0; c < 3; ++c)
            dib[40 + 4 * i + c] = static_cast<std::uint8_t>(i);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::array<int, 3> v = pixel(x, y);
            const std::uint8_t p[3] = {static_cast<std::uint8_t>(v[0]), static_cast<std::uint8_t>(v[1]),
                                       static_cast<std::uint8_t>(v[2])};
            qv::DibSetPixel(dib.data(), x, h - 1 - y, p);
        }
    ASSERT_EQ(qv::DibWrite(path, dib.data()), 1);
}

void MoveMouse(QWidget* w, int x, int y)
{
    QMouseEvent ev(QEvent::MouseMove, QPointF(x, y), w->mapToGlobal(QPointF(x, y)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}

void PressKey(QWidget* w, int key)
{
    QKeyEvent ev(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}

int Clamp(int v, int total, int client) { return std::clamp(v, 0, std::max(0, total - client)); }

TEST_F(DocumentWindowTest, ImageOpensInAChildAndZoomsByTheScrollRules)
{
    qv::CScriptedUiGuard g;
    qv::CQuorvaneApp app(false);
    ASSERT_TRUE(app.InitInstance({}));
    qv::CMainFrame* frame = app.GetMainWnd();
    const int W = 300, H = 200;
    const std::string bmp = File("photo.bmp");
    WriteBitmap(bmp, W, H, 24, [](int x, int y) { return std::array<int, 3>{x % 256, y % 256, (x + y) % 256}; });
    qv::CChildFrame* image = app.m_pDibTemplate->OpenDocumentFile(bmp);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(frame->ActiveChild(), image);
    EXPECT_EQ(image->Kind(), qv::WindowKind::Image);
    EXPECT_EQ(frame->CurrentMenuId(), qv::IDR_IMAGETYPE);
    image->resize(260, 190);
    Settle();

    qv::CImageViewWidget* view = image->GetImageView();
    const qv::CDibView& model = view->Model();
    QScrollBar* hbar = view->horizontalScrollBar();
    QScrollBar* vbar = view->verticalScrollBar();
    const int cw = view->viewport()->width(), ch = view->viewport()->height();
    ASSERT_LT(cw, W);
    ASSERT_LT(ch, H);
    EXPECT_EQ(model.GetClientSize(), (qv::CDibSize{cw, ch}));
    EXPECT_EQ(hbar->maximum(), W - cw);
    EXPECT_EQ(vbar->maximum(), H - ch);

    // The user scrolls; the view follows.
    hbar->setValue(30);
    vbar->setValue(20);
    EXPECT_EQ(model.GetScrollPosition(), (qv::CDibPoint{30, 20}));

    auto expectAt = [&](int x, int y, const char* what) {
        EXPECT_EQ(model.GetScrollPosition(), (qv::CDibPoint{x, y})) << what;
        EXPECT_EQ(hbar->value(), x) << what;
        EXPECT_EQ(vbar->value(), y) << what;
    };
    // Zoom In: the middle of the window stays on the same image point.
    int x = 30, y = 20;
    ASSERT_TRUE(frame->OnCommand(qv::ID_VIEW_ZOOMIN));
    x = Clamp(static_cast<int>(std::trunc((x + cw / 2.0) * 2 - cw / 2.0)), 2 * W, cw);
    y = Clamp(static_cast<int>(std::trunc((y + ch / 2.0) * 2 - ch / 2.0)), 2 * H, ch);
    expectAt(x, y, "zoom in");
    EXPECT_NEAR((x + cw / 2.0) / 2.0, 30 + cw / 2.0, 0.5);
    EXPECT_EQ(hbar->maximum(), 2 * W - cw);

    // Zoom Out back to 1.
    ASSERT_TRUE(frame->OnCommand(qv::ID_VIEW_ZOOMOUT));
    x = Clamp(static_cast<int>(std::trunc((x + cw / 2.0) / 2 - cw / 2.0)), W, cw);
    y = Clamp(static_cast<int>(std::trunc((y + ch / 2.0) / 2 - ch / 2.0)), H, ch);
    expectAt(x, y, "zoom out");
    EXPECT_DOUBLE_EQ(view->GetZoom(), 1.0);

    // Zoom 1:5 places the positions as Zoom In does (scaled by the step 2).
    ASSERT_TRUE(frame->OnCommand(qv::ID_VIEW_ZOOM1TO5));
    EXPECT_DOUBLE_EQ(view->GetZoom(), 5.0);
    x = Clamp(static_cast<int>(std::trunc((x + cw / 2.0) * 2 - cw / 2.0)), 5 * W, cw);
    y = Clamp(static_cast<int>(std::trunc((y + ch / 2.0) * 2 - ch / 2.0)), 5 * H, ch);
    expectAt(x, y, "zoom 1:5");
    EXPECT_EQ(hbar->maximum(), 5 * W - cw);

    // Scroll far, then Zoom 1:1: the positions are left to the scroll clamp.
    hbar->setValue(900);
    vbar->setValue(700);
    ASSERT_TRUE(frame->OnCommand(qv::ID_VIEW_ZOOM1TO1));
    expectAt(W - cw, H - ch, "zoom 1:1");
    EXPECT_DOUBLE_EQ(view->GetZoom(), 1.0);

    // What the window shows is the picture at that place.
    const QImage shot = view->viewport()->grab().toImage();
    const int px = W - cw + 5, py = H - ch + 7;
    EXPECT_EQ(QColor(shot.pixel(5, 7)), QColor(px % 256, py % 256, (px + py) % 256));
    EXPECT_TRUE(g->Failures().empty());
    app.ExitInstance();
}

TEST_F(DocumentWindowTest, ReadOutsOfBothWindowsShowInPaneZero)
{
    qv::CQuorvaneApp app(true); // the program's own backend writes the status bar
    ASSERT_TRUE(app.InitInstance({}));
    qv::CMainFrame* frame = app.GetMainWnd();
    const std::string colour = File("colour.bmp");
    WriteBitmap(colour, 20, 10, 24, [](int x, int y) { return std::array<int, 3>{10 * x, 20 * y, 255 - x}; });
    const std::string grey = File("grey.bmp");
    WriteBitmap(grey, 16, 12, 8, [](int x, int y) { return std::array<int, 3>{x + 16 * y, 0, 0}; });

    qv::CChildFrame* left = app.m_pDibTemplate->OpenDocumentFile(colour);
    ASSERT_NE(left, nullptr);
    QWidget* lv = left->GetImageView()->viewport();
    MoveMouse(lv, 3, 2);
    EXPECT_EQ(frame->GetPaneText(0), "(col:3, row:2) (30,40,252)");
    ASSERT_TRUE(frame->OnCommand(qv::ID_VIEW_ZOOMIN));
    MoveMouse(lv, 7, 5); // zoom 2: image (3, 2)
    EXPECT_EQ(frame->GetPaneText(0), "(col:3, row:2) (30,40,252)");
    MoveMouse(lv, 45, 3); // beyond the right edge
    EXPECT_EQ(frame->GetPaneText(0), "(col:22, row:1)(Out of range)");

    // The right window of a pair writes part 1; both read-outs stand side by side.
    qv::CChildFrame* right = app.m_pDibTemplate->OpenDocumentFile(grey);
    ASSERT_NE(right, nullptr);
    right->GetImageView()->Model().m_nPaneSlot = 1;
    MoveMouse(right->GetImageView()->viewport(), 5, 1);
    EXPECT_EQ(frame->GetPaneText(0), "(col:22, row:1)(Out of range)(col:5, row:1) (21)");
    MoveMouse(lv, 0, 0);
    EXPECT_EQ(frame->GetPaneText(0), "(col:0, row:0) (0,0,255)(col:5, row:1) (21)");
    app.ExitInstance();
}

// Red, green, blue of a grabbed pixel.
std::array<int, 3> At(const QImage& img, int x, int y)
{
    const QColor c(img.pixel(x, y));
    return {c.red(), c.green(), c.blue()};
}

int CountColour(const QImage& img, QRect r, std::array<int, 3> rgb)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += At(img, x, y) == rgb;
    return n;
}

TEST_F(DocumentWindowTest, OverlaysAreDrawnAndKeysMoveTheFirstMarker)
{
    qv::CScriptedUiGuard g;
    qv::CQuorvaneApp app(false);
    ASSERT_TRUE(app.InitInstance({}));
    const std::string bmp = File("grey.bmp");
    WriteBitmap(bmp, 90, 60, 8, [](int, int) { return std::array<int, 3>{90, 0, 0}; });
    qv::CChildFrame* image = app.m_pDibTemplate->OpenDocumentFile(bmp);
    ASSERT_NE(image, nullptr);
    image->resize(400, 300);
    Settle();
    qv::CImageViewWidget* view = image->GetImageView();
    qv::CDibDoc* doc = image->GetDibDoc();
    ASSERT_TRUE(app.GetMainWnd()->OnCommand(qv::ID_VIEW_ZOOMIN)); // zoom 2, the picture fits
    doc->m_markerXY = {10.0, 8.0};
    doc->m_polylines = {{1.0, 2.0, 30.0, 28.0, 30.0}}; // green, along image row 30
    doc->m_pointXY = {40.0, 5.0};
    doc->m_labels = {qv::DibLabel{2.0, 40.0, "AB"}};
    view->Model().m_bShowMarkers = 1;
    view->viewport()->repaint();

    const std::array<int, 3> red{255, 0, 0}, green{0, 255, 0}, cyan{0, 255, 255}, grey{90, 90, 90};
    QImage shot = view->viewport()->grab().toImage();
    EXPECT_EQ(At(shot, 20, 16), red);  // the cross's middle (10, 8) x 2
    EXPECT_EQ(At(shot, 17, 16), red);  // its arm, 1.5 image pixels to the left
    EXPECT_EQ(At(shot, 20, 19), red);
    EXPECT_EQ(At(shot, 20, 25), grey);
    EXPECT_EQ(At(shot, 30, 60), green);
    EXPECT_EQ(At(shot, 81, 11), cyan); // a point with one polyline present, at its pixel's centre
    const QRect labelArea(4, 80, 40, 20);
    EXPECT_GT(CountColour(shot, labelArea, red), 5);

    // Right moves the first marker one pixel; nothing scrolls.
    const qv::CDibPoint before = view->Model().GetScrollPosition();
    view->setFocus();
    PressKey(view, Qt::Key_Right);
    EXPECT_EQ(doc->m_markerXY[0], 11.0);
    EXPECT_EQ(doc->m_markerXY[1], 8.0);
    EXPECT_EQ(view->Model().GetScrollPosition(), before);
    view->viewport()->repaint();
    shot = view->viewport()->grab().toImage();
    EXPECT_EQ(At(shot, 22, 16), red);
    EXPECT_EQ(At(shot, 17, 16), grey);

    // L hides the labels and leaves the rest.
    PressKey(view, Qt::Key_L);
    view->viewport()->repaint();
    shot = view->viewport()->grab().toImage();
    EXPECT_EQ(CountColour(shot, labelArea, red), 0);
    EXPECT_EQ(At(shot, 30, 60), green);
    EXPECT_EQ(At(shot, 22, 16), red);
    app.ExitInstance();
}

bool Near(const QImage& img, int x, int y, std::array<int, 3> rgb, int tolerance)
{
    const std::array<int, 3> c = At(img, x, y);
    return std::abs(c[0] - rgb[0]) <= tolerance && std::abs(c[1] - rgb[1]) <= tolerance &&
           std::abs(c[2] - rgb[2]) <= tolerance;
}

// The pixels of a colour within a tolerance, in a rectangle (cut to the image).
int CountNear(const QImage& img, QRect r, std::array<int, 3> rgb, int tolerance = 24)
{
    r &= img.rect();
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += Near(img, x, y, rgb, tolerance);
    return n;
}

// The bounding box of the pixels of a colour (within a tolerance).
QRect BoundsOf(const QImage& img, std::array<int, 3> rgb)
{
    int x0 = img.width(), y0 = img.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (Near(img, x, y, rgb, 24)) {
                x0 = std::min(x0, x), y0 = std::min(y0, y);
                x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    return x1 < 0 ? QRect() : QRect(QPoint(x0, y0), QPoint(x1, y1));
}

// An image window of a 90 x 60 picture in one colour, with a cross marker,
// a green polyline and a label, as an image command leaves it.
qv::CChildFrame* OpenMarkedPicture(qv::CQuorvaneApp& app, const std::string& bmp, std::array<int, 3> colour)
{
    WriteBitmap(bmp, 90, 60, 24, [colour](int, int) { return colour; });
    qv::CChildFrame* image = app.m_pDibTemplate->OpenDocumentFile(bmp);
    if (!image)
        return nullptr;
    qv::CDibDoc* doc = image->GetDibDoc();
    doc->m_markerXY = {30.0, 20.0};
    doc->m_polylines = {{1.0, 45.0, 40.0, 85.0, 40.0}}; // green, along image row 40
    doc->m_labels = {qv::DibLabel{5.0, 45.0, "AB"}};
    image->GetImageView()->Model().m_bShowMarkers = 1;
    image->GetImageView()->SetZoom(2.0); // the screen's zoom does not matter on paper
    return image;
}

TEST_F(DocumentWindowTest, ImageWindowPrintsThePictureAcrossThePageWithItsOverlays)
{
    const std::string pdftoppm = "/usr/bin/pdftoppm";
    if (!fs::exists(pdftoppm))
        GTEST_SKIP() << "poppler-utils (pdftoppm) is not installed";
    qv::CScriptedUiGuard g;
    qv::CQuorvaneApp app(false);
    ASSERT_TRUE(app.InitInstance({}));
    qv::CMainFrame* frame = app.GetMainWnd();
    const std::array<int, 3> blue{60, 90, 200}, red{255, 0, 0}, green{0, 255, 0};
    qv::CChildFrame* image = OpenMarkedPicture(app, File("marked.bmp"), blue);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(frame->ActiveChild(), image);
    frame->UpdateCommandUI();
    for (int nId : {qv::ID_FILE_PRINT, qv::ID_FILE_PRINT_PREVIEW}) {
        ASSERT_EQ(frame->MenuActions(nId).size(), 1u) << nId;
        EXPECT_TRUE(frame->MenuActions(nId).front()->isEnabled()) << nId;
    }

    // The printer chosen in Print Setup, writing a PDF file.
    QPrinter& printer = *app.GetPrinter();
    ASSERT_EQ(&image->GetImageView()->Printer(), &printer);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const struct {
        QPageSize::PageSizeId size;
        QPageLayout::Orientation orientation;
    } pages[] = {{QPageSize::A4, QPageLayout::Portrait}, {QPageSize::A5, QPageLayout::Landscape}};
    constexpr double R = 100.0; // raster dots per inch
    for (const auto& page : pages) {
        SCOPED_TRACE(QPageSize::name(page.size).toStdString());
        printer.setPageSize(QPageSize(page.size));
        printer.setPageOrientation(page.orientation);
        const std::string pdf = File("marked.pdf");
        fs::remove(pdf);
        g->ExpectFile("Print to File", pdf);
        ASSERT_TRUE(frame->OnCommand(qv::ID_FILE_PRINT));
        EXPECT_TRUE(g->Failures().empty());
        ASSERT_TRUE(fs::exists(pdf));
        const qvtest::ProcessResult info = qvtest::RunCommand("/usr/bin/pdfinfo '" + pdf + "'");
        EXPECT_NE(info.output.find("Pages:           1\n"), std::string::npos) << info.output;
        EXPECT_NE(info.output.find("Title:           marked.bmp\n"), std::string::npos) << info.output;
        const std::string png = File("marked");
        const qvtest::ProcessResult r =
            qvtest::RunCommand(pdftoppm + " -r 100 -aaVector no -singlefile -png '" + pdf + "' '" + png + "'");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const QImage shot = QImage(QString::fromStdString(png + ".png")).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(shot.isNull());

        // The whole paper, and on it the picture from the printable area's
        // top-left corner across its width (page width x vertical dpi /
        // horizontal dpi gives its height in proportion).
        const QSizeF paper = printer.pageLayout().fullRectPoints().size();
        EXPECT_NEAR(shot.width(), paper.width() * R / 72.0, 1.0);
        EXPECT_NEAR(shot.height(), paper.height() * R / 72.0, 1.0);
        const QRectF area = printer.pageLayout().paintRectPoints();
        const double dots = R / printer.logicalDpiX(); // raster pixels per printer pixel
        const double pageW = printer.width();
        const double pageH = std::trunc(60.0 * pageW * printer.logicalDpiY() / (90.0 * printer.logicalDpiX()));
        const QRectF want(area.left() * R / 72.0, area.top() * R / 72.0, pageW * dots, pageH * dots);
        const QRect got = BoundsOf(shot, blue);
        EXPECT_NEAR(got.left(), want.left(), 1.5);
        EXPECT_NEAR(got.top(), want.top(), 1.5);
        EXPECT_NEAR(got.right() + 1, want.right(), 1.5);
        EXPECT_NEAR(got.bottom() + 1, want.bottom(), 1.5);

        // The overlays lie on the pixels they mark.
        const double s = want.width() / 90.0; // raster pixels per image pixel
        auto at = [&](double x, double y) { return QPoint(int(want.left() + x * s), int(want.top() + y * s)); };
        const QPoint cross = at(30.0, 20.0);
        EXPECT_GT(CountNear(shot, QRect(cross - QPoint(int(s), 1), QSize(2 * int(s), 3)), red), 0); // its arm
        EXPECT_GT(CountNear(shot, QRect(cross - QPoint(1, int(s)), QSize(3, 2 * int(s))), red), 0);
        EXPECT_GT(CountNear(shot, QRect(at(60.0, 40.0) - QPoint(0, 1), QSize(int(10 * s), 3)), green), 5);
        EXPECT_EQ(CountNear(shot, QRect(at(60.0, 30.0), QSize(int(10 * s), int(5 * s))), green), 0);
        const QRect label(at(5.0, 45.0), QSize(int(std::max(6.0 * s, 30.0)), int(std::max(4.0 * s, 20.0))));
        EXPECT_GT(CountNear(shot, label, red), 10);
        EXPECT_EQ(CountNear(shot, QRect(at(5.0, 30.0), QSize(int(10 * s), int(5 * s))), red), 0);
    }
    EXPECT_TRUE(g->Failures().empty());
    app.ExitInstance();
}

TEST_F(DocumentWindowTest, ImageWindowPrintPreviewShowsThePage)
{
    qv::CScriptedUiGuard g;
    qv::CQuorvaneApp app(false);
    ASSERT_TRUE(app.InitInstance({}));
    const std::array<int, 3> blue{60, 90, 200};
    qv::CChildFrame* image = OpenMarkedPicture(app, File("marked.bmp"), blue);
    ASSERT_NE(image, nullptr);
    const qvtest::PrintPreviewShot shot =
        qvtest::GrabPrintPreview([&] { return app.GetMainWnd()->OnCommand(qv::ID_FILE_PRINT_PREVIEW); });
    ASSERT_TRUE(shot.bOpened);
    EXPECT_EQ(shot.title, "Print Preview");
    EXPECT_EQ(shot.nPages, 1);
    EXPECT_GT(CountNear(shot.image, shot.image.rect(), blue, 30), 100); // the picture on the page
    EXPECT_TRUE(g->Failures().empty());
    app.ExitInstance();
}

TEST_F(DocumentWindowTest, TinWindowSavesTheTinAndItsVertices)
{
    qv::CScriptedUiGuard g;
    // One counter-clockwise triangle.
    std::vector<std::uint8_t> tin;
    auto put = [&tin](const void* p, std::size_t n) {
        tin.insert(tin.end(), static_cast<const std::uint8_t*>(p), static_cast<const std::uint8_t*>(p) + n);
    };
    const std::int32_t n = 1;
    put(&n, 4);
    const double corners[3][2] = {{0.0, 0.0}, {10.0, 0.0}, {0.0, 10.0}};
    for (std::int32_t id = 0; id < 3; ++id) {
        const double xyzw[4] = {corners[id][0], corners[id][1], 5.0 + id, 0.0};
        put(&id, 4);
        put(xyzw, sizeof xyzw);
    }
    const std::string path = File("site.tin");
    qvtest::WriteAllBytes(path, tin.data(), tin.size());
    qv::CQuorvaneApp app(false);
    ASSERT_TRUE(app.InitInstance({QString::fromStdString(path)}));
    qv::CMainFrame* frame = app.GetMainWnd();
    frame->UpdateCommandUI();
    ASSERT_FALSE(frame->MenuActions(qv::ID_FILE_SAVE_AS).empty());
    EXPECT_TRUE(frame->MenuActions(qv::ID_FILE_SAVE_AS).front()->isEnabled());
    EXPECT_TRUE(frame->ToolBarAction(qv::ID_FILE_SAVE)->isEnabled());

    // Save As: asked with the TIN filter; the window takes the new name.
    const std::string copy = File("copy.tin");
    g->ExpectFile("Save As", copy);
    EXPECT_TRUE(frame->OnCommand(qv::ID_FILE_SAVE_AS));
    EXPECT_TRUE(g->Failures().empty());
    const auto files = g->EventsOf("file");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].Field("filter"), "Files(*.tin)|*.tin|All Files (*.*)|*.*||");
    EXPECT_EQ(qvtest::ReadAllBytes(copy), tin);
    EXPECT_TRUE(fs::exists(File("copy_filted.pts")));
    EXPECT_EQ(frame->ActiveChild()->GetDocTitle(), "copy.tin");
    EXPECT_EQ(app.RecentFiles().Entries().front(), copy);

    // Save writes to the document's path without asking.
    fs::remove(copy);
    EXPECT_TRUE(frame->OnCommand(qv::ID_FILE_SAVE));
    EXPECT_EQ(qvtest::ReadAllBytes(copy), tin);
    EXPECT_TRUE(g->QueueEmpty());
    EXPECT_TRUE(g->Failures().empty());
    app.ExitInstance();
}

// A raster file of 40 x 30 bytes, as Show Image reads it.
std::string WriteRaster(const std::string& path)
{
    CErdasImage img;
    if (!qvtest::MakeByteImage(img, 40, 30, 1, [](int, int r, int c) { return double((r * 7 + c) % 251); }) ||
        img.WriteImage(path) != ERDAS_WRITE_LAN_OK)
        ADD_FAILURE() << "cannot write " << path;
    return path;
}

// What the save dialog and the boxes after it showed.
struct SaveAnswers {
    std::string proposed;         // the name the save dialog offered
    std::string folder;           // the folder it opened in
    std::string refusal;          // the text of the program's own box, if one showed
    std::string replaceQuestion;  // Qt's question whether to replace the file, if it was asked
};

// Notes the name and folder a save dialog offers.
void NoteOffer(QFileDialog* fd, SaveAnswers& seen)
{
    if (auto* name = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        seen.proposed = name->text().toStdString();
    seen.folder = fd->directory().absolutePath().toStdString();
}

bool IsSaveDialog(QWidget* w)
{
    auto* fd = qobject_cast<QFileDialog*>(w);
    return fd && fd->acceptMode() == QFileDialog::AcceptSave;
}

// Answers the next save dialog with a path, as its Save button does. When
// Qt asks whether to replace an existing file, the answer is Yes, and the
// question is noted: a test can tell whether it was asked at all.
void AnswerSaveDialog(const std::string& answer, SaveAnswers& seen)
{
    qvtest::WhenModal(IsSaveDialog, [answer, &seen](QWidget* w) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        NoteOffer(fd, seen);
        // Lives as long as the dialog: the question can only come while it is open.
        auto* watch = new QTimer(fd);
        QObject::connect(watch, &QTimer::timeout, [watch, &seen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box && box->isVisible() && box->text().contains(QStringLiteral("already exists"))) {
                watch->stop();
                seen.replaceQuestion = box->text().toStdString();
                box->button(QMessageBox::Yes)->click();
            }
        });
        watch->start(10);
        qvtest::ChooseFileAndAccept(fd, answer);
    });
}

// Notes what the next save dialog offers and cancels it.
void CancelSaveDialog(SaveAnswers& seen)
{
    qvtest::WhenModal(IsSaveDialog, [&seen](QWidget* w) {
        NoteOffer(qobject_cast<QFileDialog*>(w), seen);
        static_cast<QDialog*>(w)->reject();
    });
}

// Takes note of the text of the next message box that holds a phrase, and closes it with a button.
void AnswerBox(const QString& phrase, QMessageBox::StandardButton button, std::string& text)
{
    qvtest::WhenModal(
        [phrase](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            return box && box->text().contains(phrase);
        },
        [button, &text](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            text = box->text().toStdString();
            box->button(button)->click();
        });
}

// Image > Show Image on a raster, its open dialog answered as a user would.
bool ShowRaster(qv::CMainFrame& frame, const std::string& path)
{
    qvtest::WhenModal([](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; },
                      [path](QWidget* w) { qvtest::ChooseFileAndAccept(qobject_cast<QFileDialog*>(w), path); });
    constexpr int kShowImage = 32868;
    return frame.OnCommand(kShowImage);
}

// Show Image titles its window with the raster's path. Saving the window
// offers a bitmap named after the raster, never the raster itself; a name
// that is the raster is refused with the shared message, and the raster
// stays as it was. Everything goes through the program's own Qt dialogs.
TEST_F(DocumentWindowTest, SavingAShownRasterOffersABitmapAndNeverReplacesTheRaster)
{
    qv::CQuorvaneApp app(true);
    ASSERT_TRUE(app.InitInstance({}));
    qv::CMainFrame* frame = app.GetMainWnd();
    const std::string lan = WriteRaster(File("scene.lan"));
    const std::vector<std::uint8_t> raster = qvtest::ReadAllBytes(lan);

    ASSERT_TRUE(ShowRaster(*frame, lan));
    qv::CChildFrame* image = frame->ActiveChild();
    ASSERT_NE(image->GetDibDoc(), nullptr);
    EXPECT_EQ(image->GetDocTitle(), lan);
    // The main window's title follows at once.
    EXPECT_EQ(frame->windowTitle().toStdString(), "Quorvane - " + lan);

    SaveAnswers seen;
    AnswerSaveDialog(lan, seen);
    AnswerBox(QStringLiteral("would replace"), QMessageBox::Ok, seen.refusal);
    EXPECT_TRUE(frame->OnCommand(qv::ID_FILE_SAVE));
    EXPECT_EQ(seen.proposed, "scene.bmp");
    EXPECT_EQ(seen.refusal, "Output file " + lan + " would replace an input file!");
    EXPECT_EQ(seen.replaceQuestion, ""); // refused before Qt asks to replace it
    EXPECT_TRUE(qvtest::ReadAllBytes(lan) == raster) << "the raster changed";
    EXPECT_EQ(image->GetDocTitle(), lan); // still unsaved

    // Another name is written, as a bitmap of the picture.
    const std::string bmp = File("shown.bmp");
    SaveAnswers again;
    AnswerSaveDialog(bmp, again);
    EXPECT_TRUE(frame->OnCommand(qv::ID_FILE_SAVE));
    EXPECT_EQ(again.proposed, "scene.bmp");
    const std::vector<std::uint8_t> written = qvtest::ReadAllBytes(bmp);
    EXPECT_EQ(qv::DibReadMemory(written.data(), written.size()), image->GetDibDoc()->GetDibBlock());
    EXPECT_EQ(image->GetDocTitle(), "shown.bmp");
    EXPECT_TRUE(qvtest::ReadAllBytes(lan) == raster) << "the raster changed";
    app.ExitInstance();
}

// A picture pasted over a shown raster, then the window closed: the save the
// close asks for offers the bitmap name, refuses the raster and keeps the
// window open with its picture.
TEST_F(DocumentWindowTest, ClosingAPastedRasterWindowNeverReplacesTheRaster)
{
    QGuiApplication::clipboard()->clear();
    qv::CQuorvaneApp app(true);
    ASSERT_TRUE(app.InitInstance({}));
    qv::CMainFrame* frame = app.GetMainWnd();
    const std::string lan = WriteRaster(File("site.v2.lan"));
    const std::vector<std::uint8_t> raster = qvtest::ReadAllBytes(lan);
    ASSERT_TRUE(ShowRaster(*frame, lan));
    QPointer<qv::CChildFrame> image = frame->ActiveChild();
    ASSERT_NE(image->GetDibDoc(), nullptr);
    QImage picture(6, 4, QImage::Format_RGB32);
    picture.fill(qRgb(10, 200, 30));
    QGuiApplication::clipboard()->setImage(picture);
    ASSERT_TRUE(frame->OnCommand(qv::ID_EDIT_PASTE));
    ASSERT_TRUE(image->IsDocModified());

    std::string question;
    SaveAnswers seen;
    AnswerBox(QStringLiteral("Save changes"), QMessageBox::Yes, question);
    AnswerSaveDialog(lan, seen);
    AnswerBox(QStringLiteral("would replace"), QMessageBox::Ok, seen.refusal);
    image->close();
    QApplication::processEvents();
    EXPECT_EQ(question, "Save changes to " + lan + "?");
    EXPECT_EQ(seen.proposed, "site.v2.bmp");
    EXPECT_EQ(seen.refusal, "Output file " + lan + " would replace an input file!");
    EXPECT_EQ(seen.replaceQuestion, "");
    EXPECT_TRUE(qvtest::ReadAllBytes(lan) == raster) << "the raster changed";
    ASSERT_FALSE(image.isNull()); // the close was given up
    EXPECT_TRUE(image->IsDocModified());
    EXPECT_EQ(qv::DibWidth(image->GetDibDoc()->GetDib()), 6);

    image->GetDibDoc()->SetModifiedFlag(false);
    QGuiApplication::clipboard()->clear();
    app.ExitInstance();
}

// A byte raster of 64 x 64 pixels with its orientation file ("<stem>.ORN"),
// one photo of a pair Matching Exam reads.
std::string WriteExamPhoto(const std::string& stem, int seed)
{
    CErdasImage img;
    const std::string lan = stem + ".lan";
    if (!qvtest::MakeByteImage(img, 64, 64, 1, [seed](int, int r, int c) { return double((r * 13 + c * seed) % 251); })
        || img.WriteImage(lan) != ERDAS_WRITE_LAN_OK)
        ADD_FAILURE() << "cannot write " << lan;
    static const qvtest::CTestBed bed;
    EXPECT_TRUE(bed.WriteOrientation(0, stem + ".ORN", lan));
    return lan;
}

// Matching > Exams > Matching Exam through the program's own dialogs: the
// inputs dialog answered with the pair, Cancel at its match point file.
bool RunMatchingExam(qv::CMainFrame& frame, const std::string& left, const std::string& right)
{
    qvtest::WhenModal([](QWidget* w) { return dynamic_cast<CQtDialog*>(w) != nullptr; },
                      [left, right](QWidget* w) {
                          auto* d = dynamic_cast<CQtDialog*>(w);
                          d->Edit(1000)->setText(QString::fromStdString(left));
                          d->Edit(1002)->setText(QString::fromStdString(right));
                          d->Buttons()->button(QDialogButtonBox::Ok)->click();
                      });
    qvtest::WhenModal(
        [](QWidget* w) {
            auto* fd = qobject_cast<QFileDialog*>(w);
            return fd && fd->acceptMode() == QFileDialog::AcceptOpen;
        },
        [](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    constexpr int kMatchingExam = 32806;
    return frame.OnCommand(kMatchingExam);
}

qv::CChildFrame* ImageChildTitled(qv::CMainFrame& frame, const std::string& title)
{
    for (qv::CChildFrame* c : frame.Children())
        if (c->GetDibDoc() && c->GetDocTitle() == title)
            return c;
    return nullptr;
}

// File > Save As in a window, answered with a path; what the dialogs showed.
SaveAnswers SaveWindowAs(qv::CMainFrame& frame, qv::CChildFrame* child, const std::string& path)
{
    SaveAnswers seen;
    frame.MdiArea()->setActiveSubWindow(child);
    AnswerSaveDialog(path, seen);
    AnswerBox(QStringLiteral("would replace"), QMessageBox::Ok, seen.refusal);
    EXPECT_TRUE(frame.OnCommand(qv::ID_FILE_SAVE_AS));
    return seen;
}

// Matching Exam on a small pair opens the left photo, its patch, the right
// photo and its patch. No window saves over either photo: not the patch cut
// from the right photo, not the left photo's window; each is refused before
// Qt asks whether to replace the file, and nothing is written. With the
// photo windows closed, each patch still refuses the photo it was cut from.
TEST_F(DocumentWindowTest, MatchingExamWindowsNeverSaveOverEitherPhoto)
{
    qv::CQuorvaneApp app(true);
    ASSERT_TRUE(app.InitInstance({}));
    qv::CMainFrame* frame = app.GetMainWnd();
    const std::string left = WriteExamPhoto(File("exam_left"), 3), right = WriteExamPhoto(File("exam_right"), 5);
    const std::vector<std::uint8_t> leftBytes = qvtest::ReadAllBytes(left), rightBytes = qvtest::ReadAllBytes(right);
    ASSERT_TRUE(RunMatchingExam(*frame, left, right));
    QApplication::processEvents();

    auto expectRefused = [&](const std::string& title, const std::string& raster) {
        SCOPED_TRACE(title + " over " + raster);
        QPointer<qv::CChildFrame> child = ImageChildTitled(*frame, title);
        ASSERT_FALSE(child.isNull());
        const SaveAnswers seen = SaveWindowAs(*frame, child, raster);
        EXPECT_EQ(seen.refusal, "Output file " + raster + " would replace an input file!");
        EXPECT_EQ(seen.replaceQuestion, "");
        EXPECT_TRUE(qvtest::ReadAllBytes(left) == leftBytes) << "the left photo changed";
        EXPECT_TRUE(qvtest::ReadAllBytes(right) == rightBytes) << "the right photo changed";
        ASSERT_FALSE(child.isNull());
        EXPECT_EQ(child->GetDocTitle(), title); // still open, still unsaved
        EXPECT_TRUE(child->GetDibDoc()->GetPathName().empty());
    };
    const struct {
        const char* title;
        const std::string& raster;
    } allOpen[] = {
        {"Right Sub-Photo", right}, {"Left Photo", right}, {"Left Sub-Photo", right}, {"Right Photo", right},
        {"Right Sub-Photo", left},  {"Left Photo", left},  {"Left Sub-Photo", left},  {"Right Photo", left},
    };
    for (const auto& c : allOpen)
        expectRefused(c.title, c.raster);

    // Closing a changed window asks to save it; the save over the other
    // photo is refused and the window stays open.
    {
        QPointer<qv::CChildFrame> photo = ImageChildTitled(*frame, "Left Photo");
        ASSERT_FALSE(photo.isNull());
        photo->GetDibDoc()->SetModifiedFlag(true);
        std::string question;
        SaveAnswers seen;
        AnswerBox(QStringLiteral("Save changes"), QMessageBox::Yes, question);
        AnswerSaveDialog(right, seen);
        AnswerBox(QStringLiteral("would replace"), QMessageBox::Ok, seen.refusal);
        photo->close();
        QApplication::processEvents();
        EXPECT_EQ(question, "Save changes to Left Photo?");
        EXPECT_EQ(seen.refusal, "Output file " + right + " would replace an input file!");
        EXPECT_EQ(seen.replaceQuestion, "");
        EXPECT_TRUE(qvtest::ReadAllBytes(right) == rightBytes) << "the right photo changed";
        ASSERT_FALSE(photo.isNull()); // the close was given up
        photo->GetDibDoc()->SetModifiedFlag(false);
    }

    // The photo windows closed: each patch refuses its own photo.
    for (const char* title : {"Left Photo", "Right Photo"}) {
        qv::CChildFrame* photo = ImageChildTitled(*frame, title);
        ASSERT_NE(photo, nullptr) << title;
        photo->close();
    }
    QApplication::processEvents();
    ASSERT_EQ(ImageChildTitled(*frame, "Left Photo"), nullptr);
    expectRefused("Right Sub-Photo", right);
    expectRefused("Left Sub-Photo", left);

    // Another name is written, a bitmap of the patch.
    const std::string bmp = File("patch.bmp");
    const SaveAnswers saved = SaveWindowAs(*frame, ImageChildTitled(*frame, "Right Sub-Photo"), bmp);
    EXPECT_EQ(saved.refusal, "");
    EXPECT_TRUE(fs::exists(bmp));
    app.ExitInstance();
}

// Matching > Segments shows the pair's photos in windows of their own, apart
// from the main window. A bitmap saved from an image window of the main
// window over either photo is refused all the same, before Qt asks whether to
// replace the file, and nothing is written.
TEST_F(DocumentWindowTest, ABitmapNeverSavesOverAPhotoThatSegmentsShows)
{
    qv::CQuorvaneApp app(true);
    ASSERT_TRUE(app.InitInstance({}));
    qv::CMainFrame* frame = app.GetMainWnd();
    const std::string left = WriteExamPhoto(File("seg_left"), 3), right = WriteExamPhoto(File("seg_right"), 5);
    const std::vector<std::uint8_t> leftBytes = qvtest::ReadAllBytes(left), rightBytes = qvtest::ReadAllBytes(right);

    // The inputs dialog answered with the pair. The photos are shorter than
    // the row Segments analyses: a box for each.
    qvtest::WhenModal([](QWidget* w) { return dynamic_cast<CQtDialog*>(w) != nullptr; },
                      [left, right](QWidget* w) {
                          auto* d = dynamic_cast<CQtDialog*>(w);
                          d->Edit(1000)->setText(QString::fromStdString(left));
                          d->Edit(1002)->setText(QString::fromStdString(right));
                          d->Buttons()->button(QDialogButtonBox::Ok)->click();
                      });
    std::string leftRow, rightRow;
    AnswerBox(QStringLiteral("Row 960 is outside"), QMessageBox::Ok, leftRow);
    AnswerBox(QStringLiteral("Row 960 is outside"), QMessageBox::Ok, rightRow);
    constexpr int kSegments = 32816;
    ASSERT_TRUE(frame->OnCommand(kSegments));
    QApplication::processEvents();
    EXPECT_EQ(leftRow, "Row 960 is outside " + left);
    EXPECT_EQ(rightRow, "Row 960 is outside " + right);
    // Both photos stand in windows outside the main window's area.
    ASSERT_EQ(CQtImageFrame::OpenDocuments().size(), 2u);
    EXPECT_EQ(ImageChildTitled(*frame, "Left Photo"), nullptr);
    EXPECT_EQ(ImageChildTitled(*frame, "Right Photo"), nullptr);

    // An image window of the main window, made from another raster.
    const std::string other = WriteRaster(File("other.lan"));
    ASSERT_TRUE(ShowRaster(*frame, other));
    QPointer<qv::CChildFrame> image = ImageChildTitled(*frame, other);
    ASSERT_FALSE(image.isNull());
    for (const std::string& photo : {left, right}) {
        SCOPED_TRACE(photo);
        const SaveAnswers seen = SaveWindowAs(*frame, image, photo);
        EXPECT_EQ(seen.refusal, "Output file " + photo + " would replace an input file!");
        EXPECT_EQ(seen.replaceQuestion, "");
        EXPECT_TRUE(qvtest::ReadAllBytes(left) == leftBytes) << "the left photo changed";
        EXPECT_TRUE(qvtest::ReadAllBytes(right) == rightBytes) << "the right photo changed";
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image->GetDocTitle(), other); // still unsaved
    }
    app.ExitInstance();
}

// A bitmap opened under one name of a file is saved to that file under its
// other name (a symbolic link and the file it names, either way round) while
// another window shows the file under the first name: the file is the
// document's own, known as the same file and not by the text of its path. Qt
// asks whether to replace it, and the file (not the link) takes the picture.
TEST_F(DocumentWindowTest, ABitmapIsSavedToItsOwnFileUnderTheNameOfALink)
{
    const std::string real = File("real.bmp"), link = File("link.bmp");
    const struct {
        const std::string& shown;
        const std::string& opened;
        const std::string& savedAs;
    } cases[] = {{real, link, real}, {link, real, link}};
    for (const auto& c : cases) {
        SCOPED_TRACE("opened as " + c.opened + ", saved as " + c.savedAs);
        fs::remove(real);
        fs::remove(link);
        WriteBitmap(real, 8, 6, 24, [](int x, int y) { return std::array<int, 3>{x * 30, y * 40, 100}; });
        fs::create_symlink("real.bmp", link);
        QGuiApplication::clipboard()->clear();
        qv::CQuorvaneApp app(true);
        ASSERT_TRUE(app.InitInstance({}));
        qv::CMainFrame* frame = app.GetMainWnd();
        ASSERT_TRUE(ShowRaster(*frame, c.shown));
        ASSERT_NE(ImageChildTitled(*frame, c.shown), nullptr);
        qv::CChildFrame* bitmap = app.m_pDibTemplate->OpenDocumentFile(c.opened);
        ASSERT_NE(bitmap, nullptr);
        ASSERT_NE(bitmap->GetDibDoc(), nullptr);
        QImage picture(6, 4, QImage::Format_RGB32);
        picture.fill(qRgb(10, 200, 30));
        QGuiApplication::clipboard()->setImage(picture);
        frame->MdiArea()->setActiveSubWindow(bitmap);
        ASSERT_TRUE(frame->OnCommand(qv::ID_EDIT_PASTE));
        ASSERT_EQ(qv::DibWidth(bitmap->GetDibDoc()->GetDib()), 6);

        const SaveAnswers seen = SaveWindowAs(*frame, bitmap, c.savedAs);
        EXPECT_EQ(seen.refusal, "");
        EXPECT_EQ(seen.replaceQuestion.rfind(fs::path(c.savedAs).filename().string() + " already exists", 0), 0u)
            << seen.replaceQuestion;
        EXPECT_TRUE(fs::is_symlink(link));
        const std::vector<std::uint8_t> written = qvtest::ReadAllBytes(real);
        EXPECT_EQ(qv::DibReadMemory(written.data(), written.size()), bitmap->GetDibDoc()->GetDibBlock());
        EXPECT_FALSE(bitmap->IsDocModified());
        QGuiApplication::clipboard()->clear();
        app.ExitInstance();
    }
}

// Print to File offers the file name of the window's title with ".pdf" in
// place of its suffix, in the folder of the last file chosen in any file
// dialog: for an image window (titled with its raster's path) and for a TIN
// window (read from another folder, without a file dialog).
TEST_F(DocumentWindowTest, PrintToFileOffersTheTitleAsPdfInTheLastFolder)
{
    qv::CQuorvaneApp app(true);
    ASSERT_TRUE(app.InitInstance({}));
    qv::CMainFrame* frame = app.GetMainWnd();
    app.GetPrinter()->setOutputFormat(QPrinter::PdfFormat);
    fs::create_directories(File("rasters"));
    const std::string lan = WriteRaster(File("rasters/scene.v1.lan"));
    ASSERT_TRUE(ShowRaster(*frame, lan)); // chosen in the open dialog
    const fs::path lastFolder = fs::canonical(File("rasters"));

    // A TIN of one triangle, in the scratch folder itself.
    std::vector<std::uint8_t> tin;
    auto put = [&tin](const void* p, std::size_t n) {
        tin.insert(tin.end(), static_cast<const std::uint8_t*>(p), static_cast<const std::uint8_t*>(p) + n);
    };
    const std::int32_t n = 1;
    put(&n, 4);
    for (std::int32_t id = 0; id < 3; ++id) {
        const double xyzw[4] = {id == 1 ? 10.0 : 0.0, id == 2 ? 10.0 : 0.0, 5.0, 0.0};
        put(&id, 4);
        put(xyzw, sizeof xyzw);
    }
    const std::string tinPath = File("site.v2.tin");
    qvtest::WriteAllBytes(tinPath, tin.data(), tin.size());
    qv::CChildFrame* image = frame->ActiveChild();
    std::string tinBox;
    AnswerBox(QStringLiteral("triangles:"), QMessageBox::Ok, tinBox);
    ASSERT_NE(app.OpenDocumentFile(tinPath), nullptr);
    qv::CChildFrame* tinWindow = frame->ActiveChild();
    ASSERT_NE(tinWindow, image);

    const struct {
        qv::CChildFrame* window;
        const char* offered;
    } cases[] = {{image, "scene.v1.pdf"}, {tinWindow, "site.v2.pdf"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offered);
        frame->MdiArea()->setActiveSubWindow(c.window);
        SaveAnswers seen;
        CancelSaveDialog(seen);
        EXPECT_TRUE(frame->OnCommand(qv::ID_FILE_PRINT));
        EXPECT_EQ(seen.proposed, c.offered);
        EXPECT_EQ(fs::weakly_canonical(seen.folder), lastFolder);
        EXPECT_FALSE(fs::exists(File(std::string("rasters/") + c.offered))); // Cancel prints nothing
    }

    // The name for other titles.
    const struct {
        const char* title;
        const char* name;
    } names[] = {{"/data/scene.lan", "scene.pdf"}, {"Quorvane1", "Quorvane1.pdf"}, {"/data.v1/scene", "scene.pdf"},
                 {"", "untitled.pdf"},               {"/data/.lan", "untitled.pdf"}};
    for (const auto& c : names)
        EXPECT_EQ(qv::PdfNameForTitle(c.title), c.name) << c.title;
    app.ExitInstance();
}

} // namespace
