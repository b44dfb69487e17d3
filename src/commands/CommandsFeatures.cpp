// The Features menu: prominent points, Harris corners, structural features and
// the spiral descriptor.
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
// Feature extraction
// ===========================================================================
// Points, Harris Corner, Structural Feature, Spiral Descriptor (Canny Edge has
// no handler)

// ===========================================================================
// Bindings
// ===========================================================================

void RegisterFeaturesCommands([[maybe_unused]] CCommandRegistrar& r)
{
    // Feature extraction
}

} // namespace qv
