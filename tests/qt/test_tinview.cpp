// The TIN window under the offscreen platform: the drawing shown (red edges,
// green selection) against the TIN's own drawing, Up and Down with real
// scroll bars, the graph window over the client area, printing to a PDF file
// and the print preview.
#include "../shell/ViewTestSupport.h"
#include "QvTestSupport.h"

#include "erdasimg/ErdasImage.h"
#include "platform/BufferPainter.h"
#include "platform/ScriptedInteraction.h"
#include "qt/ChildFrame.h"
#include "qt/MainFrame.h"
#include "qt/QuorvaneApp.h"
#include "qt/QtInteraction.h"
#include "qt/QtPainter.h"
#include "qt/QtWindows.h"
#include "qt/TinViewWidget.h"
#include "shell/CommandIds.h"
#include "tin/TIN.h"

#include "PrintPreviewShot.h"
#include "QtTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>

#include <memory>
#include <string>

using namespace qv;

namespace {

class TinViewTest : public ::testing::Test {
protected:
    void SetUp() override { qvtest::QtTestApp(); }
    // A document of a jittered grid TIN.
    std::shared_ptr<CQuorvaneDoc> OpenTin(int cols, int rows, double spacing)
    {
        const std::string path = m_dir.File("site.tin");
        qvtest::WriteTinFile(path, qvtest::JitteredGridTin(cols, rows, spacing, 2000.0, 3000.0));
        auto doc = std::make_shared<CQuorvaneDoc>();
        EXPECT_TRUE(doc->OnOpenDocument(path));
        doc->SetPathName(path);
        return doc;
    }
    void Press(QWidget* w, int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    }

    qvtest::Scratch m_dir{"qv_tinview"};
};

// The TIN's own drawing (every edge, red) of the part of the drawing a
// window of the size shows at the scroll position.
QImage Reference(const CTin& tin, double scale, QSize size, CDibPoint at)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    CBufferPainter dc(reinterpret_cast<std::uint32_t*>(img.bits()), img.width(), img.height(),
                      std::size_t(img.bytesPerLine() / 4), at.x, at.y);
    tin.DrawTin(&dc, scale, PaintPen{PaintRgb(255, 0, 0), 1});
    return img;
}

} // namespace

TEST_F(TinViewTest, ShowsTheTinInRedItsSelectionInGreenAndZoomsWithUpAndDown)
{
    CScriptedUiGuard ui;
    auto doc = OpenTin(60, 40, 5.0); // 300 x 200
    CChildFrame frame(doc);
    frame.resize(260, 200);
    frame.show();
    QApplication::processEvents();
    CTinViewWidget* view = frame.GetTinView();
    ASSERT_NE(view, nullptr);
    QWidget* port = view->viewport();
    const QSize client = port->size();
    EXPECT_EQ(view->Model().GetClientSize(), (CDibSize{client.width(), client.height()}));
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 300 - client.width());

    // What the window shows is the TIN's own drawing.
    view->horizontalScrollBar()->setValue(25);
    view->verticalScrollBar()->setValue(10);
    QApplication::processEvents();
    EXPECT_EQ(view->Model().GetScrollPosition(), (CDibPoint{25, 10}));
    QImage shown = port->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(shown == Reference(*doc->GetTin(), 1.0, client, CDibPoint{25, 10}));

    // Up three times: scale 8, the scroll area eight times, the same relative position.
    for (int i = 0; i < 3; ++i)
        Press(view, Qt::Key_Up);
    QApplication::processEvents();
    EXPECT_EQ(view->Model().m_dScale, 8.0);
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 2400 - client.width());
    EXPECT_EQ(view->verticalScrollBar()->maximum(), 1600 - client.height());
    EXPECT_EQ(view->horizontalScrollBar()->value(), 200);
    EXPECT_EQ(view->verticalScrollBar()->value(), 80);
    shown = port->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(shown == Reference(*doc->GetTin(), 8.0, client, CDibPoint{200, 80}));
    Press(view, Qt::Key_Down);
    QApplication::processEvents();
    EXPECT_EQ(view->Model().m_dScale, 4.0);
    EXPECT_EQ(view->horizontalScrollBar()->value(), 100);

    // A selection is drawn in green over the edges.
    doc->GetTin()->m_selected = {4680, 4681, 4682}; // the north-west corner, in view
    view->Model().ScrollToPosition(CDibPoint{0, 0});
    view->OnUpdate();
    QApplication::processEvents();
    shown = port->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int nGreen = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            nGreen += (shown.pixel(x, y) & 0xFFFFFF) == 0x00FF00u;
    EXPECT_GT(nGreen, 0);
}

