// The TIN menu: creating, filtering and smoothing TINs; comparing TINs with
// points; surface analysis of the window's TIN.
//
// Each section holds its handlers and their help topics; the binding list at
// the end of the file has one block per section (docs/ARCHITECTURE.md gives
// the steps of adding a command).
#include "commands/CommandGroups.h"
#include "commands/CommandRegistry.h"
#include "commands/CommandSupport.h"
#include "commands/TinCreation.h"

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

namespace {

const HelpTopic kCreateTinHelp{
    0, 0, "Create TIN",
    "Triangulates the points of a points file into a TIN file: the Delaunay triangulation of the points' x and "
    "y, every triangle counter-clockwise. Each corner record of the TIN carries its point's position in the "
    "points file as id, so equal ids in two triangles are the same vertex. Of several points at one position "
    "the first in the file is used and the others belong to no triangle.\n\n"
    "The window's TIN is not changed and nothing is shown when the TIN is written: open the new TIN with "
    "[[57601]].",
    "- An open dialog asks the points file (Points Files (*.pts)).\n"
    "- A save dialog asks the TIN file (TIN Files (*.tin); a name without extension gets \".tin\"); it asks "
    "before replacing an existing file.\n"
    "- \"Open points file error!\" when the points file cannot be opened.\n"
    "- \"Read points file error!\" when the points file cannot be read (no point, a malformed or short file) "
    "or its points give no triangle: fewer than three distinct points, all points on one line, a coordinate "
    "that is not a number.\n"
    "- \"Open TIN file error!\" when the TIN file cannot be created; \"Write file <path> error!\" when it "
    "cannot be written whole (an existing file of that name is then kept as it was).\n"
    "- \"Output file <path> would replace an input file!\" when the TIN file chosen is the points file.",
    "A points file (.pts): a 52-byte header (count, xmin, ymax, xmax, ymin, dx, dy), then x, y, z and w of "
    "every point.",
    "The TIN file (.tin) chosen: the triangle count, then three 36-byte corner records (id, x, y, z, w) per "
    "triangle."};

} // namespace

void CQuorvaneView::OnTinCreate()
{
    std::string strPoints, strTin;
    {
        CFileDialog dlg(true, {}, {}, kFileDialogFlags, kPointsFilter);
        if (dlg.DoModal() != IDOK)
            return;
        strPoints = dlg.GetPathName();
    }
    {
        CFileDialog dlg(false, "tin", {}, kFileDialogFlags, kTinFilter);
        if (dlg.DoModal() != IDOK)
            return;
        strTin = dlg.GetPathName();
    }
    if (OutputReplacesInput(strTin, {strPoints}))
        return;

    std::unique_ptr<CWaitCursor> pWait;
    const ECreateTin eResult =
        CreateTinFromPointsFile(strPoints, strTin, [&pWait] { pWait = std::make_unique<CWaitCursor>(); });
    pWait.reset();
    switch (eResult) {
    case ECreateTin::Done:
        break;
    case ECreateTin::PointsNotOpened:
        AfxMessageBox("Open points file error!\n", MB_OK);
        break;
    case ECreateTin::PointsNotRead:
        AfxMessageBox("Read points file error!\n", MB_OK);
        break;
    case ECreateTin::TinNotOpened:
        AfxMessageBox("Open TIN file error!\n", MB_OK);
        break;
    case ECreateTin::TinNotWritten:
        AfxMessageBox(MsgWriteFile(strTin), MB_ICONEXCLAMATION);
        break;
    }
}

namespace {

constexpr const char kSlopeFilterFields[] =
    "- The dialog \"Input Slope Filter Parameters\": \"Maximum Slope:\" (30 at first, 0 to 90 degrees), "
    "\"Minimum Elevation:\" (1 at first, 0 to 100) and \"(For Points Output) Points Interval:\" (1 at first, "
    "1e-10 to 1e10). Cancel ends the command.\n";

const HelpTopic kSlopeFilterHelp{
    0, 0, "Slope Filter",
    "Removes spikes and pits from the window's TIN. In every triangle at least as steep as the maximum slope, a "
    "corner that stands at least the minimum elevation above both other corners (then, in a second sweep, one "
    "that lies at least that far below both) gets the mean height of its neighbours. Passes repeat while a "
    "pass changes a vertex, three passes at most.\n\n"
    "The points interval is recorded as the TIN's point spacing, written as the spacing of a points file made "
    "from the TIN later. The TIN is redrawn and the document marked modified (closing the window asks to save "
    "it).",
    std::string(kSlopeFilterFields) + "- \"No TIN Read! Please load a TIN first!\" when the window holds no TIN.",
    "The TIN of the active window.", "Nothing; the window's TIN is changed."};

const HelpTopic kSmoothHelp{
    0, 0, "Smooth",
    "Smooths the window's TIN once: every vertex gets the mean of its own height and the mean height of the "
    "other corners of its triangles, weighted by the inverse of their distance in space, all from the heights "
    "before the step. The TIN is redrawn and the document marked modified.",
    "No dialog.\n- \"No TIN Read! Please load a TIN first!\" when the window holds no TIN.",
    "The TIN of the active window.", "Nothing; the window's TIN is changed."};

const HelpTopic kFilterBatchHelp{
    0, 0, "Filter (Batch)",
    "Filters a list of TIN files: each input TIN is read, then three times slope filtered (as [[32778]], "
    "passes repeating while they change a vertex, three at most) and smoothed once (as [[32779]]), and "
    "written to its output file. A pair whose input cannot be read is reported and skipped; the other pairs "
    "still run. Nothing is shown at the end.\n\n"
    "The list is plain text: the input TIN's path and the output TIN's path, separated by blanks, tabs or line "
    "ends; a pair may span two lines, blank lines are skipped. Paths must hold no blank.",
    "- The dialog \"Input Slope Filter Parameters\" as for [[32778]] (30 and 1 at first); its points interval "
    "is not used. Cancel ends the command.\n"
    "- An open dialog asks the list (Batch Files (*.txt)); the file must exist.\n"
    "- \"Open file <list> error!\" when the list cannot be read.\n"
    "- \"Open file <input> error!\" for an input TIN that cannot be opened (\"ReadTIN: Read TIN error!\" for "
    "one that is not a TIN file); that pair is skipped.\n"
    "- \"Open file <output> to write error!\" or \"Write file <output> error!\" when an output cannot be "
    "written (an existing file of that name is then kept as it was).",
    "The list (text) and the input TIN files it names.", "The output TIN files the list names."};

const HelpTopic kDifferentialHelp{
    0, 0, "TIN Differential",
    "Computes the slope of every vertex of the window's TIN (its largest height difference to a neighbour "
    "divided by their horizontal distance), kept for later commands, and writes the TIN to a file named after "
    "the document: its path up to the first '.' of its file name, plus \"_Diff.tin\" (site.tin gives "
    "site_Diff.tin in the same folder). The document is not marked modified.",
    "No dialog.\n- \"No TIN Read! Please load a TIN first!\" when the window holds no TIN.\n"
    "- \"Failed to create the differential TIN!\" when the slopes cannot be computed (no memory).\n"
    "- \"Open file <path> to write error!\" or \"Write file <path> error!\" when the output cannot be written.",
    "The TIN of the active window.", "<document>_Diff.tin beside the document's TIN file."};

} // namespace

