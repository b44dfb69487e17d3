// Utilities > Points and Utilities > View/Change Points Head: point-set
// utilities.
//
// Each section holds its handlers and their help topics; the binding list at
// the end of the file has one block per section (see CommandsTin.cpp for a
// built example and docs/ARCHITECTURE.md for the steps).
#include "commands/CommandGroups.h"
#include "commands/CommandRegistry.h"
#include "commands/CommandSupport.h"

#include "commands/GridPoints.h"
#include "platform/AtomicReplace.h"
#include "platform/CLocale.h"
#include "shell/QuorvaneView.h"
#include "tin/TINPoints.h"
#include "platform/RegularFile.h"
#include "platform/TextScan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qv {

// ===========================================================================
// Point-set utilities
// ===========================================================================
// Crop Out Points, Resample Points, Subset Points, Subset Points 2, Text
// Points(XYZ) to Bin, Text Points(IDXYZ) to Bin, Merge Grid Points, Replace
// Grid Points, View/Change Points Head

namespace {

// The lines of a text subset (x, y, z, w, 13 significant digits, ", "
// between them) written through a temporary file that replaces the target
// only when whole.
class CSubsetTextWriter {
public:
    // m_strPath is declared before m_file, so it copies path before path is moved into m_file.
    // Reordering those members would leave m_strPath holding a moved-from string for the error
    // message.
    explicit CSubsetTextWriter(std::string path) : m_strPath(path), m_file(std::move(path)) {}

    // Both steps must succeed before Add. A created file with a null stream also counts as
    // failure, so Flush never writes to a null stream.
    bool Open() { return m_file.Create() && m_file.Stream(); }
    // Formats one "x, y, z, w" line into the buffer. Text is written only once the buffer reaches
    // 1 MiB (1 << 20 = 1048576 bytes), so a short subset does no I/O until Finish. The result is
    // false only when that flush fails.
    bool Add(const TinPoint& p)
    {
        AppendGeneralC(m_buffer, p.x, 13);
        m_buffer += ", ";
        AppendGeneralC(m_buffer, p.y, 13);
        m_buffer += ", ";
        AppendGeneralC(m_buffer, p.z, 13);
        m_buffer += ", ";
        AppendGeneralC(m_buffer, p.w, 13);
        m_buffer += '\n';
        return m_buffer.size() < (1u << 20) || Flush();
    }
    // Writes the rest and replaces the target; false after "Write file
    // <path> error!".
    bool Finish()
    {
        // The last partial buffer is written before Commit. If either step fails, Fail aborts, so
        // the target is never replaced by a partly written file.
        if (Flush() && m_file.Commit())
            return true;
        return Fail();
    }
    // Returns false so callers can end with `return out.Fail();`. It is used both when Open fails
    // and when a write fails, and it aborts the temporary before showing the message.
    bool Fail()
    {
        m_file.Abort();
        AfxMessageBox(MsgWriteFile(m_strPath), MB_ICONEXCLAMATION);
        return false;
    }

private:
    // The buffer is cleared whether or not the write succeeded, so a failed flush loses its text
    // and the caller must stop. An empty buffer writes zero bytes, and 0 == 0 counts as success.
    bool Flush()
    {
        const bool ok = std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file.Stream()) == m_buffer.size();
        m_buffer.clear();
        return ok;
    }

    // Kept only to name the target in "Write file <path> error!".
    std::string m_strPath;
    CAtomicReplace m_file;
    // Text formatted but not yet written; it is bounded to about 1 MiB plus one line.
    std::string m_buffer;
};

// Writes the points in order as a text subset; false after the message.
bool WriteSubsetText(const std::string& path, const std::vector<const TinPoint*>& points)
{
    // Every pointer in points must be non-null and valid until this returns.
    CSubsetTextWriter out(path);
    if (!out.Open())
        return out.Fail();
    // An empty vector skips this loop, so the file is still created and committed, empty.
    for (const TinPoint* p : points)
        if (!out.Add(*p))
            return out.Fail();
    // Finish reports its own failure, so the caller need not show a message.
    return out.Finish();
}

// The help topic bound to OnPointsResample in RegisterPointsCommands. Its strings are the title,
// the description, the step notes, the input and the output.
const HelpTopic kResampleHelp{
    0, 0, "Resample Points",
    "Thins a points file to a coarser spacing: the points are indexed in square cells of the file's own x "
    "spacing, and one point picked at random from each non-empty cell is written. The output's header holds "
    "the cell size answered in the extent dialog as both spacings.",
    "- An open dialog \"Choose a Points Set.\" asks the points file, a save dialog \"Choose a Points Set.\" the "
    "output.\n"
    "- The extent dialog shows the set's extent rounded out by one unit and its x spacing as cell size; only the "
    "cell size answered is used.\n"
    "- \"Read source points file error!\\n\" when the points cannot be read; \"Write file <path> error!\" when the "
    "output cannot be written; \"Can not allocate memory for points!\\n\" when the index is too large, or (after "
    "\"There is error in points extension!!\") when the file's own x spacing is not positive.",
    "A points file (.pts).", "A points file (.pts) of the thinned points."};

