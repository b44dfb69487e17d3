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

#include "classification/Classification.h"
#include "dib/DibDoc.h"
#include "dib/DibView.h"
#include "erdasimg/ErdasImage.h"
#include "imaging/ImgProcess.h"
#include "platform/PathName.h"
#include "shell/QuorvaneView.h"
#include "tin/TINPoints.h"

#include <algorithm>
#include <cmath>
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

const HelpTopic kZeroCrossingHelp{
    0, 0, "Zero Crossing",
    "Filters an image with the Laplacian of Gaussian and marks its zero crossings. Three files are written "
    "beside the input, named from the input up to its first '.': the Laplacian image (f32), the crossing "
    "image (bytes, 255 at a crossing whose contrast exceeds the threshold, 0 elsewhere) and the list of "
    "crossing pixels (running number, column, row).",
    "- An open dialog titled \"Choose an Image.\".\n"
    "- The value dialog \"Zero-crossing smoothing sigma:\" (3 at first), shown again while the sigma is not "
    "above 0.\n"
    "- The value dialog \"Zero-crossing threshold is:\" (0 at first), shown again while the threshold is below "
    "0.\n"
    "- Cancel in any of them ends the command without a file.\n"
    "- \"Create LoG image error!\" when the Laplacian image cannot be made; \"Allocate Memory for Image Fails\" "
    "when the crossing image cannot; the image reader's own message when the input cannot be read.",
    "A raster (any raster GDAL reads, or LAN).",
    "<input>_LoG.lan, <input>_0X.lan and <input>_Pt.txt beside the input."};

const HelpTopic kGaussianSmoothHelp{
    0, 0, "Gaussian Smooth",
    "Smooths every band of an image with a Gaussian of the sigma given. Integer images give a 32-bit float "
    "result; 32- and 64-bit float images keep their type.",
    "- An open dialog titled \"Choose an Image to Gaussian Smooth\".\n"
    "- The value dialog \"Please input Sigma value of Gaussian\" (2 at first); Cancel keeps the value shown. A "
    "sigma that is not above 0 ends the command without a message.\n"
    "- A save dialog titled \"Choose the file to save to\", offering <input name>_Smooth.lan.\n"
    "- The image reader's own message when the input cannot be read; \"Out of memory.\" when the result "
    "cannot be had.",
    "A raster (any raster GDAL reads, or LAN).",
    "The smoothed image, as LAN when its name ends in .lan, else as GeoTIFF."};

const HelpTopic kGradientHelp{
    0, 0, "Gradient Image",
    "Writes the gradient magnitude sqrt(gx^2 + gy^2) of an image as 32-bit floats, from central differences "
    "along rows (gx) and columns (gy). The two components are also written to GradientX.lan and "
    "GradientY.lan in the current folder.",
    "- An open dialog titled \"Choose an Image to calculate gradient\".\n"
    "- A save dialog titled \"Choose the file to save to\", offering <input name>_Gradient.lan.\n"
    "- The image reader's own message when the input cannot be read.",
    "A raster (any raster GDAL reads, or LAN).",
    "The gradient magnitude image; GradientX.lan and GradientY.lan in the current folder."};

constexpr const char kAllocFails[] = "Allocate Memory for Image Fails";

// The value dialog asked until accept holds; false at Cancel.
bool AskValueUntilOrCancel(const std::string& prompt, double& value, bool (*accept)(double))
{
    do {
        if (!AskValue(prompt, value))
            return false;
    } while (!accept(value));
    return true;
}

// The save dialog of the filter commands: the input's name up to its first
// '.' plus the suffix offered.
bool AskFilterOutput(const std::string& in, const char* szSuffix, std::string& out)
{
    return AskSaveFile(out, g_strImageFileFilter, "Choose the file to save to", "lan", kFileDialogFlags,
                       FileNamePart(CutAtFirstDotInName(in)) + szSuffix);
}

} // namespace

