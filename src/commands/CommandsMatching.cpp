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

#include "photogrammetry/AerialPhoto.h"
#include "photogrammetry/StereoPair.h"
#include "shell/QuorvaneView.h"
#include "tin/TINPoints.h"

#include <cstdio>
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

namespace {

const HelpTopic kCreateEpipolarHelp{
    0, 0, "Create Epipolar Images",
    "Turns an oriented stereo pair of aerial photos into a pair of epipolar (normal-case) images: both new "
    "images lie in one image plane whose x axis runs along the base between the two projection centres, "
    "have the same pixel size (the left photo's, rounded to three decimals) and the same rows, so that "
    "corresponding points lie in the same image row. The right-hand part of the left photo and the "
    "left-hand part of the right photo (the overlap) are resampled, each pixel taking the nearest source "
    "pixel. Each new image gets an orientation file, so the matching commands can project between the "
    "ground and the new images. The view's stereo pair is not touched.",
    "- An open dialog \"Choose the left image.\" asks the left photo, then again the right photo. Cancel "
    "ends the command.\n"
    "- \"Open Left Image error!\", \"Open Right Image error!\", \"Open Left Orientation Parameters File "
    "error!\", \"Open Right Orientation Parameters File error!\" for the first input that cannot be read; the "
    "reader's \"Open file <path> error!\" when a photo's raster cannot be read.\n"
    "- A value dialog \"Please input the overlap % of the stereo pair\" (0.6) asks the overlap as a fraction "
    "of the image width; it is asked again until the value is above 0 and at most 1. Cancel keeps the value "
    "shown.\n"
    "- \"The epipolar pixel size is 0!\" when the left photo's pixel size rounds to 0; \"The two photos have "
    "no common rows!\" when the two parts share no rows on the image plane. Nothing is written then.\n"
    "- \"Output file <path> would replace an input file!\" when a new file would be one of the inputs.\n"
    "- The writers' \"Write file <path> error!\" and \"Orientation Parameters File Cannot be opened for "
    "writing!\"; the command goes on.",
    "The two photos (LAN or any raster GDAL reads) and their orientation files: each photo's name up to the "
    "first '.' of its file name, plus .orn (or .ORN).",
    "Beside each photo, named from its name up to the first '.' of its file name: <left>Epi_L.lan and "
    "<left>Epi_L.orn, <right>Epi_R.lan and <right>Epi_R.orn. Each orientation file names its image and, as "
    "label, the partner image. Nothing is shown."};

constexpr const char kMsgEpipolarPixelZero[] = "The epipolar pixel size is 0!";
constexpr const char kMsgEpipolarNoRows[] = "The two photos have no common rows!";

// One side of the pair: the source photo, its epipolar photo and the names.
struct CEpipolarSide {
    std::string path, orn, epiImage, epiOrn;
    CAerialPhoto source, epi;
};

// The side's epipolar image resampled from its source and written, then its
// orientation file (also when no image could be made), labelled with the
// partner's image. False when the source raster cannot be read (after the
// reader's message).
bool WriteEpipolarSide(CEpipolarSide& side, const double box[6], double s, const std::string& partnerImage)
{
    if (side.source.m_image.Open(side.path) < 0)
        return false;
    if (side.epi.ResampleToNormalImage(&side.source, box, s) > 0)
        side.epi.m_image.WriteImage(side.epiImage);
    side.epi.WriteOrientationFile(side.epiOrn, partnerImage);
    side.source.m_image.FreeAll();
    side.epi.m_image.FreeAll();
    return true;
}

bool CanReadFile(const std::string& path)
{
    if (path.empty())
        return false;
    std::FILE* fp = std::fopen(path.c_str(), "rb");
    if (fp == nullptr)
        return false;
    std::fclose(fp);
    return true;
}

} // namespace

void CQuorvaneView::OnMatchCreateEpipolar()
{
    CFileDialog dlg(true, {}, {}, 0, g_strImageFileFilter);
    dlg.m_strTitle = "Choose the left image.";
    auto left = std::make_unique<CEpipolarSide>();
    auto right = std::make_unique<CEpipolarSide>();
    if (dlg.DoModal() != IDOK)
        return;
    left->path = dlg.GetPathName();
    if (dlg.DoModal() != IDOK)
        return;
    right->path = dlg.GetPathName();
    left->orn = DerivedInputName(left->path, ".orn");
    right->orn = DerivedInputName(right->path, ".orn");
    left->epiImage = OutputName(left->path, "Epi_L.lan");
    left->epiOrn = OutputName(left->path, "Epi_L.orn");
    right->epiImage = OutputName(right->path, "Epi_R.lan");
    right->epiOrn = OutputName(right->path, "Epi_R.orn");

    std::string item;
    if (!CanReadFile(left->path))
        item = "Left Image";
    else if (!CanReadFile(right->path))
        item = "Right Image";
    else if (left->source.LoadOrientation(left->orn) < 0)
        item = "Left Orientation Parameters File";
    else if (right->source.LoadOrientation(right->orn) < 0)
        item = "Right Orientation Parameters File";
    if (!item.empty()) {
        AfxMessageBox(MsgOpen(item), MB_ICONEXCLAMATION);
        return;
    }
    for (const std::string* out : {&left->epiImage, &left->epiOrn, &right->epiImage, &right->epiOrn})
        if (OutputReplacesInput(*out, {left->path, right->path, left->orn, right->orn}))
            return;

    CWaitCursor wait;
    // The sizes as the pixels will be read, whatever the format.
    for (CEpipolarSide* side : {left.get(), right.get()}) {
        side->source.m_strImagePath = side->path;
        if (side->source.m_image.OpenHeader(side->path) < 0)
            return;
    }
    // Above 1 the parts would reach past the photos.
    double p = 0.6;
    if (!AskValueUntil("Please input the overlap % of the stereo pair", p,
                       [](double v) { return v > 0.0 && v <= 1.0; }))
        return;
    left->epi.m_strImagePath = left->epiImage;
    right->epi.m_strImagePath = right->epiImage;

    double boxL[6], boxR[6], s = 0.0;
    const int plan = PlanEpipolarPair(&left->source, &right->source, p, &left->epi, &right->epi, boxL, boxR, &s);
    if (plan == EPIPOLAR_NO_PIXEL) {
        AfxMessageBox(kMsgEpipolarPixelZero, MB_ICONEXCLAMATION);
        return;
    }
    if (plan != EPIPOLAR_OK) {
        AfxMessageBox(kMsgEpipolarNoRows, MB_ICONEXCLAMATION);
        return;
    }
    if (!WriteEpipolarSide(*left, boxL, s, right->epiImage))
        return;
    WriteEpipolarSide(*right, boxR, s, left->epiImage);
}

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

    // Epipolar images
    r.Add(QV_HANDLER(OnMatchCreateEpipolar), ECommandGuard::None, kCreateEpipolarHelp);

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
