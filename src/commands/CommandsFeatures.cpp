// The Features menu: prominent points, Harris corners, structural features and
// the spiral descriptor.
//
// Each section holds its handlers and their help topics; the binding list at
// the end of the file has one block per section (see CommandsTin.cpp for a
// built example and docs/ARCHITECTURE.md for the steps).
#include "commands/CommandGroups.h"
#include "commands/CommandRegistry.h"
#include "commands/CommandSupport.h"

#include "commands/ImageCommandOps.h"
#include "commands/ImageWindows.h"

#include "erdasimg/ErdasImage.h"
#include "geometry/GeomPolygon.h"
#include "imaging/ImgProcess.h"
#include "platform/CLocale.h"
#include "shell/QuorvaneView.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// ===========================================================================
// Feature extraction
// ===========================================================================
// Points, Harris Corner, Structural Feature, Spiral Descriptor (Canny Edge has
// no handler)

namespace {

const HelpTopic kFeaturesPointsHelp{
    0, 0, "Points",
    "Finds the prominent points of a byte image and shows them on the image in a new image window. A pixel "
    "is prominent when a neighbour in its 3 x 3 block is brighter by more than 30 % of the neighbour's value, "
    "or darker by more than 30 % of the pixel's own value (a pixel of 70 beside 100 is not prominent, beside "
    "101 it is). The outermost rows and columns are not tested. No file is written.",
    "- An open dialog asks the image (LAN files, or any raster through All Files).\n"
    "- \"Data type is not supported!\" for an image that is not of bytes.\n"
    "- The image reader's own message when the image cannot be read.",
    "A byte raster.", "Nothing; the points are drawn on the new image window."};

// The corner strength threshold's rule (CornerThresholdRule), as the pages
// say it.
const std::string kCornerThresholdRuleHelp =
    "A threshold whose whole part lies beyond -2147483647 to 2147483647 is refused there with \"Please enter a "
    "number whose whole part is between -2147483647 and 2147483647.\" and asked again.";

// A corner response that cannot be made, as the pages say it.
const std::string kCornerResponseFailsHelp =
    "- When the corner response cannot be made, the command ends as a failure with nothing written and no "
    "window opened: \"Allocate Memory for Image Fails\" when its images cannot be held (after \"Out of "
    "memory.\" when an image's pixels cannot be had), \"Create corner response image error!\" when the "
    "temporary rasters through which an image of 500 MiB of float pixels or more is worked cannot be written "
    "or read back (after \"Write file <path> error!\" for one not written).\n";

const HelpTopic kHarrisHelp{
    0, 0, "Harris Corner",
    "Detects Harris corners in band 0 of an image (k = 0.04): every pixel whose corner response exceeds the "
    "threshold and every neighbour's. Shows the image in a new image window with the corners drawn (the "
    "window shows bytes: a raster whose pixels are wider than a byte shows as striped noise there, [[130]]), "
    "and writes the corner list (running number, column, row) beside the image. The response image is "
    "written to cornerResponse.lan in the current folder.",
    "- An open dialog asks the image.\n"
    "- The value dialog \"Input the sigma value\" (2 at first), then \"Input corner strength thresh\" (1200 at "
    "first, its whole part used); Cancel goes on with the preset (2, 1200), also after a refusal. A sigma "
    "that is not above 0, or above 15446 (the kernel's largest width), is refused there with \"Please enter a "
    "number greater than 0 and at most 15446.\" and asked again. " + kCornerThresholdRuleHelp + "\n"
    "- The image reader's own message when the image cannot be read.\n" + kCornerResponseFailsHelp
        + "- When no corner response exceeds the threshold (a flat image, or a threshold above the image's strongest "
    "response), the command ends as a failure with \"No corner response exceeds the threshold <t>: no corner "
    "was found!\": no window opens and no corner list is written (an earlier <input>_Pt.txt stays). The corner "
    "response image is written by then.",
    "A raster (any raster GDAL reads, or LAN).",
    "<input>_Pt.txt beside the input; cornerResponse.lan in the current folder. " + kHelpLanPlaceOnly};

const HelpTopic kStructuralHelp{
    0, 0, "Structural Feature",
    "Detects Harris corners (sigma 2) in a byte image and describes each corner at least w pixels from every "
    "border (w the window size asked) by the normalised ring descriptor of its w x w window: the differences "
    "of neighbouring pixels, ring by ring outwards, divided by the window's mean. Writes the feature file "
    "Descriptor.txt in the current folder (replaced on every run) and the corner list beside the image, and "
    "shows the corners on the image.",
    "- An open dialog asks the image.\n"
    "- The image reader's own message when the image cannot be read. \"Data type is not supported!\" for an "
    "image that is not of bytes, and \"The image has <c> columns and <r> rows: a corner can be described only "
    "in an image of at least 7 columns and 7 rows!\" for a smaller one; the command ends there, before any "
    "value is asked, with nothing written.\n"
    "- The value dialog \"Input corner strength thresh\" (1200 at first), then \"Input feature descriptor "
    "window size\" (7 at first), both before the corners are searched; both whole numbers. Cancel goes on "
    "with the preset (1200, 7), also after a refusal. " + kCornerThresholdRuleHelp
        + " The window size must be odd, at least 3 (a 1 x 1 window has no ring to describe) and below "
          "half the image's smaller side (a corner is described only w pixels or more from every border): any other "
          "is refused there with \"Please enter an odd integer between 3 and <largest>.\" and asked again (59 on an "
          "image 120 rows high). A preset the image's size refuses, kept by Cancel, ends the command without a "
          "message (qvrun then ends with status 2).\n"
        + kCornerResponseFailsHelp
        + "- When no corner can be described, the command ends with nothing more written (the feature file, the "
          "corner list and the window are left out; an earlier Descriptor.txt stays): \"No corner response exceeds "
          "the threshold <t>: there is no corner to describe!\" when no corner is found, and \"None of the <n> "
          "corners found lies <w> pixels or more from every border of the image: there is no corner to describe!\" "
          "when every corner lies too near a border. The corner response image is written by then.",
    "A byte raster.",
    "Descriptor.txt and cornerResponse.lan in the current folder; <input>_Pt.txt beside the input. "
        + kHelpLanPlaceOnly};

const HelpTopic kSpiralHelp{
    0, 0, "Spiral Descriptor",
    "As [[32885]], with block descriptors: for each corner the centre, its eight neighbours and 32 rounded "
    "block means on four rings of its 17 x 17 window, not normalised. The window size asked is the border "
    "margin: corners nearer the border are skipped. Writes Spiral_Descrip.txt in the current folder.",
    "- An open dialog asks the image.\n"
    "- The image reader's own message when the image cannot be read. \"Data type is not supported!\" for an "
    "image that is not of bytes, and \"The image has <c> columns and <r> rows: a corner can be described only "
    "in an image of at least 17 columns and 17 rows!\" for a smaller one; the command ends there, before any "
    "value is asked, with nothing written.\n"
    "- The value dialog \"Input corner strength thresh\" (1200 at first), then \"Input feature descriptor "
    "window size\" (17 at first), both before the corners are searched; both whole numbers. Cancel goes on "
    "with the preset (1200, 17), also after a refusal. " + kCornerThresholdRuleHelp
        + " The margin must be at least 8 (the 17 x 17 block reaches 8 pixels from its corner) and below "
          "half the image's smaller side (its whole part is taken): any other is refused there with \"Please enter "
          "a number whose whole part is between 8 and <largest>.\" and asked again (59 on an image 120 rows high). A "
          "preset the image's size refuses, kept by "
          "Cancel, ends the command without a message (qvrun then ends with status 2).\n"
        + kCornerResponseFailsHelp
        + "- When no corner can be described, the command ends with nothing more written (the feature file, the "
          "corner list and the window are left out; an earlier Spiral_Descrip.txt stays): \"No corner response "
          "exceeds the threshold <t>: there is no corner to describe!\" when no corner is found, and \"None of the "
          "<n> corners found lies <w> pixels or more from every border of the image: there is no corner to "
          "describe!\" when every corner lies too near a border. The corner response image is written by then.",
    "A byte raster.",
    "Spiral_Descrip.txt and cornerResponse.lan in the current folder; <input>_Pt.txt beside the input. "
        + kHelpLanPlaceOnly};

// Reads the image the feature commands work on; false after the reader's
// message.
bool OpenFeatureImage(std::string& in, CErdasImage& img, const char* szFilter)
{
    return AskOpenFile(in, szFilter, {}, "lan", kFileDialogFlags) && ReadImageWaiting(img, in);
}

// The message of a corner response that cannot be made (its temporary
// rasters, beside images of 500 MiB of f32 pixels or more, not written or
// not read back).
constexpr const char kMsgCornerResponseFails[] = "Create corner response image error!";

// Harris corners of band 0; false when the detector fails, after the
// message of what failed (kMsgCornerResponseFails for the temporary rasters,
// kMsgAllocImageFails otherwise: the images of the response cannot be had):
// the command then ends as a failure, writing nothing.
bool FindCorners(const CErdasImage& img, double sigma, double threshold, std::vector<CPoint2D>* pCorners)
{
    CImgProcess proc;
    proc.SetOutPack(LAN_F32);
    HarrisParams params;
    params.k = 0.04;
    params.sigma = sigma;
    params.threshold = threshold;
    const int r = proc.HarrisCorners(&img, pCorners, &params);
    if (r >= 1)
        return true;
    AfxMessageBox(r == IMGP_ERR_TEMPFILE ? kMsgCornerResponseFails : kMsgAllocImageFails, MB_ICONEXCLAMATION);
    return false;
}

// The corner strength threshold (1200 at first) with the rule every corner
// search asks it with, as the whole number used; empty when the command ends
// on the value the prompt leaves.
std::optional<double> AskCornerThreshold()
{
    const CValueRule rule = CornerThresholdRule();
    const double value = AskValueOrPreset("Input corner strength thresh", 1200, rule);
    if (!rule.Takes(value))
        return std::nullopt;
    return TruncateToInt(value);
}

// The refusal of a corner search that found nothing; what follows the colon
// says what is therefore not done.
std::string NoCornerMessage(double threshold, const char* szConsequence)
{
    return FormatC("No corner response exceeds the threshold %.0f: %s!", threshold, szConsequence);
}

// The corners on a new window showing the image (when one can be had) and
// their list beside the input.
void ShowAndWriteCorners(CQuorvaneView& view, const CErdasImage& img, const std::string& in,
                         const std::vector<CPoint2D>& corners)
{
    std::vector<double> xy;
    xy.reserve(2 * corners.size());
    for (const CPoint2D& p : corners) {
        xy.push_back(p.x);
        xy.push_back(p.y);
    }
    AddWindowPoints(OpenCommandImageWindow(view, &img), xy);
    WritePointsText(OutputName(in, "_Pt.txt"), corners);
}

// What the two descriptor commands differ in.
struct DescriptorKind {
    double dPreset;        // the window size the prompt shows at first
    int nLeast;            // the least window size whose descriptor is not empty
    bool bOdd;             // odd sizes only (ring windows)
    const char* szFeatureFile;
};

// The largest window size a describer can use on an image: a corner is
// described when it lies w <= x < columns - w and w <= y < rows - w, so
// 2 w must stay below the smaller side; ring windows are odd.
int LargestDescriptorWindow(const DescriptorKind& kind, const CImageSize& sz)
{
    int n = (std::min(sz.cx, sz.cy) - 1) / 2;
    if (kind.bOdd && n % 2 == 0)
        --n;
    return n;
}

// The window sizes the prompt takes on an image: from the least size of
// the kind to the largest the image's size allows.
CValueRule DescriptorWindowRule(const DescriptorKind& kind, int nLargest)
{
    const int nLeast = kind.nLeast;
    if (!kind.bOdd)
        return WholeValueRule(nLeast, nLargest);
    return ValueRule(
        [nLeast, nLargest](double v) {
            const int n = TruncateToInt(v);
            return n >= nLeast && n <= nLargest && n % 2 == 1 && std::fabs(v) < 2147483648.0;
        },
        "Please enter an odd integer between " + std::to_string(nLeast) + " and " + std::to_string(nLargest) + ".");
}

// Structural Feature and Spiral Descriptor. Every case that would leave no
// feature file the feature reader takes says so and ends: an image not of
// bytes and one too small for any window before the prompts, a window the
// image's size rules out at its prompt, and no corner to describe after the
// corner search; the feature file is then not written (an earlier one
// stays), nor the corner list.
template <class Describe>
void DescriptorCommand(CQuorvaneView& view, const DescriptorKind& kind, Describe describe)
{
    std::string in;
    CErdasImage img;
    if (!OpenFeatureImage(in, img, g_strImageFileFilter))
        return;
    if (!IsByteRaster(img)) {
        AfxMessageBox("Data type is not supported!", MB_ICONEXCLAMATION);
        return;
    }
    const CImageSize sz = img.GetSize();
    const int nLargest = LargestDescriptorWindow(kind, sz);
    if (nLargest < kind.nLeast) {
        const int nSide = 2 * kind.nLeast + 1;
        AfxMessageBox(FormatC("The image has %d columns and %d rows: a corner can be described only in an image "
                              "of at least %d columns and %d rows!",
                              sz.cx, sz.cy, nSide, nSide),
                      MB_ICONEXCLAMATION);
        return;
    }
    const std::optional<double> threshold = AskCornerThreshold();
    if (!threshold)
        return;
    // Both values are asked before the corner search, which writes its
    // response image: a value refused leaves nothing written.
    const CValueRule windowRule = DescriptorWindowRule(kind, nLargest);
    const double window = AskValueOrPreset("Input feature descriptor window size", kind.dPreset, windowRule);
    if (!windowRule.Takes(window))
        return;
    const int w = TruncateToInt(window);
    CWaitCursor wait;
    std::vector<CPoint2D> corners;
    if (!FindCorners(img, 2.0, *threshold, &corners))
        return;
    std::vector<FeaturePoint> features;
    if (describe(img, corners, w, &features) < 0)
        return;
    if (features.empty()) {
        AfxMessageBox(corners.empty()
                          ? NoCornerMessage(*threshold, "there is no corner to describe")
                          : FormatC("None of the %zu corners found lies %d pixels or more from every border of the "
                                    "image: there is no corner to describe!",
                                    corners.size(), w),
                      MB_ICONEXCLAMATION);
        return;
    }
    CImgProcess::WriteFeatures(kind.szFeatureFile, &features);
    ShowAndWriteCorners(view, img, in, corners);
}

// Ring descriptors: odd window sizes from 3 (a 1 x 1 window has no ring).
constexpr DescriptorKind kRingKind{7, 3, true, "Descriptor.txt"};
// Block descriptors: a margin that keeps the 17 x 17 block, 8 pixels from
// its centre, inside the image.
constexpr DescriptorKind kBlockKind{17, 8, false, "Spiral_Descrip.txt"};

} // namespace

