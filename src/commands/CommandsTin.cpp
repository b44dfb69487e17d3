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

#include "commands/TinComparison.h"
#include "numerics/Geometry.h"
#include "platform/AtomicReplace.h"
#include "platform/CLocale.h"
#include "shell/RecentFileList.h"
#include "surface/Surface.h"
#include "shell/QuorvaneView.h"
#include "tin/TIN.h"
#include "tin/TINPoints.h"
#include "platform/RegularFile.h"
#include "platform/TextScan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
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
    "A point whose z is -4096 has no height (a void of the DEM [[32798]] wrote it from, a lake): it is left "
    "out, so the triangles span the void from the points around it, and the status bar says how many points "
    "were left out.\n\n"
    "The window's TIN is not changed and nothing else is shown when the TIN is written: open the new TIN with "
    "[[57601]].",
    "- An open dialog asks the points file (Points Files (*.pts)).\n"
    "- A save dialog asks the TIN file (TIN Files (*.tin); a name without extension gets \".tin\"); it asks "
    "before replacing an existing file.\n"
    "- \"Open points file error!\" when the points file cannot be opened.\n"
    "- \"Read points file error!\" when the points file cannot be read (no point, a malformed or short file) "
    "or its points give no triangle: fewer than three distinct points, all points on one line, a coordinate "
    "that is not a number.\n"
    "- \"No point of <path> has a height: every z is -4096, the no-height value! No TIN was written.\" when "
    "every point has z -4096.\n"
    "- \"<n> points with no height (z = -4096) were left out of the TIN.\" in the status bar when some were.\n"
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
    int nNoHeight = 0;
    const ECreateTin eResult = CreateTinFromPointsFile(
        strPoints, strTin, [&pWait] { pWait = std::make_unique<CWaitCursor>(); }, nullptr, &nNoHeight);
    pWait.reset();
    switch (eResult) {
    case ECreateTin::Done:
        if (nNoHeight > 0)
            ShowStatus(*this, NoHeightsLeftOut(nNoHeight, "the TIN"));
        break;
    case ECreateTin::NoHeights:
        AfxMessageBox(MsgNoHeightInPoints(strPoints) + " No TIN was written.", MB_ICONEXCLAMATION);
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
    "that lies at least that far below both) gets the mean height of the other corners of its triangles (a "
    "neighbour shared by two triangles counts twice), unless its triangles are on average less steep than the "
    "maximum slope: such a corner is left as it is. Both tests go by the z component of the triangles' unit "
    "normals, the cosine of their tilt: a triangle is steep when its normal's z is at most the cosine of the "
    "maximum slope, and a corner is left when the mean of its triangles' normals' z is above that cosine (the "
    "mean of the cosines, not of the tilt angles). Passes repeat while a pass changes a vertex, three passes "
    "at most.\n\n"
    "Along the TIN's outer edge, the long thin triangles that join points far apart across a narrow strip are "
    "steep by this rule even over flat ground, so ground points on the edge of a tile move too: on the LiDAR "
    "tile of the sample data (1 km square, points 2.5 m apart), some 60 of the 2,600 vertices the filter "
    "changes lie within 2 m of the tile's edge, moved by up to 4 m. Where the edge matters, filter points "
    "reaching some way beyond the area wanted and leave that margin out of the results (Create DEM's extent, "
    "[[32802]]).\n\n"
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
    "Filters a list of TIN files: each input TIN is read, then three times in turn slope filtered (as "
    "[[32778]], passes repeating while they change a vertex, three at most) and smoothed (as [[32779]]), and "
    "written to its output file. A pair whose input cannot be read is reported and skipped; the other pairs "
    "still run. Nothing is shown at the end.\n\n"
    "The list is plain text: the input TIN's path and the output TIN's path, separated by blanks, tabs or line "
    "ends; a pair may span two lines, blank lines are skipped. Paths must hold no blank.",
    "- The dialog \"Input Slope Filter Parameters\" as for [[32778]] (30 and 1 at first); its points interval "
    "is not used. Cancel ends the command.\n"
    "- An open dialog asks the list (Batch Files (*.txt)); the file must exist.\n"
    "- \"Open file <list> error!\" when the list cannot be read.\n"
    "- \"Open file <input> error!\" for an input TIN that cannot be opened (\"ReadTIN: Read TIN error!\" for "
    "one that is not a TIN file, \"StoreTriangle: No TIN read\" for one of no triangle); that pair is "
    "skipped.\n"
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

namespace {

const HelpTopic kPointsComparingHelp{
    0, 0, "TIN/Points Comparing",
    "Compares the TIN of the window with the check points of a points file inside an extent: for every point "
    "the TIN covers, the TIN's height there minus the point's height. The differences go to a log beside the "
    "TIN and their mean, standard deviation and RMS are shown.\n\n"
    "A check point whose z is -4096 has no height (a void of the DEM [[32798]] wrote it from): it is not "
    "compared and not counted, and the status bar says how many were not compared.\n\n"
    "In an empty window the TIN is asked first and loaded into the window as [[57601]] reads it (the box with "
    "its number of triangles and extent is shown, the window takes its name and the recent-file list gets it), "
    "but the TIN is not drawn.",
    "- An open dialog asks the TIN (TIN Files (*.tin)) when the window has no file.\n"
    "- An open dialog titled \"Choose a Points Set.\" asks the check points (Points Files (*.pts)).\n"
    "- \"Open file error!\" when the points file cannot be opened, \"Read points file error!\" when its header "
    "cannot be read or promises more points than the file holds.\n"
    "- The extent dialog \"Input the extent for the image\" asks the area compared (the TIN's extent rounded "
    "out by one unit at first; the cell size is not used). OK refuses an area that holds no point to compare, "
    "and the dialog stays open: \"The rectangle holds no point of <points file>!\" when the points file's "
    "header extent misses it (beside the TIN or not), \"The rectangle holds no point of <points file> on the "
    "TIN!\" when none of the points in it lies on the TIN (with a height to compare; \"... of <points file> "
    "with a height on the TIN!\" when it holds points with z -4096). A point on the area's border is in it.\n"
    "- \"Can not allocate memory for points!\" when the points cannot be held.\n"
    "- \"<n> check points with no height (z = -4096) were not compared.\" in the status bar when some were "
    "left out.\n"
    "- The elapsed-time box, then \"mean: %f stddev: %f RMS: %f\".\n"
    "- \"Write file <log> error!\" when the log cannot be written (the results are still shown).\n"
    "- \"Failed to compare TIN/Points\" after each of the failures above, and when the extent dialog is "
    "cancelled.",
    "The window's TIN (or the TIN file asked); the points file.",
    "The TIN's path up to the last '.' of its name plus \".log\": one line per point compared (index, x, y, z, "
    "difference), then the count, minimum, maximum, mean, standard deviation and RMS."};

const HelpTopic kPointsComparing2Help{
    0, 0, "TIN/Points Comparing2",
    "Compares the TIN of the window with the check points of a points file that lie inside the regions of a "
    "mask file (a point inside two regions counts twice): the TIN's height minus the point's height. A point "
    "whose z is -4096 has no height: it is not compared and not counted.\n\n"
    "In an empty window the TIN is asked first and loaded into the window, as for TIN/Points Comparing.",
    "- An open dialog asks the TIN (TIN Files (*.tin)) when the window has no file.\n"
    "- An open dialog titled \"Choose a Points Set.\" asks the check points (Points Files (*.pts)); \"Read "
    "points file error!\" when they cannot be read.\n"
    "- An open dialog asks the mask (Mask Files (*.msk)); \"Read region file error!\" when it cannot be read "
    "or holds no region.\n"
    "- \"There is no Points in the comparing area!\" when no point lies in a region; \"No point was compared: "
    "none lies on the TIN!\" when none of them lies on the TIN (no log is written), \"No point was compared: "
    "none with a height lies on the TIN!\" when some of them have no height.\n"
    "- \"<n> check points with no height (z = -4096) were not compared.\" in the status bar when some were "
    "left out.\n"
    "- The elapsed-time box, then \"mean: %f stddev: %f RMS: %f\".\n"
    "- \"Write file <log> error!\" when the log cannot be written (the results are still shown).\n"
    "- \"Failed to compare TIN/Points\" after each of the failures above, and when the mask dialog is "
    "cancelled.",
    "The window's TIN (or the TIN file asked); the points file; the mask file.",
    "The TIN's path up to the last '.' of its name plus \".log\": one line per point compared (x, y, "
    "difference), then the statistics."};

const HelpTopic kPtsCompareBatchHelp{
    0, 0, "TIN/Pts Compare(Batch)",
    "Compares many TIN files with one points file, each TIN inside the regions of its own mask file. The list "
    "names, separated by blanks, tabs or line ends, first the points file and a label, then pairs of a TIN file and "
    "its mask file. A point inside two regions of a mask counts twice; points outside the TIN are not "
    "counted, nor are points whose z is -4096, which have no height (a void of the DEM [[32798]] wrote them "
    "from).\n\n"
    "Entries are independent: a TIN that cannot be read, a mask that cannot be opened, or a log that cannot be "
    "created skips its entry and the next one follows. Two entries with the same TIN and label write the same "
    "log, the second replacing the first.",
    "- An open dialog asks the list (Batch Files (*.txt)); the file must exist.\n"
    "- \"Open file <path> error!\" when the list cannot be opened or its summary log cannot be created.\n"
    "- \"Read points file error!\" when the list does not begin with a points file and a label, or the points "
    "file cannot be read.\n"
    "- \"<n> points of <points file> with no height (z = -4096) were compared with no TIN.\" in the status bar "
    "when the points file holds such points.\n"
    "- \"Open file <path> error!\" for a TIN that cannot be opened (\"ReadTIN: Read TIN error!\" for one that "
    "is not a TIN file), or a per-TIN log that cannot be created; that entry is skipped.\n"
    "- \"Write file <path> error!\" for a per-TIN log that cannot be written whole (that entry gets no summary "
    "line) or a summary log that cannot (the earlier summary is then kept as it was).",
    "The list; the points file; every TIN and mask file it names.",
    "The summary log, the list's path plus \".log\" (runs.txt gives runs.txt.log): one line per TIN compared, "
    "\"TIN, mask, count, min, max, mean, deviation, RMS\" with six decimals.\n"
    "One log per TIN: the TIN's path up to the first '.' of its name, \"_\", the label and \".log\" (a.tin with "
    "the label lidar gives a_lidar.log): a line \"x, y, z, TIN height ,difference\" per point on the TIN, in "
    "mask order, then \"count, min, max, mean, deviation, RMS\". Numbers with up to 15 significant digits; the "
    "difference is the TIN's height minus the point's; the deviation divides by the count less one."};

constexpr const char kMsgFailedToCompare[] = "Failed to compare TIN/Points";
constexpr const char kMsgReadPointsFileError[] = "Read points file error!\n";

struct FileCloser {
    void operator()(std::FILE* fp) const
    {
        if (fp)
            std::fclose(fp);
    }
};

// The first steps of both comparisons of the window's TIN: the TIN's path
// (the document's, else asked), the TIN loaded into an empty window (which
// takes its path and name but does not draw it), and the points file. False
// when the command ends.
bool PrepareWindowComparison(CQuorvaneView& view, std::string& ptsPath)
{
    CQuorvaneDoc* pDoc = view.GetDocument();
    std::string tinPath = pDoc->GetPathName();
    if (tinPath.empty() && !AskOpenFile(tinPath, kTinFilter, {}, {}, kFileDialogFlags))
        return false;
    if (pDoc->GetTriangleCount() < 1) {
        if (!pDoc->OnOpenDocument(tinPath))
            return false;
        view.m_bDrawTin = 0;
        pDoc->SetPathName(tinPath);
        AddToRecentFiles(tinPath);
    }
    CFileDialog dlg(true, "Choose a Points Set.", {}, kFileDialogFlags, kPointsFilter);
    if (dlg.DoModal() != IDOK)
        return false;
    ptsPath = dlg.GetPathName();
    return true;
}

// The files of one batch run, for the per-TIN logs never to replace one.
struct BatchFiles {
    std::string list;
    std::string summary;
    std::string points;
    std::string label;
};

// One entry of the batch: the TIN inside its mask's regions. A line is
// appended to the summary only when the entry's log was written whole.
void CompareBatchEntry(const CTinPoints& points, const BatchFiles& files, const std::string& tinPath,
                       const std::string& maskPath, std::FILE* fpSummary, bool& bSummaryOk)
{
    CTin tin;
    if (tin.ReadTinFile(tinPath) < 0 || tin.IndexTinFile(tinPath) < 0)
        return;
    std::vector<CSelectRegion> regions;
    if (CTinPoints::LoadRegions(maskPath, &regions) < 1)
        return;
    std::vector<int> selected;
    for (const CSelectRegion& region : regions)
        points.SelectInRegion(&region, &selected);

    const std::string logPath = OutputName(tinPath, "_" + files.label + ".log");
    if (OutputReplacesInput(logPath, {tinPath, maskPath, files.points, files.list, files.summary}))
        return;
    CAtomicReplace log(logPath);
    if (!log.Create() || !log.Stream()) {
        AfxMessageBox(MsgOpenFile(logPath), MB_ICONEXCLAMATION);
        return;
    }
    TinCompareStats stats;
    bool bOk = CompareTinWithListedPoints(tin, points, selected, log.Stream(), &stats);
    if (bOk) {
        const std::string last = TinCompareStatsLine(stats);
        bOk = std::fwrite(last.data(), 1, last.size(), log.Stream()) == last.size() && log.Commit();
    }
    if (!bOk) {
        log.Abort();
        AfxMessageBox(MsgWriteFile(logPath), MB_ICONEXCLAMATION);
        return;
    }
    const std::string line = TinCompareSummaryLine(tinPath, maskPath, stats);
    if (std::fwrite(line.data(), 1, line.size(), fpSummary) != line.size())
        bSummaryOk = false;
}

} // namespace

void CQuorvaneView::OnTinPointsComparing()
{
    std::string ptsPath;
    if (!PrepareWindowComparison(*this, ptsPath))
        return;
    if (GetDocument()->CompareTinWithPoints(ptsPath) < 0)
        AfxMessageBox(kMsgFailedToCompare, MB_ICONHAND);
}

void CQuorvaneView::OnTinPointsComparing2()
{
    std::string ptsPath;
    if (!PrepareWindowComparison(*this, ptsPath))
        return;
    if (GetDocument()->CompareTinWithPointsInMask(ptsPath) < 0)
        AfxMessageBox(kMsgFailedToCompare, MB_ICONHAND);
}

void CQuorvaneView::OnTinPtsCompareBatch()
{
    BatchFiles files;
    if (!AskOpenFile(files.list, "Batch Files (*.txt)|*.txt|All Files (*.*)|*.*|", {}, "TXT", OFN_FILEMUSTEXIST))
        return;
    std::unique_ptr<std::FILE, FileCloser> list(OpenRegularFile(files.list, "r"));
    if (!list) {
        AfxMessageBox(MsgOpenFile(files.list), MB_ICONEXCLAMATION);
        return;
    }
    files.summary = files.list + ".log";
    // The summary replaces an earlier one only once it is whole.
    CAtomicReplace summary(files.summary);
    if (!summary.Create() || !summary.Stream()) {
        AfxMessageBox(MsgOpenFile(files.summary), MB_ICONEXCLAMATION);
        return;
    }

    CWaitCursor wait;
    const std::vector<std::string> words = ReadListWords(list.get());
    list.reset();
    // The first entry names the points file and the label.
    CTinPoints points;
    if (words.size() < 2 || points.Load(words[0]) < 0) {
        AfxMessageBox(kMsgReadPointsFileError, MB_OK);
        return;
    }
    files.points = words[0];
    files.label = words[1];
    // The index covers the points themselves, whatever bounds the header gives.
    points.UpdateExtent();
    points.BuildGridIndex(1);

    // Points without a height are compared with no TIN; pane 0 tells how many the file holds.
    int nNoHeight = 0;
    for (int i = 0; i < points.GetCount(); ++i)
        nNoHeight += points.GetPoint(i)->z == kNoHeight ? 1 : 0;
    if (nNoHeight > 0)
        ShowStatus(*this, std::to_string(nNoHeight) + (nNoHeight == 1 ? " point of " : " points of ") + files.points +
                              " with no height (z = -4096) " + (nNoHeight == 1 ? "was" : "were") +
                              " compared with no TIN.");

    bool bSummaryOk = true;
    for (std::size_t i = 2; i + 1 < words.size(); i += 2)
        CompareBatchEntry(points, files, words[i], words[i + 1], summary.Stream(), bSummaryOk);
    if (!bSummaryOk || !summary.Commit()) {
        summary.Abort();
        AfxMessageBox(MsgWriteFile(files.summary), MB_ICONEXCLAMATION);
    }
}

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
    "The values: a row of an id and three numbers is id, x, y and value; a row of an id and four or more "
    "numbers is id, x, y, z and value (numbers after the fourth are not used); a row of an id and two numbers "
    "has the value 0. The separator (commas or blanks) and the count of numbers a row is read with are those "
    "of the first row. A value of -4096 is no value (a missing height of a list of ids, x, y and z): it is "
    "left out of the histogram, and the status bar says how many were.",
    "- An open dialog asks the text list (Points Files (*.txt), Log Files (*.log)).\n"
    "- \"Open point file <path> error!\" when the list cannot be read.\n" +
        HelpIdListStopped("the list", "point",
                          "the histogram is that of the points read before it, and the command ends there when there "
                          "are none.\n") +
        "- A list without points ends the command without a message; one whose every value is -4096 ends it "
        "with \"No point of <path> has a value: every value is -4096, the no-value mark!\". Values whose range is "
        "wider than the largest number (-1e308 and 1e308) end it with \"The values range from <lowest> to "
        "<highest>, a range wider than the largest number: no bin width can divide it!\".\n"
    "- The value dialog \"Please input the histogram bin interval\" asks the bin width (0.05 at first), after "
    "the list is read. When the values differ, a width that would make more than ten million bins over their "
    "range (0 and less among them) is refused there with \"Please enter a number of at least <least width>.\", "
    "the least width shown rounded up to six digits, so that the number shown is taken; when every value is "
    "the same, a width of 0 or less is refused with \"Please enter a number greater than 0.\". Either is asked "
    "again. Cancel does not stop the command: it goes on with the preset (0.05), also after a refusal, unless "
    "the dialog refuses the preset (0.05 over a range of more than 499,999.95), when the command ends without "
    "a message (qvrun then ends with status 2).",
    "A text list of points: an id and two or more numbers per row, separated by commas or blanks.",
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

// The most bins Point Value Histgram plots.
constexpr double kMaxHistogramBins = 1e7;

void CQuorvaneView::OnTinPointValueHistogram()
{
    CFileDialog dlg(true, {}, {}, kFileDialogFlags,
                    "Points Files (*.txt)|*.txt|Log Files (*.log)|*.log|All Files (*.*)|*.*|");
    if (dlg.DoModal() != IDOK)
        return;
    const std::string path = dlg.GetPathName();

    CWaitCursor wait;
    std::unique_ptr<CTinPoints> pPoints;
    CListStop stop;
    if (CTinPoints::LoadIdPoints(path, &pPoints, &stop) < 1) {
        AfxMessageBox(MsgOpenPointFile(path), MB_ICONEXCLAMATION);
        return;
    }
    // A line that is no row ends the list: the points before it are used.
    if (stop.nLine > 0)
        AfxMessageBox(IdListStoppedText(path, stop, std::size_t(pPoints->GetCount()), "point"), MB_ICONEXCLAMATION);
    if (!pPoints || pPoints->GetCount() < 1)
        return;
    pPoints->UpdateExtent();
    pPoints->BuildGridIndex(5);

    // A value of -4096 is no value (a missing height of an id, x, y, z list).
    std::vector<double> values;
    values.reserve(static_cast<std::size_t>(pPoints->GetCount()));
    for (int i = 0; i < pPoints->GetCount(); ++i) {
        const double w = pPoints->GetPoint(i)->w; // a copy: the record is packed
        if (w != kNoHeight)
            values.push_back(w);
    }
    const std::size_t nNoValue = static_cast<std::size_t>(pPoints->GetCount()) - values.size();
    if (values.empty()) {
        AfxMessageBox("No point of " + path + " has a value: every value is -4096, the no-value mark!",
                      MB_ICONEXCLAMATION);
        return;
    }
    if (nNoValue > 0) {
        const char* szPoints = nNoValue == 1 ? " point with no value (-4096) was" : " points with no value (-4096) were";
        ShowStatus(*this, std::to_string(nNoValue) + szPoints + " left out of the histogram.");
    }

    // A bin width greater than 0 that gives at most kMaxHistogramBins bins
    // over the values' range.
    const auto [vmin, vmax] = std::minmax_element(values.begin(), values.end());
    const double range = *vmax - *vmin;
    // Values spanning more than the largest double (-1e308 and 1e308): no
    // width divides their range.
    if (!std::isfinite(range)) {
        AfxMessageBox(FormatC("The values range from %.6g to %.6g, a range wider than the largest number: no bin "
                              "width can divide it!",
                              *vmin, *vmax),
                      MB_ICONEXCLAMATION);
        return;
    }
    const double least = range / (kMaxHistogramBins - 1);
    // The least width shown rounded up, so that the width shown is taken.
    const CValueRule rule =
        least > 0.0 ? ValueRule([least](double v) { return v >= least; },
                                "Please enter a number of at least " + FormatGeneralDirectedC(least, 6, true) + ".")
                    : PositiveValueRule();
    const double bin = AskValueOrPreset("Please input the histogram bin interval", 0.05, rule);
    if (!rule.Takes(bin))
        return;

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

namespace {

const HelpTopic kSegmentationHelp{
    0, 0, "TIN Segmentation",
    "Splits the vertices of the window's TIN into ground and non-ground points. The TIN is cut by horizontal "
    "planes from its lowest height upward in steps of 0.1; a region of vertices above a plane whose area is "
    "larger than the value asked is cut again one step higher. Regions whose vertices all have slope 0 (no "
    "height difference to any neighbour) are dropped; vertices of non-zero slope that have no lower neighbour "
    "(pits) and every vertex of the remaining regions are non-ground, the others ground.\n\n"
    "The ids of the window's TIN change in place (non-ground vertices get -1), so a second run starts from "
    "the first run's result. Nothing changes when the segmentation fails.",
    "- \"No TIN Read! Please load a TIN first!\" when the window holds no TIN.\n"
    "- The value dialog \"Please input a value.\" asks the area above which a region is cut further (50000 at "
    "first).\n"
    "- The elapsed-time box (\"Total hrs: ... mins: ..., secs: ...\") after the segmentation.\n"
    "- \"SegmentByPlaneCut: the cuts from <lowest height> in steps of 0.1 make more regions than there are "
    "labels!\" when a vertex lies so far below the rest (some 200000 km) that the cuts up to them would number "
    "more regions than 2147483648; the segmentation then fails.\n"
    "- \"Failed to do the TIN segmentation!\" when it fails; nothing is written then.\n"
    "- \"Write file <path> error!\" for a file that cannot be written, or that holds no vertex (that file is "
    "still written, with no point).",
    "The TIN of the active window.",
    "Beside the TIN, its path up to the first '.' of its name plus \"_Grd.pts\" (ground) and \"_NonGrd.pts\" "
    "(non-ground): points files that together hold every vertex once."};

const HelpTopic kClassificationHelp{
    0, 0, "TIN Classification",
    "Redraws the window's TIN. It classifies nothing and writes nothing.",
    "- \"No TIN Read! Please load a TIN first!\" when the window holds no TIN.",
    "The TIN of the active window.", "Nothing."};

const HelpTopic kSurfaceFittingRbfHelp{
    0, 0, "Surface Fitting (RBF)",
    "Fits a radial-basis-function surface (Gaussian kernel, shape 1, no smoothing) through the points of a "
    "points file. Without smoothing the surface passes through every point, so the heights written are the "
    "points' own and their differences 0. A fit takes at most 8000 points.\n\n"
    "A point whose z is -4096 has no height (a void of the DEM [[32798]] wrote it from): it is left out of the "
    "fit and keeps z -4096 in both files written, and the status bar says how many were left out.",
    "- An open dialog asks the points file (Points Files (*.pts)).\n"
    "- \"Read points file error!\" when it cannot be read.\n"
    "- \"No point of <path> has a height: every z is -4096, the no-height value! Nothing was written.\" when "
    "every point has z -4096.\n"
    "- \"Surface fitting: <n> points are too many for one surface; at most 8000 can be fitted.\" for a file of "
    "more than 8000 points with a height.\n"
    "- \"Failed to fit the RBF surface!\" when no surface can be fitted (fewer than 3 points, two points at "
    "the same x and y, too many points, a singular system); nothing is written then.\n"
    "- \"Write file <path> error!\" when a result file cannot be written.\n"
    "- \"<n> points with no height (z = -4096) were left out of the fit. They keep z = -4096 in Interp_0.pts "
    "and Diff_0.pts.\" in the status bar when some were.",
    "A points file.",
    "In the current folder, replacing earlier ones: \"Interp_0.pts\" (the points with the surface's heights) "
    "and \"Diff_0.pts\" (the points with the surface's height minus their own)."};

const HelpTopic kSurfaceReductionHelp{
    0, 0, "Surface Reduction",
    "Splits the vertices of the window's TIN into ground and non-ground points: small raised regions (objects "
    "smaller than the area asked, found from the steepest vertices) are non-ground, the rest ground. The ids "
    "of the window's TIN change in place (non-ground vertices get -1).",
    "- \"No TIN Read! Please load a TIN first!\" when the window holds no TIN.\n"
    "- The value dialog \"Please input a value.\" asks the object area (10000 at first).\n"
    "- The elapsed-time box after the reduction.\n"
    "- \"Failed to do the surface reduction!\" when it fails (fewer than 20 vertices, no usable slopes); "
    "nothing is written then.\n"
    "- \"Write file <path> error!\" for a file that cannot be written, or that holds no vertex (that file is "
    "still written, with no point).",
    "The TIN of the active window.",
    "Beside the TIN, its path up to the first '.' of its name plus \"_Grd.pts\" and \"_NonGrd.pts\"."};

const HelpTopic kSurfaceSmoothHelp{
    0, 0, "Surface Smooth",
    "Splits the vertices of the window's TIN into ground and non-ground points: a smoothed thin-plate surface "
    "(smoothing 10, shape 1) is fitted to tiles of about 2000 vertices, and vertices whose height differs from "
    "it by 1.5 or more are non-ground. Vertices already marked non-ground (id -1) take no part in the fit. A "
    "tile whose surface cannot be fitted (fewer than five vertices, two at the same x and y, a singular "
    "system, more than 8000 vertices) is skipped: its vertices stay as they were. The ids of the window's TIN "
    "change in place.",
    "No dialog.\n"
    "- \"No TIN Read! Please load a TIN first!\" when the window holds no TIN.\n"
    "- \"Surface fitting: <n> points are too many for one surface; at most 8000 can be fitted.\" for a tile "
    "of more than 8000 vertices (the tile is skipped).\n"
    "- \"BuildTiles: the tile size <size> is not a positive number!\" when the TIN's extent has no area.\n"
    "- The elapsed-time box after the fit.\n"
    "- \"Failed to do the surface smooth!\" when it fails; nothing is written then.\n"
    "- \"Write file <path> error!\" for a file that cannot be written, or that holds no vertex (that file is "
    "still written, with no point).",
    "The TIN of the active window.",
    "Beside the TIN, its path up to the first '.' of its name plus \"_SmGrd.pts\" and \"_SmNonGrd.pts\"."};

// The vertices of the window's TIN marked non-ground (id -1) and the others
// written as two points files named from the document's path.
void WriteGroundSplit(CQuorvaneView& view, const char* szGround, const char* szNonGround)
{
    CQuorvaneDoc* pDoc = view.GetDocument();
    const std::string docPath = pDoc->GetPathName();
    const std::string ground = OutputName(docPath, szGround);
    const std::string nonGround = OutputName(docPath, szNonGround);
    if (OutputReplacesInput(ground, {docPath}) || OutputReplacesInput(nonGround, {docPath}))
        return;
    CTin* pTin = pDoc->GetTin();
    pTin->WritePointsFile(ground, 1);
    pTin->WritePointsFile(nonGround, 2);
}

} // namespace

void CQuorvaneView::OnTinSegmentation()
{
    if (!CheckDocumentTin(*this))
        return;
    double minArea = 50000.0;
    if (!AskValue("Please input a value.", minArea))
        return;
    CTin* pTin = GetDocument()->GetTin();
    // Every step is checked before any id changes, so a failure leaves the
    // TIN as it was.
    std::vector<int> lowPoints;
    const int result = TimedRun([&] {
        const double* ext = pTin->GetExtent();
        if (pTin->SegmentByPlaneCut(ext[4], ext[5], 0.1, minArea) < 0 || pTin->RemoveFlatRegions(0.0) < 0 ||
            pTin->FindSteepLowPoints(0.0, &lowPoints) < 0)
            return -1;
        return 1;
    });
    if (result < 0) {
        AfxMessageBox("Failed to do the TIN segmentation!", MB_ICONEXCLAMATION);
        return;
    }
    pTin->MarkPointsRemoved(&lowPoints);
    pTin->MarkRegionPointsRemoved();
    WriteGroundSplit(*this, "_Grd.pts", "_NonGrd.pts");
    RedrawAfterTinChange(*this, false);
}

void CQuorvaneView::OnTinClassification()
{
    if (!CheckDocumentTin(*this))
        return;
    CWaitCursor wait;
    RedrawAfterTinChange(*this, false);
}

void CQuorvaneView::OnTinSurfaceFittingRbf()
{
    std::string path;
    if (!AskOpenFile(path, kPointsFilter, {}, {}, kFileDialogFlags))
        return;
    CTinPoints points;
    if (points.Load(path) < 0) {
        AfxMessageBox(kMsgReadPointsFileError, MB_OK);
        return;
    }
    constexpr double kSmoothing = 0.0;
    const std::string number = std::to_string(static_cast<int>(kSmoothing * 100));
    const std::string interpPath = "Interp_" + number + ".pts";
    const std::string diffPath = "Diff_" + number + ".pts";
    if (OutputReplacesInput(interpPath, {path}) || OutputReplacesInput(diffPath, {path}))
        return;

    CWaitCursor wait;
    // The points with a height, in file order, are fitted; a point whose z
    // is the no-height value keeps it in both files.
    const int n = points.GetCount();
    std::vector<CPoint3D> asRead;
    std::vector<int> fitted; // their records
    try {
        for (int i = 0; i < n; ++i) {
            const TinPoint* p = points.GetPoint(i);
            if (p->z != kNoHeight) {
                asRead.push_back(CPoint3D{p->x, p->y, p->z});
                fitted.push_back(i);
            }
        }
    } catch (const std::bad_alloc&) {
        AfxMessageBox("Failed to fit the RBF surface!", MB_ICONEXCLAMATION);
        return;
    }
    const std::size_t nNoHeight = std::size_t(n) - asRead.size();
    if (asRead.empty()) {
        AfxMessageBox(MsgNoHeightInPoints(path) + " Nothing was written.", MB_ICONEXCLAMATION);
        return;
    }
    CRbfSurface surface;
    if (surface.Fit(asRead, 3, kSmoothing, 1.0) < 0 || surface.m_pPoints.size() != asRead.size()) {
        AfxMessageBox("Failed to fit the RBF surface!", MB_ICONEXCLAMATION);
        return;
    }
    const auto setHeights = [&](auto&& z) {
        for (std::size_t k = 0; k < fitted.size(); ++k)
            points.GetPoint(fitted[k])->z = z(k);
    };
    setHeights([&](std::size_t k) { return surface.m_pPoints[k].z; });
    if (points.Save(interpPath) < 0) {
        AfxMessageBox(MsgWriteFile(interpPath), MB_ICONEXCLAMATION);
        return;
    }
    setHeights([&](std::size_t k) { return surface.m_pPoints[k].z - asRead[k].z; });
    if (points.Save(diffPath) < 0) {
        AfxMessageBox(MsgWriteFile(diffPath), MB_ICONEXCLAMATION);
        return;
    }
    if (nNoHeight > 0)
        ShowStatus(*this, NoHeightsLeftOut(std::int64_t(nNoHeight), "the fit") + " They keep z = -4096 in " +
                              interpPath + " and " + diffPath + ".");
}

void CQuorvaneView::OnTinSurfaceReduction()
{
    if (!CheckDocumentTin(*this))
        return;
    double minArea = 10000.0;
    if (!AskValue("Please input a value.", minArea))
        return;
    CTin* pTin = GetDocument()->GetTin();
    if (TimedRun([&] { return pTin->SurfaceReduction(minArea); }) < 0) {
        AfxMessageBox("Failed to do the surface reduction!", MB_ICONEXCLAMATION);
        return;
    }
    RedrawAfterTinChange(*this, false);
    pTin->MarkRegionPointsRemoved();
    WriteGroundSplit(*this, "_Grd.pts", "_NonGrd.pts");
}

void CQuorvaneView::OnTinSurfaceSmooth()
{
    if (!CheckDocumentTin(*this))
        return;
    CTin* pTin = GetDocument()->GetTin();
    if (TimedRun([&] { return pTin->SurfaceSmooth(10.0, 1.0, 1.5); }) < 0) {
        AfxMessageBox("Failed to do the surface smooth!", MB_ICONEXCLAMATION);
        return;
    }
    RedrawAfterTinChange(*this, false);
    pTin->MarkRegionPointsRemoved();
    WriteGroundSplit(*this, "_SmGrd.pts", "_SmNonGrd.pts");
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
    r.Add(QV_HANDLER(OnTinPointsComparing), ECommandGuard::None, kPointsComparingHelp);
    r.Add(QV_HANDLER(OnTinPointsComparing2), ECommandGuard::None, kPointsComparing2Help);
    r.Add(QV_HANDLER(OnTinPtsCompareBatch), ECommandGuard::None, kPtsCompareBatchHelp);

    // Surface analysis
    r.Add(QV_HANDLER(OnTinPointValueHistogram), ECommandGuard::None, kPointValueHistogramHelp);
    r.Add(QV_HANDLER(OnTinZHistogram), ECommandGuard::DocumentTin, kZHistogramHelp);
    r.Add(QV_HANDLER(OnTinSegmentation), ECommandGuard::DocumentTin, kSegmentationHelp);
    r.Add(QV_HANDLER(OnTinClassification), ECommandGuard::DocumentTin, kClassificationHelp);
    r.Add(QV_HANDLER(OnTinSurfaceFittingRbf), ECommandGuard::None, kSurfaceFittingRbfHelp);
    r.Add(QV_HANDLER(OnTinSurfaceReduction), ECommandGuard::DocumentTin, kSurfaceReductionHelp);
    r.Add(QV_HANDLER(OnTinSurfaceSmooth), ECommandGuard::DocumentTin, kSurfaceSmoothHelp);
}

} // namespace qv