TEST_F(TinViewTest, TheGraphCoversTheClientAreaFromTheFirstPlot)
{
    std::shared_ptr<CQuorvaneDoc> doc;
    {
        CScriptedUiGuard ui; // reading the TIN shows its counts in a box
        doc = OpenTin(10, 10, 5.0);
    }
    CQtInteraction qtUi; // graph windows of the program's own
    SetUi(&qtUi);
    {
        CChildFrame frame(doc);
        frame.resize(400, 300);
        frame.show();
        QApplication::processEvents();
        CTinViewWidget* view = frame.GetTinView();
        EXPECT_EQ(view->GraphWidget(), nullptr);
        const double x[4] = {0.5, 1.5, 2.5, 3.5};
        const int n[4] = {3, 7, 4, 1};
        ASSERT_EQ(view->Model().PlotHistogram(0, 4, x, n), 1);
        QApplication::processEvents();
        QWidget* graph = view->GraphWidget();
        ASSERT_NE(graph, nullptr);
        EXPECT_EQ(graph->parentWidget(), view->viewport());
        EXPECT_TRUE(graph->isVisible());
        EXPECT_EQ(graph->geometry(), view->viewport()->rect());
        frame.resize(520, 380);
        QApplication::processEvents();
        EXPECT_EQ(graph->geometry(), view->viewport()->rect());
        EXPECT_EQ(view->Model().m_graph.GetWindowRect(),
                  (PaintRect{0, 0, view->viewport()->width(), view->viewport()->height()}));
    }
    SetUi(nullptr);
}

TEST_F(TinViewTest, PrintsThePageAsTheScreenDrawsIt)
{
    CScriptedUiGuard ui;
    auto doc = OpenTin(30, 20, 4.0); // 120 x 80
    doc->GetTin()->m_selected = {5};
    CChildFrame frame(doc);
    frame.resize(200, 160);
    frame.show();
    QApplication::processEvents();
    CTinViewWidget* view = frame.GetTinView();
    Press(view, Qt::Key_Up); // scale 2: 240 x 160
    view->horizontalScrollBar()->setValue(40);

    // The page: the drawing from its top-left corner, whatever the scroll
    // position, the same lines as the screen's drawing of that part.
    QImage page(300, 200, QImage::Format_RGB32), screen(300, 200, QImage::Format_RGB32);
    page.fill(Qt::white);
    screen.fill(Qt::white);
    {
        QPainter p(&page);
        view->PaintPage(p, page.size());
    }
    {
        QPainter p(&screen);
        CQtPainter dc(p);
        CQuorvaneView whole(*doc);
        whole.m_dScale = 2.0;
        whole.SetClientSize(CDibSize{300, 200});
        whole.OnInitialUpdate();
        whole.OnDraw(dc);
    }
    EXPECT_TRUE(page == screen);

    // Printing to a PDF file (the printer of a window without the
    // application) asks its name and writes a PDF there.
    const std::string pdf = m_dir.File("site.pdf");
    qvtest::WriteAllText(pdf, "an older file");
    ui->ExpectFile("Print to File", pdf);
    ASSERT_TRUE(view->Commands().Invoke(ID_FILE_PRINT_DIRECT));
    EXPECT_TRUE(ui->Failures().empty());
    const std::string bytes = qvtest::ReadAllText(pdf);
    ASSERT_GT(bytes.size(), 100u);
    EXPECT_EQ(bytes.substr(0, 5), "%PDF-");
    // Cancel writes nothing.
    std::filesystem::remove(pdf);
    ui->ExpectFile("Print to File", "", IDCANCEL);
    ASSERT_TRUE(view->Commands().Invoke(ID_FILE_PRINT));
    EXPECT_FALSE(std::filesystem::exists(pdf));
}

TEST_F(TinViewTest, PrintPreviewShowsTheDrawingOnOnePage)
{
    CScriptedUiGuard ui;
    auto doc = OpenTin(30, 20, 4.0);
    CChildFrame frame(doc);
    frame.resize(200, 160);
    frame.show();
    QApplication::processEvents();
    CTinViewWidget* view = frame.GetTinView();
    const qvtest::PrintPreviewShot shot =
        qvtest::GrabPrintPreview([&] { return view->Commands().Invoke(ID_FILE_PRINT_PREVIEW); });
    ASSERT_TRUE(shot.bOpened);
    EXPECT_EQ(shot.title, "Print Preview");
    EXPECT_EQ(shot.nPages, 1);
    int nRed = 0;
    for (int y = 0; y < shot.image.height(); ++y)
        for (int x = 0; x < shot.image.width(); ++x) {
            const QColor c = shot.image.pixelColor(x, y);
            nRed += c.red() > 180 && c.green() < 120 && c.blue() < 120;
        }
    EXPECT_GT(nRed, 0);
}

