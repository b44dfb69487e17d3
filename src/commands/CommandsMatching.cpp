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
#include "commands/MatchingExam.h"
#include "commands/MatchingForwarderHelp.h"

#include "dib/DibDoc.h"
#include "dib/DibView.h"
#include "photogrammetry/AerialPhoto.h"
#include "photogrammetry/StereoPair.h"
#include "shell/QuorvaneView.h"
#include "tin/TINPoints.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qv {

// ===========================================================================
// Template matching and plate check
// ===========================================================================
// Template Matching, Exams > Check Plate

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
//
// Both load a pair of epipolar images with their orientations into the
// view's stereo pair (which owns the photos from then on) and open image
// windows on them. The exam shows a match-pair file's pairs as labelled
// points in both photos and leaves the stereo cursor's keys to the view;
// Segments plots the absolute first differences of one image row of each
// photo and marks the columns where the second difference is large.

namespace {

const char kExamLeftImage[] = "127epi_part.lan";
const char kExamRightImage[] = "128epi_part.lan";
constexpr int kSegmentRow = 960;
// The patch of each photo the exam shows (columns and rows inclusive).
constexpr int kPatchX0 = 20, kPatchX1 = 40, kPatchY0 = 30, kPatchY1 = 50;

const HelpTopic kMatchingExamHelp{
    0, 0, "Matching Exam",
    "Sets up the examination of a stereo pair of epipolar images: loads both photos with their orientation "
    "files into the view's stereo pair, opens four image windows (the two photos and a 21 x 21 pixel patch of "
    "each, columns 20 to 40 and rows 30 to 50) and shows the pairs of a match-pair file as points labelled with "
    "their numbers in both photos. The stereo cursor is then moved with the view's keys (\"g\" types X, Y and "
    "Z); both photo windows show it. The right photo's pixel read-out goes to the second part of the status "
    "bar. A new minimised log window opens first.\n\n"
    "The orientation files are the image paths up to the first '.' of the file name with \".ORN\" (or "
    "\".orn\"). A patch is clipped to its photo; a photo without any pixel of the patch opens no patch window.",
    "- \"Inputs for matching\" with the left image 127epi_part.lan, the right image 128epi_part.lan, the match "
    "threshold 0, the maximum disparity 5 and a 21 x 21 window. Cancel ends the command.\n"
    "- \"Open Left Orientation Parameters File error!\", \"Open Right Orientation Parameters File error!\", "
    "\"Open Left Image error!\" or \"Open Right Image error!\" when an input cannot be read.\n"
    "- An open dialog \"Please choose an match point pair file\" (Match Point Pair Files (*.txt)) asks the "
    "pairs to show; Cancel shows the photos without points.\n"
    "- \"Open match point file <path> error!\" when the pair file cannot be read; the windows stay.",
    "The two images (LAN) and their orientation files; a match-pair file (one pair a line: number, left row, "
    "left column, right row, right column and an optional score).",
    "Nothing."};

const HelpTopic kSegmentsHelp{
    0, 0, "Segments",
    "Loads a stereo pair of epipolar images with their orientation files into the view's stereo pair, shows "
    "both in image windows of their own and analyses row 960 of each: the absolute differences of neighbouring "
    "pixels of band 0 are plotted in the graph window \"Epipolar Line Profile\" (the left image's curve red, "
    "the right's blue), and the columns where the second difference exceeds 9 in absolute value are marked in "
    "the image as the candidate ends of segments. A new minimised log window opens first.\n\n"
    "The orientation files are those the dialog's Browse buttons set; an image typed in without Browse takes "
    "its path up to the last '.' of the file name with \".ORN\" (or \".orn\").",
    "- \"Inputs for matching\" with the left image 127epi_part.lan and the right image 128epi_part.lan. "
    "Cancel ends the command.\n"
    "- \"Open Left Orientation Parameters File error!\", \"Open Right Orientation Parameters File error!\", "
    "\"Open Left Image error!\" or \"Open Right Image error!\" when an input cannot be read.\n"
    "- \"Can not create the graph window! Please register NTGraph.ocx\" when the graph window cannot be had.\n"
    "- \"Row 960 is outside <path>\" for an image of 960 rows or fewer; it gets no curve and no marks.",
    "The two images (LAN) and their orientation files.", "Nothing."};

// Loads the two photos into the view's stereo pair, which owns them: the
// orientation files, then the images. False after the message of the first
// failure (the photos stay with the pair as far as they were loaded).
bool LoadExamPhotos(CStereoPair& sp, const std::string& leftImage, const std::string& rightImage,
                    const std::string& leftOrn, const std::string& rightOrn)
{
    sp.m_bOwnPhotos = true;
    sp.m_pLeftPhoto.Own(std::make_unique<CAerialPhoto>());
    sp.m_pRightPhoto.Own(std::make_unique<CAerialPhoto>());
    const char* szWhat = nullptr;
    if (sp.m_pLeftPhoto->LoadOrientation(leftOrn) != 1)
        szWhat = "Left Orientation Parameters File";
    else if (sp.m_pRightPhoto->LoadOrientation(rightOrn) != 1)
        szWhat = "Right Orientation Parameters File";
    else if (sp.m_pLeftPhoto->OpenImage(leftImage) < 0)
        szWhat = "Left Image";
    else if (sp.m_pRightPhoto->OpenImage(rightImage) < 0)
        szWhat = "Right Image";
    if (szWhat) {
        AfxMessageBox(MsgOpen(szWhat), MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}

// The exam's patch of band 0 of a raster, clipped to it, as bytes (values
// outside 0..255 saturate); empty when no pixel of the patch lies inside.
struct CPatch {
    int nCols = 0, nRows = 0;
    std::vector<std::uint8_t> bytes;
};

CPatch ExamPatch(const CErdasImage& image)
{
    const CImageSize size = image.GetSize();
    const int x0 = std::max(kPatchX0, 0), x1 = std::min(kPatchX1, size.cx - 1);
    const int y0 = std::max(kPatchY0, 0), y1 = std::min(kPatchY1, size.cy - 1);
    CPatch p;
    if (x0 > x1 || y0 > y1)
        return p;
    p.nCols = x1 - x0 + 1;
    p.nRows = y1 - y0 + 1;
    p.bytes.reserve(std::size_t(p.nCols) * std::size_t(p.nRows));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            double v = 0.0;
            image.GetPixel(0, y, x, &v);
            p.bytes.push_back(static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)));
        }
    return p;
}