void CQuorvaneView::OnImageZeroCrossing()
{
    std::string in;
    if (!AskOpenFile(in, g_strImageFileFilter, "Choose an Image.", {}, kFileDialogFlags))
        return;
    double sigma = 3.0, threshold = 0.0;
    if (!AskValueUntilOrCancel("Zero-crossing smoothing sigma:", sigma, [](double v) { return v > 0.0; })
        || !AskValueUntilOrCancel("Zero-crossing threshold is:", threshold, [](double v) { return v >= 0.0; }))
        return;
    CErdasImage img;
    if (!ReadImageWaiting(img, in))
        return;

    LanHeader header = *img.GetHeader();
    header.IPACK = LAN_F32;
    CErdasImage log;
    if (log.CreateFromHeader(&header, false) < 0) {
        AfxMessageBox("Create LoG image error!", MB_ICONEXCLAMATION);
        return;
    }
    CErdasImage crossings;
    {
        CWaitCursor wait;
        CImgProcess proc;
        if (proc.LaplacianOfGaussianViaTempFile(&img, sigma, &log) < 1) {
            AfxMessageBox("Create LoG image error!", MB_ICONEXCLAMATION);
            return;
        }
        log.WriteImage(OutputName(in, "_LoG.lan"));
        header.IPACK = LAN_U8;
        if (crossings.CreateFromHeader(&header, false) < 0) {
            AfxMessageBox(kAllocFails, MB_ICONEXCLAMATION);
            return;
        }
        CImgProcess::ZeroCrossings(&log, &crossings, threshold);
        crossings.WriteImage(OutputName(in, "_0X.lan"));
    }
    CImgProcess::WriteNonZeroPixels(OutputName(in, "_Pt.txt"), &crossings);
}

void CQuorvaneView::OnImageGaussianSmooth()
{
    std::string in;
    if (!AskOpenFile(in, g_strImageFileFilter, "Choose an Image to Gaussian Smooth", {}, kFileDialogFlags))
        return;
    const double sigma = AskValueOrPreset("Please input Sigma value of Gaussian", 2.0);
    if (!(sigma > 0.0))
        return;
    std::string out;
    if (!AskFilterOutput(in, "_Smooth.lan", out))
        return;
    CErdasImage img;
    if (!ReadImageWaiting(img, in))
        return;
    CImgProcess proc;
    CErdasImage* pSmooth = nullptr;
    const int r = proc.GaussianSmooth(&img, sigma, &pSmooth);
    std::unique_ptr<CErdasImage> smooth(pSmooth);
    if (r < 1 || !smooth)
        return;
    CWaitCursor wait;
    smooth->WriteImage(out);
}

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
    int r = 0;
    {
        CWaitCursor wait;
        r = proc.ComputeGradient(&img, LAN_F32, &pMagnitude);
    }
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

const HelpTopic kHistogramHelp{
    0, 0, "Histogram",
    "Counts the grey values of every band of a byte image (256 bins) and writes the histogram of band 0 to "
    "the program's debug trace: one line per grey value with its count and class. Nothing is shown and no "
    "file is written; turn the trace on to see it.",
    "- An open dialog titled \"Choose a Image.\".\n"
    "- The image reader's own message when the input cannot be read; the command then ends.",
    "A raster (any raster GDAL reads, or LAN).", "Nothing; the histogram goes to the debug trace."};

const HelpTopic kImageProfileHelp{
    0, 0, "Image Profile",
    "Plots one row of band 0 of a raster in the graph window: column index against the absolute pixel value, "
    "as one more curve in a colour of its own. The first run asks for the raster and keeps it; later runs "
    "ask only for the row and add their curves beside the earlier ones. A byte raster is also shown in an "
    "image window when no image window is open.",
    "- An open dialog titled \"Please choose an image\" (first run only).\n"
    "- \"Data type is not supported!\" for a raster that is neither bytes nor 32- or 64-bit floats; the "
    "raster is then not kept.\n"
    "- The value dialog \"Input the row#(0-<last row>)\" (530 at first); Cancel keeps the value shown. A row "
    "outside the raster ends the command without a plot.\n"
    "- The image reader's own message when the raster cannot be read.",
    "A raster (any raster GDAL reads, or LAN).", "Nothing; the profile is drawn in the graph window."};

