// The Image menu: filters, display, photos (resection, bundle adjustment,
// orthophoto), classification and wavelets, segmentation and vectorisation,
// shape analysis.
//
// Each section holds its handlers and their help topics; the binding list at
// the end of the file has one block per section (see CommandsTin.cpp for a
// built example and docs/ARCHITECTURE.md for the steps).
#include "commands/CommandGroups.h"
#include "commands/CommandRegistry.h"
#include "commands/CommandSupport.h"
#include "commands/ImageWindows.h"
#include "commands/PolygonSetSupport.h"

#include "classification/Classification.h"
#include "dib/DibDoc.h"
#include "dib/DibView.h"
#include "erdasimg/ErdasImage.h"
#include "geometry/GeomPolygon.h"
#include "imaging/ImgProcess.h"
#include "numerics/Geometry.h"
#include "numerics/NumericCast.h"
#include "photogrammetry/AerialPhoto.h"
#include "photogrammetry/PhotoProject.h"
#include "platform/PathName.h"
#include "platform/TextScan.h"
#include "segmentation/SegmentImage.h"
#include "shell/QuorvaneView.h"
#include "tin/TINPoints.h"
#include "platform/CLocale.h"

#include "classification/Classification.h"
#include "imaging/Wavelet.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qv {

// ===========================================================================
// Filters
// ===========================================================================
// Zero Crossing, Gaussian Smooth, Gradient Image

namespace {

// Help topic of OnImageZeroCrossing. The fields run: two zeros, the title, what the command does,
// its dialogs and messages, its input and its output. The prompts, presets, limits and messages
// quoted here repeat the handler's own strings, so a change to one side calls for the same change
// in the other.
const HelpTopic kZeroCrossingHelp{
    0, 0, "Zero Crossing",
    "Filters every band of an image with the Laplacian of Gaussian and marks the zero crossings of band 0. "
    "Three files are written beside the input, named from the input up to its first '.': the Laplacian image "
    "(f32, every band), the crossing image (bytes, as many bands as the input: in band 0, 255 at a crossing "
    "whose contrast exceeds the threshold and 0 elsewhere; the other bands 0) and the list of crossing pixels "
    "(running number, column, row).",
    "- An open dialog titled \"Choose an Image.\".\n"
    "- The value dialog \"Zero-crossing smoothing sigma:\" (3 at first). A sigma below 0.000001 or above "
    "15446 is refused there with \"Please enter a number between 0.000001 and 15446.\" and asked again.\n"
    "- The value dialog \"Zero-crossing threshold is:\" (0 at first). A threshold below 0 is refused there "
    "with \"Please enter a number of 0 or more.\" and asked again.\n"
    "- Cancel in any of them ends the command without a file.\n"
    "- \"Create LoG image error!\" when the Laplacian image cannot be made; \"Allocate Memory for Image Fails\" "
    "when the crossing image cannot; the image reader's own message when the input cannot be read.",
    "A raster (any raster GDAL reads, or LAN).",
    "<input>_LoG.lan, <input>_0X.lan and <input>_Pt.txt beside the input. " + kHelpLanPlaceOnly};

// The prompt, the preset 2 and the refusal text quoted here follow OnImageGaussianSmooth and
// PositiveValueUpToRule. The upper limit written out in the text has to stay equal to
// kMaxSmoothingSigma, which the handler's rule checks.
const HelpTopic kGaussianSmoothHelp{
    0, 0, "Gaussian Smooth",
    "Smooths every band of an image with a Gaussian of the sigma given. Integer images give a 32-bit float "
    "result; 32- and 64-bit float images keep their type.",
    "- An open dialog titled \"Choose an Image to Gaussian Smooth\".\n"
    "- The value dialog \"Please input Sigma value of Gaussian\" (2 at first); Cancel goes on with the preset "
    "(2), also after a refusal. A sigma that is not above 0, or above 15446 (the kernel's largest width), is refused there with \"Please "
    "enter a number greater than 0 and at most 15446.\" and asked again.\n"
    "- A save dialog titled \"Choose the file to save to\", offering <input name>_Smooth.lan.\n"
    "- The image reader's own message when the input cannot be read; \"Out of memory.\" when the result "
    "cannot be had.",
    "A raster (any raster GDAL reads, or LAN).",
    "The smoothed image, as LAN when its name ends in .lan, else as GeoTIFF. " + kHelpLanPlaceOrTif};

// The output text starts as a std::string so that kHelpLanPlace and the literal after it can be
// joined with +, whatever kind of string kHelpLanPlace is.
const HelpTopic kGradientHelp{
    0, 0, "Gradient Image",
    "Writes the gradient magnitude sqrt(gx^2 + gy^2) of an image as 32-bit floats, from central differences "
    "along rows (gx) and columns (gy). The two components are also written to GradientX.lan and "
    "GradientY.lan in the current folder.",
    "- An open dialog titled \"Choose an Image to calculate gradient\".\n"
    "- A save dialog titled \"Choose the file to save to\", offering <input name>_Gradient.lan.\n"
    "- The image reader's own message when the input cannot be read.",
    "A raster (any raster GDAL reads, or LAN).",
    std::string("The gradient magnitude image; GradientX.lan and GradientY.lan in the current folder. ")
        + kHelpLanPlace + " The magnitude image is a GeoTIFF, which keeps every position exact, under a name not "
        "ending in .lan; GradientX.lan and GradientY.lan are always LAN files."};

// The sigma of the LoG kernel, whose taps are divided by sigma^4.
CValueRule LoGSigmaRule()
{
    // Accepts sigma in [1e-6, kMaxSmoothingSigma]. The positive lower bound keeps the sigma^4
    // divisor away from zero, so 0 and negative values are refused and 0.000001 passes. The
    // message prints the upper bound with %.15g, so the refusal shows the same limit the lambda
    // tests.
    return ValueRule([](double v) { return v >= 1e-6 && v <= kMaxSmoothingSigma; },
                     NumberRangeMessage("0.000001", FormatC("%.15g", kMaxSmoothingSigma)));
}

// A threshold of 0 or more.
CValueRule NonNegativeValueRule()
{
    // Zero itself passes, so a threshold of 0 marks every crossing; only negative numbers are
    // refused.
    return ValueRule([](double v) { return v >= 0.0; }, "Please enter a number of 0 or more.");
}

// The save dialog of the filter commands: the input's name up to its first
// '.' plus the suffix offered.
bool AskFilterOutput(const std::string& in, const char* szSuffix, std::string& out)
{
    // The name offered is the input's name cut at its first '.', without its folder, plus the
    // suffix. For example, /d/scene.part.tif with "_Smooth.lan" offers scene_Smooth.lan, and "lan"
    // is the default extension for a name typed without one. Returns false when the dialog is
    // cancelled; out is the chosen path otherwise.
    return AskSaveFile(out, g_strImageFileFilter, "Choose the file to save to", "lan", kFileDialogFlags,
                       FileNamePart(CutAtFirstDotInName(in)) + szSuffix);
}

} // namespace

// All three dialogs come before the raster is read, so a Cancel never costs a read. The steps are:
// read the input, filter every band into a float image shaped like it, write that image, mark the
// crossings into a byte image, write it, then list its non-zero pixels.
void CQuorvaneView::OnImageZeroCrossing()
{
    std::string in;
    if (!AskOpenFile(in, g_strImageFileFilter, "Choose an Image.", {}, kFileDialogFlags))
        return;
    // The presets the dialogs show: sigma 3 and threshold 0.
    double sigma = 3.0, threshold = 0.0;
    // The || short-circuits, so the threshold is not asked once the sigma dialog is cancelled.
    if (!AskValue("Zero-crossing smoothing sigma:", sigma, LoGSigmaRule())
        || !AskValue("Zero-crossing threshold is:", threshold, NonNegativeValueRule()))
        return;
    CErdasImage img;
    if (!ReadImageWaiting(img, in))
        return;

    CErdasImage log;
    // The Laplacian image takes the input's size with 32-bit float pixels, so that negative filter
    // values, which the crossings depend on, survive. A negative result means it could not be
    // made.
    if (log.CreateFromImage(img, LAN_F32, 0, false) < 0) {
        AfxMessageBox("Create LoG image error!", MB_ICONEXCLAMATION);
        return;
    }
    CErdasImage crossings;
    {
        // The wait cursor covers the filtering and both image writes; it ends with the block,
        // before the text list is written.
        CWaitCursor wait;
        CImgProcess proc;
        // Any result below 1 counts as failure, and nothing is written then.
        if (proc.LaplacianOfGaussianViaTempFile(&img, sigma, &log) < 1) {
            AfxMessageBox("Create LoG image error!", MB_ICONEXCLAMATION);
            return;
        }
        // The Laplacian image is written before the crossing image is made, so it stays on disk
        // even when the second allocation fails.
        log.WriteImage(OutputName(in, "_LoG.lan"));
        // The crossing image has the input's size with one byte per pixel; ZeroCrossings fills it
        // from the Laplacian image.
        if (crossings.CreateFromImage(img, LAN_U8, 0, false) < 0) {
            AfxMessageBox(kMsgAllocImageFails, MB_ICONEXCLAMATION);
            return;
        }
        // The threshold given above decides which crossings are kept; the help describes the
        // values written into band 0.
        CImgProcess::ZeroCrossings(&log, &crossings, threshold);
        crossings.WriteImage(OutputName(in, "_0X.lan"));
    }
    // The list is built from the crossing image's non-zero pixels after it has been written, so
    // both files describe the same marks.
    CImgProcess::WriteNonZeroPixels(OutputName(in, "_Pt.txt"), &crossings);
}