CImageWindowRef OpenPatchWindow(CQuorvaneView& view, const CPatch& patch)
{
    if (patch.bytes.empty())
        return CImageWindowRef();
    const std::uint8_t* band = patch.bytes.data();
    return view.OpenBandsWindow(AppImageTemplate(), 1, patch.nRows, patch.nCols, &band);
}

void SetWindowTitle(const CImageWindowRef& w, const char* szTitle)
{
    if (IImageWindow* p = w.Window())
        p->SetTitle(szTitle);
}

void PlaceWindow(const CImageWindowRef& w, const CFramePlace& place)
{
    if (IImageWindow* p = w.Window())
        p->PlaceFrame(place);
}

// Point i of a pair set into the window's document: the point and its label.
void AddLabelledPoint(const CImageWindowRef& w, const CTinPoints* pSet, int i)
{
    CDibDoc* pDoc = w.Doc();
    if (!pDoc || !pSet || i >= pSet->GetCount())
        return;
    const TinPoint* p = pSet->GetPoint(i);
    const double x = p->x, y = p->y;   // the record is packed
    pDoc->m_pointXY.push_back(x);
    pDoc->m_pointXY.push_back(y);
    pDoc->m_labels.push_back(DibLabel{x, y, std::to_string(i)});
}

// Row 960 of band 0 of a photo's raster: its profile plotted as a new curve
// and its marks added to the window's document; "Row 960 is outside " and
// the image path, and nothing plotted or marked, when the raster has no
// such row.
void PlotSegmentRow(CQuorvaneView& view, const CAerialPhoto& photo, const std::string& path,
                    const CImageWindowRef& window, long colour)
{
    const CImageSize size = photo.m_image.GetSize();
    if (size.cy <= kSegmentRow) {
        AfxMessageBox("Row 960 is outside " + path, MB_ICONEXCLAMATION);
        return;
    }
    std::vector<double> values(std::size_t(std::max(size.cx, 0)));
    for (int c = 0; c < size.cx; ++c)
        photo.m_image.GetPixel(0, kSegmentRow, c, &values[std::size_t(c)]);
    const CRowProfile profile = SegmentRowProfile(values);
    if (CDibDoc* pDoc = window.Doc()) {
        for (const int col : profile.marks) {
            pDoc->m_pointXY.push_back(col);
            pDoc->m_pointXY.push_back(kSegmentRow);
        }
        if (IImageWindow* pWnd = window.Window())
            pWnd->Invalidate();
    }
    view.PlotXY(-1, 0, static_cast<int>(profile.xy.size() / 2), profile.xy.data(), colour, false, 0.0);
}

} // namespace

CExamPlaces ExamWindowPlaces(int W, int H)
{
    CExamPlaces p;
    p.leftPatch = {20, 10, W / 4, 100};
    p.rightPatch = {W / 3 + 20, 10, W / 4, 100};
    p.leftPhoto = CQuorvaneView::PhotoFramePlace(false, W, H);
    p.rightPhoto = CQuorvaneView::PhotoFramePlace(true, W, H);
    return p;
}