const HelpTopic kShowImageHelp{
    0, 0, "Show Image",
    "Opens a raster in a new image window titled with its path, at zoom 1:1; the window becomes the target "
    "of [[32889]] and [[32883]]. The polygons of the last vectorisation are dropped.",
    "- An open dialog titled \"Please choose an image\".\n"
    "- The image reader's own message when the raster cannot be read.",
    "A raster (any raster GDAL reads, or LAN).", "Nothing."};

const HelpTopic kShowPointsHelp{
    0, 0, "Show Points",
    "Draws a text list of points on the current image window, or on a new empty window titled with the "
    "list's path and large enough to hold them. The first number after the id is the row and the second the "
    "column; every point is labelled with its line index (0 for the first line), whatever id it holds. The "
    "labels are hidden until L is pressed in the image window. A list of one point draws nothing.",
    "- An open dialog asks the list (Points Files (*.txt)).\n"
    "- \"Open point file <path> error!\" when the list cannot be read.",
    "A text list of points: an id and two to four numbers per line.", "Nothing."};

const HelpTopic kIoTestHelp{
    0, 0, "I/O Test",
    "Reads a raster and writes it back as GeoTIFF beside it, under its own name with \"qov\" appended "
    "(scene.lan gives scene.lanqov).",
    "- An open dialog titled \"Choose a Image.\".\n"
    "- The image reader's own message when the raster cannot be read; the command then ends.",
    "A raster (LAN, or any raster GDAL reads).", "<input>qov, a GeoTIFF."};

constexpr const char kTypeNotSupported[] = "Data type is not supported!";

} // namespace

void CQuorvaneView::OnImageHistogram()
{
    std::string in;
    if (!AskOpenFile(in, g_strImageFileFilter, "Choose a Image.", {}, kFileDialogFlags))
        return;
    CErdasImage img;
    if (!ReadImageWaiting(img, in))
        return;
    CClassification cls(&img);
    // Only byte rasters have a grey-level histogram.
    if (cls.BuildHistogram() == 1)
        cls.DumpToTrace();
}

void CQuorvaneView::OnImageProfile()
{
    if (!m_pProfileImage) {
        std::string in;
        if (!AskOpenFile(in, g_strImageFileFilter, "Please choose an image", {}, kFileDialogFlags))
            return;
        auto img = std::make_unique<CErdasImage>();
        if (!ReadImageWaiting(*img, in))
            return;
        const int nPack = img->GetPackType();
        if (nPack != LAN_U8 && nPack != LAN_F32 && nPack != LAN_F64) {
            AfxMessageBox(kTypeNotSupported, MB_ICONEXCLAMATION);
            return;
        }
        img->SetFileName(in);
        m_pProfileImage = std::move(img);
    }
    CErdasImage& img = *m_pProfileImage;
    const CImageSize size = img.GetSize();
    const int nPack = img.GetPackType();
    if (nPack == LAN_U8 && !m_pImageView) {
        CImageWindowRef wnd = OpenTitledImageWindow(*this, &img, img.GetFileName());
        if (!wnd)
            return;
        m_pImageView = wnd;
    }

    const std::string prompt = "Input the row#(0-" + std::to_string(std::int64_t(size.cy) - 1) + ")";
    const int nRow = TruncateToInt(AskValueOrPreset(prompt, 530));
    if (nRow < 0 || nRow >= size.cy || size.cx < 1)
        return;
    unsigned char* pRow = nullptr;
    if (img.GetRowCopy(nRow, 0, &pRow) < 1)
        return;
    std::unique_ptr<unsigned char[]> row(pRow);

    std::vector<double> profile;
    profile.reserve(2 * static_cast<std::size_t>(size.cx));
    for (int x = 0; x < size.cx; ++x) {
        double v = 0.0;
        if (nPack == LAN_U8) {
            v = row[std::size_t(x)];
        } else if (nPack == LAN_F32) {
            float f;
            std::memcpy(&f, row.get() + 4 * std::size_t(x), 4);
            v = f;
        } else {
            std::memcpy(&v, row.get() + 8 * std::size_t(x), 8);
        }
        profile.push_back(x);
        profile.push_back(std::fabs(v));
    }
    const long red = Rand() % 256;
    const long green = Rand() % 256;
    const long blue = Rand() % 256;
    PlotXYVector(-1, 7, size.cx, profile, red + 256 * green + 65536 * blue, false);
}

