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

#include "shell/QuorvaneView.h"

#include "classification/Classification.h"
#include "erdasimg/ErdasImage.h"
#include "imaging/Wavelet.h"
#include "platform/PathName.h"

#include <algorithm>
#include <memory>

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

    // Display

    // Photos

    // Classification and wavelets
    r.Add(QV_HANDLER(OnImageIsodata), ECommandGuard::None, kIsodataHelp);
    r.Add(QV_HANDLER(OnImageWaveletTransform), ECommandGuard::None, kWaveletTransformHelp);

    // Segmentation and vectorisation

    // Shape analysis
}

} // namespace qv
