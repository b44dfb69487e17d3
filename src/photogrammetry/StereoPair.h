// The stereo matching engine: the two photos of a pair with their rasters,
// an optional DEM, the matching parameters asked in "Inputs for matching",
// the input and output paths, the overlap area on the ground, the base
// vector, the match pairs and ground points produced, the work rasters of
// the matcher families and the 3-D cursor of the stereo display. The main
// view owns one for its whole life.
//
// Layout: this header holds every member and the declarations of every
// family, grouped by family in the sections below; each family's code lives
// in its own StereoPair<Family>.cpp. StereoPair.cpp holds construction, the
// photo slots and the matching run; StereoPairFiles.cpp the match-pair and
// region-match files. A new family adds its declarations to its section
// here and its own .cpp file (and its types to a header of its own).
//
// The matching run (RunMatchCommand) every matching command follows:
//   1. preset the entry's threshold and search range (the dialog's defaults);
//   2. InputMatchParams: Cancel ends the command with -1 and restores the
//      presets, so a cancelled command leaves the pair as it was;
//   3. the wait cursor (unless the entry shows it after its own prompts);
//   4. LoadPair (-2), 5. ComputeBaseline (-3), 6. ComputeOverlapArea (-4);
//   7. the family's work, progress through ShowProgress;
//   8. outputs: OutputName(suffix) beside the left image, m_strMatchedPoints
//      (held and put in place together for the entries that ask it);
//   9. UnloadPair when the entry unloads; the work's result is returned.
// A work whose points cannot grow ends there: every family function that
// appends ground points throws CPointsOutOfMemory then (AppendPointOrThrow),
// and the run takes back the points and pairs of its work, says
// tinio::kMsgNoMemoryForPoints, writes nothing more and returns -5.
// The kernels of the families take images and parameters and show no dialog,
// so tests call them directly.
//
// Photos: each slot either owns its photo (LoadPair creates them) or borrows
// it (SetPhotos; the lender keeps it). A slot frees only a photo it owns:
// replacing or unloading forgets a borrowed one. A lender that may outlive
// the pair's use of its photos but not the pair wraps the loan in
// CPhotoLoan, which forgets the borrowed photos when it ends.
#pragma once

#include "erdasimg/ErdasImage.h"
#include "imaging/FeaturePoint.h"
#include "numerics/MatchPair.h"
#include "numerics/Points.h"
#include "photogrammetry/AerialPhoto.h"
#include "photogrammetry/DPMatrix.h"
#include "photogrammetry/RelaxCandidate.h"
#include "photogrammetry/RowCorrelation.h"
#include "photogrammetry/RowProfile.h"
#include "photogrammetry/StereoPairRegionTypes.h"
#include "photogrammetry/WindowScores.h"
#include "platform/Dialogs.h"
#include "platform/LargeBuffer.h"
#include "tin/TINPoints.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

class CGeomPolygon;
class CRbfSurface;
class RegionPolygon;
class TopoArc;
struct KeyIndex;
namespace qv {
class IInteraction;
class CWavelet;
struct CListStop;
}

// The message of a matcher whose run matched nothing with the inputs
// given: it writes no result, and the command ends as a failure.
inline constexpr const char kMsgNoMatchFound[] = "No match was found: no result is written!";

// Thrown where a matcher's points cannot grow (CTinPoints::AddPoint gives
// -3): the matching run (CStereoPair::RunMatchCommand) takes back the points
// and pairs its work added, shows tinio::kMsgNoMemoryForPoints and ends with
// -5, nothing written. Outside a matching run it is a std::bad_alloc like
// any other.
class CPointsOutOfMemory : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "the points cannot grow"; }
};

// Appends p to the set; throws CPointsOutOfMemory when the set cannot grow.
void AppendPointOrThrow(CTinPoints* pSet, const TinPoint& p);

// Frees a region set; defined with the region topology's code.
struct CRegionSetDelete {
    void operator()(CGeomPolygon* p) const;
};
using CRegionSetPtr = std::unique_ptr<CGeomPolygon, CRegionSetDelete>;

// The work storage of the dense least-squares matcher; defined with its code.
struct CDenseLsmWork;
struct CDenseLsmWorkDelete {
    void operator()(CDenseLsmWork* p) const;
};

struct CFileClose {
    void operator()(std::FILE* fp) const
    {
        if (fp)
            std::fclose(fp);
    }
};
using CFileStreamPtr = std::unique_ptr<std::FILE, CFileClose>;

// One photo slot of the pair, used like a pointer to the photo.
class CPairPhoto {
public:
    CAerialPhoto* get() const { return m_p; }
    CAerialPhoto* operator->() const { return m_p; }
    CAerialPhoto& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    bool operator==(std::nullptr_t) const { return m_p == nullptr; }
    bool IsOwned() const { return m_p != nullptr && m_pOwned.get() == m_p; }

    // Takes the photo over; an owned previous photo is freed.
    void Own(std::unique_ptr<CAerialPhoto> p);
    // Points to a photo that stays the caller's; an owned previous photo is
    // freed (unless it is this very photo, which stays owned).
    void Borrow(CAerialPhoto* p);
    // Frees an owned photo, forgets a borrowed one.
    void Reset();
    // Forgets a borrowed photo; an owned one stays.
    void ForgetBorrowed();

private:
    std::unique_ptr<CAerialPhoto> m_pOwned;
    CAerialPhoto* m_p = nullptr;
};

// The fields of one region as the region-match file holds them.
struct CRegionMatchRecord {
    std::int32_t nId = -1;
    CPoint2D ptCentroid;
    CPoint2D ptMatched;
    double dScore = 0.0;
    double dParams[8] = {};
};

class CStereoPair {
public:
    CStereoPair();
    // The same with two borrowed photos and the cursor at (666960, 201600, 243).
    CStereoPair(CAerialPhoto* pLeft, CAerialPhoto* pRight);
    virtual ~CStereoPair();
    CStereoPair(const CStereoPair&) = delete;
    CStereoPair& operator=(const CStereoPair&) = delete;

    // =====================================================================
    // The matching run (StereoPair.cpp)
    // =====================================================================

    // What a command entry presets and how it ends (steps 1, 3 and 9), e.g.
    //   CMatchRunEntry(0.75, 55).OwnPhotos().KeepLoaded()
    //   CMatchRunEntry(std::nullopt, 55)      (threshold unchanged)
    struct CMatchRunEntry {
        CMatchRunEntry() = default;
        CMatchRunEntry(std::optional<double> thresh, std::optional<int> range) : dMatchThresh(thresh), nSearchRange(range) {}
        CMatchRunEntry& OwnPhotos() { bSetOwnPhotos = true; return *this; }
        CMatchRunEntry& KeepLoaded() { bUnload = false; return *this; }
        CMatchRunEntry& WaitAfterOwnPrompts() { bWaitCursor = false; return *this; }
        CMatchRunEntry& BeforeLoad(std::function<int()> f) { fnBeforeLoad = std::move(f); return *this; }
        CMatchRunEntry& CheckGroundGrid() { bCheckGroundGrid = true; return *this; }
        CMatchRunEntry& Uses(unsigned u) { uUses |= u; return *this; }
        CMatchRunEntry& HoldOutputs() { bHoldOutputs = true; return *this; }
        // The work walks a grid of left pixels (kAreaGrid), holding at most
        // nNodeBytes for each node.
        CMatchRunEntry& AreaGrid(std::uint64_t nNodeBytes)
        {
            uUses |= kAreaGrid;
            nAreaNodeBytes = nNodeBytes;
            return *this;
        }

        std::optional<double> dMatchThresh;   // preset of m_dMatchThresh, none: unchanged
        std::optional<int> nSearchRange;      // preset of m_nSearchRange
        bool bSetOwnPhotos = false;           // sets m_bOwnPhotos
        bool bWaitCursor = true;              // false: the work shows it after its own prompts
        bool bUnload = true;                  // UnloadPair after the work
        // The work's outputs are held (CHeldOutputs) and put in place
        // together when it ends with a positive result; otherwise, or when
        // one of them failed, none is (the result is then -5 at most).
        bool bHoldOutputs = false;
        // The work walks a grid of the ground spacing over the area (overlap
        // 0.6): OK of the matching inputs refuses a spacing whose nodes the
        // memory cannot hold (InputMatchParams).
        bool bCheckGroundGrid = false;
        // What the work uses of the matching inputs (EMatchInputUse): OK of
        // the dialog refuses a value the work cannot use (CheckMatchFields).
        unsigned uUses = 0;
        // What the work holds for each node of its grid of left pixels
        // (kAreaGrid): the kAreaNodeBytes of its matcher.
        std::uint64_t nAreaNodeBytes = 0;
        // Runs after the dialog, before the wait cursor and the loading (the
        // inputs a command opens itself); a result other than 1 ends the
        // command with that result.
        std::function<int()> fnBeforeLoad;
    };
    // The pixels the ground-grid matchers keep free at every raster edge
    // beyond half a window.
    static constexpr int kGroundGridEdgeMargin = 200;
    // What a matcher's work uses of the matching inputs, each with the rule
    // OK of "Inputs for matching" holds it to (CheckMatchFields):
    enum EMatchInputUse : unsigned {
        // The target window: it fits in both images (width at most the
        // fewer columns, height at most the fewer rows).
        kUsesWindow = 1u << 0,
        // The match threshold, compared with a correlation, which is at most
        // 1: below 1.
        kCorrelationThreshold = 1u << 1,
        // Max Disparity, the columns searched on each side of the start: at
        // least 1.
        kDisparityRange = 1u << 2,
        // The ground spacing steps a grid of left pixels (spacing / the left
        // photo's ground pixel size, VisitAreaGrid): the bytes the matcher
        // holds for its nodes (the entry's nAreaNodeBytes each) fit in the
        // memory the process can have (tinio::GridNodesFit,
        // tinio::kMsgNoMemoryForPoints), and the spacing is at most the left
        // image's larger side on the ground (a coarser one lays out the same
        // single node whatever its size).
        kAreaGrid = 1u << 3,
        // The ground spacing, truncated and at least 1, steps a grid of left
        // pixels: at most the left image's larger side in pixels.
        kPixelGrid = 1u << 4,
        // The row matchers of Dynamic Programming Max: the window's half
        // width kept off both row ends leaves columns to match.
        kRowStretchWindow = 1u << 5,
        // The ground-grid matchers: the window's half and the 200 pixels
        // kept off every edge leave pixels of both photos where a node may
        // project.
        kGroundGridWindow = 1u << 6,
    };
    // What an area matcher holds at most for each node of its grid of left
    // pixels, in bytes asked of the system: the memory check of kAreaGrid at
    // OK. Every node is counted as matched. A vector doubles its capacity as
    // it grows: while it copies it holds its old block and the new one, 3
    // elements' bytes for each element held, and 2 at most between growths.
    // A CTinPoints grows by half: 2.5 records' bytes for each while it
    // copies, 1.5 at most between, when its previous block, released, may
    // also stay mapped for reuse (LargeFree keeps it until a block of another
    // length is asked for): 1 more. The peak is where one container grows
    // while the others hold their most.
    //   Area (Correlation Coeff): a match pair (48 bytes) in a vector and a
    //   ground point (36) in a CTinPoints per node; the pairs growing beside
    //   the points and their kept block: 3 x 48 + 1.5 x 36 + 36 = 234 (the
    //   points growing, 2 x 48 + 2.5 x 36 = 186, is less).
    static constexpr std::uint64_t kAreaCCNodeBytes = 3 * sizeof(CMatchPair) + 5 * sizeof(TinPoint) / 2;
    //   Two-Way Match: the forward pairs, then the two-way pairs, then their
    //   ground points, each held while the next grows: 2 x 48 + 2 x 48 +
    //   2.5 x 36 = 282 (the two-way pairs growing, 2 x 48 + 3 x 48 = 240,
    //   is less).
    static constexpr std::uint64_t kTwoWayNodeBytes = 4 * sizeof(CMatchPair) + 5 * sizeof(TinPoint) / 2;
    //   Area (Difference), Struct Desc CC (RunGroundPointGrid): the ground
    //   points alone, growing or with their kept block: 2.5 x 36 = 90.
    static constexpr std::uint64_t kGroundPointNodeBytes = 5 * sizeof(TinPoint) / 2;
    //   Relaxation Match: a candidate record (64 bytes) in a vector per node
    //   kept, with one candidate at least, whose right position and
    //   correlation take a heap block each (the allocator's least, 32
    //   bytes); then the ground points growing while the records are held:
    //   2 x 64 + 2 x 32 + 2.5 x 36 = 282 (the records growing, 3 x 64 +
    //   2 x 32 = 256, is less). Each candidate beyond a node's first adds
    //   its 24 bytes.
    static constexpr std::uint64_t kLeastHeapBlock = 32;
    static constexpr std::uint64_t kRelaxNodeBytes =
        2 * sizeof(CRelaxCandidate) + 2 * kLeastHeapBlock + 5 * sizeof(TinPoint) / 2;
    // The refusal of the answers a matcher's work cannot use (uUses of
    // EMatchInputUse), with the control to focus; empty when every one is
    // usable. The images' sizes come from their headers (read without a
    // message: an image that cannot be read is left to LoadPair), the left
    // photo's ground pixel size from its orientation file strLeftOrn
    // (likewise). nAreaNodeBytes: what the matcher holds for each node of its
    // grid of left pixels (kAreaGrid).
    static std::string CheckMatchFields(const qv::CMatchInput& answered, const std::string& strLeftOrn,
                                        unsigned uUses, int* pFocusId, std::uint64_t nAreaNodeBytes = 0);
    // Steps 1 to 9 around the work; the work's result, or -1 (cancelled),
    // -2 (pair not loaded, message shown), -3 (no base line), -4 (no area).
    // A work whose points cannot grow (CPointsOutOfMemory) ends with -5
    // after tinio::kMsgNoMemoryForPoints; that and any other std::bad_alloc
    // out of the work first take back the ground points and pairs it added
    // (m_pGroundPts and m_vecPairs hold what they held before the run); the
    // other one goes on to the caller.
    int RunMatchCommand(const CMatchRunEntry& entry, const std::function<int()>& work);

    // "Inputs for matching" preset from the members (the last paths used,
    // empty at first; window size, DEM accuracy and DEM path from the
    // dialog's own defaults). OK copies window, spacing (x and y), DEM
    // accuracy, the six paths, threshold and maximum disparity back; an
    // image typed in place of a browsed one gets the orientation file
    // beside it. 1; Cancel: -1, nothing changed. With bCheckGroundGrid, OK
    // refuses a ground spacing whose grid over the area the two photos share
    // (their orientation files read as LoadPair reads them; overlap 0.6, as
    // ComputeBaseline sets it) has nodes the memory cannot hold, with
    // tinio::kMsgNoMemoryForPoints, and the dialog stays open; photos whose
    // orientation cannot be read are left to LoadPair.
    // The entry's uUses, when given, are checked at OK too (CheckMatchFields).
    int InputMatchParams(bool bCheckGroundGrid = false, unsigned uUses = 0, std::uint64_t nAreaNodeBytes = 0);
    // Loads the photos (orientation files, then rasters) and the DEM named
    // by the paths; photos held from before are replaced. 1; -1 after the
    // message "Open <item> error!" (the photos created so far stay, a DEM
    // that failed is dropped).
    int LoadPair();
    // Base vector, overlap 0.6, mean height, raster headers; 1, -1 without
    // both photos.
    int ComputeBaseline();
    // The ground rectangle of the work on the spacing grid; 1, -1 for a
    // spacing that is not positive or values that are not finite.
    int ComputeOverlapArea();
    // The box {xmin, ymin, xmax, ymax} of the area two photos whose
    // projection centres lie (bx, by) apart on the ground share at overlap
    // p, relative to the ground point below the left one: in a frame along
    // the base, x from (0.5 - p) / (1 - p) D to 0.5 / (1 - p) D and y from
    // -0.5 / (1 - p) D to 0.5 / (1 - p) D (D the base's length), its corners
    // turned onto the ground axes.
    static void SharedAreaBox(double bx, double by, double p, double box[4]);
    // Whether the grid of spacing s over that area, trunc(extent / s) nodes
    // a side, has nodes the memory the process can have holds as points, a
    // 32-byte record each (tinio::GridNodesFit); a spacing that is not
    // positive and finite lays out no node and fits.
    static bool SharedAreaGridFits(double bx, double by, double p, double s);
    // The refusal of a ground spacing s that lays out no node of the grid
    // over that area (a spacing above its width or its height): "The ground
    // spacing must be at most <m>: the area the two photos share at the
    // overlap <p> is <w> x <h>!"; empty for a spacing that lays out a node
    // (or is not a positive number, which is refused elsewhere). With
    // bOverlapAsked the refusal names the overlap typed instead.
    static std::string SharedAreaNodeRefusal(double bx, double by, double p, double s, bool bOverlapAsked = false);
    // Frees owned photos (forgets borrowed ones) and the DEM; 1.
    int UnloadPair();

    // ---- photo sets ----
    // Borrows two photos (they stay the caller's), takes their image paths
    // and the orientation files beside them; 1, -1 for a null photo.
    int SetPhotos(CAerialPhoto* pLeft, CAerialPhoto* pRight);
    // Image paths and the orientation files beside them; 1.
    int SetImagePaths(const std::string& strLeft, const std::string& strRight);
    int SetMatchedPointsPath(const std::string& strPath);
    // "Inputs for matching" with the image paths fixed; OK copies window,
    // spacing, DEM accuracy, DEM path and output points path. 1; -1 without
    // both photos or on Cancel.
    int InputMatchParamsFromPhotos();
    // Opens the raster of each photo that holds none yet; 1; -1 after
    // "Open Left Image error!" / "Open Right Image error!", or without both photos.
    int LoadImages();
    // The DEM from m_strDem; 1; -1 for an empty path, or after "Open <path>
    // error!" or, for a DEM whose geometry places no cell, MsgNoMapGeometry
    // (no DEM then).
    int LoadDEM();
    // Clips the area to the DEM's map extent and onto the spacing grid
    // (minimum up, maximum down); the clip's result, -1 without a DEM or
    // for an empty area (the area unchanged then).
    int ClipAreaToDEM();
    // Frees the rasters of the chosen photos (the photos stay); 1.
    int FreeImages(bool bLeft, bool bRight);
    // Forgets borrowed photos (owned ones stay).
    void ForgetBorrowedPhotos();

    // Borrows two photos for its own lifetime.
    class CPhotoLoan {
    public:
        CPhotoLoan(CStereoPair& pair, CAerialPhoto* pLeft, CAerialPhoto* pRight) : m_pair(pair)
        {
            m_nResult = pair.SetPhotos(pLeft, pRight);
        }
        ~CPhotoLoan() { m_pair.ForgetBorrowedPhotos(); }
        CPhotoLoan(const CPhotoLoan&) = delete;
        CPhotoLoan& operator=(const CPhotoLoan&) = delete;
        int Result() const { return m_nResult; }

    private:
        CStereoPair& m_pair;
        int m_nResult = -1;
    };