void CQuorvaneView::OnImageShowImage()
{
    std::string in;
    if (!AskOpenFile(in, g_strImageFileFilter, "Please choose an image", {}, kFileDialogFlags))
        return;
    CErdasImage img;
    if (!ReadImageWaiting(img, in))
        return;
    img.SetFileName(in);
    m_pVectorizer.reset();
    CImageWindowRef wnd = OpenTitledImageWindow(*this, &img, in);
    if (!wnd)
        return;
    m_pImageView = wnd;
}

void CQuorvaneView::OnImageShowPoints()
{
    std::string in;
    if (!AskOpenFile(in, "Points Files (*.txt)|*.txt|All Files (*.*)|*.*|", {}, {}, kFileDialogFlags))
        return;
    CWaitCursor wait;
    std::unique_ptr<CTinPoints> pPoints;
    if (CTinPoints::LoadIdPoints(in, &pPoints) < 1 || !pPoints) {
        AfxMessageBox(MsgOpenPointFile(in), MB_ICONEXCLAMATION);
        return;
    }
    pPoints->UpdateExtent();

    if (!m_pImageView) {
        CImageWindowRef wnd = OpenTitledImageWindow(*this, nullptr, in);
        if (!wnd)
            return;
        // Large enough for the points: the file's second coordinates are
        // columns, its first coordinates rows.
        double ext[6] = {};
        pPoints->GetExtent(ext);
        const auto extentOf = [](double dMax) {
            return dMax >= 1.0 ? static_cast<int>(std::min(dMax, 1.0e6)) + 1 : 1;
        };
        const int nWidth = pPoints->GetCount() > 0 ? extentOf(ext[3]) : 1;
        const int nHeight = pPoints->GetCount() > 0 ? extentOf(ext[1]) : 1;
        wnd.Doc()->SetDocSize(nWidth, nHeight);
        wnd.View()->SetScrollSizes(CDibSize{nWidth, nHeight});
        m_pImageView = wnd;
    }
    if (pPoints->GetCount() > 1) {
        CDibDoc* pDoc = m_pImageView.Doc();
        for (int i = 0; i < pPoints->GetCount(); ++i) {
            // The records are packed: exchanged through copies.
            TinPoint* p = pPoints->GetPoint(i);
            const double x = p->y, y = p->x;
            p->x = x;
            p->y = y;
            pDoc->m_pointXY.push_back(x);
            pDoc->m_pointXY.push_back(y);
            pDoc->m_labels.push_back(DibLabel{x, y, std::to_string(i)});
        }
        m_pImageView.View()->m_bShowLabels = 0;
    }
    m_pImageView.Window()->Invalidate();
}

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

// ===========================================================================
// Classification and wavelets
// ===========================================================================
// ISODATA, Wavelet Transform

// ===========================================================================
// Segmentation and vectorisation
// ===========================================================================
// Segmention, Vectorization

// ===========================================================================
// Shape analysis
// ===========================================================================
// Shape Analysis, Shape Analysis (Test)

// ===========================================================================
// Bindings
// ===========================================================================

void RegisterImageCommands([[maybe_unused]] CCommandRegistrar& r)
{
    // Filters
    r.Add(QV_HANDLER(OnImageZeroCrossing), ECommandGuard::None, kZeroCrossingHelp);
    r.Add(QV_HANDLER(OnImageGaussianSmooth), ECommandGuard::None, kGaussianSmoothHelp);
    r.Add(QV_HANDLER(OnImageGradient), ECommandGuard::None, kGradientHelp);

    // Display
    r.Add(QV_HANDLER(OnImageHistogram), ECommandGuard::None, kHistogramHelp);
    r.Add(QV_HANDLER(OnImageProfile), ECommandGuard::None, kImageProfileHelp);
    r.Add(QV_HANDLER(OnImageShowImage), ECommandGuard::None, kShowImageHelp);
    r.Add(QV_HANDLER(OnImageShowPoints), ECommandGuard::None, kShowPointsHelp);
    r.Add(QV_HANDLER(OnImageIoTest), ECommandGuard::None, kIoTestHelp);

    // Photos

    // Classification and wavelets

    // Segmentation and vectorisation

    // Shape analysis
}

} // namespace qv