TEST_F(TinViewTest, PaintingRunsNoOtherEventsUnderTheWaitCursor)
{
    std::shared_ptr<CQuorvaneDoc> doc;
    {
        CScriptedUiGuard ui;
        doc = OpenTin(10, 10, 5.0);
    }
    CQtInteraction qtUi; // its wait cursor paints what waits, except inside a paint
    SetUi(&qtUi);
    {
        CChildFrame frame(doc);
        frame.resize(300, 240);
        frame.show();
        QApplication::processEvents();
        // An event waiting while the window paints stays waiting.
        struct CCounter : QObject {
            int n = 0;
            bool event(QEvent* e) override
            {
                if (e->type() == QEvent::User)
                    ++n;
                return QObject::event(e);
            }
        } counter;
        QApplication::postEvent(&counter, new QEvent(QEvent::User));
        frame.GetTinView()->viewport()->repaint();
        EXPECT_EQ(counter.n, 0);
        QApplication::processEvents();
        EXPECT_EQ(counter.n, 1);
    }
    SetUi(nullptr);
}

TEST_F(TinViewTest, ImageWindowsOfTheViewAsMdiChildrenAndAsFramesOfItsOwn)
{
    CScriptedUiGuard scripted;
    CQuorvaneApp app(false);
    ASSERT_TRUE(app.InitInstance({})); // one new, empty TIN window
    CMainFrame* frame = app.GetMainWnd();
    CQtInteraction qtUi; // image windows of the program's own
    qtUi.SetParentWindow(frame);
    qtUi.SetImageWindowFactory([&app](const std::string& title) { return app.NewImageWindow(title); });
    SetUi(&qtUi);
    {
        CChildFrame* tinWindow = frame->ActiveChild();
        ASSERT_NE(tinWindow, nullptr);
        CQuorvaneView& view = tinWindow->GetTinView()->Model();
        CErdasImage img;
        ASSERT_TRUE(qvtest::MakeByteImage(img, 40, 30, 1, [](int, int r, int) { return double(r * 8); }));

        // Through the application's template: an MDI child showing the image.
        const std::size_t nChildren = frame->Children().size();
        CImageWindowRef child = view.OpenImageWindow(AppImageTemplate(), &img);
        ASSERT_TRUE(child);
        EXPECT_EQ(frame->Children().size(), nChildren + 1);
        EXPECT_EQ(child.Doc()->GetDibBlock(), img.CreateDib());
        EXPECT_EQ(child.View()->GetTotalSize(), (CDibSize{40, 30}));
        EXPECT_EQ(child.View()->m_pOwnerView, &view);
        child.Doc()->m_markerXY = {5.0, 5.0};

        // Through a template of the view's own: a top-level frame.
        view.m_pLeftTemplate = view.MakeImageTemplate();
        CImageWindowRef own = view.OpenImageWindow(*view.m_pLeftTemplate, &img);
        ASSERT_TRUE(own);
        auto* q = dynamic_cast<CQtImageFrame*>(own.Window());
        ASSERT_NE(q, nullptr);
        EXPECT_TRUE(q->Widget()->isWindow());
        EXPECT_EQ(frame->Children().size(), nChildren + 1);
        QPointer<QWidget> ownWidget(q->Widget());
        CDibView* childView = child.View();

        // Closing the TIN window closes the frame; the MDI child stays, and
        // its marker keys tell no owner any more.
        tinWindow->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        EXPECT_TRUE(ownWidget.isNull());
        ASSERT_EQ(frame->Children().size(), nChildren);
        EXPECT_EQ(childView->m_pOwnerView, nullptr);
        EXPECT_TRUE(childView->OnKeyDown(VK_RIGHT, 1, 0));
        CDibDoc* childDoc = childView->GetDocument();
        EXPECT_EQ(childDoc->m_markerXY, (std::vector<double>{6.0, 5.0}));
    }
    SetUi(&scripted.ui());
    app.ExitInstance();
}
