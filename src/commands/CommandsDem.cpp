// Utilities > DEM: DEMs from TINs and points, flat DEMs, ASCII grids and the
// hydrology model's input.
//
// Each section holds its handlers and their help topics; the binding list at
// the end of the file has one block per section (see CommandsTin.cpp for a
// built example and docs/ARCHITECTURE.md for the steps).
#include "commands/CommandGroups.h"
#include "commands/CommandRegistry.h"
#include "commands/CommandSupport.h"

#include "commands/GridPoints.h"
#include "commands/TopazGrid.h"
#include "erdasimg/ErdasImage.h"
#include "erdasimg/GdalSupport.h"
#include "erdasimg/PixelConvert.h"
#include "platform/AtomicReplace.h"
#include "platform/CLocale.h"
#include "shell/QuorvaneView.h"
#include "tin/TIN.h"
#include "tin/TINPoints.h"
#include "tin/TinFileIo.h"
#include "platform/RegularFile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

namespace qv {

// ===========================================================================
// DEM and grid conversions
// ===========================================================================
// Create DEM, Create DEM(from points), Generate Flat DEM, DEM to ASCII Grid,
// ASCII Grid to DEM, ASCII Grid to TOPAZ, DEM to Points(.pts), Points(.pts) to
// DEM

namespace {

constexpr const char kDemFilter[] = "DEM Files (*.dem)|*.dem|All Files (*.*)|*.*|";
constexpr const char kAsciiGridFilter[] = "ASCII Grid Files (*.asc)|*.asc|All Files (*.*)|*.*|";
// The value of cells no triangle covers in Create DEM.
constexpr double kUncoveredHeight = 230.0;

// The part of a DEM chosen in the extent dialog.
struct DemWindow {
    std::int64_t nFirstRow = 0;
    std::int64_t nFirstCol = 0;
    std::int64_t nRows = 0;
    std::int64_t nCols = 0;
};

// A whole number of cells from a quotient: NaN and negatives give 0,
// values past limit give limit.
std::int64_t ClampCells(double v, std::int64_t limit)
{
    if (!(v > 0.0))
        return 0;
    return v >= double(limit) ? limit : static_cast<std::int64_t>(v);
}

// A quotient of map distances in cells, taken as the whole number it lies
// within a millionth of a cell of: at map coordinates of millions a
// difference of two positions is off by a little in the last bits, and a
// count of 100 cells must not become 99.
double SnapCells(double q)
{
    const double whole = std::nearbyint(q);
    return std::fabs(q - whole) <= CTinPoints::kGridNodeTolerance ? whole : q;
}

// The cells of a DEM a rectangle {XStart, YStart, XEnd, YEnd} takes: the
// first row and column where its top-left corner lies, as many rows as
// whole cell heights fit in its height and as many columns as whole cell
// widths in its width (cells need not be square; a bound within a
// millionth of a cell of a cell edge counts as on that edge). A rectangle
// reaching past the DEM takes only the cells of the DEM it covers: its top
// and left are first cut at the DEM's top and left edges, and the rows and
// columns past the DEM's bottom and right edges are left out. The geometry
// places its cells (CheckMapGeometry): the width is positive, the height
// negative.
DemWindow DemWindowOf(const CErdasImage& dem, const double rect[4])
{
    const LanHeader& h = *dem.GetHeader();
    const CMapGeometry g = dem.GetMapGeometry();
    const double cx = g.dXCell, cy = -g.dYCell;
    // The rectangle's top and left in cells from the DEM's top and left
    // edges, its height and width in cells; cut at the DEM's top (left), the
    // rectangle reaches as far below (right of) that edge as its bottom
    // (right) lies.
    double top = SnapCells((g.dYMap - rect[3]) / cy), height = SnapCells((rect[3] - rect[1]) / cy);
    double left = SnapCells((rect[0] - g.dXMap) / cx), width = SnapCells((rect[2] - rect[0]) / cx);
    if (top < 0.0) {
        top = 0.0;
        height = SnapCells((g.dYMap - rect[1]) / cy);
    }
    if (left < 0.0) {
        left = 0.0;
        width = SnapCells((rect[2] - g.dXMap) / cx);
    }
    DemWindow w;
    w.nFirstRow = ClampCells(std::floor(top), h.IROWS);
    w.nFirstCol = ClampCells(std::floor(left), h.ICOLS);
    w.nRows = ClampCells(std::trunc(height), h.IROWS - w.nFirstRow);
    w.nCols = ClampCells(std::trunc(width), h.ICOLS - w.nFirstCol);
    return w;
}

// Asks the window of a DEM in the extent dialog, preset from where the DEM
// lies (XStart = XMAP, XEnd = XMAP + ICOLS x XCELL, YStart = YMAP + IROWS x
// YCELL, YEnd = YMAP, exact where the image keeps them); only the rectangle
// answered is used, its cells as DemWindowOf takes them. A rectangle that
// takes no cell of the DEM is refused at OK and the dialog stays open. False
// when the dialog was cancelled.
bool AskDemWindow(const CErdasImage& dem, const std::string& demPath, DemWindow* pWindow)
{
    CExtentInput dlg;
    dlg.m_fnCheckExtent = [&](const CExtentInput& answered) -> std::string {
        const double asked[4] = {answered.m_dXStart, answered.m_dYStart, answered.m_dXEnd, answered.m_dYEnd};
        const DemWindow w = DemWindowOf(dem, asked);
        if (w.nRows > 0 && w.nCols > 0)
            return {};
        return "The rectangle holds no cell of " + demPath + "!";
    };
    double rect[4]; // XStart, YStart, XEnd, YEnd
    if (dlg.InputExtentForImage(RasterFrameOf(dem), rect) != 0)
        return false;
    *pWindow = DemWindowOf(dem, rect);
    return true;
}

// Appends a map coordinate of an ASCII grid's header: 10 significant digits
// as every number of the grid, more when the coordinate needs them to keep
// six decimals (a zone-prefixed easting of 32500000.125 has 11).
void AppendCoordinate(std::string& text, double v)
{
    int nDigits = 10;
    if (std::isfinite(v) && std::fabs(v) >= 1.0)
        nDigits = std::clamp(static_cast<int>(std::floor(std::log10(std::fabs(v)))) + 1 + 6, 10, 17);
    AppendGeneralC(text, v, nDigits);
}

// True when cells of width dx and height dy (either sign) are square as far
// as a LAN header can tell, which holds cell sizes as 32-bit floats: the two
// round to the same float, or lie within a float's rounding of each other.
// A GeoTIFF's cell height worked out from its extent, a hair off its width,
// still makes square cells.
bool SquareCells(double dx, double dy)
{
    dx = std::fabs(dx);
    dy = std::fabs(dy);
    return static_cast<float>(dx) == static_cast<float>(dy)
           || std::fabs(dx - dy) <= std::ldexp(std::max(dx, dy), -std::numeric_limits<float>::digits);
}

// A one-band 32-bit float raster of cols x rows from a new image's header
// with the given map origin and cells (kept exactly beside the header);
// false, with nothing made, for a size that cannot be had (after
// kMsgNoMemoryForPoints, or the allocator's own message).
bool MakeFloatRaster(CErdasImage& img, double cols, double rows, double xmap, double ymap, double xcell,
                     double ycell)
{
    if (!(cols >= 1.0 && cols <= double(INT_MAX)) || !(rows >= 1.0 && rows <= double(INT_MAX)) ||
        !MemoryCanHold(std::uint64_t(cols) * std::uint64_t(rows) * sizeof(float))) {
        AfxMessageBox(kMsgNoMemoryForPoints, MB_ICONEXCLAMATION);
        return false;
    }
    LanHeader h = *img.GetHeader();
    h.IPACK = LAN_F32;
    h.NBANDS = 1;
    h.ICOLS = static_cast<std::int32_t>(cols);
    h.IROWS = static_cast<std::int32_t>(rows);
    h.MAPTYP = 0;
    if (img.CreateFromHeader(&h, true) != 1)
        return false;
    img.SetMapGeometry({xmap, ymap, xcell, ycell});
    return true;
}

// What the help of the DEM makers says of the cell size typed.
const std::string kHelpCellAsTyped =
    "The cell size field holds a 32-bit float; the DEM takes the decimal the field shows, so a cell size of up to "
    "six significant digits is held exactly as typed (0.7 is 0.7 in a GeoTIFF, not 0.699999988079071), one of "
    "more digits as the float rounds it (0.123456789 as 0.12345679).";

// A count of cells as a refusal gives it.
std::string CellCount(double n)
{
    return std::isfinite(n) ? FormatC("%.15g", n) : std::string("countless");
}

// The refusal of a rectangle whose XEnd or YEnd does not lie past its
// XStart or YStart.
constexpr const char kMsgNoCellInRectangle[] =
    "The rectangle holds no cell: XEnd must be greater than XStart and YEnd greater than YStart!";

// Why a DEM of cols x rows cells of the given size cannot be had (more
// columns or rows than a raster holds, more cells than the memory), or
// empty when it can.
std::string DemSizeRefusal(double cols, double rows, double cell)
{
    const std::string cells =
        "The rectangle holds " + CellCount(cols) + " x " + CellCount(rows) + " cells of " + FormatC("%.15g", cell);
    if (!(cols <= double(INT_MAX) && rows <= double(INT_MAX)))
        return cells + ", more than a DEM can hold (2147483647 columns or rows)!";
    const double bytes = cols * rows * double(sizeof(float));
    if (!MemoryCanHold(static_cast<std::uint64_t>(bytes)))
        return cells + ": a DEM of " + FormatC("%.0f", std::ceil(bytes / 1048576.0)) +
               " MB, more than the memory can hold!";
    return {};
}

// Create DEM's rectangle and cell size as answered, checked at OK: a grid
// that can be had, with a cell whose centre lies on the TIN. The refusal
// names the field its cause lies in: the cell size when the cells alone
// spoil the grid (more than can be had even over the part of the rectangle
// on the TIN's extent; cells whose centres all miss the part of the TIN the
// rectangle holds), the rectangle (XStart) otherwise.
std::string CreateDemRefusal(const CTin& tin, const std::string& tinPath, const std::string& demPath,
                             const CExtentInput& answered, int* pFocusId)
{
    const double cell = WidenEntered(answered.m_fCellSize);
    const double rect[4] = {answered.m_dXStart, answered.m_dYStart, answered.m_dXEnd, answered.m_dYEnd};
    auto cellRefusal = [pFocusId](std::string text) {
        *pFocusId = CExtentInput::kCellSizeId;
        return text;
    };
    const CTin::CDemGrid grid = CTin::DemGridOf(cell, rect);
    switch (grid.eFit) {
    case CTin::EDemGridFit::Fits:
        break;
    case CTin::EDemGridFit::BadCell:
        return cellRefusal(kMsgEnterPositiveNumber);
    case CTin::EDemGridFit::NoCell:
        return kMsgNoCellInRectangle;
    case CTin::EDemGridFit::TooManyCells:
    case CTin::EDemGridFit::TooLarge: {
        const std::string refusal = DemSizeRefusal(grid.dCols, grid.dRows, cell);
        const double* e = tin.GetExtent(); // xmin, xmax, ymin, ymax
        const double onTin[4] = {std::max(rect[0], e[0]), std::max(rect[1], e[2]), std::min(rect[2], e[1]),
                                 std::min(rect[3], e[3])};
        const CTin::EDemGridFit fitOnTin = CTin::DemGridOf(cell, onTin).eFit;
        if (fitOnTin == CTin::EDemGridFit::TooManyCells || fitOnTin == CTin::EDemGridFit::TooLarge)
            return cellRefusal(refusal);
        return refusal;
    }
    }
    if (tin.DemMeetsTin(demPath, cell, rect))
        return {};
    if (!tin.MeetsBox(rect))
        return "The rectangle holds no part of " + tinPath + "!";
    // The rectangle holds a part of the TIN that no cell's centre lies on.
    const double width = rect[2] - rect[0], height = rect[3] - rect[1];
    if (cell > width || cell > height)
        return cellRefusal("The cell size " + FormatC("%.15g", cell) + " is larger than the rectangle (" +
                           FormatC("%.15g", width) + " x " + FormatC("%.15g", height) + "): no cell's centre lies on " +
                           tinPath + "!");
    return cellRefusal("No cell of " + FormatC("%.15g", cell) + " has its centre on " + tinPath +
                       ": a smaller cell size is needed for the part of it the rectangle holds!");
}

// Generate Flat DEM's rectangle and cell size as answered, checked at OK:
// its width and height divided by the cell and rounded give at least one
// cell each, a grid that can be had. The refusal names the cell size when
// another cell size makes the grid one that can be had, the rectangle
// (XStart) when none does.
std::string FlatDemRefusal(const CExtentInput& answered, int* pFocusId)
{
    const double cell = WidenEntered(answered.m_fCellSize);
    const double width = answered.m_dXEnd - answered.m_dXStart, height = answered.m_dYEnd - answered.m_dYStart;
    if (!(width > 0.0) || !(height > 0.0))
        return kMsgNoCellInRectangle;
    auto cellsOf = [](double side, double c) { return std::trunc(side / c + 0.5); };
    const double cols = cellsOf(width, cell), rows = cellsOf(height, cell);
    if (!(cols >= 1.0) || !(rows >= 1.0)) {
        *pFocusId = CExtentInput::kCellSizeId;
        return "The rectangle holds no cell of " + FormatC("%.15g", cell) +
               ": its width and height must be at least half a cell!";
    }
    std::string refusal = DemSizeRefusal(cols, rows, cell);
    // The largest cell the field holds gives the fewest cells.
    constexpr double kLargestCell = std::numeric_limits<float>::max();
    if (!refusal.empty()
        && DemSizeRefusal(cellsOf(width, kLargestCell), cellsOf(height, kLargestCell), kLargestCell).empty())
        *pFocusId = CExtentInput::kCellSizeId;
    return refusal;
}

const HelpTopic kCreateDemHelp{
    0, 0, "Create DEM",
    "Samples a TIN file at the centres of a regular grid of cells into a DEM of 32-bit floats. Cells whose "
    "centre lies in no triangle hold 230.0, which the DEM does not declare as no-data (230 can be a real "
    "height): a GIS and [[32793]] read those cells as heights of 230. A name ending in .lan gives a LAN file, "
    "any other a GeoTIFF. "
    "A GeoTIFF holds the grid's corner and cell size exactly. A LAN header holds them as 32-bit floats "
    "(at an easting of 32,500,000 that is to 2 m), so a LAN DEM's cells are sampled where its header puts "
    "them, which may be off the extent typed.",
    "- An open dialog asks the TIN (.tin), a save dialog the DEM (a name without extension gets \".DEM\").\n"
    "- The status bar shows \"Reading TIN from <path>\" and \"Done reading TIN.\"; the TIN reader's own message "
    "(\"Open file <path> error!\", \"ReadTIN: Read TIN error!\" ...) ends the command when the TIN cannot be "
    "read.\n"
    "- The extent dialog shows the TIN's extent rounded out by one unit and the cell size 1; the DEM has as many "
    "columns and rows as cells are needed to cover the rectangle (a part cell counts whole). " + kHelpCellAsTyped +
    " OK refuses a rectangle and cell size the DEM cannot be made of, and the dialog stays open with the field "
    "of the cause focused (named in qvrun's transcript): \"The rectangle holds no cell: XEnd must be greater "
    "than XStart and YEnd greater than YStart!\" (XStart); \"The rectangle holds <columns> x <rows> cells of "
    "<size>, more than a DEM can hold (2147483647 columns or rows)!\" or \"The rectangle holds <columns> x "
    "<rows> cells of <size>: a DEM of <n> MB, more than the memory can hold!\" (Cell Size when cells of that "
    "size are too many even over the part of the rectangle on the TIN's extent, XStart otherwise); \"The "
    "rectangle holds no part of <TIN path>!\" (XStart) when no triangle lies in the rectangle. When the "
    "rectangle holds a part of the TIN but no cell has its centre on it (the DEM would hold 230.0 only), the "
    "cell size is refused (Cell Size): \"The cell size <size> is larger than the rectangle (<width> x "
    "<height>): no cell's centre lies on <TIN path>!\" for a cell wider or higher than the rectangle (its one "
    "column or row reaches past it), else \"No cell of <size> has its centre on <TIN path>: a smaller cell "
    "size is needed for the part of it the rectangle holds!\". A centre on the TIN's border lies on it: one "
    "row of cells whose centres lie on the TIN's bottom edge is taken.\n"
    "- The elapsed-time box follows the writing; \"Failed to create the DEM!\" when the DEM cannot be made "
    "(after \"Out of memory.\") or written (after the writer's \"Write file <path> error!\").",
    "A TIN file (.tin).", "The DEM (.dem as GeoTIFF, or .lan)."};

const HelpTopic kCreateDemFromPointsHelp{
    0, 0, "Create DEM(from points)",
    "Runs Text Points(XYZ) to Bin, Create TIN and Create DEM one after the other, each with all its dialogs and "
    "messages; nothing is handed from one step to the next, and cancelling one step does not stop the next.",
    "The dialogs of [[32787]], then those of [[32781]], then those of [[32802]].",
    "A text list of points; a points file; a TIN file.", "A points file, a TIN file and a DEM."};

const HelpTopic kFlatDemHelp{
    0, 0, "Generate Flat DEM",
    "Writes a DEM of 32-bit floats that holds one height everywhere, over a rectangle divided into square "
    "cells. The map origin is the outer top-left corner of the rectangle, as in every DEM the program writes.",
    "- The extent dialog first (-1 to 1 on both axes, cell size 1); the value under \"Z Value:\" (0 at first) "
    "is the height. The rectangle's width and height are divided by the cell size and rounded to whole "
    "cells, half a cell up: a side from half a cell to less than one and a half makes one cell (0.6 of a cell "
    "and one cell among them). " + kHelpCellAsTyped +
    " OK refuses a rectangle and cell size the DEM cannot be made of, and the dialog stays open with the field "
    "of the cause focused (named in qvrun's transcript): \"The rectangle holds no cell: XEnd must be greater "
    "than XStart and YEnd greater than YStart!\" (XStart); \"The rectangle holds no cell of <size>: its width "
    "and height must be at least half a cell!\" (Cell Size); \"The rectangle holds <columns> x <rows> cells of "
    "<size>, more than a DEM can hold (2147483647 columns or rows)!\" or \"The rectangle holds <columns> x "
    "<rows> cells of <size>: a DEM of <n> MB, more than the memory can hold!\" (Cell Size when a larger cell "
    "makes a DEM that can be had, XStart for a rectangle too large for any cell).\n"
    "- A save dialog asks the DEM (a name without extension gets \".dem\").\n"
    "- \"Can not allocate memory for points!\\n\" or \"Out of memory.\" when the DEM cannot be had after all; "
    "\"Write file <path> error!\" when the DEM cannot be written.",
    "Nothing.", "The DEM (.dem as GeoTIFF, or .lan)."};

const HelpTopic kDemToAsciiHelp{
    0, 0, "DEM to ASCII Grid",
    "Writes a window of a DEM as an ESRI ASCII grid: the header lines ncols, nrows, xllcorner, yllcorner, "
    "cellsize and NODATA_value -4096, then one line per row from the top, values separated by one blank, "
    "10 significant digits (xllcorner and yllcorner with more where they need them to keep six decimals). "
    "A DEM whose cells are not square (their width and height differ by more than a LAN header's 32-bit "
    "floats can tell) gets the lines \"dx\" (the width) and \"dy\" (the height) in place of cellsize, which "
    "GIS tools and [[32869]] read; [[32817]] takes cellsize only. "
    "The DEM's map origin is taken as the outer top-left corner of its top-left pixel (as in every DEM the "
    "program writes and in GeoTIFF), exactly as the DEM's file holds it, so the grid covers exactly the cells "
    "of the window. A cell that holds the no-data value its band declares (a GeoTIFF's, for example) is "
    "written as -4096; every other value is written as it is (a LAN DEM declares none).",
    "- An open dialog asks the DEM, a save dialog the grid (a name without extension gets \".asc\").\n"
    "- The extent dialog shows the DEM's map extent; only the rectangle is used (a bound within a millionth "
    "of a cell of a cell edge counts as that edge), its rows counted in the cell height and its columns in the "
    "cell width. A rectangle reaching past the DEM takes only the cells of the DEM it covers: its top and left "
    "are cut at the DEM's top and left edges, and rows and columns past the DEM's bottom and right edges are "
    "left out. One that holds no cell of the DEM is refused with \"The rectangle holds no cell of <path>!\" "
    "(the dialog stays open). Cancel writes nothing.\n"
    "- The reader's message when the DEM cannot be read; \"<path> has no north-up map geometry (<cause>)!\" "
    "when the DEM's geotransform has rotation terms, rows running north, columns running west or a cell size "
    "that is zero or not a number, the cause naming which (see [[.tif]]) (no cell of it lies where a grid "
    "could put it; nothing is written); \"Write file <path> "
    "error!\" when the grid cannot be written.",
    "A DEM (any raster the program reads).", "An ASCII grid (.asc)."};

const HelpTopic kAsciiToDemHelp{
    0, 0, "ASCII Grid to DEM",
    "Reads an ESRI ASCII grid into a one-band DEM of 64-bit floats and writes it (LAN for a name ending in "
    ".lan, GeoTIFF otherwise). A grid that ends early gets its NODATA_value in the missing cells. A GeoTIFF "
    "holds the grid's corner and cell size exactly, a LAN header as 32-bit floats. A GeoTIFF declares the "
    "grid's NODATA_value as its band's no-data value (-9999 for a grid without one that ends early), so "
    "[[32793]] and a GIS take those cells for no height; a LAN file has no place for one.",
    "- An open dialog asks the grid (.asc), a save dialog the DEM (a name without extension gets \".lan\").\n"
    "- \"Conversion from ASCII Grid to DEM failed\" when the grid cannot be read or is no regular file (a pipe "
    "or a device, refused before it is opened); \"Write file <path> error!\" when the DEM cannot be written.",
    "An ASCII grid (.asc).", "The DEM (.lan, or GeoTIFF)."};

const HelpTopic kAsciiToTopazHelp{
    0, 0, "ASCII Grid to TOPAZ",
    "Rewrites an ESRI ASCII grid as the elevation input of the TOPAZ hydrology model: the file \"DEDNM.INP\" in "
    "the grid's folder, one value per line with six decimals, rows from the top. The header lines are read by "
    "keyword (NODATA_value may be missing); the no-data value is copied like any other value. An existing "
    "DEDNM.INP is replaced only by a whole new one.",
    "- An open dialog asks the grid (.asc).\n"
    "- \"Open file <path> error!\" when the grid cannot be opened or DEDNM.INP cannot be created.\n"
    "- \"Conversion from ASCII Grid to TOPAZ failed\" when the grid is no regular file (a pipe or a device), "
    "the header lacks ncols or nrows, holds a keyword "
    "other than ncols, nrows, xllcorner, xllcenter, yllcorner, yllcenter, cellsize and NODATA_value (in any "
    "case) or a value that is no number, or the grid holds fewer values than it declares or a value that is "
    "no number; \"Write file <path> error!\" when DEDNM.INP cannot be written.",
    "An ASCII grid (.asc).", "DEDNM.INP in the grid's folder."};

const HelpTopic kDemToPointsHelp{
    0, 0, "DEM to Points(.pts)",
    "Writes a window of a DEM as a points file: one record per cell at the cell's centre (the DEM's map origin "
    "is taken as the outer corner of its top-left pixel, exactly as the DEM's file holds it), row by row from "
    "the top, z the cell's value and w 1.0; the header holds the window's centre extent and the cell sizes "
    "(dy positive for a north-up DEM). A cell that holds the no-data value its band declares (a GeoTIFF's, "
    "for example) is no height: it gives its record with z -4096, as [[32793]] writes it, and [[32799]] "
    "takes it back as no height; every other value is written as it is (a LAN DEM declares none).",
    "- An open dialog asks the DEM, a save dialog the points file (a name without extension gets \".pts\").\n"
    "- The extent dialog shows the DEM's map extent; only the rectangle is used (a bound within a millionth "
    "of a cell of a cell edge counts as that edge), its rows counted in the cell height and its columns in the "
    "cell width. A rectangle reaching past the DEM takes only the cells of the DEM it covers: its top and left "
    "are cut at the DEM's top and left edges, and rows and columns past the DEM's bottom and right edges are "
    "left out. One that holds no cell of the DEM is refused with \"The rectangle holds no cell of <path>!\" "
    "(the dialog stays open). Cancel writes nothing.\n"
    "- \"<path> has no north-up map geometry (<cause>)!\" when the DEM's geotransform has rotation terms, "
    "rows running north, columns running west or a cell size that is zero or not a number, the cause naming "
    "which (see [[.tif]]); nothing is written.\n"
    "- \"Create file <path> error!\" or \"Write file <path> error!\" when the points file cannot be written; "
    "\"Can not allocate memory for points!\\n\" for a window of more records than a points file holds.",
    "A DEM (any raster the program reads).", "A points file (.pts)."};

const HelpTopic kPointsToDemHelp{
    0, 0, "Points(.pts) to DEM",
    "Turns a regular grid of points into a DEM of 32-bit floats with one pixel per grid node: the spacing and "
    "the extent come from the file's header (the absolute spacings, the y bounds put in order), not from the "
    "points. Each point sets the pixel it falls in (the later of two in one pixel wins); points beyond the "
    "raster, which reaches half a spacing past that extent, are left out, and pixels no point reaches hold "
    "-4096, the no-height value. A point whose z is -4096 has no height: it sets no pixel, so its pixel holds "
    "-4096 too unless another point gives it a height. A GeoTIFF declares -4096 as its "
    "band's no-data value, so a GIS and [[32793]] take those pixels (a lake in the grid, a void of the DEM "
    "the points came from) for no height and leave them out of its statistics; a LAN file has no place for "
    "one and holds -4096 as it is. A GeoTIFF holds the grid's corner exactly; a LAN header holds it as 32-bit "
    "floats, and the points go to the pixels as that header places them.",
    "- An open dialog asks the points file, a save dialog the DEM (a name without extension gets \".dem\").\n"
    "- \"Read points file error!\\n\" when the points cannot be read; \"Can not allocate memory for points!\\n\" "
    "when the spacing is 0 or the raster too large; \"Write file <path> error!\" when the DEM cannot be written.",
    "A points file (.pts).", "The DEM (.dem as GeoTIFF, or .lan)."};

} // namespace

void CQuorvaneView::OnDemCreate()
{
    std::string tinPath, demPath;
    if (!AskOpenFile(tinPath, kTinFilter, {}, {}, OFN_FILEMUSTEXIST))
        return;
    if (!AskSaveFile(demPath, kDemFilter, {}, "DEM", kFileDialogFlags))
        return;
    ShowStatus(*this, "Reading TIN from " + tinPath);
    CTin tin;
    {
        CWaitCursor wait;
        if (tin.ReadTinFile(tinPath) < 0)
            return;
        ShowStatus(*this, "Done reading TIN.");
        if (tin.IndexTinFile(tinPath) < 0)
            return;
    }
    const double* e = tin.GetExtent();
    const double ext[4] = {e[0], e[1], e[2], e[3]};
    double rect[4];
    float cell = 1.0f;
    CExtentInput dlg;
    dlg.m_fnCheckFields = [&](const CExtentInput& answered, int* pFocusId) {
        return CreateDemRefusal(tin, tinPath, demPath, answered, pFocusId);
    };
    if (dlg.InputExtent(ext, rect, &cell) != 0 || !(cell > 0.0f))
        return;
    int result = 0;
    {
        CWaitCursor wait;
        result = tin.CreateDem(demPath, WidenEntered(cell), rect, kUncoveredHeight);
    }
    if (result < 0)
        AfxMessageBox("Failed to create the DEM!", MB_ICONEXCLAMATION);
}

void CQuorvaneView::OnDemCreateFromPoints()
{
    // Three commands in turn, each with its own dialogs: a Cancel ends only
    // the step it belongs to.
    OnPointsTextXyzToBin();
    OnTinCreate();
    OnDemCreate();
}

void CQuorvaneView::OnDemGenerateFlat()
{
    CExtentInput dlg;
    dlg.SetValueLabel("Z Value:");
    dlg.m_fnCheckFields = FlatDemRefusal;
    const double zero[4] = {0.0, 0.0, 0.0, 0.0};
    double rect[4];
    float cell = 1.0f;
    if (dlg.InputExtent(zero, rect, &cell) != 0 || !(cell > 0.0f))
        return;
    const double z = dlg.GetValue();
    std::string demPath;
    if (!AskSaveFile(demPath, kDemFilter, {}, "dem", kFileDialogFlags))
        return;

    CWaitCursor wait;
    const double c = WidenEntered(cell);
    const double rows = std::trunc((rect[3] - rect[1]) / c + 0.5);
    const double cols = std::trunc((rect[2] - rect[0]) / c + 0.5);
    CErdasImage dem;
    // The map origin is the rectangle's outer top-left corner.
    if (!MakeFloatRaster(dem, cols, rows, rect[0], rect[3], c, -c))
        return;
    dem.Fill(z);
    dem.WriteImage(demPath);
}

void CQuorvaneView::OnDemToAsciiGrid()
{
    std::string demPath, ascPath;
    if (!AskOpenFile(demPath, kDemFilter, {}, {}, kFileDialogFlags))
        return;
    if (!AskSaveFile(ascPath, kAsciiGridFilter, {}, "asc", kFileDialogFlags))
        return;
    CErdasImage dem;
    if (dem.Open(demPath) < 0 || !dem.CheckMapGeometry(demPath))
        return;
    // The map origin is the outer corner of the top-left pixel, as the
    // program's own DEMs and GeoTIFF files have it, and exact as far as the
    // DEM's file holds it.
    const CMapGeometry g = dem.GetMapGeometry();
    DemWindow w;
    if (!AskDemWindow(dem, demPath, &w))
        return;

    CWaitCursor wait;
    CAtomicReplace file(ascPath);
    // GDAL reads the grid with the side file beside it: an earlier grid's
    // (a GIS's statistics of it) does not outlive that grid.
    file.SetSideFileSuffix(kGdalSideFileSuffix);
    std::FILE* fp = file.Create() ? file.Stream() : nullptr;
    bool ok = fp != nullptr;
    std::string text;
    const auto flush = [&] {
        ok = ok && std::fwrite(text.data(), 1, text.size(), fp) == text.size();
        text.clear();
    };
    const auto line = [&](const char* key, double v) {
        text += key;
        AppendCoordinate(text, v);
        text += '\n';
    };
    line("ncols ", double(w.nCols));
    line("nrows ", double(w.nRows));
    line("xllcorner ", g.dXMap + double(w.nFirstCol) * g.dXCell);
    line("yllcorner ", g.dYMap + double(w.nFirstRow + w.nRows) * g.dYCell);
    // Cells that are not square get their width and height (GDAL reads both).
    if (SquareCells(g.dXCell, g.dYCell)) {
        line("cellsize ", g.dXCell);
    } else {
        line("dx ", g.dXCell);
        line("dy ", std::fabs(g.dYCell));
    }
    line("NODATA_value ", kNoHeight);
    for (std::int64_t r = 0; r < w.nRows && ok; ++r) {
        for (std::int64_t c = 0; c < w.nCols; ++c) {
            double v = 0.0;
            dem.GetPixel(0, int(w.nFirstRow + r), int(w.nFirstCol + c), &v);
            // A cell holding the band's declared no-data value is no height.
            if (dem.IsNoDataValue(0, v))
                v = kNoHeight;
            if (c > 0)
                text += ' ';
            AppendGeneralC(text, v, 10);
        }
        text += '\n';
        if (text.size() >= (1u << 20))
            flush();
    }
    flush();
    if (!ok || !file.Commit()) {
        file.Abort();
        AfxMessageBox(MsgWriteFile(ascPath), MB_ICONEXCLAMATION);
    }
}

void CQuorvaneView::OnDemAsciiGridToDem()
{
    std::string ascPath, demPath;
    if (!AskOpenFile(ascPath, kAsciiGridFilter, {}, {}, kFileDialogFlags))
        return;
    if (!AskSaveFile(demPath, "DEM Files (*.lan)|*.lan|All Files (*.*)|*.*|", {}, "lan", kFileDialogFlags))
        return;
    CErdasImage dem;
    int result = 0;
    {
        CWaitCursor wait;
        result = dem.ReadAsciiGrid(ascPath);
    }
    if (result < 0) {
        AfxMessageBox("Conversion from ASCII Grid to DEM failed", MB_ICONEXCLAMATION);
        return;
    }
    CWaitCursor wait;
    dem.WriteImage(demPath);
}

void CQuorvaneView::OnDemAsciiGridToTopaz()
{
    std::string ascPath;
    if (!AskOpenFile(ascPath, kAsciiGridFilter, {}, {}, kFileDialogFlags))
        return;
    const std::filesystem::path folder = std::filesystem::path(ascPath).parent_path();
    const std::string outPath = (folder / "DEDNM.INP").string();
    // Only a regular file ends: a pipe or a device could feed header lines
    // without end (and opening a pipe waits for its writer), so it is refused
    // before it is opened.
    bool bNotRegular = false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> grid(OpenRegularFile(ascPath, "rb", &bNotRegular), &std::fclose);
    if (bNotRegular) {
        AfxMessageBox("Conversion from ASCII Grid to TOPAZ failed", MB_ICONEXCLAMATION);
        return;
    }
    if (!grid) {
        AfxMessageBox(MsgOpenFile(ascPath), MB_ICONEXCLAMATION);
        return;
    }
    CAtomicReplace out(outPath);
    if (!out.Create() || !out.Stream()) {
        AfxMessageBox(MsgOpenFile(outPath), MB_ICONEXCLAMATION);
        return;
    }
    int result = 0;
    {
        CWaitCursor wait;
        result = WriteTopazDem(grid.get(), out.Stream());
    }
    if (result == -1 || result == -2) {
        out.Abort();
        AfxMessageBox("Conversion from ASCII Grid to TOPAZ failed", MB_ICONEXCLAMATION);
    } else if (result < 0 || !out.Commit()) {
        out.Abort();
        AfxMessageBox(MsgWriteFile(outPath), MB_ICONEXCLAMATION);
    }
}

void CQuorvaneView::OnDemToPoints()
{
    std::string demPath, ptsPath;
    if (!AskOpenFile(demPath, kDemFilter, {}, {}, kFileDialogFlags))
        return;
    if (!AskSaveFile(ptsPath, kPointsFilter, {}, "pts", kFileDialogFlags))
        return;
    CErdasImage dem;
    int opened = 0;
    {
        CWaitCursor wait;
        opened = dem.Open(demPath);
    }
    if (opened < 0 || !dem.CheckMapGeometry(demPath))
        return;
    DemWindow w;
    if (!AskDemWindow(dem, demPath, &w))
        return;
    if (w.nRows * w.nCols > INT_MAX) {
        AfxMessageBox(kMsgNoMemoryForPoints, MB_ICONEXCLAMATION);
        return;
    }

    CWaitCursor wait;
    tinio::CPointsFileWriter file;
    if (!file.Open(ptsPath)) {
        AfxMessageBox(MsgCreateFile(ptsPath), MB_ICONEXCLAMATION);
        return;
    }
    // Pixel (r, c) stands for the point at its centre.
    const CMapGeometry g = dem.GetMapGeometry();
    const double xcell = g.dXCell, ycell = g.dYCell;
    const double x0 = g.dXMap + (double(w.nFirstCol) + 0.5) * xcell;
    const double y0 = g.dYMap + (double(w.nFirstRow) + 0.5) * ycell;
    bool ok = true;
    for (std::int64_t r = 0; r < w.nRows && ok; ++r) {
        const double y = y0 + double(r) * ycell;
        for (std::int64_t c = 0; c < w.nCols && ok; ++c) {
            double z = 0.0;
            dem.GetPixel(0, int(w.nFirstRow + r), int(w.nFirstCol + c), &z);
            // A cell holding the band's declared no-data value is no height;
            // it still gives its record.
            if (dem.IsNoDataValue(0, z))
                z = kNoHeight;
            ok = file.Add(x0 + double(c) * xcell, y, z, 1.0);
        }
    }
    const double x1 = x0 + double(w.nCols - 1) * xcell, y1 = y0 + double(w.nRows - 1) * ycell;
    if (!ok || !file.Finish(x0, y0, x1, y1, xcell, -ycell))
        AfxMessageBox(MsgWriteFile(ptsPath), MB_ICONEXCLAMATION);
}

void CQuorvaneView::OnDemPointsToDem()
{
    std::string ptsPath, demPath;
    if (!AskOpenFile(ptsPath, kPointsFilter, {}, "pts", kFileDialogFlags))
        return;
    if (!AskSaveFile(demPath, kDemFilter, {}, "dem", kFileDialogFlags))
        return;

    CWaitCursor wait;
    CTinPoints points;
    if (points.Load(ptsPath) != 1) {
        AfxMessageBox("Read points file error!\n", MB_OK);
        return;
    }
    double ext[6], dx = 0.0, dy = 0.0;
    points.GetExtent(ext);
    points.GetCellSize(&dx, &dy);
    const double adx = std::fabs(dx), ady = std::fabs(dy);
    const double xmin = ext[0], xmax = ext[1], ymin = ext[2], ymax = ext[3];
    // One pixel per grid node from edge to edge, the node count rounded.
    const double rows = std::trunc((ymax - ymin) / ady + 1.5);
    const double cols = std::trunc((xmax - xmin) / adx + 1.5);
    const double left = xmin - adx / 2.0, top = ymax + ady / 2.0;
    CErdasImage dem;
    if (!(adx > 0.0) || !(ady > 0.0) || !MakeFloatRaster(dem, cols, rows, left, top, adx, -ady)) {
        if (!(adx > 0.0) || !(ady > 0.0))
            AfxMessageBox(kMsgNoMemoryForPoints, MB_ICONEXCLAMATION);
        return;
    }
    // Pixels no point reaches are no height, and a GeoTIFF says so.
    dem.Fill(kNoHeight);
    dem.SetNoDataValue(0, kNoHeight);
    const int nRows = dem.GetHeader()->IROWS, nCols = dem.GetHeader()->ICOLS;
    // Each point goes to the pixel it lies in as the file says where the
    // pixels are (a LAN header in floats).
    const CMapGeometry g = MapGeometryForPath(dem.GetMapGeometry(), demPath);
    for (int i = 0; i < points.GetCount(); ++i) {
        const TinPoint* p = points.GetPoint(i);
        // A point without a height leaves its pixel as it is (no height,
        // unless another point gives it one).
        if (p->z == kNoHeight)
            continue;
        const double r = (g.dYMap - p->y) / -g.dYCell, c = (p->x - g.dXMap) / g.dXCell;
        if (!(r >= 0.0 && r < nRows && c >= 0.0 && c < nCols))
            continue;
        dem.SetPixel(0, static_cast<int>(r), static_cast<int>(c), static_cast<float>(p->z));
    }
    dem.WriteImage(demPath);
}

// ===========================================================================
// Bindings
// ===========================================================================

void RegisterDemCommands(CCommandRegistrar& r)
{
    // DEM and grid conversions
    r.Add(QV_HANDLER(OnDemCreate), ECommandGuard::None, kCreateDemHelp);
    r.Add(QV_HANDLER(OnDemCreateFromPoints), ECommandGuard::None, kCreateDemFromPointsHelp);
    r.Add(QV_HANDLER(OnDemGenerateFlat), ECommandGuard::None, kFlatDemHelp);
    r.Add(QV_HANDLER(OnDemToAsciiGrid), ECommandGuard::None, kDemToAsciiHelp);
    r.Add(QV_HANDLER(OnDemAsciiGridToDem), ECommandGuard::None, kAsciiToDemHelp);
    r.Add(QV_HANDLER(OnDemAsciiGridToTopaz), ECommandGuard::None, kAsciiToTopazHelp);
    r.Add(QV_HANDLER(OnDemToPoints), ECommandGuard::None, kDemToPointsHelp);
    r.Add(QV_HANDLER(OnDemPointsToDem), ECommandGuard::None, kPointsToDemHelp);
}

} // namespace qv