// The sigma and the output name are asked before the raster is read. Any failure of the smoothing
// itself ends the command without a message.
void CQuorvaneView::OnImageGaussianSmooth()
{
    std::string in;
    if (!AskOpenFile(in, g_strImageFileFilter, "Choose an Image to Gaussian Smooth", {}, kFileDialogFlags))
        return;
    // Cancel, also after a refusal, gives the preset 2 rather than ending the command.
    const double sigma = AskValueOrPreset("Please input Sigma value of Gaussian", 2.0, PositiveValueUpToRule(kMaxSmoothingSigma));
    std::string out;
    if (!AskFilterOutput(in, "_Smooth.lan", out))
        return;
    CErdasImage img;
    if (!ReadImageWaiting(img, in))
        return;
    CImgProcess proc;
    // GaussianSmooth hands over a newly made image through this pointer.
    CErdasImage* pSmooth = nullptr;
    const int r = proc.GaussianSmooth(&img, sigma, &pSmooth);
    // Ownership is taken at once, before the result is checked, so the image is freed on every
    // return path, including a failed run that still set the pointer.
    std::unique_ptr<CErdasImage> smooth(pSmooth);
    // A result below 1 or no image ends the command silently; the output dialog has already been
    // answered by then.
    if (r < 1 || !smooth)
        return;
    // The wait cursor covers only the write; the smoothing above ran without it.
    CWaitCursor wait;
    smooth->WriteImage(out);
}

// Same order as the smoothing command: the input, the output name, the read, then the computation.
// The magnitude is the only image written here; the help lists the two component files as well.
void CQuorvaneView::OnImageGradient()
{
    std::string in;
    if (!AskOpenFile(in, g_strImageFileFilter, "Choose an Image to calculate gradient", {}, kFileDialogFlags))
        return;
    std::string out;
    if (!AskFilterOutput(in, "_Gradient.lan", out))
        return;
    CErdasImage img;
    if (!ReadImageWaiting(img, in))
        return;
    CImgProcess proc;
    CErdasImage* pMagnitude = nullptr;
    // r stays 0, which counts as failure, unless ComputeGradient runs.
    int r = 0;
    {
        // The wait cursor is scoped to the computation; a second one covers the write.
        CWaitCursor wait;
        r = proc.ComputeGradient(&img, LAN_F32, &pMagnitude);
    }
    // The magnitude image is taken over before it is checked, so a partial result is still freed.
    std::unique_ptr<CErdasImage> magnitude(pMagnitude);
    if (r < 1 || !magnitude)
        return;
    CWaitCursor wait;
    magnitude->WriteImage(out);
}

// ===========================================================================
// Display
// ===========================================================================
// Histogram, Image Profile, Show Image, Show Points, I/O Test

namespace {

// The help states that nothing is shown for wider pixels, matching the BuildHistogram test in
// OnImageHistogram.
const HelpTopic kHistogramHelp{
    0, 0, "Histogram",
    "Counts the grey values of every band of a byte image (256 bins) and writes the histogram of band 0 to "
    "the program's debug trace: after a blank line, one line per grey value with its count and -1 (the "
    "class column of the ISODATA dump, no class here), tab-separated. Nothing is shown and no file is "
    "written; turn the trace on to see it.",
    "- An open dialog titled \"Choose a Image.\".\n"
    "- The image reader's own message when the input cannot be read; the command then ends.\n"
    "- Nothing for a raster whose pixels are wider than a byte: it is read, then nothing is counted or "
    "traced, without a message.",
    "A byte raster (LAN, or any raster GDAL reads).", "Nothing; the histogram goes to the debug trace."};

// The preset 530 and the two-stage check of the row (the rule in the dialog, then the range test
// after a Cancel) are what this text describes.
const HelpTopic kImageProfileHelp{
    0, 0, "Image Profile",
    "Plots one row of band 0 of a raster in the graph window: column index against the absolute pixel value, "
    "as one more curve in a colour of its own. The first run asks for the raster and keeps it; later runs "
    "ask only for the row and add their curves beside the earlier ones. A byte raster is also shown, in a new "
    "image window titled with its path, when the TIN window's current image window (the one [[32868]], "
    "[[32889]], an earlier run or another command drawing on it opened last) is not open; the photo windows "
    "that the matchers and Matching Exam open, and the image windows of another TIN window, are not its "
    "current image window, so the new window opens beside them. While the current image window is open, the "
    "raster is not shown.",
    "- An open dialog titled \"Please choose an image\" (first run only).\n"
    "- \"Data type is not supported!\" for a raster whose pixel type is not 8-bit unsigned (type 0), 32- or "
    "64-bit float (a LAN file of type 1, the 4-bit code held as bytes, included); the raster is then not "
    "kept.\n"
    "- The value dialog \"Input the row#(0-<last row>)\" (530 at first, its whole part used: 12.7 plots row "
    "12); a row outside the raster is refused there with \"Please enter a number whose whole part is between 0 "
    "and <last row>.\" and asked again. Cancel goes on with the preset (530), also after a refusal; when 530 "
    "is past the last row, the command then ends without a plot (qvrun then ends with status 2).\n"
    "- The image reader's own message when the raster cannot be read.",
    "A raster (any raster GDAL reads, or LAN).", "Nothing; the profile is drawn in the graph window."};

// The statement that polygons are dropped corresponds to the m_pVectorizer reset in
// OnImageShowImage.
const HelpTopic kShowImageHelp{
    0, 0, "Show Image",
    "Opens a raster in a new image window titled with its path, at zoom 1:1; the window becomes the target "
    "of [[32889]] and [[32883]]. The polygons of the last vectorisation are dropped. The window shows the "
    "raster's bytes ([[130]]): a byte raster as it is (one band grey, three bands in colour); a raster whose "
    "pixels are wider than a byte (16- or 32-bit integers, floats, such as a 32-bit float DEM) is not scaled "
    "and shows as striped noise. [[57603]] saves the window as a bitmap (\"scene.bmp\" is offered for "
    "\"/data/scene.lan\") and never over the raster.",
    "- An open dialog titled \"Please choose an image\".\n"
    "- The image reader's own message when the raster cannot be read.",
    "A raster (any raster GDAL reads, or LAN).", "Nothing."};

// Swapping rows and columns, labelling by list position and the one-point case all follow
// OnImageShowPoints.
const HelpTopic kShowPointsHelp{
    0, 0, "Show Points",
    "Draws a text list of points on the current image window, or on a new empty window titled with the "
    "list's path and large enough to hold them. The first number after the id is the row and the second the "
    "column; every point is labelled with its place in the list (0 for the first point read), whatever id it "
    "holds; a line with fewer than two numbers after its id is skipped and takes no place. The labels are "
    "hidden until L is pressed in the image window. A list of one point draws nothing.",
    "- An open dialog asks the list (Points Files (*.txt)).\n"
    "- \"Open point file <path> error!\" when the list cannot be read.\n" +
        HelpIdListStopped("the list", "point", "the points read before it are drawn."),
    "A text list of points: an id and two to four numbers per line.", "Nothing."};

// The output name is the whole input path with "qov" appended, as OnImageIoTest builds it.
const HelpTopic kIoTestHelp{
    0, 0, "I/O Test",
    "Reads a raster and writes it back as GeoTIFF beside it, under its own name with \"qov\" appended "
    "(scene.lan gives scene.lanqov).",
    "- An open dialog titled \"Choose a Image.\".\n"
    "- The image reader's own message when the raster cannot be read; the command then ends.",
    "A raster (LAN, or any raster GDAL reads).", "<input>qov, a GeoTIFF."};

// Used by OnImageProfile; OnImageIsodata shows the same text from a literal of its own.
constexpr const char kTypeNotSupported[] = "Data type is not supported!";

} // namespace

// The result is only traced; nothing is shown, so a run on a non-byte raster ends without any
// sign.
void CQuorvaneView::OnImageHistogram()
{
    std::string in;
    if (!AskOpenFile(in, g_strImageFileFilter, "Choose a Image.", {}, kFileDialogFlags))
        return;
    CErdasImage img;
    if (!ReadImageWaiting(img, in))
        return;
    // cls keeps the address of img; both are locals, and cls is destroyed first because it is
    // declared later.
    CClassification cls(&img);
    // Only byte rasters have a grey-level histogram.
    if (cls.BuildHistogram() == 1)
        cls.DumpToTrace();
}

