// Utilities > DEM: DEMs from TINs and points, flat DEMs, ASCII grids and the
// hydrology model's input.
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
// DEM and grid conversions
// ===========================================================================
// Create DEM, Create DEM(from points), Generate Flat DEM, DEM to ASCII Grid,
// ASCII Grid to DEM, ASCII Grid to TOPAZ, DEM to Points(.pts), Points(.pts) to
// DEM

// ===========================================================================
// Bindings
// ===========================================================================

void RegisterDemCommands([[maybe_unused]] CCommandRegistrar& r)
{
    // DEM and grid conversions
}

} // namespace qv
