// The stereo display in the program's own windows, under the offscreen
// platform: the test bed's normal pair shown with ShowMatchedPairs in two
// MDI image windows placed side by side; D, the wheel and the image
// window's arrow keys sent as Qt events reach the cursor; the pictures of
// both are saved to the folder named by QV_SCREENSHOT_DIR when it is set,
// the match pairs' labels checked in what the windows show.
#include "qt/ChildFrame.h"
#include "qt/DibViewWidget.h"
#include "qt/MainFrame.h"
#include "qt/QuorvaneApp.h"
#include "qt/TinViewWidget.h"

#include "NormalPairBed.h"
#include "OverlayPixels.h"
#include "QtTestApp.h"
#include "QvTestSupport.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QPixmap>
#include <QSettings>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace qvtest;

namespace {

void Settle()
{
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void PressKey(QWidget* w, int key)
{
    QKeyEvent ev(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}

void Wheel(QWidget* w, int delta)
{
    QWheelEvent ev(QPointF(10, 10), w->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &ev);
}

void SaveShot(QWidget& w, const char* name)
{
    const char* dir = std::getenv("QV_SCREENSHOT_DIR");
    if (dir && *dir) {
        EXPECT_TRUE(w.grab().save(QString::fromLocal8Bit(dir) + "/" + name, "PNG"));
    }
}

} // namespace

TEST(StereoDisplay, CursorAndMatchPairsInTheProgramsWindows)
{
    QtTestApp();
    Scratch dir("qv_stereodisplay");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir.File("settings")));
    qv::CQuorvaneApp app(true);
    ASSERT_TRUE(app.InitInstance({}));
    qv::CMainFrame& frame = *app.GetMainWnd();
    frame.resize(1100, 760);
    qv::CChildFrame* tinChild = frame.ActiveChild();
    ASSERT_TRUE(tinChild && tinChild->GetTinView());
    qv::CTinViewWidget* tinWidget = tinChild->GetTinView();
    qv::CQuorvaneView& view = tinWidget->Model();