// Bound to OnPointsCropOut.
const HelpTopic kCropOutHelp{
    0, 0, "Crop Out Points",
    "Removes the points that lie inside the regions of a mask file and writes the others, in their order, as a "
    "new points file. A mask without regions keeps every point.\n\n"
    "A rectangle region works in whole numbers: its corners are cut toward zero, and a point is removed when "
    "its x and y, also cut toward zero, lie from the lower corner up to but not including the upper one. A "
    "rectangle from (10.7, 20.2) to (30.9, 40.8) removes the points of x from 10 to below 30 (30.5 stays) and "
    "y from 20 to below 40; one from x = 0 also removes a point at x = -0.5.",
    "- Open dialogs ask the points file and the mask file (.msk).\n"
    "- \"Read points file error!\\n\" or \"Read region file error!\\n\" when an input cannot be read.\n"
    "- A save dialog then asks the output; \"Write file <path> error!\" when it cannot be written.",
    "A points file (.pts) and a mask file (.msk: region count, then per region its type, 0 rectangle or 1 "
    "polygon, its vertex count and one x y line per vertex).",
    "A points file (.pts) of the points outside the regions."};

// Bound to OnPointsSubset.
const HelpTopic kSubsetHelp{
    0, 0, "Subset Points",
    "Exports the points of a points file that lie in a rectangle (bounds inclusive) and whose weight w is at "
    "least a threshold, as a text list of \"x, y, z, w\" lines with 13 significant digits, in file order.",
    "- An open dialog asks the points file, a save dialog the text file (.txt).\n"
    "- The extent dialog shows the set's extent rounded out by one unit; the value under \"Min CorrCoeff:\" (0.5) "
    "is the weight threshold. The cell size is not used.\n"
    "- \"Read points file error!\\n\" when the points cannot be read; \"Write file <path> error!\" when the text "
    "file cannot be written. No point in the rectangle gives an empty file.",
    "A points file (.pts).", "A text file of \"x, y, z, w\" lines."};

// Bound to OnPointsSubset2.
const HelpTopic kSubset2Help{
    0, 0, "Subset Points 2",
    "Exports the points of a points file that lie inside the regions of a mask file as a text list of "
    "\"x, y, z, w\" lines (13 significant digits), region by region in file order; a point inside two regions "
    "is written twice. There is no weight threshold. A rectangle region's corners are cut toward zero to whole "
    "numbers; the points between them are taken with all four bounds included (unlike [[32782]], which "
    "leaves the upper bounds out).",
    "- Open dialogs ask the points file and the mask file (.msk); a save dialog the text file (.txt).\n"
    "- \"Read points file error!\\n\", \"Read region file error!\\n\" when an input cannot be read.\n"
    "- \"There is no Points in the subset area!\\n\" when no point lies in a region (no file is written).\n"
    "- \"Write file <path> error!\" when the text file cannot be written.",
    "A points file (.pts) and a mask file (.msk).", "A text file of \"x, y, z, w\" lines."};

// Bound to OnPointsTextXyzToBin.
const HelpTopic kTextXyzHelp{
    0, 0, "Text Points(XYZ) to Bin",
    "Converts a text list of x, y, z[, w] rows to a points file whose header holds the given cell size as both "
    "spacings. Every line is a row: its numbers are separated by commas (blanks may stand beside them) or by "
    "blanks or tabs, never across a line end. A UTF-8 byte-order mark at the start is passed over. A first line "
    "that does not begin with a number (column names such as \"X Y Z\" or \"x,y,z\") is taken as a header and "
    "passed over. The first row sets the separator and how many numbers a row gives: x, y, z and w when it has "
    "four numbers or more, else x, y and z with every w 1.0. A row that ends after fewer than three numbers is "
    "skipped; a row of three numbers in a four-column list takes the w of the row before; a separator at a row's "
    "end changes nothing (\"1,2,3,\" is a whole row). Of a longer row only x, y, z (and w) are read, the rest "
    "of its line is not (an \"x,y,z,w,class\" list gives x, y, z and w). The reading ends at the first line "
    "that is not a row of numbers with the list's separator (a comment line, \"nan\", a \";\" between the "
    "numbers): the points read before it are written, the rest of the list is not read, and the command says "
    "so. Also the first step of Create DEM(from points).",
    "- An open dialog asks the text list (*.txt), a save dialog the points file (*.pts; a name without "
    "extension gets \".BIN\").\n"
    "- The value dialog \"Please input the cell size\" (1.0): a value not greater than 0 is refused there with "
    "\"Please enter a number greater than 0.\" and asked again. Cancel goes on with the value the dialog opened "
    "with (1.0 at first); after a refusal it shows the dialog again with the value refused, so Cancel never "
    "ends the command (qvrun, with no answer left after the refusal, ends with status 2).\n"
    "- A header line is told on the status bar: \"Line 1 of <list> is taken as a header: \"<line>\"\"; so are "
    "rows longer than the list's: \"<m> rows of <list> hold more than x, y and z, the first at line <k>: "
    "\"<line>\"; the rest of those lines was not read\" (\"x, y, z and w\" in a four-column list).\n"
    "- \"Reading <list> stopped at line <n>, which is not a row of numbers separated by commas: \"<line>\". The "
    "<count> points read before it were written to <points file>; the rest of the list was not read.\" (\"by "
    "blanks\" or \"by tabs\" for a list separated so, \"by commas or blanks\" when the first row after a header "
    "does not begin with a number; the line quoted to 80 characters, control characters as '?'); the command "
    "counts as failed. Rows skipped before it are added: \"<m> rows with fewer than three numbers were "
    "skipped, the first at line <k>: \"<line>\".\"\n"
    "- \"No point was read from <list>: ...\" with the cause (the line that stopped the reading, rows that all "
    "hold fewer than three numbers, or no row at all) and \"Nothing was written.\": no points file is written, "
    "an earlier one is kept.\n"
    "- When rows were skipped in a list read to its end: \"<m> rows with fewer than three numbers were skipped, "
    "the first at line <k>: \"<line>\"; <count> points were read from <list>.\" (an information).\n"
    "- \"Failed to convert text file to binary\" when the list cannot be read or the points file written.",
    "A text list of points.", "A points file (.pts)."};

