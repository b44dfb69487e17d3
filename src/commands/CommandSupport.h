// The pattern every analysis command follows, in one place:
//
//  1. the document-TIN guard (CheckDocumentTin), before any dialog;
//  2. the dialogs in their order: files in common file dialogs (AskOpenFile,
//     AskSaveFile, AskOpenFiles of platform/FileDialog.h, with the usual
//     flags below), parameters in the value dialog or a parameter dialog;
//     anything but OK ends the command at once and silently (no message,
//     nothing read or written);
//  3. values, asked one of three ways (AskValue, AskValueOrPreset and
//     AskValueUntil of platform/Dialogs.h), each with the rule of what the
//     command can use (CValueRule): the prompt itself refuses any other value
//     and asks again, or, where the command ends on a value by design, tells
//     the backend it ends there;
//  4. the work under the wait cursor (CWaitCursor, balanced on every way
//     out), timed where the command is timed (TimedRun: the elapsed-time box
//     right after the work);
//  5. the report: message boxes of the types below, status pane 0
//     (ShowStatus), image, graph or log windows, or a redraw of the TIN
//     (RedrawAfterTinChange);
//  6. everything made for the command freed on every way out (locals and
//     RAII only).
//
// Output names are derived inside the file-name part of a path only
// (OutputName), and an output that would replace one of the command's
// inputs is refused with a message (OutputReplacesInput).
#pragma once

#include "platform/Dialogs.h"
#include "platform/FileDialog.h"
#include "platform/Interaction.h"
#include "platform/Runtime.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

struct LanHeader;
class CErdasImage;

namespace qv {

class CQuorvaneView;

// ---------------------------------------------------------------------------
// The document-TIN guard

inline constexpr const char kMsgNoTinRead[] = "No TIN Read! Please load a TIN first!";

// True when the window's document holds a TIN of at least one triangle;
// otherwise shows kMsgNoTinRead (MB_ICONEXCLAMATION) and returns false, and
// the handler ends.
bool CheckDocumentTin(CQuorvaneView& view);

// ---------------------------------------------------------------------------
// File dialogs

// The flags of most file dialogs (open and save alike); the multiple
// selection of several files (no cap on the number of names).
inline constexpr unsigned kFileDialogFlags = OFN_OVERWRITEPROMPT;
inline constexpr unsigned kMultiSelectFlags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT;

// Filters shared by several commands (g_strImageFileFilter is in Dialogs.h).
inline constexpr const char kPointsFilter[] = "Points Files (*.pts)|*.pts|All Files (*.*)|*.*|";
inline constexpr const char kTinFilter[] = "TIN Files (*.tin)|*.tin|All Files (*.*)|*.*|";
inline constexpr const char kMaskFilter[] = "Mask Files (*.msk)|*.msk|All Files (*.*)|*.*|";
inline constexpr const char kTextFilter[] = "Text Files (*.txt)|*.txt|All Files (*.*)|*.*|";

// ---------------------------------------------------------------------------
// Help texts shared by several commands

// What a LAN file holds of a raster's place, for the pages of the commands
// that write a LAN file from a raster that lies on the map: the first when
// the output's name chooses its format, the second when it is always LAN.
inline constexpr const char kHelpLanPlace[] =
    "A LAN header holds the map origin and the cell sizes as 32-bit floats: at northings above 4,194,304 the "
    "origin rounds to a multiple of 0.5 m, above 8,388,608 to 1 m, and at zone-prefixed eastings such as "
    "32,500,000 to 2 m; a cell 0.1 wide becomes 0.100000001490116. Every reader places the cells of a LAN file "
    "where those floats put them, not always where the input has them ([[.lan]]). A LAN header holds no "
    "coordinate system, and a LAN file written from an input without a geotransform holds the map origin and "
    "the cell sizes 0: it places no cell, as its input does not.";
inline const std::string kHelpLanPlaceOrTif =
    std::string(kHelpLanPlace) + " A name not ending in .lan gives a GeoTIFF, which keeps every position exact.";
inline const std::string kHelpLanPlaceOnly =
    std::string(kHelpLanPlace) + " This command writes LAN files only, so its outputs keep no position finer "
                                 "than that.";

// The help line of a command that reads a list of rows beginning with a
// whole-number id (match pairs, id points) and says where its reading
// stopped: the message (qv::IdListStoppedText; szItem names one item,
// "point", "pair"), when it comes (a line of strList that is not a row of
// numbers) and strThen, what the command does then.
std::string HelpIdListStopped(const std::string& strList, const char* szItem, const std::string& strThen);

// ---------------------------------------------------------------------------
// Values

// The largest sigma of a smoothing kernel: the kernel reaches three sigmas
// from its centre, at most 46340 pixels (CImgProcess::GaussianKernel).
inline constexpr double kMaxSmoothingSigma = 15446.0;

// ---------------------------------------------------------------------------
// Message boxes
//
// Types: MB_OK (no icon) for most read and open failures of point, TIN and
// region files and for the elapsed-time box; MB_ICONHAND for the two
// "Failed to ..." boxes of the comparison and the shape export;
// MB_ICONEXCLAMATION for the guard, most composite messages and most
// failures of operations; MB_OKCANCEL for a few, the answer not consulted.

// An image the command works on or makes that cannot be had.
inline constexpr const char kMsgAllocImageFails[] = "Allocate Memory for Image Fails";

// The composite messages, joined from their fixed parts.
std::string MsgOpenFile(const std::string& path);        // "Open file " + path + " error!"
std::string MsgOpen(const std::string& what);            // "Open " + what + " error!"
std::string MsgWriteFile(const std::string& path);       // "Write file " + path + " error!"
std::string MsgCreateFile(const std::string& path);      // "Create file " + path + " error!"
std::string MsgReadPointsFile(const std::string& path);  // "Read points file " + path + " error!\n"
std::string MsgOpenPointFile(const std::string& path);   // "Open point file " + path + " error!"
std::string MsgOpenVectorFile(const std::string& path);  // "Open vector file " + path + " error!"
std::string MsgOpenMatchPointFile(const std::string& path);    // "Open match point file " + path + " error!"
std::string MsgOpenControlPointsFile(const std::string& path); // "Open control points file " + path + " error!"

// ---------------------------------------------------------------------------
// Missing heights
//
// A record of a points file whose z is the no-height value (kNoHeight,
// -4096) has no height: the commands that build, compare or summarise a
// surface leave it out and say how many they left out.

// "No point of " + path + " has a height: every z is -4096, the no-height
// value!", when nothing is left to work on.
std::string MsgNoHeightInPoints(const std::string& path);
// "<n> point(s) with no height (z = -4096) was/were left out of " + what
// + ".", for pane 0.
std::string NoHeightsLeftOut(std::int64_t n, const std::string& what);

// ---------------------------------------------------------------------------
// Status pane 0

// Shows the text in pane 0 of the main frame's status bar (through the
// view's status bar once it has one); it stays until the next text.
void ShowStatus(CQuorvaneView& view, const std::string& text);

// ---------------------------------------------------------------------------
// Timed runs

// Runs the work under the wait cursor, reading the clock before the cursor
// goes on and after it goes off, then shows the elapsed-time box ("Total
// hrs: %H mins: %M, secs: %S", MB_OK) and returns the work's result: the
// box comes before the handler looks at the result.
template <class Work>
auto TimedRun(Work&& work) -> std::invoke_result_t<Work&>
{
    const std::int64_t start = CurrentTime();
    if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
        {
            CWaitCursor wait;
            work();
        }
        ShowElapsedTime(start, CurrentTime());
    } else {
        auto result = [&] {
            CWaitCursor wait;
            return work();
        }();
        ShowElapsedTime(start, CurrentTime());
        return result;
    }
}

