// The Vector menu (Show Vector also under Image).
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
// Vector commands
// ===========================================================================
// Douglas Poly Simplify, Rectangular Fitting, Show Vector

// ===========================================================================
// Bindings
// ===========================================================================

void RegisterVectorCommands([[maybe_unused]] CCommandRegistrar& r)
{
    // Vector commands
}

} // namespace qv