    // ---- outputs and progress ----
    // m_strLeftImage before the last '.' of its file name, plus the suffix.
    std::string OutputName(const std::string& strSuffix) const;
    // False, after the message "Output file <path> would replace an input
    // file!", when the path names one of the pair's input files.
    bool CheckOutputName(const std::string& strPath) const;
    // A command's result under a fixed name in the working folder
    // ("GroundPts.log", "Polylines.txt" ...), written whatever the debug
    // trace by write(name) (1 written, 0 nothing to write, -1 failed): not
    // when the name is one of the inputs (CheckOutputName's message), the
    // message "Write file <name> error!" when it fails. True when written
    // or when there was nothing to write.
    bool WriteFixedResult(const std::string& strName, const std::function<int(const std::string&)>& write) const;
    // A point set as such a result (DumpPointSet, step 1); a null set
    // writes nothing.
    bool WritePointsResult(const std::string& strName, const CTinPoints* pPoints) const;
    // The outputs of a run held until its end and put in place together
    // (the area matchers: "GroundPts.log", the points file, the pair files).
    // While a CHeldOutputs of the pair lives, WriteFixedResult,
    // WritePointsResult, SavePointsAt and WritePairsBeside write each file
    // under a temporary name beside it (with the same checks and messages
    // as ever), and Commit puts them in place at once. A run that ends
    // otherwise, or in which an output failed, writes none of them: the
    // files of an earlier run stay as they were. One made while another
    // lives leaves the files to the other.
    struct CHeldFiles;
    class CHeldOutputs {
    public:
        explicit CHeldOutputs(CStereoPair& pair);
        ~CHeldOutputs();
        CHeldOutputs(const CHeldOutputs&) = delete;
        CHeldOutputs& operator=(const CHeldOutputs&) = delete;
        // With bKeep (the run went well) every output is put in place: true.
        // False, with nothing put in place, when bKeep is false, when an
        // output failed (its message shown), or after "Write file <name>
        // error!" when one cannot be put in place (those before it are). One
        // that leaves the files to another: false when bKeep is false or an
        // output failed, else true.
        bool Commit(bool bKeep = true);

    private:
        CStereoPair& m_pair;
        std::unique_ptr<CHeldFiles> m_pFiles;   // null when another holds the files
    };
    // Pane 0 of m_pStatusBar, when one is set.
    void ShowProgress(const std::string& strText) const;
    // The end of a matcher's run that matched nothing: the message
    // kMsgNoMatchFound (exclamation; the run writes no result), -5.
    static int NoMatchFound();
    // The initial column offset of a matcher, right column = left column +
    // offset, asked in the value dialog with ColumnOffsetRule's rule (or the
    // one given), truncated toward zero. Asked once, Cancel keeping the
    // preset (AskValueOrPreset): none when the command ends on the value
    // kept (a preset the rule refuses; the backend told).
    std::optional<int> AskColumnOffsetOrPreset(const std::string& strPrompt, double dPreset) const;
    static std::optional<int> AskColumnOffsetOrPreset(const std::string& strPrompt, double dPreset,
                                                      const qv::CValueRule& rule);
    // The dense commands' column offset: "Please input a value." with -10,
    // truncated toward zero; none on Cancel.
    std::optional<int> AskColumnOffset() const;
    static std::optional<int> AskColumnOffset(const qv::CValueRule& rule);
    // The offsets that put some column of the loaded left raster on the
    // right one: -(left columns - 1) to right columns - 1, refused with
    // "Please enter an integer between <lo> and <hi>: a left column plus the
    // column offset must fall in the right image."
    qv::CValueRule ColumnOffsetRule() const;
    // The offsets of Dense Match Iterative: those of ColumnOffsetRule whose
    // size is below Max Disparity (m_nSearchRange), which bounds every
    // disparity, and at most 32767 (the disparity raster holds 16 bits).
    qv::CValueRule IterativeOffsetRule() const;
    // The offsets of the row matchers (Dynamic Programming, Dynamic
    // Programming Max, Longest Common SubString) that leave columns of the
    // rows to match with nMargin columns kept off both row ends
    // (ComputeDPStretch): "... the column offset must leave columns of the
    // rows to match."
    qv::CValueRule RowOffsetRule(int nMargin) const;
    // Whole offsets from lo to hi (the value truncated toward zero),
    // refused with "Please enter an integer between <lo> and <hi>: <why>".
    // With lo above hi no offset is taken.
    static qv::CValueRule OffsetRangeRule(std::int64_t lo, std::int64_t hi, const std::string& strWhy);
    // The ratio matchers' invariant factor (Two Image Invariant,
    // Zero_Crossing Pt Invariant), the least ratio of a left point's best
    // correlation to its second best: m_dInvariantFactor := 1.3, then asked
    // ("Please input invariant factor", Cancel keeping it). The best is never
    // below the second best, so a factor below 1 would keep every point with
    // a second candidate: the prompt refuses it with kMsgInvariantFactor.
    // False when the command ends on the value kept.
    bool AskInvariantFactor();
    static constexpr const char* kMsgInvariantFactor =
        "Please enter a number of at least 1: the best correlation is never below the second best.";
    // True without a DEM or with one of the left image's size; otherwise
    // false after the message "The DEM must have the size of the left image!".
    bool CheckDemSize() const;

    // =====================================================================
    // Match pairs and region matches (StereoPairFiles.cpp)
    // =====================================================================
    // One pair a line, "%d, %f, %f, %f, %f, %f": id, left row, left column,
    // right row, right column, score. Numbers in the C locale.

    // Writes the pairs start, start + step, ... (the file is replaced only
    // when written whole). 1; -1 when it cannot be written, or for a
    // negative start or a step below 1.
    static int WriteMatchPairs(const std::string& strPath, const std::vector<CMatchPair>& pairs, int nStart = 0,
                               int nStep = 1);
    // The writing part on an open stream; 1, -1 as above or on a failed write.
    static int PrintMatchPairs(std::FILE* fp, const std::vector<CMatchPair>& pairs, int nStart, int nStep);
    // Appends the file's pairs; 1; -1 when it cannot be opened (nothing
    // appended). pStop, when given, tells where a reading that ended before
    // the end of the file stopped.
    static int ReadMatchPairs(const std::string& strPath, std::vector<CMatchPair>* pPairs,
                              qv::CListStop* pStop = nullptr);
    // The reading part: the first line (its first 255 characters, '\r' a
    // separator) gives the number n of values a row has and whether they
    // are separated by commas or by blanks and tabs; rows are then read from
    // the stream's position, a line a row whatever the separator. A row of
    // five or more values is a pair (score -1.0 without a sixth; the values
    // after the first n, and after the sixth, are not read); a shorter one
    // is skipped without taking the next line's values; a line that is not
    // a row of numbers (text, a decimal id, "nan") ends the reading, which
    // *pStop tells (its line counted from the stream's position). 1; -1 for
    // a null argument or a stream that cannot go back to its start; -2 when
    // memory runs out (the pairs read so far stay).
    static int ScanMatchPairs(std::FILE* fp, std::vector<CMatchPair>* pPairs, qv::CListStop* pStop = nullptr);
    // What a command says of a match-pair list whose reading stopped at
    // stop: "Reading <path> stopped at line <n>, which is not a row of a
    // whole-number id and numbers separated by commas: "<line>". The 3
    // pairs read before it were used; the rest of the list was not read."
    // (pszPair names what was read: "pair", "control pair"): the wording
    // of every list of id rows, qv::IdListStoppedText.
    static std::string MatchPairsStoppedText(const std::string& strPath, const qv::CListStop& stop,
                                             std::size_t nRead, const char* pszPair);

    // Region-match file: one line per region whose match state is not 0,
    // "%d, %f, %f, %f, %f, %f " (id, centroid row, column, matched row,
    // column, score) then the eight transform values ("%f, " seven times
    // and "%f\n"). TRegion is the region record (m_nId, m_ptCentroid,
    // m_nMatchState, m_ptMatched, m_dMatchParams[8], m_dMatchScore).
    // 0 for no regions; -1 when the file cannot be written; else 1.
    template <class TRegion> static int WriteRegionMatches(const std::string& strPath, int n, const TRegion* pRegions);
    template <class TRegion> static int PrintRegionMatches(std::FILE* fp, int n, const TRegion* pRegions);
    // Reads every line into the regions it names (match state 4, matched
    // position, score, transform), a line a region: the values of a line
    // stand on it, and what follows the eighth transform value is not read.
    // 1 at the end of the file; -1 when it cannot be opened, for an id
    // outside 0..n-1 or a centroid that is not the region's (within 1e-6);
    // -2 without the matched position; -3 without the score and eight
    // transform values on the line. Lines before a bad one stay stored, the
    // bad one is not; pStop, when given, tells the bad line (counted from
    // the stream's position) and its text.
    template <class TRegion>
    static int ReadRegionMatches(const std::string& strPath, int n, TRegion* pRegions, qv::CListStop* pStop = nullptr);
    template <class TRegion>
    static int ScanRegionMatches(std::FILE* fp, int n, TRegion* pRegions, qv::CListStop* pStop = nullptr);

    // The same over records handed out by index (get: false for a region
    // that is not written) and taken in by index.
    using CRegionMatchGetter = std::function<bool(int, CRegionMatchRecord*)>;
    using CRegionCentroidOf = std::function<CPoint2D(int)>;
    using CRegionMatchSetter = std::function<void(int, const CRegionMatchRecord&)>;
    static int WriteRegionMatchRecords(const std::string& strPath, int n, const CRegionMatchGetter& get);
    static int PrintRegionMatchRecords(std::FILE* fp, int n, const CRegionMatchGetter& get);
    static int ReadRegionMatchRecords(const std::string& strPath, int n, const CRegionCentroidOf& centroidOf,
                                      const CRegionMatchSetter& set, qv::CListStop* pStop = nullptr);
    static int ScanRegionMatchRecords(std::FILE* fp, int n, const CRegionCentroidOf& centroidOf,
                                      const CRegionMatchSetter& set, qv::CListStop* pStop = nullptr);

    // =====================================================================
    // Ground-grid matching and space intersection
    // =====================================================================
    // Intersections (StereoPairIntersect.cpp) return an EIntersectResult
    // (AerialPhoto.h); a pair whose rays cannot be intersected gives no
    // point and no record.

    // The ground point nearest to the left and the right pixel's rays (full
    // frame pixels), with the base vector of ComputeBaseline. 1;
    // INTERSECT_NO_INPUT without both photos or an output;
    // INTERSECT_PARALLEL for parallel rays (*pOut untouched).
    int IntersectRays(const CPoint2D& left, const CPoint2D& right, CPoint3D* pOut) const;
    // The same for raster positions: each header's XSTART, YSTART is added
    // first (INTERSECT_NO_INPUT for a missing header).
    int IntersectImagePoints(CPoint2D left, CPoint2D right, const LanHeader* pLeftHeader,
                             const LanHeader* pRightHeader, CPoint3D* pOut) const;
    // A pair's left and right raster positions with the photos' headers;
    // -1 for no pair, else as IntersectImagePoints.
    int IntersectMatchPair(const CMatchPair* pPair, CPoint3D* pOut) const;
    // Appends one record per pair to *ppOut (made when null): id = the
    // set's count before the call plus the pair's index, x, y, z the
    // intersection, w the score. 1; -1 without an output or both photos;
    // -3 when memory runs out (the records appended so far stay).
    int IntersectMatchPairs(const std::vector<CMatchPair>& pairs, std::unique_ptr<CTinPoints>* ppOut) const;
    // Record i of both sets (raster positions; left records with an id
    // below 0 skipped) intersected and appended to *ppOut (made when null)
    // as (left id, X, Y, Z, left w). 1; -1 a set, the output or a photo
    // missing; -2 the sets' counts differ (nothing appended); -3 as above.
    int IntersectPointSets(const CTinPoints* pLeft, const CTinPoints* pRight, std::unique_ptr<CTinPoints>* ppOut) const;

    // Ground-grid matching (StereoPairGroundGrid.cpp): the nodes of the
    // area's grid (the maximum edges excluded), column by column, whose
    // projections lie 200 pixels plus half a window inside both rasters,
    // each searched along its vertical line within the DEM accuracy of the
    // DEM height (the last height met, the mean height at first, where the
    // DEM has none), one step about one pixel; one record (X, Y, best
    // height, score) per node into the points file m_strMatchedPoints,
    // written as the grid is walked; the file replaces an older one only
    // when whole. The area members then hold the records' extent. 1; -1
    // without both photos, for a DEM whose geometry places no cell (after
    // MsgNoMapGeometry, nothing written), for a grid whose nodes the memory
    // cannot hold (after tinio::kMsgNoMemoryForPoints, nothing written, no
    // node visited), when no node was matched (after kMsgNoMatchFound,
    // nothing written, area unchanged), when the path names an input or the
    // file cannot be written (after its message; area unchanged).
    int MatchGroundGrid();
    // The matching run with MatchGroundGrid as its work (pair unloaded at
    // the end): -1 cancelled, -2 loading, -3 base line, -4 area, -5 the
    // grid failed, 1 done.
    int TestVLLSequence();
    // The space intersection of a match-pair file: the matching run up to
    // the area (the pair stays loaded, m_bOwnPhotos set), a match-pair file
    // chosen in "Please choose an match point pair file", its pairs
    // intersected into m_pGroundPts, which is saved, when it holds points,
    // as the chosen path before its last '.' plus ".pts". 1; -1 to -4 as
    // the run (-1 also for Cancel or a pair file that cannot be read, after
    // its message); -5 when the points file cannot be written or would
    // replace an input (after the message).
    int SpaceIntersectPairFile();

    // =====================================================================
    // Wavelet profile matching (StereoPairWavelet.cpp)
    // =====================================================================
    // Sampled rows of both images are smoothed by a wavelet low-pass (db2,
    // three levels, every detail dropped); the pronounced extrema of the
    // smoothed profiles are matched by the correlation of the profiles
    // around them, kept when mutual and in order along the row, and
    // intersected into ground points.

    // "Wavelet Analysis Based": m_nSearchRange 55 preset, the matching run,
    // rows 10, 40, ... below 1020 (rows past either raster's last row
    // skipped), column offset -10; the ground points go to "GroundPts.log",
    // the command's only result (no points file). 1; -1 to -4 as the run.
    int MatchWaveletProfiles();
    // The command's work on two rasters (band 0): for every sampled row that
    // both rasters hold, both rows smoothed, their extrema found, matched
    // (offset, range), ordered. With pGround, the ground points of the
    // mutual matches (the photos must be loaded); with pMatches, one pair
    // per mutual match: id the row's running extremum number, left (p,
    // row), right (matchPos, row), score. 1; -1 without a wavelet or rasters
    // of bytes; -2 when memory cannot be had.
    int MatchWaveletImage(const CErdasImage& left, const CErdasImage& right, int nOffset, int nRange,
                          std::vector<TinPoint>* pGround, std::vector<CMatchPair>* pMatches);
    // One sampled row: the n bytes smoothed by the wavelet (three levels,
    // every detail dropped), the extrema of the smoothed values, and the
    // smoothed values as samples (to the nearest whole number, kept in
    // 0..255). 1; -1 when the wavelet cannot smooth the row (no extrema then).
    static int SmoothRowProfile(const qv::CWavelet& wavelet, const std::uint8_t* row, int n, int nRow,
                                ExtremumProfile* pProfile);
    // The nodes of n samples: sample i (0 < i < n - 1) is a maximum when it
    // is at least both neighbours and 2 v[i] - v[i-1] - v[i+1] >= 1.5, a
    // minimum likewise; prev and next chain the extrema (see ExtremumNode).
    // -1 when fewer than 2 extrema were found (the nodes filled all the
    // same), else 1.
    static int FindExtrema(const double* v, int n, ExtremumNode* nodes, int* pCount);
    // Matches every left extremum (MatchExtremum); 1.
    static int MatchExtremaRow(ExtremumProfile* pLeft, ExtremumProfile* pRight, int nOffset, int nRange);
    // The right extrema of the same type from the node at p + offset -
    // range (raised to 0) up to, not including, the node at p + offset +
    // range (lowered to the last sample): the correlation of the smoothed
    // samples within 100 (less near either row's ends, the windows only
    // shrinking from candidate to candidate) around both; the highest above
    // 0.0 that the right node does not hold with an equal or better score
    // wins (a later equal one replaces an earlier one), and the right node
    // takes the left one over. -1 when the range misses the right row, else 1.
    static int MatchExtremum(ExtremumProfile* pLeft, int p, ExtremumProfile* pRight, int nOffset, int nRange);
    // Drops one-way links; of two consecutive mutual matches whose right
    // positions cross, the one that bends the slope to the next match
    // further from 1 goes. -1 when at most 2 mutual matches exist, else 1.
    static int EnforceMatchOrder(ExtremumProfile* pLeft, ExtremumProfile* pRight);
    // One ground point per mutual match: id the left extremum's number in
    // the row (from 0), w its score. 1; -1 without both photos or an output.
    int ExtremaToGroundPoints(const ExtremumProfile* pLeft, const ExtremumProfile* pRight,
                              std::vector<TinPoint>* pOut) const;

    // Variants no command uses.
    static int MatchProfileStub() { return 1; }
    // Extrema of a byte row: strictly above (maximum) or below (minimum)
    // both neighbours, no contrast test; chained as FindExtrema.
    static int FindByteRowExtrema(const std::uint8_t* v, int n, ExtremumNode* nodes, int* pCount);
    // The order check on a zero-crossing feature profile.
    static int EnforceFeatureOrder(RowProfile* pLeft, RowProfile* pRight);
    // Over the mutual matches of two feature profiles (disparity d = pos -
    // matchPos; the jump of a match is its larger disparity step to the
    // previous and the next match, the ends using their one neighbour);
    // removed matches lose their left link. -1 under 3 mutual matches
    // (nothing removed), else 1.
    // Disparities more than 3 sample standard deviations from their mean.
    static int RemoveFeatureDisparityOutliers(RowProfile* pLeft, RowProfile* pRight);
    // Jumps more than 2 standard deviations from the mean jump.
    static int FilterFeatureDisparityJumps(RowProfile* pLeft, RowProfile* pRight);
    // A jump outside mean +- 1 standard deviation together with a disparity
    // outside mean +- 1 standard deviation.
    static int FilterJumpsAndDisparities(RowProfile* pLeft, RowProfile* pRight);
    // The same with mean +- 2 standard deviations for the jumps.
    static int FilterJumpsAndDisparitiesWide(RowProfile* pLeft, RowProfile* pRight);

    // =====================================================================
    // Window correlation measures and searches (StereoPairWindowSearch.cpp)
    // =====================================================================
    // A w x h window around a centre (x, y) covers columns trunc(x - w/2) ..
    // + w - 1 and rows trunc(y - h/2) .. + h - 1 of band 0 (w/2, h/2 integer
    // halves). Scores are correlation coefficients (CorrCoefBytes: 1.0 for
    // two flat windows, 0.0 when one is flat); -1.0 when one cannot be
    // computed: a window that leaves its raster (it is never read), a
    // missing photo, no usable left window, or a raster whose pixels are
    // not bytes. The left window (or region pixel list) last extracted stays
    // in the left image's window buffer; a call that does not extract it
    // again uses it only when it is still the one extracted there.
    //
    // Diagnostic files, written only while the debug trace is on: the two
    // windows of WindowCCChecked at the right point (272.0, 866.0) and the
    // two pixel lists of RegionCC when it extracts the left one, as
    // "leftSubImg.txt" and "rightSubImg.txt" in the working folder.

