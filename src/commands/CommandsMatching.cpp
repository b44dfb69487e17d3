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

#include "shell/QuorvaneView.h"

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

    // Region disparity and object points

    // Transformation fits
}

} // namespace qv
