// The Utilities menu apart from its Points, DEM and Exams: image utilities;
// shape, project and intersection utilities; the cross template.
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
// Image utilities
// ===========================================================================
// Image > Difference Image, Sample Image, Scale Pixel Value, Image conversion,
// Subset, Subset (to Text)

// ===========================================================================
// Shape, project and intersection utilities
// ===========================================================================
// Space Intersection, Import Project, Mask to Shape, TIN to Shape, Test

// ===========================================================================
// Cross template
// ===========================================================================
// Generate Cross Template

// ===========================================================================
// Bindings
// ===========================================================================

void RegisterUtilitiesCommands([[maybe_unused]] CCommandRegistrar& r)
{
    // Image utilities

    // Shape, project and intersection utilities

    // Cross template
}

} // namespace qv