    // The m_nWinWidth x m_nWinHeight windows around (lx, ly) in the left and
    // (rx, ry) in the right raster.
    double WindowCC(double lx, double ly, double rx, double ry, bool bExtractLeft);
    // The same with a w x h window; with bCheckDiff, -1.0 when the sample
    // deviation of the pixel differences exceeds m_dMaxDiffStdev (its value
    // goes to the debug trace as "CCC: <cc>, diffStdev: <s>").
    double WindowCCChecked(double lx, double ly, const CPoint2D& right, bool bExtractLeft, int w, int h,
                           bool bCheckDiff);
    // The pixels inside two scan polygons, over the left polygon's pixel
    // count; -1.0 when a region cannot be extracted, when the right region
    // holds fewer pixels, or (with m_bCheckDiffStdev) when the difference
    // check fails.
    double RegionCC(const ScanPolygon* pLeft, bool bExtractLeft, const ScanPolygon* pRight);
    // True when the w x h window around (x, y) lies inside band 0 of a
    // raster of one byte per pixel.
    static bool WindowInRaster(const CErdasImage& img, double x, double y, int w, int h);

    // The searches return the best score and write its position into
    // *pRight (in: the start). Each extracts the left window once, at the
    // first position it scores, and scores every other position against it.
    // Comparisons are strict: of equal scores the first in the order start,
    // rows from the top, columns from the left, is kept.

    // The start, then the offsets dy = -range[0]..range[0], dx =
    // -range[1]..range[1] (rows outer) around it, without the difference
    // check.
    double LocalSearchCC(double lx, double ly, CPoint2D* pRight, int w, int h, const int range[2]);
    // The same; *pRatio := best / second best when best > m_dMatchThresh,
    // else 0.0.
    double LocalSearchCCRatio(double lx, double ly, CPoint2D* pRight, int w, int h, const int range[2],
                              double* pRatio);
    // The integer positions of rect (left, top, right, bottom, all
    // inclusive), the start skipped; the start competes (with its exact
    // position) only when its truncated position lies in the half-open
    // rectangle, and best starts at 0.0 otherwise, so a search where nothing
    // scores above 0.0 returns 0.0 and leaves the start.
    double SearchRectCC(double lx, double ly, CPoint2D* pRight, int w, int h, const int rect[4], bool bCheckDiff);
    // The same without the difference check, with the ratio of
    // LocalSearchCCRatio.
    double SearchRectCCRatio(double lx, double ly, CPoint2D* pRight, int w, int h, const int rect[4],
                             double* pRatio);
    // The start (always scored), then the positions of rect as
    // SearchRectCC; every position scoring above m_dMatchThresh is appended
    // to *pRec with its score, and 1.0 is added to the histogram bin of its
    // disparity d = trunc(lx - x): pHist[d - nFirstDisp] when that lies in
    // 0 .. nBins - 1 (disparities outside the bins are not counted). Returns
    // the best score as SearchRectCC (best starting at the start's score).
    double CollectRelaxCandidates(double lx, double ly, CPoint2D* pRight, int w, int h, const int rect[4],
                                  CRelaxCandidate* pRec, double* pHist, int nFirstDisp, int nBins);

private:
    // The left window last extracted by the measures, checked before a call
    // uses it without extracting it again.
    struct CLeftWindowState {
        const CErdasImage* pImage = nullptr;
        const unsigned char* pBuffer = nullptr;
        CImageRect rc;
        CImageSize sz;
        bool bRegion = false;
        bool bValid = false;
    };
    // Extracts the w x h left window around (lx, ly) into the left image's
    // window buffer and the scorer; false (no left window) when it cannot.
    bool ExtractLeftWindow(double lx, double ly, int w, int h);
    // True when the left image's window buffer still holds the window (or
    // region list of nPixels) that the measures extracted last.
    bool LeftWindowReady(int w, int h, bool bRegion) const;
    // The pixel lists of a left and a right scan polygon (band 0) for the
    // region measures: the left one extracted when bExtractLeft (else the
    // list extracted last), kept in leftCopy when both photos share one
    // raster, the right one extracted; *pN = the left polygon's pixel count.
    // False when either list cannot be had or the right one is shorter.
    bool RegionPixelLists(const ScanPolygon* pLeft, bool bExtractLeft, const ScanPolygon* pRight,
                          std::vector<unsigned char>& leftCopy, const unsigned char** ppL, const unsigned char** ppR,
                          int* pN);
    // The two lists to "leftSubImg.txt" and "rightSubImg.txt" while the
    // debug trace is on.
    static void DumpRegionPixelLists(const unsigned char* pL, int nLeft, const unsigned char* pR, int nRight);
    // Band 0 of the right raster when it holds bytes; an empty view otherwise.
    qv::CByteRaster RightRaster() const;
    // Scores of the centres (xs[k], y), k < n (xs increasing), against the
    // left window extracted last; the fast scorer, or the measure itself
    // while the debug trace is on (so its traces and dumps are written).
    void ScoreCentres(double lx, double ly, const double* xs, int n, double y, int w, int h, bool bCheckDiff,
                      double* pOut);
    double ScoreCentre(double lx, double ly, double x, double y, int w, int h, bool bCheckDiff);
    // Scores of the whole-pixel centres (x0 + k, y0 + r), k < nx, r < ny,
    // into pOut[r * nx + k], as ScoreCentres gives them.
    void ScoreCentreBlock(double lx, double ly, std::int64_t x0, int nx, std::int64_t y0, int ny, int w, int h,
                          bool bCheckDiff, double* pOut);
    // WindowCC and WindowCCChecked: one pair of windows (bDumps: the window
    // dumps of WindowCCChecked).
    double MeasureWindows(double lx, double ly, const CPoint2D& right, bool bExtractLeft, int w, int h,
                          bool bCheckDiff, bool bDumps);
    // The searches with and without the ratio (pRatio null: none).
    double LocalSearchImpl(double lx, double ly, CPoint2D* pRight, int w, int h, const int range[2], double* pRatio);
    double SearchRectImpl(double lx, double ly, CPoint2D* pRight, int w, int h, const int rect[4], bool bCheckDiff,
                          double* pRatio);

    CLeftWindowState m_leftWindow;
    qv::CWindowScorer m_scorer;
    std::vector<double> m_vScoreWork, m_vSpanWork;

public:

    // =====================================================================
    // Area matching (correlation, two-way check, difference, feature difference)
    // =====================================================================
    // Difference and feature difference: StereoPairAreaDiff.cpp.
    // Grid area matching (StereoPairArea.cpp): a grid of left pixels, steps
    // of m_dSpacingX / m_dSpacingY ground units in the left photo's ground
    // pixels, each searched by SearchRectCC along its row band (the right
    // photo's m_nSearchHalfHeight rows up and down) over m_nSearchRange
    // columns around its column plus the column offset asked.

    // "Area (Correlation Coeff)": m_dMatchThresh 0.75 and m_nSearchRange 55
    // preset, the matching run, the column offset asked ("Please input a
    // value.", -10 preset); pairs (ids 0, 1, ... in the order found) above
    // the threshold appended to *pPairs, with pPoints their ground points
    // (the pair's id, w = the score; a pair whose rays cannot be intersected
    // has none), saved at m_strMatchedPoints; with bWritePairs the pairs
    // written to "_GridMatchPair.txt". 1; -1 to -4 as the run; -4 also,
    // after its message, for a spacing or ground pixel size that is not a
    // positive number. The pair stays loaded. OK of the matching inputs
    // refuses a grid whose nodes, nNodeBytes each (the caller's whole
    // command's), the memory cannot hold. The run's files are put in place
    // together (CHeldOutputs); memory that cannot be had leaves *pPairs and
    // *pPoints as they were (RunMatchCommand: -5 for the points).
    int MatchAreaCC(std::vector<CMatchPair>* pPairs, CTinPoints* pPoints, bool bWritePairs,
                    std::uint64_t nNodeBytes = kAreaCCNodeBytes);
    // "Two-Way Match": MatchAreaCC, then every forward pair searched back
    // from the right into the left raster (photos swapped meanwhile, the
    // offset negated, the box narrowed to the left raster); a pair is kept
    // when the back search scores above the threshold and lands within 1.0
    // pixel of its left position in x and y. With bEntropyGate a pair whose
    // left window has an entropy below 3.0 is dropped first. Kept pairs go
    // to *pTwoWay ("_GridMatchPair2Way.txt" with bWritePairs) and, with
    // bMakePoints, are intersected into m_pGroundPts, saved at
    // m_strMatchedPoints (the left image's "_TwoWay.pts" when that is
    // empty). The forward pairs' file and these are put in place together
    // once the check has kept pairs (CHeldOutputs): a run that ends
    // otherwise writes none. 1; 0 when the forward matching gave no pairs
    // or failed; -5 after kMsgNoMatchFound when the check keeps none, after
    // tinio::kMsgNoMemoryForPoints when the ground points cannot be held
    // (m_pGroundPts as it was), or when an output failed (its message).
    int MatchTwoWay(std::vector<CMatchPair>* pForward, std::vector<CMatchPair>* pTwoWay, bool bWritePairs,
                    bool bMakePoints, bool bEntropyGate);
    // The two-way agreement: the back match within 1.0 pixel of the left
    // position in x and in y (1.0 inclusive).
    static bool BackMatchAgrees(const CPoint2D& left, const CPoint2D& back)
    {
        return std::fabs(left.x - back.x) <= 1.0 && std::fabs(left.y - back.y) <= 1.0;
    }

    // The sum of absolute differences of band 0 of the w x h window around
    // (lx, ly) in the left raster (extracted anew with bExtractLeft, else
    // the one extracted last) and that around (rx, ry) in the right; -1.0
    // when a window leaves its raster or no left window is at hand.
    double WindowSAD(double lx, double ly, double rx, double ry, bool bExtractLeft, int w, int h);
    // The start (always tried), then every position of rect (rows top to
    // bottom, columns left to right, the start skipped); positions whose
    // window leaves the right raster are passed over. The smallest sum
    // (the first of equal ones) and its position in *pRight; with bWantCC
    // *pCC := the window correlation there (else 0.0). -1.0 (start kept)
    // when no position could be scored.
    double SearchRectMinSAD(double lx, double ly, CPoint2D* pRight, int w, int h, const int rect[4], double* pCC,
                            bool bWantCC);
    // The window positions whose left and right bytes are equal, the left
    // byte not *pExclude (every byte counts when null); -1.0 as WindowSAD.
    double WindowEqualCount(double lx, double ly, double rx, double ry, bool bExtractLeft, int w, int h,
                            const double* pExclude);
    // The share of the left window's feature pixels (bytes not *pExclude)
    // that find an equal byte in the right window, best over the right
    // features of the row from s = trunc(start x) forward while below s +
    // range and backward while above s - range (the right row is the left
    // row); the position found in *pRight. 0.0 for a left window with no
    // feature pixel or one that leaves the left raster.
    double SearchFeatureWindow(double lx, double ly, CPoint2D* pRight, const RowProfile* pRightProfile, int w, int h,
                               unsigned nRange, const double* pExclude);
    // "Area (Difference)": m_dMatchThresh 0.5, m_nSearchRange 55 preset;
    // the cells of MatchAreaCC searched by SearchRectMinSAD, matched when
    // the correlation at the smallest sum exceeds the threshold; the offset
    // asked for this run only, no progress text. Ground points (ids 0, 1,
    // ...; w the correlation) appended to m_pGroundPts, saved at
    // m_strMatchedPoints. 1; -1 to -4 as MatchAreaCC.
    int MatchAreaDifference();
    // "Area (Feature Difference)": the two images chosen are zero-crossing
    // rasters; rows 1 % to 99 % of the left one (rows past the right
    // raster's last row skipped); each left feature searched by
    // SearchFeatureWindow from its column plus the offset (clamped into the
    // right raster's usable columns); a share above 0.75 gives a ground
    // point, saved at m_strMatchedPoints. 1; -1 to -4 as the run.
    int MatchFeatureDifference();

private:
    // The left window (extracted anew with bExtractLeft, else the one
    // extracted last) and the first byte of the w x h right window around
    // (rx, ry), rows the right raster's width apart; false when either is
    // not at hand or the right window leaves its raster.
    bool WindowPair(double lx, double ly, double rx, double ry, bool bExtractLeft, int w, int h,
                    const std::uint8_t** ppLeft, const std::uint8_t** ppRight);
    // The matching run of a grid matcher: the work gets the grid steps in
    // left pixels; steps that are not positive numbers end it with -4
    // after GridSteps' message. Its outputs are held and put in place
    // together (CMatchRunEntry::bHoldOutputs).
    int RunGridMatchCommand(const CMatchRunEntry& entry, const std::function<int(double, double)>& work);
    // The cells of the grid area matchers in order (rows top to bottom,
    // columns left to right) with the left pixel, the search rectangle and
    // the start; with bProgress "Done %d%% ..." per grid row.
    using CGridCellVisitor = std::function<void(std::int64_t lx, std::int64_t ly, const int rect[4], CPoint2D start)>;
    void VisitAreaGrid(double stepX, double stepY, int nOffset, bool bProgress, const CGridCellVisitor& visit);
    // The grid steps in left pixels; false, after the message, when the
    // spacing or the left photo's ground pixel size is not a positive number.
    bool GridSteps(double* pStepX, double* pStepY) const;
    // Saves a point set at a path (extent first); the message on failure.
    bool SavePointsAt(CTinPoints* pPoints, const std::string& strPath) const;
    // Appends the ground point of two raster positions of the photos to
    // m_pGroundPts as (*pCount, X, Y, Z, w) and counts it; false (nothing
    // appended) when the rays cannot be intersected; CPointsOutOfMemory
    // (nothing appended or counted) when the set cannot grow.
    bool AddGroundPoint(const CPoint2D& left, const CPoint2D& right, double w, std::int32_t* pCount);
    // The end of a ground-point matcher: m_pGroundPts dumped to
    // "GroundPts.log", and saved at m_strMatchedPoints when it holds points
    // and the path is set.
    void FinishGroundPoints();
    // The grid matchers of ground points: the grid run with the column
    // offset asked for this run only ("Please input a value.", -10), no
    // progress text; every cell scored by search (left pixel, right position
    // in/out, rectangle); a score above m_dMatchThresh gives a ground point
    // (ids 0, 1, ...; w the score); FinishGroundPoints at the end. 1; -1 to
    // -4 as RunGridMatchCommand.
    using CCellSearch = std::function<double(const CPoint2D& left, CPoint2D* pRight, const int rect[4])>;
    int RunGroundPointGrid(const CMatchRunEntry& entry, const CCellSearch& search);

public:

    // =====================================================================
    // Relaxation matching (StereoPairRelax.cpp)
    // =====================================================================
    // Every grid pixel collects the right positions along its row whose
    // correlation passes the threshold; their disparities (left x - right
    // x) are counted in one histogram over the whole pair, and each pixel
    // then takes the candidate whose disparity is most frequent.

    // "Relaxation Match": m_dMatchThresh 0.75, m_nSearchRange 55 preset, the
    // matching run, the column offset asked ("Please input a value.", -10,
    // this run only); grid columns outer, rows inner (grid rows whose
    // window leaves the right raster skipped); the histogram covers the
    // disparities the clamped rectangles reach, and a candidate outside it
    // is dropped. Ground points (ids 0, 1, ...; w the chosen candidate's
    // correlation) appended to m_pGroundPts and saved at m_strMatchedPoints.
    // 1; -1 to -4 as the run (-4 also, after its message, for grid steps
    // that are not positive numbers).
    int MatchRelaxation();
    // Divides bins first..last by their (64-bit whole) sum; 0 when that is 0
    // (nothing changed), else 1.
    static int NormaliseHistogram(double* pBins, int first, int last);
    // The largest bin among the record's candidates (pBins[0] is disparity
    // nFirstDisp, nBins bins; a candidate without a bin counts 0.0), the
    // first of equal ones; *pIndex := its candidate. 0.0 and *pIndex
    // untouched for a record without candidates.
    static double BestRelaxCandidate(const CRelaxCandidate& rec, const double* pBins, int nFirstDisp, int nBins,
                                     int* pIndex);
    // One ground point per record with candidates: its left position and
    // the chosen right position intersected (raster positions of the two
    // photos), appended as (running number, X, Y, Z, the candidate's
    // correlation). 1; -1 without both photos or an output;
    // CPointsOutOfMemory when pOut cannot grow (the points appended so far
    // stay).
    int AssignRelaxCandidates(const std::vector<CRelaxCandidate>& list, const double* pBins, int nFirstDisp, int nBins,
                              CTinPoints* pOut) const;

    // =====================================================================
    // Structural descriptors and structural feature matching
    // =====================================================================
    // StereoPairStructural.cpp. A ring descriptor (CImgProcess::RingDescriptor,
    // normalised by the window mean) describes the structure of the w x w
    // window around a point by the differences of neighbouring pixels along
    // its square rings; it is computed only where the window lies inside its
    // raster. Two descriptors are compared by their correlation (the grid
    // matcher and the feature-file matcher) or by the sum of squared
    // differences (the corner matcher).
    //
    // Feature matchers: a right feature g is a candidate of a left feature f
    // when |g.x - f.x| <= m_nSearchRange and |g.y - f.y| <= m_nMaxYDisparity;
    // candidates are taken in list order (the first of equal scores stays
    // best). Every descriptor of both lists must have the length of the
    // first left feature's: lists that differ are refused with -2 (nothing
    // appended). Accepted pairs are appended to m_vecPairs as {left id,
    // left (x, y), right (x, y), score}.

    // "Structural Descriptor CC": m_dMatchThresh 0.5 and m_nSearchRange 55
    // preset, the matching run, the column offset asked ("Please input a
    // value.", -10, this run only); the cells of MatchAreaCC searched by
    // SearchDescriptorCC with m_nWinWidth; a score above the threshold gives
    // a ground point (ids 0, 1, ...; w the score) appended to m_pGroundPts,
    // dumped to "GroundPts.log" and saved at m_strMatchedPoints. 1; -1 to -4
    // as the run (-4 also for grid steps that are not positive numbers).
    int MatchStructuralDescriptorCC();
    // The correlation of the ring descriptors of width w around (lx, ly) in
    // the left raster and (rx, ry) in the right one over their first w x w -
    // 1 values; the left descriptor is computed into *ppLeft when that is
    // empty and reused otherwise. h is not used. -1.0 when either window
    // leaves its raster (or w is even or below 1, or a photo is missing).
    double DescriptorCC(double lx, double ly, double rx, double ry, std::unique_ptr<FeaturePoint>* ppLeft, int w, int h);
    // The same with block descriptors (41 values, 17 x 17 window), compared
    // over the left descriptor's length.
    double BlockDescriptorCC(double lx, double ly, double rx, double ry, std::unique_ptr<FeaturePoint>* ppLeft, int w,
                             int h);
    // The rectangle search of SearchRectCC (start, half-open test, rows top
    // to bottom, columns left to right, strict comparisons, best from 0.0)
    // with DescriptorCC; the left descriptor is computed once per search.
    double SearchDescriptorCC(double lx, double ly, CPoint2D* pRight, int w, int h, const int rect[4]);
    // The same with BlockDescriptorCC.
    double SearchBlockDescriptorCC(double lx, double ly, CPoint2D* pRight, int w, int h, const int rect[4]);
    // The local search of LocalSearchCC (the start, then rows -range[0] ..
    // range[0] and columns -range[1] .. range[1] around it) with DescriptorCC.
    double SearchDescriptorCCAlt(double lx, double ly, CPoint2D* pRight, int w, int h, const int range[2]);

