// The Matching menu (its Exams also under Utilities > Exams): commands that
// forward to the view's stereo pair, the matching exam and the segments
// profile; photo-based matching; feature-point matching; region disparity,
// object points and transformation fits.
//
// Each section holds its handlers and their help topics; the binding list at
// the end of the file has one block per section (see CommandsTin.cpp for a
// built example and docs/ARCHITECTURE.md for the steps).
#include "commands/CommandGroups.h"
#include "commands/CommandRegistry.h"
#include "commands/CommandSupport.h"
#include "commands/GroundGridMatching.h"
#include "commands/MatchingExam.h"
#include "commands/MatchingForwarderHelp.h"
#include "commands/MultiModelMatch.h"

#include "dib/DibDoc.h"
#include "dib/DibView.h"
#include "photogrammetry/AerialPhoto.h"
#include "photogrammetry/StereoPair.h"
#include "shell/QuorvaneView.h"
#include "tin/TINPoints.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands/PlateTicks.h"
#include "dib/DibDoc.h"
#include "dib/DibView.h"
#include "numerics/Geometry.h"
#include "photogrammetry/PlateDetection.h"
#include "platform/AtomicReplace.h"
#include "platform/PathName.h"

#include <cstdio>
#include <sys/stat.h>

// Region disparity and object points; transformation fits
#include "geometry/GeomPolygon.h"
#include "numerics/DoubleMatrix.h"
#include "photogrammetry/TransformEstimation.h"

#include <memory>

// Ground points and feature-point matching
#include "commands/PolygonSetSupport.h"
#include "numerics/NumericCast.h"
#include "platform/CLocale.h"
#include "platform/RegularFile.h"
#include "platform/TextScan.h"

#include <algorithm>
#include <cstddef>
#include <functional>

