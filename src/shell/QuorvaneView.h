// The view of a TIN window, free of any window toolkit: what it owns and
// frees, how it draws the document's TIN and selection, its scroll area
// (following the TIN's extent and the drawing scale, doubled and halved by
// the Up and Down keys), printing, the graph window and its plotting
// operations, the log windows, and the image windows it opens for the
// commands. A widget renders it (see CScrollView for how).
//
// The header is laid out in sections: the members the commands use, the
// view's own operations (scrolling, drawing, printing, windows, plotting),
// and, last, the command handlers of the analysis menus, which live in
// src/commands (one file per menu) and are declared in their own section.
#pragma once

#include "dib/DibView.h"
#include "dib/DibWindow.h"
#include "dib/ScrollView.h"
#include "platform/Interaction.h"
#include "photogrammetry/StereoPair.h"
#include "platform/Painter.h"
#include "shell/LogWnd.h"
#include "shell/NTGraph.h"
#include "shell/QuorvaneDoc.h"
#include "shell/TinDrawing.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

class CErdasImage;
class CGeomPolygon;

namespace qv {

// Virtual key codes of the keys the view handles itself.
inline constexpr unsigned kVkZoomIn = 0x26;  // Up arrow
inline constexpr unsigned kVkZoomOut = 0x28; // Down arrow
// The stereo cursor's keys (letters by their upper-case codes).
inline constexpr unsigned kVkCursorXMinus = 0x41; // A
inline constexpr unsigned kVkCursorXPlus = 0x44;  // D
inline constexpr unsigned kVkCursorYPlus = 0x45;  // E
inline constexpr unsigned kVkCursorYMinus = 0x53; // S
inline constexpr unsigned kVkCursorTyped = 0x47;  // G
inline constexpr unsigned kVkRefineCorr = 0x43;   // C
inline constexpr unsigned kVkRefineLsq = 0x4C;    // L

// The file the refine keys write their pairs to, in the current folder.
inline constexpr const char* kRefinedPairsFile = "MatchPtPair_PtMatch.txt";
// The longest status text the cursor's read-out shows.
inline constexpr std::size_t kStatusValuesMaxChars = 119;

// A weak handle of an image window the view opened: it gives the window
// while the window is open and nothing once the user closed it, so a closed
// window is never used again.
class CImageWindowRef {
public:
    CImageWindowRef() = default;
    explicit CImageWindowRef(const std::shared_ptr<IImageWindow>& pWnd) : m_pWnd(pWnd) {}
    // The window while it is open, else null.
    IImageWindow* Window() const;
    // Its document and its view, null once the window is closed.
    CDibDoc* Doc() const { return DibDocOf(Window()); }
    CDibView* View() const { return DibViewOf(Window()); }
    explicit operator bool() const { return Window() != nullptr; }
    void Reset() { m_pWnd.reset(); }

private:
    std::weak_ptr<IImageWindow> m_pWnd;
};

// A document template of image windows. The application's template opens
// MDI child windows, which the framework owns; a template of the view's own
// opens separate top-level windows and closes them when it is destroyed.
class CImageTemplate {
public:
    enum class Kind { Child, Frame };
    explicit CImageTemplate(Kind eKind) : m_eKind(eKind) {}
    ~CImageTemplate();
    CImageTemplate(const CImageTemplate&) = delete;
    CImageTemplate& operator=(const CImageTemplate&) = delete;

    Kind GetKind() const { return m_eKind; }
    // A new, empty document in a new window; null when no window can be
    // had. The window gives its document and view (DibDocOf, DibViewOf).
    std::shared_ptr<IImageWindow> OpenDocumentFile();
    // Closes the windows this template opened and still keeps (frames only).
    void CloseAllDocuments();
    // True while a window this template opened is open (frames only).
    bool HasOpenWindows() const;
    // True once the template opened a window.
    bool HasOpened() const { return m_bOpened; }

private:
    Kind m_eKind;
    std::vector<std::shared_ptr<IImageWindow>> m_windows; // frames only
    bool m_bOpened = false;
};

// The application's image template: MDI child windows.
CImageTemplate& AppImageTemplate();

class CQuorvaneView : public CScrollView, public IDibViewOwner {
public:
    explicit CQuorvaneView(CQuorvaneDoc& doc);
    ~CQuorvaneView() override;
    CQuorvaneView(const CQuorvaneView&) = delete;
    CQuorvaneView& operator=(const CQuorvaneView&) = delete;