void CQuorvaneView::OnFeaturesPoints()
{
    std::string in;
    CErdasImage img;
    if (!OpenFeatureImage(in, img, "Image Files (*.lan)|*.lan|All Files (*.*)|*.*|"))
        return;
    if (!IsByteRaster(img)) {
        AfxMessageBox("Data type is not supported!", MB_ICONEXCLAMATION);
        return;
    }
    CImageWindowRef wnd = OpenCommandImageWindow(*this, &img);
    CWaitCursor wait;
    std::vector<double> xy;
    FindContrastPoints(img, static_cast<double>(0.3f), &xy);
    AddWindowPoints(wnd, xy);
}

void CQuorvaneView::OnFeaturesHarris()
{
    std::string in;
    CErdasImage img;
    if (!OpenFeatureImage(in, img, g_strImageFileFilter))
        return;
    const double sigma = AskValueOrPreset("Input the sigma value", 2.0, PositiveValueUpToRule(kMaxSmoothingSigma));
    const std::optional<double> threshold = AskCornerThreshold();
    if (!threshold)
        return;
    CWaitCursor wait;
    std::vector<CPoint2D> corners;
    if (!FindCorners(img, sigma, *threshold, &corners))
        return;
    // No corner list at all, rather than an empty one over an earlier list.
    if (corners.empty()) {
        AfxMessageBox(NoCornerMessage(*threshold, "no corner was found"), MB_ICONEXCLAMATION);
        return;
    }
    ShowAndWriteCorners(*this, img, in, corners);
}

