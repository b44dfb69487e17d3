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
#include "commands/PolygonSetSupport.h"

#include "erdasimg/ErdasImage.h"
#include "geometry/GeomPolygon.h"
#include "imaging/ImgProcess.h"
#include "platform/PathName.h"
#include "segmentation/SegmentImage.h"
#include "shell/QuorvaneView.h"

#include "classification/Classification.h"
#include "imaging/Wavelet.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

// ===========================================================================
// Filters
// ===========================================================================
// Zero Crossing, Gaussian Smooth, Gradient Image

// ===========================================================================
// Display
// ===========================================================================
// Histogram, Image Profile, Show Image, Show Points, I/O Test

// ===========================================================================
// Photos
// ===========================================================================
// Space Resection, Bundle Adjustment, Create Orthophoto

// ===========================================================================
// Classification and wavelets
// ===========================================================================
// ISODATA, Wavelet Transform

namespace {

const HelpTopic kIsodataHelp{
    0, 0, "ISODATA",
    "Classifies the grey values of a one-byte raster by ISODATA clustering of its grey-level histogram: the "
    "histogram's peaks seed the classes, every grey value joins the class of the nearest mean and the means "
    "are recomputed, at most five passes. The class image holds, for every pixel of the first band, the class "
    "number (1 upwards, classes ordered by their mean grey value) of its grey value. Nothing is shown.",
    "- An open dialog titled \"Choose a Image.\" asks the raster (Image Files). Cancel ends the command.\n"
    "- The image's own message when it cannot be read; the command ends and writes nothing.\n"
    "- \"Data type is not supported!\" when the raster does not hold one byte a pixel; nothing is written.",
    "The raster (LAN or a format GDAL reads); its first band is classified.",
    "- The class image, a one-band LAN raster, in the current folder: the chosen file's name up to its first "
    "'.', then \"_cls.lan\" (for scene.part.tif the file scene_cls.lan); an older file of that name is "
    "replaced.\n"
    "- \"isoDataLog.txt\" in the current folder, created or emptied, and left empty."};

const HelpTopic kWaveletTransformHelp{
    0, 0, "Wavelet Transform",
    "A test of the wavelet transform: the four samples 1, 1, 1, 1 are decomposed by one level of the db2 "
    "wavelet and reconstructed, then decomposed over two levels and reconstructed. Nothing is shown or "
    "written; the command can be run any number of times without effect.",
    "No dialog.", "Nothing.", "Nothing."};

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
    CDoubleArray owner(p);
    p = nullptr;
    return owner;
}

} // namespace

void CQuorvaneView::OnImageIsodata()
{
    std::string strPath;
    {
        CFileDialog dlg(true, {}, {}, kFileDialogFlags, g_strImageFileFilter);
        dlg.m_strTitle = "Choose a Image.";
        if (dlg.DoModal() != IDOK)
            return;
        strPath = dlg.GetPathName();
    }
    CErdasImage image;
    {
        CWaitCursor wait;
        if (image.Open(strPath) < 0)
            return;
    }
    CClassification classify(&image);
    const int nResult = classify.Run();
    if (nResult == CClassification::CLS_ERR_PIXEL_TYPE) {
        AfxMessageBox("Data type is not supported!", MB_ICONEXCLAMATION);
        return;
    }
    if (nResult == CClassification::CLS_ERR_MEMORY) {
        AfxMessageBox("Allocate Memory for Image Fails", MB_ICONEXCLAMATION);
        return;
    }
    if (nResult < 0)
        return;
    classify.GetOutput()->WriteImage(FileNamePart(CutAtFirstDotInName(strPath)) + "_cls.lan");
}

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
    std::unique_ptr<int, CIntArrayDelete> lengths(new int[kLevels + 1]());
    int* pLengths = lengths.get();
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
    "- \"Read image failed!\" when the input cannot be read.\n"
    "- \"The image has more than 3 bands!\" for an input of neither one nor three bands (two included).\n"
    "- \"Only 8-bit images can be segmented!\" for an input of more than one byte per pixel.\n"
    "- \"Output file <path> would replace an input file!\" when the output names the input.\n"
    "- \"Write file <path> error!\" when the output cannot be created or written.",
    "The input image: a LAN raster or any raster GDAL reads, one or three bands of bytes.",
    "The output image: a LAN raster when its extension is .lan (the input's size, origin and cell size, "
    "three bands, band-interleaved by line, the region count as class count, at most 65535), otherwise a "
    "GeoTIFF carrying the input's map origin and cell size. Nothing is shown."};

