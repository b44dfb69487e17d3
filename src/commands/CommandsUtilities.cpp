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
#include "numerics/MatchPair.h"
#include "numerics/Matrix.h"
#include "photogrammetry/CrossTemplate.h"
#include "photogrammetry/PhotoProject.h"
#include "photogrammetry/StereoPair.h"
#include "platform/PathName.h"
#include "shell/QuorvaneView.h"
#include "shell/RecentFileList.h"
#include "tin/SelectRegion.h"
#include "tin/TIN.h"
#include "tin/TINPoints.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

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
    "The difference image, as LAN when its name ends in .lan, else as GeoTIFF. " + kHelpLanPlaceOrTif};

constexpr const char kMsgSampleOneRow[] =
    "The image has only one row: every factor of 2 or more would leave no row, so it cannot be sampled!";
constexpr const char kMsgSampleOneColumn[] =
    "The image has only one column: every factor of 2 or more would leave no column, so it cannot be sampled!";
constexpr const char kMsgSampleOnePixel[] =
    "The image has only one pixel: every factor of 2 or more would leave nothing, so it cannot be sampled!";

const HelpTopic kImageSampleHelp{
    0, 0, "Sample Image",
    "Keeps every Nth row and column of an image: output pixel (r, c) is input pixel (r N, c N); rows and "
    "columns left over at the bottom and right are dropped. The cell sizes are multiplied by N and the map "
    "origin stays the input's, so each output pixel covers the N x N input pixels from the one it copies "
    "(its value is that of their top-left pixel, not of their centre).",
    "- An open dialog titled \"Choose an Image.\".\n"
    "- The image's header is read before the factor is asked: the image reader's own message when it cannot "
    "be read, and the command ends. An image of one row, one column or one pixel cannot be sampled by any "
    "factor: \"The image has only one row: every factor of 2 or more would leave no row, so it cannot be "
    "sampled!\" (\"only one column\", \"only one pixel\" alike), and the command ends with nothing written.\n"
    "- The value dialog \"Please input a value.\" asks the factor N (2 at first, its whole part used). A factor "
    "larger than the image's rows or columns is refused there with \"Please enter a number whose whole part is "
    "between 2 and <the smaller of the two>.\" and asked again. Cancel ends the command without a message; Cancel being an "
    "answer, qvrun (value=cancel) then ends with status 0. A factor below 2 also ends it without a message, "
    "but qvrun then ends with status 2, naming the prompt and the factor: the run did not do what was asked.",
    "A raster (LAN, or any raster GDAL reads).",
    "<input up to its first '.'>_S<N>.lan beside the input, always a LAN file (dem.tif with N = 4 gives "
    "dem_S4.lan). " + kHelpLanPlaceOnly};

const HelpTopic kImageScaleHelp{
    0, 0, "Scale Pixel Value",
    "Divides every pixel of an image by a whole factor F and writes the quotient, truncated toward zero, as "
    "a signed 16-bit image; quotients beyond -32768 .. 32767 are clamped to that range.",
    "- An open dialog titled \"Choose an Image.\".\n"
    "- The value dialog \"Input the scale factor\" asks F (2 at first, its whole part used). Cancel ends the "
    "command without a message; Cancel being an answer, qvrun (value=cancel) then ends with status 0. A factor "
    "below 1 also ends it without a message, but qvrun then ends with status 2, naming the prompt and the "
    "factor: the run did not do what was asked.\n"
    "- The image reader's own message when the input cannot be read; the command then ends.\n"
    "- A save dialog titled \"Choose an Image.\" names the output.",
    "A raster (LAN, or any raster GDAL reads).",
    "The scaled image (signed 16-bit), as LAN when its name ends in .lan, else as GeoTIFF. " + kHelpLanPlaceOrTif};

const HelpTopic kImageConversionHelp{
    0, 0, "Image conversion",
    "Converts a LAN image, or a raw float grid (.bil with its .hdr side file: ncols, nrows, xllcorner, "
    "yllcorner, cellsize, optionally NODATA_value, byteorder, nbits and pixeltype, each line counting wherever "
    "it stands in the side file), into a LAN or GeoTIFF file, chosen by the "
    "output's name; a GeoTIFF keeps the grid's NODATA_value as its no-data value. Inputs with another "
    "extension are left alone.",
    "- A dialog titled \"Choose a Image.\" chooses the input (.lan or .bil).\n"
    "- A second dialog titled \"Choose a Image.\" names the output (an existing or a new file).\n"
    "- The image reader's own message when a LAN input cannot be read, \"Open file <path> error!\" when a "
    "float grid cannot (a pipe or a device among them, refused before it is opened, and a side file naming a "
    "byte order other than M, MSBFIRST, I or LSBFIRST, or data other than 32-bit floats); the command then "
    "ends.",
    "A LAN image, or a .bil float grid with its .hdr file.",
    "The image, as LAN when the output's name ends in .lan, else as GeoTIFF. " + kHelpLanPlaceOrTif};