// m_pProfileImage keeps the raster across runs, so later runs ask only for the row and add their
// curves to the graph. Only a raster of 8-bit, 32-bit float or 64-bit float pixels is kept.
void CQuorvaneView::OnImageProfile()
{
    if (!m_pProfileImage) {
        std::string in;
        if (!AskOpenFile(in, g_strImageFileFilter, "Please choose an image", {}, kFileDialogFlags))
            return;
        // The raster is held in a local owner until it passes the type check, so a rejected or
        // unreadable raster is freed and never becomes the kept one.
        auto img = std::make_unique<CErdasImage>();
        if (!ReadImageWaiting(*img, in))
            return;
        const int nPack = img->GetPackType();
        if (nPack != LAN_U8 && nPack != LAN_F32 && nPack != LAN_F64) {
            AfxMessageBox(kTypeNotSupported, MB_ICONEXCLAMATION);
            return;
        }
        // The path is stored on the image so that a later run can title the image window with it.
        img->SetFileName(in);
        m_pProfileImage = std::move(img);
    }
    CErdasImage& img = *m_pProfileImage;
    const CImageSize size = img.GetSize();
    const int nPack = img.GetPackType();
    // Only a byte raster is shown, and only when no current image window is open; the window it
    // opens becomes the current image window.
    if (nPack == LAN_U8 && !m_pImageView) {
        CImageWindowRef wnd = OpenTitledImageWindow(*this, &img, img.GetFileName());
        if (!wnd)
            return;
        m_pImageView = wnd;
    }

    // The last row is computed in 64 bits so the subtraction cannot overflow; a raster with no
    // rows shows -1.
    const std::string prompt = "Input the row#(0-" + std::to_string(std::int64_t(size.cy) - 1) + ")";
    // A row of the raster; Cancel keeps 530, which past the last row ends the command.
    const int nRow = TruncateToInt(AskValueOrPreset(prompt, 530, WholeValueRule(0, size.cy - 1)));
    // Needed because a Cancel returns the preset without the rule's check. For example, a raster
    // of 400 rows given 530 ends here, and so does a row of width 0.
    if (nRow < 0 || nRow >= size.cy || size.cx < 1)
        return;
    unsigned char* pRow = nullptr;
    // GetRowCopy hands over a newly allocated copy of row nRow of band 0; a result below 1 ends
    // the command without a plot.
    if (img.GetRowCopy(nRow, 0, &pRow) < 1)
        return;
    // The array form of unique_ptr frees the copy with delete[].
    std::unique_ptr<unsigned char[]> row(pRow);

    std::vector<double> profile;
    // Two doubles per column: the column index, then the absolute value.
    profile.reserve(2 * static_cast<std::size_t>(size.cx));
    for (int x = 0; x < size.cx; ++x) {
        double v = 0.0;
        if (nPack == LAN_U8) {
            v = row[std::size_t(x)];
        } else if (nPack == LAN_F32) {
            // memcpy reads each 4-byte float without assuming the row buffer is aligned for float.
            float f;
            std::memcpy(&f, row.get() + 4 * std::size_t(x), 4);
            v = f;
        } else {
            // The remaining type is a 64-bit float, copied straight into v.
            std::memcpy(&v, row.get() + 8 * std::size_t(x), 8);
        }
        profile.push_back(x);
        // The absolute value is plotted, so negative float samples appear above the axis.
        profile.push_back(std::fabs(v));
    }
    // Each component stays below 256, so the packed colour puts red in the low byte, then green,
    // then blue. For example, 10, 20 and 30 give 10 + 5120 + 1966080 = 1971210.
    const long red = Rand() % 256;
    const long green = Rand() % 256;
    const long blue = Rand() % 256;
    PlotXYVector(-1, 7, size.cx, profile, red + 256 * green + 65536 * blue, false);
}

// Each run opens a new window, even when one is already open, and makes it the current image
// window.
void CQuorvaneView::OnImageShowImage()
{
    std::string in;
    if (!AskOpenFile(in, g_strImageFileFilter, "Please choose an image", {}, kFileDialogFlags))
        return;
    CErdasImage img;
    if (!ReadImageWaiting(img, in))
        return;
    // The path is stored on the image before the window is opened with it as the title.
    img.SetFileName(in);
    // The polygons of the last vectorisation are dropped here, before the new window opens.
    m_pVectorizer.reset();
    CImageWindowRef wnd = OpenTitledImageWindow(*this, &img, in);
    if (!wnd)
        return;
    // The window becomes the current image window only once it has opened; otherwise the earlier
    // one stays current.
    m_pImageView = wnd;
}

// A window is opened only when none is current. The points' first and second coordinates are
// exchanged in place before they are drawn, so column and row come out as x and y.
void CQuorvaneView::OnImageShowPoints()
{
    std::string in;
    if (!AskOpenFile(in, "Points Files (*.txt)|*.txt|All Files (*.*)|*.*|", {}, {}, kFileDialogFlags))
        return;
    CWaitCursor wait;
    std::unique_ptr<CTinPoints> pPoints;
    CListStop stop;
    // stop records the line at which reading ended early. A result below 1 or no list at all is
    // reported as an unreadable file.
    if (CTinPoints::LoadIdPoints(in, &pPoints, &stop) < 1 || !pPoints) {
        AfxMessageBox(MsgOpenPointFile(in), MB_ICONEXCLAMATION);
        return;
    }
    // A line that is no row ends the list: the points before it are shown.
    if (stop.nLine > 0)
        AfxMessageBox(IdListStoppedText(in, stop, std::size_t(pPoints->GetCount()), "point"), MB_ICONEXCLAMATION);
    // The extent is refreshed before GetExtent reads it for the window size.
    pPoints->UpdateExtent();

    if (!m_pImageView) {
        CImageWindowRef wnd = OpenTitledImageWindow(*this, nullptr, in);
        if (!wnd)
            return;
        // Large enough for the points: the file's second coordinates are
        // columns, its first coordinates rows.
        double ext[6] = {};
        // Following the existing comment's reading of the file, the height is taken from ext[1]
        // (the largest first coordinate) and the width from ext[3] (the largest second).
        pPoints->GetExtent(ext);
        const auto extentOf = [](double dMax) {
            // Truncates the largest coordinate and adds one, so the largest index fits inside the
            // window; anything below 1 gives 1. For example, 799.6 gives 800 and 0.5 gives 1. The
            // cap at 1e6 keeps the cast inside the int range, so 5e7 gives 1000001.
            return dMax >= 1.0 ? static_cast<int>(std::min(dMax, 1.0e6)) + 1 : 1;
        };
        // An empty list gives a 1 by 1 window.
        const int nWidth = pPoints->GetCount() > 0 ? extentOf(ext[3]) : 1;
        const int nHeight = pPoints->GetCount() > 0 ? extentOf(ext[1]) : 1;
        // The document size and the view's scroll sizes are set together so the whole extent can
        // be scrolled.
        wnd.Doc()->SetDocSize(nWidth, nHeight);
        wnd.View()->SetScrollSizes(CDibSize{nWidth, nHeight});
        m_pImageView = wnd;
    }
    // A single point, or none, adds nothing; the window is still redrawn below.
    if (pPoints->GetCount() > 1) {
        CDibDoc* pDoc = m_pImageView.Doc();
        for (int i = 0; i < pPoints->GetCount(); ++i) {
            // The records are packed: exchanged through copies.
            TinPoint* p = pPoints->GetPoint(i);
            // After this exchange x holds the column and y the row, both in the stored record and
            // in what the document draws.
            const double x = p->y, y = p->x;
            p->x = x;
            p->y = y;
            pDoc->m_pointXY.push_back(x);
            pDoc->m_pointXY.push_back(y);
            // The label is the point's place in the list, not the id read from the file.
            pDoc->m_labels.push_back(DibLabel{x, y, std::to_string(i)});
        }
        // Labels start hidden; the help says pressing L in the window shows them.
        m_pImageView.View()->m_bShowLabels = 0;
    }
    // Redraws the current window whether or not any points were added.
    m_pImageView.Window()->Invalidate();
}

// The input dialog offers LAN files first. The name is the input's whole path plus "qov", so
// scene.lan becomes scene.lanqov in the same folder.
void CQuorvaneView::OnImageIoTest()
{
    std::string in;
    if (!AskOpenFile(in, "Image Files (*.lan)|*.lan|All Files (*.*)|*.*|", "Choose a Image.", {}, kFileDialogFlags))
        return;
    CErdasImage img;
    if (!ReadImageWaiting(img, in))
        return;
    CWaitCursor wait;
    img.WriteImage(in + "qov");
}

// ===========================================================================
// Photos
// ===========================================================================
// Space Resection, Bundle Adjustment, Create Orthophoto