CRowProfile SegmentRowProfile(const std::vector<double>& v)
{
    CRowProfile p;
    const std::size_t n = v.size();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        p.xy.push_back(double(i));
        p.xy.push_back(std::fabs(v[i + 1] - v[i]));
        if (i + 2 < n && std::fabs(v[i + 2] - 2.0 * v[i + 1] + v[i]) > 9.0)
            p.marks.push_back(static_cast<int>(i + 1));
    }
    return p;
}

void CQuorvaneView::OnExamMatching()
{
    if (CLogWnd* pLog = NewLogWindow()) {
        pLog->ShowMinimized();
        pLog->SetText("Hello\n");
        pLog->AppendText("Velkin");
    }

    CMatchInput dlg;
    dlg.m_strLeftImage = kExamLeftImage;
    dlg.m_strRightImage = kExamRightImage;
    dlg.m_dMatchThreshold = 0.0;
    dlg.m_nMaxDisparity = 5;
    dlg.m_nTargetWidth = 21;
    dlg.m_nTargetHeight = 21;
    if (dlg.DoModal() != IDOK)
        return;

    Invalidate(false);
    m_stereo.m_nSearchRange = static_cast<int>(dlg.m_nMaxDisparity);
    m_stereo.m_dMatchThresh = dlg.m_dMatchThreshold;
    m_stereo.m_nWinWidth = dlg.m_nTargetWidth;
    m_stereo.m_nWinHeight = dlg.m_nTargetHeight;
    m_stereo.m_dSpacingX = dlg.m_dGroundSpacing;
    m_stereo.m_dSpacingY = dlg.m_dGroundSpacing;
    const std::string leftImage = dlg.m_strLeftImage, rightImage = dlg.m_strRightImage;
    const std::string leftOrn = DerivedInputName(leftImage, ".ORN");
    const std::string rightOrn = DerivedInputName(rightImage, ".ORN");

    CWaitCursor wait;
    if (!LoadExamPhotos(m_stereo, leftImage, rightImage, leftOrn, rightOrn))
        return;
    m_stereo.ComputeBaseline();
    CAerialPhoto& left = *m_stereo.m_pLeftPhoto;
    CAerialPhoto& right = *m_stereo.m_pRightPhoto;
    const CPatch leftPatch = ExamPatch(left.m_image), rightPatch = ExamPatch(right.m_image);

    m_pLeftView = OpenImageWindow(AppImageTemplate(), &left.m_image);
    if (CDibView* v = m_pLeftView.View())
        v->m_bShowMarkers = 1;
    m_pLeftPatchView = OpenPatchWindow(*this, leftPatch);
    m_pRightView = OpenImageWindow(AppImageTemplate(), &right.m_image);
    if (CDibView* v = m_pRightView.View()) {
        v->m_nPaneSlot = 1;
        v->m_bShowMarkers = 1;
    }
    m_pRightPatchView = OpenPatchWindow(*this, rightPatch);

    SetWindowTitle(m_pRightView, "Right Photo");
    SetWindowTitle(m_pLeftView, "Left Photo");
    SetWindowTitle(m_pRightPatchView, "Right Sub-Photo");
    SetWindowTitle(m_pLeftPatchView, "Left Sub-Photo");
    const CFramePlace screen = GetScreenSize();
    const CExamPlaces places = ExamWindowPlaces(screen.cx, screen.cy);
    PlaceWindow(m_pLeftPatchView, places.leftPatch);
    PlaceWindow(m_pRightPatchView, places.rightPatch);
    PlaceWindow(m_pLeftView, places.leftPhoto);
    PlaceWindow(m_pRightView, places.rightPhoto);

    CFileDialog fd(true, {}, {}, kFileDialogFlags, "Match Point Pair Files (*.txt)|*.txt|All Files (*.*)|*.*|");
    fd.m_strTitle = "Please choose an match point pair file";
    if (fd.DoModal() == IDOK) {
        const std::string path = fd.GetPathName();
        if (CTinPoints::LoadPointPairs(path, &left.m_pProjected, &right.m_pProjected) < 0)
            AfxMessageBox(MsgOpenMatchPointFile(path), MB_ICONEXCLAMATION);
    }

    const int n = left.m_pProjected ? left.m_pProjected->GetCount() : 0;
    for (int i = 0; i < n; ++i) {
        AddLabelledPoint(m_pLeftView, left.m_pProjected.get(), i);
        AddLabelledPoint(m_pRightView, right.m_pProjected.get(), i);
    }
    if (n > 0) {
        if (IImageWindow* p = m_pLeftView.Window())
            p->Invalidate();
        if (IImageWindow* p = m_pRightView.Window())
            p->Invalidate();
    }
}

