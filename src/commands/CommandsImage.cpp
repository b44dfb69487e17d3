// The Image menu: filters, display, photos (resection, bundle adjustment,
// orthophoto), classification and wavelets, segmentation and vectorisation,
// shape analysis.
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
// Filters
// ===========================================================================
// Zero Crossing, Gaussian Smooth, Gradient Image

// ===========================================================================
// Display
// ===========================================================================
// Histogram, Image Profile, Show Image, Show Points, I/O Test

// ===========================================================================
// Photos
// ===========================================================================
// Space Resection, Bundle Adjustment, Create Orthophoto

// ===========================================================================
// Classification and wavelets
// ===========================================================================
// ISODATA, Wavelet Transform

// ===========================================================================
// Segmentation and vectorisation
// ===========================================================================
// Segmention, Vectorization

// ===========================================================================
// Shape analysis
// ===========================================================================
// Shape Analysis, Shape Analysis (Test)

// ===========================================================================
// Bindings
// ===========================================================================

void RegisterImageCommands([[maybe_unused]] CCommandRegistrar& r)
{
    // Filters

    // Display

    // Photos

    // Classification and wavelets

    // Segmentation and vectorisation

    // Shape analysis
}

} // namespace qv