// Bound to OnPointsTextIdxyzToBin.
const HelpTopic kTextIdxyzHelp{
    0, 0, "Text Points(IDXYZ) to Bin",
    "Converts a text list of id, x, y, z[, w] rows (\"1, 10.5, 20.5, 3.2\", or \"301 612000.5 5412000.5 "
    "650.0\") to a points file (the id is not kept) whose header holds the given cell size as both spacings. "
    "Every line is a row: its numbers are separated by commas (blanks may stand beside them) or by blanks or "
    "tabs, as the first row shows, never across a line end. A UTF-8 byte-order mark at the start is passed "
    "over. A first line that does not begin with a whole number (\"id, x, y, z, w\") is taken as a header and "
    "passed over. A row without w takes the w of the row before, 1.0 until a row gives one; a row that ends "
    "before an id and three numbers is skipped; a separator at a row's end changes nothing. Of a longer row "
    "only the id, x, y, z and w are read, the rest of its line is not (an \"id,x,y,z,w,class\" list gives x, y, "
    "z and w). The reading ends at the first line that is not such a row (a comment line, \"nan\", an id with a "
    "decimal point): the points read before it are written, the rest of the list is not read, and the command "
    "says so.",
    "- An open dialog asks the text list (*.txt), a save dialog the points file (*.pts; a name without "
    "extension gets \".BIN\").\n"
    "- The value dialog \"Please input a value.\" (1.0) asks the cell size and is shown again until it is "
    "greater than 0. Cancel goes on with the value the dialog opened with (1.0 at first); after a refusal it "
    "shows the dialog again with the value refused, so Cancel never ends the command (qvrun, with no answer "
    "left after the refusal, ends with status 2).\n"
    "- A header line is told on the status bar, \"Line 1 of <list> is taken as a header: \"<line>\"\"; so are "
    "longer rows: \"<m> rows of <list> hold more than an id, x, y, z and w, the first at line <k>: \"<line>\"; "
    "the rest of those lines was not read\".\n"
    "- \"Reading <list> stopped at line <n>, which is not a row of a whole-number id and numbers separated by "
    "commas: \"<line>\". The <count> points read before it were written to <points file>; the rest of the list "
    "was not read.\" (\"by blanks\" or \"by tabs\" for a list separated so; the command counts as failed), with "
    "the rows skipped before it (\"<m> rows with fewer than an id and three numbers were skipped, the first at "
    "line <k>: \"<line>\".\").\n"
    "- \"No point was read from <list>: ...\" with the cause and \"Nothing was written.\": no points file is "
    "written, an earlier one is kept.\n"
    "- When rows were skipped in a list read to its end, an information box names them and the points read.\n"
    "- \"Failed to convert text file to binary\" when the list cannot be read or the points file written.",
    "A text list of id, x, y, z[, w] rows separated by commas, blanks or tabs.", "A points file (.pts)."};

