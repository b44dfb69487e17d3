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

#include "erdasimg/ErdasImage.h"
#include "photogrammetry/CrossTemplate.h"

#include <numbers>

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

namespace {

const HelpTopic kGenerateCrossTemplateHelp{
    0, 0, "Generate Cross Template",
    "Writes a sample cross template: a dark cross (grey 0) on a background of 215, its vertical bar 0.05 wide "
    "and 1.0 long, its horizontal bar 0.05 thick and 0.1 long, drawn at 600 pixels per unit with the pixels "
    "along the bar edges blended by the share the bar covers. The template is 61 x 601 pixels, its cell size "
    "1/600. It is then turned by -45 degrees about its centre, and that copy turned back by +45 degrees, to "
    "show what the rotation keeps. Nothing is shown.",
    "No dialog.", "Nothing.",
    "In the current folder, replacing older files: \"crossTemplate.lan\" (the template), \"rotated.lan\" (turned "
    "-45 degrees) and \"rotatedBk.lan\" (turned back)."};

} // namespace

void CQuorvaneView::OnUtilGenerateCrossTemplate()
{
    const CCrossTemplateParams mark(0.05, 1.0, 0.05, 0.1, 215, 0);
    CErdasImage cross;
    if (CreateTemplateImage(mark, 1.0 / 600.0, &cross) < 0 || DrawCrossTemplate(mark, &cross) < 0)
        return;
    cross.WriteImage("crossTemplate.lan");
    CErdasImage rotated;
    if (RotateImageAboutCentre(&cross, &rotated, -std::numbers::pi / 4.0) < 0)
        return;
    rotated.WriteImage("rotated.lan");
    CErdasImage back;
    if (RotateImageAboutCentre(&rotated, &back, std::numbers::pi / 4.0) < 0)
        return;
    back.WriteImage("rotatedBk.lan");
}

// ===========================================================================
// Bindings
// ===========================================================================

void RegisterUtilitiesCommands([[maybe_unused]] CCommandRegistrar& r)
{
    // Image utilities

    // Shape, project and intersection utilities

    // Cross template
    r.Add(QV_HANDLER(OnUtilGenerateCrossTemplate), ECommandGuard::None, kGenerateCrossTemplateHelp);
}

} // namespace qv