const HelpTopic kImageSubsetHelp{
    0, 0, "Subset",
    "Writes a rectangular window of an image. The window is given in the image's pixel frame (columns from "
    "XSTART, rows from YSTART), is clipped to the image, and keeps its place in that frame: the output's "
    "XSTART and YSTART are the clipped window's first column and row. It keeps its place on the map too: "
    "its map origin is the outer top-left corner of its own first pixel (the input's origin moved by the "
    "window's first column times the cell width and its first row times the cell height), its cell sizes "
    "are the input's, so a GIS places every pixel where the input has it. A .lan output holds that place only "
    "as far as a LAN header's 32-bit floats do (see below). A window of a raster that places "
    "no cell (see [[.tif]]) places none either; a GeoTIFF window of a turned one carries its geotransform, "
    "the origin moved to the window's first cell along the turned rows and columns. "
    "The window's cells are the input's, unchanged, and a GeoTIFF window declares the no-data value the "
    "input's band declares (a DEM's voids stay no height for a GIS and for [[32793]]); a LAN window has no "
    "place for one.",
    "- An open dialog titled \"Choose an Image to Subset\" and a save dialog titled \"Choose the file to save "
    "to\".\n"
    "- The extent dialog \"Input the extent for the image\" shows the whole image (XStart, XEnd, YStart, YEnd, "
    "inclusive, whole numbers: the parts after the point are dropped); its cell size and \"No-Data Value:\" "
    "fields are not used. A window that holds no pixel of the image (reversed bounds, or beside it) is refused "
    "with \"The rectangle holds no cell of <path>!\" and the dialog stays open.\n"
    "- The image reader's own message when the input cannot be read; the command then ends.",
    "A raster (LAN, or any raster GDAL reads).",
    "The window, as LAN when its name ends in .lan, else as GeoTIFF. " + kHelpLanPlaceOrTif};

const HelpTopic kImageSubsetTextHelp{
    0, 0, "Subset (to Text)",
    "As [[32815]], but writes the window as text: every band as rows of values separated by blanks (whole "
    "numbers for integer pixels, \"%f\" for float pixels), each value followed by a blank, an empty line after "
    "each band. An image of pixel type 1 (the LAN 4-bit code) is not written: nothing is written or shown.",
    "- An open dialog titled \"Choose an Image to Subset\" and a save dialog titled \"Choose the file to save "
    "to\" (Text Files).\n"
    "- The extent dialog \"Input the extent for the image\", as in Subset.\n"
    "- The image reader's own message when the input cannot be read; the command then ends.",
    "A raster (LAN, or any raster GDAL reads).", "The text file."};

// Lowercases a copy of a byte by byte, passing each char through unsigned char so that negative
// chars never reach std::tolower, then compares it with b; b must already be lowercase to match,
// so ("LAN", "lan") is true and ("lan", "LAN") is false.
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
    // Both file dialogs come before the image is read, so Cancel on either costs no read and
    // leaves nothing open.
    std::string in;
    if (!AskOpenFile(in, kLanFilter, "Choose an Image to Subset", {}, kFileDialogFlags))
        return;
    std::string out;
    if (!AskSaveFile(out, szSaveFilter, "Choose the file to save to", {}, kFileDialogFlags))
        return;
    CErdasImage img;
    if (!ReadImageWaiting(img, in))
        return;

    // h points into img's header, so it stays valid only while img lives; the window offsets below
    // use its XSTART and YSTART.
    const LanHeader& h = *img.GetHeader();
    CExtentInput dlg;
    // A window that holds no pixel of the image is refused at OK.
    dlg.m_fnCheckExtent = [&](const CExtentInput& answered) -> std::string {
        // The answers are truncated into a local array in the order XStart, YStart, XEnd, YEnd,
        // the same order rect uses below. The clip runs on this copy, so the dialog's own values
        // are not changed while they are checked; a positive return accepts the window.
        int asked[4] = {TruncateToInt(answered.m_dXStart), TruncateToInt(answered.m_dYStart),
                        TruncateToInt(answered.m_dXEnd), TruncateToInt(answered.m_dYEnd)};
        if (img.ClipRectToImage(asked) > 0)
            return {};
        return "The rectangle holds no cell of " + in + "!";
    };
    // rect starts zeroed and is filled by the dialog, which shows the image's whole frame; a
    // nonzero return from the dialog ends the command with nothing written.
    int rect[4] = {};
    if (dlg.InputPixelExtent(RasterFrameOf(h), rect) != 0)
        return;
    // The answer passed the check at OK, so this clip trims rect in place to the image's bounds; a
    // negative return still ends the command.
    if (img.ClipRectToImage(rect) < 0)
        return;

    CErdasImage window;
    // rect is in the image's pixel frame, which starts at XSTART and YSTART, so subtracting them
    // gives zero-based offsets. For example, XSTART 100 and columns 120 to 150 give x0 = 20 and x1
    // = 50. The subtraction is done in 64 bits so that two ints cannot overflow before the result
    // is narrowed for CropTo.
    const std::int64_t x0 = std::int64_t(rect[0]) - h.XSTART, x1 = std::int64_t(rect[2]) - h.XSTART;
    const std::int64_t y0 = std::int64_t(rect[1]) - h.YSTART, y1 = std::int64_t(rect[3]) - h.YSTART;
    // The window lies where its own first cell does.
    if (img.CropTo(int(x0), int(x1), int(y0), int(y1), true, &window) != 1)
        return;
    {
        // The wait cursor covers only the writer, which is the one step that can take long here.
        CWaitCursor wait;
        write(window, out);
    }
    // The buffers are the input's window buffer: only the input frees them.
    window.SetBands(nullptr);
}

} // namespace