// Bound to OnPointsMergeGrid.
const HelpTopic kMergeGridHelp{
    0, 0, "Merge Grid Points",
    "Merges regular grids of points of one spacing into one grid covering them all. A record goes to the grid "
    "node it lies on (within a millionth of a spacing); where grids overlap the record of the highest weight w "
    "wins, and of equal weights the one of the file chosen earlier. Records off the nodes are passed over, and "
    "so are records whose z is -4096, which have no height: a void of one grid never hides a height another "
    "grid has there (a node no grid gives a height is not written). "
    "The first readable file with a positive spacing sets the spacing; files whose header extent is a single "
    "point, that cannot be read or whose spacing is not positive are left out silently. When no file is merged, "
    "or no record lies on a node, nothing is written and nothing is shown.",
    "- A save dialog asks the target points file first (it asks before replacing an existing file), then an "
    "open dialog with multiple selection the grids to merge (any number of files).\n"
    "- <path>\": The points spacing does not match, so won't be merged.\" (OK and Cancel, both go on) for a file "
    "whose spacing differs from the first one's.\n"
    "- \"Can not allocate memory for points!\\n\" when the merged grid is too large; \"Write file <path> error!\" "
    "when the target cannot be written.",
    "Points files (.pts) of regular grids.", "The target points file (.pts) of the merged grid."};

// Bound to OnPointsReplaceGrid.
const HelpTopic kReplaceGridHelp{
    0, 0, "Replace Grid Points",
    "Patches a grid of points with a second one: inside a rectangle, the nodes of the first grid take the "
    "records of the second grid that lie on them (within a millionth of a spacing), whatever their weight; "
    "records off the first grid's nodes or outside the rectangle are ignored, and so are records whose z is "
    "-4096, which have no height: a void of the second grid leaves the first grid's height in place, and a "
    "node without a height is not written. The first file is rewritten with "
    "the result, one record per occupied node, column by column; it is replaced only once the new file is "
    "whole. Records of the first grid that lie off its nodes or outside its header's extent are not kept. "
    "When no node holds a record the first file is left as it was.",
    "- A save dialog names the first grid (read, then rewritten); as the file exists it asks whether to replace "
    "it; No shows the dialog again for another name, and Cancel there ends the command. Then an open dialog "
    "the second grid.\n"
    "- The extent dialog asks the replacement rectangle (preset to the first grid's extent rounded out by one "
    "unit); only the rectangle is used.\n"
    "- \"Read points file <path> error!\\n\" when either file cannot be read; \"Can not allocate memory for "
    "points!\\n\" when the grid is too large; \"Write file <path> error!\" when the result cannot be written.",
    "Two points files (.pts) of regular grids.", "The first points file, rewritten."};

// Bound to OnViewChangePointsHead.
const HelpTopic kChangeHeadHelp{
    0, 0, "View/Change Points Head",
    "Shows the header of a points file in the extent dialog (its extent rounded out by one unit, its x spacing "
    "as cell size) and writes the cell size answered as both spacings dx and dy into the header, in place. "
    "Count, extent and records are not changed. When the cell size is left as shown, dx is kept exactly and "
    "dy becomes dx.",
    "- An open dialog asks the points file.\n"
    "- \"Open file <path> error!\" (OK and Cancel, both end the command) when the file cannot be opened for "
    "writing or is shorter than its header.\n"
    "- The extent dialog; Cancel leaves the file unchanged.\n"
    "- \"Write file <path> error!\" when the header cannot be written.",
    "A points file (.pts).", "The same file's header."};

// True when the point lies in rect {xmin, ymin, xmax, ymax}, bounds inclusive.
bool InRect(const TinPoint& p, const double rect[4])
{
    // The rect is in {xmin, ymin, xmax, ymax} order, as AskPointsRectangle fills it. With rect {0,
    // 0, 10, 10}, the point (10, 5) passes and (10.1, 5) fails. A NaN coordinate fails every
    // comparison, so it is never inside.
    return p.x >= rect[0] && p.x <= rect[2] && p.y >= rect[1] && p.y <= rect[3];
}

// The points, indexed in cells of about one point, and the regions of a
// mask file; false after "Read points file error!\n" or "Read region file
// error!\n".
bool LoadPointsAndRegions(const std::string& ptsPath, const std::string& mskPath, CTinPoints& points,
                          std::vector<CSelectRegion>& regions)
{
    // Only a result of exactly 1 counts as a successful load; any other value gives the message.
    if (points.Load(ptsPath) != 1) {
        AfxMessageBox("Read points file error!\n", MB_OK);
        return false;
    }
    // The grid index is built here, before the regions are read, so each caller's region calls run
    // on an indexed set.
    points.BuildGridIndex(1);
    // A result below 1 is treated as a read failure.
    if (CTinPoints::LoadRegions(mskPath, &regions) < 1) {
        AfxMessageBox("Read region file error!\n", MB_OK);
        return false;
    }
    return true;
}

// The extent dialog on a point set: its extent rounded out by one unit, its
// x spacing as cell size (not used) and 0.5 under "Min CorrCoeff:"; rect
// {XStart, YStart, XEnd, YEnd} and the value answered. False on Cancel.
bool AskPointsRectangle(const CTinPoints& points, double rect[4], float* value)
{
    // GetExtent fills six values, of which only the first four are passed to the dialog.
    double ext[6], dx = 0.0, dy = 0.0;
    points.GetExtent(ext);
    points.GetCellSize(&dx, &dy);
    CExtentInput dlg;
    float cell = 0.0f;
    // The cell size the dialog returns is discarded. Only rect and *value reach the caller, and a
    // dialog result of 0 means OK.
    return dlg.InputExtentForPoints(ext[0], ext[1], ext[2], ext[3], dx, rect, &cell, value) == 0;
}

} // namespace