namespace {

// The text says nothing is computed, which matches OnImageSpaceResection: the control points are
// read and then dropped.
const HelpTopic kSpaceResectionHelp{
    0, 0, "Space Resection",
    "Checks the inputs of a single-photo space resection: the photo, its initial orientation and a ground "
    "control point file. It computes nothing and writes nothing.",
    "- An open dialog \"Please select a image\" asks the photo. Cancel ends the command.\n"
    "- \"Open Initial Orientation Parameters File error!\" when the initial orientation (the photo's name up "
    "to the first '.' of its file name, plus .ini) cannot be read; \"Open Image error!\" when the photo "
    "cannot be read (after the reader's own message).\n"
    "- An open dialog \"Please choose a Ground Control Point file\" (Ground Point Files, *.txt) asks the control "
    "points, which are read and dropped. Cancel ends the command.",
    "The photo (LAN or any raster GDAL reads), its .ini orientation file, the ground control point file.",
    "Nothing."};

// The three ranges of read errors described here correspond to the result ranges tested in
// OnImageBundleAdjustment.
const HelpTopic kBundleAdjustmentHelp{
    0, 0, "Bundle Adjustment",
    "Reads a photo project and runs three rounds of the bundle adjustment of its block: the photos' "
    "orientations and the pass points' positions are solved together from the image measurements and the "
    "control points. Every result file is named from the project file's name without folder, up to its first "
    "'.' (the stem: block for block.a.pj), and is written to the working folder.",
    "- An open dialog \"Choose a Project File.\" (Project Files, *.pj) asks the project; a name of no file is "
    "refused there (\"File not found.\") and the dialog stays open. Cancel ends the command.\n"
    "- \"Read Camera Calibration File Error!\" when the camera file the project names cannot be read (after "
    "the reader's \"Open camera calibration file error!\" when it cannot be opened), \"Read GPT File Error!\" "
    "when the ground point file beside the project (its name up to the last '.', plus .gpt) cannot be read, "
    "\"Read Project File Error!\" when the project file cannot be read.\n"
    "- \"Orientation Parameters File Cannot be opened for writing!\" for a photo whose orientation file "
    "cannot be written (or would be the photo or one of the inputs); \"Write file <stem>_PassPt.txt error!\" "
    "when the pass point list cannot be written. The adjustment goes on after both.\n"
    "- \"Bundle adjustment failed!\" when the adjustment cannot be solved (a singular system) or held; the "
    "result files of the rounds before stay.",
    "The project (.pj), its ground point file (.gpt) and the camera calibration file it names.",
    "Beside each photo its initial orientation: the photo's path as the project names it, up to the last '.' "
    "of its file name, plus .orn (s1p1.orn for s1p1.lan). In the working folder: <stem>_PassPt.txt (the pass "
    "points), <stem>ResultInit.txt and per round d = 0, 1, 2 <stem>BundleMat<d>.txt (the system), "
    "<stem>Solution<d>.txt (the corrections) and <stem>Result<d>.txt (orientations in radians and ground "
    "points)."};

// The margins 0.3 and 0.2 in this text come from the array m in OrthoFootprints, and the refusals
// come from the extent check and CreateOrthoGrid.
const HelpTopic kCreateOrthophotoHelp{
    0, 0, "Create Orthophoto",
    "Resamples one or several oriented aerial photos onto a map grid over a DEM and writes one mosaic. Each "
    "photo's footprint is its raster rectangle taken to the ground at the DEM's height under its projection "
    "centre (0 where the DEM has no cell there); with several photos, 0.3 of the width at the left and right "
    "and 0.2 of the height at the top and bottom are cut off first. Photos whose footprint misses the extent "
    "are dropped; the mosaic covers the union of the others' footprint boxes within the extent. Every cell "
    "takes the photo pixel seen at the cell's corner on the DEM; where footprints overlap a later photo "
    "stands over an earlier one, and cells no photo covers stay 0. Every selected photo is used, however "
    "many.\n\n"
    "A map position takes the height of the DEM cell it lies in. One less than a cell west of or north of "
    "the DEM counts in the DEM's first column or row (the cell is found by truncating toward zero); one "
    "farther out has no height there. A corner where the DEM has no height, or holds -4096, takes the "
    "height met last before it along the mosaic row within the footprint, at first 0.",
    "- An open dialog \"Please select a DEM\" (DEM Files, *.dem) asks the DEM. Cancel ends the command; the "
    "reader's message when it cannot be read; \"<path> has no north-up map geometry (<cause>)!\" when its "
    "geotransform has rotation terms, rows running north, columns running west or a cell size that is zero "
    "or not a number, the cause naming which (see [[.tif]]) (nothing more is asked or written).\n"
    "- A multiple-selection open dialog \"Please select images to create ortho\" asks the photos (a name "
    "without extension gets \".lan\"). Cancel ends the command.\n"
    "- A photo without a readable orientation file (its name up to the first '.' of its file name, plus .orn) "
    "is dropped silently; one whose raster cannot be read is dropped after \"Open file <path> error!\". When "
    "every photo is dropped the command ends with \"No photo can be used: none has a readable orientation "
    "file, a readable raster and a footprint on the ground!\" (nothing more is asked or written).\n"
    "- The extent dialog shows the DEM's extent and cell size, exactly as its file places it (the value under "
    "\"No-Data Value:\" is not used). OK refuses a cell size that is not a number (\"Please enter a number.\") "
    "or not greater than 0 (\"Please enter a number greater than 0.\"), and a rectangle that meets no photo's "
    "footprint box (reversed bounds among them) with \"The rectangle meets no photo's footprint!\"; the "
    "dialog stays open. Cancel ends the command.\n"
    "- A save dialog \"Please input the ortho photo name\" asks the mosaic's name. Cancel ends the command.\n"
    "- \"Output file <path> would replace an input file!\" when the name is that of the DEM or a photo.\n"
    "- \"Cannot create the orthophoto grid!\" once the name is chosen, when the mosaic (the part of the extent "
    "that the kept photos' footprint boxes cover) is narrower or shorter than one cell, would have more than "
    "2,147,483,647 columns or rows at the cell size, or cannot be held (after \"Out of memory.\"); nothing is "
    "written.\n"
    "- A photo whose raster cannot be read, or whose band count differs from the first photo's, leaves its "
    "part of the mosaic as it was.",
    "The DEM (band 0 as heights), the photos (LAN or any raster GDAL reads) and their .orn orientation files.",
    "The orthophoto: a LAN raster for the extension .lan, otherwise a GeoTIFF; the first photo's pixel type "
    "and bands, map origin at the north-west corner, cells of the chosen size. A GeoTIFF holds the origin "
    "exactly, a LAN header as 32-bit floats; each cell shows the ground where its file places it. Nothing is "
    "shown."};

// The item names given to MsgOpen for the two open failures of OnImageSpaceResection.
constexpr const char kMsgInitialOrientationItem[] = "Initial Orientation Parameters File";
constexpr const char kMsgImageItem[] = "Image";
constexpr const char kMsgReadCamera[] = "Read Camera Calibration File Error!";
constexpr const char kMsgReadGpt[] = "Read GPT File Error!";
constexpr const char kMsgReadProject[] = "Read Project File Error!";
constexpr const char kMsgBundleFailed[] = "Bundle adjustment failed!";
constexpr const char kMsgOrthoGrid[] = "Cannot create the orthophoto grid!";
constexpr const char kMsgNoOrthoPhoto[] =
    "No photo can be used: none has a readable orientation file, a readable raster and a footprint on the ground!";
constexpr const char kMsgRectMissesPhotos[] = "The rectangle meets no photo's footprint!";
// File-dialog filters: pairs of a description and a pattern, each part ended by '|'.
constexpr const char kGroundPointFilter[] = "Ground Point Files (*.txt)|*.txt|All Files (*.*)|*.*|";
constexpr const char kProjectFilter[] = "Project Files (*.pj)|*.pj|All Files (*.*)|*.*|";
constexpr const char kDemFilter[] = "DEM Files (*.dem)|*.dem|All Files (*.*)|*.*|";

// A photo kept for the mosaic, with its ground footprint and the
// footprint's bounding box.
struct COrthoPhoto {
    std::unique_ptr<CAerialPhoto> photo;
    CPoint2D corners[4];
    DRect box;
};

// The photos that can take part, in selection order, each with its
// footprint. A photo is dropped when its orientation cannot be read
// (silently), its raster header cannot be read (after the reader's
// message) or its footprint cannot be taken.
std::vector<COrthoPhoto> OrthoFootprints(const std::vector<std::string>& paths, const CErdasImage& dem)
{
    // Several photos overlap: only their middle parts are taken.
    const bool bSeveral = paths.size() > 1;
    // With several photos the first two margins are 0.3 and the last two 0.2, which the help
    // describes as the left and right and the top and bottom cuts; a single photo keeps its whole
    // raster.
    const double m[4] = {bSeveral ? 0.6 / 2.0 : 0.0, bSeveral ? 0.6 / 2.0 : 0.0, bSeveral ? 0.4 / 2.0 : 0.0,
                         bSeveral ? 0.4 / 2.0 : 0.0};
    std::vector<COrthoPhoto> usable;
    for (const std::string& path : paths) {
        COrthoPhoto o;
        o.photo = std::make_unique<CAerialPhoto>();
        CAerialPhoto& photo = *o.photo;
        // The orientation file is derived from the photo's path; when it cannot be read the photo
        // is skipped without a message.
        if (photo.LoadOrientation(DerivedInputName(path, ".orn")) < 0)
            continue;
        // The size as the pixels will be read, whatever the format.
        if (photo.m_image.OpenHeader(path) < 0)
            continue;
        // The path is kept so that the full raster can be opened when the mosaic is drawn.
        photo.m_strImagePath = path;
        double Z0 = 0.0;
        // The DEM height under the projection centre at (m_dXs, m_dYs), read from band 0. When no
        // cell is there, Z0 is reset to 0 in case the call wrote to it.
        if (!dem.GetPixelAtMap(0, photo.m_dXs, photo.m_dYs, &Z0))
            Z0 = 0.0;
        // The margins and that single height place the four corners on the ground; a failure drops
        // the photo.
        if (photo.GroundFootprint(m, Z0, o.corners) < 0)
            continue;
        // The corners are flattened into four rows of x, y for ColumnMinMax, which gives the
        // per-column bounds that make the box.
        double xy[8];
        for (int k = 0; k < 4; ++k) {
            xy[2 * k] = o.corners[k].x;
            xy[2 * k + 1] = o.corners[k].y;
        }
        double mm[4];
        ColumnMinMax(xy, 4, 2, mm);
        o.box = DRect(mm[0], mm[1], mm[2], mm[3]);
        // The entry is moved because it owns its photo.
        usable.push_back(std::move(o));
    }
    return usable;
}

// Whether the footprint box of a photo meets R, and O, the union of the
// boxes clipped to R, of the photos that meet it; fn is called with each
// photo that meets R, in order.
template <class Fn>
bool OrthoMosaicRect(const std::vector<COrthoPhoto>& photos, const DRect& R, DRect* pO, Fn fn)
{
    bool bAny = false;
    for (std::size_t i = 0; i < photos.size(); ++i) {
        DRect I;
        if (DRectIntersect(&photos[i].box, &R, &I) == 0)
            continue;
        if (!bAny)
            *pO = I;
        else
            DRectUnion(pO, &I);
        bAny = true;
        fn(i);
    }
    return bAny;
}

// The mosaic's raster over O with cells s: the first kept photo's header
// with the grid's size and map placement (exact as far as the file outPath
// holds it, so that every cell shows the ground where the file places it)
// in the DEM's coordinate system, every pixel 0. False when the cell size
// is not a positive number, the grid has less than one column or row, or
// the raster cannot be made.
bool CreateOrthoGrid(const CAerialPhoto& first, const CErdasImage& dem, const DRect& O, double s,
                     const std::string& outPath, CErdasImage* pOut)
{
    // Written as !(s > 0) so that NaN is refused along with zero and negatives; isfinite refuses
    // infinity.
    if (!(s > 0.0) || !std::isfinite(s))
        return false;
    int nCols = 0, nRows = 0;
    // TruncToInt fails when the quotient does not fit an int. Columns and rows are truncated, so
    // an edge strip narrower than a cell is left out. For example, a width of 1000 with s 0.5
    // gives 2000 columns, and a width of 0.3 with s 0.5 gives 0, which is refused.
    if (!TruncToInt((O.m_dX1 - O.m_dX0) / s, &nCols) || !TruncToInt((O.m_dY1 - O.m_dY0) / s, &nRows) || nCols < 1
        || nRows < 1)
        return false;
    LanHeader h;
    first.m_image.CopyHeaderTo(&h);
    h.ICOLS = nCols;
    h.IROWS = nRows;
    // The origin is the north-west corner: the least x and the greatest y of O.
    h.XMAP = static_cast<float>(O.m_dX0);
    h.YMAP = static_cast<float>(O.m_dY1);
    h.XCELL = static_cast<float>(s);
    // A negative row step makes rows run south from YMAP.
    h.YCELL = static_cast<float>(-s);
    h.XSTART = 0;
    h.YSTART = 0;
    if (pOut->CreateFromHeader(&h, false) != 1)
        return false;
    // The header holds the placement only as floats; the map geometry carries it in doubles,
    // fitted to the output's format by MapGeometryForPath.
    CMapGeometry grid(O.m_dX0, O.m_dY1, s, -s);
    grid.strSrs = dem.GetMapGeometry().strSrs;
    pOut->SetMapGeometry(MapGeometryForPath(grid, outPath));
    return true;
}

} // namespace