namespace qv {

// ===========================================================================
// Template matching and plate check
// ===========================================================================
// Template Matching, Exams > Check Plate

namespace {

// Description of the control-point file shared by both plate topics: it is appended to the image
// sentence of each topic's reads text, so the format is told in one place and an edit here changes
// the Template Matching and Check Plate help alike.
constexpr const char kPlateControlFile[] =
    "The control-point file beside the image: the image's path up to the first '.' of its file name, then "
    "\".txt\" (for scan.01.lan the file scan.txt). A first line with the number of pairs (3 to 40) and the "
    "level whose ticks refit the transform (0 to 9), then one line per pair: plate x, plate y, image column, "
    "image row. The plate-to-image affine transform is fitted to the pairs.";

// Help topic bound to OnMatchTemplateMatching. As in every HelpTopic of this file, the two zero
// values are followed by the title, the description, the dialogs and messages, what is read and
// what is written. The messages follow the handler's order of steps: the cell-width refusal comes
// before the window and the log, and the control-point failure comes after the window opens, so a
// change of that order must be told here too.
const HelpTopic kTemplateMatchingHelp{
    0, 0, "Template Matching",
    "Finds the ticks of the calibration plate's levels 8 and 9 in a scanned plate image. Each tick's position "
    "is predicted through the affine transform of the control-point file; a window of at most 11 x 11 pixels "
    "around it is searched for the darkest pixels, and of those the one where a cross template of the level "
    "correlates best is taken. The position is then refined: small marks (bars under 3 pixels wide and ticks "
    "under 7 pixels apart) from the grey profiles across their bars, each next tick of a side searched one "
    "spacing on from the previous one; larger marks by least-squares matching of the template. A tick whose "
    "window holds no candidate (off the image) starts from its prediction.\n\n"
    "A level is searched only when its marks are large enough for the image's pixel size (the XCELL of its "
    "header, plate units per pixel): 0.7 x (spacing - bar width) above the pixel size. The top and bottom "
    "sides use the template, the left and right sides the template turned a quarter.\n\n"
    "The image opens in a window where the candidates show as points and the refined ticks as red crosses. "
    "The transform is then refitted from the end ticks of the control level's sides and the tick report "
    "written.",
    "- An open dialog asks the plate image (Image Files); the file must exist. Cancel ends the command.\n"
    "- The image's own message when it cannot be read; the command ends and writes nothing.\n"
    "- \"<path> has no cell width (<cause>)!\" when the image's cell width, its pixel size in plate units, is "
    "not a positive number, the cause naming why: \"no geotransform\" (a raster GDAL does not place, see "
    "[[.tif]]), \"turned: its geotransform has rotation terms\" (a GeoTIFF whose geotransform has rotation "
    "terms), \"its columns run west\" (a negative width) or \"a zero or undefined cell width\"; the command "
    "ends before the log is made, so an earlier log and tick report stay as they were, and no window opens.\n"
    "- \"Open control points file <path> error!\" (OK and Cancel) when the control-point file cannot be read; "
    "the image window stays open and nothing is written (an earlier log stays as it was).\n"
    "- \"Open file <log> error!\" when the log beside the image cannot be created (a folder of that name); "
    "the image window stays open and nothing is written.\n"
    "- \"Write file <log> error!\" when the log cannot be written whole; an earlier log stays as it was.",
    std::string("The plate image (LAN or a format GDAL reads). ") + kPlateControlFile,
    "- Beside the image, named from its path up to the first '.' of its file name: \"_match.log\" (for every "
    "tick \"level = L side = S:k\", the \"max:\" line with the candidate's column, row and correlation, -1 "
    "when there was none, and the least-squares trace; it replaces an earlier log when the search ends) and "
    "\"_cross.txt\" (the tick report: per level and side the nominal tick, the detected column and row, and the "
    "nominal tick through the refitted transform).\n"
    "- In the current folder, for each searched level L: the template \"crossTemplate<L>.lan\" and the "
    "template turned a quarter \"crossTemplate_r<L>.lan\"."};

// Help topic bound to OnExamCheckPlate. Its reads text shares kPlateControlFile with Template
// Matching, and it writes nothing because the handler only adds markers to the image document.
const HelpTopic kCheckPlateHelp{
    0, 0, "Check Plate",
    "Shows a scanned plate image with a red cross where every nominal tick of all ten plate levels falls under "
    "the affine transform of the control-point file, to check the control points before template matching.",
    "- An open dialog asks the plate image (Image Files); the file must exist. Cancel ends the command.\n"
    "- The image's own message when it cannot be read; the command ends.\n"
    "- \"Open control points file <path> error!\" (OK and Cancel) when the control-point file cannot be read; "
    "the window then shows the image without crosses.",
    std::string("The plate image (LAN or a format GDAL reads). ") + kPlateControlFile, "Nothing."};

// Whether a folder stands at the path (a file cannot replace it).
bool IsFolder(const std::string& strPath)
{
    // Zero-initialised so the mode bits are never read uninitialised. A failing stat (no such
    // path, no access) makes the whole result false, so only an existing directory answers true
    // and a log path that does not yet exist is not taken for a folder.
    struct stat st {};
    return ::stat(strPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The refusal of a plate image whose cell width (its pixel size in plate
// units, the header's XCELL) is not a positive number, which no tick of
// the plate could be measured in: "<path> has no cell width (<cause>)!".
// Empty for an image with a positive cell width.
std::string MsgNoPlateCellWidth(const std::string& strPath, const CErdasImage& image)
{
    // XCELL is widened to double whatever its stored type, so all the tests below work on one
    // type.
    const double p = double(image.GetHeader()->XCELL);
    // A NaN already fails p > 0.0; isfinite also turns away positive infinity, which would pass
    // the first test. Only a finite positive width returns the empty string that lets the command
    // go on.
    if (p > 0.0 && std::isfinite(p))
        return {};
    // The fallback cause, kept when none of the three tests below fires; a width of 0 on an image
    // with a north-up geotransform is one example. The tests run in order and the first that fires
    // wins, so an image with a turned geotransform and also a negative width is reported as
    // turned, not as running west.
    const char* szCause = "a zero or undefined cell width";
    if (!image.GetMapGeometry().bGeoTransform)
        szCause = "no geotransform";
    else if (image.GetMapGeometry().IsTurned())
        szCause = "turned: its geotransform has rotation terms";
    else if (p < 0.0)
        szCause = "its columns run west";
    return strPath + " has no cell width (" + szCause + ")!";
}

// The plate image's open dialog; false on Cancel.
bool AskPlateImage(std::string& strPath)
{
    // Opens in open mode with "lan" as the default extension and OFN_FILEMUSTEXIST, so a name that
    // does not exist never reaches the handlers. Both plate commands ask through this one dialog.
    CFileDialog dlg(true, "lan", {}, OFN_FILEMUSTEXIST, g_strImageFileFilter);
    if (dlg.DoModal() != IDOK)
        return false;
    strPath = dlg.GetPathName();
    return true;
}

} // namespace

// The steps run in a fixed order: ask the image, open it, refuse a bad cell width, open the
// window, read the control points, create the log, search, commit the log, refit and write the
// tick report. Each early return leaves the outputs of every later step untouched.
void CQuorvaneView::OnMatchTemplateMatching()
{
    std::string strImage;
    if (!AskPlateImage(strImage))
        return;
    // One stem names all three files beside the image: the control points (.txt), the log
    // (_match.log) and the tick report (_cross.txt) written at the end.
    const std::string strStem = CutAtFirstDotInName(strImage);
    const std::string strControl = strStem + ".txt";
    const std::string strLog = strStem + "_match.log";

    CErdasImage image;
    // A negative result from Open ends the command here, and this handler shows no message of its
    // own.
    if (image.Open(strImage) < 0)
        return;
    // The ticks are measured in the image's cell width: an image without
    // one is refused before anything is shown or written.
    if (const std::string strRefused = MsgNoPlateCellWidth(strImage, image); !strRefused.empty()) {
        AfxMessageBox(strRefused, MB_ICONEXCLAMATION);
        return;
    }
    // The window opens before the control points are read, so a missing control-point file still
    // leaves the image on screen. m_pImageView keeps the window for the overlays and the redraw
    // below.
    m_pImageView = OpenImageWindow(AppImageTemplate(), &image);

    CPlateDetector plate;
    plate.InitPlateLayout();
    // The plate layout is set up before the control points are read, as in Check Plate. A negative
    // result ends the command with the window open and nothing written.
    if (plate.ReadControlPoints(strControl) < 0) {
        // The OK/Cancel answer is not looked at: either one ends the command.
        AfxMessageBox(MsgOpenControlPointsFile(strControl), MB_OKCANCEL);
        return;
    }

    // The log is made only once both inputs are read, so a refused run
    // leaves an earlier log as it was. It is written to a new file beside the
    // image that replaces the earlier one (or a pipe of that name, which is
    // never opened) when the search ends.
    CAtomicReplace log(strLog);
    // The folder test runs before Create, so a directory standing at the log's name is reported as
    // an open error without trying to create the file. A null stream after a successful Create is
    // reported the same way.
    if (IsFolder(strLog) || !log.Create() || log.Stream() == nullptr) {
        AfxMessageBox(MsgOpenFile(strLog), MB_ICONEXCLAMATION);
        return;
    }
    {
        // The wait cursor lives only for the search and the redraw in this block, not for the
        // commit and the report after it.
        CWaitCursor wait;
        CDibDoc* pDoc = m_pImageView.Doc();
        CTickOverlays overlays;
        // Without a document the overlays stay default-constructed and the search has no lists to
        // fill. With a document, the search fills its point list and its marker list through these
        // two pointers.
        if (pDoc != nullptr)
            overlays = {&pDoc->m_pointXY, &pDoc->m_markerXY};
        SearchPlateTicks(image, plate, log.Stream(), overlays);
        // Markers are switched on only after the search, so the refined ticks show at once. The
        // Invalidate that follows repaints the window with the new overlays.
        if (CDibView* pView = m_pImageView.View())
            pView->m_bShowMarkers = 1;
        if (IImageWindow* pWnd = m_pImageView.Window())
            pWnd->Invalidate();
    }
    // A failed commit only warns: the refit and the tick report below still run.
    if (!log.Commit())
        AfxMessageBox(MsgWriteFile(strLog), MB_ICONEXCLAMATION);

    // The refit uses the ticks the search stored in plate, so it must follow SearchPlateTicks. The
    // report then holds the detected positions and the nominal ticks mapped through the refitted
    // transform.
    plate.FitAffineFromTicks();
    plate.WriteTickReport(strStem + "_cross.txt");
}

// Shares the dialog, the image opening and the control-point reading with Template Matching but
// runs no search. It only maps each nominal tick through the plate's affine transform and marks
// it.
void CQuorvaneView::OnExamCheckPlate()
{
    std::string strImage;
    if (!AskPlateImage(strImage))
        return;
    // Only the control-point name is derived here; this command writes no log and no report.
    const std::string strControl = CutAtFirstDotInName(strImage) + ".txt";

    CErdasImage image;
    if (image.Open(strImage) < 0)
        return;
    // Markers are switched on before the control points are read, so the window is ready for
    // crosses; if the read fails it keeps the plain image.
    m_pImageView = OpenImageWindow(AppImageTemplate(), &image);
    if (CDibView* pView = m_pImageView.View())
        pView->m_bShowMarkers = 1;

    CPlateDetector plate;
    plate.InitPlateLayout();
    if (plate.ReadControlPoints(strControl) < 0) {
        AfxMessageBox(MsgOpenControlPointsFile(strControl), MB_OKCANCEL);
        return;
    }
    // A window without a document ends the command silently, after the image has been shown.
    CDibDoc* pDoc = m_pImageView.Doc();
    if (pDoc == nullptr)
        return;
    // Three levels: each frame of m_vFrames, each side within it, each nominal tick of that side.
    // Every tick adds exactly one marker.
    for (const auto& sides : plate.m_vFrames)
        for (const CPlateSideTicks& side : sides)
            for (const CPoint2D& tick : side.m_vNominal) {
                CPoint2D pt;
                // The nominal plate position goes through m_dAffine, giving the image column and
                // row at which the cross is drawn.
                AffineApply(tick.x, tick.y, &pt, plate.m_dAffine);
                // m_markerXY is a flat list holding x then y for each marker, so each tick pushes
                // two values.
                pDoc->m_markerXY.push_back(pt.x);
                pDoc->m_markerXY.push_back(pt.y);
            }
    if (IImageWindow* pWnd = m_pImageView.Window())
        pWnd->Invalidate();
}

// ===========================================================================
// Epipolar images
// ===========================================================================
// Create Epipolar Images

namespace {

// Help topic bound to OnMatchCreateEpipolar. Its messages follow the handler's checks in order:
// the four inputs, the output clash, the overlap dialog, then the plan's two refusals.
const HelpTopic kCreateEpipolarHelp{
    0, 0, "Create Epipolar Images",
    "Turns an oriented stereo pair of aerial photos into a pair of epipolar (normal-case) images: both new "
    "images lie in one image plane whose x axis runs along the base between the two projection centres, "
    "have the same pixel size (the left photo's, rounded to three decimals) and the same rows, so that "
    "corresponding points lie in the same image row. The right-hand part of the left photo and the "
    "left-hand part of the right photo (the overlap) are resampled, each pixel taking the nearest source "
    "pixel. Each new image gets an orientation file, so the matching commands can project between the "
    "ground and the new images. The view's stereo pair is not touched.",
    "- An open dialog \"Choose the left image.\" asks the left photo, then again the right photo. Cancel "
    "ends the command.\n"
    "- \"Open Left Image error!\", \"Open Right Image error!\", \"Open Left Orientation Parameters File "
    "error!\", \"Open Right Orientation Parameters File error!\" for the first input that cannot be read; the "
    "reader's \"Open file <path> error!\" when a photo's raster cannot be read.\n"
    "- A value dialog \"Please input the overlap % of the stereo pair\" (0.6) asks the overlap as a fraction "
    "of the image width; a value not above 0, or above 1, is refused there with \"Please enter a number greater "
    "than 0 and at most 1.\" and asked again. Cancel goes on with the value the dialog opened with (0.6 at "
    "first); after a refusal it shows the dialog again with the value refused, so Cancel never ends the "
    "command (qvrun, with no answer left after the refusal, ends with status 2).\n"
    "- \"The epipolar pixel size is 0!\" when the left photo's pixel size rounds to 0; \"The two photos have "
    "no common rows!\" when the two parts share no rows on the image plane. Nothing is written then.\n"
    "- \"Output file <path> would replace an input file!\" when a new file would be one of the inputs.\n"
    "- The writers' \"Write file <path> error!\" and \"Orientation Parameters File Cannot be opened for "
    "writing!\"; the command goes on.",
    "The two photos (LAN or any raster GDAL reads) and their orientation files: each photo's name up to the "
    "first '.' of its file name, plus .orn (or .ORN).",
    "Beside each photo, named from its name up to the first '.' of its file name: <left>Epi_L.lan and "
    "<left>Epi_L.orn, <right>Epi_R.lan and <right>Epi_R.orn. Each orientation file names its image and, as "
    "label, the partner image. Nothing is shown."};

// Shown when PlanEpipolarPair answers EPIPOLAR_NO_PIXEL.
constexpr const char kMsgEpipolarPixelZero[] = "The epipolar pixel size is 0!";
// Shown for every other answer of PlanEpipolarPair that is not EPIPOLAR_OK.
constexpr const char kMsgEpipolarNoRows[] = "The two photos have no common rows!";

// One side of the pair: the source photo, its epipolar photo and the names.
struct CEpipolarSide {
    // path is the chosen photo and orn its orientation file, the two inputs; epiImage and epiOrn
    // are the two outputs. The handler sets all four before any file is opened.
    std::string path, orn, epiImage, epiOrn;
    // source holds the photo with its loaded orientation and, once opened, its raster. epi is the
    // normal-case photo that the plan sizes and the resampling fills.
    CAerialPhoto source, epi;
};

// The side's epipolar image resampled from its source and written, then its
// orientation file (also when no image could be made), labelled with the
// partner's image. False when the source raster cannot be read (after the
// reader's message).
bool WriteEpipolarSide(CEpipolarSide& side, const double box[6], double s, const std::string& partnerImage)
{
    // The full raster is opened only here, one side at a time, after the header-only opening in
    // the handler. A failure returns false before anything of this side is written.
    if (side.source.m_image.Open(side.path) < 0)
        return false;
    // The image is written only when the resampling result is positive; the orientation file below
    // is written either way.
    if (side.epi.ResampleToNormalImage(&side.source, box, s) > 0)
        side.epi.m_image.WriteImage(side.epiImage);
    // The partner's epipolar image name is passed as the label, so each orientation file names the
    // other side's new image.
    side.epi.WriteOrientationFile(side.epiOrn, partnerImage);
    // Both rasters are freed before returning, so the left side's pixels are gone before the right
    // side's are read. At most one side's rasters are held at a time.
    side.source.m_image.FreeAll();
    side.epi.m_image.FreeAll();
    return true;
}

// Tests a file by opening it and closing it at once. An empty path is false without any attempt to
// open it.
bool CanReadFile(const std::string& path)
{
    if (path.empty())
        return false;
    std::FILE* fp = OpenRegularFile(path, "rb");
    if (fp == nullptr)
        return false;
    std::fclose(fp);
    return true;
}

} // namespace

// The steps in order: two file dialogs, the derived names, the input checks, the
// output-against-input check, the header reads, the overlap dialog, the plan, then the two writes.
// Nothing is written before the plan succeeds.
void CQuorvaneView::OnMatchCreateEpipolar()
{
    // One dialog object serves both questions, so the second question opens with the same title
    // and filter as the first.
    CFileDialog dlg(true, {}, {}, 0, g_strImageFileFilter);
    dlg.m_strTitle = "Choose the left image.";
    // Both sides are allocated before the first dialog; a Cancel at either dialog releases them on
    // return.
    auto left = std::make_unique<CEpipolarSide>();
    auto right = std::make_unique<CEpipolarSide>();
    if (dlg.DoModal() != IDOK)
        return;
    left->path = dlg.GetPathName();
    if (dlg.DoModal() != IDOK)
        return;
    right->path = dlg.GetPathName();
    // Orientation inputs come from DerivedInputName, outputs from OutputName with the side's
    // suffix: "Epi_L.lan" and "Epi_L.orn" for the left photo, "Epi_R.lan" and "Epi_R.orn" for the
    // right.
    left->orn = DerivedInputName(left->path, ".orn");
    right->orn = DerivedInputName(right->path, ".orn");
    left->epiImage = OutputName(left->path, "Epi_L.lan");
    left->epiOrn = OutputName(left->path, "Epi_L.orn");
    right->epiImage = OutputName(right->path, "Epi_R.lan");
    right->epiOrn = OutputName(right->path, "Epi_R.orn");

    // The checks run in a fixed order and only the first failure is named: left image, right
    // image, left orientation, right orientation. An input after a failed one is not checked.
    std::string item;
    // CanReadFile only shows that the file opens; the raster itself is read later.
    if (!CanReadFile(left->path))
        item = "Left Image";
    else if (!CanReadFile(right->path))
        item = "Right Image";
    else if (left->source.LoadOrientation(left->orn) < 0)
        item = "Left Orientation Parameters File";
    else if (right->source.LoadOrientation(right->orn) < 0)
        item = "Right Orientation Parameters File";
    if (!item.empty()) {
        AfxMessageBox(MsgOpen(item), MB_ICONEXCLAMATION);
        return;
    }
    // Each of the four outputs is tested against all four inputs. The first clash ends the
    // command, and any message is left to OutputReplacesInput.
    for (const std::string* out : {&left->epiImage, &left->epiOrn, &right->epiImage, &right->epiOrn})
        if (OutputReplacesInput(*out, {left->path, right->path, left->orn, right->orn}))
            return;

    CWaitCursor wait;
    // The sizes as the pixels will be read, whatever the format.
    for (CEpipolarSide* side : {left.get(), right.get()}) {
        // The source keeps its own image path for the later reading.
        side->source.m_strImagePath = side->path;
        if (side->source.m_image.OpenHeader(side->path) < 0)
            return;
    }
    // Above 1 the parts would reach past the photos.
    double p = 0.6;
    // The rule accepts 1 and refuses 0: 0.6 and 1.0 pass, while 0.0 and 1.2 are refused and asked
    // again. A false result from AskValueUntil ends the command.
    if (!AskValueUntil("Please input the overlap % of the stereo pair", p,
                       ValueRule([](double v) { return v > 0.0 && v <= 1.0; },
                                 "Please enter a number greater than 0 and at most 1.")))
        return;
    // The epi photos receive their output paths before the plan, which is handed both of them.
    left->epi.m_strImagePath = left->epiImage;
    right->epi.m_strImagePath = right->epiImage;

    double boxL[6], boxR[6], s = 0.0;
    // The plan fills a six-value box for each side and the common pixel size s, which are exactly
    // what the two writes use.
    const int plan = PlanEpipolarPair(&left->source, &right->source, p, &left->epi, &right->epi, boxL, boxR, &s);
    if (plan == EPIPOLAR_NO_PIXEL) {
        AfxMessageBox(kMsgEpipolarPixelZero, MB_ICONEXCLAMATION);
        return;
    }
    // Every result other than EPIPOLAR_OK and EPIPOLAR_NO_PIXEL is reported as having no common
    // rows.
    if (plan != EPIPOLAR_OK) {
        AfxMessageBox(kMsgEpipolarNoRows, MB_ICONEXCLAMATION);
        return;
    }
    // When the left raster cannot be read, the right side is not written. The right side's result
    // is not looked at.
    if (!WriteEpipolarSide(*left, boxL, s, right->epiImage))
        return;
    WriteEpipolarSide(*right, boxR, s, left->epiImage);
}

// ===========================================================================
// Ground-based and vertical-line-locus matching; several models
// ===========================================================================
// Vertical Line Locus, VLL Test (Sequence Fnt), Ground-Based Matching (also
// the hidden id 32797), Match Muiti-Models

namespace {

// Dialog and message list shared by Ground-Based Matching and Vertical Line Locus, whose topics
// differ only in their descriptions. The refusals at OK that it tells of come from the two
// callbacks RunGroundMatchCommand sets on the dialog.
constexpr const char kGroundMatchInputs[] =
    "- \"Inputs for matching\": left and right image (their orientation files are found beside them, \".ORN\" or "
    "\".orn\"), the DEM of approximate heights, the points file written (\".pts\" is appended to a file name without "
    "'.'), the window width and height, the ground spacing (greater than 0: OK refuses another with \"Please "
    "enter a number greater than 0.\" and the dialog stays open) and the DEM accuracy (the half range of the "
    "height search). Threshold and maximum disparity are not used. Cancel ends the command. OK also refuses, "
    "with \"Can not allocate memory for points!\\n\", a ground spacing whose grid over the area the photos "
    "share at the overlap's preset 0.6 (their orientation files read) has more nodes than the memory the run can "
    "have holds as points (32 bytes each; the least of what the process's limits leave and what the machine has "
    "available), or more than 2,147,483,647, and the dialog stays open. It refuses a ground spacing "
    "that lays out no node over that area, with \"The ground spacing must be at most <m>: the area the two "
    "photos share at the overlap 0.6 is <w> x <h>, and the ground spacing <s> lays out no grid node in it!\", and "
    "a window that leaves no room where nodes may project (both photos keep 200 pixels plus half the window off "
    "their edges) with \"The target window must leave room in both photos, which keep 200 pixels off their "
    "edges: a width of at most <w> and a height of at most <h>!\" (the photos' sizes from their headers).\n"
    "- \"Open Left Orientation Parameters File error!\", \"Open Right Orientation Parameters File error!\", "
    "\"Open Left Image error!\", \"Open Right Image error!\" or \"Open DEM File error!\" for the first input that "
    "cannot be read; nothing is written.\n"
    "- \"<path> has no north-up map geometry (<cause>)!\" for a DEM whose geotransform has rotation terms, "
    "rows running north, columns running west or a cell size that is zero or not a number, the cause naming "
    "which (see [[.tif]]): no node could take a height from it; nothing is written.\n"
    "- \"Output file <path> would replace an input file!\" when the points file is one of the inputs; nothing is "
    "written.\n"
    "- \"Open file <path> error!\" when the points file cannot be created.\n"
    "- \"Please input the overlap % of the stereo pair\" (default 0.6, a fraction): an overlap not strictly "
    "between 0 and 1 is refused there with \"Please enter a number greater than 0 and less than 1.\", and the "
    "overlap typed whose grid has more nodes than the memory can hold with \"Can not allocate memory for "
    "points!\\n\", one whose shared area holds no node of the ground spacing with \"Please enter a larger "
    "overlap: the area the two photos share at the overlap <p> is <w> x <h>, and the ground spacing <s> lays out "
    "no grid node in it!\"; each is asked again (in qvrun, a refusal with no answer left ends with status 2). "
    "Cancel goes on with the overlap the dialog opened with (0.6 at first); after a refusal it shows the dialog "
    "again with the overlap refused, so Cancel never ends the command. No node is matched before.\n"
    "- \"No match was found: no result is written!\" when no node is matched (none projects far enough inside "
    "both photos): the command ends as a failure, no points file is written and an older one stays as it was.\n"
    "- \"Write file <path> error!\" when the points file cannot be written whole; an older file of that name "
    "stays as it was.";

// Reads text shared by the same two topics.
constexpr const char kGroundMatchReads[] =
    "The two photos (LAN or a format GDAL reads) with their orientation files, and the DEM (band 0 holds the "
    "heights; every value is used as a height, -4096 too).";

// Writes text shared by Ground-Based Matching, Vertical Line Locus and VLL Test.
constexpr const char kGroundMatchWrites[] =
    "The points file named in the dialog: a 52-byte header (count, xmin, ymax, xmax, ymin, dx, dy; dx = dy = the "
    "ground spacing, the extent that of the records, exchanged when there is none) and one record X, Y, Z, score "
    "per matched node, column by column (X increasing), each south to north.";

// Help topic bound to OnMatchGroundBased.
const HelpTopic kGroundBasedHelp{
    0, 0, "Ground-Based Matching",
    "Matches an oriented stereo pair on a grid of ground points placed at the centres of the cells of the "
    "ground spacing, over the area the two photos share (from their base and the overlap). Each node takes its "
    "height from the DEM cell it lies in (a node less than a cell west of or north of the DEM counts in the "
    "DEM's first column or row, the cell being found by truncating toward zero; the last height met where the "
    "DEM has none, at first the terrain height the overlap gives) and is projected into the left photo; the "
    "nearest pixel around it (in rings out to half a "
    "spacing) that passes a 3 x 3 contrast test becomes the left point, else the projection itself. Its "
    "epipolar segment in the right photo, between the heights "
    "DEM +/- accuracy, is searched with the window around the left point (exactly width x height pixels) and "
    "the best-correlating position is intersected with the left point's ray. A node whose segment has no "
    "slope (accuracy 0, or a segment upright in the right photo) or where nothing correlates keeps its place "
    "in the right photo at the DEM height, with the score 2.220446049250313e-16. Nodes that project within "
    "200 pixels plus half a window of a raster's edge (in the left photo, plus the reach of the rings) are "
    "skipped.",
    kGroundMatchInputs, kGroundMatchReads, kGroundMatchWrites};

// Help topic bound to OnMatchVll.
const HelpTopic kVllHelp{
    0, 0, "Vertical Line Locus",
    "Matches an oriented stereo pair on the corners of a ground grid of the ground spacing, over the area the "
    "two photos share. At every node the height is searched along the vertical line through it, between the "
    "DEM height +/- accuracy, in steps of about one pixel in the photo where the range looks longer (one step "
    "when the range is shorter than half a pixel); at each height the windows around the two projections are "
    "correlated, and the height of the best correlation is kept (the DEM height when nothing correlates, with "
    "the score 2.220446049250313e-16). The DEM height of a node is that of the DEM cell it lies in (a node "
    "less than a cell west of or north of the DEM counts in the DEM's first column or row, the cell being found "
    "by truncating toward zero); where the DEM has no height the last one met is used, at first the "
    "terrain height the overlap gives. Nodes that project within 200 pixels plus half a window of a raster's "
    "edge are skipped.",
    kGroundMatchInputs, kGroundMatchReads, kGroundMatchWrites};

// Help topic bound to OnMatchVllTest, whose handler forwards to the stereo pair without the dialog
// of RunGroundMatchCommand.
const HelpTopic kVllTestHelp{
    0, 0, "VLL Test (Sequence Fnt)",
    "Runs the stereo pair's own ground-grid matching: the pair is loaded from the matching inputs, the grid "
    "laid over the area both photos see (for an overlap of 0.6; no overlap is asked) and every node searched "
    "along its vertical line as in [[32804]]; the pair is unloaded afterwards. The DEM is optional: a node "
    "takes the height of the DEM cell it lies in (one less than a cell west of or north of the DEM counts in "
    "the DEM's first column or row, the cell being found by truncating toward zero); where the DEM has no "
    "height, or holds -4096, the last height met is used, at first the terrain height the overlap gives.",
    "- \"Inputs for matching\" (images, DEM, points file, window, ground spacing, DEM accuracy). The ground "
    "spacing must be greater than 0: OK refuses another with \"Please enter a number greater than 0.\" and the "
    "dialog stays open. OK also refuses, with \"Can not allocate memory for points!\\n\", a ground spacing "
    "whose grid over the area the photos share (their orientation files read) has more nodes than the memory "
    "the run can have holds as points (32 bytes each), or more than 2,147,483,647, a ground spacing that lays "
    "out no node over that area (\"The ground spacing must be at most <m>: ...\") and a window that leaves no "
    "room in the photos, which keep 200 pixels off their edges (\"The target window must leave room in both "
    "photos, ...\"); the dialog stays open. Cancel ends the command.\n"
    "- \"No match was found: no result is written!\" when no node is matched: no points file is written.\n"
    "- \"Open <item> error!\" for an input that cannot be read; \"<path> has no north-up map geometry "
    "(<cause>)!\" for a DEM whose geotransform has rotation terms, rows running north, columns running west or "
    "a cell size that is zero or not a number, the cause naming which (see [[.tif]]) (nothing is written); "
    "\"Output file <path> would replace an input "
    "file!\" when the points file is one of the inputs; \"Open file <path> error!\" or \"Write file "
    "<path> error!\" when the points file cannot be written.",
    "The two photos (LAN or a format GDAL reads) with their orientation files, and the DEM when named (band 0 "
    "holds the heights; -4096 is no height).",
    kGroundMatchWrites};

// Help topic bound to OnMatchMultiModels; its title is used as it stands.
const HelpTopic kMultiModelsHelp{
    0, 0, "Match Muiti-Models",
    "Matches the chosen stereo models of a photo project one after the other (each model is two neighbouring "
    "photos of a strip) by vertical-line-locus matching on a ground grid clipped to the DEM (each node at the "
    "height of the DEM cell it lies in, as in [[32804]]), and merges their "
    "points into one file on a common grid: each node keeps the point with the best score (on equal scores the "
    "one read first: the previous merged file, then the models in order). A previous merged file of the same "
    "name and spacing is merged too, so a re-run adds to it. Neighbouring models of one strip share a photo, "
    "whose raster is read once.",
    "- An open dialog \"Choose a Project.\" (Project Files, *.pj); the file must exist. Cancel ends the command.\n"
    "- \"Import project file error!\" when the project cannot be read.\n"
    "- \"Orientation Parameters File Cannot be opened for writing!\" for a photo whose orientation file cannot "
    "be written (or would be the photo or one of the inputs); \"Write file <project>_PassPt.txt error!\" when "
    "the pass-point list cannot be written. The command goes on after both.\n"
    "- \"Select Model(s) to Match\" (all models chosen at first). Cancel ends the command.\n"
    "- For the first model, \"Inputs for matching\" with the two images fixed: DEM, points file (the merged "
    "file), window, ground spacing and DEM accuracy hold for all models. The ground spacing must be greater "
    "than 0: OK refuses another with \"Please enter a number greater than 0.\" and the dialog stays open. A "
    "spacing whose grid the memory cannot hold is not refused here: the models are passed over (below). "
    "Cancel ends the command; so does a "
    "DEM that cannot be read (\"Open <path> error!\"), a DEM whose geotransform has rotation terms, rows "
    "running north, columns running west or a cell "
    "size that is zero or not a number (\"<path> has no north-up map geometry (<cause>)!\", the cause naming "
    "which, see [[.tif]]; nothing is written) or no DEM named (without a message).\n"
    "- A model whose rasters cannot be read, whose area misses the DEM or whose matching fails is passed over "
    "(with the stereo pair's message) and takes no part in the merge. A model whose grid, over its area clipped "
    "to the DEM, has more nodes than the memory the run can have holds as points is passed over after \"Can not "
    "allocate memory for points!\\n\", before any of its nodes is matched.\n"
    "- \"The points spacing of <path> does match the ground spacing you just input.\" (OK and Cancel) when the "
    "previous merged file has another spacing: the model files stay, no merged file is written.\n"
    "- \"Can not allocate memory for points!\" when the common grid cannot be had.\n"
    "- \"Write file <path> error!\" when the merged file cannot be written. When no model was matched nothing "
    "is merged and no points file is written.",
    "The project file (.pj) with its ground point and camera files, the photos it names (each with the "
    "orientation file the project reader writes beside it), the DEM; a previous merged file of the chosen name.",
    "- Per model, beside the merged file: its stem (the path up to the first '.' of the file name) followed by "
    "\"-s<strip>-<first photo>.pts\" (counted from 1; stem-s1-3.pts for photos 3 and 4 of strip 1).\n"
    "- The merged points file: one record per occupied grid node at the node's position, column by column.\n"
    "- When the project is read: beside each photo its initial orientation, as [[32915]] writes it (the photo's "
    "path as the project names it, up to the last '.' of its file name, plus .orn), and the pass-point list "
    "beside the project (where [[32915]] writes it in the working folder): <project>_PassPt.txt, <project> "
    "being the project's path up to the first '.' of its file name (block/block_PassPt.txt for "
    "block/block.pj)."};

// Shared body of Ground-Based Matching and Vertical Line Locus. The dialog's answers are copied
// into one CGroundMatchParams and the matcher is chosen by kind, so the two commands differ only
// in the enum value passed.
void RunGroundMatchCommand(CQuorvaneView& view, EGroundMatcher kind)
{
    CMatchInput dlg;
    // A spacing whose grid the memory cannot hold, or that lays out no node,
    // and a window that leaves no room in the photos are refused at OK.
    dlg.m_fnCheckGroundGrid = CheckGroundGridAnswers;
    dlg.m_fnCheckFields = CheckGroundWindowAnswers;
    if (dlg.DoModal() != IDOK)
        return;
    // The redraw follows OK, so a cancelled dialog leaves the view as it was.
    view.RedrawTin();
    CGroundMatchParams prm;
    prm.strLeftImage = dlg.m_strLeftImage;
    prm.strRightImage = dlg.m_strRightImage;
    // An image typed rather than browsed gets the orientation file beside it.
    prm.strLeftOrn = MatchOrientationPath(dlg.m_strLeftImage, dlg.m_strLeftOrn);
    prm.strRightOrn = MatchOrientationPath(dlg.m_strRightImage, dlg.m_strRightOrn);
    prm.strDem = dlg.m_strDem;
    prm.strPoints = dlg.m_strMatchedPoints;
    // A file name without '.' gets the suffix (a '.' in a folder name does not count).
    if (FileNamePart(prm.strPoints).find('.') == std::string::npos)
        prm.strPoints += ".pts";
    prm.nWidth = dlg.m_nTargetWidth;
    prm.nHeight = dlg.m_nTargetHeight;
    prm.dSpacing = dlg.m_dGroundSpacing;
    prm.dDemAccuracy = dlg.m_dDemAccuracy;
    // The wait cursor stays until RunGroundGridMatch returns, through the whole matching run.
    CWaitCursor wait;
    RunGroundGridMatch(kind, prm);
}

} // namespace

// Ground-Based Matching through the shared dialog and parameters.
void CQuorvaneView::OnMatchGroundBased() { RunGroundMatchCommand(*this, EGroundMatcher::GroundBased); }

// Vertical Line Locus: the same dialog, with the other matcher.
void CQuorvaneView::OnMatchVll() { RunGroundMatchCommand(*this, EGroundMatcher::VerticalLineLocus); }

// VLL Test has no dialog of its own here; the stereo pair's method asks for its inputs.
void CQuorvaneView::OnMatchVllTest() { m_stereo.TestVLLSequence(); }

// The view's stereo pair is passed by reference to the multi-model run.
void CQuorvaneView::OnMatchMultiModels() { RunMultiModelMatch(m_stereo); }

// ===========================================================================
// Ground points and feature-point matching
// ===========================================================================
// Exams > Show Ground Pts, Feature Point > One Image Points, Two Image Points,
// Two Image Invariant, Wavelet Analysis Based, Zero_Crossing Point,
// Zero_Crossing Pt Invariant

namespace {

// Help topic bound to OnExamShowGroundPoints. Its account of projected and unprojected marks
// follows the two branches of the handler's point loop.
const HelpTopic kShowGroundPointsHelp{
    0, 0, "Show Ground Pts",
    "Shows the points of a points file as marks labelled with their w value (the fourth value of a record, the "
    "match score in matched points files; \"%.2f\") in the image window that was used last. When an orientation "
    "file belongs to that window's image, the points are projected into the photo (the raster's origin, for a "
    "cut-out of the frame, taken from its header) and marked at their pixel positions; otherwise, and when no "
    "image window is open, they are marked at (X - xmin, ymax - Y), the set's north-west corner at (0, 0). "
    "Without an open image window a new blank one is opened, titled with the points file's path, one ground "
    "unit a pixel (its size the set's extent rounded). A set of a single point adds no mark. Repeated runs add "
    "their marks to the same window. The labels are hidden after the run; the image window's label key shows "
    "them.",
    "- The open-file dialog \"Points Files (*.pts)\" asks the points file; Cancel ends the command.\n"
    "- \"Open point file <path> error!\" when the file cannot be read: nothing is shown, no window opened.\n"
    "- An orientation file that cannot be read gives no message: the marks are placed unprojected.",
    "The points file (.pts). For an existing image window titled with its image's path: the orientation file "
    "named by the title up to the first '.' of its file name plus \".ORN\" (or \".orn\"), and the image's "
    "header (a LAN file) or the image itself (other formats) for its origin.",
    "Nothing."};

// What the four matchers that leave the pair loaded ask and write.
const std::string kFeatureRun =
    "- \"Inputs for matching\" asks the left and right image, the output points file, the window size, the "
    "spacing, the maximum disparity and the threshold; Cancel ends the command: nothing is loaded, shown or "
    "written.\n"
    "- \"Open Left Orientation Parameters File error!\", \"Open Right Orientation Parameters File error!\", "
    "\"Open Left Image error!\" or \"Open Right Image error!\" when an input cannot be read.\n"
    "- The spacing must be greater than 0: OK refuses another with \"Please enter a number greater than 0.\" "
    "and the dialog stays open.\n";
// The invariant factor's rule (CStereoPair::AskInvariantFactor).
const std::string kInvariantFactorRule =
    "- The invariant factor is the least ratio of a point's best correlation to its second best, so it must be "
    "at least 1: a smaller one is refused with \"" + std::string(CStereoPair::kMsgInvariantFactor)
    + "\" and asked again.\n";
// Appended to the descriptions of the four topics whose handlers go through MatchAndShowPairs; it
// tells what that helper shows and that it unloads the pair.
const std::string kFeatureShow =
    " The pairs this run found are shown in a \"Left Photo\" and a \"Right Photo\" window side by side, each "
    "pair marked at its left and right position and labelled with its index (from 0; marks only when there "
    "are at least two); pairs of earlier commands stay in the match list and its files but are not marked "
    "here. The pair is unloaded afterwards, also when the matcher ended early.";
// Start of the reads text of the feature-point topics; each topic appends what else it reads.
const std::string kFeatureReads = "The left and right image, their orientation files (\".ORN\" or \".orn\")";
// The ground-point list of the matchers that add ground points.
const std::string kGroundLog =
    "\"GroundPts.log\" in the working folder: the stereo pair's ground points (x y z w, one point a line), "
    "those of earlier commands included.";
// The same list from the matchers that make pairs only.
const std::string kEarlierGroundLog =
    "\"GroundPts.log\" in the working folder: the stereo pair's ground points as earlier commands left them "
    "(x y z w, one point a line; empty when there are none). This command computes no ground points.";

// Help topic bound to OnMatchWaveletBased, which forwards straight to the stereo pair and opens no
// window.
const HelpTopic kWaveletBasedHelp{
    0, 0, "Wavelet Analysis Based",
    "Matches the pair's rows 10, 40, 70, ... (below 1020): both rows are smoothed by a wavelet, their extrema "
    "found and matched by the correlation of the profiles around them (column offset -10, search range the "
    "maximum disparity of the dialog, preset 55), "
    "mutual matches in order along the row are intersected into ground points. Opens no window; the pair is "
    "unloaded at the end.",
    kFeatureRun + MatchRangeRuleHelp() + "- \"No match was found: no result is written!\" when no row gives a "
                                         "ground point: the command ends as a failure and writes nothing.",
    kFeatureReads + ".",
    "\"GroundPts.log\" in the working folder: this run's ground points (x y z w, one point a line), the "
    "command's only result."};

// Help topic bound to OnMatchZeroCrossingPoint. Its message list is assembled from the shared rule
// texts and ends with the zero-crossing raster error.
const HelpTopic kZeroCrossingPointHelp{
    0, 0, "Zero_Crossing Point",
    "Matches the zero crossings of the pair's rows (1 % to 99 % of the left image) by window correlation along "
    "the same row of the right image; mutual matches become ground points. Opens no window; the pair is "
    "unloaded at the end.",
    kFeatureRun + MatchWindowRuleHelp() + MatchThresholdRuleHelp() + MatchRangeRuleHelp()
        + MatchOffsetHelp("Please input initial column offset", "-10", false) + MatchNothingHelp()
        + MatchPointsMemoryHelp()
        + "- \"Open file Zero-crossing file(s) error!\" when a zero-crossing raster cannot be read.",
    kFeatureReads + ", the zero-crossing rasters beside them (the image path before its last '.' plus "
                    "\"_0X.lan\").",
    kGroundLog};

// Help topic bound to OnMatchZeroCrossingInvariant. kFeatureShow at the end of its description
// matches that handler's use of MatchAndShowPairs with BothPhotos.
const HelpTopic kZeroCrossingInvariantHelp{
    0, 0, "Zero_Crossing Pt Invariant",
    "Matches every zero crossing of the left image against the right zero crossings in its box (column offset "
    "plus or minus the maximum disparity of the dialog, preset 55; the maximum row disparity) and keeps it "
    "when the best correlation is the given factor above the second best." + kFeatureShow,
    kFeatureRun + MatchWindowRuleHelp() + MatchThresholdRuleHelp()
        + MatchOffsetHelp("Please input initial column offset", "-10", false)
        + "- \"Please input max row disparity\" (0 or more) and \"Please input invariant factor\" (1.3); Cancel "
          "at each goes on with its preset, also after a refusal.\n" + kInvariantFactorRule
        + MatchNothingHelp() + "- \"Open Zero-crossing file(s) error!\" when a zero-crossing raster cannot be read.",
    kFeatureReads + ", the zero-crossing rasters beside them (\"_0X.lan\").",
    "The pairs beside the left image: its path up to the last '.' of its file name plus "
    "\"_0XInv_MatchPair.txt\" (the whole match list). " + kEarlierGroundLog
        + " When a Matched Points file is named and those points are not empty, they are saved there too."};

// Help topic bound to OnMatchOneImagePoints, which is also shown through MatchAndShowPairs with
// BothPhotos.
const HelpTopic kOneImagePointsHelp{
    0, 0, "One Image Points",
    "Searches each point of the left image's point list in the right image by window correlation around its "
    "position plus the column offset, within the maximum row disparity; a pair when the correlation passes "
    "the threshold." + kFeatureShow,
    kFeatureRun + MatchWindowRuleHelp() + MatchThresholdRuleHelp()
        + "- \"Open <list> error!\" when the point list cannot be read.\n"
        + HelpIdListStopped("the list", "point", "the matching goes on with those points.\n")
        + MatchOffsetHelp("Please input initial column offset", "-10", false)
        + "- \"Please input max row disparity\" (100, 0 or more); Cancel goes on with the "
          "preset (100), also after a refusal.\n" + MatchNothingHelp(),
    kFeatureReads + ", the left point list (the image path before its last '.' plus \"_Pt.txt\", one point a "
                    "line: id, column, row).",
    "The pairs beside the left image (\"_FtPointPair.txt\", the whole match list). " + kEarlierGroundLog};

// Help topic bound to OnMatchTwoImagePoints. Its statement that the pairs show only when this run
// found one matches the PairsAdded choice of its handler.
const HelpTopic kTwoImagePointsHelp{
    0, 0, "Two Image Points",
    "Matches the points of the left image's point list to those of the right image's list: of the right "
    "points inside the search box around a left point's position plus the column offset, the one of the "
    "highest window correlation, when it passes the threshold. The pairs are shown only when this run found "
    "at least one." + kFeatureShow,
    kFeatureRun + MatchWindowRuleHelp() + MatchThresholdRuleHelp()
        + "- \"Open <list> error!\" when a point list cannot be read.\n"
        + HelpIdListStopped("a list", "point", "the matching goes on with those points.\n")
        + MatchOffsetHelp("Please input initial column offset", "-10", false)
        + "- \"Please input max row disparity\" (1, 0 or more); Cancel goes on with the "
          "preset (1), also after a refusal.\n" + MatchNothingHelp(),
    kFeatureReads + ", both point lists (the image path before its last '.' plus \"_Pt.txt\").",
    "The pairs beside the left image (\"_FtPointPair.txt\", the whole match list). " + kEarlierGroundLog};

// Help topic bound to OnMatchTwoImageInvariant. The photo windows opening whenever both photos
// were loaded matches the BothPhotos choice of its handler.
const HelpTopic kTwoImageInvariantHelp{
    0, 0, "Two Image Invariant",
    "As Two Image Points, but a left point is kept when its best correlation is the invariant factor above "
    "the second best among the right points in its box. The photo windows open whenever both photos were "
    "loaded, without marks when nothing matched." + kFeatureShow,
    kFeatureRun + MatchWindowRuleHelp() + MatchThresholdRuleHelp()
        + "- \"Open <list> error!\" when a point list cannot be read.\n"
        + HelpIdListStopped("a list", "point", "the matching goes on with those points.\n")
        + MatchOffsetHelp("Please input initial column offset", "-10", false)
        + "- \"Please input max row disparity\" (1, 0 or more) and \"Please input invariant factor\" (1.3); "
          "Cancel at each goes on with its preset, also after a refusal.\n" + kInvariantFactorRule
        + MatchNothingHelp(),
    kFeatureReads + ", both point lists (\"_Pt.txt\").",
    "The pairs beside the left image (\"_FtPointPair.txt\", the whole match list). " + kEarlierGroundLog};

// When the matched pairs are shown.
enum class EShowPairs {
    // Show whenever the matcher left both photos loaded; with no new pairs the windows open
    // without marks.
    BothPhotos,  // both photos loaded, whatever the pairs
    // Show only when the match list grew during this run.
    PairsAdded,  // the run added at least one pair
};

// Runs one of the matchers that leave the pair loaded, shows the pairs it
// added in the two photo windows and unloads the pair. Photos an earlier
// command left loaded are unloaded first, so that a matcher ended before it
// loads anything shows nothing of theirs. The match list keeps the pairs of
// earlier commands in front of this run's: only this run's are marked.
void MatchAndShowPairs(CQuorvaneView& view, EShowPairs eShow, const std::function<void(CStereoPair&)>& match)
{
    // This is the view's own stereo pair, so its pairs and photos stay with the view across
    // commands until they are unloaded.
    CStereoPair& pair = view.m_stereo;
    pair.UnloadPair();
    // The list length before the run, so that only pairs appended by this run count as new.
    const std::size_t nBefore = pair.m_vecPairs.size();
    match(pair);
    // A matcher that emptied the list refilled it: then every pair is new.
    const std::size_t nFirst = pair.m_vecPairs.size() >= nBefore ? nBefore : 0;
    // A copy of the new pairs, taken before UnloadPair below; the pairs themselves stay in the
    // match list.
    const std::vector<CMatchPair> added(pair.m_vecPairs.begin() + std::ptrdiff_t(nFirst), pair.m_vecPairs.end());
    // With PairsAdded only the copied range decides; with BothPhotos only the two photo pointers
    // decide, whatever the range holds.
    const bool bShow = eShow == EShowPairs::PairsAdded ? !added.empty() : (pair.m_pLeftPhoto && pair.m_pRightPhoto);
    if (bShow)
        view.ShowMatchedPairs(pair.m_pLeftPhoto.get(), pair.m_pRightPhoto.get(), added);
    // The pair is unloaded even when nothing was shown, so no photo of this run stays loaded for
    // the next command.
    pair.UnloadPair();
}

// The points projected into the photo of an image window titled with its
// image's path, through the orientation file beside it; false when that
// file cannot be loaded. The raster's origin (a cut-out's place in the
// frame) is read as the image reader reads the image: the LAN header of a
// ".lan" file, any other format whole.
bool ProjectIntoWindowPhoto(const std::string& strTitle, const CTinPoints& points, CAerialPhoto* pPhoto)
{
    // The orientation file is named from the window title with ".ORN". A result of 0 or below ends
    // here, and the caller then marks the points unprojected.
    if (pPhoto->LoadOrientation(DerivedInputName(strTitle, ".ORN")) <= 0)
        return false;
    // For a LAN file only the header is read; any other format is opened whole. Both happen before
    // the points are projected.
    if (IsLanPath(strTitle))
        pPhoto->m_image.ReadHeaderFile(strTitle);
    else
        pPhoto->m_image.Open(strTitle);
    // Both a positive projection result and a non-null projected set are required, because the
    // caller reads m_pProjected by index.
    return pPhoto->ProjectPointsToImage(&points) > 0 && pPhoto->m_pProjected != nullptr;
}

} // namespace

// Loads the points, finds their extent, picks or makes a window, optionally projects, then adds
// each point with its label. The window is redrawn once, at the end.
void CQuorvaneView::OnExamShowGroundPoints()
{
    std::string strPath;
    if (!AskOpenFile(strPath, kPointsFilter, {}, {}, kFileDialogFlags))
        return;
    CWaitCursor wait;
    CTinPoints points;
    // A result below 1 counts as failure. Nothing is shown and no window opens, because the window
    // is chosen only after this.
    if (points.Load(strPath) < 1) {
        AfxMessageBox(MsgOpenPointFile(strPath), MB_ICONEXCLAMATION);
        return;
    }
    // The extent must be updated before GetExtent. Below, ext[0] and ext[1] serve as the least and
    // greatest X, ext[2] and ext[3] as the least and greatest Y.
    points.UpdateExtent();
    points.BuildGridIndex(5);
    double ext[6];
    points.GetExtent(ext);

    // The last image window, or a new one at ground scale (one unit a
    // pixel); extents from a file may hold anything: the size stays a size.
    bool bNew = false;
    // Width and height are the extent rounded to whole units: an extent of 99.6 by 40.2 gives a
    // 100 by 40 window. A negative difference is held at 0.
    const CImageWindowRef wnd =
        LastOrBlankImageWindow(*this, &strPath, std::max(0, TruncToIntSaturated(ext[1] - ext[0] + 0.5)),
                               std::max(0, TruncToIntSaturated(ext[3] - ext[2] + 0.5)), &bNew);
    CDibDoc* pDoc = wnd.Doc();
    CDibView* pView = wnd.View();
    // Without both a document and a view nothing is marked.
    if (!pDoc || !pView)
        return;
    CAerialPhoto photo;
    // A new blank window has no photo, so projection is tried only for an existing window, whose
    // title is taken as the image path.
    const bool bProjected = !bNew && ProjectIntoWindowPhoto(wnd.Window()->GetTitle(), points, &photo);

    const int n = points.GetCount();
    // A set of one point adds no mark, and neither does an empty set.
    if (n >= 2) {
        for (int i = 0; i < n; ++i) {
            const TinPoint* p = points.GetPoint(i);
            // The unprojected place puts the north-west corner at (0, 0): with xmin 1000 and ymax
            // 500, the point (1010, 480) is marked at (10, 20).
            double x = p->x - ext[0], y = ext[3] - p->y;
            if (bProjected) {
                // The projected set is read at the same index i, so it must keep one record per
                // input point, in the same order.
                const TinPoint* q = photo.m_pProjected->GetPoint(i);
                // A point that cannot be projected (behind or level with
                // the camera) has no place on the photo.
                if (q == nullptr || q->id < 0)
                    continue;
                x = q->x;
                y = q->y;
            }
            // m_pointXY is a flat x, y list, and the label is placed at the same position.
            pDoc->m_pointXY.push_back(x);
            pDoc->m_pointXY.push_back(y);
            // The label is the fourth value w with two decimals, so 0.8734 shows as "0.87".
            pDoc->m_labels.push_back(DibLabel{x, y, FormatC("%.2f", p->w)});
        }
    }
    // Labels are switched off after they are added, whatever their state before.
    pView->m_bShowLabels = 0;
    wnd.Window()->Invalidate();
}

// Forwards without MatchAndShowPairs, so no photo window opens and the pair is left to the
// matcher.
void CQuorvaneView::OnMatchWaveletBased() { m_stereo.MatchWaveletProfiles(); }

// Forwards without MatchAndShowPairs, as the wavelet command does.
void CQuorvaneView::OnMatchZeroCrossingPoint() { m_stereo.MatchZeroCrossingPoints(); }

void CQuorvaneView::OnMatchZeroCrossingInvariant()
{
    // BothPhotos: the photo windows open whenever the matcher left both photos loaded.
    MatchAndShowPairs(*this, EShowPairs::BothPhotos, [](CStereoPair& s) { s.MatchZeroCrossingInvariant(); });
}

void CQuorvaneView::OnMatchOneImagePoints()
{
    // BothPhotos as well.
    MatchAndShowPairs(*this, EShowPairs::BothPhotos, [](CStereoPair& s) { s.MatchOneImagePoints(); });
}

void CQuorvaneView::OnMatchTwoImagePoints()
{
    // PairsAdded: the windows open only when this run added a pair. The false argument selects the
    // non-invariant variant of the shared matcher.
    MatchAndShowPairs(*this, EShowPairs::PairsAdded, [](CStereoPair& s) { s.MatchFeaturePointFiles(false); });
}

void CQuorvaneView::OnMatchTwoImageInvariant()
{
    // The same matcher with true, shown whenever both photos are loaded.
    MatchAndShowPairs(*this, EShowPairs::BothPhotos, [](CStereoPair& s) { s.MatchFeaturePointFiles(true); });
}

// ===========================================================================
// The matching exam and the segments profile
// ===========================================================================
// Exams > Matching Exam, Segments
//
// Both load a pair of epipolar images with their orientations into the
// view's stereo pair (which owns the photos from then on) and open image
// windows on them. The exam shows a match-pair file's pairs as labelled
// points in both photos and leaves the stereo cursor's keys to the view;
// Segments plots the absolute first differences of one image row of each
// photo and marks the columns where the second difference is large.

namespace {

// Preset image names of the exam and Segments dialogs. They are relative names, so they resolve
// from the current folder unless changed in the dialog.
const char kExamLeftImage[] = "127epi_part.lan";
const char kExamRightImage[] = "128epi_part.lan";
// The row Segments analyses. Its value is also written out in PlotSegmentRow's message and in the
// Segments help, so a change here needs both.
constexpr int kSegmentRow = 960;
// The patch of each photo the exam shows (columns and rows inclusive).
constexpr int kPatchX0 = 20, kPatchX1 = 40, kPatchY0 = 30, kPatchY1 = 50;

// Help topic bound to OnExamMatching. The window layout it describes comes from ExamWindowPlaces
// and PlaceKeepingCorner; the dialog presets come from the handler.
const HelpTopic kMatchingExamHelp{
    0, 0, "Matching Exam",
    "Sets up the examination of a stereo pair of epipolar images: loads both photos with their orientation "
    "files into the view's stereo pair, opens four image windows (the two photos and a 21 x 21 pixel patch of "
    "each, columns 20 to 40 and rows 30 to 50) and shows the pairs of a match-pair file as points in both "
    "photos, each labelled with its index from 0 in the file (the first pair 0, the second 1, whatever numbers "
    "the file gives them). The windows stand within the main window's area, the patches along its top "
    "and the photos side by side below them, each a third of the area wide and half its height high (less "
    "where the area is small). No window is smaller than its title bar, frame and scroll bars: where the "
    "patch windows stand taller than the 100 pixels they are given, the photos stand 10 pixels below them "
    "(less high where the area ends), and where the left ones stand wider than they are given, the right "
    "ones stand 10 pixels beside them, so that every title stays in sight; in an area too low or narrow for "
    "them (a small main window, a high display scale) the windows still stand so, reaching beyond the "
    "area's edge, and the area scrolls to them. The right patch, opened last, is the active window, on "
    "top. The stereo cursor is then moved with the view's keys (\"g\" types X, Y and "
    "Z); both photo windows show it. The right photo's pixel read-out goes to the second part of the status "
    "bar. A new minimised log window opens first.\n\n"
    "A patch window shows its patch as a bitmap whose rows are padded to a multiple of 4 bytes, as the bitmap "
    "format keeps them: the 21 x 21 patch is a bitmap 24 pixels wide and 21 high, the 3 padding pixels at the "
    "right end of each row black (saving the window writes them too).\n\n"
    "The orientation files are the image paths up to the first '.' of the file name with \".ORN\" (or "
    "\".orn\"). A patch is clipped to its photo; a photo without any pixel of the patch opens no patch window.",
    "- \"Inputs for matching\" with the left image 127epi_part.lan, the right image 128epi_part.lan, the match "
    "threshold 0, the maximum disparity 5 and a 21 x 21 window. Cancel ends the command. The ground spacing "
    "(1 at first) is the step by which the view's keys move the stereo cursor; it must be greater than 0: OK "
    "refuses another with \"Please enter a number greater than 0.\" and the dialog stays open.\n"
    "- \"Open Left Orientation Parameters File error!\", \"Open Right Orientation Parameters File error!\", "
    "\"Open Left Image error!\" or \"Open Right Image error!\" when an input cannot be read.\n"
    "- An open dialog \"Please choose an match point pair file\" (Match Point Pair Files (*.txt)) asks the "
    "pairs to show; Cancel shows the photos without points.\n"
    "- \"Open match point file <path> error!\" when the pair file cannot be read; the windows stay.\n" +
        HelpIdListStopped("the file", "pair", "the pairs read before it are shown."),
    "The two images (LAN) and their orientation files; a match-pair file (one pair a line: number, left row, "
    "left column, right row, right column and an optional score).",
    "Nothing."};

// Help topic bound to OnMatchSegments. The threshold 9 and row 960 it names are those of
// SegmentRowProfile and kSegmentRow.
const HelpTopic kSegmentsHelp{
    0, 0, "Segments",
    "Loads a stereo pair of epipolar images with their orientation files into the view's stereo pair, shows "
    "both in image windows of their own and analyses row 960 of each: the absolute differences of neighbouring "
    "pixels of band 0 are plotted in the graph window \"Epipolar Line Profile\" (the left image's curve red, "
    "the right's blue), and the columns where the second difference exceeds 9 in absolute value are marked in "
    "the image as the candidate ends of segments. A new minimised log window opens first.\n\n"
    "The orientation files are those the dialog's Browse buttons set; an image typed in without Browse takes "
    "its path up to the last '.' of the file name with \".ORN\" (or \".orn\").",
    "- \"Inputs for matching\" with the left image 127epi_part.lan and the right image 128epi_part.lan. "
    "Cancel ends the command. The ground spacing (1 at first) becomes the step by which the view's keys move "
    "the stereo cursor; it must be greater than 0: OK refuses another with \"Please enter a number greater "
    "than 0.\" and the dialog stays open.\n"
    "- \"Open Left Orientation Parameters File error!\", \"Open Right Orientation Parameters File error!\", "
    "\"Open Left Image error!\" or \"Open Right Image error!\" when an input cannot be read.\n"
    "- \"Can not create the graph window! Please register NTGraph.ocx\" when the graph window cannot be had.\n"
    "- \"Row 960 is outside <path>\" for an image of 960 rows or fewer; it gets no curve and no marks.",
    "The two images (LAN) and their orientation files.", "Nothing."};

// Loads the two photos into the view's stereo pair, which owns them: the
// orientation files, then the images. False after the message of the first
// failure (the photos stay with the pair as far as they were loaded).
bool LoadExamPhotos(CStereoPair& sp, const std::string& leftImage, const std::string& rightImage,
                    const std::string& leftOrn, const std::string& rightOrn)
{
    // The pair is marked as owner, and two new photos are handed to it on every call, before any
    // file is read.
    sp.m_bOwnPhotos = true;
    sp.m_pLeftPhoto.Own(std::make_unique<CAerialPhoto>());
    sp.m_pRightPhoto.Own(std::make_unique<CAerialPhoto>());
    // Names the first input that failed. The order is both orientation files, then both images,
    // and only one message is shown.
    const char* szWhat = nullptr;
    if (sp.m_pLeftPhoto->LoadOrientation(leftOrn) != 1)
        szWhat = "Left Orientation Parameters File";
    else if (sp.m_pRightPhoto->LoadOrientation(rightOrn) != 1)
        szWhat = "Right Orientation Parameters File";
    else if (sp.m_pLeftPhoto->OpenImage(leftImage) < 0)
        szWhat = "Left Image";
    else if (sp.m_pRightPhoto->OpenImage(rightImage) < 0)
        szWhat = "Right Image";
    if (szWhat) {
        AfxMessageBox(MsgOpen(szWhat), MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}

// The exam's patch of band 0 of a raster, clipped to it, as bytes (values
// outside 0..255 saturate); empty when no pixel of the patch lies inside.
struct CPatch {
    // The clipped size of the patch; both are 0 for an empty patch.
    int nCols = 0, nRows = 0;
    // Row-major bytes, nCols to a row, starting from the patch's top row.
    std::vector<std::uint8_t> bytes;
    // Set even for an empty patch; it names the window the patch opens in.
    std::string strSource; // the raster's file
};

// Clips the fixed patch to the raster and reads band 0 row by row. A raster 30 columns wide and
// 100 rows high gives columns 20 to 29 and rows 30 to 50, a patch of 10 by 21. A raster 15 columns
// wide gives x1 = 14, below x0 = 20, and so an empty patch.
CPatch ExamPatch(const CErdasImage& image)
{
    const CImageSize size = image.GetSize();
    const int x0 = std::max(kPatchX0, 0), x1 = std::min(kPatchX1, size.cx - 1);
    const int y0 = std::max(kPatchY0, 0), y1 = std::min(kPatchY1, size.cy - 1);
    CPatch p;
    p.strSource = image.GetFileName();
    if (x0 > x1 || y0 > y1)
        return p;
    p.nCols = x1 - x0 + 1;
    p.nRows = y1 - y0 + 1;
    // Exactly nCols times nRows bytes are pushed, so the reserve is the final size.
    p.bytes.reserve(std::size_t(p.nCols) * std::size_t(p.nRows));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            // Starts at 0, so a pixel that GetPixel leaves unset reads as 0.
            double v = 0.0;
            image.GetPixel(0, y, x, &v);
            // The value is clamped, then truncated: 127.9 gives 127, -3 gives 0 and 300 gives 255.
            p.bytes.push_back(static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)));
        }
    return p;
}

// An empty patch opens no window and returns an empty reference. The callers' later title and
// place calls then do nothing for it.
CImageWindowRef OpenPatchWindow(CQuorvaneView& view, const CPatch& patch)
{
    if (patch.bytes.empty())
        return CImageWindowRef();
    const std::uint8_t* band = patch.bytes.data();
    // One band pointer is passed, rows before columns, and the window is named after the source
    // raster until SetWindowTitle renames it.
    return view.OpenBandsWindow(AppImageTemplate(), 1, patch.nRows, patch.nCols, &band, patch.strSource);
}

// A missing window is skipped, so titles can be set on references that may be empty.
void SetWindowTitle(const CImageWindowRef& w, const char* szTitle)
{
    if (IImageWindow* p = w.Window())
        p->SetTitle(szTitle);
}

// Places a window whose title bar must stand where the place begins: where
// the backend, keeping the window at its least size, moved it up or left
// from there, it is placed again at that corner as large as it stands,
// reaching beyond the client area, which scrolls to it.
void PlaceKeepingCorner(const CImageWindowRef& w, const CFramePlace& place)
{
    IImageWindow* p = w.Window();
    if (!p)
        return;
    // The first placement asks for the given place; the backend may show the window elsewhere.
    p->PlaceFrame(place);
    const CFramePlace shown = p->GetShownFramePlace();
    // Example: asked for (20, 10, 300, 100) and shown at (20, 0, 320, 140) because of its least
    // size, the window is placed again at (20, 10, 320, 140). A window shown right of or below its
    // place is left where it stands.
    if (shown.x < place.x || shown.y < place.y)
        p->PlaceFrame({place.x, place.y, shown.cx, shown.cy});
}

// The lower edge of a window's frame as it stands; 0 without a window.
int ShownBottom(const CImageWindowRef& w)
{
    const IImageWindow* p = w.Window();
    if (!p)
        return 0;
    const CFramePlace shown = p->GetShownFramePlace();
    // Window coordinates grow downward, so top plus height is the lower edge.
    return shown.y + shown.cy;
}

// The right edge of a window's frame as it stands; 0 without a window.
int ShownRight(const CImageWindowRef& w)
{
    const IImageWindow* p = w.Window();
    if (!p)
        return 0;
    const CFramePlace shown = p->GetShownFramePlace();
    // Left plus width is the right edge. The 0 returned without a window leaves the caller's
    // std::max to the other value.
    return shown.x + shown.cx;
}

// Point i of a pair set into the window's document: the point and its label.
void AddLabelledPoint(const CImageWindowRef& w, const CTinPoints* pSet, int i)
{
    CDibDoc* pDoc = w.Doc();
    // An index past the set's end adds nothing, so a right set shorter than the left one gives
    // fewer right marks instead of a read past the set.
    if (!pDoc || !pSet || i >= pSet->GetCount())
        return;
    const TinPoint* p = pSet->GetPoint(i);
    const double x = p->x, y = p->y;   // the record is packed
    pDoc->m_pointXY.push_back(x);
    pDoc->m_pointXY.push_back(y);
    // The label is the index within the set, not the number the file gave the pair.
    pDoc->m_labels.push_back(DibLabel{x, y, std::to_string(i)});
}

// Row 960 of band 0 of a photo's raster: its profile plotted as a new curve
// and its marks added to the window's document; "Row 960 is outside " and
// the image path, and nothing plotted or marked, when the raster has no
// such row.
void PlotSegmentRow(CQuorvaneView& view, const CAerialPhoto& photo, const std::string& path,
                    const CImageWindowRef& window, long colour)
{
    // The row is read from the photo's raster as loaded into the stereo pair.
    const CImageSize size = photo.m_image.GetSize();
    // Row 960 exists only with at least 961 rows: an image of exactly 960 rows (0 to 959) is
    // refused.
    if (size.cy <= kSegmentRow) {
        AfxMessageBox("Row 960 is outside " + path, MB_ICONEXCLAMATION);
        return;
    }
    // One value per column; a negative width gives an empty row.
    std::vector<double> values(std::size_t(std::max(size.cx, 0)));
    for (int c = 0; c < size.cx; ++c)
        photo.m_image.GetPixel(0, kSegmentRow, c, &values[std::size_t(c)]);
    // A row of fewer than two values gives an empty profile, with no curve points and no marks.
    const CRowProfile profile = SegmentRowProfile(values);
    if (CDibDoc* pDoc = window.Doc()) {
        for (const int col : profile.marks) {
            // The marks go on row 960 at the columns SegmentRowProfile found, stored as flat x, y
            // values.
            pDoc->m_pointXY.push_back(col);
            pDoc->m_pointXY.push_back(kSegmentRow);
        }
        if (IImageWindow* pWnd = window.Window())
            pWnd->Invalidate();
    }
    // The point count is half the flat list's length; the colour tells the two curves apart.
    view.PlotXY(-1, 0, static_cast<int>(profile.xy.size() / 2), profile.xy.data(), colour, false, 0.0);
}

} // namespace

// Builds all four frame places from the client size and from what has been shown so far. The
// handler calls it once per window, each time with more of CExamShown filled in, and uses only the
// place of the window it is placing.
CExamPlaces ExamWindowPlaces(int W, int H, const CExamShown& shown)
{
    CExamPlaces p;
    const CFramePlace area{0, 0, W, H};
    // The patches stand in a band at the top, 100 high and a quarter of the width wide. With W =
    // 1200 the left patch starts at x 20 and the right at 420, both 300 wide, each kept within the
    // area by PlaceWithinArea.
    p.leftPatch = PlaceWithinArea({20, 10, W / 4, 100}, area);
    p.rightPatch = PlaceWithinArea({W / 3 + 20, 10, W / 4, 100}, area);
    const int nPatchesBottom = shown.nPatchesBottom;
    // The photo places come from PhotoFramePlace. They change below only when the patches reach
    // too low or a left window stands too wide.
    p.leftPhoto = CQuorvaneView::PhotoFramePlace(false, W, H);
    p.rightPhoto = CQuorvaneView::PhotoFramePlace(true, W, H);
    // Below patches that reach down to the area's lower edge or beyond, the
    // photos stand below the area's edge, which scrolls to them.
    const int nTop = nPatchesBottom + kExamPhotoGap;
    // A photo whose top lies above nTop moves down to it. Its height becomes the room left to the
    // area's lower edge, no more than it had and at least 1. Example: with H 800 and nTop 150, a
    // height of 400 stays 400; with nTop 900, H - nTop is -100, so the height is 1.
    for (CFramePlace* pPhoto : {&p.leftPhoto, &p.rightPhoto})
        if (nTop > pPhoto->y)
            *pPhoto = CFramePlace{pPhoto->x, nTop, pPhoto->cx, std::clamp(H - nTop, 1, std::max(pPhoto->cy, 1))};
    // The right window of each pair beside the left one as it stands.
    p.rightPatch.x = std::max(p.rightPatch.x, shown.nLeftPatchRight + kExamPhotoGap);
    p.rightPhoto.x = std::max(p.rightPhoto.x, shown.nLeftPhotoRight + kExamPhotoGap);
    return p;
}

// For n values it gives n - 1 curve points (i, |v[i+1] - v[i]|) and marks column i + 1 where the
// second difference passes 9. Example: values 10, 10, 30 give the points (0, 0) and (1, 20); at i
// = 0 the second difference is 30 - 20 + 10 = 20, so column 1 is marked.
CRowProfile SegmentRowProfile(const std::vector<double>& v)
{
    CRowProfile p;
    const std::size_t n = v.size();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        p.xy.push_back(double(i));
        p.xy.push_back(std::fabs(v[i + 1] - v[i]));
        // The i + 2 < n test leaves the last curve point without a mark, since it has no second
        // difference.
        if (i + 2 < n && std::fabs(v[i + 2] - 2.0 * v[i + 1] + v[i]) > 9.0)
            p.marks.push_back(static_cast<int>(i + 1));
    }
    return p;
}

// A dialog with fixed presets; its parameters are copied into the stereo pair, the photos loaded,
// four windows opened, titled and placed in turn, then an optional pair file is read and its pairs
// are marked in both photos.
void CQuorvaneView::OnExamMatching()
{
    // The log window opens before the dialog, even when the dialog is then cancelled.
    if (CLogWnd* pLog = NewLogWindow()) {
        pLog->ShowMinimized();
        pLog->SetText("Hello\n");
        pLog->AppendText("Velkin");
    }

    CMatchInput dlg;
    dlg.m_strLeftImage = kExamLeftImage;
    dlg.m_strRightImage = kExamRightImage;
    // Presets the dialog opens with. The user may change them, and the stereo pair gets whatever
    // OK returns.
    dlg.m_dMatchThreshold = 0.0;
    dlg.m_nMaxDisparity = 5;
    dlg.m_nTargetWidth = 21;
    dlg.m_nTargetHeight = 21;
    if (dlg.DoModal() != IDOK)
        return;

    // Repaints the view without erasing once the dialog has closed.
    Invalidate(false);
    // The dialog's maximum disparity is narrowed to int for the pair's search range. The one
    // ground spacing is used for both axes.
    m_stereo.m_nSearchRange = static_cast<int>(dlg.m_nMaxDisparity);
    m_stereo.m_dMatchThresh = dlg.m_dMatchThreshold;
    m_stereo.m_nWinWidth = dlg.m_nTargetWidth;
    m_stereo.m_nWinHeight = dlg.m_nTargetHeight;
    m_stereo.m_dSpacingX = dlg.m_dGroundSpacing;
    m_stereo.m_dSpacingY = dlg.m_dGroundSpacing;
    const std::string leftImage = dlg.m_strLeftImage, rightImage = dlg.m_strRightImage;
    // Here the orientation files are always derived from the image names with ".ORN", whatever the
    // dialog's orientation fields hold; Segments works differently.
    const std::string leftOrn = DerivedInputName(leftImage, ".ORN");
    const std::string rightOrn = DerivedInputName(rightImage, ".ORN");

    CWaitCursor wait;
    if (!LoadExamPhotos(m_stereo, leftImage, rightImage, leftOrn, rightOrn))
        return;
    // Runs only after both photos and their orientations have loaded.
    m_stereo.ComputeBaseline();
    CAerialPhoto& left = *m_stereo.m_pLeftPhoto;
    CAerialPhoto& right = *m_stereo.m_pRightPhoto;
    // Both patches are cut from the loaded rasters before any window opens.
    const CPatch leftPatch = ExamPatch(left.m_image), rightPatch = ExamPatch(right.m_image);

    // Windows open in the order left photo, left patch, right photo, right patch, so the right
    // patch, opened last, is the active window.
    m_pLeftView = OpenImageWindow(AppImageTemplate(), &left.m_image);
    if (CDibView* v = m_pLeftView.View())
        v->m_bShowMarkers = 1;
    m_pLeftPatchView = OpenPatchWindow(*this, leftPatch);
    m_pRightView = OpenImageWindow(AppImageTemplate(), &right.m_image);
    if (CDibView* v = m_pRightView.View()) {
        // The right photo takes pane slot 1 for its pixel read-out.
        v->m_nPaneSlot = 1;
        v->m_bShowMarkers = 1;
    }
    m_pRightPatchView = OpenPatchWindow(*this, rightPatch);

    // Titles are set after all four windows are open; a patch window that was never opened is
    // skipped.
    SetWindowTitle(m_pRightView, "Right Photo");
    SetWindowTitle(m_pLeftView, "Left Photo");
    SetWindowTitle(m_pRightPatchView, "Right Sub-Photo");
    SetWindowTitle(m_pLeftPatchView, "Left Sub-Photo");
    // All places are worked out within the client area's size.
    const CFramePlace area = GetClientArea();
    // Each window where it stands once the windows placed before it have
    // grown to their least size: the right ones beside the left ones, the
    // photos below the patches.
    CExamShown shown;
    // Each call recomputes the places from what the windows placed so far actually show. The right
    // patch needs the left patch's right edge, the left photo the patches' lower edge, and the
    // right photo the left photo's right edge, so these lines must stay in this order.
    PlaceKeepingCorner(m_pLeftPatchView, ExamWindowPlaces(area.cx, area.cy, shown).leftPatch);
    shown.nLeftPatchRight = ShownRight(m_pLeftPatchView);
    PlaceKeepingCorner(m_pRightPatchView, ExamWindowPlaces(area.cx, area.cy, shown).rightPatch);
    shown.nPatchesBottom = std::max(ShownBottom(m_pLeftPatchView), ShownBottom(m_pRightPatchView));
    PlaceKeepingCorner(m_pLeftView, ExamWindowPlaces(area.cx, area.cy, shown).leftPhoto);
    shown.nLeftPhotoRight = ShownRight(m_pLeftView);
    PlaceKeepingCorner(m_pRightView, ExamWindowPlaces(area.cx, area.cy, shown).rightPhoto);

    CFileDialog fd(true, {}, {}, kFileDialogFlags, "Match Point Pair Files (*.txt)|*.txt|All Files (*.*)|*.*|");
    fd.m_strTitle = "Please choose an match point pair file";
    if (fd.DoModal() == IDOK) {
        const std::string path = fd.GetPathName();
        // Points already in the left set are counted, so the stopped message reports only the
        // pairs this file gave.
        const int nBefore = left.m_pProjected ? left.m_pProjected->GetCount() : 0;
        CListStop stop;
        // A negative result shows the open error. Otherwise a positive stop line means reading
        // ended early; the pairs read before it are kept and shown.
        if (CTinPoints::LoadPointPairs(path, &left.m_pProjected, &right.m_pProjected, &stop) < 0)
            AfxMessageBox(MsgOpenMatchPointFile(path), MB_ICONEXCLAMATION);
        else if (stop.nLine > 0)
            AfxMessageBox(IdListStoppedText(path, stop, std::size_t(left.m_pProjected->GetCount() - nBefore), "pair"),
                          MB_ICONEXCLAMATION);
    }

    // The count comes from the left set; AddLabelledPoint skips any index past the right set's
    // end.
    const int n = left.m_pProjected ? left.m_pProjected->GetCount() : 0;
    for (int i = 0; i < n; ++i) {
        AddLabelledPoint(m_pLeftView, left.m_pProjected.get(), i);
        AddLabelledPoint(m_pRightView, right.m_pProjected.get(), i);
    }
    // The photos are repainted only when there is at least one point.
    if (n > 0) {
        if (IImageWindow* p = m_pLeftView.Window())
            p->Invalidate();
        if (IImageWindow* p = m_pRightView.Window())
            p->Invalidate();
    }
}

// Like the exam, but without threshold or disparity presets, with a document template of its own
// for each photo, with no patches, and with the graph of row 960 plotted for both photos.
void CQuorvaneView::OnMatchSegments()
{
    // The log window opens before the dialog and stays minimised.
    if (CLogWnd* pLog = NewLogWindow())
        pLog->ShowMinimized();

    CMatchInput dlg;
    dlg.m_strLeftImage = kExamLeftImage;
    dlg.m_strRightImage = kExamRightImage;
    if (dlg.DoModal() != IDOK)
        return;

    Invalidate(false);
    // Only the window size and the ground spacing are copied; the dialog's threshold and disparity
    // are not used.
    m_stereo.m_nWinWidth = dlg.m_nTargetWidth;
    m_stereo.m_nWinHeight = dlg.m_nTargetHeight;
    m_stereo.m_dSpacingX = dlg.m_dGroundSpacing;
    m_stereo.m_dSpacingY = dlg.m_dGroundSpacing;
    const std::string leftImage = dlg.m_strLeftImage, rightImage = dlg.m_strRightImage;
    // The orientation files Browse chose; an image typed in gets the one
    // Browse would have set.
    const std::string leftOrn = dlg.m_strLeftOrn.empty() ? DeriveOrientationPath(leftImage) : dlg.m_strLeftOrn;
    const std::string rightOrn = dlg.m_strRightOrn.empty() ? DeriveOrientationPath(rightImage) : dlg.m_strRightOrn;

    CWaitCursor wait;
    if (!LoadExamPhotos(m_stereo, leftImage, rightImage, leftOrn, rightOrn))
        return;
    m_stereo.ComputeBaseline();
    CAerialPhoto& left = *m_stereo.m_pLeftPhoto;
    CAerialPhoto& right = *m_stereo.m_pRightPhoto;

    // Each photo gets a new template kept by the view, instead of the shared AppImageTemplate the
    // exam uses.
    m_pLeftTemplate = MakeImageTemplate();
    m_pRightTemplate = MakeImageTemplate();
    m_pLeftView = OpenImageWindow(*m_pLeftTemplate, &left.m_image);
    m_pRightView = OpenImageWindow(*m_pRightTemplate, &right.m_image);
    SetWindowTitle(m_pRightView, "Right Photo");
    SetWindowTitle(m_pLeftView, "Left Photo");

    // The view's graph control: made here when the view has none yet, else
    // the curves join what it shows.
    if (!m_graph.IsCreated()) {
        const CDibSize client = GetClientSize();
        // The graph covers the whole client area. A failure ends the command after both photo
        // windows have opened and before any row is analysed.
        if (!m_graph.Create("Epipolar Line Profile", PaintRect{0, 0, client.cx, client.cy}, CNTGraph::kChildId)) {
            AfxMessageBox("Can not create the graph window! Please register NTGraph.ocx", MB_ICONEXCLAMATION);
            return;
        }
        // Runs only when the graph was made here, not for one that already existed.
        if (m_fnGraphCreated)
            m_fnGraphCreated(*m_graph.Window());
    }
    // Left curve red, right curve blue; each photo's marks go into its own window.
    PlotSegmentRow(*this, left, leftImage, m_pLeftView, static_cast<long>(MakeColor(255, 0, 0)));
    PlotSegmentRow(*this, right, rightImage, m_pRightView, static_cast<long>(MakeColor(0, 0, 255)));
    // Focus is handed on through the callback only when one is set.
    if (m_fnSetFocus)
        m_fnSetFocus();
}

// ===========================================================================
// Commands that forward to the stereo pair
// ===========================================================================
// Area Matching, Dense Match, Relaxation Match, Exams > Entropy Map and Exam
// Truth, Structural Feature Point, Struct Point Extract + Match, Feature Point
// + Object, Edges, Regions, Region Area, Object, Multi-Scale
//
// Each of these handlers hands its command to one method of the view's
// stereo pair, which asks its own inputs, loads the photos, matches, writes
// its files and shows its own messages. A handler adds at most the view's
// status bar (copied into the pair before the call, kept there for later
// commands) and local result lists that are dropped after the call; it shows
// nothing and does not look at the method's result.

void CQuorvaneView::OnMatchDynamicProgramming() { m_stereo.MatchDynamicProgramming(); }

void CQuorvaneView::OnMatchLcs() { m_stereo.MatchLCS(); }

void CQuorvaneView::OnMatchDynamicProgrammingMax() { m_stereo.MatchDPMax(); }

void CQuorvaneView::OnMatchDenseAreaCorrelation()
{
    m_stereo.m_pStatusBar = m_pStatusBar;
    m_stereo.MatchDenseCorrelation();
}

void CQuorvaneView::OnMatchDenseIterative()
{
    m_stereo.m_pStatusBar = m_pStatusBar;
    m_stereo.MatchDenseIterative();
}

void CQuorvaneView::OnMatchAreaCorrelation()
{
    m_stereo.m_pStatusBar = m_pStatusBar;
    // The accepted pairs and their ground points live only during the
    // call: the method writes what is kept.
    std::vector<CMatchPair> pairs;
    CTinPoints points;
    // The method writes through these pointers for the whole call, so the lists are locals of the
    // handler and are dropped when it returns.
    m_stereo.MatchAreaCC(&pairs, &points, true);
}

void CQuorvaneView::OnMatchAreaDifference() { m_stereo.MatchAreaDifference(); }

void CQuorvaneView::OnMatchAreaFeatureDifference() { m_stereo.MatchFeatureDifference(); }

void CQuorvaneView::OnMatchAreaFeatureCc() { m_stereo.MatchFeatureCC(); }

void CQuorvaneView::OnMatchTwoWay()
{
    m_stereo.m_pStatusBar = m_pStatusBar;
    std::vector<CMatchPair> forward, twoWay;
    // Both result lists are dropped on return; the three flags are passed as they stand.
    m_stereo.MatchTwoWay(&forward, &twoWay, true, true, true);
}

void CQuorvaneView::OnMatchStructDescriptorCc() { m_stereo.MatchStructuralDescriptorCC(); }

void CQuorvaneView::OnMatchRelaxation() { m_stereo.MatchRelaxation(); }

void CQuorvaneView::OnMatchStructPointExtract() { m_stereo.ExtractAndMatchStructuralPoints(); }

void CQuorvaneView::OnMatchStructuralFeaturePoint() { m_stereo.MatchStructuralFeatureFiles(); }

void CQuorvaneView::OnMatchEdgesOfRegions() { m_stereo.MatchRegionEdges(); }

void CQuorvaneView::OnMatchEdgesFitted() { m_stereo.MatchFittedEdges(); }

void CQuorvaneView::OnMatchFeaturePointObject() { m_stereo.MatchFeaturePointsWithObjects(); }

void CQuorvaneView::OnMatchRegionArea()
{
    m_stereo.m_pStatusBar = m_pStatusBar;
    m_stereo.MatchRegionArea();
}

void CQuorvaneView::OnMatchRegions() { m_stereo.MatchRegions(); }

void CQuorvaneView::OnMatchObject() { m_stereo.MatchObjects(); }

void CQuorvaneView::OnMatchMultiScale()
{
    m_stereo.m_pStatusBar = m_pStatusBar;
    m_stereo.MatchMultiScale();
}

void CQuorvaneView::OnExamTruth()
{
    m_stereo.m_pStatusBar = m_pStatusBar;
    m_stereo.ExamTruthDisparity();
}

void CQuorvaneView::OnExamEntropyMap()
{
    m_stereo.m_pStatusBar = m_pStatusBar;
    m_stereo.ComputeEntropyMap();
}

// ===========================================================================
// Region disparity and object points
// ===========================================================================
// Estimate Region Disparity > Transform and Weighted Average, Exams > Filter
// Object Pts and Remove NonGround Object Pts

namespace {

// The dialogs these commands and RANSAC share.
constexpr const char kMatchPairFilter[] = "Match Point Pair Files (*.txt)|*.txt|All Files (*.*)|*.*|";
// Title of the match-pair dialog shared by the region commands and RANSAC; the exam's pair dialog
// uses the same text.
constexpr const char kMatchPairTitle[] = "Please choose an match point pair file";
// Filter of the region-file dialog.
constexpr const char kVectorFilter[] = "Vectors Files (*.vec)|*.vec|All Files (*.*)|*.*|";

// Dialogs and messages shared by the four region commands, in the order RunRegionPairsCommand
// meets them.
const std::string kRegionDialogs =
    "- An open dialog titled \"Please choose an match point pair file\" asks the match-pair file (Match Point "
    "Pair Files (*.txt)).\n"
    "- \"Open match point file <path> error!\" when it cannot be read; a file without pairs ends the command "
    "without a message.\n" +
    HelpIdListStopped("the file", "control pair",
                      "the command goes on with the pairs read before it, and ends there when there are none.\n") +
    "- A second open dialog asks the region file (Vectors Files (*.vec)).\n"
    "- \"Open vector file <path> error!\" when the region file cannot be read.\n"
    "- \"Write file <path> error!\" when the output cannot be written; \"Output file <path> would replace an "
    "input file!\" when the output would be one of the two inputs.\n"
    "Cancel at either dialog ends the command: nothing is written.";
// Reads text shared by the four region topics.
const char* const kRegionReads =
    "A match-pair file (one pair a line: id, left row, left column, right row, right column, score) and a "
    "region file (.vec) of the left image, as Image > Vectorization writes it.";
// Appended to each region topic's description, because RunRegionPairsCommand writes the stereo
// pair's whole match list, not only this run's pairs.
const char* const kRegionListNote =
    "\n\nThe pairs are added to the current match pairs of the Matching commands, which are never emptied "
    "here: the file holds every pair the list held before (from earlier Matching commands, or an earlier run "
    "of this command), then the new ones, with ids going on from there. The region file that was read stays "
    "as the left regions of the matching.";

// Help topic bound to OnMatchRegionDisparityAverage.
const HelpTopic kRegionAverageHelp{
    0, 0, "Estimate Region Disparity > Weighted Average",
    std::string("Gives every region of a region file the disparity of the control pairs that lie inside it: the "
                "region's centroid moved by the mean shift (right minus left) of its control pairs. Every region "
                "that received an estimate then becomes match pairs: one pair for each vertex of its outer "
                "outline, moved by the same shift, and one for its centroid. Regions without control pairs give "
                "no pairs.") + kRegionListNote,
    kRegionDialogs, kRegionReads,
    "The match pairs, named after the region file: its path up to the first '.' of its name plus "
    "\"_RegAve_MatchPair.txt\" (regions.vec gives regions_RegAve_MatchPair.txt). Nothing is written when "
    "there are no pairs."};

// Help topic bound to OnMatchRegionDisparityTransform.
const HelpTopic kRegionTransformHelp{
    0, 0, "Estimate Region Disparity > Transform",
    std::string("Fits, for every region of a region file after the first, a transformation to the control pairs "
                "that lie inside it: with three or more pairs the right column is a linear function of the left "
                "column and row (c0 + c1 x + c2 y) and the right row the left row plus the mean row shift; with "
                "one or two pairs the region takes their mean shift. A region whose control pairs all have the "
                "same right point keeps no estimate. Every region that received an estimate then becomes match "
                "pairs: one pair for each vertex of its outer outline, mapped by its transformation, and one for "
                "its centroid.") + kRegionListNote,
    kRegionDialogs, kRegionReads,
    "The match pairs, named after the region file: its path up to the first '.' of its name plus "
    "\"_RegTrans_MatchPair.txt\". Nothing is written when there are no pairs."};

// Help topic bound to OnExamRemoveNonGroundObjectPts.
const HelpTopic kRemoveNonGroundHelp{
    0, 0, "Remove NonGround Object Pts",
    std::string("Deletes the control pairs that lie in regions of shape class 2 (non-ground objects, as Shape "
                "Analysis classes them) of a region file and adds the surviving pairs, unchanged, to the match "
                "pairs.") + kRegionListNote,
    kRegionDialogs, kRegionReads,
    "The match pairs, named after the match-pair file: its path up to the first '.' of its name plus "
    "\"_Obj_Deleted.txt\" (pairs.txt gives pairs_Obj_Deleted.txt). Nothing is written when there are no "
    "pairs."};

// Help topic bound to OnExamFilterObjectPts.
const HelpTopic kFilterObjectHelp{
    0, 0, "Filter Object Pts",
    std::string("Deletes the control pairs that lie in regions of shape class 1 or 2 or in regions smaller than "
                "12.0 square ground units (at the default pixel size 0.07, about 2,449 pixels), then, in the "
                "other regions, the pairs whose disparity differs by more than 5.0 pixels from the disparity its "
                "region's other pairs predict there. The surviving pairs are added, unchanged, to the match "
                "pairs.") + kRegionListNote,
    kRegionDialogs, kRegionReads,
    "The match pairs, named after the match-pair file: its path up to the first '.' of its name plus "
    "\"_Obj_Filtered.txt\". Nothing is written when there are no pairs."};

// Chooses the stereo pair's step and the output name in RunRegionPairsCommand.
enum class ERegionCommand { Average, Transform, RemoveNonGround, FilterObjects };

// The four commands: control pairs from a match-pair file, the regions from
// a region file, the stereo pair's estimate or filter, the pairs added to
// its list, and the whole list written.
void RunRegionPairsCommand(CQuorvaneView& view, ERegionCommand eCommand)
{
    // Pairs are read first, then regions, so a failure in the pair file ends the command before
    // the region dialog opens.
    std::string pairPath;
    if (!AskOpenFile(pairPath, kMatchPairFilter, kMatchPairTitle, {}, kFileDialogFlags))
        return;
    std::unique_ptr<CTinPoints> pLeft, pRight;
    CListStop stop;
    // Fresh left and right sets for this run. They are local and dropped on return, while the
    // pairs the estimates make go into the stereo pair's list.
    if (CTinPoints::LoadPointPairs(pairPath, &pLeft, &pRight, &stop) < 0) {
        AfxMessageBox(MsgOpenMatchPointFile(pairPath), MB_ICONEXCLAMATION);
        return;
    }
    // A positive stop line warns with the count of pairs read before it, and the command goes on
    // with them.
    if (stop.nLine > 0)
        AfxMessageBox(IdListStoppedText(pairPath, stop, std::size_t(pLeft->GetCount()), "control pair"),
                      MB_ICONEXCLAMATION);
    // No pairs at all ends the command without a message.
    if (!pLeft || !pRight || pLeft->GetCount() < 1)
        return;
    // The left points get their extent and grid index before the stereo pair's steps use them.
    pLeft->UpdateExtent();
    pLeft->BuildGridIndex(5);

    std::string vecPath;
    if (!AskOpenFile(vecPath, kVectorFilter, {}, {}, kFileDialogFlags))
        return;
    CStereoPair& stereo = view.m_stereo;
    // The region object is made on the first run and then kept by the stereo pair; each later run
    // reads its new file into the same object.
    if (!stereo.m_pLeftRegions)
        stereo.m_pLeftRegions.reset(new CGeomPolygon());
    CGeomPolygon& regions = *stereo.m_pLeftRegions;
    if (regions.ReadVec(vecPath) < 0) {
        AfxMessageBox(MsgOpenVectorFile(vecPath), MB_ICONEXCLAMATION);
        return;
    }

    std::string output;
    // The two estimates name their output after the region file and the two filters after the
    // match-pair file, each through OutputName with its own suffix.
    switch (eCommand) {
    case ERegionCommand::Average:
        stereo.EstimateRegionDisparityAverage(&regions, pLeft.get(), pRight.get(), false, false);
        output = OutputName(vecPath, "_RegAve_MatchPair.txt");
        break;
    case ERegionCommand::Transform:
        stereo.EstimateRegionDisparityTransform(&regions, pLeft.get(), pRight.get(), false, false);
        output = OutputName(vecPath, "_RegTrans_MatchPair.txt");
        break;
    case ERegionCommand::RemoveNonGround:
        stereo.RemoveNonGroundObjectPoints(&regions, pLeft.get(), pRight.get(), true);
        output = OutputName(pairPath, "_Obj_Deleted.txt");
        break;
    case ERegionCommand::FilterObjects:
        stereo.FilterObjectPoints(&regions, pLeft.get(), pRight.get(), true, true);
        output = OutputName(pairPath, "_Obj_Filtered.txt");
        break;
    }
    // Both estimates turn every region they estimated into pairs.
    if (eCommand == ERegionCommand::Average || eCommand == ERegionCommand::Transform)
        for (int i = 0; i < regions.m_nPolygons; ++i)
            if (regions.m_pPolygons[std::size_t(i)].m_nMatchState != 0)
                stereo.RegionToMatchPairs(&regions.m_pPolygons[std::size_t(i)]);

    // The check looks at the whole list, so pairs of earlier commands alone still lead to a write.
    if (stereo.m_vecPairs.empty())
        return;
    // Checked only now, after the step has changed the list: a clash ends the command before
    // writing, and the list keeps the new pairs.
    if (OutputReplacesInput(output, {pairPath, vecPath}))
        return;
    // The whole list is written, earlier pairs included.
    if (CStereoPair::WriteMatchPairs(output, stereo.m_vecPairs, 0, 1) < 0)
        AfxMessageBox(MsgWriteFile(output), MB_ICONEXCLAMATION);
}

} // namespace

// The four handlers differ only in the command they pass.
void CQuorvaneView::OnMatchRegionDisparityAverage() { RunRegionPairsCommand(*this, ERegionCommand::Average); }
void CQuorvaneView::OnMatchRegionDisparityTransform() { RunRegionPairsCommand(*this, ERegionCommand::Transform); }
void CQuorvaneView::OnExamRemoveNonGroundObjectPts() { RunRegionPairsCommand(*this, ERegionCommand::RemoveNonGround); }
void CQuorvaneView::OnExamFilterObjectPts() { RunRegionPairsCommand(*this, ERegionCommand::FilterObjects); }

// ===========================================================================
// Transformation fits
// ===========================================================================
// Feature Point > RANSAC, Invariant Fit, Invariant Random Fit

namespace {

// Help topic bound to OnMatchRansac. The 4-pair samples, 5 pixels and probability 0.01 it names
// are the values the handler sets on the model and passes to RansacEstimate.
const HelpTopic kRansacHelp{
    0, 0, "RANSAC",
    "Fits an affine transformation (x' = a0 x + a1 y + a2, y' = a3 x + a4 y + a5) from the left to the right "
    "points of a match-pair file by random sample consensus: samples of 4 pairs are fitted and scored by the "
    "pairs whose mapped left point lies within 5 pixels of its right point, until the sample count that the "
    "best support asks for (probability 0.01) has been drawn. When the best support is large enough not to be "
    "chance, the affine is fitted again to those pairs and they are written to \"RANSAC_Pt.txt\" in the "
    "working folder. Nothing is shown; a file of fewer than 4 pairs, or pairs without a sound consensus, "
    "writes nothing.",
    "- An open dialog titled \"Please choose an match point pair file\" asks the match-pair file (Match Point "
    "Pair Files (*.txt)).\n"
    "- \"Open match point file <path> error!\" when it cannot be opened; a file without pairs ends the command "
    "without a message.\n" +
        HelpIdListStopped("the file", "pair", "the fit then runs on the pairs read before it.\n") +
        "- \"Output file <path> would replace an input file!\" when the chosen file is the working folder's "
    "\"RANSAC_Pt.txt\" itself.",
    "A match-pair file (one pair a line: id, left row, left column, right row, right column, score; a line of "
    "fewer than five numbers is skipped, numbers after the score are not read).",
    "\"RANSAC_Pt.txt\" in the working folder: the consensus pairs, as match-pair lines with their ids from the "
    "input."};

// Dialogs and messages shared by the two invariant fits, in the order RunInvariantFit asks them.
const std::string kInvariantDialogs =
    "- An open dialog titled \"Please choose the FIRST feature point file\" (Feature Point Files (*.txt)), then "
    "one titled \"Please choose the SECOND feature point file\". Cancel ends the command.\n"
    "- \"Open point file <path> error!\" when a file cannot be opened.\n" +
    HelpIdListStopped("a file", "point",
                      "the command goes on with the points read before it (the fit pairs none of a list that "
                      "gave none).\n") +
    "- The value dialog \"Please input the min transform scale\" (1.0 at first) is asked again until the value "
    "is above 0; then \"Please input the max transform scale\" (showing the minimum) until it is above 0 and "
    "not below the minimum (equal is accepted). Cancel does not stop these two: it goes on with the value the "
    "dialog opened with, and after a refusal shows the dialog again with the value refused (qvrun, with no "
    "answer left after the refusal, ends with status 2).\n"
    "- \"Write file <path> error!\" when the pair file cannot be written; \"Output file <path> would replace "
    "an input file!\" when it would be one of the two point files.";
// Reads text shared by the two invariant fits.
const char* const kInvariantReads =
    "Two point lists, one point a line (id, x, y), such as the feature point lists of the feature commands.";
// Appended to both invariant topics' descriptions.
const char* const kInvariantScaleNote =
    "\n\nThe scale range bounds 1 / (a^2 + b^2) of the similarity x' = a x - b y + c, y' = b x + a y + d "
    "from the first set to the second: the square of how much longer a distance in the first set is than in "
    "the second. A pair counts when the mapped point lies within 10 pixels, scaled by the similarity, of its "
    "partner. The search ends early once more than 90 % of the first set's points are paired.";

// Help topic bound to OnMatchInvariantFit.
const HelpTopic kInvariantFitHelp{
    0, 0, "Invariant Fit",
    std::string("Looks for the similarity transformation under which the most points of a first point list land "
                "on points of a second: every two points of the first list are tried against every two points "
                "of the second as a correspondence, the similarity they define is kept when its scale lies in "
                "the range asked, and the points of the first list it maps near a point of the second are "
                "paired. The largest set of pairs is written.") + kInvariantScaleNote,
    kInvariantDialogs, kInvariantReads,
    "- The pairs as a match-pair file named after the first list: its path up to the first '.' of its name "
    "plus \"_FtPointPair.txt\" (nothing when no pair is found).\n"
    "- \"InvariantFit_Log.txt\" in the working folder: the first-list indices tried."};

// Help topic bound to OnMatchInvariantRandomFit.
const HelpTopic kInvariantRandomFitHelp{
    0, 0, "Invariant Random Fit",
    std::string("As [[32892]], but the correspondences tried are drawn at random: as many trials as the product "
                "of the two lists' sizes, each pairing two distinct points of the first list with two distinct "
                "points of the second. Lists of fewer than two points give no trial and nothing is written.") +
        kInvariantScaleNote,
    kInvariantDialogs, kInvariantReads,
    "- The pairs as a match-pair file named after the first list: its path up to the first '.' of its name "
    "plus \"_FtPointPair.txt\" (nothing when no pair is found).\n"
    "- \"InvariantFit_Log.txt\" in the working folder: the trial numbers."};

// Filter of both feature-point dialogs.
constexpr const char kFeaturePointFilter[] = "Feature Point Files (*.txt)|*.txt|All Files (*.*)|*.*|";

// One feature-point list with its grid index; null after the command's
// message when the file cannot be read.
std::unique_ptr<CTinPoints> LoadFeaturePoints(const std::string& path)
{
    // The set starts null; CListStop records where reading stopped, if it stopped early.
    std::unique_ptr<CTinPoints> pSet;
    CListStop stop;
    // A negative result is the only failure. The message is shown here, so callers only need to
    // return on null.
    if (CTinPoints::LoadIdPoints(path, &pSet, &stop) < 0) {
        AfxMessageBox(MsgOpenPointFile(path), MB_ICONEXCLAMATION);
        return nullptr;
    }
    // A success without a set yields an empty one, so callers get a non-null set on every success.
    if (!pSet)
        pSet = std::make_unique<CTinPoints>();
    if (stop.nLine > 0)
        AfxMessageBox(IdListStoppedText(path, stop, std::size_t(pSet->GetCount()), "point"), MB_ICONEXCLAMATION);
    // Extent and grid index are built for every loaded list, empty ones included.
    pSet->UpdateExtent();
    pSet->BuildGridIndex(5);
    return pSet;
}

// Invariant Fit and Invariant Random Fit.
void RunInvariantFit(bool bRandom)
{
    // The first list is loaded before the second dialog opens, so an unreadable first file never
    // leads to the second question.
    CFileDialog dlgFirst(true, {}, {}, kFileDialogFlags, kFeaturePointFilter);
    dlgFirst.m_strTitle = "Please choose the FIRST feature point file";
    if (dlgFirst.DoModal() != IDOK)
        return;
    const std::string first = dlgFirst.GetPathName();

    CWaitCursor wait;
    const std::unique_ptr<CTinPoints> pFirst = LoadFeaturePoints(first);
    if (!pFirst)
        return;
    // The same dialog again, opening on the first choice.
    CFileDialog dlgSecond(true, {}, first, kFileDialogFlags, kFeaturePointFilter);
    dlgSecond.m_strTitle = "Please choose the SECOND feature point file";
    if (dlgSecond.DoModal() != IDOK)
        return;
    const std::string second = dlgSecond.GetPathName();
    const std::unique_ptr<CTinPoints> pSecond = LoadFeaturePoints(second);
    if (!pSecond)
        return;

    // PositiveValueRule for the minimum; a false result from AskValueUntil ends the command.
    double minScale = 1.0;
    if (!AskValueUntil("Please input the min transform scale", minScale, PositiveValueRule()))
        return;
    // The maximum dialog opens on the minimum, a value its rule accepts.
    double maxScale = minScale;
    // The rule accepts a maximum equal to the minimum. Its message shows the minimum with %.15g,
    // so a minimum of 1.5 reads "Please enter a number of at least 1.5.".
    if (!AskValueUntil("Please input the max transform scale", maxScale,
                       ValueRule([minScale](double v) { return v > 0.0 && v >= minScale; },
                                 "Please enter a number of at least " + FormatC("%.15g", minScale) + ".")))
        return;

    std::vector<CMatchPair> pairs;
    double similarity[4] = {0.0, 0.0, 0.0, 0.0};
    // The random and the exhaustive fit take the same arguments. The fit fills the pairs and the
    // four similarity values; the similarity is not used afterwards.
    const int nPairs = bRandom ? InvariantFitRandom(pFirst.get(), pSecond.get(), 0.3, 10.0, &pairs, similarity,
                                                    minScale, maxScale)
                               : InvariantFit(pFirst.get(), pSecond.get(), 0.3, 10.0, &pairs, similarity, minScale,
                                              maxScale);
    // Finding no pair ends the command without a message or a file.
    if (nPairs <= 0 || pairs.empty())
        return;
    // The output is named after the first list.
    const std::string output = OutputName(first, "_FtPointPair.txt");
    // The output is tested against both lists just before writing.
    if (OutputReplacesInput(output, {first, second}))
        return;
    if (CStereoPair::WriteMatchPairs(output, pairs, 0, 1) < 0)
        AfxMessageBox(MsgWriteFile(output), MB_ICONEXCLAMATION);
}

} // namespace

// Reads the pairs, checks the fixed output name, sets up a 2 by 3 model and runs the estimate. The
// handler itself writes nothing and shows no result.
void CQuorvaneView::OnMatchRansac()
{
    std::string path;
    if (!AskOpenFile(path, kMatchPairFilter, kMatchPairTitle, {}, kFileDialogFlags))
        return;
    std::vector<CMatchPair> pairs;
    CListStop stop;
    // A negative result shows the open error and ends the command.
    if (CStereoPair::ReadMatchPairs(path, &pairs, &stop) < 0) {
        AfxMessageBox(MsgOpenMatchPointFile(path), MB_ICONEXCLAMATION);
        return;
    }
    // The stopped message uses the stereo pair's own text and the count of pairs read.
    if (stop.nLine > 0)
        AfxMessageBox(CStereoPair::MatchPairsStoppedText(path, stop, pairs.size(), "pair"), MB_ICONEXCLAMATION);
    // An empty list ends the command without a message.
    if (pairs.empty())
        return;
    // The fixed output name is tested against the chosen file before any fitting starts.
    if (OutputReplacesInput(kRansacPointsFile, {path}))
        return;
    // Two rows of three, for the six affine values x' = a0 x + a1 y + a2, y' = a3 x + a4 y + a5.
    CDoubleMatrix model(2, 3);
    // A matrix whose storage could not be had ends the command silently.
    if (!model.m_ppData)
        return;
    // Model type and sample size are set on the matrix before the estimate reads them; the sample
    // size 4 matches the 4-pair samples of the help.
    model.m_nModelType = 1;
    model.m_nSampleSize = 4;
    std::vector<int> inliers;
    CWaitCursor wait;
    // The inlier list is local and dropped on return. The values 0.01 and 5.0 are the probability
    // and the pixel distance the help names.
    RansacEstimate(&pairs, &model, 0.2, 0.01, 5.0, &inliers);
}

void CQuorvaneView::OnMatchInvariantFit() { RunInvariantFit(false); }
void CQuorvaneView::OnMatchInvariantRandomFit() { RunInvariantFit(true); }

// ===========================================================================
// Bindings
// ===========================================================================

void RegisterMatchingCommands([[maybe_unused]] CCommandRegistrar& r)
{
    // Template matching and plate check
    r.Add(QV_HANDLER(OnMatchTemplateMatching), ECommandGuard::None, kTemplateMatchingHelp);
    // Each Add ties one handler to its help topic. Every command in this file is registered with
    // ECommandGuard::None.
    r.Add(QV_HANDLER(OnExamCheckPlate), ECommandGuard::None, kCheckPlateHelp);

    // Epipolar images
    r.Add(QV_HANDLER(OnMatchCreateEpipolar), ECommandGuard::None, kCreateEpipolarHelp);

    // Ground-based and vertical-line-locus matching; several models
    r.Add(QV_HANDLER(OnMatchVll), ECommandGuard::None, kVllHelp);
    // VLL Test has a topic of its own, since it runs the stereo pair's matching rather than
    // RunGroundMatchCommand.
    r.Add(QV_HANDLER(OnMatchVllTest), ECommandGuard::None, kVllTestHelp);
    r.Add(QV_HANDLER(OnMatchGroundBased), ECommandGuard::None, kGroundBasedHelp);
    r.Add(QV_HANDLER(OnMatchMultiModels), ECommandGuard::None, kMultiModelsHelp);

    // Ground points and feature-point matching
    r.Add(QV_HANDLER(OnExamShowGroundPoints), ECommandGuard::None, kShowGroundPointsHelp);
    r.Add(QV_HANDLER(OnMatchWaveletBased), ECommandGuard::None, kWaveletBasedHelp);
    r.Add(QV_HANDLER(OnMatchZeroCrossingPoint), ECommandGuard::None, kZeroCrossingPointHelp);
    r.Add(QV_HANDLER(OnMatchZeroCrossingInvariant), ECommandGuard::None, kZeroCrossingInvariantHelp);
    r.Add(QV_HANDLER(OnMatchOneImagePoints), ECommandGuard::None, kOneImagePointsHelp);
    r.Add(QV_HANDLER(OnMatchTwoImagePoints), ECommandGuard::None, kTwoImagePointsHelp);
    r.Add(QV_HANDLER(OnMatchTwoImageInvariant), ECommandGuard::None, kTwoImageInvariantHelp);

    // The matching exam and the segments profile
    r.Add(QV_HANDLER(OnExamMatching), ECommandGuard::None, kMatchingExamHelp);
    r.Add(QV_HANDLER(OnMatchSegments), ECommandGuard::None, kSegmentsHelp);

    // Commands that forward to the stereo pair
    r.Add(QV_HANDLER(OnMatchDynamicProgramming), ECommandGuard::None, kDynamicProgrammingHelp);
    r.Add(QV_HANDLER(OnMatchLcs), ECommandGuard::None, kLcsHelp);
    r.Add(QV_HANDLER(OnMatchDynamicProgrammingMax), ECommandGuard::None, kDPMaxHelp);
    r.Add(QV_HANDLER(OnMatchDenseAreaCorrelation), ECommandGuard::None, kDenseCorrelationHelp);
    r.Add(QV_HANDLER(OnMatchDenseIterative), ECommandGuard::None, kDenseIterativeHelp);
    r.Add(QV_HANDLER(OnMatchAreaCorrelation), ECommandGuard::None, kAreaCorrelationHelp);
    r.Add(QV_HANDLER(OnMatchAreaDifference), ECommandGuard::None, kAreaDifferenceHelp);
    r.Add(QV_HANDLER(OnMatchAreaFeatureDifference), ECommandGuard::None, kFeatureDifferenceHelp);
    r.Add(QV_HANDLER(OnMatchAreaFeatureCc), ECommandGuard::None, kFeatureCcHelp);
    r.Add(QV_HANDLER(OnMatchTwoWay), ECommandGuard::None, kTwoWayHelp);
    r.Add(QV_HANDLER(OnMatchStructDescriptorCc), ECommandGuard::None, kStructDescriptorCcHelp);
    r.Add(QV_HANDLER(OnMatchRelaxation), ECommandGuard::None, kRelaxationHelp);
    r.Add(QV_HANDLER(OnMatchStructPointExtract), ECommandGuard::None, kStructPointExtractHelp);
    r.Add(QV_HANDLER(OnMatchStructuralFeaturePoint), ECommandGuard::None, kStructuralFeaturePointHelp);
    r.Add(QV_HANDLER(OnMatchEdgesOfRegions), ECommandGuard::None, kEdgesOfRegionsHelp);
    r.Add(QV_HANDLER(OnMatchEdgesFitted), ECommandGuard::None, kEdgesFittedHelp);
    r.Add(QV_HANDLER(OnMatchFeaturePointObject), ECommandGuard::None, kFeaturePointObjectHelp);
    r.Add(QV_HANDLER(OnMatchRegionArea), ECommandGuard::None, kRegionAreaHelp);
    r.Add(QV_HANDLER(OnMatchRegions), ECommandGuard::None, kRegionsHelp);
    r.Add(QV_HANDLER(OnMatchObject), ECommandGuard::None, kObjectHelp);
    r.Add(QV_HANDLER(OnMatchMultiScale), ECommandGuard::None, kMultiScaleHelp);
    r.Add(QV_HANDLER(OnExamTruth), ECommandGuard::None, kExamTruthHelp);
    r.Add(QV_HANDLER(OnExamEntropyMap), ECommandGuard::None, kEntropyMapHelp);

    // Region disparity and object points
    r.Add(QV_HANDLER(OnMatchRegionDisparityTransform), ECommandGuard::None, kRegionTransformHelp);
    // Both region estimates and both object filters go through RunRegionPairsCommand, and each has
    // a topic of its own.
    r.Add(QV_HANDLER(OnMatchRegionDisparityAverage), ECommandGuard::None, kRegionAverageHelp);
    r.Add(QV_HANDLER(OnExamFilterObjectPts), ECommandGuard::None, kFilterObjectHelp);
    r.Add(QV_HANDLER(OnExamRemoveNonGroundObjectPts), ECommandGuard::None, kRemoveNonGroundHelp);

    // Transformation fits
    r.Add(QV_HANDLER(OnMatchRansac), ECommandGuard::None, kRansacHelp);
    // Both invariant fits go through RunInvariantFit and differ only in the random flag.
    r.Add(QV_HANDLER(OnMatchInvariantFit), ECommandGuard::None, kInvariantFitHelp);
    r.Add(QV_HANDLER(OnMatchInvariantRandomFit), ECommandGuard::None, kInvariantRandomFitHelp);
}

} // namespace qv