// Both file dialogs come before loading, so Cancel in either costs no reading.
void CQuorvaneView::OnPointsResample()
{
    std::string src, out;
    if (!AskOpenFile(src, kPointsFilter, "Choose a Points Set.", {}, kFileDialogFlags))
        return;
    if (!AskSaveFile(out, kPointsFilter, "Choose a Points Set.", {}, kFileDialogFlags))
        return;
    CTinPoints points;
    if (points.Load(src) != 1) {
        AfxMessageBox("Read source points file error!\n", MB_OK);
        return;
    }
    double ext[6], dx = 0.0, dy = 0.0;
    points.GetExtent(ext);
    points.GetCellSize(&dx, &dy);
    CExtentInput dlg;
    double rect[4];
    // The dialog opens with the file's own x spacing as the cell size.
    float cell = static_cast<float>(dx);
    // The dialog's rect is not used. Writing !(cell > 0.0f) rather than cell <= 0 also refuses a
    // NaN entry.
    if (dlg.InputExtent(ext, rect, &cell) != 0 || !(cell > 0.0f))
        return;

    CWaitCursor wait;
    // The index cells use the file's spacing dx, not the entered cell. A negative result is taken
    // as an allocation failure.
    if (points.BuildGridIndexByCellSize(dx) < 0) {
        AfxMessageBox(kMsgNoMemoryForPoints, MB_ICONEXCLAMATION);
        return;
    }
    // The entered float is widened to double for the thinning spacing. Only a negative result is
    // reported.
    if (points.WriteThinned(out, WidenEntered(cell)) < 0)
        AfxMessageBox(MsgWriteFile(out), MB_ICONEXCLAMATION);
}

// Both inputs are asked first; the work is done before the output is named.
void CQuorvaneView::OnPointsCropOut()
{
    std::string ptsPath, mskPath;
    if (!AskOpenFile(ptsPath, kPointsFilter, {}, {}, kFileDialogFlags))
        return;
    if (!AskOpenFile(mskPath, kMaskFilter, {}, "msk", kFileDialogFlags))
        return;
    // points is declared outside the wait-cursor block so the cropped set outlives it, while the
    // regions are freed at the block's end.
    CTinPoints points;
    {
        CWaitCursor wait;
        std::vector<CSelectRegion> regions;
        if (!LoadPointsAndRegions(ptsPath, mskPath, points, regions))
            return;
        // Deletions from every region accumulate on the same set. A point inside two regions is
        // removed once.
        for (const CSelectRegion& region : regions)
            points.DeleteInRegion(&region);
        // Compact runs once, after all regions, so the region calls never see the set being
        // rearranged.
        points.Compact();
    }
    // The save dialog comes after the work, so Cancel here discards the cropped set unsaved.
    std::string out;
    if (!AskSaveFile(out, kPointsFilter, {}, "pts", kFileDialogFlags))
        return;
    if (points.Save(out) < 0)
        AfxMessageBox(MsgWriteFile(out), MB_ICONEXCLAMATION);
}

void CQuorvaneView::OnPointsSubset()
{
    std::string ptsPath, out;
    if (!AskOpenFile(ptsPath, kPointsFilter, {}, {}, kFileDialogFlags))
        return;
    if (!AskSaveFile(out, kTextFilter, {}, "txt", kFileDialogFlags))
        return;
    // Loaded before the extent dialog so the dialog can be preset from this set.
    CTinPoints points;
    if (points.Load(ptsPath) != 1) {
        AfxMessageBox("Read points file error!\n", MB_OK);
        return;
    }
    double rect[4];
    // Receives the value answered under the dialog's threshold field; that value, not the cell
    // size, selects the points.
    float minW = 0.0f;
    if (!AskPointsRectangle(points, rect, &minW))
        return;

    CWaitCursor wait;
    // Widened once so each comparison below is double against double.
    const double threshold = WidenEntered(minW);
    std::vector<const TinPoint*> chosen;
    // The scan keeps file order. The pointers stay valid because points lives until
    // WriteSubsetText has returned.
    for (int i = 0; i < points.GetCount(); ++i) {
        const TinPoint* p = points.GetPoint(i);
        if (InRect(*p, rect) && p->w >= threshold)
            chosen.push_back(p);
    }
    // The result is not checked, since the writer has already shown any error.
    WriteSubsetText(out, chosen);
}

