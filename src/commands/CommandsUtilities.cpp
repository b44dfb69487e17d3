// The Utilities menu apart from its Points, DEM and Exams: image utilities;
// shape, project and intersection utilities; the cross template.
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
#include "photogrammetry/CrossTemplate.h"
#include "platform/PathName.h"
#include "shell/QuorvaneView.h"

#include <cctype>
#include <numbers>
#include <string>

namespace qv {

// ===========================================================================
// Image utilities
// ===========================================================================
// Image > Difference Image, Sample Image, Scale Pixel Value, Image conversion,
// Subset, Subset (to Text)

namespace {

constexpr const char kLanFilter[] = "Image Files (*.lan)|*.lan|All Files (*.*)|*.*|";

const HelpTopic kImageDifferenceHelp{
    0, 0, "Difference Image",
    "Writes the pixel-wise difference first - second of two images of the same pixel type. Integer pixels "
    "wrap around in their own width (bytes modulo 256, so 10 - 20 gives 246; 16-bit pixels modulo 65536; "
    "32-bit pixels modulo 2^32); float pixels subtract in their precision. The output has the first image's "
    "header; the second image may be larger and is read at the first image's bands, rows and columns.",
    "- Three dialogs titled \"Choose an Image.\": the first image, the second image and the output (LAN files, "
    "or any raster through All Files).\n"
    "- \"The two images have different data type!\" when the pixel types differ.\n"
    "- \"The two images have different size!\" when the second image has fewer bands, rows or columns than the "
    "first.\n"
    "- The image reader's own message when an input cannot be read; the command then ends.",
    "Two rasters (LAN, or any raster GDAL reads).",
    "The difference image, as LAN when its name ends in .lan, else as GeoTIFF."};

const HelpTopic kImageSampleHelp{
    0, 0, "Sample Image",
    "Keeps every Nth row and column of an image: output pixel (r, c) is input pixel (r N, c N); rows and "
    "columns left over at the bottom and right are dropped. The cell sizes are multiplied by N.",
    "- An open dialog titled \"Choose an Image.\".\n"
    "- The value dialog \"Please input a value.\" asks the factor N (2 at first, its whole part used). Cancel, "
    "a factor below 2 or one larger than the image end the command without a message.\n"
    "- The image reader's own message when the input cannot be read; the command then ends.",
    "A raster (LAN, or any raster GDAL reads).",
    "<input up to its first '.'>_S<N>.lan beside the input, always a LAN file (dem.tif with N = 4 gives "
    "dem_S4.lan)."};

const HelpTopic kImageScaleHelp{
    0, 0, "Scale Pixel Value",
    "Divides every pixel of an image by a whole factor F and writes the quotient, truncated toward zero, as "
    "a signed 16-bit image; quotients beyond -32768 .. 32767 are clamped to that range.",
    "- An open dialog titled \"Choose an Image.\".\n"
    "- The value dialog \"Input the scale factor\" asks F (2 at first, its whole part used). Cancel or a "
    "factor below 1 ends the command without a message.\n"
    "- A save dialog titled \"Choose an Image.\" names the output.\n"
    "- The image reader's own message when the input cannot be read; the command then ends.",
    "A raster (LAN, or any raster GDAL reads).",
    "The scaled image (signed 16-bit), as LAN when its name ends in .lan, else as GeoTIFF."};

const HelpTopic kImageConversionHelp{
    0, 0, "Image conversion",
    "Converts a LAN image, or a raw float grid (.bil with its .hdr side file: ncols, nrows, xllcorner, "
    "yllcorner, cellsize, optionally NODATA_value and byteorder), into a LAN or GeoTIFF file, chosen by the "
    "output's name. Inputs with another extension are left alone.",
    "- A dialog titled \"Choose a Image.\" chooses the input (.lan or .bil).\n"
    "- A second dialog titled \"Choose a Image.\" names the output (an existing or a new file).\n"
    "- The image reader's own message when a LAN input cannot be read, \"Open file <path> error!\" when a "
    "float grid cannot; the command then ends.",
    "A LAN image, or a .bil float grid with its .hdr file.",
    "The image, as LAN when the output's name ends in .lan, else as GeoTIFF."};

const HelpTopic kImageSubsetHelp{
    0, 0, "Subset",
    "Writes a rectangular window of an image. The window is given in the image's pixel frame (columns from "
    "XSTART, rows from YSTART), is clipped to the image, and keeps its place in that frame: the output's "
    "XSTART and YSTART are the clipped window's first column and row.",
    "- An open dialog titled \"Choose an Image to Subset\" and a save dialog titled \"Choose the file to save "
    "to\".\n"
    "- The extent dialog \"Input the extent for the image\" shows the whole image (XStart, XEnd, YStart, YEnd, "
    "inclusive); its cell size and \"No-Data Value:\" fields are not used. A window that misses the image ends "
    "the command without a message.\n"
    "- The image reader's own message when the input cannot be read; the command then ends.",
    "A raster (LAN, or any raster GDAL reads).",
    "The window, as LAN when its name ends in .lan, else as GeoTIFF."};

const HelpTopic kImageSubsetTextHelp{
    0, 0, "Subset (to Text)",
    "As [[32815]], but writes the window as text: every band as rows of values separated by blanks (whole "
    "numbers for integer pixels, \"%f\" for float pixels), an empty line after each band.",
    "- An open dialog titled \"Choose an Image to Subset\" and a save dialog titled \"Choose the file to save "
    "to\" (Text Files).\n"
    "- The extent dialog \"Input the extent for the image\", as in Subset.\n"
    "- The image reader's own message when the input cannot be read; the command then ends.",
    "A raster (LAN, or any raster GDAL reads).", "The text file."};

bool EqualNoCase(const std::string& a, const char* b)
{
    std::string lower = a;
    for (char& ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return lower == b;
}

// Subset and Subset (to Text): the window of the input, lent to an output
// image and written by the writer given.
template <class Write>
void SubsetCommand(const char* szSaveFilter, Write write)
{
    std::string in;
    if (!AskOpenFile(in, kLanFilter, "Choose an Image to Subset", {}, kFileDialogFlags))
        return;
    std::string out;
    if (!AskSaveFile(out, szSaveFilter, "Choose the file to save to", {}, kFileDialogFlags))
        return;
    CErdasImage img;
    if (!ReadImageWaiting(img, in))
        return;

    const LanHeader& h = *img.GetHeader();
    CRasterFrame frame;
    frame.nCols = h.ICOLS;
    frame.nRows = h.IROWS;
    frame.nXStart = h.XSTART;
    frame.nYStart = h.YSTART;
    CExtentInput dlg;
    int rect[4] = {};
    if (dlg.InputPixelExtent(frame, rect) != 0)
        return;
    if (img.ClipRectToImage(rect) < 0)
        return;

    CErdasImage window;
    const std::int64_t x0 = std::int64_t(rect[0]) - h.XSTART, x1 = std::int64_t(rect[2]) - h.XSTART;
    const std::int64_t y0 = std::int64_t(rect[1]) - h.YSTART, y1 = std::int64_t(rect[3]) - h.YSTART;
    if (img.CropTo(int(x0), int(x1), int(y0), int(y1), true, &window) != 1)
        return;
    {
        CWaitCursor wait;
        write(window, out);
    }
    // The buffers are the input's window buffer: only the input frees them.
    window.SetBands(nullptr);
}

} // namespace

void CQuorvaneView::OnImageSubset()
{
    SubsetCommand(kLanFilter, [](const CErdasImage& img, const std::string& path) { img.WriteImage(path); });
}

void CQuorvaneView::OnImageSubsetToText()
{
    SubsetCommand(kTextFilter, [](const CErdasImage& img, const std::string& path) { img.WriteText(path); });
}

void CQuorvaneView::OnImageSample()
{
    std::string in;
    if (!AskOpenFile(in, kLanFilter, "Choose an Image.", {}, kFileDialogFlags))
        return;
    double value = 2.0;
    if (!AskValueOnce("Please input a value.", value, [](double v) { return TruncateToInt(v) >= 2; }))
        return;
    const int n = TruncateToInt(value);

    CErdasImage img;
    if (!ReadImageWaiting(img, in))
        return;
    CWaitCursor wait;
    const std::string out = OutputName(in, "_S" + std::to_string(n) + ".lan");
    CErdasImage sampled;
    const int r = SampleImage(img, n, &sampled);
    if (r != 1 || OutputReplacesInput(out, {in}))
        return;
    sampled.WriteImage(out);
}

void CQuorvaneView::OnImageScalePixelValue()
{
    std::string in;
    if (!AskOpenFile(in, kLanFilter, "Choose an Image.", {}, kFileDialogFlags))
        return;
    double value = 2.0;
    if (!AskValueOnce("Input the scale factor", value, [](double v) { return TruncateToInt(v) >= 1; }))
        return;
    const int f = TruncateToInt(value);

    CErdasImage img;
    if (!ReadImageWaiting(img, in))
        return;
    std::string out;
    if (!AskSaveFile(out, kLanFilter, "Choose an Image.", {}, kFileDialogFlags))
        return;
    CWaitCursor wait;
    CErdasImage scaled;
    const int r = ScalePixelValues(img, f, &scaled);
    if (r != 1)
        return;
    scaled.WriteImage(out);
}

void CQuorvaneView::OnImageDifference()
{
    std::string first, second, out;
    if (!AskOpenFile(first, kLanFilter, "Choose an Image.", {}, kFileDialogFlags)
        || !AskOpenFile(second, kLanFilter, "Choose an Image.", {}, kFileDialogFlags)
        || !AskSaveFile(out, kLanFilter, "Choose an Image.", {}, kFileDialogFlags))
        return;
    CErdasImage a, b;
    if (!ReadImageWaiting(a, first) || !ReadImageWaiting(b, second))
        return;
    const LanHeader& ha = *a.GetHeader();
    const LanHeader& hb = *b.GetHeader();
    if (ha.IPACK != hb.IPACK) {
        AfxMessageBox("The two images have different data type!", MB_ICONEXCLAMATION);
        return;
    }
    if (hb.NBANDS < ha.NBANDS || hb.IROWS < ha.IROWS || hb.ICOLS < ha.ICOLS) {
        AfxMessageBox("The two images have different size!", MB_ICONEXCLAMATION);
        return;
    }
    CErdasImage diff;
    int r = 0;
    {
        CWaitCursor wait;
        r = DifferenceImages(a, b, &diff);
    }
    if (r != 1)
        return;
    CWaitCursor wait;
    diff.WriteImage(out);
}

void CQuorvaneView::OnImageConversion()
{
    std::string in;
    if (!AskOpenFile(in, "All Files (*.*)|*.*|Lan Files (*.lan)|*.lan|Bil Files (*.bil)|*.bil|", "Choose a Image.", {},
                     kFileDialogFlags))
        return;
    const std::string ext = FileExtOf(in);
    CErdasImage img;
    {
        CWaitCursor wait;
        if (EqualNoCase(ext, "lan")) {
            if (img.Open(in) < 1)
                return;
        } else if (EqualNoCase(ext, "bil")) {
            if (img.ReadFloatGrid(in) < 1) {
                AfxMessageBox(MsgOpenFile(in), MB_ICONEXCLAMATION);
                return;
            }
        } else {
            return;
        }
    }
    std::string out;
    if (!AskSaveFile(out, g_strImageFileFilter, "Choose a Image.", {}, kFileDialogFlags))
        return;
    CWaitCursor wait;
    img.WriteImage(out);
}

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
    r.Add(QV_HANDLER(OnImageDifference), ECommandGuard::None, kImageDifferenceHelp);
    r.Add(QV_HANDLER(OnImageSample), ECommandGuard::None, kImageSampleHelp);
    r.Add(QV_HANDLER(OnImageScalePixelValue), ECommandGuard::None, kImageScaleHelp);
    r.Add(QV_HANDLER(OnImageConversion), ECommandGuard::None, kImageConversionHelp);
    r.Add(QV_HANDLER(OnImageSubset), ECommandGuard::None, kImageSubsetHelp);
    r.Add(QV_HANDLER(OnImageSubsetToText), ECommandGuard::None, kImageSubsetTextHelp);

    // Shape, project and intersection utilities

    // Cross template
    r.Add(QV_HANDLER(OnUtilGenerateCrossTemplate), ECommandGuard::None, kGenerateCrossTemplateHelp);
}

} // namespace qv