    // "Struct Point Extract + Match": m_dMatchThresh 0.9 and m_nSearchRange
    // 55 preset, m_bOwnPhotos set, the matching run; the largest row
    // disparity ("Input the max y-disparity", 1) and the corner strength
    // ("Input corner strength thresh", 1200) asked, both truncated; Harris
    // corners (k 0.04, sigma 2.0) of both rasters described by ring
    // descriptors of m_nWinWidth, written to "Descriptor_L.txt" and
    // "Descriptor_R.txt" in the working folder, matched by
    // MatchDescriptorsByDistance; the pairs (when any) written beside the
    // left image as "_FtPointPair.txt". 1; -1 to -4 as the run.
    int ExtractAndMatchStructuralPoints();
    // "Structural Feature Point": two feature files chosen ("Please choose
    // the FIRST feature point file", "... SECOND ..."), the largest column
    // and row disparity (100, 100) and the ratio threshold (0.6) asked,
    // MatchDescriptorsByCorrelation; the pairs written as the first file's
    // path before its last '.' plus "_FtPointPair.txt". The matcher's
    // result; -1 when a file dialog is cancelled; -2 when a file cannot be
    // read or the files' descriptor lengths differ; -5 (NoMatchFound,
    // nothing written) when no pair is found.
    int MatchStructuralFeatureFiles();

    // Per left feature the nearest (sum of squared differences) and second
    // nearest candidate; accepted when best / second < t x t (0 / 0
    // accepted), score the best distance. No pair without two candidates.
    int MatchDescriptorsByDistance(const std::vector<FeaturePoint>* pLeft, const std::vector<FeaturePoint>* pRight,
                                   double t);
    // Per left feature the highest and second highest descriptor
    // correlation (CorrCoefVec over the first left feature's length);
    // accepted when best / second > t, score best / second.
    int MatchDescriptorsByCorrelation(const std::vector<FeaturePoint>* pLeft, const std::vector<FeaturePoint>* pRight,
                                      double t);
    // Variants no command reaches. The candidate with the most sign
    // agreements (strictly more wins), accepted when the count exceeds
    // trunc(length x t); score its descriptor distance.
    int MatchDescriptorsVariant(const std::vector<FeaturePoint>* pLeft, const std::vector<FeaturePoint>* pRight, double t);
    // The nearest candidate, accepted when its distance < t x t; score the distance.
    int MatchDescriptorsNearest(const std::vector<FeaturePoint>* pLeft, const std::vector<FeaturePoint>* pRight, double t);
    // As MatchDescriptorsByDistance; a second distance of 0 is accepted with
    // score 0.0, else the score is best / second.
    int MatchDescriptorsByDistanceAlt(const std::vector<FeaturePoint>* pLeft, const std::vector<FeaturePoint>* pRight,
                                      double t);
    // Descriptor positions (over the right feature's length, never past the
    // left one's) where the product of the two values is >= 0.0; 0 for a
    // missing feature.
    static int CountSignAgreement(const FeaturePoint* pLeft, const FeaturePoint* pRight);

private:
    // The right features inside a left feature's box, in list order, through
    // a row-sorted index of the right list.
    class CFeatureBox;
    // A left feature's chosen right feature and the pair's score; none: no pair.
    struct CFeatureChoice {
        const FeaturePoint* pRight = nullptr;
        double dScore = 0.0;
    };
    // Every left feature's candidates (in list order) handed to choose; a
    // choice becomes a pair. 1; -2 (nothing chosen) when the lists'
    // descriptor lengths differ. With bProgress a trace every 5 % of the list.
    using CFeatureChooser = std::function<CFeatureChoice(const FeaturePoint&, const std::vector<std::size_t>&)>;
    int ChooseFeaturePairs(const std::vector<FeaturePoint>* pLeft, const std::vector<FeaturePoint>* pRight,
                           bool bProgress, const CFeatureChooser& choose);
    // DescriptorCC (ring descriptors) or, with bBlock, BlockDescriptorCC.
    double DescriptorPairCC(double lx, double ly, double rx, double ry, std::unique_ptr<FeaturePoint>* ppLeft, int w,
                            bool bBlock);
    // The rectangle search over a descriptor measure (DescriptorCC or
    // BlockDescriptorCC); bBlock picks it.
    double SearchDescriptorRect(double lx, double ly, CPoint2D* pRight, int w, int h, const int rect[4], bool bBlock);
    // The measure's right descriptor, reused from call to call.
    std::unique_ptr<FeaturePoint> m_pRightDescriptor;

public:

    // =====================================================================
    // Feature point matching of point files (StereoPairFeaturePoints.cpp)
    // =====================================================================
    // Point lists: the image's path before its last '.' plus "_Pt.txt", one
    // point a line (id, column, row). A right point is predicted from a left
    // one by m_pAffine (identity when unset); the left point's best right
    // candidate inside the box of m_nSearchRange columns and the right
    // photo's m_nSearchHalfHeight rows around the prediction is kept when
    // its score passes. Candidates are addressed by their position in the
    // right set; a pair keeps its left point's id.

    // "Feature Point/Two Image Points" (bInvariant false) and "Two Image
    // Invariant" (true): the two lists into the photos' m_pProjected, the
    // column offset, the maximum row disparity (and the invariant factor)
    // asked, MatchPointSets, the pairs written to "_FtPointPair.txt". 1; -1
    // cancelled; -2, -3, -4 the run; -5 when a list cannot be read (after
    // "Open <list> error!"). The pair stays loaded.
    int MatchFeaturePointFiles(bool bInvariant);
    // "Feature Point/One Image Points": the left list searched directly in
    // the right raster (MatchPointsInImage, 'C'). Results as above.
    int MatchOneImagePoints();
    // Every usable left point (hw <= x <= colsL - hw, hh <= y <= rowsL - hh)
    // against the right points in its box; accepted pairs are appended to
    // m_vecPairs (score: the correlation above m_dMatchThresh, or in
    // invariant mode the ratio above m_dInvariantFactor). 1; -1 a photo or
    // set missing; -2 a set empty.
    int MatchPointSets(CTinPoints* pLeft, CTinPoints* pRight, char cMethod, bool bInvariant);
    // The candidate (positions in pRight) of the highest window correlation
    // (the first of equal ones); *pOut := its x, y and, in w, the
    // correlation. Its position; -1 for no candidates.
    int MatchPointByCC(const TinPoint* pLeft, CTinPoints* pRight, const std::vector<int>& candidates, int w, int h,
                       TinPoint* pOut, char cMethod);
    // The same with pOut->w := best / second best correlation when the best
    // exceeds m_dMatchThresh, else 0.0 (a lone candidate gives a ratio of 0
    // or below).
    int MatchPointInvariant(const TinPoint* pLeft, CTinPoints* pRight, const std::vector<int>& candidates, int w,
                            int h, TinPoint* pOut, char cMethod);
    // The candidate nearest to pOut's position on entry (the first of equal
    // distances), correlated with the left point. Its position; -1 for no
    // candidates.
    int MatchPointByCCAlt(const TinPoint* pLeft, CTinPoints* pCandidates, int w, int h, TinPoint* pOut, char cMethod);
    // Every left point with hw <= trunc(x) < colsL - hw and hh <= trunc(y)
    // < rowsL - hh searched in the right raster: 'C' rectangle search around
    // the prediction, 'L' least-squares matching from it, 'B' both (least
    // squares from the correlation's position); a pair when the score
    // exceeds m_dMatchThresh. 1; -1 a photo or the set missing; -2 empty.
    int MatchPointsInImage(CTinPoints* pLeft, char cMethod);
    // The rectangle (left, top, right, bottom) of rangeX columns and rangeY
    // rows around a predicted position, narrowed so that a w x h window
    // centred on any of its pixels stays inside the raster of the header.
    // 1; -1 for a null header or position.
    static int PredictSearchWindow(const CPoint2D* pPredicted, int w, int h, int nRangeX, int nRangeY,
                                   const LanHeader* pHeader, int rect[4]);

private:
    // The positions of the live points of a set inside a box (bounds
    // inclusive), through its grid index when it has one.
    static void PointsInBox(const CTinPoints& set, int x0, int y0, int x1, int y1, std::vector<int>* pOut);
    // Reads a point list into a photo's m_pProjected with its grid index;
    // a reading that stopped at a line that is no point is told (the points
    // before it are kept). False when the list cannot be opened.
    static bool LoadPointList(const std::string& strPath, CAerialPhoto* pPhoto);
    // The affine prediction of a left pixel (identity without m_pAffine).
    CPoint2D PredictRight(double x, double y) const;
    // Least-squares matching of the left window around (lx, ly) (columns
    // trunc(lx - w/2) .. trunc(lx + w/2), rows likewise) in the right raster
    // from *pPos, identity start; its score, and *pPos := the refined
    // position when the score exceeds m_dMatchThresh.
    double RefinePointByLeastSquares(double lx, double ly, int w, int h, CPoint2D* pPos);
    // The left raster's columns x0..x1 and rows y0..y1 as a template matched
    // in the right raster from *pPos with p (LeastSquaresMatchLog without a
    // log when bComposed, else LeastSquaresMatch); its score, -1.0 when the
    // window cannot be cut.
    double MatchLeftWindowLsm(int x0, int x1, int y0, int y1, CPoint2D* pPos, double p[8], bool bComposed);
    // Writes pairs beside the left image; the message on failure.
    void WritePairsBeside(const std::vector<CMatchPair>& pairs, const std::string& strSuffix) const;

public:

    // =====================================================================
    // Zero-crossing feature matching (StereoPairZeroCrossing.cpp)
    // =====================================================================
    // The zero-crossing rasters beside the images (the image path before
    // its last '.' plus "_0X.lan", ZeroCrossingRaster.h) are read row by
    // row along the epipolar rows. A raster that cannot be opened, is not
    // one byte per pixel or not the size of its image ends the command with
    // "Open file Zero-crossing file(s) error!" ("Open Zero-crossing file(s)
    // error!" for the invariant command) and -1, as does a row that cannot
    // be read; the streams (m_fpLeftZeroX, m_fpRightZeroX) are closed
    // whenever the command returns. Left features are matched to right
    // positions of the same row by window correlation; a feature whose
    // window leaves its raster is passed over.

    // "Feature Point/Zero_Crossing Point": m_nSearchRange 55 preset, the
    // column offset asked ("Please input initial column offset", -10); rows
    // 1 % to 99 % of the left image (rows past the right image's skipped),
    // each left feature matched by correlation (mode 2); mutual matches
    // become ground points (no points file). 1; -1 to -4 as above.
    int MatchZeroCrossingPoints();
    // "Feature Point + Object": m_dMatchThresh 0.75 and m_nSearchRange 55
    // preset; the control pairs of the left image's "_MatchPair.txt" (full
    // frame pixels; none when it is missing) intersected and appended to
    // m_pGroundPts (ids continuing after its count), then inserted into
    // their rows as control features; every 10th row of 1 % to 99 %
    // matched between control neighbours (mode 1). The points are saved at
    // m_strMatchedPoints (the left image's "_PtObj_Match.pts" when empty).
    int MatchFeaturePointsWithObjects();
    // "Area Matching/Area (Feature CC)": only the left raster; every left
    // feature of every 10th row searched by SearchRectCC over R columns
    // around its column plus the offset (clamped so that every window stays
    // in the right raster) and the right photo's m_nSearchHalfHeight rows;
    // above the threshold a ground point, saved at m_strMatchedPoints.
    int MatchFeatureCC();
    // "Feature Point/Zero_Crossing Pt Invariant": offset, maximum row
    // disparity (stored in the right photo) and invariant factor asked;
    // every left feature against the right features of its box, kept when
    // the best-to-second ratio exceeds m_dInvariantFactor; the pairs are
    // appended to m_vecPairs and written to "_0XInv_MatchPair.txt". The
    // pair stays loaded.
    int MatchZeroCrossingInvariant();

    // Fills n nodes from n bytes (a feature where the byte is not 0);
    // *pCount := the features. 1 for at least 2 features, else -1.
    static int BuildFeatureProfile(const std::uint8_t* row, int n, FeatureNode* nodes, int* pCount);
    // Matches every left feature that is not a control feature: mode 1
    // MatchFeatureBetweenNeighbours, mode 2 MatchFeatureByCC, threshold
    // m_dMatchThresh; other modes do nothing. 1.
    int MatchRowFeatures(RowProfile* pLeft, RowProfile* pRight, int nOffset, int nRange, int nMode);
    // The right features of left node k's category from column k + offset -
    // range (raised to 0) up to, not including, k + offset + range (lowered
    // to the last column), by the correlation of the m_nWinWidth x
    // m_nWinHeight windows; the best above the threshold that the right node
    // does not hold with an equal or better score wins (a later equal one
    // replaces an earlier one), and the right node takes the left one over.
    // -1 when the interval lies outside the right row, else 1.
    int MatchFeatureByCC(RowProfile* pLeft, int k, RowProfile* pRight, int nOffset, int nRange, double dThreshold);
    // The same between the control features that enclose k + offset
    // (within range): a control feature at the lower end is a candidate, one
    // at the upper end is not. 0 when the interval lies outside the right
    // row, else 1.
    int MatchFeatureBetweenNeighbours(RowProfile* pLeft, int k, RowProfile* pRight, int nOffset, int nRange,
                                      double dThreshold);
    // One ground point per mutual match (id the left feature's number in
    // the row, from 0; w its score). 1; -1 without both photos or an output.
    // CPointsOutOfMemory when pOut cannot grow (the points appended so far
    // stay).
    int FeaturesToGroundPoints(const RowProfile* pLeft, const RowProfile* pRight, CTinPoints* pOut) const;
    // Appends every feature pixel of rect (left, top, right, bottom,
    // inclusive, cut to the raster) as {number appended so far, column,
    // row, 0, 0}. The number appended; -1 for a null argument or a row that
    // cannot be read (the points appended so far stay); CPointsOutOfMemory
    // when pOut cannot grow (likewise).
    static int ZeroCrossingsToPoints(std::FILE* fp, const LanHeader* pHeader, const int rect[4], CTinPoints* pOut);
    // MatchPointInvariant over every point of the set in record order.
    int MatchInvariantZeroCrossing(const TinPoint* pLeft, CTinPoints* pCandidates, int w, int h, TinPoint* pOut,
                                   char cMethod);

    // Subtracts the origins from every left and right point; 0 for no
    // pairs, else 1.
    static int OffsetMatchPairs(std::vector<CMatchPair>* pPairs, CPoint2D leftOrigin, CPoint2D rightOrigin);
    // Buckets the pairs whose left y rounds (half up) into a row 0 ..
    // nLeftRows - 1 (others are left out); bucket k holds the pairs of row
    // firstRow + k, firstRow = floor of the smallest left y, sorted by left
    // y. 0 when no pair is bucketed (the table empty), else 1.
    static int BucketPairsByRow(const std::vector<CMatchPair>* pPairs, int nLeftRows, CMatchRowTable* pTable);
    // Makes both pixels of every pair whose left and right pixel (as
    // InsertControlFeature places them) lie in their rows control features.
    // 0 for no vector, else 1.
    static int InsertControlPairs(RowProfile* pLeft, RowProfile* pRight, const std::vector<CMatchPair>* pRowPairs);
    // Pixel trunc(own x + 0.5) (own x: the pair's left x for the left row,
    // else its right x) becomes a control feature (category 5) matched to
    // trunc(partner x + 0.5); the chain is mended. 0 when the pixel is
    // outside the row, else 1.
    static int InsertControlFeature(RowProfile* pProfile, const CMatchPair* pPair, bool bLeft);

private:
    // Opens the left (and, with bRight, the right) raster beside its image
    // into the streams and reads its header; false (both streams closed)
    // when one cannot be opened or is not a raster of one byte per pixel.
    bool OpenZeroCrossingRasters(bool bRight, LanHeader* pLeft, LanHeader* pRight);
    // True when the header is the size of the photo's raster.
    static bool MatchesImageSize(const LanHeader& h, const CAerialPhoto& photo);
    // The profile of row r of a zero-crossing raster (nCols bytes); false
    // when the row cannot be read.
    static bool ReadFeatureRow(std::FILE* fp, const LanHeader& h, int r, int nCols, RowProfile* pProfile);
    // Left node k against the right nodes from first, following the chain,
    // below end: the test and the storing of MatchFeatureByCC.
    void TryFeatureCandidates(RowProfile* pLeft, int k, RowProfile* pRight, int first, int end, double dThreshold);

public:

    // =====================================================================
    // Interactive point refinement (StereoPairRefine.cpp)
    // =====================================================================

    // The keys C and L of the stereo display: record i of the left and of
    // the right set are one ground point projected into the two photos
    // (raster positions). Each right position is searched again around
    // itself: 'C' by SearchRectCC over m_nSearchRange columns and the right
    // photo's m_nSearchHalfHeight rows (the window found is placed by the
    // left point's offset from its window's centre pixel, so a fractional
    // left point gets its own partner), 'L' by least-squares matching of the
    // left window (the template's centre pixel placed likewise), 'B' both (least squares from
    // the correlation's position; a failed least-squares step discards the
    // correlation's move too). A score above m_dMatchThresh appends the
    // pair {left id, left, right, score} to m_vecPairs and moves right
    // record i there (w := the score); other records stay. A point whose
    // left window (or template) leaves the left raster is passed over. Any
    // other method character refines nothing. 1; -1 without both photos or
    // both sets; -2 for an empty left set or sets of different lengths
    // (nothing changed).
    int RefinePointPairs(CTinPoints* pLeft, CTinPoints* pRight, char cMethod);

private:
    // The least-squares step of RefinePointPairs: the template of
    // m_nWinWidth x m_nWinHeight (half sizes hw, hh) around the left point
    // matched from *pRight (composed form, identity start); its score, and
    // *pRight := the left point's partner when the score passes.
    double RefineByLeastSquares(const CPoint2D& l, int hw, int hh, CPoint2D* pRight);

public:

    // =====================================================================
    // Edge matching (StereoPairEdge.cpp)
    // =====================================================================
    // Boundary arcs of the left region set (or straight segments fitted to
    // its region outlines) are matched into the right image by the
    // correlation of a window around each arc. What the regions on an arc's
    // two sides already know (a matched region's disparity) centres the
    // search; without it the column offset asked is used. An accepted edge
    // gives a match pair and ground points: one at the window's centre (w
    // the correlation) and one per further arc vertex shifted by the edge's
    // disparity (w 0.0).