    CQuorvaneDoc* GetDocument() { return &m_doc; }
    const CQuorvaneDoc* GetDocument() const { return &m_doc; }

    // ======================================================================
    // Members the commands use
    // ======================================================================

    // {xmin, xmax, ymin, ymax, zmin, zmax} of the document's TIN, taken at
    // the first update when the TIN has triangles (null before). It always
    // points at the document's current TIN: the view takes it again from the
    // document before every use.
    const double* m_pTinExtent = nullptr;
    // The current log window (null before the first); earlier ones stay open
    // and are kept in the view's list (see NewLogWindow).
    CLogWnd* m_pLogWnd = nullptr;
    // The photo windows of the stereo display and of the matching exam's
    // patches, and the image window last opened by an image or vector command.
    CImageWindowRef m_pLeftView;
    CImageWindowRef m_pRightView;
    CImageWindowRef m_pLeftPatchView;
    CImageWindowRef m_pRightPatchView;
    // The view's own image templates (top-level windows) of the segments
    // matching, made by MakeImageTemplate; null before.
    CImageTemplate* m_pRightTemplate = nullptr;
    CImageTemplate* m_pLeftTemplate = nullptr;
    CImageWindowRef m_pImageView;
    // The raster the image profile command read and keeps.
    std::unique_ptr<CErdasImage> m_pProfileImage;
    // Drawing scale: screen pixels per ground unit.
    double m_dScale = 1.0;
    // When set, drawing and scrolling use the document's TIN.
    std::uint8_t m_bDrawTin = 1;
    // Where progress texts go, taken at the first update (null before).
    IInteraction* m_pStatusBar = nullptr;
    // The graph window, created by the first plot.
    CNTGraph m_graph;
    // The stereo matching engine, the state of every matching command and
    // of the 3-D stereo cursor.
    CStereoPair m_stereo;
    // The polygon set of the last vectorisation (or read from a vector file
    // by the first shape or vector command that needs one).
    std::unique_ptr<CGeomPolygon> m_pVectorizer;

    // ======================================================================
    // Scroll area, zoom keys and drawing
    // ======================================================================

    // The scale's limits: doubling and halving stay exact and reversible,
    // and the scroll area stays within kMaxScrollExtent.
    static constexpr double kMinScale = 0x1p-1000;
    static constexpr double kMaxScale = 0x1p+1000;

    // The framework's first update: scroll area 100 x 100; with the TIN drawn
    // and triangles present, the TIN's extent and its scroll area; the status
    // bar.
    void OnInitialUpdate();
    // The document changed: the scroll area follows the TIN's extent again.
    void OnUpdate();
    // Scroll area from an extent at the current scale, keeping the same
    // relative scroll position; nothing for a null extent (0). 1 otherwise.
    int SetScrollSizesFromExtent(const double* pExtent);
    // Up doubles, Down halves the scale (within its limits; a scale whose
    // scroll area would pass kMaxScrollExtent is refused), then the scroll
    // area follows and the view is repainted. The stereo cursor's keys: A
    // and D move it by -/+ m_stereo.m_dSpacingX in X, S and E by -/+
    // m_dSpacingY in Y, G asks X, Y, Z (C3DCoordInput, filled with the
    // cursor); after a move it is shown in both photo windows (see
    // ShowCursorInWindows). C and L refine the photos' projected pairs
    // (RefineProjectedPairs). True when the key goes on to the base view:
    // always, except G cancelled (the view is then repainted).
    bool OnKeyDown(unsigned nChar, unsigned nRepCnt, unsigned nFlags);
    // Draws the TIN's edges in red and its selection in green at the scale;
    // nothing when the TIN is not drawn or has no triangles. The clip
    // rectangle (drawing coordinates) defaults to the client area; drawing
    // only visits what can show inside it.
    void OnDraw(IPainter& dc, const PaintRect* pClip = nullptr);
    // Printing and print preview: the same drawing at the same scale, one
    // drawing pixel a device pixel, the drawing's top-left corner at the
    // page's; page is the printable area in device pixels.
    void OnPrint(IPainter& dc, const PaintRect& page);
    // What the last drawing did.
    const CTinDrawStats& LastDrawStats() const { return m_lastDraw; }
    // The view's client area (a widget's resize): the graph window follows.
    void OnSize(int cx, int cy);

    // ======================================================================
    // Log windows, image templates and image windows
    // ======================================================================

