// Utilities > Points and Utilities > View/Change Points Head: point-set
// utilities.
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
// Point-set utilities
// ===========================================================================
// Crop Out Points, Resample Points, Subset Points, Subset Points 2, Text
// Points(XYZ) to Bin, Text Points(IDXYZ) to Bin, Merge Grid Points, Replace
// Grid Points, View/Change Points Head

// ===========================================================================
// Bindings
// ===========================================================================

void RegisterPointsCommands([[maybe_unused]] CCommandRegistrar& r)
{
    // Point-set utilities
}

} // namespace qv