void CQuorvaneView::OnPointsSubset2()
{
    std::string ptsPath, mskPath, out;
    if (!AskOpenFile(ptsPath, kPointsFilter, {}, {}, kFileDialogFlags))
        return;
    if (!AskOpenFile(mskPath, kMaskFilter, {}, "msk", kFileDialogFlags))
        return;
    if (!AskSaveFile(out, kTextFilter, {}, "txt", kFileDialogFlags))
        return;

    // The wait cursor covers the loading and selection; the dialogs are already done.
    CWaitCursor wait;
    CTinPoints points;
    std::vector<CSelectRegion> regions;
    if (!LoadPointsAndRegions(ptsPath, mskPath, points, regions))
        return;
    // ids accumulates across regions without removing duplicates, so a point inside two regions is
    // written twice, grouped region by region.
    std::vector<int> ids;
    for (const CSelectRegion& region : regions)
        points.SelectInRegion(&region, &ids);
    std::vector<const TinPoint*> chosen;
    // An id for which GetPoint returns null is skipped rather than written.
    for (int id : ids)
        if (const TinPoint* p = points.GetPoint(id))
            chosen.push_back(p);
    // Checked before the writer is built, so an empty subset creates no file and leaves any
    // existing one untouched.
    if (chosen.empty()) {
        AfxMessageBox("There is no Points in the subset area!\n", MB_OK);
        return;
    }
    WriteSubsetText(out, chosen);
}

namespace {

// Count and noun for the messages, for example CountOf(1, "row", "rows") gives "1 row" and
// CountOf(0, "row", "rows") gives "0 rows".
std::string CountOf(std::int64_t n, const char* szOne, const char* szMany)
{
    return std::to_string(n) + " " + (n == 1 ? szOne : szMany);
}

// The separator a message names.
const char* SeparatorWords(CTinPoints::CTextImport::ESeparator sep)
{
    using ESeparator = CTinPoints::CTextImport::ESeparator;
    // None, and any value not listed, fall through to "commas or blanks".
    switch (sep) {
    case ESeparator::Comma:
        return "commas";
    case ESeparator::Blanks:
        return "blanks";
    case ESeparator::Tabs:
        return "tabs";
    case ESeparator::None:
        break;
    }
    return "commas or blanks";
}

// What a conversion tells of the list it read: where a reading that ended
// early stopped, the rows skipped, or that no point was read; the header
// and the rows with more numbers than were read on the status bar.
// bWithId: the id, x, y, z[, w] list.
void TellImport(CQuorvaneView& view, const CTinPoints::CTextImport& rep, int result, bool bWithId,
                const std::string& in, const std::string& out)
{
    // The header note and the long-row note go into one status line, joined by ". " when both
    // occur.
    std::string status;
    if (rep.bHeader)
        status = "Line 1 of " + in + " is taken as a header: " + QuotedLine(rep.strHeader);
    if (rep.nLong > 0) {
        // In the id list the words never depend on nRowValues. In the plain list, four values per
        // row reads as "x, y, z and w"; any other count reads as "x, y and z".
        const char* szRead = bWithId ? "an id, x, y, z and w" : rep.nRowValues == 4 ? "x, y, z and w" : "x, y and z";
        status += std::string(status.empty() ? "" : ". ") + CountOf(rep.nLong, "row", "rows") + " of " + in +
                  (rep.nLong == 1 ? " holds" : " hold") + " more than " + szRead + ", the first at line " +
                  std::to_string(rep.nFirstLongLine) + ": " + QuotedLine(rep.strFirstLongText) + "; the rest of " +
                  (rep.nLong == 1 ? "that line" : "those lines") + " was not read";
    }
    if (!status.empty())
        ShowStatus(view, status);
    // This phrase is shared by the stop text below and by ReadingStoppedText, so both name the
    // same separator.
    const std::string row = std::string(bWithId ? "a row of a whole-number id and numbers separated by "
                                                : "a row of numbers separated by ") +
                            SeparatorWords(rep.separator);
    // A stop line above 0 means the reading ended early; otherwise stop stays empty.
    const std::string stop = rep.nStopLine > 0 ? "line " + std::to_string(rep.nStopLine) + " is not " + row + ": " +
                                                     QuotedLine(rep.strStopText)
                                               : std::string();
    const std::string skipped =
        rep.nSkipped > 0 ? CountOf(rep.nSkipped, "row", "rows") + " with fewer than " +
                               (bWithId ? "an id and three numbers" : "three numbers") +
                               (rep.nSkipped == 1 ? " was" : " were") + " skipped, the first at line " +
                               std::to_string(rep.nFirstSkippedLine) + ": " + QuotedLine(rep.strFirstSkippedText)
                         : std::string();
    // A result of -2 means no point was read. The cause is chosen in this order: the stop line,
    // then the skipped rows, then an empty list.
    if (result == -2) {
        std::string why;
        if (!stop.empty())
            why = stop + "." + (skipped.empty() ? "" : " Before it, " + skipped + ".");
        else if (!skipped.empty())
            why = skipped + ", and no row holds enough numbers.";
        else
            why = rep.bHeader ? "it holds no row after its header line." : "it holds no row.";
        AfxMessageBox("No point was read from " + in + ": " + why + " Nothing was written.", MB_ICONEXCLAMATION);
        return;
    }
    // Any other non-zero result (such as -1, already reported by ConvertTextPoints) ends here,
    // after only the status line.
    if (result != 0)
        return;
    // On success, an early stop is a warning and skipped rows alone are an information; when
    // neither happened nothing is shown.
    if (!stop.empty()) {
        // The third field of the stop description is passed empty.
        std::string text = ReadingStoppedText(in, {rep.nStopLine, rep.strStopText, {}}, row) + ". The " +
                           CountOf(rep.nPoints, "point", "points") + " read before it " +
                           (rep.nPoints == 1 ? "was" : "were") + " written to " + out +
                           "; the rest of the list was not read.";
        if (!skipped.empty())
            text += " " + skipped + ".";
        AfxMessageBox(text, MB_ICONEXCLAMATION);
    } else if (!skipped.empty()) {
        AfxMessageBox(skipped + "; " + CountOf(rep.nPoints, "point was", "points were") + " read from " + in + ".",
                      MB_ICONINFORMATION);
    }
}

// The two text conversions: the list, the points file, the cell size asked
// again until it is greater than 0, then the import and what it read.
void ConvertTextPoints(CQuorvaneView& view, const std::string& prompt, bool bWithId,
                       int (*import)(const std::string&, const std::string&, double, CTinPoints::CTextImport*))
{
    // Without a typed extension the open dialog adds "TXT" and the save dialog "BIN".
    CFileDialog open(true, "TXT", "*.txt", kFileDialogFlags, std::string("Text Files (*.txt)|*.txt|") +
                                                                 "All Files (*.*)|*.*|");
    if (open.DoModal() != IDOK)
        return;
    CFileDialog save(false, "BIN", "*.pts", kFileDialogFlags,
                     std::string("Binary Points Files (*.pts)|*.pts|") + "All Files (*.*)|*.*|");
    if (save.DoModal() != IDOK)
        return;
    // The value dialog opens with 1.0. AskValueUntil repeats it under PositiveValueRule, and false
    // ends the command without importing.
    double cell = 1.0;
    if (!AskValueUntil(prompt, cell, PositiveValueRule()))
        return;
    CTinPoints::CTextImport report;
    int result = 0;
    {
        CWaitCursor wait;
        // import writes the points file and fills report. -1 is the only result reported here,
        // inside the wait-cursor scope.
        result = import(open.GetPathName(), save.GetPathName(), cell, &report);
        if (result == -1)
            AfxMessageBox("Failed to convert text file to binary", MB_OK);
    }
    // TellImport is called for every result, so the header and long-row status also appear after a
    // failure.
    TellImport(view, report, result, bWithId, open.GetPathName(), save.GetPathName());
}

} // namespace

