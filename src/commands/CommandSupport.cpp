/*
 * Holds the helpers shared by the analysis command handlers: the document-TIN guard, message and
 * help-text builders, status text, output and input path naming, raster frames for the extent
 * dialog, and float widening. None keeps state of its own; they work only on the view or values
 * passed in. The guard and OutputReplacesInput show their message box before returning, so a
 * handler just ends on the result. RasterFrameOf for an image builds on the header overload and
 * then replaces its map origin and cell sizes.
 */
#include "commands/CommandSupport.h"

#include "erdasimg/ErdasImage.h"
#include "platform/PathName.h"
#include "shell/QuorvaneView.h"

#include <charconv>
#include <filesystem>
#include <system_error>

namespace qv {

bool CheckDocumentTin(CQuorvaneView& view)
{
    // Each link is checked before the next is used, so a null document, a missing TIN and a TIN of
    // zero triangles all lead to the message.
    const CQuorvaneDoc* pDoc = view.GetDocument();
    if (pDoc && pDoc->GetTin() && pDoc->GetTin()->GetTriangleCount() >= 1)
        return true;
    AfxMessageBox(kMsgNoTinRead, MB_ICONEXCLAMATION);
    return false;
}

std::string MsgOpenFile(const std::string& path) { return "Open file " + path + " error!"; }
std::string MsgOpen(const std::string& what) { return "Open " + what + " error!"; }
std::string MsgWriteFile(const std::string& path) { return "Write file " + path + " error!"; }
std::string MsgCreateFile(const std::string& path) { return "Create file " + path + " error!"; }
std::string MsgReadPointsFile(const std::string& path) { return "Read points file " + path + " error!\n"; }
std::string MsgOpenPointFile(const std::string& path) { return "Open point file " + path + " error!"; }
std::string MsgOpenVectorFile(const std::string& path) { return "Open vector file " + path + " error!"; }
std::string MsgOpenMatchPointFile(const std::string& path) { return "Open match point file " + path + " error!"; }
std::string MsgOpenControlPointsFile(const std::string& path)
{
    return "Open control points file " + path + " error!";
}

std::string HelpIdListStopped(const std::string& strList, const char* szItem, const std::string& strThen)
{
    const std::string item(szItem);
    return "- \"Reading <path> stopped at line <n>, which is not a row of a whole-number id and numbers separated "
           "by commas: \"<line>\". The <count> " + item + "s read before it were used; the rest of the list was not "
           "read.\" (\"... No " + item + " was read before it.\") when a line of " + strList + " is not a row of "
           "numbers (a comment, \"nan\", a decimal id; \"blanks or tabs\" for a list whose first line is separated "
           "so); " + strThen;
}

std::string MsgNoHeightInPoints(const std::string& path)
{
    return "No point of " + path + " has a height: every z is -4096, the no-height value!";
}

std::string NoHeightsLeftOut(std::int64_t n, const std::string& what)
{
    // Only n of exactly 1 takes the singular: (3, "the TIN") gives "3 points with no height (z =
    // -4096) were left out of the TIN."
    const char* szPoints = n == 1 ? " point with no height (z = -4096) was" : " points with no height (z = -4096) were";
    return std::to_string(n) + szPoints + " left out of " + what + ".";
}

void ShowStatus(CQuorvaneView& view, const std::string& text)
{
    // Before the view has a status bar of its own, the text goes through the free SetStatusText.
    if (view.m_pStatusBar)
        view.m_pStatusBar->SetStatusText(text);
    else
        SetStatusText(text);
}

std::string OutputName(const std::string& input, const std::string& suffix)
{
    return CutAtFirstDotInName(input) + suffix;
}

std::string OutputNameAtLastDot(const std::string& input, const std::string& suffix)
{
    return CutAtLastDotInName(input) + suffix;
}

bool OutputReplacesInput(const std::string& output, std::initializer_list<std::string> inputs)
{
    // The list is copied into a vector so that both overloads share one loop.
    return OutputReplacesInput(output, std::vector<std::string>(inputs));
}

bool OutputReplacesInput(const std::string& output, const std::vector<std::string>& inputs)
{
    for (const std::string& in : inputs) {
        // Empty names are skipped, so an unset optional input never matches; the first match shows
        // the message and ends the scan.
        if (!in.empty() && IsSameFile(in, output)) {
            AfxMessageBox("Output file " + output + " would replace an input file!", MB_ICONEXCLAMATION);
            return true;
        }
    }
    return false;
}

std::string DerivedInputName(const std::string& input, const std::string& suffix)
{
    const std::string path = CutAtFirstDotInName(input) + suffix;
    // With the error_code overload, a failed existence check throws nothing and is taken as
    // absent, which leads on to the search ignoring case.
    std::error_code ec;
    if (std::filesystem::exists(path, ec))
        return path;
    const std::string other = FindFileNoCase(path);
    // When no file of either spelling exists, the exact-case name comes back, so the caller's open
    // reports that name.
    return other.empty() ? path : other;
}

void RedrawAfterTinChange(CQuorvaneView& view, bool bModified)
{
    if (bModified)
        view.GetDocument()->SetModifiedFlag(true);
    view.RedrawTin();
}

CRasterFrame RasterFrameOf(const LanHeader& h)
{
    CRasterFrame frame;
    frame.nCols = h.ICOLS;
    frame.nRows = h.IROWS;
    frame.nXStart = h.XSTART;
    frame.nYStart = h.YSTART;
    frame.dXMap = h.XMAP;
    frame.dYMap = h.YMAP;
    frame.dXCell = h.XCELL;
    frame.dYCell = h.YCELL;
    return frame;
}

CRasterFrame RasterFrameOf(const CErdasImage& image)
{
    // The header's map origin and cell sizes are replaced below by the geometry the image keeps
    // beside its header.
    CRasterFrame frame = RasterFrameOf(*image.GetHeader());
    const CMapGeometry g = image.GetMapGeometry();
    frame.dXMap = g.dXMap;
    frame.dYMap = g.dYMap;
    frame.dXCell = g.dXCell;
    frame.dYCell = g.dYCell;
    return frame;
}

double WidenEntered(float f)
{
    char buf[32];
    // to_chars without a precision writes the shortest decimal that reads back as f, and
    // from_chars reads that as a double: 0.7f gives "0.7" and so 0.7. d starts as f, so a failed
    // parse leaves the plain widened value.
    const auto r = std::to_chars(buf, buf + sizeof buf, f);
    double d = f;
    std::from_chars(buf, r.ptr, d);
    return d;
}

} // namespace qv