// ---------------------------------------------------------------------------
// Output and input names

// The path up to its file name's first '.', then the suffix, which carries
// its own extension ("_Diff.tin"): "data.v2/site.tin" gives
// "data.v2/site_Diff.tin"; a name without '.' gets the suffix appended
// ("site" gives "site_Diff.tin"). A '.' in a folder name never cuts.
std::string OutputName(const std::string& input, const std::string& suffix);
// The same, cut at the file name's last '.' (for the commands that do so).
std::string OutputNameAtLastDot(const std::string& input, const std::string& suffix);

// True, after "Output file " + output + " would replace an input file!"
// (MB_ICONEXCLAMATION), when the output names the same file as one of the
// inputs; the command then ends without writing. Empty inputs are skipped.
bool OutputReplacesInput(const std::string& output, std::initializer_list<std::string> inputs);
bool OutputReplacesInput(const std::string& output, const std::vector<std::string>& inputs);

// An input named from another input's path by the same rule (".orn",
// ".ini", ".gpt", ".txt" beside an image or project): the path up to its
// file name's first '.' plus the suffix; when that file does not exist but
// one whose name differs only in case does (".ORN" and ".orn"), that one.
std::string DerivedInputName(const std::string& input, const std::string& suffix);

// ---------------------------------------------------------------------------
// Raster geometry for the extent dialog

// The size, frame origin, map origin and cell sizes of a raster header, as
// the extent dialog's image wrappers take them.
CRasterFrame RasterFrameOf(const LanHeader& h);
// The same with the map origin and cell sizes the image keeps exactly
// beside its header (CErdasImage::GetMapGeometry).
CRasterFrame RasterFrameOf(const CErdasImage& image);
// A float answered in the extent dialog (its cell size and value fields
// hold 32-bit floats), widened to the double of its shortest decimal form:
// 0.7 typed stays 0.7 rather than 0.699999988079071. A decimal of up to six
// significant digits comes back exactly as typed.
double WidenEntered(float f);

// ---------------------------------------------------------------------------
// Redraw after the TIN changed

// Marks the document modified when bModified, then repaints the whole view
// at once and gives it the keyboard focus.
void RedrawAfterTinChange(CQuorvaneView& view, bool bModified);

} // namespace qv
