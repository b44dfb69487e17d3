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
#include "shell/QuorvaneView.h"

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

const HelpTopic kHarrisHelp{
    0, 0, "Harris Corner",
    "Detects Harris corners in band 0 of an image (k = 0.04): every pixel whose corner response exceeds the "
    "threshold and every neighbour's. Shows the image in a new image window with the corners drawn (the "
    "window shows bytes: a raster whose pixels are wider than a byte shows as striped noise there, [[130]]), "
    "and writes the corner list (running number, column, row) beside the image. The response image is "
    "written to cornerResponse.lan in the current folder.",
    "- An open dialog asks the image.\n"
    "- The value dialog \"Input the sigma value\" (2 at first), then \"Input corner strength thresh\" (1200 at "
    "first, its whole part used); Cancel keeps the value shown. A sigma that is not above 0, or above 15446 "
    "(the kernel's largest width), is refused there with \"Please enter a number greater than 0 and at most "
    "15446.\" and asked again.\n"
    "- The image reader's own message when the image cannot be read.",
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
    "- The value dialog \"Input corner strength thresh\" (1200 at first), then \"Input feature descriptor "
    "window size\" (7 at first), both before the corners are searched; both whole numbers, Cancel keeps the "
    "value shown. An even or non-positive window size is refused there with \"Please enter an odd integer of 1 "
    "or more.\" and asked again. An image that is not of bytes ends the command without the feature file, the "
    "corner list or the window.\n"
    "- The image reader's own message when the image cannot be read.",
    "A byte raster.",
    "Descriptor.txt and cornerResponse.lan in the current folder; <input>_Pt.txt beside the input. "
        + kHelpLanPlaceOnly};

const HelpTopic kSpiralHelp{
    0, 0, "Spiral Descriptor",
    "As [[32885]], with block descriptors: for each corner the centre, its eight neighbours and 32 rounded "
    "block means on four rings of its 17 x 17 window, not normalised. The window size asked is the border "
    "margin: corners nearer the border are skipped. Writes Spiral_Descrip.txt in the current folder.",
    "- An open dialog asks the image.\n"
    "- The value dialog \"Input corner strength thresh\" (1200 at first), then \"Input feature descriptor "
    "window size\" (17 at first), both before the corners are searched; both whole numbers, Cancel keeps the "
    "value shown. A margin below 8 is refused there with \"Please enter an integer of 8 or more.\" and asked "
    "again. An image that is not of bytes ends the command without the feature file, the corner list or the "
    "window.\n"
    "- The image reader's own message when the image cannot be read.",
    "A byte raster.",
    "Spiral_Descrip.txt and cornerResponse.lan in the current folder; <input>_Pt.txt beside the input. "
        + kHelpLanPlaceOnly};

// Reads the image the feature commands work on; false after the reader's
// message.
bool OpenFeatureImage(std::string& in, CErdasImage& img, const char* szFilter)
{
    return AskOpenFile(in, szFilter, {}, "lan", kFileDialogFlags) && ReadImageWaiting(img, in);
}

// Harris corners of band 0; false (nothing found) when the detector fails.
bool FindCorners(const CErdasImage& img, double sigma, double threshold, std::vector<CPoint2D>* pCorners)
{
    CImgProcess proc;
    proc.SetOutPack(LAN_F32);
    HarrisParams params;
    params.k = 0.04;
    params.sigma = sigma;
    params.threshold = threshold;
    return proc.HarrisCorners(&img, pCorners, &params) >= 1;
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

// Structural Feature and Spiral Descriptor.
// The window size asked takes only windows the describer can use
// (windowRule); a corner nearer the border than the window is not described.
template <class Describe>
void DescriptorCommand(CQuorvaneView& view, double dWindow, const CValueRule& windowRule,
                       const char* szFeatureFile, Describe describe)
{
    std::string in;
    CErdasImage img;
    if (!OpenFeatureImage(in, img, g_strImageFileFilter))
        return;
    const double threshold = TruncateToInt(AskValueOrPreset("Input corner strength thresh", 1200));
    // Both values are asked before the corner search, which writes its
    // response image: a window refused leaves nothing written.
    const double window = AskValueOrPreset("Input feature descriptor window size", dWindow, windowRule);
    if (!windowRule.Takes(window))
        return;
    const int w = TruncateToInt(window);
    CWaitCursor wait;
    std::vector<CPoint2D> corners;
    if (!FindCorners(img, 2.0, threshold, &corners))
        return;
    std::vector<FeaturePoint> features;
    if (describe(img, corners, w, &features) < 0)
        return;
    CImgProcess::WriteFeatures(szFeatureFile, &features);
    ShowAndWriteCorners(view, img, in, corners);
}

// Ring descriptors: an odd window size of 1 or more.
CValueRule RingWindowRule()
{
    return ValueRule(
        [](double v) {
            const int n = TruncateToInt(v);
            return n >= 1 && n % 2 == 1 && v < 2147483648.0;
        },
        "Please enter an odd integer of 1 or more.");
}

// Block descriptors: a margin that keeps the 17 x 17 block, 8 pixels from
// its centre, inside the image.
CValueRule BlockWindowRule()
{
    return WholeValueFromRule(8);
}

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
    const double threshold = TruncateToInt(AskValueOrPreset("Input corner strength thresh", 1200));
    CWaitCursor wait;
    std::vector<CPoint2D> corners;
    if (!FindCorners(img, sigma, threshold, &corners))
        return;
    ShowAndWriteCorners(*this, img, in, corners);
}

void CQuorvaneView::OnFeaturesStructural()
{
    DescriptorCommand(*this, 7, RingWindowRule(), "Descriptor.txt",
                      [](const CErdasImage& img, const std::vector<CPoint2D>& corners, int w,
                         std::vector<FeaturePoint>* pFeatures) {
                          return CImgProcess::ComputeRingDescriptors(&img, &corners, w, pFeatures, true);
                      });
}

void CQuorvaneView::OnFeaturesSpiralDescriptor()
{
    DescriptorCommand(*this, 17, BlockWindowRule(), "Spiral_Descrip.txt",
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