// The photo and its orientation are opened only to check them; they are closed at the end of the
// block, before the control-point dialog.
void CQuorvaneView::OnImageSpaceResection()
{
    std::string path;
    if (!AskOpenFile(path, g_strImageFileFilter, "Please select a image", ".lan", OFN_FILEMUSTEXIST))
        return;
    std::string item;
    {
        CAerialPhoto photo;
        // The orientation is tried first, and the image is opened only when it was read, so only
        // the first failure is reported.
        if (photo.LoadOrientation(DerivedInputName(path, ".ini")) < 0)
            item = kMsgInitialOrientationItem;
        else if (photo.OpenImage(path) < 0)
            item = kMsgImageItem;
    }
    if (!item.empty()) {
        AfxMessageBox(MsgOpen(item), MB_ICONEXCLAMATION);
        return;
    }
    std::string gcp;
    if (!AskOpenFile(gcp, kGroundPointFilter, "Please choose a Ground Control Point file", {}, OFN_OVERWRITEPROMPT))
        return;
    // The resection itself is not computed: the control points are read and dropped.
    CPhotoProject project;
    // The result is not checked; nothing is reported or kept.
    project.ReadGroundPoints(gcp);
}

// The project and its files are read first; the read result decides which message is shown. The
// adjustment itself then runs, and result files go to the working folder under the stem set below.
void CQuorvaneView::OnImageBundleAdjustment()
{
    std::string path;
    if (!AskOpenFile(path, kProjectFilter, "Choose a Project File.", {}, OFN_FILEMUSTEXIST))
        return;
    CWaitCursor wait;
    CPhotoProject project;
    // No folder: the result files go to the working folder.
    project.m_strName = CutAtFirstDotInName(FileNamePart(path));
    const int r = project.ReadProject(path);
    // Each error range names one file: -1 to -9 the camera file, -10 to -19 the ground point file,
    // -20 to -29 the project. For example, -12 shows the GPT message; a result below -29 ends the
    // command without a message.
    if (r < 0) {
        if (r >= -9)
            AfxMessageBox(kMsgReadCamera, MB_ICONEXCLAMATION);
        else if (r >= -19)
            AfxMessageBox(kMsgReadGpt, MB_ICONEXCLAMATION);
        else if (r >= -29)
            AfxMessageBox(kMsgReadProject, MB_ICONEXCLAMATION);
        return;
    }
    // The help says result files of rounds that finished before a failure stay on disk.
    if (project.BundleAdjust() < 0)
        AfxMessageBox(kMsgBundleFailed, MB_ICONEXCLAMATION);
}

// The order of work is the DEM, the photos and their footprints, the extent (checked against those
// footprints), the output name, then the grid. The kept photos are then drawn one at a time in
// selection order, so a later photo overwrites an earlier one where they overlap.
void CQuorvaneView::OnImageCreateOrthophoto()
{
    std::string demPath;
    if (!AskOpenFile(demPath, kDemFilter, "Please select a DEM", ".dem", OFN_FILEMUSTEXIST))
        return;
    CErdasImage dem;
    // A DEM without north-up map geometry ends the command; CheckMapGeometry gives the message the
    // help describes.
    if (dem.Open(demPath) < 0 || !dem.CheckMapGeometry(demPath))
        return;
    // The photos' dialog gives a name typed without extension ".lan".
    CFileDialog photos(true, "lan", {}, kMultiSelectFlags, g_strImageFileFilter);
    photos.m_strTitle = "Please select images to create ortho";
    if (photos.DoModal() != IDOK)
        return;
    // Every selected path is kept, also for the later check that the output does not replace any
    // of them.
    const std::vector<std::string> paths = photos.GetPathNames();
    // Every selected photo takes part: the selection has no cap.
    std::vector<COrthoPhoto> usable = OrthoFootprints(paths, dem);
    // Reached when every photo has failed its orientation, its header or its footprint.
    if (usable.empty()) {
        AfxMessageBox(kMsgNoOrthoPhoto, MB_ICONEXCLAMATION);
        return;
    }

    // A rectangle that meets no photo's footprint is refused at OK.
    CExtentInput extent;
    // The check runs while the dialog is open and before any photo is moved out of usable, so
    // capturing usable by reference stays valid. An empty string accepts the rectangle.
    extent.m_fnCheckExtent = [&usable](const CExtentInput& answered) -> std::string {
        const DRect R(answered.m_dXStart, answered.m_dYStart, answered.m_dXEnd, answered.m_dYEnd);
        DRect O;
        if (OrthoMosaicRect(usable, R, &O, [](std::size_t) {}))
            return {};
        return kMsgRectMissesPhotos;
    };
    double ext[4];
    // A non-zero result ends the command; the dialog starts from the DEM's frame.
    if (extent.InputExtentForImage(RasterFrameOf(dem), ext) != 0)
        return;
    const DRect R(ext[0], ext[1], ext[2], ext[3]);
    // The cell size is only read here; CreateOrthoGrid rejects a size that is not a positive
    // finite number.
    const double s = extent.m_fCellSize;

    DRect O;
    std::vector<COrthoPhoto> kept;
    // Photos that meet R are moved into kept in their original order. The entries left in usable
    // then hold no photo, so the vector is cleared.
    OrthoMosaicRect(usable, R, &O, [&](std::size_t i) { kept.push_back(std::move(usable[i])); });
    usable.clear();
    // Returns without a message when no photo meets the accepted rectangle.
    if (kept.empty())
        return;

    std::string outPath;
    if (!AskSaveFile(outPath, g_strImageFileFilter, "Please input the ortho photo name", "lan", OFN_OVERWRITEPROMPT))
        return;
    // Each input is tested on its own against the output path; OutputReplacesInput gives the
    // message itself.
    if (OutputReplacesInput(outPath, {demPath}))
        return;
    for (const std::string& p : paths)
        if (OutputReplacesInput(outPath, {p}))
            return;

    CWaitCursor wait;
    CErdasImage out;
    // The grid is made only after the name is chosen, because its map geometry depends on the
    // output path's format.
    if (!CreateOrthoGrid(*kept.front().photo, dem, O, s, outPath, &out)) {
        AfxMessageBox(kMsgOrthoGrid, MB_ICONEXCLAMATION);
        return;
    }
    // Each photo's raster is opened in full here and released once it is drawn, before the next is
    // opened.
    for (COrthoPhoto& o : kept) {
        CAerialPhoto& photo = *o.photo;
        // A photo of another band count would not fit the mosaic's pixels.
        if (photo.m_image.Open(photo.m_strImagePath) > 0 && photo.m_image.GetBandCount() == out.GetBandCount())
            photo.Orthorectify(o.corners, false, &dem, &out);
        o.photo.reset();
    }
    // The write's result is not checked here.
    out.WriteImage(outPath);
}

// ===========================================================================
// Classification and wavelets
// ===========================================================================
// ISODATA, Wavelet Transform