void CQuorvaneView::OnMatchSegments()
{
    if (CLogWnd* pLog = NewLogWindow())
        pLog->ShowMinimized();

    CMatchInput dlg;
    dlg.m_strLeftImage = kExamLeftImage;
    dlg.m_strRightImage = kExamRightImage;
    if (dlg.DoModal() != IDOK)
        return;

    Invalidate(false);
    m_stereo.m_nWinWidth = dlg.m_nTargetWidth;
    m_stereo.m_nWinHeight = dlg.m_nTargetHeight;
    m_stereo.m_dSpacingX = dlg.m_dGroundSpacing;
    m_stereo.m_dSpacingY = dlg.m_dGroundSpacing;
    const std::string leftImage = dlg.m_strLeftImage, rightImage = dlg.m_strRightImage;
    // The orientation files Browse chose; an image typed in gets the one
    // Browse would have set.
    const std::string leftOrn = dlg.m_strLeftOrn.empty() ? DeriveOrientationPath(leftImage) : dlg.m_strLeftOrn;
    const std::string rightOrn = dlg.m_strRightOrn.empty() ? DeriveOrientationPath(rightImage) : dlg.m_strRightOrn;

    CWaitCursor wait;
    if (!LoadExamPhotos(m_stereo, leftImage, rightImage, leftOrn, rightOrn))
        return;
    m_stereo.ComputeBaseline();
    CAerialPhoto& left = *m_stereo.m_pLeftPhoto;
    CAerialPhoto& right = *m_stereo.m_pRightPhoto;

    m_pLeftTemplate = MakeImageTemplate();
    m_pRightTemplate = MakeImageTemplate();
    m_pLeftView = OpenImageWindow(*m_pLeftTemplate, &left.m_image);
    m_pRightView = OpenImageWindow(*m_pRightTemplate, &right.m_image);
    SetWindowTitle(m_pRightView, "Right Photo");
    SetWindowTitle(m_pLeftView, "Left Photo");

    // The view's graph control: made here when the view has none yet, else
    // the curves join what it shows.
    if (!m_graph.IsCreated()) {
        const CDibSize client = GetClientSize();
        if (!m_graph.Create("Epipolar Line Profile", PaintRect{0, 0, client.cx, client.cy}, CNTGraph::kChildId)) {
            AfxMessageBox("Can not create the graph window! Please register NTGraph.ocx", MB_ICONEXCLAMATION);
            return;
        }
        if (m_fnGraphCreated)
            m_fnGraphCreated(*m_graph.Window());
    }
    PlotSegmentRow(*this, left, leftImage, m_pLeftView, static_cast<long>(MakeColor(255, 0, 0)));
    PlotSegmentRow(*this, right, rightImage, m_pRightView, static_cast<long>(MakeColor(0, 0, 255)));
    if (m_fnSetFocus)
        m_fnSetFocus();
}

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

void CQuorvaneView::OnMatchStructDescriptorCc() { m_stereo.MatchStructuralDescriptorCC(); }

void CQuorvaneView::OnMatchRelaxation() { m_stereo.MatchRelaxation(); }

void CQuorvaneView::OnMatchStructPointExtract() { m_stereo.ExtractAndMatchStructuralPoints(); }

void CQuorvaneView::OnMatchStructuralFeaturePoint() { m_stereo.MatchStructuralFeatureFiles(); }

void CQuorvaneView::OnMatchEdgesOfRegions() { m_stereo.MatchRegionEdges(); }

void CQuorvaneView::OnMatchEdgesFitted() { m_stereo.MatchFittedEdges(); }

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

    // Epipolar images

    // Ground-based and vertical-line-locus matching; several models

    // Ground points and feature-point matching

    // The matching exam and the segments profile
    r.Add(QV_HANDLER(OnExamMatching), ECommandGuard::None, kMatchingExamHelp);
    r.Add(QV_HANDLER(OnMatchSegments), ECommandGuard::None, kSegmentsHelp);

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
    r.Add(QV_HANDLER(OnMatchStructDescriptorCc), ECommandGuard::None, kStructDescriptorCcHelp);
    r.Add(QV_HANDLER(OnMatchRelaxation), ECommandGuard::None, kRelaxationHelp);
    r.Add(QV_HANDLER(OnMatchStructPointExtract), ECommandGuard::None, kStructPointExtractHelp);
    r.Add(QV_HANDLER(OnMatchStructuralFeaturePoint), ECommandGuard::None, kStructuralFeaturePointHelp);
    r.Add(QV_HANDLER(OnMatchEdgesOfRegions), ECommandGuard::None, kEdgesOfRegionsHelp);
    r.Add(QV_HANDLER(OnMatchEdgesFitted), ECommandGuard::None, kEdgesFittedHelp);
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