    // A new log window, created and shown, made current (m_pLogWnd); earlier
    // ones stay open. Null when no window can be had.
    CLogWnd* NewLogWindow();
    // The view's log windows still open, oldest first.
    std::vector<CLogWnd*> LogWindows();
    // A new image template of the view's own (top-level windows), kept
    // until the view is destroyed or every window it opened was closed.
    CImageTemplate* MakeImageTemplate();
    // Opens a new image window through the template, showing the image's
    // bitmap (its scroll area the bitmap's size), or empty with a 100 x 100
    // scroll area without one; this view becomes the window view's owner.
    // The image's file, when it has one, is a source of the window's
    // document (CDibDoc::AddSourceFile). The view's list keeps the handle.
    // A closed handle when no window can be had.
    CImageWindowRef OpenImageWindow(CImageTemplate& t, const CErdasImage* pImage);
    // The same for a bitmap built from raw 8-bit bands of rows x columns
    // bytes (top row first), read or cut from the raster strSource, which
    // becomes a source of the window's document as above.
    CImageWindowRef OpenBandsWindow(CImageTemplate& t, int nBands, int nRows, int nCols,
                                    const std::uint8_t* const* bandRows, const std::string& strSource);
    // The documents of the image windows this view opened that are still
    // open, oldest first.
    std::vector<CDibDoc*> OpenImageDocuments();
    // An image window this view opened had its cross marker moved (the
    // stereo cursor follows it: OnCursorMoved).
    void OnImageCursorMoved(CDibView& view) override;

    // ======================================================================
    // The stereo cursor (m_stereo.m_ptExam) and match display
    // ======================================================================

    // The mouse wheel: a positive delta adds m_stereo.m_dZStep to the
    // cursor's Z, a negative one subtracts it (one step a message, whatever
    // the delta; 0 changes nothing). After a change with a left photo
    // loaded: the cursor in the status bar, then in both photo windows.
    // True: the message goes on to the base view (which scrolls).
    bool OnMouseWheel(unsigned nFlags, int zDelta, CDibPoint pt);
    // WM_IMAGE_CURSOR_MOVED: the cursor := the ground point nearest to the
    // rays of the left and right windows' first markers (full-frame pixels:
    // marker plus the photo's origin), shown in the status bar. Nothing
    // without both photos, both windows open and a marker in each, or when
    // the rays cannot be intersected. The markers stay where they are. 1.
    int OnCursorMoved();
    // The ground point projected into the photo; the window's markers :=
    // that one raster position, the window centred on it and repainted. 1;
    // 0 (nothing changed) without the photo, with the window closed, or
    // when the point cannot be projected.
    int ProjectCursorToImage(const double xyz[3], CAerialPhoto* pPhoto, const CImageWindowRef& wnd);
    // The cursor into the left, then the right window, with both photos
    // loaded and both windows open; 1 when shown in both, else 0.
    int ShowCursorInWindows();
    // Pane 0 := "(v0, v1, ...)", "%f" each (C locale), at most
    // kStatusValuesMaxChars characters; 1.
    int ShowStatusValues(int n, const double* values);
    // The same with "%d" per value; 1.
    int ShowStatusInts(int n, const int* values);
    // C and L: with both photos loaded, refine the photos' projected sets
    // by m_stereo.RefinePointPairs (method 'C' or 'L', rows searched 5 on
    // each side) under the wait cursor; a non-empty m_stereo.m_vecPairs is
    // then written whole to kRefinedPairsFile; the right window's points :=
    // the right set's positions for the points both sets hold (n from the
    // left set). The cursor does not move. The refinement's result, 0
    // without both photos.
    int RefineProjectedPairs(char cMethod);
    // Opens "Left Photo" and "Right Photo" image windows of the photos'
    // rasters through the application's image template (m_pLeftView,
    // m_pRightView; the right one writes read-out part 1), placed side by
    // side (PhotoFramePlace); with more than one pair, each pair's left and
    // right positions become points labelled with its index ("%d") in the
    // two windows, which are then repainted. 0 without either photo, else 1.
    int ShowMatchedPairs(CAerialPhoto* pLeft, CAerialPhoto* pRight, const std::vector<CMatchPair>& pairs);
    // The frame of the left or right photo window in the main window's
    // client area of W x H pixels (GetClientArea): at (10, 160) and
    // (W / 3 + 20, 160), each W / 3 wide and H / 2 high, kept within the
    // area (PlaceWithinArea).
    static CFramePlace PhotoFramePlace(bool bRight, int W, int H);