void CQuorvaneView::OnImageSubset()
{
    // The writer chooses LAN or GeoTIFF from the output's name, as the Subset help states.
    SubsetCommand(kLanFilter, [](const CErdasImage& img, const std::string& path) { img.WriteImage(path); });
}

void CQuorvaneView::OnImageSubsetToText()
{
    // Same window path as Subset, but with a text filter for the save dialog and WriteText as the
    // writer.
    SubsetCommand(kTextFilter, [](const CErdasImage& img, const std::string& path) { img.WriteText(path); });
}

namespace {

// The message for an image of fewer than two rows or columns, which no
// factor of 2 or more can sample; null for one that can be sampled.
const char* SampleLeavesNothing(int nCols, int nRows)
{
    // The both-sides test comes first, so a 1 x 1 image gets the one-pixel message and not the
    // one-row message. A 5-column, 1-row image gives kMsgSampleOneRow, and any size of 0 counts as
    // below 2.
    if (nCols < 2 && nRows < 2)
        return kMsgSampleOnePixel;
    if (nRows < 2)
        return kMsgSampleOneRow;
    if (nCols < 2)
        return kMsgSampleOneColumn;
    return nullptr;
}

} // namespace

void CQuorvaneView::OnImageSample()
{
    std::string in;
    if (!AskOpenFile(in, kLanFilter, "Choose an Image.", {}, kFileDialogFlags))
        return;
    // A skip factor below 2 ends the command without a word; one that would
    // leave no row or no column of the image is refused.
    CValueRule rule;
    // Truncated as the factor itself is below, so an answer of 1.9 becomes 1 and ends the command
    // silently.
    rule.ends = [](double v) { return TruncateToInt(v) < 2; };
    {
        // The size, from the header (a file that cannot be read ends here,
        // with the reader's message).
        CErdasImage header;
        if (header.OpenHeader(in) < 0)
            return;
        // The header object lives only in this block, so its size is read here and the full image
        // is loaded separately after the factor is known.
        const CImageSize sz = header.GetSize();
        // One row or one column: every factor of 2 or more leaves none.
        if (const char* szLeft = SampleLeavesNothing(sz.cx, sz.cy)) {
            AfxMessageBox(std::string(szLeft), MB_ICONEXCLAMATION);
            return;
        }
        // Only the refuse part of WholeValueRule is taken; the ends rule set above stays. A
        // 10-column, 7-row image accepts 2 to 7, and 8 is refused and asked again.
        rule.refuse = WholeValueRule(2, std::min(sz.cx, sz.cy)).refuse;
    }
    double value = 2.0;
    if (!AskValue("Please input a value.", value, rule))
        return;
    // The same truncation that the rule applied, so n lies between 2 and the smaller of the column
    // and row counts.
    const int n = TruncateToInt(value);

    CErdasImage img;
    if (!ReadImageWaiting(img, in))
        return;
    CWaitCursor wait;
    // The output name is built from the input's path and the factor, e.g. suffix "_S4.lan" for n =
    // 4. It is checked against the input only after sampling, and on a clash nothing is written.
    const std::string out = OutputName(in, "_S" + std::to_string(n) + ".lan");
    CErdasImage sampled;
    // Any result other than 1 counts as failure, and nothing is written.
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
    // A divisor below 1 ends the command without a word.
    CValueRule rule;
    // No refuse rule is set, so every factor of 1 or more is accepted, 1 included; 7.8 truncates
    // to 7.
    rule.ends = [](double v) { return TruncateToInt(v) < 1; };
    double value = 2.0;
    if (!AskValue("Input the scale factor", value, rule))
        return;
    const int f = TruncateToInt(value);

    CErdasImage img;
    if (!ReadImageWaiting(img, in))
        return;
    std::string out;
    // The save dialog comes after the read, so an image that cannot be read never asks for an
    // output.
    if (!AskSaveFile(out, kLanFilter, "Choose an Image.", {}, kFileDialogFlags))
        return;
    CWaitCursor wait;
    CErdasImage scaled;
    // The quotients go into a separate image, so img is left unchanged; only a return of 1 leads
    // to a write.
    const int r = ScalePixelValues(img, f, &scaled);
    if (r != 1)
        return;
    scaled.WriteImage(out);
}