    CNormalPhotos photos;
    CStereoPair::CPhotoLoan loan(view.m_stereo, photos.left.get(), photos.right.get());
    ASSERT_EQ(view.m_stereo.ComputeBaseline(), 1);
    const CNormalBed& nb = NormalBed();
    // The targets both photos see, as pairs at the generator's positions.
    std::vector<CMatchPair> seen;
    std::vector<CVec3> grounds;
    for (const CTarget& t : nb.bed.Targets()) {
        const CVec3 P{t.m_P.x, t.m_P.y, nb.bed.Scene().Height(t.m_P.x, t.m_P.y)};
        double lc = 0, lr = 0, rc = 0, rr = 0, lx = 0, ly = 0, rx = 0, ry = 0;
        if (!nb.pair.m_left.GroundToPixel(P, &lc, &lr) || !nb.pair.m_right.GroundToPixel(P, &rc, &rr)
            || !nb.pair.m_left.InRaster(lc, lr, 60) || !nb.pair.m_right.InRaster(rc, rr, 60))
            continue;
        nb.pair.m_left.FrameToRaster(lc, lr, &lx, &ly);
        nb.pair.m_right.FrameToRaster(rc, rr, &rx, &ry);
        seen.emplace_back(t.m_nId, CPoint2D(lx, ly), CPoint2D(rx, ry), 1.0);
        grounds.push_back(P);
    }
    // Three of them close enough together for one window of each photo to
    // show them all (the windows below show some 490 x 350 pixels).
    auto span = [](double a, double b, double c) { return std::max({a, b, c}) - std::min({a, b, c}); };
    std::vector<CMatchPair> pairs;
    for (std::size_t i = 0; i < seen.size() && pairs.empty(); ++i)
        for (std::size_t j = i + 1; j < seen.size() && pairs.empty(); ++j)
            for (std::size_t k = j + 1; k < seen.size() && pairs.empty(); ++k) {
                const CMatchPair &a = seen[i], &b = seen[j], &c = seen[k];
                if (span(a.m_ptLeft.x, b.m_ptLeft.x, c.m_ptLeft.x) < 380
                    && span(a.m_ptLeft.y, b.m_ptLeft.y, c.m_ptLeft.y) < 240
                    && span(a.m_ptRight.x, b.m_ptRight.x, c.m_ptRight.x) < 380
                    && span(a.m_ptRight.y, b.m_ptRight.y, c.m_ptRight.y) < 240) {
                    pairs = {a, b, c};
                    view.m_stereo.m_ptExam = CPoint3D(grounds[i].x, grounds[i].y, grounds[i].z);
                }
            }
    ASSERT_EQ(pairs.size(), 3u);
    ASSERT_EQ(view.ShowMatchedPairs(photos.left.get(), photos.right.get(), pairs), 1);
    Settle();
    std::vector<qv::CChildFrame*> images;
    for (qv::CChildFrame* c : frame.Children())
        if (c->GetDibDoc())
            images.push_back(c);
    ASSERT_EQ(images.size(), 2u);
    qv::CChildFrame* leftChild = images[0]->GetDibDoc() == view.m_pLeftView.Doc() ? images[0] : images[1];
    qv::CChildFrame* rightChild = leftChild == images[0] ? images[1] : images[0];
    // Side by side, half the screen high, the left one left of the right one.
    EXPECT_LT(leftChild->geometry().right(), rightChild->geometry().left());
    EXPECT_EQ(leftChild->geometry().top(), 160);
    EXPECT_EQ(view.m_pLeftView.Doc()->m_labels.size(), 3u);
    EXPECT_EQ(view.m_pRightView.Doc()->m_labels[2].text, "2");
    leftChild->setGeometry(10, 10, 520, 400);
    rightChild->setGeometry(540, 10, 520, 400);
    Settle();
    // Each window centred on its three points; the picture shows every pair
    // labelled in both windows.
    for (bool bRight : {false, true}) {
        qv::CImageViewWidget* w = (bRight ? rightChild : leftChild)->GetImageView();
        double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
        for (const CMatchPair& p : pairs) {
            const CPoint2D& q = bRight ? p.m_ptRight : p.m_ptLeft;
            x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
        }
        w->Model().CenterOn(static_cast<int>((x0 + x1) / 2), static_cast<int>((y0 + y1) / 2));
    }
    Settle();
    EXPECT_EQ(LabelsInView(*leftChild->GetImageView()), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(LabelsInView(*rightChild->GetImageView()), (std::vector<std::string>{"0", "1", "2"}));
    SaveShot(frame, "stereo_matchpairs.png");

    // The cursor: D through the TIN window, crosses drawn in both windows.
    for (qv::CChildFrame* c : images) {
        c->GetImageView()->Model().m_bShowMarkers = 1;
        c->GetImageView()->Model().SetZoom(4.0);
        c->GetImageView()->UpdateScrollSizes();
    }
    const double x0 = view.m_stereo.m_ptExam.x, z0 = view.m_stereo.m_ptExam.z;
    for (int i = 0; i < 3; ++i)
        PressKey(tinWidget, Qt::Key_D);
    EXPECT_DOUBLE_EQ(view.m_stereo.m_ptExam.x, x0 + 3.0);
    ASSERT_EQ(view.m_pLeftView.Doc()->m_markerXY.size(), 2u);
    ASSERT_EQ(view.m_pRightView.Doc()->m_markerXY.size(), 2u);
    Wheel(tinWidget->viewport(), 120);
    EXPECT_NEAR(view.m_stereo.m_ptExam.z, z0 + 0.06, 1e-9);
    EXPECT_EQ(frame.GetPaneText(0).substr(0, 1), "(");
    // The left image window's arrow key moves its cross; the cursor follows.
    const double lx = view.m_pLeftView.Doc()->m_markerXY[0];
    PressKey(leftChild->GetImageView(), Qt::Key_Right);
    EXPECT_DOUBLE_EQ(view.m_pLeftView.Doc()->m_markerXY[0], lx + 1.0);
    EXPECT_GT(view.m_stereo.m_ptExam.z, z0 + 0.06);
    Settle();
    SaveShot(frame, "stereo_cursor.png");

    for (qv::CChildFrame* c : images) {
        c->GetDibDoc()->SetModifiedFlag(false);
        c->close();
    }
    Settle();
    // Closed windows: D still moves the cursor, nothing else happens.
    const double x1 = view.m_stereo.m_ptExam.x;
    PressKey(tinWidget, Qt::Key_D);
    EXPECT_DOUBLE_EQ(view.m_stereo.m_ptExam.x, x1 + 1.0);
    EXPECT_FALSE(view.m_pLeftView);
    app.ExitInstance();
}