    // ======================================================================
    // The graph window's plots; each returns 1, or -1 after telling the user
    // when the graph window cannot be created
    // ======================================================================

    // The n pairs (x[i], count[i]) as the element (made current, not added),
    // red, style 8, into a cleared graph.
    int PlotHistogram(short element, int n, const double* x, const int* count);
    // (x0 + i, v[i]); element -1 or one not below the element count: a new element.
    int PlotByteRow(short element, int n, double x0, const std::uint8_t* v, long style, long colour);
    // (xy[2i], xy[2i+1]), or (xy[2i], c - xy[2i+1]) with bFlipY.
    int PlotXY(int element, long style, int n, const double* xy, long colour, bool bFlipY, double c);
    // (v[2i], v[2i+1]) for the first n pairs the vector holds; with bReset
    // the graph is cleared first.
    int PlotXYVector(int element, long style, int n, const std::vector<double>& v, long colour, bool bReset);

    // Hook the widget sets: the graph window was just created; the widget
    // places it over its client area.
    std::function<void(IGraphWindow&)> m_fnGraphCreated;

    // ======================================================================
    // Raw images
    // ======================================================================

    // Reads a LAN file's first min(3, bands) bands, one byte per pixel, into
    // *ppBuffer as pixel-interleaved rows (top row first). A null *ppBuffer
    // gets a new[] block of columns x rows x bands bytes (zeroed; the caller
    // frees it), allocated only once the file is known to hold the rows its
    // header announces; a buffer given is the caller's and must be that
    // large. 1; -1 with "Open file <path> error!" when the file cannot be
    // opened, its header is bad, its pixels are wider than a byte, it is
    // shorter than its header says, or the buffer cannot be had (*ppBuffer
    // is then as it was).
    int ReadImageObject(const std::string& strPath, std::uint8_t** ppBuffer);

    // ======================================================================
    // After a command changed the document's TIN
    // ======================================================================

    // Repaints the whole view at once (without erasing its background) and
    // gives it the keyboard focus.
    void RedrawTin();
    // Hook the widget sets: gives the view's window the keyboard focus.
    std::function<void()> m_fnSetFocus;