    // "Edges ( of Regions)": m_nSearchRange 55 preset, m_bOwnPhotos set, the
    // matching run, the region files (".vec", ReadRegionFiles), the column
    // offset ("Please input a value.", -10), MatchArcs with m_dRangeFactor
    // 1.5. Outputs: the ground points at m_strMatchedPoints (the left image's
    // "_Edge_Match.pts" when that is empty) when there are any, the pairs
    // (when any) beside the left image as "_MatchPair.txt". 1; -1 to -4 as
    // the run; -5 after "Read Regions Error!" when the region files cannot be
    // read; -6 without a left region set (the pair stays loaded after -5
    // and -6).
    int MatchRegionEdges();
    // "Edges (Fitted)": as MatchRegionEdges with the left photo's edge
    // margins at 100 and MatchFittedRegionEdges (tolerance 1.0, minimum
    // area 12.0) in place of MatchArcs.
    int MatchFittedEdges();
    // Every arc of the left set by MatchEdgeWindow (m_nSearchRange); a
    // correlation above m_dMatchThresh gives a pair {arc id, l, r, cc}, the
    // ground point of (l, r) (running number from 0, w cc) and the arc's own
    // (ArcToGroundPoints); then, when an arc was matched, "Polylines.txt"
    // (DumpArcCentres). -1 without a left set, else 1.
    int MatchArcs(int nOffset, bool bNeedMatchedSide);
    // The window of an arc matched into the right raster: its box (grown to
    // at least w x h inside the left raster, cut by the edge margins) is the
    // window, centred on the box centre l; the search is centred by the
    // matched regions on the arc's sides (both: the distance-weighted mean
    // of their disparities with half range m_nSearchRangeNear; one: its
    // disparity, half range m_nSearchRangeNear x m_dRangeFactor; an arc with
    // a flag: the disparity of its corner points, the same range; none:
    // the offset, half range nRange) and holds the right photo's
    // m_nSearchHalfHeight rows. The correlation at the best position (*pRight;
    // *pLeft := l); -1.0 for an arc smaller than one ground unit
    // (1 / ground pixel) both ways or without points, -2.0 for an arc the
    // margins squeeze out (nothing of its width left between them; an arc
    // without width, a vertical edge, counts by its column), 0.0 when no
    // search is made (bNeedMatchedSide
    // without a matched side, or both sides' centroids at l). A side whose
    // region index lies outside the left set counts as unmatched.
    double MatchEdgeWindow(const TopoArc* pArc, int nOffset, int nRange, int w, int h, CPoint2D* pLeft,
                           CPoint2D* pRight, bool bNeedMatchedSide);
    // Every region of the left set but the frame region (spanning the left
    // raster's width and touching its top or bottom row) with an area of at
    // least dMinArea, by MatchRegionLineSegments. -1 without a left set, else 1.
    int MatchFittedRegionEdges(int nOffset, double dTolerance, double dMinArea, bool bNeedMatchedSide);
    // Straight segments fitted to the region's first ring (CCurve,
    // tolerance), each matched as an arc (MatchEdgeWindow; a matched region
    // predicts its right position by the region's disparity); accepted
    // segments give a pair (id -1) and ground points as MatchArcs. -1 for
    // no region or a ring of fewer than 2 vertices (3 for a fit); -2 when
    // a matched side is needed and the region is unmatched; else 1.
    int MatchRegionLineSegments(const RegionPolygon* pRegion, int nOffset, double dTolerance, bool bNeedMatchedSide);
    // One ground point per arc vertex but the first: the vertex and the
    // vertex shifted by (dx, dy) intersected (raster positions), appended
    // as {the set's count, X, Y, Z, 0.0}. 1; -1 without an arc, both
    // photos or a ground set.
    int ArcToGroundPoints(const TopoArc* pArc, double dx, double dy);
    // The vertices of the region's first ring and its centroid, mapped by
    // the region's match (the affine of m_dMatchParams about the centroid
    // plus the matched position), appended to m_vecPairs with ids going on
    // from its size and score 0.0. 1; -1 for no region or no left set.
    int RegionToMatchPairs(const RegionPolygon* pRegion);

private:
    // The region of a side of an arc when it is matched (state above 0), else null.
    const RegionPolygon* MatchedSide(int nRegion) const;
    // The intersection of (l, r) appended to m_pGroundPts as {*pCount, X, Y,
    // Z, w} (counted), then ArcToGroundPoints with r - l.
    void AddEdgeGroundPoints(const TopoArc& arc, const CPoint2D& l, const CPoint2D& r, double cc, std::int32_t* pCount);
    // Steps 6 and 7 of both edge commands: ground points and pairs written.
    void WriteEdgeOutputs();

public:

    // =====================================================================
    // Dynamic-programming dense matching (DP, LCS, DP-max)
    // =====================================================================
    // StereoPairDP.cpp. Each image row of the left image is matched against
    // one row of the right image through a banded cost matrix (DPMatrix.h):
    // fill, walk the cheapest path back, store the row's disparities
    // (left column minus right column, times m_nDispScale) and its ground
    // points. Matrix operations return 1 unless stated.

    // Matching/Dense Match/Dynamic Programming: search range preset 15, the
    // column offset asked in the value dialog (-10, Cancel keeps it), rows 10
    // to H - 11 of the left image against the right rows one above them.
    // Writes "DisparityMap.lan" and "DP_GroundPts.log" (every 30th ground
    // point) in the working folder, and "DPCost_Img_Init.lan" while the debug
    // trace is on (stretches up to 2,000 pixels). 1; -1 to -4 as the matching
    // run; 0, after a message, when the offset leaves no columns to match, an
    // output would replace one of the pair's inputs or the matrix cannot be
    // had (nothing written then).
    int MatchDynamicProgramming();

    // The stretch of columns matched for a column offset (left and right
    // widths), nMargin columns kept free at both ends of the left row;
    // false when it holds no column.
    static bool ComputeDPStretch(int nLeftWidth, int nRightWidth, int nOffset, CDPStretch* pStretch, int nMargin = 0);
    // The command's work on two rasters (band 0): every left row r from 10
    // while r < H - 10 against right row r + nRightRowShift (rows outside the
    // right raster are skipped) over the stretch of nOffset, band nBand.
    // Disparities go into pDisp (the left raster's geometry, made here,
    // signed 16-bit, 0 where nothing matched); when pGround is not null the
    // ground points of the rows (the photos must be loaded) are counted in
    // order and every nGroundStep-th, from the first, is appended to it.
    // While the debug trace is on, the untouched matrix goes to
    // "DPCost_Img_Init.lan" in the working folder (stretches up to 2,000
    // pixels; a trace line for longer ones). 1; -1 when there is no stretch
    // or the band is negative; -2 when the matrix or the raster cannot be had.
    int MatchDPImage(const CErdasImage& left, const CErdasImage& right, int nOffset, int nBand, int nRightRowShift,
                     CErdasImage* pDisp, std::vector<TinPoint>* pGround, int nGroundStep = 1);

    // Fills m for nLeft x nRight with the band min(band, nLeft - 1, nRight -
    // 1): every cost init, row 0 and the cells of column 0 (rows 0 to band +
    // 1) 0. -1 when a size is negative, the band comes out negative or the
    // cells cannot be had (m then empty).
    static int AllocDPMatrix(int nLeft, int nRight, int band, CDPMatrix* m, double init);
    // Back to the state after allocation (costs init, column 0 and row 0
    // at 0, no directions); -1 for an empty matrix.
    static int ResetDPCosts(CDPMatrix* m, double init);
    // Releases the cells; -1 when the matrix holds none.
    static int FreeDPMatrix(int nLeft, CDPMatrix* m);
    // Minimum-cost fill of rows 1..nLeft: each band cell starts from the
    // initial value and takes, in this order and each only when strictly
    // cheaper, the match |L(i) - R(j)| + C(i-1, j-1) ('M'), the step from
    // the left 50 + C(i, j-1) ('L') and the step from above 50 + C(i-1, j)
    // ('R'); a cell none improves keeps the initial value and no direction.
    // Only band cells are written, so a fill needs no reset before it.
    // pLeft[i], pRight[j] are the pixels (addressed from 1). row, leftStart
    // and rightStart are not used. -1 (nothing filled) when the sizes are
    // not the matrix's.
    static int FillDPCost(int row, int leftStart, int rightStart, int nLeft, const unsigned char* pLeft, int nRight,
                          const unsigned char* pRight, CDPMatrix* m);
    // The same with the grey-value difference in place of the occlusion cost
    // on the two side steps; the sizes must be the matrix's (-1 otherwise).
    static int FillDPCostAlt(int nLeft, const unsigned char* pLeft, int nRight, const unsigned char* pRight,
                             CDPMatrix* m);
    // Appends the pairs (left, right pixel index from 0) of the cheapest path
    // from its end back (right to left). The end: the cheapest cell of the
    // last column of rows nLeft - band .. nLeft (ties to the larger row), or
    // of the last row's columns first .. first + band when as cheap (ties to
    // the right). -1 when the walk meets a cell with no direction (the pairs
    // so far stay appended).
    static int BacktrackDP(CDPMatrix* m, std::vector<int>* path);
    // Pixel (row, leftStart + a) := (left column - right column) x
    // m_nDispScale for each pair (a, b) of the path; with bFill the columns
    // between two matched ones take the disparity of the match to their
    // right. Columns outside the raster are skipped. 0 for an empty path.
    int StoreRowDisparities(int row, CErdasImage* pRaster, std::vector<int> path, int leftStart, int rightStart,
                            bool bFill) const;
    // Value a - b at column a of the row for each pair (no start columns, no scale).
    static int StoreRowDisparitiesPlain(int row, CErdasImage* pRaster, const std::vector<int>& path);
    // One ground point per pair k (a, b) of the path: the rays of left pixel
    // (leftStart + a, row) and right pixel (rightStart + b, rightRow), raster
    // positions of the two photos, intersected; {k, X, Y, Z, 0} appended.
    // A pair whose rays cannot be intersected gives no point. 1; -1 without
    // both photos or an output; -3 when the point set cannot grow.
    int RowMatchesToGroundList(int row, int rightRow, const std::vector<int>* path, std::vector<TinPoint>* pOut,
                               int leftStart, int rightStart) const;
    // The same appended to a point set.
    int RowMatchesToPointSet(int row, int rightRow, const std::vector<int>* path, CTinPoints* pOut, int leftStart,
                             int rightStart) const;
    // The costs of m as a 64-bit float raster of nLeft + 1 rows and nRight +
    // 1 columns (band cells, 0 elsewhere); with both profiles given, column
    // 0 holds the left pixels and row 0 the right ones. 1; -1 when the
    // raster cannot be made or written.
    static int WriteDPCostImage(const CDPMatrix* m, const std::string& strName, const unsigned char* pLeft,
                                const unsigned char* pRight);

    // ---- longest common subsequence and maximum score (StereoPairLCS.cpp) ----
    // Two row matchers on the same banded matrix that maximise instead: the
    // longest common subsequence of the two rows (pixels equal by grey
    // difference, or by window correlation), and a path of maximum score
    // whose steps earn the window correlation weighted by the left grey
    // value. Left row r is matched against right row r.

    // Matching/Dense Match/Longest Common SubString: threshold preset 15,
    // search range 12, the column offset asked (-5, Cancel keeps it), grey
    // values equal within the threshold ("DIFF"), 0 a pixel of no data.
    // Matching/Dense Match/Dynamic Programming Max: threshold preset 0.5,
    // search range 55, offset -10, window correlation ("CC"), the stretch
    // kept half a window from the left image's edges, disparities filled
    // between matches, m_nDispScale set to 1.
    // Both write "DisparityMap.lan" and "DP_GroundPts.log" (every 30th
    // ground point) in the working folder; while the debug trace is on also
    // "DPCost_Img_Init.lan", and for one row (810, the first row 9 for the
    // maximum score) "DPCost_Img.lan", "DPCost_Img_NoPixel.lan" (stretches up
    // to 2,000 pixels), "leftProfile.txt", "rightProfile.txt" and
    // "DP_Disparity.log". 1; -1 to -4 as the matching run; 0, after a
    // message, for a search range below 1, an offset that leaves no columns,
    // an output that would replace an input, or no memory (nothing written).
    int MatchLCS();
    int MatchDPMax();

    enum class ERowMaxFill { LCS, DPMax };
    // The commands' work on the photos' rasters (band 0): rows 9 while r <
    // H - 9 of the left raster against the same rows of the right one, over
    // the stretch of nOffset (margin 0 for LCS, m_nWinWidth / 2 for DPMax),
    // band nBand, threshold m_dMatchThresh; disparities into pDisp (made
    // here, as MatchDPImage), the ground points of every nGroundStep-th pair
    // into pGround when not null. 1; -1 for a band below 1, no stretch or
    // missing photos; -2 when the matrix or the raster cannot be had.
    int MatchMaxRows(ERowMaxFill fill, int nOffset, int nBand, CErdasImage* pDisp, std::vector<TinPoint>* pGround,
                     int nGroundStep = 1);
    // Longest-common-subsequence fill of rows 1..nLeft. Pixels i and j are
    // equal, by m_strMethod: "DIFF" when neither is noData and they differ by
    // at most the threshold; "CC" when the windows around (leftStart + i,
    // row) and (rightStart + j, row) of the photos' rasters correlate at
    // least as well as the threshold (a window that leaves its raster never
    // does); any other method never. Equal: C(i-1, j-1) + 1 ('M'); else the
    // left neighbour when strictly larger ('L'), otherwise the one above
    // ('R'). Every band cell is written. -1 when the sizes are not the
    // matrix's.
    int FillLCSCost(int row, int leftStart, int rightStart, int nLeft, const unsigned char* pLeft, int nRight,
                    const unsigned char* pRight, CDPMatrix* m, double threshold, double noData);
    // Maximum-score fill: s = the window correlation of (leftStart + i, row)
    // and (rightStart + j, row), 0 below the threshold or where a window
    // leaves its raster, times the left grey value pLeft[i]; each band cell
    // starts from the initial value and takes s plus the diagonal ('M'),
    // left ('L') and upper ('R') neighbour in this order, each only when
    // strictly larger. The right pixels are not read. -1 when the sizes are
    // not the matrix's.
    int FillDPMaxCost(int row, int leftStart, int rightStart, int nLeft, const unsigned char* pLeft, int nRight,
                      const unsigned char* pRight, CDPMatrix* m, double threshold);
    // The walk of both: the end cell is the largest of the last row's first
    // band + 1 columns (ties to the left), then, rows nLeft down to 1, each
    // row's first band column when as large and its last band column when
    // larger. At each cell the walk first slides left over the cells of its
    // row that hold the same cost, appends the pair when the cell reached is
    // 'M' and moves by its direction. -1 on a cell without a direction (the
    // pairs so far stay appended).
    static int BacktrackDPMax(CDPMatrix* m, std::vector<int>* path);

    // =====================================================================
    // Dense correlation matching and disparity exams (StereoPairDenseCorr.cpp)
    // =====================================================================
    // m_pDispImage holds column disparities (signed 16-bit; right column =
    // left column - d, -128 no accepted match), m_pMeasureImage (32-bit
    // float) the correlation behind each. The row disparity e of a pixel
    // comes from m_pImageAux when that is set, else it is 1: left pixel (r,
    // c) shows right pixel (trunc(r - e), trunc(c - d)).

    // Matching/Dense Match/Area Correlation: threshold preset 0.75, maximum
    // disparity 55; the column offset asked (-10; Cancel returns 0 and
    // leaves the pair loaded). Every grid pixel (steps of the spacing, at
    // least 1) is searched along right row r - 1 around its prediction (the
    // DEM's disparity within the DEM accuracy, or -offset within the maximum
    // disparity), the search box narrowed to the right raster; the
    // prediction competes first, then the box left to right, a strictly
    // better score replacing. Writes stem + "_DispMap.lan" and stem +
    // "_MeasureMap.lan" beside the left image. 1; 0 after a message for a
    // DEM of another size than the left image, an output that would replace
    // an input or no memory; -1 to -4 as the matching run.
    int MatchDenseCorrelation();
    // The dense matcher's work on the photos' rasters into pDisp and
    // pMeasure (made here with the left geometry). 1; -1 without both
    // photos or with a DEM of another size; -2 when a raster cannot be had.
    // *pMatched, when given, counts the grid pixels that got a disparity.
    int MatchDenseImage(int nOffset, CErdasImage* pDisp, CErdasImage* pMeasure, std::int64_t* pMatched = nullptr);

    // Matching/Exams/Exam Truth: threshold preset 0.75, maximum disparity
    // 16; the DEM names the true disparity raster. Each pixel is searched
    // around its true disparity within the DEM accuracy (positions whose
    // window leaves the raster skipped), "MeasureMap.lan" and
    // "DispTrueNew.lan" written, the measure of every pixel recomputed with
    // the neighbours' disparities ("MeasureMap_Disp.lan"), then up to 1000
    // improvement passes (every 200th writes "MeasureMap<k>.lan" and
    // "DispTrueNew<k>.lan"), stopping after a pass that changes nothing.
    // 1; -1 to -4 as the matching run; -5 after "Open DEM file error!"
    // without a DEM, or after a message for a DEM of another size or an
    // output that would replace an input.
    int ExamTruthDisparity();
    // The exam's first step on the photos' rasters, the truth in m_pDEM.
    // 1; -1 without both photos or a truth of the left image's size; -2
    // when a raster cannot be had.
    int SearchTruthImage(CErdasImage* pDisp, CErdasImage* pMeasure);

    // d and e at a pixel (d -128 outside the raster). -1 without a
    // disparity raster, else 1.
    int GetDisparityAt(int row, int col, double* d, double* e) const;
    // Mean of the disparities other than -128 of the 8 neighbours (those
    // inside the raster); -128 when there are none. -1 without a disparity
    // raster, else 1.
    int MeanNeighbourDisparity(int row, int col, double* mean) const;
    // Masked correlation of the m_nWinWidth x m_nWinHeight left window
    // around the centre (w and h are not used) with the right pixels its
    // pixels show by the disparity raster (0 outside the right raster), the
    // centre taking dCentre; pixels of disparity -128 are left out. 0.0 with
    // one valid pixel or none; -1.0 when it cannot be computed (no rasters,
    // a window that leaves the left raster, no memory).
    double DisparityWindowCC(const CPoint2D& centre, int w, int h, double dCentre);
    // The masked correlation of every pixel with its own disparity, over
    // the pixels whose w x h and window-size windows lie inside the left
    // raster (0.0 where the disparity is -128); other pixels keep their
    // values. -1 for a null raster, a raster or disparity raster of another
    // size than the left image, missing photos, or no memory; else 1.
    int ComputeMeasureMap(int w, int h, CErdasImage* pMeasure);
    // One improvement pass: every pixel (a window from the border) whose
    // rounded neighbour mean differs from its disparity takes it when that
    // correlates strictly better than its measure; later pixels see the
    // changes. The number of pixels changed; -1 without the two rasters (or
    // with rasters of different sizes).
    int UpdateTruthDisparity();

