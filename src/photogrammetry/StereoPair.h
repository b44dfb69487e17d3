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
//   8. outputs: OutputName(suffix) beside the left image, m_strMatchedPoints;
//   9. UnloadPair when the entry unloads; the work's result is returned.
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
#include "numerics/MatchPair.h"
#include "numerics/Points.h"
#include "photogrammetry/AerialPhoto.h"
#include "tin/TINPoints.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CGeomPolygon;
namespace qv {
class IInteraction;
}

// Frees a region set; defined with the region topology's code.
struct CRegionSetDelete {
    void operator()(CGeomPolygon* p) const;
};
using CRegionSetPtr = std::unique_ptr<CGeomPolygon, CRegionSetDelete>;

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

        std::optional<double> dMatchThresh;   // preset of m_dMatchThresh, none: unchanged
        std::optional<int> nSearchRange;      // preset of m_nSearchRange
        bool bSetOwnPhotos = false;           // sets m_bOwnPhotos
        bool bWaitCursor = true;              // false: the work shows it after its own prompts
        bool bUnload = true;                  // UnloadPair after the work
    };
    // Steps 1 to 9 around the work; the work's result, or -1 (cancelled),
    // -2 (pair not loaded, message shown), -3 (no base line), -4 (no area).
    int RunMatchCommand(const CMatchRunEntry& entry, const std::function<int()>& work);

    // "Inputs for matching" preset from the members (the last paths used,
    // empty at first; window size, DEM accuracy and DEM path from the
    // dialog's own defaults). OK copies window, spacing (x and y), DEM
    // accuracy, the six paths, threshold and maximum disparity back; an
    // image typed in place of a browsed one gets the orientation file
    // beside it. 1; Cancel: -1, nothing changed.
    int InputMatchParams();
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
    // error!" (no DEM then).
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
    // Pane 0 of m_pStatusBar, when one is set.
    void ShowProgress(const std::string& strText) const;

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
    // appended).
    static int ReadMatchPairs(const std::string& strPath, std::vector<CMatchPair>* pPairs);
    // The reading part: the first line (its first 255 characters, '\r' a
    // separator) gives the number n of values a record has and whether they
    // are separated by commas or by white space; records are then read from
    // the stream's position with that format. A record of five or more
    // values is a pair (score -1.0 without a sixth; values after the sixth
    // dropped); a shorter one is skipped; one whose id cannot be read ends
    // the reading. 1; -1 for a null argument or a stream that cannot go
    // back to its start; -2 when memory runs out (the pairs read so far stay).
    static int ScanMatchPairs(std::FILE* fp, std::vector<CMatchPair>* pPairs);

    // Region-match file: one line per region whose match state is not 0,
    // "%d, %f, %f, %f, %f, %f " (id, centroid row, column, matched row,
    // column, score) then the eight transform values ("%f, " seven times
    // and "%f\n"). TRegion is the region record (m_nId, m_ptCentroid,
    // m_nMatchState, m_ptMatched, m_dMatchParams[8], m_dMatchScore).
    // 0 for no regions; -1 when the file cannot be written; else 1.
    template <class TRegion> static int WriteRegionMatches(const std::string& strPath, int n, const TRegion* pRegions);
    template <class TRegion> static int PrintRegionMatches(std::FILE* fp, int n, const TRegion* pRegions);
    // Reads every line into the regions it names (match state 4, matched
    // position, score, transform). 1 at the end of the file; -1 when it
    // cannot be opened, for an id outside 0..n-1 or a centroid that is not
    // the region's (within 1e-6); -2 without the matched position; -3
    // without the score and eight transform values. Lines before a bad one
    // stay stored.
    template <class TRegion> static int ReadRegionMatches(const std::string& strPath, int n, TRegion* pRegions);
    template <class TRegion> static int ScanRegionMatches(std::FILE* fp, int n, TRegion* pRegions);

    // The same over records handed out by index (get: false for a region
    // that is not written) and taken in by index.
    using CRegionMatchGetter = std::function<bool(int, CRegionMatchRecord*)>;
    using CRegionCentroidOf = std::function<CPoint2D(int)>;
    using CRegionMatchSetter = std::function<void(int, const CRegionMatchRecord&)>;
    static int WriteRegionMatchRecords(const std::string& strPath, int n, const CRegionMatchGetter& get);
    static int PrintRegionMatchRecords(std::FILE* fp, int n, const CRegionMatchGetter& get);
    static int ReadRegionMatchRecords(const std::string& strPath, int n, const CRegionCentroidOf& centroidOf,
                                      const CRegionMatchSetter& set);
    static int ScanRegionMatchRecords(std::FILE* fp, int n, const CRegionCentroidOf& centroidOf,
                                      const CRegionMatchSetter& set);

    // =====================================================================
    // Ground-grid matching and space intersection
    // =====================================================================

    // =====================================================================
    // Wavelet profile matching
    // =====================================================================

    // =====================================================================
    // Window correlation searches
    // =====================================================================

    // =====================================================================
    // Area matching (correlation, two-way check, difference, feature difference)
    // =====================================================================

    // =====================================================================
    // Relaxation matching
    // =====================================================================

    // =====================================================================
    // Structural descriptors and structural feature matching
    // =====================================================================

    // =====================================================================
    // Feature point matching of point files
    // =====================================================================

    // =====================================================================
    // Zero-crossing feature matching
    // =====================================================================

    // =====================================================================
    // Interactive point refinement
    // =====================================================================

    // =====================================================================
    // Edge matching
    // =====================================================================

    // =====================================================================
    // Dynamic-programming dense matching (DP, LCS, DP-max)
    // =====================================================================

    // =====================================================================
    // Dense correlation matching and disparity exams
    // =====================================================================

    // =====================================================================
    // Iterative dense matching and region least-squares matching
    // =====================================================================

    // =====================================================================
    // Object and region matching, region disparity, region-to-area
    // =====================================================================

    // =====================================================================
    // Multi-scale matching
    // =====================================================================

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

template <class TRegion> int CStereoPair::ReadRegionMatches(const std::string& strPath, int n, TRegion* pRegions)
{
    return ReadRegionMatchRecords(strPath, pRegions ? n : 0, stereo_detail::CentroidOf(pRegions),
                                  stereo_detail::StoreMatch(pRegions));
}

template <class TRegion> int CStereoPair::ScanRegionMatches(std::FILE* fp, int n, TRegion* pRegions)
{
    return ScanRegionMatchRecords(fp, pRegions ? n : 0, stereo_detail::CentroidOf(pRegions),
                                  stereo_detail::StoreMatch(pRegions));
}
