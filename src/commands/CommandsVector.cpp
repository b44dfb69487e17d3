// The Vector menu (Show Vector also under Image).
//
// Each section holds its handlers and their help topics; the binding list at
// the end of the file has one block per section (see CommandsTin.cpp for a
// built example and docs/ARCHITECTURE.md for the steps).
#include "commands/CommandGroups.h"
#include "commands/CommandRegistry.h"
#include "commands/CommandSupport.h"
#include "commands/PolygonSetSupport.h"

#include "geometry/GeomPolygon.h"
#include "shell/QuorvaneView.h"

#include <memory>
#include <string>
#include <vector>

namespace qv {

// ===========================================================================
// Vector commands
// ===========================================================================
// Douglas Poly Simplify, Rectangular Fitting, Show Vector

namespace {

const HelpTopic kShowVectorHelp{
    0, 0, "Show Vector",
    "Draws every polygon of the window's polygon set (made by Image > Vectorization, or read from a vector "
    "file when the window holds none) over the last image window, with the pen of its shape class (0 red, "
    "1 green, 2 blue, 3 yellow; any other class red), and its number at its centroid. Once that window is "
    "closed, a new empty window sized to the polygons' extent receives the drawing, titled with the vector "
    "file read. Running the command again on the same window draws everything a second time.",
    "- Without a polygon set, an open dialog asks a vector file (Vectors Files (*.vec)). Cancel ends the "
    "command and leaves the window without a set.\n"
    "- \"Open vector file <path> error!\" when the file cannot be read; the window keeps no set.",
    "The vector file chosen, when the window holds no polygon set.", "Nothing."};

const HelpTopic kDouglasSimplifyHelp{
    0, 0, "Douglas Poly Simplify",
    "Plots the outer ring of one polygon of the window's polygon set in the graph window, in red. The "
    "outline is shown as it is: nothing is simplified and nothing is written.",
    "- \"Please do vectorization first!\" when the window holds no polygon set.\n"
    "- The value dialog \"Please input a value.\" asks the polygon number (69 at first, truncated). Cancel "
    "ends the command. It takes the numbers of the set's polygons, 0 to their count - 1: another is refused "
    "there with \"Polygon number out of range! Please enter an integer between 0 and <count - 1>.\" and asked "
    "again.\n"
    "- \"Polygon number out of range!\" after the prompt for a set without polygons.",
    "Nothing.", "Nothing; the ring is plotted in the graph window."};

const HelpTopic kRectangularFittingHelp{
    0, 0, "Rectangular Fitting",
    "Fits an oriented rectangle to every polygon of the window's polygon set (made by Image > "
    "Vectorization, or read from a vector file when the window holds none) and writes the rectangles as a "
    "vector file, one record per polygon; a polygon without vertices keeps its outline. A set without "
    "polygons writes nothing. Nothing is shown.",
    "- Without a polygon set, an open dialog asks a vector file (Vectors Files (*.vec)). Cancel ends the "
    "command and leaves the window without a set.\n"
    "- \"Open vector file <path> error!\" when the file cannot be read; the window keeps no set.\n"
    "- \"Write file <path> error!\" when the rectangles cannot be written.",
    "The vector file chosen, when the window holds no polygon set.",
    "<name>_rect.vec, <name> being the vector file read now up to the first '.' of its file name; "
    "\"_rect.vec\" in the current folder when the set was already in the window."};

// Shown by Douglas Poly Simplify, which reads m_pVectorizer directly and so, unlike the other two
// commands, never offers a vector file.
constexpr const char kMsgVectorizeFirst[] = "Please do vectorization first!";
// The polygon number first offered in the value dialog; it is a double because AskValue edits a
// double, and PolygonNumberOf truncates it to the index.
constexpr double kDefaultSimplifyPolygon = 69.0;

} // namespace

void CQuorvaneView::OnImageShowVector()
{
    std::string chosen;
    // The window's set, or one read from a vector file whose path is written to chosen; null on
    // Cancel or when the file cannot be read.
    CGeomPolygon* pSet = GetPolygonSet(*this, &chosen, false);
    if (!pSet)
        return;
    // A set read just now is named after its file so that the drawing window's title shows it; a
    // set already in the window keeps its name.
    if (!chosen.empty())
        pSet->SetName(chosen);

    CWaitCursor wait;
    const std::string title = pSet->GetName();
    // The help places the drawing over the last image window, or, once that is closed, in a new
    // empty window sized to the polygons' extent; a null document draws nothing.
    const CImageWindowRef wnd = PolygonDrawingWindow(*this, *pSet, &title);
    CDibDoc* pDoc = wnd.Doc();
    if (!pDoc)
        return;
    // Element 0 of each ring is its shape class, used below as the overlay pen index.
    std::vector<std::vector<double>> rings;
    pSet->GetPolygonRings(&rings);
    // The negated range test also sends a NaN class to pen 0, since every comparison with NaN is
    // false.
    for (std::vector<double>& ring : rings) {
        // A class that names no overlay pen is drawn with the first.
        if (!ring.empty() && !(ring[0] >= 0.0 && ring[0] < kOverlayPenCount))
            ring[0] = 0.0;
        // The document's list only grows, so running the command twice on one window draws every
        // ring twice.
        pDoc->m_polylines.push_back(std::move(ring));
    }
    // The polygon numbers go on as labels, which the help places at each centroid.
    AddRegionLabels(pSet->m_nPolygons, pSet->m_pPolygons.get(), &pDoc->m_labels);
}

void CQuorvaneView::OnVectorDouglasSimplify()
{
    // Only the window's own set counts here, so a window without one stops at the message.
    if (!m_pVectorizer) {
        AfxMessageBox(kMsgVectorizeFirst, MB_ICONEXCLAMATION);
        return;
    }
    CWaitCursor wait;
    double value = kDefaultSimplifyPolygon;
    // The prompt is a default CValueInput's; PolygonNumberRule refuses numbers outside 0 to count
    // - 1 inside the dialog and asks again, and Cancel ends the command.
    if (!AskValue(CValueInput().m_strPrompt, value, PolygonNumberRule(*m_pVectorizer)))
        return;
    int number = 0;
    // Truncates value to the index, e.g. 3.8 gives polygon 3; false for a set without polygons,
    // after its out-of-range message.
    if (!PolygonNumberOf(*m_pVectorizer, value, &number))
        return;
    // Plots that polygon's outer ring as it is, in red, in the graph window.
    PlotPolygonRing(*this, *m_pVectorizer, number, false);
}

void CQuorvaneView::OnVectorRectangularFitting()
{
    std::string chosen;
    // Same source as Show Vector: the window's set, or a vector file whose path lands in chosen.
    CGeomPolygon* pSet = GetPolygonSet(*this, &chosen, true);
    if (!pSet)
        return;
    CWaitCursor wait;
    // A set without polygons, or without their array, ends here before a name is built, so no file
    // is written.
    if (pSet->m_nPolygons < 1 || !pSet->m_pPolygons)
        return;

    // With a file read now, e.g. roads.v2.vec gives roads_rect.vec, the name stopping at the first
    // dot of the file name.
    const std::string name = chosen.empty() ? std::string("_rect.vec") : OutputName(chosen, "_rect.vec");
    // Stops without writing when the output would overwrite the vector file read or the set's
    // image file.
    if (OutputReplacesInput(name, {chosen, pSet->GetImageFileName()}))
        return;

    std::vector<RegionPolygon> list;
    // Owns each vertex array that SetRectangleOutline leaves on a copy, so the arrays outlive the
    // write below and are released when the method returns.
    std::vector<std::unique_ptr<CPoint2D[]>> outlines;
    list.reserve(std::size_t(pSet->m_nPolygons));
    for (int i = 0; i < pSet->m_nPolygons; ++i) {
        RectSide sides[4];
        CPoint2D corners[5];
        // Fits polygon i, giving the four sides and the corner points that SetRectangleOutline
        // turns into the copy's outline.
        pSet->FitPolygonRectangle(i, sides, corners);
        RegionPolygon copy = pSet->m_pPolygons[std::size_t(i)];
        // The rectangle is the copy's whole outline: segments an earlier
        // shape analysis left on the record go first. A polygon without
        // vertices keeps its outline.
        if (copy.m_nVertices >= 1)
            copy.m_segments.clear();
        // A result above 0 means the copy now holds a new vertex array, which outlines takes over;
        // otherwise the copy keeps the outline it had.
        if (pSet->SetRectangleOutline(sides, corners, &copy) > 0)
            outlines.emplace_back(copy.m_pVertices);
        // Records stay in the set's order, one per polygon, fitted or not.
        list.push_back(std::move(copy));
    }
    // All records go out in one write, and only a negative result is reported.
    if (pSet->WriteVecPolygons(name, list) < 0)
        AfxMessageBox(MsgWriteFile(name), MB_ICONEXCLAMATION);
}

// ===========================================================================
// Bindings
// ===========================================================================

void RegisterVectorCommands([[maybe_unused]] CCommandRegistrar& r)
{
    // Vector commands
    r.Add(QV_HANDLER(OnImageShowVector), ECommandGuard::None, kShowVectorHelp);
    // Registered without a guard; the handler itself checks for a polygon set.
    r.Add(QV_HANDLER(OnVectorDouglasSimplify), ECommandGuard::None, kDouglasSimplifyHelp);
    r.Add(QV_HANDLER(OnVectorRectangularFitting), ECommandGuard::None, kRectangularFittingHelp);
}

} // namespace qv