void CQuorvaneView::OnImageDifference()
{
    std::string first, second, out;
    // The || short-circuits, so Cancel in any dialog skips the dialogs after it.
    if (!AskOpenFile(first, kLanFilter, "Choose an Image.", {}, kFileDialogFlags)
        || !AskOpenFile(second, kLanFilter, "Choose an Image.", {}, kFileDialogFlags)
        || !AskSaveFile(out, kLanFilter, "Choose an Image.", {}, kFileDialogFlags))
        return;
    CErdasImage a, b;
    // The second image is read only when the first was read, so a failed first read shows just one
    // message.
    if (!ReadImageWaiting(a, first) || !ReadImageWaiting(b, second))
        return;
    const LanHeader& ha = *a.GetHeader();
    const LanHeader& hb = *b.GetHeader();
    // IPACK is the header's pixel-type code; equal codes let the difference wrap in one shared
    // width.
    if (ha.IPACK != hb.IPACK) {
        AfxMessageBox("The two images have different data type!", MB_ICONEXCLAMATION);
        return;
    }
    // Only a second image that is smaller in some dimension is refused. A first image of 3 bands
    // and 100 x 100 pixels with a second of 4 bands and 120 x 100 passes, and the second is read
    // at the first's extent.
    if (hb.NBANDS < ha.NBANDS || hb.IROWS < ha.IROWS || hb.ICOLS < ha.ICOLS) {
        AfxMessageBox("The two images have different size!", MB_ICONEXCLAMATION);
        return;
    }
    CErdasImage diff;
    int r = 0;
    {
        // This wait cursor ends with its block, so the failure check below runs without one, and a
        // new cursor is raised only for the write.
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
    // All Files comes first in this filter, but the extension test below still accepts only .lan
    // and .bil.
    if (!AskOpenFile(in, "All Files (*.*)|*.*|Lan Files (*.lan)|*.lan|Bil Files (*.bil)|*.bil|", "Choose a Image.", {},
                     kFileDialogFlags))
        return;
    // Compared against lowercase literals through EqualNoCase, so .LAN or .Bil choose the same
    // reader.
    const std::string ext = FileExtOf(in);
    CErdasImage img;
    {
        CWaitCursor wait;
        if (EqualNoCase(ext, "lan")) {
            // For LAN input, a result below 1 ends the command; this branch adds no message of its
            // own.
            if (img.Open(in) < 1)
                return;
        } else if (EqualNoCase(ext, "bil")) {
            // The float grid reader shows no message of its own here, so the command shows the
            // open-file message for the path.
            if (img.ReadFloatGrid(in) < 1) {
                AfxMessageBox(MsgOpenFile(in), MB_ICONEXCLAMATION);
                return;
            }
        } else {
            // Any other extension ends the command silently, before the output is asked.
            return;
        }
    }
    std::string out;
    // The output filter is the shared image filter; the writer picks LAN or GeoTIFF from the
    // output's name.
    if (!AskSaveFile(out, g_strImageFileFilter, "Choose a Image.", {}, kFileDialogFlags))
        return;
    CWaitCursor wait;
    img.WriteImage(out);
}

// ===========================================================================
// Shape, project and intersection utilities
// ===========================================================================
// Space Intersection, Import Project, Mask to Shape, TIN to Shape, Test

namespace {

constexpr const char kShapeFilter[] = "Shape Files (*.shp)|*.shp|All Files (*.*)|*.*|";
constexpr const char kShapeDialogTitle[] = "Choose a Shape File";
constexpr const char kProjectFilter[] = "Project Files (*.pj)|*.pj|All Files (*.*)|*.*|";

const HelpTopic kTinToShapeHelp{
    0, 0, "TIN to Shape",
    "Exports a TIN as a polygon shapefile: one polygon per triangle, its three corners in x and y (clockwise, "
    "the first corner repeated at the end), with the shape index file and a table whose integer field \"DD\" "
    "holds each polygon's number from 0. The corners are the TIN file's own records, so a TIN whose heights "
    "were filtered exports the same polygons.\n\n"
    "The TIN is the file of the window's document. In a new, empty window the command asks a TIN file, and "
    "once the shapefile is chosen the window's document opens that file as [[57601]] does (its title and the "
    "recent files of the File menu change); the TIN is then not drawn. Nothing else is shown after a "
    "successful export.",
    "- In an empty window only: an open dialog asks the TIN file (TIN Files (*.tin)); \"Open file <path> "
    "error!\" or \"ReadTIN: Read TIN error!\" when it cannot be read.\n"
    "- A save dialog \"Choose a Shape File\" asks the shapefile (Shape Files (*.shp)); it asks before replacing "
    "an existing file.\n"
    "- \"Failed to Convet TIN to Shape\" after the writer's own message (\"Unable to create:<path>.\", "
    "\"DBFCreate(<table>) failed.\", \"Write file <path> error!\") when the shapefile cannot be written; an "
    "existing shapefile of that name is then kept as it was.",
    "The TIN file (.tin) of the window, or the one chosen.",
    "The shapefile chosen (.shp), its index (.shx) and its table (.dbf), named from the chosen path up to the "
    "last '.' of its file name."};

const HelpTopic kMaskToShapeHelp{
    0, 0, "Mask to Shape",
    "Reads the regions of a mask file and asks a shapefile name; nothing is written or shown after that (the "
    "command only checks that the mask can be read).",
    "- An open dialog asks the mask file (Mask Files (*.msk)).\n"
    "- \"Read region file error!\" when the mask file cannot be opened.\n"
    "- A save dialog \"Choose a Shape File\" (Shape Files (*.shp)).",
    "A mask file (.msk): its regions.", "Nothing."};

const HelpTopic kImportProjectHelp{
    0, 0, "Import Project",
    "Reads a photo project and writes the first system of observation equations of its bundle adjustment, at "
    "the project's initial orientations and pass-point positions, with its least-squares solution. The "
    "unknowns are six per photo (omega, phi, kappa, Xs, Ys, Zs, photos in strip order), then three per pass "
    "point (X, Y, Z); two rows per image measurement (x, y). The solution is not applied to the photos, and "
    "nothing is shown when the files are written. A project without measurements writes no system and shows "
    "nothing.",
    "- An open dialog \"Choose a Project File.\" asks the project (Project Files (*.pj)); the file must "
    "exist.\n"
    "- \"Read Camera Calibration File Error!\" when the camera calibration file named by the project cannot be "
    "read (after \"Open camera calibration file error!\" when it cannot be opened); \"Read GPT File Error!\" "
    "when the ground point file cannot be read; \"Read Project File Error!\" when the project file cannot be "
    "read.\n"
    "- \"Orientation Parameters File Cannot be opened for writing!\" for a photo whose orientation file cannot "
    "be written (or would be the photo or one of the inputs); \"Write file _PassPt.txt error!\" when the "
    "pass-point list cannot be written. The command goes on after both.\n"
    "- \"Not enough memory to finish the command.\" when the system is too large to be held.\n"
    "- \"Write file <path> error!\" when a result file cannot be written (an existing file of that name is then "
    "kept as it was).\n"
    "- \"Failed to solve the bundle system!\" when the normal equations are singular (for example too few "
    "control points); no solution file is written then.",
    "The project file (.pj), its ground point file (the project path up to the last '.' of its file name plus "
    "\".gpt\") and the camera calibration file it names.",
    "In the current folder, named by the project's file name without folder and extension (block1.pj gives "
    "block1...):\n"
    "- \"<name>BundleMat.txt\": a line \"rows,columns + 1\", then per row its coefficients and, last, the "
    "observed value, separated by \",\";\n"
    "- \"<name>Solution.txt\": one line of the least-squares value of every unknown, separated by \",\".\n"
    "Reading the project also writes, as [[32915]] does, beside each photo its initial orientation (the "
    "photo's path as the project names it, up to the last '.' of its file name, plus .orn: s1p1.orn for "
    "s1p1.lan), and the pass-point list, here \"_PassPt.txt\" in the current folder whatever the project's "
    "name (where [[32915]] writes <name>_PassPt.txt)."};

const HelpTopic kUtilTestHelp{
    0, 0, "Test",
    "Reads the match pairs of the file \"matchPt.txt\" in the current folder, to test the match-pair reader, "
    "and discards them. Nothing is written or shown, whether or not the file exists.",
    "No dialog.", "\"matchPt.txt\" in the current folder, when it exists.", "Nothing."};

const HelpTopic kSpaceIntersectionHelp{
    0, 0, "Space Intersection",
    "Turns a file of matched image points into ground points through a stereo pair: each pair of left and "
    "right image positions is intersected, through the photos' orientations, into one ground point, whose "
    "weight is the pair's score. The points file holds the stereo pair's ground points, those of earlier "
    "commands of the window included. The photos stay loaded for the other commands of the Matching menu.",
    "- The dialog \"Inputs for matching\": the left and right images (their orientation files are found beside "
    "them); Cancel ends the command. The ground spacing, which the intersection does not use, must still be "
    "greater than 0: OK refuses another with \"Please enter a number greater than 0.\" and the dialog stays "
    "open.\n"
    "- \"Open Left Orientation Parameters File error!\", \"Open Right Orientation Parameters File error!\", "
    "\"Open Left Image error!\" or \"Open Right Image error!\" (\"Open DEM File error!\" for a DEM named in the "
    "dialog) when an input cannot be read; the command then ends.\n"
    "- An open dialog \"Please choose an match point pair file\" (Match Point Pair Files (*.txt)).\n"
    "- \"Open file <path> error!\" when the pair file cannot be read; \"Write file <path> error!\" when the "
    "points file cannot be written; \"Output file <path> would replace an input file!\" when it would replace "
    "the pair file.\n" +
        HelpIdListStopped("the pair file", "pair",
                          "the pairs read before it are intersected (no points file when there are none).\n") +
        "- \"Can not allocate memory for points!\" when the ground points of the pairs cannot be held (those kept "
        "from the earlier commands count too): the command ends as a failure and writes nothing; the stereo pair's "
        "ground points are those of the earlier runs.",
    "The two photos (LAN or GeoTIFF) with their orientation files (.orn), and the match-pair file ([[64009]]: "
    "per pair a line of its number, left row and column, right row and column and score, separated by commas "
    "or blanks; the first line sets the separator and how many numbers a line holds, and is read as a pair "
    "too; a line without the four positions is skipped, one without a score gives the weight -1, and a line "
    "that is not a row of numbers ends the reading).",
    "A points file (.pts) of the ground points, named by the pair file's path up to the last '.' of its file "
    "name plus \".pts\", when the stereo pair holds at least one ground point."};

// Whether the dense system of rows x cols, and its normal equations of
// cols x cols, can be held in this machine's memory; sizes in 64 bits.
bool BundleSystemFits(std::int64_t nRows, std::int64_t nCols)
{
    // Sizes are limited to 1 through INT32_MAX because the caller narrows them to int for the
    // writers and the solver.
    if (nRows < 1 || nCols < 1 || nRows > INT32_MAX || nCols > INT32_MAX)
        return false;
    // sysconf reports total physical pages and page size; a value of zero or less (sysconf gives
    // -1 when it cannot tell) makes the test pass, and the allocation decides.
    const std::int64_t nPages = sysconf(_SC_PHYS_PAGES);
    const std::int64_t nPageSize = sysconf(_SC_PAGESIZE);
    if (nPages <= 0 || nPageSize <= 0)
        return true; // unknown: the allocation itself says
    // The largest count of doubles whose byte size fits in int64; the test below keeps rows x cols
    // and cols x cols each within it.
    const std::int64_t nCells = INT64_MAX / static_cast<std::int64_t>(sizeof(double));
    if (nRows > nCells / nCols || nCols > nCells / nCols)
        return false;
    // The system matrix plus its normal matrix. For 1000 rows and 60 columns: 8 x (60000 + 3600) =
    // 508800 bytes.
    const std::int64_t nBytes = static_cast<std::int64_t>(sizeof(double)) * (nRows * nCols + nCols * nCols);
    // Compared with total physical memory, not free memory; when pages times page size would
    // overflow int64, the memory is taken as enough.
    return nPages <= INT64_MAX / nPageSize ? nBytes <= nPages * nPageSize : true;
}

} // namespace

void CQuorvaneView::OnUtilTinToShape()
{
    CQuorvaneDoc* pDoc = GetDocument();
    // An empty path marks a new window whose document has no file, and then the TIN file is asked.
    std::string strTin = pDoc->GetPathName();
    if (strTin.empty()) {
        CFileDialog dlg(true, {}, {}, kFileDialogFlags, kTinFilter);
        if (dlg.DoModal() != IDOK)
            return;
        strTin = dlg.GetPathName();
    }
    // The export needs the file's own corner records, which a TIN indexed
    // for the window no longer keeps; filters change only heights and ids,
    // so the polygons are those of the window's TIN.
    CTin tin;
    // The TIN is read again from its file into a local CTin, separate from the document's copy; a
    // nonzero return ends the command.
    if (tin.ReadTinFile(strTin) != 0)
        return;

    std::string strShape;
    {
        CFileDialog dlg(false, {}, {}, kFileDialogFlags, kShapeFilter);
        dlg.m_strTitle = kShapeDialogTitle;
        if (dlg.DoModal() != IDOK)
            return;
        strShape = dlg.GetPathName();
    }
    // The writer names its three files from the path up to its last '.'.
    const std::string strStem = CutAtLastDotInName(strShape);
    // Any of the three outputs that would replace the TIN file ends the command before the
    // document or any file is touched.
    for (const char* szExt : {".shp", ".shx", ".dbf"})
        if (OutputReplacesInput(strStem + szExt, {strTin}))
            return;

    if (pDoc->GetTriangleCount() < 1) {
        // The empty window takes the TIN whole, as File/Open gives it (read
        // and indexed), so that the commands on the window's TIN find it
        // complete. After the dialogs, so that Cancel leaves the window as
        // it was.
        if (!pDoc->OnOpenDocument(strTin))
            return;
        // The window takes the document, but its TIN is not drawn, as the help states.
        m_bDrawTin = 0;
        pDoc->SetPathName(strTin);
        AddToRecentFiles(strTin);
    }
    // A negative return shows this message after the writer's own.
    if (tin.ExportShapefile(strShape) < 0)
        AfxMessageBox("Failed to Convet TIN to Shape", MB_ICONHAND);
}

void CQuorvaneView::OnUtilMaskToShape()
{
    std::string strMask;
    {
        CFileDialog dlg(true, {}, {}, kFileDialogFlags, kMaskFilter);
        if (dlg.DoModal() != IDOK)
            return;
        strMask = dlg.GetPathName();
    }
    std::vector<CSelectRegion> regions;
    // A result below 1 counts as a read failure; the regions are otherwise only loaded and then
    // dropped.
    if (CTinPoints::LoadRegions(strMask, &regions) < 1) {
        AfxMessageBox("Read region file error!\n", MB_OK);
        return;
    }
    CFileDialog dlg(false, {}, {}, kFileDialogFlags, kShapeFilter);
    dlg.m_strTitle = kShapeDialogTitle;
    // The dialog's answer is not used: OK and Cancel both end the command the same way.
    dlg.DoModal();
    // Nothing is written: the regions have no shape export.
}

void CQuorvaneView::OnUtilImportProject()
{
    std::string strProject, strTitle;
    {
        // Unlike the other dialogs here, this one uses OFN_FILEMUSTEXIST in place of
        // kFileDialogFlags, so only an existing project can be chosen.
        CFileDialog dlg(true, {}, {}, OFN_FILEMUSTEXIST, kProjectFilter);
        dlg.m_strTitle = "Choose a Project File.";
        if (dlg.DoModal() != IDOK)
            return;
        strProject = dlg.GetPathName();
        // The file title has no folder, so both result names are relative and land in the current
        // folder.
        strTitle = dlg.GetFileTitle();
    }
    const std::string strMatrix = strTitle + "BundleMat.txt";
    const std::string strSolution = strTitle + "Solution.txt";
    // Both result files are checked against the project before any reading starts.
    if (OutputReplacesInput(strMatrix, {strProject}) || OutputReplacesInput(strSolution, {strProject}))
        return;

    // Held in a unique_ptr so that every error path can drop the wait cursor before its message
    // box.
    auto pWait = std::make_unique<CWaitCursor>();
    CPhotoProject project;
    const int nRead = project.ReadProject(strProject);
    if (nRead < 0) {
        pWait.reset();
        // The reader's negative codes fall into bands of ten: -1 to -9 for the camera file, -10 to
        // -19 for the GPT file, -20 to -29 for the project file. -15, for example, shows the GPT
        // message, and a code below -29 ends the command with no message.
        if (nRead >= -9)
            AfxMessageBox("Read Camera Calibration File Error!", MB_ICONEXCLAMATION);
        else if (nRead >= -19)
            AfxMessageBox("Read GPT File Error!", MB_ICONEXCLAMATION);
        else if (nRead >= -29)
            AfxMessageBox("Read Project File Error!", MB_ICONEXCLAMATION);
        return;
    }

    // Two rows (x and y) per measurement, doubled in 64 bits so the count cannot overflow int
    // before BundleSystemFits checks it.
    const std::int64_t nRows = 2 * static_cast<std::int64_t>(CPhotoProject::CountObservations(&project));
    const std::int64_t nCols = project.CountUnknowns();
    // A project with no measurements or no unknowns ends here silently, and no file is written.
    if (nRows < 1 || nCols < 1)
        return; // no system to write
    if (!BundleSystemFits(nRows, nCols)) {
        pWait.reset();
        AfxMessageBox("Not enough memory to finish the command.", MB_ICONEXCLAMATION);
        return;
    }
    double** A = nullptr;
    double* L = nullptr;
    const int nBuilt = CPhotoProject::BuildObservationEquations(&project, &A, &L);
    // The owners are set up before the result is tested, so A and L are released on every return
    // below; A goes through FreeMatrix and L through delete[].
    const std::unique_ptr<double*, int (*)(double**)> freeA(A, FreeMatrix);
    const std::unique_ptr<double[]> freeL(L);
    // Only -2 is reported as a memory failure; other failures, or a null A or L, end the command
    // silently.
    if (nBuilt < 0 || !A || !L) {
        pWait.reset();
        if (nBuilt == -2)
            AfxMessageBox("Not enough memory to finish the command.", MB_ICONEXCLAMATION);
        return;
    }
    // BundleSystemFits has already limited both sizes to INT32_MAX, so the narrowing keeps their
    // values.
    const int rows = static_cast<int>(nRows);
    const int cols = static_cast<int>(nCols);
    // The system is written before it is solved, so a singular system still leaves BundleMat.txt
    // behind.
    if (WriteLinearSystem(strMatrix.c_str(), rows, cols, A, L, ",") < 0) {
        pWait.reset();
        AfxMessageBox(MsgWriteFile(strMatrix), MB_ICONEXCLAMATION);
        return;
    }
    // One value per unknown, zeroed, and filled in by the solver.
    std::vector<double> x(static_cast<std::size_t>(cols), 0.0);
    // A negative return (singular normal equations, per the help) ends the command before the
    // solution file is opened.
    if (LeastSquaresCholesky(A, L, rows, cols, x.data()) < 0) {
        pWait.reset();
        AfxMessageBox("Failed to solve the bundle system!", MB_ICONEXCLAMATION);
        return;
    }
    // The vector is wrapped as a one-row matrix so that the shared matrix writer puts it on one
    // line.
    double* pSolution[1] = {x.data()};
    if (WriteMatrixFile(strSolution.c_str(), 1, cols, pSolution, ",") < 0) {
        pWait.reset();
        AfxMessageBox(MsgWriteFile(strSolution), MB_ICONEXCLAMATION);
    }
}

void CQuorvaneView::OnUtilTest()
{
    // The match-pair reader on a fixed file of the current folder.
    std::vector<CMatchPair> pairs;
    // The pairs and the reader's result are both discarded; the call only exercises the reader.
    CStereoPair::ReadMatchPairs("matchPt.txt", &pairs);
}

// The stereo member does all the work and keeps the photos loaded for the other Matching commands.
void CQuorvaneView::OnUtilSpaceIntersection() { m_stereo.SpaceIntersectPairFile(); }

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
    "show what the rotation keeps. Nothing is shown, unless a file cannot be written (\"Write file <path> "
    "error!\").",
    "No dialog.", "Nothing.",
    "In the current folder, replacing older files: \"crossTemplate.lan\" (the template), \"rotated.lan\" (turned "
    "-45 degrees) and \"rotatedBk.lan\" (turned back)."};

} // namespace