namespace {

// The class numbers, the 255 fill and the output name described here belong to CClassification and
// the name built in OnImageIsodata.
const HelpTopic kIsodataHelp{
    0, 0, "ISODATA",
    "Classifies the grey values of a one-byte raster by ISODATA clustering of its grey-level histogram: the "
    "histogram's peaks (grey values counted more than 1000 times and more often than either neighbour) seed "
    "the classes, every grey value joins the class of the nearest mean and the means are recomputed, at most "
    "five passes. The class image holds, for every pixel of the first band, the class number (1 upwards, "
    "classes ordered by their mean grey value) of its grey value; a histogram without such a peak gives 255 "
    "for every pixel. Nothing is shown. " + kHelpLanPlaceOnly,
    "- An open dialog titled \"Choose a Image.\" asks the raster (Image Files). Cancel ends the command.\n"
    "- The image's own message when it cannot be read; the command ends and writes nothing.\n"
    "- \"Data type is not supported!\" when the raster does not hold one byte a pixel; nothing is written.",
    "The raster (LAN or a format GDAL reads); its first band is classified.",
    "- The class image, a one-band LAN raster, in the current folder: the chosen file's name up to its first "
    "'.', then \"_cls.lan\" (for scene.part.tif the file scene_cls.lan); an older file of that name is "
    "replaced.\n"
    "- \"isoDataLog.txt\" in the current folder, created or emptied, and left empty."};

// The text says nothing is kept, which matches OnImageWaveletTransform: every array it makes is
// freed at the end.
const HelpTopic kWaveletTransformHelp{
    0, 0, "Wavelet Transform",
    "A test of the wavelet transform: the four samples 1, 1, 1, 1 are decomposed by one level of the db2 "
    "wavelet and reconstructed, then decomposed over two levels and reconstructed. Nothing is shown or "
    "written; the command can be run any number of times without effect.",
    "No dialog.", "Nothing.", "Nothing."};

// Array deleters, so unique_ptr<double> and unique_ptr<int> release with delete[].
struct CDoubleArrayDelete {
    void operator()(double* p) const { delete[] p; }
};
struct CIntArrayDelete {
    void operator()(int* p) const { delete[] p; }
};
using CDoubleArray = std::unique_ptr<double, CDoubleArrayDelete>;

// Takes an array that a wavelet operation allocated.
CDoubleArray Take(double*& p)
{
    // Ownership moves to the returned holder and the caller's pointer is cleared, so the same
    // out-pointer can be passed to the next wavelet call.
    CDoubleArray owner(p);
    p = nullptr;
    return owner;
}

} // namespace

// The output goes to the current folder: the chosen file's name without its folder, cut at the
// first '.', plus _cls.lan. For example, scene.part.tif gives scene_cls.lan.
void CQuorvaneView::OnImageIsodata()
{
    std::string strPath;
    {
        // The dialog is scoped so that it is destroyed once the path has been copied.
        CFileDialog dlg(true, {}, {}, kFileDialogFlags, g_strImageFileFilter);
        dlg.m_strTitle = "Choose a Image.";
        if (dlg.DoModal() != IDOK)
            return;
        strPath = dlg.GetPathName();
    }
    CErdasImage image;
    {
        CWaitCursor wait;
        // An open failure ends the command without a further message, the reader having given its
        // own.
        if (image.Open(strPath) < 0)
            return;
    }
    // classify keeps the address of image, which is declared earlier and so outlives it.
    CClassification classify(&image);
    const int nResult = classify.Run();
    if (nResult == CClassification::CLS_ERR_PIXEL_TYPE) {
        AfxMessageBox("Data type is not supported!", MB_ICONEXCLAMATION);
        return;
    }
    if (nResult == CClassification::CLS_ERR_MEMORY) {
        AfxMessageBox(kMsgAllocImageFails, MB_ICONEXCLAMATION);
        return;
    }
    // Other negative results end the command silently, and nothing is written.
    if (nResult < 0)
        return;
    classify.GetOutput()->WriteImage(FileNamePart(CutAtFirstDotInName(strPath)) + "_cls.lan");
}

// Runs one level forward and back, then two levels forward and back, on four samples. Each result
// is taken over by Take so the same pointer can be reused; every array is freed when the method
// ends.
void CQuorvaneView::OnImageWaveletTransform()
{
    CWavelet wavelet;
    wavelet.SetWavelet("db2");
    const double signal[4] = {1.0, 1.0, 1.0, 1.0};

    double* pOut = nullptr;
    int nCoef = 0;
    wavelet.Dwt(signal, 4, &pOut, &nCoef);
    const CDoubleArray coef = Take(pOut);

    int nRec = 0;
    wavelet.Idwt(coef.get(), nCoef, &pOut, &nRec);
    const CDoubleArray rec = Take(pOut);

    constexpr int kLevels = 2;
    // kLevels + 1 zeroed slots for the lengths WaveDec records.
    std::unique_ptr<int, CIntArrayDelete> lengths(new int[kLevels + 1]());
    int* pLengths = lengths.get();
    // min(nRec, 4) keeps the length within the four samples of signal, even when the
    // reconstruction reported a longer one.
    wavelet.WaveDec(signal, std::min(nRec, 4), &pOut, &pLengths, kLevels);
    const CDoubleArray dec = Take(pOut);

    int nRec2 = 0;
    wavelet.WaveRec(dec.get(), pLengths, &pOut, &nRec2, kLevels);
    const CDoubleArray rec2 = Take(pOut);
}

// ===========================================================================
// Segmentation and vectorisation
// ===========================================================================
// Segmention, Vectorization

namespace {

// The dialog fields and ranges listed here are those of CSegmentParam; the band, byte-size and
// replacement messages follow OnImageSegmentation.
const HelpTopic kSegmentationHelp{
    0, 0, "Segmention",
    "Segments an 8-bit grey or colour image into regions with the graph-based segmentation (Gaussian "
    "smoothing, then merging neighbouring pixels while their colour difference stays within the adaptive "
    "threshold of the segmentation scale, then absorbing regions below the minimum size) and writes a "
    "three-band image in which every region has one random colour. The same input and parameters always "
    "give the same file.",
    "- \"Segmentation Parameters\": Input Image (Browse: \"Choose a Image.\"), Output Image (Browse: a save "
    "dialog, default extension .lan), Sigma of Gaussian (1.0, 0 to 10000), Segmentation Scale (350, 1 to "
    "32767), Min Region Size (150, 1 to 32767). Cancel ends the command.\n"
    "- \"Read image failed!\" when the input cannot be read (after the reader's own message, when it shows "
    "one).\n"
    "- \"The image has more than 3 bands!\" for an input of neither one nor three bands (two included).\n"
    "- \"Only 8-bit images can be segmented!\" for an input of more than one byte per pixel.\n"
    "- \"Output file <path> would replace an input file!\" when the output names the input.\n"
    "- \"Write file <path> error!\" when the output cannot be created or written.",
    "The input image: a LAN raster or any raster GDAL reads, one or three bands of bytes.",
    "The output image: a LAN raster when its extension is .lan (the input's size, origin and cell size, "
    "three bands, band-interleaved by line, the region count as class count, at most 65535), otherwise a "
    "GeoTIFF carrying the input's geotransform. Nothing is shown. " + kHelpLanPlaceOrTif};

// The text says the previous set is kept when the read fails, because OnImageVectorization drops
// it only after the image opens.
const HelpTopic kVectorizationHelp{
    0, 0, "Vectorization",
    "Turns a region-labelled image (every region one colour) into vectors: nodes where region boundaries "
    "meet, arcs along the pixel edges between nodes, one polygon per region with its area, perimeter, "
    "centroid, extent and principal axis (areas and perimeters scaled by the stereo pair's region cell size, "
    "0.07 at first). The polygon set stays in the window for Shape Analysis and the Vector commands until "
    "the next Vectorization replaces it. The image is shown in a new image window, zoomed to 5, with the "
    "arcs in red, the nodes as single points and the region numbers at the regions' centroids.",
    "- An open dialog \"Choose a Image.\" asks the region image (Image Files, *.lan). Cancel ends the command.\n"
    "- The reader's own message when the image cannot be read; the previous polygon set is kept.\n"
    "- \"Output file <path> would replace an input file!\" when the vector or polygon file would be the image "
    "itself: that file is not written.\n"
    "- \"Write file <path> error!\" when the vector or polygon file cannot be written; the image window "
    "is shown all the same.",
    "The region image (LAN or any raster GDAL reads).",
    "Beside the image, named up to the first '.' of its file name: <name>.vec (arcs, polygons, extent) and "
    "<name>.poly (after a line \"Regions:\", each region's id and key, then the x, y of its outline vertices, "
    "one vertex a line)."};

constexpr const char kChooseImage[] = "Choose a Image.";
// Vectorization's open dialog: region images are LAN rasters.
constexpr const char kLanImageFilter[] = "Image Files (*.lan)|*.lan|All Files (*.*)|*.*|";
// Messages of OnImageSegmentation's checks, in the order it runs them.
constexpr const char kMsgReadImageFailed[] = "Read image failed!";
constexpr const char kMsgMoreThanThreeBands[] = "The image has more than 3 bands!";
constexpr const char kMsgOnlyByteImages[] = "Only 8-bit images can be segmented!";

// The input's pixels, pixel-interleaved, as the segmentation image of its
// band count (1 grey, 3 colour); null after a message when that cannot be had.
std::unique_ptr<SegImageBase> SegmentationInput(const CErdasImage& image)
{
    const CImageSize size = image.GetSize();
    std::unique_ptr<SegImageBase> in;
    std::uint8_t* pBytes = nullptr;
    if (image.GetBandCount() == 3) {
        auto rgb = std::make_unique<SegImage<SegRgb>>(size.cx, size.cy);
        rgb->m_nType = 3;
        // A buffer that failed to allocate leaves pBytes null, which leads to the message below.
        pBytes = rgb->IsValid() ? reinterpret_cast<std::uint8_t*>(rgb->m_pData) : nullptr;
        in = std::move(rgb);
    } else {
        auto grey = std::make_unique<SegImage<std::uint8_t>>(size.cx, size.cy);
        grey->m_nType = 1;
        pBytes = grey->IsValid() ? grey->m_pData : nullptr;
        in = std::move(grey);
    }
    // GetRgbBuffer writes the bands pixel-interleaved into the segmentation buffer; a negative
    // result counts as failure.
    if (pBytes == nullptr || image.GetRgbBuffer(pBytes) < 0) {
        AfxMessageBox(kOutOfMemoryText, MB_ICONEXCLAMATION);
        return nullptr;
    }
    return in;
}

} // namespace