const HelpTopic kVectorizationHelp{
    0, 0, "Vectorization",
    "Turns a region-labelled image (every region one colour) into vectors: nodes where region boundaries "
    "meet, arcs along the pixel edges between nodes, one polygon per region with its area, perimeter, "
    "centroid, extent and principal axis (areas and perimeters scaled by the stereo pair's region cell size, "
    "0.07 at first). The polygon set stays in the window for Shape Analysis and the Vector commands until "
    "the next Vectorization replaces it. The image is shown in a new image window, zoomed to 5, with the "
    "arcs in red, the nodes as single points and the region numbers at the regions' centroids.",
    "- An open dialog \"Choose a Image.\" asks the region image. Cancel ends the command.\n"
    "- The reader's own message when the image cannot be read; the previous polygon set is kept.\n"
    "- \"Write file <path> error!\" when the vector or polygon file cannot be written; the image window "
    "is shown all the same.",
    "The region image (LAN or any raster GDAL reads).",
    "Beside the image, named up to the first '.' of its file name: <name>.vec (arcs, polygons, extent) and "
    "<name>.poly (the polygons' arcs and shape measures)."};

constexpr const char kChooseImage[] = "Choose a Image.";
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
        pBytes = rgb->IsValid() ? reinterpret_cast<std::uint8_t*>(rgb->m_pData) : nullptr;
        in = std::move(rgb);
    } else {
        auto grey = std::make_unique<SegImage<std::uint8_t>>(size.cx, size.cy);
        grey->m_nType = 1;
        pBytes = grey->IsValid() ? grey->m_pData : nullptr;
        in = std::move(grey);
    }
    if (pBytes == nullptr || image.GetRgbBuffer(pBytes) < 0) {
        AfxMessageBox(kOutOfMemoryText, MB_ICONEXCLAMATION);
        return nullptr;
    }
    return in;
}

} // namespace

void CQuorvaneView::OnImageSegmentation()
{
    CSegmentParam dlg;
    if (dlg.DoModal() != IDOK)
        return;
    Invalidate(false);
    const std::string input = dlg.m_strInputImage;
    const std::string output = dlg.m_strOutputImage;

    CWaitCursor wait;
    CErdasImage image;
    if (image.Open(input) < 0) {
        AfxMessageBox(kMsgReadImageFailed, MB_ICONEXCLAMATION);
        return;
    }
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
    image.FreeAll();

    int nRegions = 0;
    const std::unique_ptr<SegImage<SegRgb>> result =
        SegmentImage(in.get(), dlg.m_fSigma, static_cast<float>(dlg.m_nScale), dlg.m_nMinRegionSize, &nRegions);
    in.reset();
    if (!result) {
        AfxMessageBox(kOutOfMemoryText, MB_ICONEXCLAMATION);
        return;
    }
    // The header's class count holds 16 bits: a larger count stays at its most.
    image.GetHeader()->NCLASS = static_cast<std::uint16_t>(std::clamp(nRegions, 0, 65535));

    LanHeader header;
    image.CopyHeaderTo(&header);
    header.NBANDS = 3;
    CErdasImage out;
    if (out.CreateFromHeader(&header, true) < 0) {
        AfxMessageBox(MsgWriteFile(output), MB_ICONEXCLAMATION);
        return;
    }
    // A GeoTIFF write reports its own failure; a LAN write's is told here.
    if (out.WriteRgb(output, reinterpret_cast<const std::uint8_t*>(result->m_pData)) < 0 && IsLanPath(output))
        AfxMessageBox(MsgWriteFile(output), MB_ICONEXCLAMATION);
}

void CQuorvaneView::OnImageVectorization()
{
    CFileDialog dlg(true, kChooseImage, {}, kFileDialogFlags, g_strImageFileFilter);
    if (dlg.DoModal() != IDOK)
        return;
    const std::string path = dlg.GetPathName();
    auto image = std::make_unique<CErdasImage>();
    {
        CWaitCursor wait;
        if (image->Open(path) < 0)
            return;
    }
    image->SetFileName(path);

    m_pVectorizer.reset();
    m_pVectorizer = std::make_unique<CGeomPolygon>(image.release());
    CGeomPolygon& set = *m_pVectorizer;
    set.m_dCellSize = m_stereo.m_dRegionCellSize;

    CWaitCursor wait;
    set.BuildTopology();
    set.ComputeShapeMeasures();
    set.ComputeExtent();
    if (set.WriteVec({}) < 0)
        AfxMessageBox(MsgWriteFile(OutputName(path, ".vec")), MB_ICONEXCLAMATION);
    if (set.WritePoly() < 0)
        AfxMessageBox(MsgWriteFile(OutputName(path, ".poly")), MB_ICONEXCLAMATION);

    const CImageWindowRef wnd = OpenImageWindow(AppImageTemplate(), set.m_pImage.get());
    CDibDoc* pDoc = wnd.Doc();
    CDibView* pView = wnd.View();
    if (!pDoc || !pView)
        return;
    m_pImageView = wnd;
    pView->m_bNoPixelOffset = 1;
    pView->m_dZoom = 1.0;
    set.GetNodeCoords(&pDoc->m_pointXY);
    set.GetArcPolylines(&pDoc->m_polylines);
    AddRegionLabels(set.m_nPolygons, set.m_pPolygons.get(), &pDoc->m_labels);
    pView->SetZoom(5.0);
    if (pView->m_fnUpdateAllViews)
        pView->m_fnUpdateAllViews();
}

// ===========================================================================
// Shape analysis
// ===========================================================================
// Shape Analysis, Shape Analysis (Test)