    // Matching/Exams/Entropy Map: an image chosen, the window size asked
    // ("Please input the window size", 17), the entropy of every pixel's
    // window written as 64-bit floats to the path before its last '.' +
    // "_EntropyMap.lan"; the prompt refuses a window below 1, wider or
    // higher than the image, or above 46340 (whose pixels an int cannot
    // count). 1; -1 when a dialog is cancelled, the image cannot be opened,
    // or the output cannot be made or would replace the input (after a
    // message; nothing written).
    int ComputeEntropyMap();
    // The band-0 window entropy of every pixel whose w x h window lies
    // inside the image into band 0 of pOut (the image's size); the border
    // keeps its values. -1 for a null image or output, sizes that differ or
    // a window below 1 x 1; else 1.
    static int FillEntropyImage(CErdasImage* pImage, int w, int h, CErdasImage* pOut);

    // Band 0 of a raster as bytes; an empty view when it holds other pixels.
    static qv::CByteRaster ByteBand0(const CErdasImage& img);

private:
    // The window correlations of the band of m on one image row (left
    // centre leftStart + i, right centre rightStart + j) into m_vRowScores,
    // at (j - i - *pShiftMin) * nLeft + i - 1, exact from dFloor up; NaN
    // where a window leaves its raster or the photos are missing.
    void ScoreBand(int row, int leftStart, int rightStart, const CDPMatrix& m, double dFloor, int* pShiftMin);
    // The work of MatchLCS and MatchDPMax after the matching run.
    int MaxRowsWork(ERowMaxFill fill, double dOffsetPreset);
    // The end of the row matchers' commands (StereoPairDP.cpp): "The column
    // offset <o> leaves no columns to match!" for an empty stretch, the
    // fixed outputs checked against the inputs, match(disparity raster,
    // ground points) run, "Out of memory" for -2, "DisparityMap.lan" and
    // "DP_GroundPts.log" written in the working folder. 1, or 0 after a
    // message (nothing written); -5 after NoMatchFound (nothing written)
    // when no row's path holds a pair.
    using CRowMatcherRun = std::function<int(CErdasImage*, std::vector<TinPoint>*)>;
    int FinishRowMatcher(int nOffset, int nMargin, const CRowMatcherRun& match);
    // The ground points of a row's pairs (StereoPairDP.cpp), counted in
    // *pCount over the command: every nGroundStep-th, from the first, is
    // appended to *pGround (nothing without it). The row's pairs are counted
    // in m_nRowPathPairs.
    void SampleRowGround(int row, int rightRow, const std::vector<int>& path, const CDPStretch& s, int nGroundStep,
                         std::int64_t* pCount, std::vector<TinPoint>* pGround) const;
    // The pairs of the rows' paths a row matcher's run found so far.
    mutable std::int64_t m_nRowPathPairs = 0;
    // Searches every grid pixel of the left raster as the dense matcher or
    // (bTruth) the exam does, into the two rasters; *pMatched, when given,
    // counts the grid pixels that got a disparity.
    int SearchGrid(bool bTruth, int nOffset, CErdasImage* pDisp, CErdasImage* pMeasure,
                   std::int64_t* pMatched = nullptr);

    qv::CRowCorrelator m_rowCorr;
    std::vector<double, qv::CLargeAllocator<double>> m_vRowScores;
    std::vector<int> m_vRowCentres;
    std::vector<qv::CRowCorrelator::CFound> m_vRowFound;

public:


    // =====================================================================
    // Iterative dense matching and region least-squares matching
    // =====================================================================
    // Iterative dense matching (StereoPairDenseLSM.cpp): five passes over a
    // grid of left pixels; each pixel's W x W window is matched by least
    // squares with one column disparity per window pixel held together by
    // smoothness conditions (WindowLsmSystem.h), starting from the
    // disparity raster m_pDispImage, and written back into it when it
    // correlates above m_dMatchThresh, so later windows start from it.
    // A window centred on (lx, ly) covers columns x0 = trunc(lx - W/2) ..
    // x0 + W - 1 and rows y0 = trunc(ly - H/2) .. y0 + H - 1 of the left
    // raster; its pixel k = i W + j shows right position ((j - W/2) + lx -
    // dx(k), (i - H/2) + ly - dy(k)).

    // Matching/Dense Match/Iterative: threshold preset 0.75, maximum
    // disparity 16; the column offset o asked ("Please input a value.",
    // -10; Cancel returns 0 and leaves the pair loaded). The DEM, when one
    // is loaded, becomes the disparity raster (it must have the left
    // image's size); otherwise a new signed 16-bit raster holds -o. Five
    // passes, each written to stem + "_DispMap<k>.lan" (k = 0..4). The
    // ground points and match pairs of the windows written back in the last
    // pass, one per sampled left pixel (the last window there), are
    // appended to m_pGroundPts and m_vecPairs (no file). 1; 0 after a
    // message for a DEM of another size, an output that would replace an
    // input or no memory; -1 to -4 as the matching run.
    int MatchDenseIterative();
    // The command's passes after its prompts: nPasses passes of
    // IterateDenseLSM(nOffset, 0, 15), the points of the last one appended;
    // afterPass(k), when set, after pass k. m_pDispImage must be set. The
    // number of passes run, -1 without the raster or photos; 0 when the
    // first pass writes no window back (every later pass would start from
    // the same raster and write none either: afterPass is not called);
    // CPointsOutOfMemory when the last pass's points cannot be held.
    int RunDenseLSMPasses(int nOffset, int nPasses, const std::function<void(int)>& afterPass);
    // One pass over the grid: rows from the margin max(25, W/2) while r <
    // rows - margin, step trunc(m_dSpacingY) (at least 1), columns likewise
    // with m_dSpacingX; the window of each starts at the right point (c -
    // d, r - nRowShift), d the raster's value (or -nOffset without raster),
    // with limit m_nSearchRange; a window scoring above m_dMatchThresh is
    // written back (its outer ring left out). 1; -1 when the window's
    // buffers cannot be had.
    int IterateDenseLSM(int nOffset, int nRowShift, int nMaxIter);
    // The window least squares from the disparities of pDisp (or d0 = lx -
    // rx everywhere without one) and dy = ly - ry: at most nMaxIter solves
    // (and never past iteration 19); converged when the largest correction
    // is below 1.5 while the correlation exceeds m_dMatchThresh (one more
    // resampling scores it); diverged when a disparity exceeds the limit in
    // absolute value or the normal matrix is singular. The correlation of
    // the left window with the last resampling; 0.0 diverged; -1.0 when the
    // window leaves the left raster, the photos or a byte left raster are
    // missing, or the memory cannot be had. dx, dy (W x H) hold the
    // window's disparities.
    double LSMatchWindow(const CPoint2D& left, const CPoint2D& right, int W, int H, double dLimit, int nMaxIter,
                         double* dx, double* dy, CErdasImage* pDisp);
    // Raster (r, c) := dx(k) for the window's rows y0 + rowMargin .. y0 + H
    // - 1 - rowMargin and columns likewise: integer rasters take trunc(dx +
    // 0.5), floating-point rasters dx itself. Pixels outside the raster are
    // skipped. 1; -1 without a raster.
    static int SetWindowDisparities(const CPoint2D& centre, int W, int H, int nRowMargin, int nColMargin,
                                    const double* dx, CErdasImage* pDisp);
    // One ground point and one match pair per sampled window pixel (rows i
    // = 0, rowStep, ..., columns j = 0, colStep, ...): left ((j - W/2) +
    // lx, (i - H/2) + ly), right (left - (dx(k), dy(k))), the point {id, X,
    // Y, Z, 0.0} (id = the set's count before) and the pair {id, left,
    // right, 0.0}. A pixel whose rays cannot be intersected gives neither.
    // 1; -1 without points or both photos.
    int LSMWindowToPoints(const CPoint2D& left, int W, int H, const double* dx, const double* dy, int nRowStep,
                          int nColStep, CTinPoints* pPoints);

    // Variants no command uses.
    // LSMatchWindow with a radiometric shift (start 0) and gain (start 1)
    // of the right values: r := gain r + shift, gx scaled by the gain; the
    // observation rows have 1 and the corrected r(k) in their columns.
    // *pRadiometry (when not null) receives shift and gain.
    double LSMatchWindowAlt(const CPoint2D& left, const CPoint2D& right, int W, int H, double dLimit, int nMaxIter,
                            double* dx, double* dy, CErdasImage* pDisp, double* pRadiometry = nullptr);
    // Unknowns only at the nodes of a grid from the corner of a W x H left
    // rectangle, every nStepX columns and nStepY rows ((H / nStepY + 1) x
    // (W / nStepX + 1) nodes, more than 2 node columns), the right position
    // of the corner node given; shift and gain as LSMatchWindowAlt; left
    // values at the nodes, forward-difference gradients; converged below
    // 0.5. dx, dy hold the nodes' disparities (from pDisp at the nodes, or
    // the corner's). Results as LSMatchWindow; -1.0 also for 2 node columns
    // or fewer.
    double LSMatchWindowWeighted(const CPoint2D& corner, const CPoint2D& right, int W, int H, int nStepX, int nStepY,
                                 double dLimit, int nMaxIter, double* dx, double* dy, CErdasImage* pDisp);
    // One ground point per node of that grid (no match pairs). 1; -1 as
    // LSMWindowToPoints.
    int LSMWindowToPointsAlt(const CPoint2D& corner, int W, int H, int nStepX, int nStepY, const double* dx,
                             const double* dy, CTinPoints* pPoints);

    // Region least-squares matching (StereoPairRegionLSM.cpp): the grey
    // values of sample pixels of a left region fitted to the right raster by
    // a radiometric shift and gain and an affine mapping about the region's
    // truncated centroid (cx, cy): T = r0, r1, a0, a1, a2, b0, b1, b2, a
    // sample (x, y) with offsets dx = trunc(x) - cx, dy = trunc(y) - cy lies
    // at right (start x + u, start y + v), u = a0 + a1 dx + a2 dy, v = b0 +
    // b1 dx + b2 dy (v = dy in the column-only model, T5..T7 unused). The
    // design's affine columns use the transformed offsets u, v and the gain
    // column the corrected grey value.
    // Samples: mode 1 the vertices of the region's outer ring in the left
    // region set (at least 8); mode 2 the pixels of its scan polygon (*ppScan,
    // built from the left set's scan lines when empty; released after
    // use); mode 3 the (2 hw + 1) x (2 hh + 1) pixels around (cx, cy), hw =
    // trunc(width + 1) / 2, hh likewise from the region's extent; no other.
    // 1.0 converged (both shift corrections below 0.15); 0.0 after 18 solves
    // without either end, or (nothing changed) with fewer samples than
    // parameters; -1.0 diverged (a shift correction beyond 10, or a singular
    // system: start unchanged, T as it was then), start outside the right
    // raster, or no memory for the samples; -2.0 no memory for the resampled
    // values. On 1.0 and after the 18 solves start moves by (T2, T5).
    double MatchRegionLSM(RegionPolygon* pRegion, CPoint2D* pStart, double T[8], int nMode, bool bColumnOnly,
                          std::unique_ptr<ScanPolygon>* ppScan, int nUnused = 0);
    // For the left regions in match state 2, every arc of their lists not
    // yet flagged: box := its points' bounds, first corner := the box
    // centre, second corner := that centre mapped by the region's match
    // parameters (a0..b2) about its truncated centroid onto its matched
    // position, flag := 2 (arc listed forwards) or -2. Arc ids outside the
    // set's arc list are skipped. 1.
    int MarkMatchedOutlineArcs();
    // The pixels of a scan polygon, pair (x0, x1) of a row y giving trunc(x0)
    // .. trunc(x1) - 1 at row trunc(y), appended row by row into *pOut
    // (replaced). 1; -1 no memory (*pOut empty); -2 a row with an odd number
    // of crossings (*pOut empty).
    static int ScanPolygonToPixels(const ScanPolygon* pPolygon, std::vector<CPoint2D>* pOut);
    // The w x h grid centred on (cx, cy): pixel (row i, column j) = (j + cx -
    // w/2, i + cy - h/2), row by row, into *pOut (replaced). 1; -1 no memory
    // or a size below 1.
    static int GridToPixels(int w, int h, double cx, double cy, std::vector<CPoint2D>* pOut);

    // The samples of a region by mode (see MatchRegionLSM) into *pOut; in
    // mode 2 the scan polygon in *ppScan (built when empty) is released. 1;
    // 0 for none (mode 1: fewer than 8 vertices; no left region set for
    // modes 1 and 2; another mode); -1 no memory.
    int RegionSamples(const RegionPolygon& region, int nMode, std::unique_ptr<ScanPolygon>* ppScan,
                      std::vector<CPoint2D>* pOut);
    // How a region match goes on after a solve whose shift corrections are
    // (cu, cv), the shifts then (tu, tv): 1 converged (both corrections
    // below 0.15), -1 diverged (a correction beyond 10 in absolute value,
    // or with bShiftsToo a shift), else 0.
    static int RegionShiftStatus(double cu, double cv, double tu, double tv, bool bShiftsToo);

    // Variants no command uses.
    // Always eight parameters; diverged when T2, T5 or either correction
    // exceeds 10 in absolute value.
    double MatchRegionLSMAlt(RegionPolygon* pRegion, CPoint2D* pStart, double T[8], int nMode,
                             std::unique_ptr<ScanPolygon>* ppScan, int nUnused = 0);
    // A second-order mapping: u = T2 + T3 dx + T4 dy + T5 dx^2 + T6 dx dy +
    // T7 dy^2, v = T8 + ... + T13 dy^2 (14 parameters; T must hold 14), or v
    // = dy in the column-only model (8 parameters). The shifts are T2 and
    // T8 (T8 stays 0 column-only).
    double MatchRegionLSMV2(RegionPolygon* pRegion, CPoint2D* pStart, double* T, int nMode, bool bColumnOnly,
                            std::unique_ptr<ScanPolygon>* ppScan, int nUnused = 0);
    // A column shift and a radiometric shift and gain (p = a0, r0, r1) over
    // the vertices of the region's outer ring (at least 3): converged when
    // the a0 correction is below 0.1, diverged when a0 or its correction
    // exceeds 30 in absolute value; at most 20 iterations. Writes "%f %f\n"
    // (a0 truncated to 1/1000, the correlation) per solve and the status
    // word "%s\n" to pLog when it is not null. The correlation of the last
    // resampling (0.0 diverged); start.x moves by a0 unless diverged. -1.0
    // outside the right raster or without the left region set.
    double LSMatchWindowLogged(RegionPolygon* pRegion, CPoint2D* pStart, double p[3], std::FILE* pLog);
    // The left window of columns cx - w/2 .. cx + w/2 and rows cy - h/2 ..
    // cy + h/2 around the region's truncated centroid, matched in the right
    // raster by LeastSquaresMatch from *pPos and T[8]; its score truncated
    // to an integer (-1 when the window leaves the left raster).
    int LSMatchRegionWindow(RegionPolygon* pRegion, CPoint2D* pPos, int w, int h, double T[8]);

private:
    // Per left pixel, the disparities of the last window written back that
    // sampled it (NaN: none), for the points of the final pass.
    struct CLsmPointSlots;
    // IterateDenseLSM's pass; the number of windows written back, or -1.
    int IterateDenseLSMPass(int nOffset, int nRowShift, int nMaxIter, CLsmPointSlots* pSlots);
    // The window least squares shared by LSMatchWindow and its variants.
    // bNodes: the nodes of the grid from the left corner (forward-difference
    // gradients), else the W x H pixels around the left centre.
    double MatchWindowLsm(const CPoint2D& left, const CPoint2D& right, int W, int H, int nStepX, int nStepY,
                          bool bNodes, bool bRadiometry, double dConverged, double dLimit, int nMaxIter, double* dx,
                          double* dy, CErdasImage* pDisp, double* pRadiometry);
    // Ground point and pair of one left pixel, appended (pPairs may be null).
    int AppendLsmPoint(const CPoint2D& left, const CPoint2D& right, CTinPoints* pPoints,
                       std::vector<CMatchPair>* pPairs) const;
    int AppendSlotPoints(const CLsmPointSlots& slots);
    struct CRegionLsmModel;
    double RunRegionLsm(RegionPolygon* pRegion, CPoint2D* pStart, double* T, int nMode,
                        std::unique_ptr<ScanPolygon>* ppScan, const CRegionLsmModel& model);

    std::unique_ptr<CDenseLsmWork, CDenseLsmWorkDelete> m_pLsmWork;

public:

    // =====================================================================
    // Object and region matching, region disparity, region-to-area
    // =====================================================================
    // The region sets m_pLeftRegions and m_pRightRegions come from the
    // vector files beside the two images (ReadRegionFiles). Region positions
    // are raster pixels (x column, y row) of the loaded rasters; a region's
    // scan rows are its set's m_pPolyScan lists, the per-row table its
    // m_pRowScan (row r of the table is image row r + the set's extent top).
    // Diagnostic files in the working folder ("Left_Raster.txt",
    // "Right_Raster.txt", "Match_Region.txt", "RegionProfile_Right.txt") are
    // written only while the debug trace is on.

    // ---- region files and object / region matching (StereoPairRegion.cpp) ----

    // Reads the image paths cut before their last '.' plus strExt into new
    // left and right sets (each read starts from an empty set; a set that
    // reads replaces the one held), then the left image's "_MatchRegion.txt"
    // into the left set: a missing file gives no match; one whose reading
    // stops at a line that is no region match of the left set says so
    // (MB_ICONEXCLAMATION; the matches before it stay, the command goes on).
    // 1; -1 when an image path is empty; -2 when a file cannot be read (a
    // left set already read stays).
    int ReadRegionFiles(const std::string& strExt);

    // Matching/Object: the matching run, the "_obj.vec" region files, both
    // sets' cell size m_dRegionCellSize, MatchObjectProperties; then the
    // ground points (when any) to "_Obj_Match.pts", the pairs (when any) to
    // "_MatchPair.txt" and the left set with its shape classes to
    // "_Obj_Match.vec". 1; -1 cancelled; -2 to -4 the run; -5 region files
    // (after "Read Regions Error!"), a DEM whose geometry places no cell
    // (after MsgNoMapGeometry, before anything is read or written) or a run
    // that gives no ground point (NoMatchFound, nothing written); -6
    // matching. The pair stays loaded after -5 and -6.
    int MatchObjects();
    // Matching/Regions: the same with the ".vec" files and
    // MatchRegionProperties; the ground points go to "RegionMatch_Pt.pts" in
    // the working folder; no pair file.
    int MatchRegions();

