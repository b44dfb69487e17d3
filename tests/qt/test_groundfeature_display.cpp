// Feature-point pairs and ground points in the program's own image windows,
// under the offscreen platform: One Image Points on the test bed's normal
// pair (the targets' centres listed in the left image) marks its pairs in
// the two photo windows, Show Ground Pts labels the targets' ground points
// over the left photo; the pictures are saved to the folder named by
// QV_SCREENSHOT_DIR when it is set.
#include "qt/ChildFrame.h"
#include "qt/DibViewWidget.h"
#include "qt/MainFrame.h"
#include "qt/QuorvaneApp.h"
#include "qt/TinViewWidget.h"

#include "dib/DibDoc.h"
#include "platform/CLocale.h"
#include "platform/ScriptedInteraction.h"

#include "NormalPairBed.h"
#include "QtTestApp.h"
#include "QvTestSupport.h"

#include <gtest/gtest.h>

#include <QPixmap>
#include <QSettings>

#include <cstdlib>
#include <filesystem>

using namespace qvtest;
namespace fs = std::filesystem;

namespace {

void Settle()
{
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void SaveShot(QWidget& w, const char* name)
{
    const char* dir = std::getenv("QV_SCREENSHOT_DIR");
    if (dir && *dir) {
        EXPECT_TRUE(w.grab().save(QString::fromLocal8Bit(dir) + "/" + name, "PNG"));
    }
}

// What a command left in an image window of the scripted backend.
struct CWindowContent {
    std::string title;
    qv::PackedDib dib;
    std::vector<double> points;
    std::vector<qv::DibLabel> labels;
};

CWindowContent ContentOf(const qv::CImageWindowRef& wnd)
{
    CWindowContent c;
    if (const qv::CDibDoc* doc = wnd.Doc()) {
        c.title = wnd.Window()->GetTitle();
        c.dib = doc->GetDibBlock();
        c.points = doc->m_pointXY;
        c.labels = doc->m_labels;
    }
    return c;
}

// The content in a new MDI image window at the zoom, labels shown.
qv::CChildFrame* ShowInChild(qv::CQuorvaneApp& app, CWindowContent c, double dZoom, int x, int y, int w, int h)
{
    qv::CChildFrame* child = app.m_pDibTemplate->OpenDocumentFile({});
    if (!child || c.dib.empty())
        return nullptr;
    qv::CDibDoc* doc = child->GetDibDoc();
    doc->SetDib(std::move(c.dib));
    doc->InitDibData();
    doc->SetTitle(c.title);
    doc->m_pointXY = std::move(c.points);
    doc->m_labels = std::move(c.labels);
    child->UpdateTitle();
    child->GetImageView()->Model().m_bShowLabels = 1;
    child->GetImageView()->Model().SetZoom(dZoom);
    child->GetImageView()->UpdateScrollSizes();
    child->showNormal();
    child->setGeometry(x, y, w, h);
    return child;
}

} // namespace

TEST(GroundFeatureDisplay, PairsAndGroundPointsOverThePhotos)
{
    QtTestApp();
    Scratch dir("qv_groundfeature_display");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir.File("settings")));
    const CNormalBed& nb = NormalBed();
    for (const std::string& f : {nb.files.m_strLeft, nb.files.m_strRight, nb.files.m_strLeftOrn, nb.files.m_strRightOrn})
        fs::copy_file(f, dir.Path() / fs::path(f).filename());
    const std::string left = dir.File("normal_left.lan"), right = dir.File("normal_right.lan");

    // The targets' centres in the left raster, and their ground points with
    // their ids as values.
    const std::vector<CTargetObs> seen = ObserveTargets(nb.bed.Targets(), nb.pair.m_left, 40);
    ASSERT_GE(seen.size(), 4u);
    std::string list;
    CTinPoints ground(int(seen.size()));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        list += qv::FormatC("%zu %.6f %.6f\n", i, seen[i].m_dRasterCol, seen[i].m_dRasterRow);
        ground.SetPoint(int(i), seen[i].m_P.x, seen[i].m_P.y, seen[i].m_P.z, seen[i].m_nTarget, int(i));
    }
    WriteAllText(dir.File("normal_left_Pt.txt"), list);
    ground.UpdateExtent();
    ASSERT_GT(ground.Save(dir.File("targets.pts")), 0);

    qv::CQuorvaneApp app(true);
    ASSERT_TRUE(app.InitInstance({}));
    qv::CMainFrame& frame = *app.GetMainWnd();
    frame.resize(1100, 760);
    qv::CChildFrame* tinChild = frame.ActiveChild();
    ASSERT_TRUE(tinChild && tinChild->GetTinView());
    qv::CQuorvaneView& view = tinChild->GetTinView()->Model();

    CWindowContent leftPairs, rightPairs, groundPts;
    {
        const fs::path previous = fs::current_path();
        fs::current_path(dir.Path());
        qv::CScriptedUiGuard ui;
        ui->ExpectDialog("Inputs for matching", {{"Left Image:", left}, {"Right Image:", right}});
        ui->ExpectValue("Please input initial column offset", "-460");
        ui->ExpectValue("Please input max row disparity", "3");
        view.OnMatchOneImagePoints();
        leftPairs = ContentOf(view.m_pLeftView);
        rightPairs = ContentOf(view.m_pRightView);

        CErdasImage image;
        ASSERT_EQ(image.Open(left), 1);
        view.m_pImageView = view.OpenImageWindow(qv::AppImageTemplate(), &image);
        ASSERT_TRUE(view.m_pImageView);
        view.m_pImageView.Window()->SetTitle(left);
        ui->ExpectFile("Open", dir.File("targets.pts"));
        view.OnExamShowGroundPoints();
        groundPts = ContentOf(view.m_pImageView);
        EXPECT_TRUE(ui->Failures().empty()) << ::testing::PrintToString(ui->Failures());
        for (const qv::CImageWindowRef* w : {&view.m_pLeftView, &view.m_pRightView, &view.m_pImageView})
            if (qv::IImageWindow* p = w->Window())
                p->Close();
        fs::current_path(previous);
    }
    // Pairs to show; each ground point lands on its target's centre in the
    // left photo.
    EXPECT_GE(leftPairs.labels.size(), 4u);
    EXPECT_EQ(leftPairs.labels.size(), rightPairs.labels.size());
    ASSERT_EQ(groundPts.labels.size(), seen.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_NEAR(groundPts.labels[i].x, seen[i].m_dRasterCol, 1e-6);
        EXPECT_NEAR(groundPts.labels[i].y, seen[i].m_dRasterRow, 1e-6);
        EXPECT_EQ(groundPts.labels[i].text, qv::FormatC("%.2f", double(seen[i].m_nTarget)));
    }

    qv::CChildFrame* l = ShowInChild(app, leftPairs, 0.45, 10, 10, 520, 420);
    qv::CChildFrame* r = ShowInChild(app, rightPairs, 0.45, 540, 10, 520, 420);
    ASSERT_TRUE(l && r);
    Settle();
    SaveShot(frame, "featurepoint_pairs.png");
    l->close();
    r->close();
    qv::CChildFrame* g = ShowInChild(app, groundPts, 0.6, 10, 10, 760, 660);
    ASSERT_TRUE(g);
    Settle();
    SaveShot(frame, "groundpoints_labels.png");
    g->close();
    Settle();
    app.ExitInstance();
}