// The checks run in the order readable, band count, byte size, then whether the output names the
// input. The input's pixels are copied into a segmentation image, and the raster's own pixels are
// freed before the segmentation runs. The output takes the input as its template, with three
// bands.
void CQuorvaneView::OnImageSegmentation()
{
    CSegmentParam dlg;
    if (dlg.DoModal() != IDOK)
        return;
    // Repaints the view that the dialog covered.
    Invalidate(false);
    const std::string input = dlg.m_strInputImage;
    const std::string output = dlg.m_strOutputImage;

    CWaitCursor wait;
    CErdasImage image;
    if (image.Open(input) < 0) {
        AfxMessageBox(kMsgReadImageFailed, MB_ICONEXCLAMATION);
        return;
    }
    // Two bands is also refused, with the "more than 3 bands" message.
    if (image.GetBandCount() != 1 && image.GetBandCount() != 3) {
        AfxMessageBox(kMsgMoreThanThreeBands, MB_ICONEXCLAMATION);
        return;
    }
    // The copy into the segmentation image takes one byte per pixel and band.
    if (image.GetBytesPerPixel() != 1) {
        AfxMessageBox(kMsgOnlyByteImages, MB_ICONEXCLAMATION);
        return;
    }
    if (OutputReplacesInput(output, {input}))
        return;

    std::unique_ptr<SegImageBase> in = SegmentationInput(image);
    if (!in)
        return;
    // The raster's pixels are no longer needed once copied; image is still used below for its
    // header and as the output's template.
    image.FreeAll();

    int nRegions = 0;
    // The scale is passed as a float; nRegions receives the region count.
    const std::unique_ptr<SegImage<SegRgb>> result =
        SegmentImage(in.get(), dlg.m_fSigma, static_cast<float>(dlg.m_nScale), dlg.m_nMinRegionSize, &nRegions);
    // The input copy is freed as soon as the segmentation returns.
    in.reset();
    if (!result) {
        AfxMessageBox(kOutOfMemoryText, MB_ICONEXCLAMATION);
        return;
    }
    // The header's class count holds 16 bits: a larger count stays at its most.
    image.GetHeader()->NCLASS = static_cast<std::uint16_t>(std::clamp(nRegions, 0, 65535));

    CErdasImage out;
    // The output takes the input as its template with three bands, so it keeps the input's size
    // and placement.
    if (out.CreateFromImage(image, -1, 3, true) < 0) {
        AfxMessageBox(MsgWriteFile(output), MB_ICONEXCLAMATION);
        return;
    }
    // A GeoTIFF write reports its own failure; a LAN write's is told here.
    if (out.WriteRgb(output, reinterpret_cast<const std::uint8_t*>(result->m_pData)) < 0 && IsLanPath(output))
        AfxMessageBox(MsgWriteFile(output), MB_ICONEXCLAMATION);
}

// The earlier polygon set is dropped only once the new image has opened. The new set owns the
// image; its topology, shape measures and extent are computed in that order before the files are
// written and the window opens.
void CQuorvaneView::OnImageVectorization()
{
    CFileDialog dlg(true, kChooseImage, {}, kFileDialogFlags, kLanImageFilter);
    if (dlg.DoModal() != IDOK)
        return;
    const std::string path = dlg.GetPathName();
    auto image = std::make_unique<CErdasImage>();
    {
        CWaitCursor wait;
        // An open failure returns here, before the reset, so the previous set survives.
        if (image->Open(path) < 0)
            return;
    }
    image->SetFileName(path);

    // The old set, and the image it owns, are freed before the new one is made.
    m_pVectorizer.reset();
    // The set takes ownership of the image; it is reached later through m_pImage.
    m_pVectorizer = std::make_unique<CGeomPolygon>(image.release());
    CGeomPolygon& set = *m_pVectorizer;
    // The cell size must be set before the shape measures, which scale areas and perimeters by it.
    set.m_dCellSize = m_stereo.m_dRegionCellSize;

    CWaitCursor wait;
    // Order matters: measures need the topology's polygons, and the extent follows them.
    set.BuildTopology();
    set.ComputeShapeMeasures();
    set.ComputeExtent();
    // An output that would replace the image is refused with the shared
    // message alone; the other output and the window still follow.
    const std::string vecName = OutputName(path, ".vec");
    const std::string polyName = OutputName(path, ".poly");
    // A refused name skips the write, and OutputReplacesInput has already shown its message;
    // either way the other file and the window still follow.
    if (!OutputReplacesInput(vecName, {path}) && set.WriteVec({}) < 0)
        AfxMessageBox(MsgWriteFile(vecName), MB_ICONEXCLAMATION);
    if (!OutputReplacesInput(polyName, {path}) && set.WritePoly() < 0)
        AfxMessageBox(MsgWriteFile(polyName), MB_ICONEXCLAMATION);

    // The window shows the image owned by the set, which stays alive while m_pVectorizer holds it.
    const CImageWindowRef wnd = OpenImageWindow(AppImageTemplate(), set.m_pImage.get());
    CDibDoc* pDoc = wnd.Doc();
    CDibView* pView = wnd.View();
    // Without a window the set is still kept and its files stay written.
    if (!pDoc || !pView)
        return;
    m_pImageView = wnd;
    // The zoom is reset to 1 before the overlays are added and SetZoom(5) is applied.
    pView->m_bNoPixelOffset = 1;
    pView->m_dZoom = 1.0;
    set.GetNodeCoords(&pDoc->m_pointXY);
    set.GetArcPolylines(&pDoc->m_polylines);
    AddRegionLabels(set.m_nPolygons, set.m_pPolygons.get(), &pDoc->m_labels);
    pView->SetZoom(5.0);
    // The update callback may be empty, and it is called only when set.
    if (pView->m_fnUpdateAllViews)
        pView->m_fnUpdateAllViews();
}

// ===========================================================================
// Shape analysis
// ===========================================================================
// Shape Analysis, Shape Analysis (Test)

namespace {

// The file-naming rules listed here are the branches at the top of OnImageShapeAnalysis.
const HelpTopic kShapeAnalysisHelp{
    0, 0, "Shape Analysis",
    "Classifies the outlines of the window's polygon set (made by Image > Vectorization, or read from a "
    "vector file when the window holds none): regions of building size whose straightened outlines have "
    "long parallel sides are class 1, those with at least four right angles besides class 2. The accepted "
    "shapes are written to a vector file, the polygon set's own vector file is rewritten with the classes, "
    "and the shapes (class 1 green, class 2 blue) and their numbers are drawn over the last image window, or "
    "over a new empty window sized to the polygons' extent once that window is closed. When no shape is "
    "accepted, every polygon of non-zero area gets its number instead.",
    "- Without a polygon set, an open dialog asks a vector file (Vectors Files (*.vec)). Cancel ends the "
    "command and leaves the window without a set.\n"
    "- \"Open vector file <path> error!\" when the file cannot be read; the window keeps no set.\n"
    "- \"Output file <path> would replace an input file!\" when the shapes' file would be the vector file "
    "read or the image.\n"
    "- The elapsed time (\"Total hrs: ... mins: ..., secs: ...\") before the drawing.\n"
    "- \"Write file <path> error!\" for a file that cannot be written; the command goes on.",
    "The vector file chosen, when the window holds no polygon set.",
    "- The shapes: <name>_obj.vec, <name> being the set's image path (or else the vector file read now) up "
    "to the first '.' of its file name; \"obj.vec\" in the current folder for a set read by an earlier "
    "command.\n"
    "- The set with its classes: <image name>.vec; the vector file read now, replaced only once the new one "
    "is written whole; or \"polygons.vec\" in the current folder."};

// The default 99, the range rule and the two fixed output names come from OnImageShapeAnalysisTest
// and the constants after this topic.
const HelpTopic kShapeAnalysisTestHelp{
    0, 0, "Shape Analysis (Test)",
    "Fits a rectangle to one polygon of the window's polygon set (or of a vector file read when the window "
    "holds none) and plots in the graph window the rectangle's corners (cyan) and the polygon's outer ring "
    "(red), with image rows running upwards.",
    "- Without a polygon set, an open dialog asks a vector file; Cancel ends the command.\n"
    "- \"Open vector file <path> error!\" when the file cannot be read.\n"
    "- The value dialog \"Please input a value.\" asks the polygon number (99 at first, truncated). Cancel "
    "ends the command. It takes the numbers of the set's polygons, 0 to their count - 1: another is refused "
    "there with \"Polygon number out of range! Please enter an integer between 0 and <count - 1>.\" and asked "
    "again (in qvrun a refusal with no answer left ends with status 2, nothing written).\n"
    "- \"Polygon number out of range!\" after the prompt for a set without polygons; nothing is written.\n"
    "- \"Write file <path> error!\" for a file that cannot be written; the command goes on.",
    "The vector file chosen, when the window holds no polygon set.",
    "In the current folder, replaced on every run: \"Rect.vec\" (the fitted rectangle as a vector file) and "
    "\"RegionProfile.txt\" (the scan lines of the polygon's outer ring)."};

// Preset polygon number for the test command; it is refused when the set has 99 polygons or fewer.
constexpr double kDefaultTestPolygon = 99.0;
constexpr const char kRectVecName[] = "Rect.vec";
constexpr const char kRegionProfileName[] = "RegionProfile.txt";

} // namespace