void CQuorvaneView::OnPointsTextXyzToBin()
{
    // The plain x, y, z[, w] list, with no id column.
    ConvertTextPoints(*this, "Please input the cell size", false, &CTinPoints::ImportXYZText);
}

void CQuorvaneView::OnPointsTextIdxyzToBin()
{
    // The id list; true makes the messages speak of an id.
    ConvertTextPoints(*this, "Please input a value.", true, &CTinPoints::ImportIdXYZWText);
}

void CQuorvaneView::OnPointsMergeGrid()
{
    // The target is asked before the grids to merge.
    std::string target;
    if (!AskSaveFile(target, kPointsFilter, {}, "pts", kFileDialogFlags))
        return;
    // Multiple selection; all chosen paths go to MergeGridPointsFiles together.
    CFileDialog dlg(true, "pts", {}, kMultiSelectFlags, kPointsFilter);
    if (dlg.DoModal() != IDOK)
        return;
    CWaitCursor wait;
    // The result is not checked here.
    MergeGridPointsFiles(target, dlg.GetPathNames());
}

void CQuorvaneView::OnPointsReplaceGrid()
{
    std::string firstPath, secondPath;
    // A save dialog is used because the first grid is both read and rewritten.
    if (!AskSaveFile(firstPath, kPointsFilter, {}, "pts", kFileDialogFlags))
        return;
    // Unlike the other dialogs, only OFN_FILEMUSTEXIST is passed here.
    if (!AskOpenFile(secondPath, kPointsFilter, {}, "pts", OFN_FILEMUSTEXIST))
        return;
    CTinPoints first;
    if (first.Load(firstPath) != 1) {
        AfxMessageBox(MsgReadPointsFile(firstPath), MB_OK);
        return;
    }
    double rect[4];
    float value = 0.0f;
    // Only the rectangle is used; the returned value is ignored.
    if (!AskPointsRectangle(first, rect, &value))
        return;
    // The extent and spacing are read again to size the value grid.
    double ext[6], dx = 0.0, dy = 0.0;
    first.GetExtent(ext);
    first.GetCellSize(&dx, &dy);

    CWaitCursor wait;
    CTinPoints second;
    // The second grid is loaded only after the rectangle is answered, so Cancel there skips that
    // read.
    if (second.Load(secondPath) != 1) {
        AfxMessageBox(MsgReadPointsFile(secondPath), MB_OK);
        return;
    }
    // The box is in the {xmin, ymin, xmax, ymax} order of InRect. min and max put the y bounds in
    // order whichever way ext[2] and ext[3] hold them. For example, ext[2] 500 and ext[3] 100 give
    // y from 100 to 500.
    const double box[4] = {ext[0], std::min(ext[2], ext[3]), ext[1], std::max(ext[2], ext[3])};
    std::unique_ptr<CTinPoints> grid = MakeValueGrid(dx, dy, box);
    // A null grid ends the command here without a message from this function.
    if (!grid)
        return;
    // The order matters: the first grid fills the whole box, then the second overwrites nodes only
    // inside rect. Swapping the two calls would let the first grid's records win.
    grid->FillGridFromPoints(&first, box);
    grid->FillGridFromPoints(&second, rect);
    // The result is written back to the first grid's own path.
    SaveValueGrid(*grid, firstPath);
}