namespace {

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

const HelpTopic kShapeAnalysisTestHelp{
    0, 0, "Shape Analysis (Test)",
    "Fits a rectangle to one polygon of the window's polygon set (or of a vector file read when the window "
    "holds none) and plots in the graph window the rectangle's corners (cyan) and the polygon's outer ring "
    "(red), with image rows running upwards.",
    "- Without a polygon set, an open dialog asks a vector file; Cancel ends the command.\n"
    "- \"Open vector file <path> error!\" when the file cannot be read.\n"
    "- The value dialog \"Please input a value.\" asks the polygon number (99 at first, truncated). Cancel "
    "ends the command.\n"
    "- \"Polygon number out of range!\" for a number that names no polygon; nothing is written.\n"
    "- \"Write file <path> error!\" for a file that cannot be written; the command goes on.",
    "The vector file chosen, when the window holds no polygon set.",
    "In the current folder, replaced on every run: \"Rect.vec\" (the fitted rectangle as a vector file) and "
    "\"RegionProfile.txt\" (the scan lines of the polygon's outer ring)."};

constexpr double kDefaultTestPolygon = 99.0;
constexpr const char kRectVecName[] = "Rect.vec";
constexpr const char kRegionProfileName[] = "RegionProfile.txt";

} // namespace

void CQuorvaneView::OnImageShapeAnalysis()
{
    std::string chosen;
    CGeomPolygon* pSet = GetPolygonSet(*this, &chosen, true);
    if (!pSet)
        return;

    // The shapes go beside the set's image, else beside the file read now;
    // the set itself goes back to that file, or to its default name.
    const std::string image = pSet->GetImageFileName();
    std::string shapesName = "obj.vec";
    std::string setName = "polygons.vec";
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
    const Written written =
        TimedRun([&] { return Written{proc.AnalyzeShapes(pSet, shapesName), pSet->WriteVec(setName)}; });
    if (written.shapes == -2)
        AfxMessageBox(MsgWriteFile(shapesName), MB_ICONEXCLAMATION);
    if (written.set < 0)
        AfxMessageBox(MsgWriteFile(setName), MB_ICONEXCLAMATION);

    CWaitCursor wait;
    const CImageWindowRef wnd = PolygonDrawingWindow(*this, *pSet, nullptr);
    if (CDibDoc* pDoc = wnd.Doc()) {
        proc.GetShapeRings(&pDoc->m_polylines);
        if (!proc.m_shapes.empty())
            AddPolygonLabels(&proc.m_shapes, &pDoc->m_labels);
        else
            AddRegionLabels(pSet->m_nPolygons, pSet->m_pPolygons.get(), &pDoc->m_labels);
        return;
    }
    for (const RegionPolygon& shape : proc.m_shapes) {
        const std::vector<double> xy = FlatPoints(shape.m_nVertices, shape.m_pVertices);
        PlotXY(-1, 0, static_cast<int>(xy.size() / 2), xy.data(), static_cast<long>(MakeColor(0, 255, 0)), false,
               0.0);
    }
}

void CQuorvaneView::OnImageShapeAnalysisTest()
{
    std::string chosen;
    CGeomPolygon* pSet = GetPolygonSet(*this, &chosen, true);
    if (!pSet)
        return;

    double value = kDefaultTestPolygon;
    if (!AskValueOnce(CValueInput().m_strPrompt, value))
        return;
    int number = 0;
    if (!PolygonNumberOf(*pSet, value, &number))
        return;

    CWaitCursor wait;
    RegionPolygon copy = pSet->m_pPolygons[std::size_t(number)];
    double across = 0.0;
    double along = 0.0;
    RectSide sides[4];
    CPoint2D corners[5];
    pSet->GetOrientedRect(number, &across, &along, sides);
    pSet->FitPolygonRectangle(number, sides, corners);
    PlotXY(-1, 0, 5, FlatPoints(5, corners).data(), static_cast<long>(MakeColor(0, 255, 255)), true, 0.0);

    // The copy's outline becomes the rectangle, in an array of its own.
    const bool bOutline = pSet->SetRectangleOutline(sides, corners, &copy) > 0;
    const std::unique_ptr<CPoint2D[]> rectVertices(bOutline ? copy.m_pVertices : nullptr);
    std::vector<RegionPolygon> list{copy};
    if (pSet->WriteVecPolygons(kRectVecName, list) < 0)
        AfxMessageBox(MsgWriteFile(kRectVecName), MB_ICONEXCLAMATION);

    std::vector<ScanLine> rows;
    pSet->ScanConvertPolygon(number, &rows, true);
    if (WriteScanLines(kRegionProfileName, rows) < 0)
        AfxMessageBox(MsgWriteFile(kRegionProfileName), MB_ICONEXCLAMATION);

    PlotPolygonRing(*this, *pSet, number, true);
}

// ===========================================================================
// Bindings
// ===========================================================================

void RegisterImageCommands([[maybe_unused]] CCommandRegistrar& r)
{
    // Filters

    // Display

    // Photos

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
