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