void CQuorvaneView::OnUtilGenerateCrossTemplate()
{
    // The arguments, in the order the help lists them: vertical bar width 0.05 and length 1.0,
    // horizontal bar thickness 0.05 and length 0.1, background grey 215, cross grey 0.
    const CCrossTemplateParams mark(0.05, 1.0, 0.05, 0.1, 215, 0);
    CErdasImage cross;
    // A cell size of 1/600 draws 600 pixels per unit; a failure in creating or drawing ends the
    // command before any file is written.
    if (CreateTemplateImage(mark, 1.0 / 600.0, &cross) < 0 || DrawCrossTemplate(mark, &cross) < 0)
        return;
    // The template is written before rotation, so it stays on disk even if a rotation fails.
    cross.WriteImage("crossTemplate.lan");
    CErdasImage rotated;
    // The first turn is -pi/4 radians (-45 degrees) about the centre into a new image; cross
    // itself is not changed.
    if (RotateImageAboutCentre(&cross, &rotated, -std::numbers::pi / 4.0) < 0)
        return;
    rotated.WriteImage("rotated.lan");
    CErdasImage back;
    // Turning the rotated copy back by +45 degrees gives the round trip that the help describes.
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
    // Each Add binds a handler to its help topic; every command in this file uses
    // ECommandGuard::None.
    r.Add(QV_HANDLER(OnImageSample), ECommandGuard::None, kImageSampleHelp);
    r.Add(QV_HANDLER(OnImageScalePixelValue), ECommandGuard::None, kImageScaleHelp);
    r.Add(QV_HANDLER(OnImageConversion), ECommandGuard::None, kImageConversionHelp);
    r.Add(QV_HANDLER(OnImageSubset), ECommandGuard::None, kImageSubsetHelp);
    r.Add(QV_HANDLER(OnImageSubsetToText), ECommandGuard::None, kImageSubsetTextHelp);

    // Shape, project and intersection utilities
    r.Add(QV_HANDLER(OnUtilSpaceIntersection), ECommandGuard::None, kSpaceIntersectionHelp);
    // These bindings follow the same pattern for the shape, project and intersection handlers
    // above.
    r.Add(QV_HANDLER(OnUtilImportProject), ECommandGuard::None, kImportProjectHelp);
    r.Add(QV_HANDLER(OnUtilMaskToShape), ECommandGuard::None, kMaskToShapeHelp);
    r.Add(QV_HANDLER(OnUtilTinToShape), ECommandGuard::None, kTinToShapeHelp);
    r.Add(QV_HANDLER(OnUtilTest), ECommandGuard::None, kUtilTestHelp);

    // Cross template
    r.Add(QV_HANDLER(OnUtilGenerateCrossTemplate), ECommandGuard::None, kGenerateCrossTemplateHelp);
}

} // namespace qv
