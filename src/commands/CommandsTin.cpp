// The TIN menu: creating, filtering and smoothing TINs; comparing TINs with
// points; surface analysis of the window's TIN.
//
// Each section holds its handlers and their help topics; the binding list at
// the end of the file has one block per section (docs/ARCHITECTURE.md gives
// the steps of adding a command).
#include "commands/CommandGroups.h"
#include "commands/CommandRegistry.h"
#include "commands/CommandSupport.h"

#include "numerics/Geometry.h"
#include "shell/QuorvaneView.h"
#include "tin/TIN.h"
#include "tin/TINPoints.h"

#include <memory>
#include <vector>

namespace qv {

// ===========================================================================
// Creating, filtering and smoothing TINs
// ===========================================================================
// Create TIN (also under Utilities), Slope Filter, Smooth, Filter (Batch),
// TIN Differential

// ===========================================================================
// Comparing TINs with points
// ===========================================================================
// TIN/Points Comparing, TIN/Points Comparing2, TIN/Pts Compare(Batch)

// ===========================================================================
// Surface analysis
// ===========================================================================
// Point Value Histgram, TIN Segmentation, TIN Classification, TIN Points Z
// Histgram, Surface Fitting (RBF), Surface Reduction, Surface Smooth

namespace {

const HelpTopic kPointValueHistogramHelp{
    0, 0, "Point Value Histgram",
    "Shows the histogram of the values of a text list of points in the graph window: bin centres against the "
    "number of points whose value falls in the bin, over the range of the values themselves.\n\n"
    "The value of a point is the last number of its row: a row of an id and four numbers is id, x, y and "
    "value; a row of an id and five numbers is id, x, y, z and value. A bin interval of 0 or less gives an "
    "empty plot.",
    "- An open dialog asks the text list (Points Files (*.txt), Log Files (*.log)).\n"
    "- The value dialog \"Please input the histogram bin interval\" asks the bin width (0.05 at first). "
    "Cancel does not stop the command: the width shown is used.\n"
    "- \"Open point file <path> error!\" when the list cannot be read. A list without points ends the "
    "command without a message.",
    "A text list of points: an id and three to five numbers per row, separated by commas or blanks.",
    "Nothing; the histogram is shown in the graph window."};

const HelpTopic kZHistogramHelp{
    0, 0, "TIN Points Z Histgram",
    "Shows the histogram of the heights of the window's TIN in the graph window: bins of 0.1 height units "
    "from the lowest to the highest vertex, each plotted at its lower bound against the number of vertices "
    "in it.",
    "No dialog.\n"
    "- \"No TIN Read! Please load a TIN first!\" when the window holds no TIN.\n"
    "- \"HistogramThresh:Histogram has error!\" when the histogram cannot be built (a height range far too "
    "large for bins of 0.1).",
    "The TIN of the active window.", "Nothing; the histogram is shown in the graph window."};

} // namespace

void CQuorvaneView::OnTinPointValueHistogram()
{
    CFileDialog dlg(true, {}, {}, kFileDialogFlags,
                    "Points Files (*.txt)|*.txt|Log Files (*.log)|*.log|All Files (*.*)|*.*|");
    if (dlg.DoModal() != IDOK)
        return;
    const std::string path = dlg.GetPathName();

    CWaitCursor wait;
    std::unique_ptr<CTinPoints> pPoints;
    if (CTinPoints::LoadIdPoints(path, &pPoints) < 1) {
        AfxMessageBox(MsgOpenPointFile(path), MB_ICONEXCLAMATION);
        return;
    }
    if (!pPoints || pPoints->GetCount() < 1)
        return;
    pPoints->UpdateExtent();
    pPoints->BuildGridIndex(5);

    std::vector<double> values(static_cast<std::size_t>(pPoints->GetCount()));
    for (int i = 0; i < pPoints->GetCount(); ++i)
        values[std::size_t(i)] = pPoints->GetPoint(i)->w;

    const double bin = AskValueOrPreset("Please input the histogram bin interval", 0.05);

    int nBins = 0;
    double* pCentres = nullptr;
    int* pCounts = nullptr;
    double lo = 0.0, hi = 0.0;
    if (HistogramDoubles(static_cast<int>(values.size()), values.data(), bin, &nBins, &pCentres, &pCounts, &lo, &hi) <
        0)
        nBins = 0;
    std::unique_ptr<double[]> centres(pCentres);
    std::unique_ptr<int[]> counts(pCounts);
    PlotHistogram(0, nBins, centres.get(), counts.get());
}

void CQuorvaneView::OnTinZHistogram()
{
    if (!CheckDocumentTin(*this))
        return;
    CTin* pTin = GetDocument()->GetTin();
    pTin->CalcPointZRange();

    int nBins = 0;
    double* pValues = nullptr;
    int* pCounts = nullptr;
    const int result = pTin->ZHistogram(0.1, &nBins, &pValues, &pCounts);
    std::unique_ptr<double[]> values(pValues);
    std::unique_ptr<int[]> counts(pCounts);
    if (result < 0 || !values || !counts) {
        AfxMessageBox("HistogramThresh:Histogram has error!", MB_ICONEXCLAMATION);
        return;
    }
    PlotHistogram(0, nBins, values.get(), counts.get());
}

// ===========================================================================
// Bindings
// ===========================================================================

void RegisterTinCommands([[maybe_unused]] CCommandRegistrar& r)
{
    // Creating, filtering and smoothing TINs

    // Comparing TINs with points

    // Surface analysis
    r.Add(QV_HANDLER(OnTinPointValueHistogram), ECommandGuard::None, kPointValueHistogramHelp);
    r.Add(QV_HANDLER(OnTinZHistogram), ECommandGuard::DocumentTin, kZHistogramHelp);
}

} // namespace qv