void CQuorvaneView::OnTinSlopeFilter()
{
    if (!CheckDocumentTin(*this))
        return;
    CTin* pTin = GetDocument()->GetTin();
    double dMaxSlope = 30.0, dMinElevation = 1.0;
    CParamInput dlg;
    if (dlg.GetParams(dMaxSlope, dMinElevation) != 0)
        return;
    pTin->SetPointSpacing(dlg.m_dPointInterval);
    {
        CWaitCursor wait;
        RunSlopeFilterPasses(*pTin, dMaxSlope, dMinElevation);
    }
    RedrawAfterTinChange(*this, true);
}

void CQuorvaneView::OnTinSmooth()
{
    if (!CheckDocumentTin(*this))
        return;
    {
        CWaitCursor wait;
        GetDocument()->GetTin()->SmoothTin();
    }
    RedrawAfterTinChange(*this, true);
}

void CQuorvaneView::OnTinFilterBatch()
{
    double dMaxSlope = 30.0, dMinElevation = 1.0;
    {
        CParamInput params;
        if (params.GetParams(dMaxSlope, dMinElevation) != 0)
            return;
    }
    std::string strList;
    {
        CFileDialog dlg(true, "TXT", {}, OFN_FILEMUSTEXIST,
                        std::string("Batch Files (*.txt)|*.txt|") + "All Files (*.*)|*.*|");
        if (dlg.DoModal() != IDOK)
            return;
        strList = dlg.GetPathName();
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    if (!ReadBatchPairs(strList, pairs)) {
        AfxMessageBox(MsgOpenFile(strList), MB_ICONEXCLAMATION);
        return;
    }

    CWaitCursor wait;
    for (const auto& [strIn, strOut] : pairs) {
        // Each TIN is freed before the next one is read.
        auto pTin = std::make_unique<CTin>();
        // The readers report their own failures; the pair is then skipped.
        if (pTin->ReadTinFile(strIn) < 0 || pTin->IndexTinFile(strIn) < 0)
            continue;
        for (int nCycle = 0; nCycle < 3; ++nCycle) {
            RunSlopeFilterPasses(*pTin, dMaxSlope, dMinElevation);
            pTin->SmoothTin();
        }
        pTin->WriteTinFile(strOut);
    }
}

void CQuorvaneView::OnTinDifferential()
{
    if (!CheckDocumentTin(*this))
        return;
    CQuorvaneDoc* pDoc = GetDocument();
    const std::string strOut = OutputName(pDoc->GetPathName(), "_Diff.tin");
    if (OutputReplacesInput(strOut, {pDoc->GetPathName()}))
        return;
    bool bSlopes = false;
    {
        CWaitCursor wait;
        bSlopes = pDoc->GetTin()->CalcPointSlopes() >= 0;
        if (bSlopes)
            pDoc->GetTin()->WriteTinFile(strOut);
    }
    if (!bSlopes) {
        AfxMessageBox("Failed to create the differential TIN!", MB_ICONEXCLAMATION);
        return;
    }
    RedrawAfterTinChange(*this, false);
}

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
    r.Add(QV_HANDLER(OnTinCreate), ECommandGuard::None, kCreateTinHelp);
    r.Add(QV_HANDLER(OnTinSlopeFilter), ECommandGuard::DocumentTin, kSlopeFilterHelp);
    r.Add(QV_HANDLER(OnTinSmooth), ECommandGuard::DocumentTin, kSmoothHelp);
    r.Add(QV_HANDLER(OnTinFilterBatch), ECommandGuard::None, kFilterBatchHelp);
    r.Add(QV_HANDLER(OnTinDifferential), ECommandGuard::DocumentTin, kDifferentialHelp);

    // Comparing TINs with points

    // Surface analysis
    r.Add(QV_HANDLER(OnTinPointValueHistogram), ECommandGuard::None, kPointValueHistogramHelp);
    r.Add(QV_HANDLER(OnTinZHistogram), ECommandGuard::DocumentTin, kZHistogramHelp);
}

} // namespace qv
