// The Matching menu (its Exams also under Utilities > Exams): commands that
// forward to the view's stereo pair, the matching exam and the segments
// profile; photo-based matching; feature-point matching; region disparity,
// object points and transformation fits.
//
// Each section holds its handlers and their help topics; the binding list at
// the end of the file has one block per section (see CommandsTin.cpp for a
// built example and docs/ARCHITECTURE.md for the steps).
#include "commands/CommandGroups.h"
#include "commands/CommandRegistry.h"
#include "commands/CommandSupport.h"
#include "commands/MatchingForwarderHelp.h"

#include "photogrammetry/StereoPair.h"
#include "shell/QuorvaneView.h"
#include "tin/TINPoints.h"

#include <string>
#include <utility>
#include <vector>

#include "commands/PlateTicks.h"
#include "dib/DibDoc.h"
#include "dib/DibView.h"
#include "numerics/Geometry.h"
#include "photogrammetry/PlateDetection.h"
#include "platform/PathName.h"

#include <cstdio>
#include <memory>

namespace qv {

// ===========================================================================
// Template matching and plate check
// ===========================================================================
// Template Matching, Exams > Check Plate

namespace {

constexpr const char kPlateControlFile[] =
    "The control-point file beside the image: the image's path up to the first '.' of its file name, then "
    "\".txt\" (for scan.01.lan the file scan.txt). A first line with the number of pairs (3 to 40) and the "
    "level whose ticks refit the transform (0 to 9), then one line per pair: plate x, plate y, image column, "
    "image row. The plate-to-image affine transform is fitted to the pairs.";

const HelpTopic kTemplateMatchingHelp{
    0, 0, "Template Matching",
    "Finds the ticks of the calibration plate's levels 8 and 9 in a scanned plate image. Each tick's position "
    "is predicted through the affine transform of the control-point file; a window of at most 11 x 11 pixels "
    "around it is searched for the darkest pixels, and of those the one where a cross template of the level "
    "correlates best is taken. The position is then refined: small marks (bars under 3 pixels wide and ticks "
    "under 7 pixels apart) from the grey profiles across their bars, each next tick of a side searched one "
    "spacing on from the previous one; larger marks by least-squares matching of the template. A tick whose "
    "window holds no candidate (off the image) starts from its prediction.\n\n"
    "A level is searched only when its marks are large enough for the image's pixel size (the XCELL of its "
    "header, plate units per pixel): 0.7 x (spacing - bar width) above the pixel size. The top and bottom "
    "sides use the template, the left and right sides the template turned a quarter.\n\n"
    "The image opens in a window where the candidates show as points and the refined ticks as red crosses. "
    "The transform is then refitted from the end ticks of the control level's sides and the tick report "
    "written.",
    "- An open dialog asks the plate image (Image Files); the file must exist. Cancel ends the command.\n"
    "- \"Open file <log> error!\" when the log beside the image cannot be created; nothing else is done.\n"
    "- The image's own message when it cannot be read; the command ends.\n"
    "- \"Open control points file <path> error!\" (OK and Cancel) when the control-point file cannot be read; "
    "the image window stays open and the log stays empty.",
    std::string("The plate image (LAN or a format GDAL reads). ") + kPlateControlFile,
    "- Beside the image, named from its path up to the first '.' of its file name: \"_match.log\" (for every "
    "tick \"level = L side = S:k\", the \"max:\" line with the candidate's column, row and correlation, -1 "
    "when there was none, and the least-squares trace) and \"_cross.txt\" (the tick report: per level and "
    "side the nominal tick, the detected column and row, and the nominal tick through the refitted "
    "transform).\n"
    "- In the current folder, for each searched level L: the template \"crossTemplate<L>.lan\" and the "
    "template turned a quarter \"crossTemplate_r<L>.lan\"."};

const HelpTopic kCheckPlateHelp{
    0, 0, "Check Plate",
    "Shows a scanned plate image with a red cross where every nominal tick of all ten plate levels falls under "
    "the affine transform of the control-point file, to check the control points before template matching.",
    "- An open dialog asks the plate image (Image Files); the file must exist. Cancel ends the command.\n"
    "- The image's own message when it cannot be read; the command ends.\n"
    "- \"Open control points file <path> error!\" (OK and Cancel) when the control-point file cannot be read; "
    "the window then shows the image without crosses.",
    std::string("The plate image (LAN or a format GDAL reads). ") + kPlateControlFile, "Nothing."};

struct CFileCloser {
    void operator()(std::FILE* fp) const { std::fclose(fp); }
};

// The plate image's open dialog; false on Cancel.
bool AskPlateImage(std::string& strPath)
{
    CFileDialog dlg(true, "lan", {}, OFN_FILEMUSTEXIST, g_strImageFileFilter);
    if (dlg.DoModal() != IDOK)
        return false;
    strPath = dlg.GetPathName();
    return true;
}

} // namespace

void CQuorvaneView::OnMatchTemplateMatching()
{
    std::string strImage;
    if (!AskPlateImage(strImage))
        return;
    const std::string strStem = CutAtFirstDotInName(strImage);
    const std::string strControl = strStem + ".txt";
    const std::string strLog = strStem + "_match.log";
    std::unique_ptr<std::FILE, CFileCloser> pLog(std::fopen(strLog.c_str(), "w"));
    if (!pLog) {
        AfxMessageBox(MsgOpenFile(strLog), MB_ICONEXCLAMATION);
        return;
    }

    CErdasImage image;
    if (image.Open(strImage) < 0)
        return;
    m_pImageView = OpenImageWindow(AppImageTemplate(), &image);

    CPlateDetector plate;
    plate.InitPlateLayout();
    if (plate.ReadControlPoints(strControl) < 0) {
        AfxMessageBox(MsgOpenControlPointsFile(strControl), MB_OKCANCEL);
        return;
    }

    {
        CWaitCursor wait;
        CDibDoc* pDoc = m_pImageView.Doc();
        CTickOverlays overlays;
        if (pDoc != nullptr)
            overlays = {&pDoc->m_pointXY, &pDoc->m_markerXY};
        SearchPlateTicks(image, plate, pLog.get(), overlays);
        if (CDibView* pView = m_pImageView.View())
            pView->m_bShowMarkers = 1;
        if (IImageWindow* pWnd = m_pImageView.Window())
            pWnd->Invalidate();
    }
    pLog.reset();

    plate.FitAffineFromTicks();
    plate.WriteTickReport(strStem + "_cross.txt");
}

void CQuorvaneView::OnExamCheckPlate()
{
    std::string strImage;
    if (!AskPlateImage(strImage))
        return;
    const std::string strControl = CutAtFirstDotInName(strImage) + ".txt";

    CErdasImage image;
    if (image.Open(strImage) < 0)
        return;
    m_pImageView = OpenImageWindow(AppImageTemplate(), &image);
    if (CDibView* pView = m_pImageView.View())
        pView->m_bShowMarkers = 1;

    CPlateDetector plate;
    plate.InitPlateLayout();
    if (plate.ReadControlPoints(strControl) < 0) {
        AfxMessageBox(MsgOpenControlPointsFile(strControl), MB_OKCANCEL);
        return;
    }
    CDibDoc* pDoc = m_pImageView.Doc();
    if (pDoc == nullptr)
        return;
    for (const auto& sides : plate.m_vFrames)
        for (const CPlateSideTicks& side : sides)
            for (const CPoint2D& tick : side.m_vNominal) {
                CPoint2D pt;
                AffineApply(tick.x, tick.y, &pt, plate.m_dAffine);
                pDoc->m_markerXY.push_back(pt.x);
                pDoc->m_markerXY.push_back(pt.y);
            }
    if (IImageWindow* pWnd = m_pImageView.Window())
        pWnd->Invalidate();
}

// ===========================================================================
// Epipolar images
// ===========================================================================
// Create Epipolar Images

// ===========================================================================
// Ground-based and vertical-line-locus matching; several models
// ===========================================================================
// Vertical Line Locus, VLL Test (Sequence Fnt), Ground-Based Matching (also
// the hidden id 32797), Match Muiti-Models

// ===========================================================================
// Ground points and feature-point matching
// ===========================================================================
// Exams > Show Ground Pts, Feature Point > One Image Points, Two Image Points,
// Two Image Invariant, Wavelet Analysis Based, Zero_Crossing Point,
// Zero_Crossing Pt Invariant

// ===========================================================================
// The matching exam and the segments profile
// ===========================================================================
// Exams > Matching Exam, Segments

// ===========================================================================
// Commands that forward to the stereo pair
// ===========================================================================
// Area Matching, Dense Match, Relaxation Match, Exams > Entropy Map and Exam
// Truth, Structural Feature Point, Struct Point Extract + Match, Feature Point
// + Object, Edges, Regions, Region Area, Object, Multi-Scale
//
// Each of these handlers hands its command to one method of the view's
// stereo pair, which asks its own inputs, loads the photos, matches, writes
// its files and shows its own messages. A handler adds at most the view's
// status bar (copied into the pair before the call, kept there for later
// commands) and local result lists that are dropped after the call; it shows
// nothing and does not look at the method's result.

void CQuorvaneView::OnMatchDynamicProgramming() { m_stereo.MatchDynamicProgramming(); }

void CQuorvaneView::OnMatchLcs() { m_stereo.MatchLCS(); }

void CQuorvaneView::OnMatchDynamicProgrammingMax() { m_stereo.MatchDPMax(); }

void CQuorvaneView::OnMatchDenseAreaCorrelation()
{
    m_stereo.m_pStatusBar = m_pStatusBar;
    m_stereo.MatchDenseCorrelation();
}

void CQuorvaneView::OnMatchDenseIterative()
{
    m_stereo.m_pStatusBar = m_pStatusBar;
    m_stereo.MatchDenseIterative();
}

void CQuorvaneView::OnMatchAreaCorrelation()
{
    m_stereo.m_pStatusBar = m_pStatusBar;
    // The accepted pairs and their ground points live only during the
    // call: the method writes what is kept.
    std::vector<CMatchPair> pairs;
    CTinPoints points;
    m_stereo.MatchAreaCC(&pairs, &points, true);
}

void CQuorvaneView::OnMatchAreaDifference() { m_stereo.MatchAreaDifference(); }

void CQuorvaneView::OnMatchAreaFeatureDifference() { m_stereo.MatchFeatureDifference(); }

void CQuorvaneView::OnMatchAreaFeatureCc() { m_stereo.MatchFeatureCC(); }

void CQuorvaneView::OnMatchTwoWay()
{
    m_stereo.m_pStatusBar = m_pStatusBar;
    std::vector<CMatchPair> forward, twoWay;
    m_stereo.MatchTwoWay(&forward, &twoWay, true, true, true);
}

void CQuorvaneView::OnMatchRelaxation() { m_stereo.MatchRelaxation(); }

void CQuorvaneView::OnMatchFeaturePointObject() { m_stereo.MatchFeaturePointsWithObjects(); }

void CQuorvaneView::OnMatchRegionArea()
{
    m_stereo.m_pStatusBar = m_pStatusBar;
    m_stereo.MatchRegionArea();
}

void CQuorvaneView::OnMatchRegions() { m_stereo.MatchRegions(); }

void CQuorvaneView::OnMatchObject() { m_stereo.MatchObjects(); }

void CQuorvaneView::OnMatchMultiScale()
{
    m_stereo.m_pStatusBar = m_pStatusBar;
    m_stereo.MatchMultiScale();
}

void CQuorvaneView::OnExamTruth()
{
    m_stereo.m_pStatusBar = m_pStatusBar;
    m_stereo.ExamTruthDisparity();
}

void CQuorvaneView::OnExamEntropyMap()
{
    m_stereo.m_pStatusBar = m_pStatusBar;
    m_stereo.ComputeEntropyMap();
}

// ===========================================================================
// Region disparity and object points
// ===========================================================================
// Estimate Region Disparity > Transform and Weighted Average, Exams > Filter
// Object Pts and Remove NonGround Object Pts

// ===========================================================================
// Transformation fits
// ===========================================================================
// Feature Point > RANSAC, Invariant Fit, Invariant Random Fit

// ===========================================================================
// Bindings
// ===========================================================================

void RegisterMatchingCommands([[maybe_unused]] CCommandRegistrar& r)
{
    // Template matching and plate check
    r.Add(QV_HANDLER(OnMatchTemplateMatching), ECommandGuard::None, kTemplateMatchingHelp);
    r.Add(QV_HANDLER(OnExamCheckPlate), ECommandGuard::None, kCheckPlateHelp);

    // Epipolar images

    // Ground-based and vertical-line-locus matching; several models

    // Ground points and feature-point matching

    // The matching exam and the segments profile

    // Commands that forward to the stereo pair
    r.Add(QV_HANDLER(OnMatchDynamicProgramming), ECommandGuard::None, kDynamicProgrammingHelp);
    r.Add(QV_HANDLER(OnMatchLcs), ECommandGuard::None, kLcsHelp);
    r.Add(QV_HANDLER(OnMatchDynamicProgrammingMax), ECommandGuard::None, kDPMaxHelp);
    r.Add(QV_HANDLER(OnMatchDenseAreaCorrelation), ECommandGuard::None, kDenseCorrelationHelp);
    r.Add(QV_HANDLER(OnMatchDenseIterative), ECommandGuard::None, kDenseIterativeHelp);
    r.Add(QV_HANDLER(OnMatchAreaCorrelation), ECommandGuard::None, kAreaCorrelationHelp);
    r.Add(QV_HANDLER(OnMatchAreaDifference), ECommandGuard::None, kAreaDifferenceHelp);
    r.Add(QV_HANDLER(OnMatchAreaFeatureDifference), ECommandGuard::None, kFeatureDifferenceHelp);
    r.Add(QV_HANDLER(OnMatchAreaFeatureCc), ECommandGuard::None, kFeatureCcHelp);
    r.Add(QV_HANDLER(OnMatchTwoWay), ECommandGuard::None, kTwoWayHelp);
    r.Add(QV_HANDLER(OnMatchRelaxation), ECommandGuard::None, kRelaxationHelp);
    r.Add(QV_HANDLER(OnMatchFeaturePointObject), ECommandGuard::None, kFeaturePointObjectHelp);
    r.Add(QV_HANDLER(OnMatchRegionArea), ECommandGuard::None, kRegionAreaHelp);
    r.Add(QV_HANDLER(OnMatchRegions), ECommandGuard::None, kRegionsHelp);
    r.Add(QV_HANDLER(OnMatchObject), ECommandGuard::None, kObjectHelp);
    r.Add(QV_HANDLER(OnMatchMultiScale), ECommandGuard::None, kMultiScaleHelp);
    r.Add(QV_HANDLER(OnExamTruth), ECommandGuard::None, kExamTruthHelp);
    r.Add(QV_HANDLER(OnExamEntropyMap), ECommandGuard::None, kEntropyMapHelp);

    // Region disparity and object points

    // Transformation fits
}

} // namespace qv