void CQuorvaneView::OnFeaturesStructural()
{
    DescriptorCommand(*this, kRingKind,
                      [](const CErdasImage& img, const std::vector<CPoint2D>& corners, int w,
                         std::vector<FeaturePoint>* pFeatures) {
                          return CImgProcess::ComputeRingDescriptors(&img, &corners, w, pFeatures, true);
                      });
}

void CQuorvaneView::OnFeaturesSpiralDescriptor()
{
    DescriptorCommand(*this, kBlockKind,
                      [](const CErdasImage& img, const std::vector<CPoint2D>& corners, int w,
                         std::vector<FeaturePoint>* pFeatures) {
                          return CImgProcess::ComputeBlockDescriptors(&img, &corners, w, pFeatures, false);
                      });
}

// ===========================================================================
// Bindings
// ===========================================================================

void RegisterFeaturesCommands([[maybe_unused]] CCommandRegistrar& r)
{
    // Feature extraction
    r.Add(QV_HANDLER(OnFeaturesPoints), ECommandGuard::None, kFeaturesPointsHelp);
    r.Add(QV_HANDLER(OnFeaturesHarris), ECommandGuard::None, kHarrisHelp);
    r.Add(QV_HANDLER(OnFeaturesStructural), ECommandGuard::None, kStructuralHelp);
    r.Add(QV_HANDLER(OnFeaturesSpiralDescriptor), ECommandGuard::None, kSpiralHelp);
}

} // namespace qv