// The set comes from the window or from a vector file read now. The accepted shapes and the
// classified set are written inside the timing, then drawn over a window. When no window document
// can be had, the shapes are plotted in the graph window instead.
void CQuorvaneView::OnImageShapeAnalysis()
{
    std::string chosen;
    // chosen receives the path of a vector file read now, and stays empty when the window already
    // held a set.
    CGeomPolygon* pSet = GetPolygonSet(*this, &chosen, true);
    if (!pSet)
        return;

    // The shapes go beside the set's image, else beside the file read now;
    // the set itself goes back to that file, or to its default name.
    const std::string image = pSet->GetImageFileName();
    // Fallback names in the current folder, used when the set has neither an image nor a file read
    // now.
    std::string shapesName = "obj.vec";
    std::string setName = "polygons.vec";
    // With an image /d/roof.lan the names are roof_obj.vec and roof.vec beside it; without an
    // image, the set goes back to the file it was read from.
    if (!image.empty()) {
        shapesName = OutputName(image, "_obj.vec");
        setName = OutputName(image, ".vec");
    } else if (!chosen.empty()) {
        shapesName = OutputName(chosen, "_obj.vec");
        setName = chosen;
    }
    // Only the set's own vector file may be rewritten.
    if (OutputReplacesInput(shapesName, {image, chosen}) || OutputReplacesInput(setName, {image}))
        return;

    CImgProcess proc;
    struct Written {
        int shapes;
        int set;
    };
    // The braced list evaluates left to right, so AnalyzeShapes runs before WriteVec and the set's
    // file is written with the new classes.
    const Written written =
        TimedRun([&] { return Written{proc.AnalyzeShapes(pSet, shapesName), pSet->WriteVec(setName)}; });
    // Only -2 means the shapes' file could not be written; other results give no message.
    if (written.shapes == -2)
        AfxMessageBox(MsgWriteFile(shapesName), MB_ICONEXCLAMATION);
    if (written.set < 0)
        AfxMessageBox(MsgWriteFile(setName), MB_ICONEXCLAMATION);

    CWaitCursor wait;
    // The window is the last image window or a new empty one sized to the polygons, as the help
    // describes.
    const CImageWindowRef wnd = PolygonDrawingWindow(*this, *pSet, nullptr);
    if (CDibDoc* pDoc = wnd.Doc()) {
        proc.GetShapeRings(&pDoc->m_polylines);
        // Shape numbers are used when any shape was accepted, else the set's region numbers.
        if (!proc.m_shapes.empty())
            AddPolygonLabels(&proc.m_shapes, &pDoc->m_labels);
        else
            AddRegionLabels(pSet->m_nPolygons, pSet->m_pPolygons.get(), &pDoc->m_labels);
        return;
    }
    // Reached only when no window document could be had; each shape's outline is plotted in green.
    for (const RegionPolygon& shape : proc.m_shapes) {
        const std::vector<double> xy = FlatPoints(shape.m_nVertices, shape.m_pVertices);
        PlotXY(-1, 0, static_cast<int>(xy.size() / 2), xy.data(), static_cast<long>(MakeColor(0, 255, 0)), false,
               0.0);
    }
}

// Works on a copy of one polygon record, so the set itself is left unchanged. Its fitted rectangle
// is plotted and written as a vector file, then its scan lines are written and its outer ring
// plotted.
void CQuorvaneView::OnImageShapeAnalysisTest()
{
    std::string chosen;
    CGeomPolygon* pSet = GetPolygonSet(*this, &chosen, true);
    if (!pSet)
        return;

    double value = kDefaultTestPolygon;
    // The prompt is CValueInput's default, and the rule limits the answer to the set's polygon
    // numbers.
    if (!AskValue(CValueInput().m_strPrompt, value, PolygonNumberRule(*pSet)))
        return;
    int number = 0;
    // PolygonNumberOf truncates the value and also rejects a set without polygons.
    if (!PolygonNumberOf(*pSet, value, &number))
        return;

    CWaitCursor wait;
    // The copy shares the set's vertex pointer until SetRectangleOutline gives it an array of its
    // own.
    RegionPolygon copy = pSet->m_pPolygons[std::size_t(number)];
    double across = 0.0;
    double along = 0.0;
    RectSide sides[4];
    CPoint2D corners[5];
    // GetOrientedRect fills the four sides that FitPolygonRectangle turns into the five points
    // plotted in cyan.
    pSet->GetOrientedRect(number, &across, &along, sides);
    pSet->FitPolygonRectangle(number, sides, corners);
    PlotXY(-1, 0, 5, FlatPoints(5, corners).data(), static_cast<long>(MakeColor(0, 255, 255)), true, 0.0);

    // The copy's outline becomes the rectangle, in an array of its own; the
    // segments an earlier shape analysis left on the record go first.
    if (copy.m_nVertices >= 1)
        copy.m_segments.clear();
    // On success the copy points to a newly made vertex array, which rectVertices frees; on
    // failure the pointer still belongs to the set and is left alone.
    const bool bOutline = pSet->SetRectangleOutline(sides, corners, &copy) > 0;
    const std::unique_ptr<CPoint2D[]> rectVertices(bOutline ? copy.m_pVertices : nullptr);
    // list holds another copy of the record and is destroyed before rectVertices, so no vertex
    // array is freed while a record that points to it is still in use.
    std::vector<RegionPolygon> list{copy};
    if (pSet->WriteVecPolygons(kRectVecName, list) < 0)
        AfxMessageBox(MsgWriteFile(kRectVecName), MB_ICONEXCLAMATION);

    std::vector<ScanLine> rows;
    // The scan lines are taken from the set's own polygon, not from the rectangle.
    pSet->ScanConvertPolygon(number, &rows, true);
    if (WriteScanLines(kRegionProfileName, rows) < 0)
        AfxMessageBox(MsgWriteFile(kRegionProfileName), MB_ICONEXCLAMATION);

    // The ring is plotted after both files have been written.
    PlotPolygonRing(*this, *pSet, number, true);
}

// ===========================================================================
// Bindings
// ===========================================================================

void RegisterImageCommands([[maybe_unused]] CCommandRegistrar& r)
{
    // Filters
    r.Add(QV_HANDLER(OnImageZeroCrossing), ECommandGuard::None, kZeroCrossingHelp);
    // Each handler is registered with its help topic, in the same section order as the handlers
    // above.
    r.Add(QV_HANDLER(OnImageGaussianSmooth), ECommandGuard::None, kGaussianSmoothHelp);
    r.Add(QV_HANDLER(OnImageGradient), ECommandGuard::None, kGradientHelp);

    // Display
    r.Add(QV_HANDLER(OnImageHistogram), ECommandGuard::None, kHistogramHelp);
    r.Add(QV_HANDLER(OnImageProfile), ECommandGuard::None, kImageProfileHelp);
    r.Add(QV_HANDLER(OnImageShowImage), ECommandGuard::None, kShowImageHelp);
    r.Add(QV_HANDLER(OnImageShowPoints), ECommandGuard::None, kShowPointsHelp);
    r.Add(QV_HANDLER(OnImageIoTest), ECommandGuard::None, kIoTestHelp);

    // Photos
    r.Add(QV_HANDLER(OnImageSpaceResection), ECommandGuard::None, kSpaceResectionHelp);
    r.Add(QV_HANDLER(OnImageBundleAdjustment), ECommandGuard::None, kBundleAdjustmentHelp);
    r.Add(QV_HANDLER(OnImageCreateOrthophoto), ECommandGuard::None, kCreateOrthophotoHelp);

    // Classification and wavelets
    r.Add(QV_HANDLER(OnImageIsodata), ECommandGuard::None, kIsodataHelp);
    r.Add(QV_HANDLER(OnImageWaveletTransform), ECommandGuard::None, kWaveletTransformHelp);

    // Segmentation and vectorisation
    r.Add(QV_HANDLER(OnImageSegmentation), ECommandGuard::None, kSegmentationHelp);
    r.Add(QV_HANDLER(OnImageVectorization), ECommandGuard::None, kVectorizationHelp);

    // Shape analysis
    r.Add(QV_HANDLER(OnImageShapeAnalysis), ECommandGuard::None, kShapeAnalysisHelp);
    r.Add(QV_HANDLER(OnImageShapeAnalysisTest), ECommandGuard::None, kShapeAnalysisTestHelp);
}

} // namespace qv