void CQuorvaneView::OnViewChangePointsHead()
{
    std::string path;
    if (!AskOpenFile(path, kPointsFilter, {}, {}, kFileDialogFlags))
        return;
    // "r+b" opens the file for reading and updating in place. The unique_ptr closes it on every
    // early return.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> fp(OpenRegularFile(path, "r+b"), &std::fclose);
    // A 52-byte header holding doubles at offsets 4, 12, 20, 28, 36 and 44. The first 4 bytes are
    // read and written back unchanged.
    unsigned char h[52];
    // A file shorter than 52 bytes fails here, like one that cannot be opened.
    if (!fp || std::fread(h, 1, sizeof h, fp.get()) != sizeof h) {
        AfxMessageBox(MsgOpenFile(path), MB_OKCANCEL);
        return;
    }
    double xmin, ymax, xmax, ymin, dx;
    // memcpy reads each unaligned double in the machine's own layout. The file order is xmin,
    // ymax, xmax, ymin and then dx.
    std::memcpy(&xmin, h + 4, 8);
    std::memcpy(&ymax, h + 12, 8);
    std::memcpy(&xmax, h + 20, 8);
    std::memcpy(&ymin, h + 28, 8);
    std::memcpy(&dx, h + 36, 8);
    // Reordered to {xmin, xmax, ymin, ymax}, the order this code passes to the extent dialog
    // elsewhere.
    const double ext[4] = {xmin, xmax, ymin, ymax};
    // shown is the header's dx narrowed to float, which is the value the dialog displays.
    const float shown = static_cast<float>(dx);
    float cell = shown;
    double rect[4];
    CExtentInput dlg;
    // The answered rect is not used; Cancel returns before anything is written.
    if (dlg.InputExtent(ext, rect, &cell) != 0)
        return;
    // A cell size left as shown keeps dx as it was, digit for digit.
    const double spacing = cell == shown ? dx : WidenEntered(cell);
    // The same spacing is written at offset 36 (dx) and 44 (dy); count and extent keep their
    // bytes.
    std::memcpy(h + 36, &spacing, 8);
    std::memcpy(h + 44, &spacing, 8);
    // The fseek is needed because the C standard requires a positioning call between reading and
    // writing on an update stream. release() hands the stream to fclose so the deleter does not
    // close it twice, and a failing close is reported too. On an earlier failure fp still owns the
    // stream and closes it.
    if (std::fseek(fp.get(), 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, fp.get()) != sizeof h ||
        std::fflush(fp.get()) != 0 || std::fclose(fp.release()) != 0)
        AfxMessageBox(MsgWriteFile(path), MB_ICONEXCLAMATION);
}

// ===========================================================================
// Bindings
// ===========================================================================

void RegisterPointsCommands(CCommandRegistrar& r)
{
    // Point-set utilities
    r.Add(QV_HANDLER(OnPointsResample), ECommandGuard::None, kResampleHelp);
    // Each handler is bound with no guard and with the help topic defined for it above.
    r.Add(QV_HANDLER(OnPointsCropOut), ECommandGuard::None, kCropOutHelp);
    r.Add(QV_HANDLER(OnPointsSubset), ECommandGuard::None, kSubsetHelp);
    r.Add(QV_HANDLER(OnPointsSubset2), ECommandGuard::None, kSubset2Help);
    r.Add(QV_HANDLER(OnPointsTextXyzToBin), ECommandGuard::None, kTextXyzHelp);
    r.Add(QV_HANDLER(OnPointsTextIdxyzToBin), ECommandGuard::None, kTextIdxyzHelp);
    r.Add(QV_HANDLER(OnPointsMergeGrid), ECommandGuard::None, kMergeGridHelp);
    r.Add(QV_HANDLER(OnPointsReplaceGrid), ECommandGuard::None, kReplaceGridHelp);
    // This is the last binding.
    r.Add(QV_HANDLER(OnViewChangePointsHead), ECommandGuard::None, kChangeHeadHelp);
}

} // namespace qv