    // The candidate loop: every left region against the right regions that
    // cross its centroid's row; the first candidate is matched by
    // MatchRegionPair. 1; -1 without both sets.
    int MatchRegionProperties();
    // The same with MatchObjectPair, and each left object classed: 1 when its
    // oriented length times the cell size is positive, else 2 when its
    // outline points lie on average at or above the DEM ("Please load the
    // DEM file first!" and -1 without a DEM).
    int MatchObjectProperties();
    // Appends the indices of the right regions on the row trunc(centroid y)
    // that pass the candidate test (vertical overlap ratio at least 0.7;
    // relative height and width differences at most 1 - 0.7, area and
    // perimeter at most 0.3), in the row table's order. 1; -1 when the
    // right table holds nothing on that row (a row outside the table
    // included).
    int FindRegionCandidates(const RegionPolygon* pLeft, const CGeomPolygon* pRight, std::vector<int>* pOut) const;
    // One region pair: row points from the row ends (refined), a plane fitted
    // to them, and the left outline (every ring) cut with the plane into
    // ground points; *pFirst := the ground count before, *pVertexCount := the
    // outline points appended. The object form also appends one pair per
    // outline point (full-frame pixels of both photos, score the point's w).
    // 1; 0 when the pair gave fewer than 3 row points or no plane (nothing
    // appended then).
    int MatchObjectPair(CGeomPolygon* pLeft, int nLeft, CGeomPolygon* pRight, int nRight, int* pVertexCount,
                        int* pFirst);
    int MatchRegionPair(CGeomPolygon* pLeft, int nLeft, CGeomPolygon* pRight, int nRight, int* pVertexCount,
                        int* pFirst);
    // The row-end statistics over the rows both regions hold (rows missing or
    // without crossings on either side left out). 1; -1 for fewer than 2
    // such rows (out untouched).
    int RegionRowDisparityStats(const RegionPolygon* pLeft, const std::vector<ScanLine>* pLeftRows,
                                const RegionPolygon* pRight, const std::vector<ScanLine>* pRightRows,
                                RowEndDisparityStats* pOut) const;
    // Per common row, the first and then the last crossings as a left and a
    // right point, kept when their difference lies strictly within one
    // standard deviation of its mean; with bRefine the right point is moved
    // by a 5 x 5 correlation search (the right photo's search half height
    // rows, 2 columns). Kept ends are intersected into m_pGroundPts (ids
    // from its count, w 0). 1; -1 without both photos or stats.
    int RasterRowsToGroundPoints(const RegionPolygon* pLeft, const std::vector<ScanLine>* pLeftRows,
                                 const RegionPolygon* pRight, const std::vector<ScanLine>* pRightRows,
                                 const RowEndDisparityStats* pStats, bool bRefine);
    // Each left raster vertex cut with the plane Z = a X + b Y + c by the
    // left photo's ray, appended to m_pGroundPts (ids from its count, w 0).
    // The number appended (a ray parallel to the plane gives none); -1
    // without the left photo.
    int VerticesToPlanePoints(int n, const CPoint2D* pVertices, const double plane[3]);
    // The full-frame pixels of a ground point in both photos. 1; -1 without
    // both photos or when a projection fails.
    int GroundPointToMatchPair(const TinPoint* pPoint, CPoint2D* pLeft, CPoint2D* pRight) const;
    // The mean of z less the DEM's band-0 value at (x, y) (0.0 outside the
    // DEM) over the points; 0.0 for none or without a DEM.
    double MeanHeightAboveDEM(int n, const TinPoint* pPoints) const;
    // True when every pair's right point equals the first pair's exactly
    // (an empty list and one pair included).
    static bool AllPairsCoincide(const std::vector<CMatchPair>& pairs);
    // The ray of a raster pixel of photo A cut with the plane and projected
    // into photo B (raster pixels). 1; -1 without the photos or when the
    // ray or the projection fails.
    int ProjectPlanePoint(const CAerialPhoto* pA, const CPoint2D& pixel, const double plane[3], const CAerialPhoto* pB,
                          double* pCol, double* pRow) const;
    // sdBoth of the row-end statistics; 0.0 when they cannot be had.
    double RegionRowDisparitySpread(const RegionPolygon* pLeft, const std::vector<ScanLine>* pLeftRows,
                                    const RegionPolygon* pRight, const std::vector<ScanLine>* pRightRows) const;

    // ---- region disparity and object-point filters (StereoPairRegionDisparity.cpp) ----
    // Control pairs: record i of the left set and record i of the right set
    // (x column, y row); record ids equal their indices. A pair is deleted
    // by deleting its left record. The regions take the left points inside
    // their scan polygons (the left set's grid index must be current);
    // regions of area 0.0 are skipped.

    // Every region holding control points: matched := centroid less the
    // mean left-minus-right difference of its points (removed ones
    // included), state 1, 2 or 3 for 1, 2 or more points. With bFilter the
    // region's outliers (RemoveOutlierPairs, 10.0) are deleted; with bAppend
    // its pairs go to m_vecPairs. 1; -1 when an input is missing.
    int EstimateRegionDisparityAverage(CGeomPolygon* pRegions, CTinPoints* pLeft, const CTinPoints* pRight,
                                       bool bFilter, bool bAppend);
    // Regions from index 1: fewer than 3 points, the mean shift (state 2);
    // else right x = c0 + c1 x + c2 y fitted over the (filtered) pairs and
    // right y = y - the mean row difference (state 3). A region whose right
    // points all coincide keeps its fields; a region left with fewer than 3
    // pairs or collinear left points takes the mean shift (state 2). 1; -1
    // when an input is missing.
    int EstimateRegionDisparityTransform(CGeomPolygon* pRegions, CTinPoints* pLeft, const CTinPoints* pRight,
                                         bool bFilter, bool bAppend);
    // Deletes every control point of regions of shape class 1 or 2 or of
    // area below 12.0, and with bFilter the outliers (limit 5.0) of the
    // others; with bRebuild appends the live pairs to m_vecPairs. 1; -1.
    int FilterObjectPoints(CGeomPolygon* pRegions, CTinPoints* pLeft, const CTinPoints* pRight, bool bFilter,
                           bool bRebuild);
    // Deletes every control point of regions of class 2; bRebuild as above.
    int RemoveNonGroundObjectPoints(CGeomPolygon* pRegions, CTinPoints* pLeft, const CTinPoints* pRight,
                                    bool bRebuild);
    // Erases, in list order, each pair whose disparity (left x - right x)
    // differs by more than dLimit from the inverse-distance prediction of
    // all the other pairs of the list as it came in (erased ones included);
    // a pair without a prediction (every other pair at its position) stays.
    // Erased ids are appended to *pRemoved. 1; 0 for fewer than 3 pairs
    // (nothing changed); -1 when the work array cannot be had.
    static int RemoveOutlierPairs(std::vector<CMatchPair>* pPairs, double dLimit, std::vector<int>* pRemoved);
    // Appends per point (x, y, d) the pair (x, y) -> (x - d, y - dRowShift)
    // with id -1 and score -1.0. 1.
    static int PointListToMatchPairs(const std::vector<CPoint3D>& points, double dRowShift,
                                     std::vector<CMatchPair>* pPairs);

    // ---- region-to-area matching (StereoPairRegionArea.cpp) ----

    // Matching/Region Area: threshold 0.2, range 55 and spacing 5.0 preset,
    // the matching run, ".vec" region files, the initial column offset
    // asked ("Please input initial column offset", -10; Cancel keeps it),
    // MatchRegionsToArea over every region; then the ground points to
    // "DP_GroundPts.log", the disparity raster to "_DispMap.lan", the
    // ground points to m_strMatchedPoints ("_region.pts" when empty), the
    // pairs to "1.txt" .. "5.txt" in the working folder (file k: pairs
    // k-1, k-1+5, ...), and the pair unloaded. 1; -1
    // cancelled; -2 to -4 the run; -5 region files; -6 the loop (the pair
    // stays loaded after -5 and -6).
    int MatchRegionArea();
    // The region loop over the left set (order: index k, or with bOrdered
    // the order list from its end, largest area first): regions in state
    // below 4 and of area at least dMinArea are searched; a score above
    // m_dMatchThresh gives state 4 and the score, a pair {region id, left,
    // right, score}, the matched position, a ground point (ids from 0 in
    // each call, w the score) and, for shape classes 1 and 2, the outline
    // pairs. With bLsm regular regions are refined by region least-squares
    // matching (state 5 and their parameters when it converges). Sets the
    // left photo's edge margins to 100. The number matched; -1 without a
    // left set or both photos.
    int MatchRegionsToArea(int nOffset, double dMinArea, bool bLsm, bool bOrdered, bool bMultiScale,
                           const std::vector<KeyIndex>* pOrder);
    // The search of one region: its scan polygon clipped to the left photo's
    // edge margins, searched around (trunc(cx) - d, trunc(cy)), d = -offset
    // (or the neighbours' prediction in multi-scale mode, with
    // m_nSearchRangeNear), over the columns of the range and the right
    // photo's search half height rows that keep the polygon in the right
    // raster. The best correlation with *pLeft and *pRight; -1.0 for a null
    // region, the background (full width, touching the top or bottom) or,
    // with bMultiScale, a region without a prediction; 0.0 when nothing is
    // left to search (no span, centroid outside, region outside the left
    // raster).
    double MatchRegionProfile(const RegionPolygon* pRegion, int nOffset, CPoint2D* pLeft, CPoint2D* pRight,
                              bool bMultiScale);
    // The region correlation (RegionCC) of the polygon at the start and at
    // every whole-pixel shift of rect (left, top, right, bottom, inclusive)
    // that keeps it inside the right raster; the start competes (whatever
    // its score) when its x lies in the rectangle's columns; strictly
    // greater wins. *pRight := the best position ((-1, -1) when nothing
    // scored above 0.0 and the start did not compete). The best score.
    double SearchRegionCC(const CPoint2D& left, CPoint2D* pRight, const ScanPolygon* pRegion, int nLeft, int nTop,
                          int nRight, int nBottom);
    // The scores of SearchRegionCC at every whole-pixel position of rect,
    // row-major ((right - left + 1) per row), NaN where the shifted polygon
    // leaves the right raster or no score can be had. 1; -1 for an empty
    // rectangle or polygon, or when the scores cannot be had.
    int RegionScoreMap(const CPoint2D& left, const ScanPolygon* pRegion, const int rect[4], std::vector<double>* pOut);
    // The inverse-distance mean, over the region's neighbours across its
    // arcs (once per shared arc) that are matched (state not 0) and not of
    // shape class 1 or 2, of centroid x less matched x. 1 with *pFound;
    // 0 when none qualifies (arc ids outside the arc list, the outside and
    // a neighbour at the region's own centroid do not).
    int PredictRegionDisparity(const RegionPolygon* pRegion, double* pDisparity, bool* pFound);
    // xmin below the photo's low edge margin or xmax above its columns less
    // the high margin.
    bool RegionInMargin(const RegionPolygon* pRegion, const CAerialPhoto* pPhoto) const;
    // Copies the extent to pSaved (when given), then clips its x range to
    // [x0, x1]. 1.
    static int ClipRegionExtent(RegionPolygon* pRegion, int x0, int x1, double* pSaved);
    // One pair and ground point per vertex of the region's first ring, the
    // right position from the vertex's whole-pixel offset (dx, dy) from the
    // truncated centroid: mode 1 (p2 + p3 dx + p4 dy as a disparity, the
    // row shifted with the centre), 2 (affine p2..p7 about the right
    // centre), 21 and 22 (second order, p2..p7 and p8..p13: 14 values). Ids
    // from the ground count, w and score 0. 1; -1 for an unknown mode.
    int RegionOutlineToMatchPairs(const RegionPolygon* pRegion, const CPoint2D& rightCentre, const double* pParams,
                                  int nMode);
    // The disparity raster of the set: made (left raster's geometry, signed
    // 16-bit, zeros) when *ppRaster is empty; every region in a state other
    // than 0 and of area other than 0.0 filled. 1; -1 without a set, a
    // raster or the left photo.
    int BuildRegionDisparityImage(CGeomPolygon* pRegions, std::unique_ptr<CErdasImage>* ppRaster);
    // The pixels of the polygon := (x - right x) x m_nDispScale, right x =
    // trunc(p2 + p3 (x - cx) + p4 (y - cy) + matched x) of the region; only
    // pixels inside the raster are written. 1; -1 for a null polygon,
    // region or raster.
    int FillRegionDisparity(const ScanPolygon* pPolygon, const RegionPolygon* pRegion, CErdasImage* pRaster) const;

private:
    // MatchObjects (bObjects) and MatchRegions.
    int RunRegionPropertyCommand(bool bObjects);
    // The candidate loop of both (bObjects: the object pairs and classes).
    int MatchPropertiesLoop(bool bObjects);
    // The region pair of both; bPairs appends the outline pairs.
    int MatchRegionPairImpl(CGeomPolygon* pLeft, int nLeft, CGeomPolygon* pRight, int nRight, int* pVertexCount,
                            int* pFirst, bool bPairs);
    // The region's scan polygon from the left set's scan rows; false when
    // it has none.
    bool LeftRegionPolygon(const RegionPolygon* pRegion, ScanPolygon* pOut) const;

public:

    // =====================================================================
    // Edge and region-to-area operations that no command runs
    // (StereoPairEdge.cpp, StereoPairRegionArea.cpp): earlier forms of the
    // matchers above and the auxiliary searches of the family, for callers
    // of the engine.
    // =====================================================================

    // ---- least-squares window search (StereoPairRegionArea.cpp) ----

    // The left raster's window of columns trunc(x) - w/2 .. trunc(x) + w/2
    // and rows trunc(y) - h/2 .. trunc(y) + h/2 matched into the right
    // raster from *pRight by least-squares matching (LeastSquaresMatchLog,
    // no log), which refines *pRight and params. Its score: 0.0 when the
    // matching diverged (*pRight and params then as it left them), -1.0
    // when the window leaves the left raster or the start the right one.
    double LSMAtPoint(double x, double y, CPoint2D* pRight, int w, int h, double params[8]);
    // The start (when inside the rectangle, bounds inclusive) and every
    // second row and column of the rectangle (from one inside it when it is
    // more than one pixel wide or high, else from its edge, to its right and
    // bottom edges inclusive; the start skipped), each by LSMAtPoint of the
    // left point with fresh identity parameters; best starts at 0.0 (at the
    // start's score when the start is tried) and a strictly greater score
    // replaces it. *pRight := the refined point of the best (left as it was
    // when nothing scored above 0.0 and the start was not tried). The best
    // score.
    double SearchRectLSM(const CPoint2D& left, CPoint2D* pRight, int w, int h, int nLeft, int nTop, int nRight,
                         int nBottom);

    // ---- edge matching variants (StereoPairEdge.cpp) ----

    // Sides of an arc counted by a set matched position (not DBL_MAX) in
    // these variants; a side whose region index lies outside the left set
    // does not count. Results as MatchEdgeWindow.
    //
    // The earlier form: no margins; the search columns run from l.x less
    // the larger to l.x less the smaller of the two sides' disparities
    // (trunc(centroid x - matched x); an uncounted left side R - offset, an
    // uncounted right side -offset - R), started at l.x less their mean; no
    // distance weighting, the arc's flag not looked at.
    double MatchEdgeWindowAlt(const TopoArc* pArc, int nOffset, int nRange, int w, int h, CPoint2D* pLeft,
                              CPoint2D* pRight, bool bNeedMatchedSide);
    // MatchEdgeWindow without margins and with the half range
    // m_nSearchRangeNear (no factor) in every case, the no-side case too.
    double MatchEdgeWindowV2(const TopoArc* pArc, int nOffset, int nRange, int w, int h, CPoint2D* pLeft,
                             CPoint2D* pRight, bool bNeedMatchedSide);
    // MatchEdgeWindow scored by OutlineProfileCC of the arc's points over
    // the same rectangle instead of the window search.
    double MatchEdgeOutline(const TopoArc* pArc, int nOffset, int nRange, int w, int h, CPoint2D* pLeft,
                            CPoint2D* pRight, bool bNeedMatchedSide);
    // ArcMatchToGroundPoints for every arc. 1.
    int AllArcsToGroundPoints(const std::vector<TopoArc>& arcs);
    // By the arc's flag: 0 (or any value but +-1, +-2) nothing, 0; 1 or -1
    // ArcToGroundPoints with the offset from its first to its second corner
    // point; 2 the left set's region on the arc's right side, -2 the one on
    // its left side (-1 when missing), by ArcToGroundPointsTwoSided with its
    // centroid, matched position and match values. 1.
    int ArcMatchToGroundPoints(const TopoArc* pArc);
    // Every arc vertex, the first included: u = x - trunc(centroid x), v =
    // y - trunc(centroid y), right = (p2 + p3 u + p4 v + matched x, p5 + p6
    // u + p7 v + matched y); intersected and appended as {the set's count,
    // X, Y, Z, 0.0} (a vertex whose rays do not meet gives none). 1; -1
    // without an arc, parameters or both photos.
    int ArcToGroundPointsTwoSided(const TopoArc* pArc, const CPoint2D& centroid, const CPoint2D& matched,
                                  const double params[8]);

    // ---- region-to-area variants (StereoPairRegionArea.cpp) ----