    // ======================================================================
    // Command handlers of the analysis menus (src/commands)
    // ======================================================================
    //
    // One member per handler of menu 129, in menu order, each defined in the
    // file of its menu group and bound to its id(s) there (see
    // commands/CommandRegistry.h). A handler that is not built yet has no
    // definition and no binding: its menu item stays disabled.
    // src/commands/CommandsFeatures.cpp
    void OnFeaturesPoints();
    void OnFeaturesHarris();
    void OnFeaturesStructural();
    void OnFeaturesSpiralDescriptor();
    // src/commands/CommandsMatching.cpp
    void OnMatchCreateEpipolar();
    void OnExamCheckPlate();
    void OnExamEntropyMap();
    void OnExamTruth();
    void OnExamMatching();
    void OnExamFilterObjectPts();
    void OnExamRemoveNonGroundObjectPts();
    void OnExamShowGroundPoints();
    void OnMatchMultiModels();
    void OnMatchAreaCorrelation();
    void OnMatchAreaDifference();
    void OnMatchAreaFeatureDifference();
    void OnMatchAreaFeatureCc();
    void OnMatchStructDescriptorCc();
    void OnMatchTwoWay();
    void OnMatchDenseAreaCorrelation();
    void OnMatchDynamicProgramming();
    void OnMatchDynamicProgrammingMax();
    void OnMatchLcs();
    void OnMatchDenseIterative();
    void OnMatchRelaxation();
    void OnMatchSegments();
    void OnMatchTemplateMatching();
    void OnMatchVll();
    void OnMatchVllTest();
    void OnMatchOneImagePoints();
    void OnMatchTwoImagePoints();
    void OnMatchTwoImageInvariant();
    void OnMatchGroundBased();
    void OnMatchWaveletBased();
    void OnMatchZeroCrossingPoint();
    void OnMatchZeroCrossingInvariant();
    void OnMatchRansac();
    void OnMatchInvariantFit();
    void OnMatchInvariantRandomFit();
    void OnMatchStructuralFeaturePoint();
    void OnMatchStructPointExtract();
    void OnMatchRegionDisparityTransform();
    void OnMatchRegionDisparityAverage();
    void OnMatchFeaturePointObject();
    void OnMatchEdgesOfRegions();
    void OnMatchEdgesFitted();
    void OnMatchRegions();
    void OnMatchRegionArea();
    void OnMatchObject();
    void OnMatchMultiScale();
    // src/commands/CommandsTin.cpp
    void OnTinCreate();
    void OnTinPointValueHistogram();
    void OnTinSlopeFilter();
    void OnTinSmooth();
    void OnTinPointsComparing();
    void OnTinPointsComparing2();
    void OnTinFilterBatch();
    void OnTinPtsCompareBatch();
    void OnTinSegmentation();
    void OnTinClassification();
    void OnTinZHistogram();
    void OnTinDifferential();
    void OnTinSurfaceFittingRbf();
    void OnTinSurfaceReduction();
    void OnTinSurfaceSmooth();
    // src/commands/CommandsImage.cpp
    void OnImageSpaceResection();
    void OnImageBundleAdjustment();
    void OnImageCreateOrthophoto();
    void OnImageHistogram();
    void OnImageIsodata();
    void OnImageWaveletTransform();
    void OnImageSegmentation();
    void OnImageVectorization();
    void OnImageShapeAnalysis();
    void OnImageShapeAnalysisTest();
    void OnImageZeroCrossing();
    void OnImageGaussianSmooth();
    void OnImageGradient();
    void OnImageProfile();
    void OnImageShowImage();
    // src/commands/CommandsVector.cpp
    void OnImageShowVector();
    // src/commands/CommandsImage.cpp
    void OnImageShowPoints();
    void OnImageIoTest();
    // src/commands/CommandsVector.cpp
    void OnVectorDouglasSimplify();
    void OnVectorRectangularFitting();
    // src/commands/CommandsDem.cpp
    void OnDemCreate();
    void OnDemCreateFromPoints();
    void OnDemGenerateFlat();
    void OnDemToAsciiGrid();
    void OnDemAsciiGridToDem();
    void OnDemAsciiGridToTopaz();
    void OnDemToPoints();
    void OnDemPointsToDem();
    // src/commands/CommandsUtilities.cpp
    void OnImageDifference();
    void OnImageSample();
    void OnImageScalePixelValue();
    void OnImageConversion();
    void OnImageSubset();
    void OnImageSubsetToText();
    // src/commands/CommandsPoints.cpp
    void OnPointsCropOut();
    void OnPointsResample();
    void OnPointsSubset();
    void OnPointsSubset2();
    void OnPointsTextXyzToBin();
    void OnPointsTextIdxyzToBin();
    void OnPointsMergeGrid();
    void OnPointsReplaceGrid();
    // src/commands/CommandsUtilities.cpp
    void OnUtilSpaceIntersection();
    void OnUtilGenerateCrossTemplate();
    void OnUtilImportProject();
    void OnUtilMaskToShape();
    void OnUtilTinToShape();
    // src/commands/CommandsPoints.cpp
    void OnViewChangePointsHead();
    // src/commands/CommandsUtilities.cpp
    void OnUtilTest();

private:
    // The stereo cursor's keys (OnKeyDown); true when the key goes on.
    bool OnStereoKey(unsigned nChar);
    // Pane 0 := "(" + the parts joined by ", " + ")", cut to what it holds.
    void ShowStatusList(const std::vector<std::string>& parts);
    // The extent of the document's current TIN when one was taken.
    const double* CurrentExtent();
    // Creates (first plot) or shows the graph; false after the message.
    bool PrepareGraph(bool bReset);
    // The element a plot goes to: -1 or one not below the element count
    // adds a new one.
    short ChooseElement(int element);
    // Drops log windows and templates the user closed.
    void PruneClosedWindows();
    // A new window of the template with its view's owner set; its document
    // and view through the out pointers. Null when none can be had.
    std::shared_ptr<IImageWindow> NewImageWindow(CImageTemplate& t, CDibDoc** ppDoc, CDibView** ppView);

    CQuorvaneDoc& m_doc;
    std::list<std::unique_ptr<CLogWnd>> m_logWindows;
    std::list<std::unique_ptr<CImageTemplate>> m_templates;
    std::vector<std::shared_ptr<IImageWindow>> m_imageWindows;
    CTinDrawScratch m_drawScratch;
    CTinDrawStats m_lastDraw;
};

} // namespace qv