    // The grey values of band 0 sampled at unit steps along the outline
    // (n points, a polyline; each sample the pixel holding it) in the left
    // raster, correlated (CorrCoefBytes) with the samples of the outline
    // shifted by (x, y) - left in the right raster: the start first (its
    // score, whatever it is, is the first best), then every whole-pixel
    // position of rect (left, top, right, bottom, inclusive; the start
    // skipped), strictly greater winning. Samples outside the left raster
    // are left out; a shift that moves a sample off the right raster is
    // not scored. *pRight := the best position (left alone when nothing
    // was scored); the best score, 0.0 when nothing was scored.
    double OutlineProfileCC(int n, const CPoint2D* pOutline, const CPoint2D& left, CPoint2D* pRight,
                            const int rect[4]);
    // The Region Area command's other method: threshold 0.5 and range 55
    // preset, the photos owned, the matching run, ".vec" region files
    // ("Read Regions Error!", -5), the column offset ("Please input a
    // value.", -10; Cancel keeps it), MatchRegionCentres; the ground points
    // saved at m_strMatchedPoints only when that is set, the pairs (when
    // any) beside the left image as "_MatchPair.txt"; the pair unloaded.
    // 1; -1 to -4 as the run.
    int MatchRegionAreaByCentroid();
    // Every left region not touching the left or right raster edge (xmin
    // 0.0, xmax at least columns - 1): the (2 hw + 1) x (2 hh + 1) window
    // around its truncated centroid (hw, hh the truncated smaller distances
    // from the centroid to its extent's sides) searched by SearchRectCC from
    // (x + offset, y) over +-m_nSearchRange columns and the right photo's
    // m_nSearchHalfHeight rows (positions whose window leaves the right
    // raster passed over); a score above m_dMatchThresh gives a pair
    // {region id, left, right, score} and a ground point (ids from 0, w
    // the score). The number matched; -1 without a left set or both photos.
    int MatchRegionCentres(int nOffset);
    // The earlier region loop: every region of area above 1.0 in state
    // below 4, its extent clipped to the edge margins (100) while it is
    // searched; no refinement, no order, no prediction; while the debug
    // trace is on the region's polygon is written to
    // "RegionProfile_Test.txt" and the polygon at its match to
    // "RegionProfile_Test_RL.txt". Otherwise as MatchRegionsToArea.
    int MatchRegionsToAreaV1(int nOffset);
    // MatchRegionsToArea without the outline pairs.
    int MatchRegionsToAreaV2(int nOffset, double dMinArea, bool bLsm, bool bOrdered, bool bMultiScale,
                             const std::vector<KeyIndex>* pOrder);
    // SearchRegionCC by the smallest RegionDifference (best starting at
    // DBL_MAX; the start scored first when it lies in the rectangle's
    // columns; strictly smaller wins). *pRight := the best position ((-1,
    // -1) when nothing was scored); the smallest difference, DBL_MAX when
    // nothing was scored.
    double SearchRegionDifference(const CPoint2D& left, CPoint2D* pRight, const ScanPolygon* pRegion, int nLeft,
                                  int nTop, int nRight, int nBottom, int nMode);
    // The difference of the pixels inside two scan polygons over the left
    // polygon's pixel count: mode 1 the sum of absolute, mode 2 of squared
    // differences; -1.0 for another mode, a region that cannot be extracted
    // or a right region of fewer pixels. With bExtractLeft and the debug
    // trace on, both pixel lists go to "leftSubImg.txt" and "rightSubImg.txt".
    double RegionDifference(const ScanPolygon* pLeft, bool bExtractLeft, const ScanPolygon* pRight, int nMode);
    // WindowSAD with the m_nWinWidth x m_nWinHeight windows.
    double WindowSADAlt(double lx, double ly, double rx, double ry, bool bExtractLeft);
    // The arc-based prediction: over the region's signed arc ids, the arcs
    // marked by MarkMatchedOutlineArcs (flag not 0), each with the
    // disparity of its corner points (first x - second x) weighted by the
    // inverse distance of its first corner point from the region's
    // centroid. 1 with *pFound; 0 when no arc qualifies (arc ids outside the
    // list and a corner on the centroid do not).
    int OutlineArcStats(const RegionPolygon* pRegion, double* pDisparity, bool* pFound);
    // Both ends of every span of the region's scan polygon, (x, y) and (x -
    // disparity, y), intersected and appended to the ground points as {the
    // set's count, X, Y, Z, 0.0}. The number appended; -1 without the
    // region's polygon or both photos.
    int RegionSpansToGroundPoints(const RegionPolygon* pRegion, double dDisparity);

private:
    // The forms of the edge window match (MatchEdgeWindow and its variants).
    enum class EEdgeForm { Window, Alt, V2, Outline };
    double MatchEdgeForm(EEdgeForm form, const TopoArc* pArc, int nOffset, int nRange, int w, int h, CPoint2D* pLeft,
                         CPoint2D* pRight, bool bNeedMatchedSide);
    // The forms of the region loop (MatchRegionsToArea and its variants).
    enum class ERegionLoopForm { Current, V1, V2 };
    int RegionLoop(ERegionLoopForm form, int nOffset, double dMinArea, bool bLsm, bool bOrdered, bool bMultiScale,
                   const std::vector<KeyIndex>* pOrder);

public:

    // =====================================================================
    // Multi-scale matching (StereoPairMultiScale.cpp)
    // =====================================================================

    // Matching/Multi-Scale: threshold 0.2, range 55 preset, the difference
    // check off, the matching run, the initial column offset (Cancel ends
    // with 0), ".vec" region files, the control pairs of "_FtPointPair.txt"
    // and "_GridPointPair.txt" beside the left image seeding the regions
    // (EstimateRegionDisparityAverage with filtering) and appended to
    // m_vecPairs and the ground points, MatchScaleLevels; then the ground
    // points to m_strMatchedPoints ("_MultiScale.pts" when empty) and the
    // pairs to the left image's file title plus "_MultiScale.txt" in the
    // working folder. 1; 0 offset cancelled; -1 cancelled; -2 to -4 the
    // run; -5 region files; -6 the levels.
    int MatchMultiScale();
    // Level 0 (area at least 12.0, least-squares refinement of regular
    // regions, the preset threshold and range), "_MatchRegion_L0.txt"; then
    // with multi-scale prediction, threshold 0.75 and range 10, levels 1,
    // 2, ... over regions of area at least 1.0 until one matches nothing,
    // each that matched written to "_MatchRegion_L<k>.txt". 1; 0 when no
    // region is matched after level 0, none seeded by control pairs either
    // (nothing written); -1 without a left set or both photos.
    int MatchScaleLevels(int nOffset);

    // =====================================================================
    // Variants of the dense, object, region and multi-scale families that
    // no command runs (in their families' files)
    // =====================================================================

    // ---- dynamic programming (StereoPairDP.cpp) ----

    // RowMatchesToGroundList with both start columns 0.
    int RowMatchesToGroundListAlt(int row, int rightRow, const std::vector<int>* path,
                                  std::vector<TinPoint>* pOut) const;
    // 1.
    static int DPStub();
    // The stretch of one scan line of a region: left columns trunc(first
    // crossing) up to trunc(last crossing) (exclusive) inside the left row,
    // right columns from there plus nOffset, both cut to the columns whose
    // pixels lie in their rows. False when no column is left.
    static bool RegionLineStretch(const ScanSpan& line, int nOffset, int nLeftWidth, int nRightWidth,
                                  CDPStretch* pStretch);
    // Left region nRegion of m_pLeftRegions matched line by line by dynamic
    // programming on the loaded rasters (band 0): every scan line of its
    // scan polygon over its RegionLineStretch, against the right row shifted
    // by trunc(ptRight.y) - trunc(ptLeft.y) (lines whose row leaves either
    // raster are skipped), with a matrix of the line's stretch and band
    // nBand (cut to the stretch), the minimum-cost fill, the walk back, the
    // disparities and the ground points of the command. The ground points
    // are appended to m_pGroundPts; every 30th of this run goes to
    // "DP_GroundPts.log" and the disparities (left raster geometry, signed
    // 16-bit, 0 where nothing matched) to "DisparityMap.lan" in the working
    // folder; while the debug trace is on each line's matrix goes to
    // "DPCost_Img.lan". Then the pair is unloaded. 1.0; -1.0 without the
    // region (or the set), its scan polygon, both rasters or for a negative
    // band (nothing done); 0.0, after a message, when an output would
    // replace an input of the pair or memory runs out (nothing written,
    // the pair stays loaded).
    double MatchDynamicProgrammingAlt(int nRegion, int nOffset, const CPoint2D& ptLeft, const CPoint2D& ptRight,
                                      int nBand);

    // ---- object and region matching (StereoPairRegion.cpp) ----

    // The outline of the left region (every ring), found in m_pLeftRegions
    // by its id, cut with the plane by VerticesToPlanePoints; the rows and
    // the right region are not used. The number of points appended; -1
    // without the region, the left set or the left photo.
    int PolygonToGroundPoints(const RegionPolygon* pLeft, const std::vector<ScanLine>* pLeftRows,
                              const RegionPolygon* pRight, const std::vector<ScanLine>* pRightRows,
                              const double plane[3]);
    // 1.
    static int RegionStub(const RegionPolygon* pLeft, const RegionPolygon* pRight, int nIndex);

    // ---- region disparity (StereoPairRegionDisparity.cpp) ----

    // The points (left x, left y, left x - right x) of the pairs, the later
    // of two at one position dropped, fitted by *pSurface (kernel nKernel,
    // smoothing 10.0, shape 1.0); every pair whose disparity differs from
    // the surface at its left point by more than dLimit is erased (order
    // of the others kept) and its id appended to *pRemoved (may be null).
    // 1; the fit's result when it fails (pairs unchanged); -1 for a null
    // list or surface; -2 when memory runs out.
    static int RemoveOutliersBySurface(std::vector<CMatchPair>* pPairs, int nKernel, double dLimit,
                                       CRbfSurface* pSurface, std::vector<int>* pRemoved);

    // ---- the multi-scale fine stage (StereoPairMultiScale.cpp) ----
    // Pairs are raster positions (x column, y row). A walk starts at a left
    // point and its right point (their difference the first disparity) and
    // steps one pixel at a time along the left point's row (along X) or
    // column (along Y) up to nEnd inclusive; each step's right position is
    // predicted from the last accepted disparity and searched along its
    // row within +-b columns, b the pixels walked since the last accepted
    // step (at least 3 along X, at most nRange along Y). A score above
    // dThresh gives the pair {*pCounter (then counted up), left, right,
    // score} and the new disparity.

    // Every left region in state 4 or 5 of area at least 12.0 and of shape
    // class neither 1 nor 2, walked by MatchOutlineSegments from its
    // truncated centroid and matched position; its pairs without their
    // outliers (RemoveOutlierPairs, 5.0) are appended to m_vecPairs and
    // intersected into m_pGroundPts. bFlag is not used. 1; -1 without a
    // left set or both photos. No command runs it (MatchScaleLevels holds
    // it behind a switch that is off).
    int MatchRegionOutlines(int w, int h, int nRange, bool bFlag, const CPoint2D& origin, int nStepX, int nStepY,
                            double dThresh);
    // The four walks from the centre to the region extent's sides (left and
    // right along X, top and bottom along Y, by SearchRectLSM), each walk's
    // pairs thinned by BuildOutlineSegments (by x with origin.x and nStepX
    // along X, by y along Y) and appended. The pairs kept; -1 for a null
    // argument or unusable positions.
    int MatchOutlineSegments(const RegionPolygon* pRegion, const CPoint2D& left, const CPoint2D& right, int w, int h,
                             int nRange, double dThresh, const CPoint2D& origin, int nStepX, int nStepY, int* pCounter,
                             std::vector<CMatchPair>* pOut);
    // One walk with SearchRectLSM (w x h window, the rectangle one row
    // high). The pairs appended; -1 without both photos, an output or
    // usable start points.
    int MatchSegmentAlongX(const CPoint2D& left, const CPoint2D& right, int nEndX, int w, int h, int nRange,
                           double dThresh, int* pCounter, std::vector<CMatchPair>* pOut);
    int MatchSegmentAlongY(const CPoint2D& left, const CPoint2D& right, int nEndY, int w, int h, int nRange,
                           double dThresh, int* pCounter, std::vector<CMatchPair>* pOut);
    // The same walks with LocalSearchCC (rows 0, columns b).
    int MatchSegmentAlongXCC(const CPoint2D& left, const CPoint2D& right, int nEndX, int w, int h, int nRange,
                             double dThresh, int* pCounter, std::vector<CMatchPair>* pOut);
    int MatchSegmentAlongYCC(const CPoint2D& left, const CPoint2D& right, int nEndY, int w, int h, int nRange,
                             double dThresh, int* pCounter, std::vector<CMatchPair>* pOut);
    // Bins the pairs by floor((left x - dOrigin) / nStep) (bByX) or by left
    // y, a step below 1 taken as 1, and appends one pair per bin in bin
    // order: the one of highest score, the earlier of equal scores. The
    // number appended; -1 without an output.
    static int BuildOutlineSegments(const std::vector<CMatchPair>& pairs, bool bByX, double dOrigin, int nStep,
                                    std::vector<CMatchPair>* pOut);
    // The grid points (x a multiple of nStepX, y of nStepY) inside the
    // left region's scan polygon, each predicted by the region's match
    // (matched position and transform) and searched in the PredictSearchWindow
    // rectangle (m_nSearchRange columns, the right photo's search half
    // height rows) by SearchRectLSM ('L'), SearchRectCC without the
    // difference check ('C') or SearchRectCCRatio ('R'); a score above
    // m_dMatchThresh appends a pair (id: its place in *pOut). The pairs
    // appended; -1 without a matched region, both photos or for another
    // method.
    int MatchGridInRegion(const RegionPolygon* pRegion, int nStepX, int nStepY, int w, int h, char cMethod,
                          std::vector<CMatchPair>* pOut);
    // The vertices of the region's first ring (found in m_pLeftRegions by
    // its id) one by one, from the disparity of the region's match at its
    // centroid: each truncated vertex searched by SearchRectLSM within +-3
    // columns of the last accepted disparity on its row; a score above
    // dThresh whose column disparity lies within 10.0 of the region's and
    // 2.0 of the last accepted one appends a pair (id: its place in *pOut)
    // and becomes the last accepted. The pairs appended; -1 without a
    // matched region, the set or both photos.
    int MatchOutlineVertices(const RegionPolygon* pRegion, int w, int h, double dThresh, std::vector<CMatchPair>* pOut);
    // Where the region's match maps a left position.
    static CPoint2D RegionMapsTo(const RegionPolygon& r, double x, double y);

private:
    int WalkSegment(bool bAlongX, bool bLsm, const CPoint2D& left, const CPoint2D& right, int nEnd, int w, int h,
                    int nRange, double dThresh, int* pCounter, std::vector<CMatchPair>* pOut);

public:
    // =====================================================================
    // Members, in their documented order
    // =====================================================================

    CPairPhoto m_pLeftPhoto;
    CPairPhoto m_pRightPhoto;
    CRegionSetPtr m_pLeftRegions;            // region topology of the left image
    CRegionSetPtr m_pRightRegions;
    std::unique_ptr<CErdasImage> m_pDispImage;     // disparity raster of the dense matchers
    std::unique_ptr<CErdasImage> m_pImageAux;      // a further raster slot
    std::unique_ptr<CErdasImage> m_pMeasureImage;  // match-measure raster of the dense matchers
    // Set by the commands that leave their photos loaded. Photos are freed by
    // the slot that owns them whatever this says; kept for those commands.
    bool m_bOwnPhotos = false;
    CPoint3D m_ptExam{666964.0, 201572.0, 241.0};  // the stereo cursor (ground X, Y, Z)
    std::int32_t m_nWinWidth = 19;
    std::int32_t m_nWinHeight = 19;
    double m_dSpacingX = 1.0;                // ground grid spacing; also the cursor's X step
    double m_dSpacingY = 1.0;
    double m_dDemAccuracy = 2.0;             // half range of the height search around the DEM
    double m_dMatchThresh = 0.75;
    double m_dInvariantFactor = 5.0 / 3.0;   // best to second-best ratio of the ratio matchers
    bool m_bCheckDiffStdev = false;
    double m_dMaxDiffStdev = 25.5;
    std::int32_t m_nSearchRange = 10;        // search half range (maximum disparity), pixels
    std::int32_t m_nMaxYDisparity = 0;       // structural matchers
    std::int32_t m_nColOffset = 0;           // initial column offset of the area matchers
    std::int32_t m_nSearchRangeNear = 10;
    double m_dRangeFactor = 1.5;
    std::string m_strMethod = "CC";          // "CC" or "DIFF"
    std::string m_strLeftImage;
    std::string m_strRightImage;
    std::string m_strLeftOrn;
    std::string m_strRightOrn;
    std::string m_strDem;                    // empty: no DEM
    std::string m_strMatchedPoints;          // output points file
    std::vector<CMatchPair> m_vecPairs;
    std::unique_ptr<CTinPoints> m_pGroundPts;   // made by the first command that produces ground points
    std::unique_ptr<CErdasImage> m_pDEM;
    double m_dAreaXMin = 0.0;
    double m_dAreaYMin = 0.0;
    double m_dAreaXMax = 0.0;
    double m_dAreaYMax = 0.0;
    double m_dZStep = 0.06;                  // the cursor's Z step per wheel notch
    const LanHeader* m_pLeftHeader = nullptr;   // headers of the loaded rasters (ComputeBaseline)
    const LanHeader* m_pRightHeader = nullptr;
    CFileStreamPtr m_fpLeftZeroX;            // open zero-crossing rasters
    CFileStreamPtr m_fpRightZeroX;
    std::int32_t m_nDispScale = 1;
    bool m_bMultiScale = false;
    double m_dRegionCellSize = 0.07;         // ground size of a pixel for the region sets
    std::unique_ptr<double[]> m_pAffine;     // left-to-right affine a0 a1 a2 b0 b1 b2
    qv::IInteraction* m_pStatusBar = nullptr;   // where progress goes; null: none
    double m_dOverlap = 0.6;
    double m_dBaseX = 0.0;
    double m_dBaseY = 0.0;
    double m_dBaseZ = 0.0;
    double m_dMeanHeight = 0.0;

private:
    // Writes one output by write(path) (1 written, 0 nothing to write, -1
    // failed): at strPath, or under a temporary name while the outputs are
    // held. True when written or when there was nothing to write; the
    // message "Write file <path> error!" when it fails.
    bool WriteOutputFile(const std::string& strPath, const std::function<int(const std::string&)>& write) const;
    CHeldFiles* m_pHeldFiles = nullptr;      // the outputs held (CHeldOutputs), or null
};

// ---- region-match files over a region record type ------------------------------

namespace stereo_detail {
template <class TRegion> CStereoPair::CRegionMatchGetter MatchOf(const TRegion* pRegions)
{
    return [pRegions](int i, CRegionMatchRecord* r) {
        const TRegion& g = pRegions[i];
        if (g.m_nMatchState == 0)
            return false;
        r->nId = g.m_nId;
        r->ptCentroid = g.m_ptCentroid;
        r->ptMatched = g.m_ptMatched;
        r->dScore = g.m_dMatchScore;
        for (int k = 0; k < 8; ++k)
            r->dParams[k] = g.m_dMatchParams[k];
        return true;
    };
}
template <class TRegion> CStereoPair::CRegionCentroidOf CentroidOf(const TRegion* pRegions)
{
    return [pRegions](int i) { return pRegions[i].m_ptCentroid; };
}
template <class TRegion> CStereoPair::CRegionMatchSetter StoreMatch(TRegion* pRegions)
{
    return [pRegions](int i, const CRegionMatchRecord& r) {
        TRegion& g = pRegions[i];
        g.m_nMatchState = 4;
        g.m_ptMatched = r.ptMatched;
        g.m_dMatchScore = r.dScore;
        for (int k = 0; k < 8; ++k)
            g.m_dMatchParams[k] = r.dParams[k];
    };
}
} // namespace stereo_detail

template <class TRegion> int CStereoPair::PrintRegionMatches(std::FILE* fp, int n, const TRegion* pRegions)
{
    return PrintRegionMatchRecords(fp, pRegions ? n : 0, stereo_detail::MatchOf(pRegions));
}

template <class TRegion> int CStereoPair::WriteRegionMatches(const std::string& strPath, int n, const TRegion* pRegions)
{
    if (n <= 0 || !pRegions)
        return 0;
    return WriteRegionMatchRecords(strPath, n, stereo_detail::MatchOf(pRegions));
}

template <class TRegion>
int CStereoPair::ReadRegionMatches(const std::string& strPath, int n, TRegion* pRegions, qv::CListStop* pStop)
{
    return ReadRegionMatchRecords(strPath, pRegions ? n : 0, stereo_detail::CentroidOf(pRegions),
                                  stereo_detail::StoreMatch(pRegions), pStop);
}

template <class TRegion>
int CStereoPair::ScanRegionMatches(std::FILE* fp, int n, TRegion* pRegions, qv::CListStop* pStop)
{
    return ScanRegionMatchRecords(fp, pRegions ? n : 0, stereo_detail::CentroidOf(pRegions),
                                  stereo_detail::StoreMatch(pRegions), pStop);
}
