// The synthetic photogrammetric test bed: a scene, a camera, a block of six
// aerial photos and a normal (epipolar) pair, with their files and the exact
// truth that photogrammetry and matching tests score against. Everything is
// computed here with the test bed's own formulas; nothing calls the
// program's photo model, so a fault there cannot hide in the truth.
//
// Scene (CTestScene)
//   Terrain  Z = 240 + 12 sin(2 pi X / 500) cos(2 pi Y / 350)
//                + 0.012 (X - 666000) - 0.008 (Y - 201000)
//   (Height, Gradient; MaxSlope bounds |grad Z|). Ground texture Grey(X, Y):
//   value noise on 2.5, 5 and 40 m lattices (grey about 40..210), and cross
//   targets on a 200 m lattice around (666000, 201000), each jittered by up
//   to 40 m: a bright plate (235) 16 m square with a dark cross (20) of
//   2 m bars, 12 m long, aligned with X and Y. Targets(area) lists them with
//   ids; Visible(P, C) tells whether the terrain hides P from C.
//   All lengths are options (CSceneOptions).
//
// Camera (CTestCamera)
//   f = 153 mm, 230 mm square frame of nFramePixels (default 1150: 0.2 mm
//   pixels), principal point (0.010, -0.020) mm, pixel-to-photo affine
//   x = a0 col + a1 row + a2, y = b0 col + b1 row + b2 with a small rotation
//   and shear. Pixel (col, row) is the pixel centre, row downwards. Every
//   value is rounded to six decimals, so an orientation file holds it exactly.
//
// Photos (CTestPhoto)
//   Camera, centre m_C, angles in degrees (six decimals; R = R3(kappa)
//   R2(phi) R1(omega), ground to camera), ground pixel size, and the raster
//   window of the frame that its LAN file holds (m_nXStart, m_nYStart,
//   m_nCols, m_nRows). GroundToPixel, RayDirection, PixelToGroundAtZ,
//   PixelToTerrain work in frame pixels; FrameToRaster subtracts the window's
//   origin. OrientationText gives the nine-line orientation file.
//
// Block (CTestBed, options CTestBedOptions)
//   2 strips x 3 photos at 750 m above the mean terrain, 60 % forward and
//   30 % side overlap. Photo(0..2) = strip 1 "s1p1".."s1p3", flown east
//   (kappa near 0); Photo(3..5) = strip 2 "s2p1".."s2p3", 789 m north, flown
//   back west (kappa near 180). Centres and angles carry small fixed offsets.
//   Other block shapes (m_nStrips x m_nPhotosPerStrip) lay strips 789 m
//   apart, flown east and west in turn; photos past the sixth carry offsets
//   of the same size drawn from a hash.
//   Photo 5 is a cut-out of its frame (LAN XSTART 127, YSTART 81 at 1150
//   pixels; option nCutoutPhoto). Pairs: (0, 1) along X, (1, 4) along Y.
//   ObserveTargets(photo): every target whose centre lies in the raster, with
//   frame and raster positions. RenderPhoto: the raster window as bytes
//   (pixels near targets averaged over 4 x 4 sub-pixel rays, others sampled
//   at the centre; optional Gaussian grey noise keyed by frame pixel).
//   Files: WritePhoto (<name>.lan + <name>.orn), WriteDem ("dem.lan", 32-bit
//   float, cells sampled at their centres, origin (GroundExtent xmin, ymax)),
//   WriteTruthTable ("targets.txt"), WriteBlock (all of them).
//
// Photo project (CTestProject, from CTestBed::MakeProject)
//   The block as a photo project: image measurements of the targets and of
//   terrain points on a ground grid (each kept when seen in two photos or
//   more), a few targets near the block's corners and centre as control
//   points, start orientations off the truth by given amounts, and
//   measurements exact or with Gaussian noise. Write gives the project file
//   (<stem>.pj), its ground point file (<stem>.gpt: the control points) and
//   camera file (<stem>.cam); the image paths it names are <folder>/<photo
//   name>.lan (not written: the project reader does not open them).
//
// Normal pair (CTestNormalPair, from CTestBed::MakeNormalPair)
//   Two normal photos on the centres of two block photos (default s1p1 and
//   s1p2): a common rotation whose camera x axis runs along the base, equal
//   focal length, interior [[s, 0, xmin], [0, -s, ymax]], principal point 0,
//   rendered straight from the scene. ComputeTruth fills, per left pixel
//   (row-major), the true conjugate column and row in the right image and a
//   mask (NORMAL_SEEN, NORMAL_HIDDEN by terrain, NORMAL_OUTSIDE the right
//   raster); Conjugate gives the same for any position in doubles. Files
//   (Write): normal_left/right.lan and .orn, normal_conj_col.lan and
//   normal_conj_row.lan (32-bit float), normal_mask.lan (bytes),
//   normal_targets.txt. With the defaults the pair is 1150 x 1150 at 0.2 mm,
//   left column minus right column about 460 (B / GSD), rows equal within
//   1e-5 pixel (the angles keep six decimals).
//
// Sizes and cost: nFramePixels and the normal pair's nCols/nRows/dPixel are
// options (benchmarks may ask for 10,000 x 10,000; renders of 4 M pixels or
// more use several threads). Geometry, orientation files and truth tables
// cost nothing; one 1150 x 1150 render or ComputeTruth takes about 0.3 s
// under the sanitizers, so a test renders only the photos it reads.
//
// Region files
//   Ground polygons (CSceneOptions::m_vPolygons) are painted onto the
//   texture; RegionLabels labels a photo's raster by the polygon under each
//   pixel (sampled so that label outlines' corners are pixel positions),
//   GroundPolygonUnder makes the polygon seen at a ring of raster
//   positions. MakeRegionPair builds a synthetic byte pair of textured
//   regions, each shifted by a known whole disparity, with its label images;
//   MakeRegionPairPhotos gives it two nadir photos under which those
//   disparities are ground heights.
//
// Typical use:
//   const qvtest::CTestBed bed;                          // the default block
//   bed.WriteBlock(folder);        // s1p1.lan/.orn .. s2p3.lan/.orn, dem.lan, targets.txt
//   for (const qvtest::CTargetObs& o : bed.ObserveTargets(0)) ...   // truth in s1p1
//   qvtest::CTestNormalPair pair = bed.MakeNormalPair();
//   const qvtest::CNormalPairFiles f = pair.Write(bed.Scene(), folder);
#pragma once

#include "numerics/Points.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CErdasImage;

namespace qvtest {

struct CVec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// ---------------------------------------------------------------- scene

// A polygon painted onto the ground: a closed ring of ground (X, Y)
// vertices (the first not repeated at the end); inside it the grey is the
// texture's plus m_dGreyOffset.
struct CGroundPolygon {
    std::vector<std::pair<double, double>> m_vRing;
    double m_dGreyOffset = 0.0;

    // Even-odd rule.
    bool Contains(double X, double Y) const;
    // Distance of (X, Y) from the ring's nearest edge.
    double BoundaryDistance(double X, double Y) const;
};

struct CSceneOptions {
    double m_dBaseHeight = 240.0;
    double m_dAmplitude = 12.0;
    double m_dWaveX = 500.0;
    double m_dWaveY = 350.0;
    double m_dTiltX = 0.012;        // slope of the tilt plane along X
    double m_dTiltY = -0.008;       // along Y
    double m_dCentreX = 666000.0;   // where the tilt is 0; origin of the target lattice
    double m_dCentreY = 201000.0;
    double m_dTextureCell = 2.5;    // finest lattice of the ground texture
    double m_dTargetSpacing = 200.0;
    double m_dTargetJitter = 40.0;
    double m_dTargetPlate = 16.0;   // side of the bright square
    double m_dTargetArm = 12.0;     // length of each cross bar
    double m_dTargetBar = 2.0;      // width of each cross bar
    double m_dPlateGrey = 235.0;
    double m_dCrossGrey = 20.0;
    std::vector<CGroundPolygon> m_vPolygons;   // painted onto the texture (targets stay on top)
};

struct CTarget {
    int m_nId = 0;
    int m_nI = 0, m_nJ = 0;         // lattice node
    CVec3 m_P;                      // centre on the terrain
};

class CTestScene {
public:
    explicit CTestScene(const CSceneOptions& o = {});
    const CSceneOptions& Options() const { return m_o; }

    double Height(double X, double Y) const;
    void Gradient(double X, double Y, double* pdZdX, double* pdZdY) const;
    // Upper bounds of |grad Z| and of the terrain's curvature (the norm of
    // its second derivatives) everywhere.
    double MaxSlope() const { return m_dMaxSlope; }
    double MaxCurvature() const { return m_dMaxCurvature; }

    // Ground grey value (0..255, not rounded) at a point, targets included.
    double Grey(double X, double Y) const;
    // True when (X, Y) lies within margin of a target's plate.
    bool NearTarget(double X, double Y, double dMargin) const;
    // The target of a lattice node.
    CTarget TargetAt(int i, int j) const;
    // Every target whose centre lies in the box (xmin, ymin, xmax, ymax),
    // numbered from 0 in row-major order of the lattice (south to north,
    // west to east).
    std::vector<CTarget> Targets(const DRect& box) const;

    // True when the segment from P to C runs above the terrain.
    bool Visible(const CVec3& P, const CVec3& C) const;

    // The 1-based number of the first ground polygon holding (X, Y); 0 for none.
    int PolygonAt(double X, double Y) const;

private:
    double Noise(double X, double Y) const;
    // Centre of the target of the lattice node nearest to (X, Y).
    void NearestTargetXY(double X, double Y, double* pX, double* pY) const;
    CSceneOptions m_o;
    double m_dMaxSlope = 0.0;
    double m_dMaxCurvature = 0.0;
    std::vector<DRect> m_vPolygonBoxes;   // bounding boxes of the ground polygons
};

// ---------------------------------------------------------------- camera and photo

struct CTestCamera {
    double m_dFocal = 153.0;
    double m_dX0 = 0.0, m_dY0 = 0.0;
    double a[3] = {1.0, 0.0, 0.0};  // photo x = a0 col + a1 row + a2 (full photo coordinates)
    double b[3] = {0.0, -1.0, 0.0}; // photo y = b0 col + b1 row + b2
    int m_nFrameCols = 0, m_nFrameRows = 0;
    double m_dFrameWidth = 230.0;   // line 5 of the orientation file

    // The aerial camera: 230 mm frame of n x n pixels.
    static CTestCamera Aerial(int nFramePixels);
    // A normal-image camera: pixel size s, principal point 0, pixel (0, 0)
    // at photo (xmin, ymax), the frame centred on the axis.
    static CTestCamera Normal(double dFocal, double dPixel, int nCols, int nRows);

    void PixelToPhoto(double col, double row, double* pX, double* pY) const;
    void PhotoToPixel(double x, double y, double* pCol, double* pRow) const;
    // Photo units per pixel (mean of the two axes).
    double PixelSize() const;
};

class CTestPhoto {
public:
    std::string m_strName;
    int m_nStrip = 0, m_nIndex = 0;
    CTestCamera m_cam;
    CVec3 m_C;
    double m_dOmegaDeg = 0.0, m_dPhiDeg = 0.0, m_dKappaDeg = 0.0;
    double m_dGroundPixel = 0.0;
    int m_nXStart = 0, m_nYStart = 0, m_nCols = 0, m_nRows = 0;   // raster window of the frame

    // R, ground to camera, row-major.
    void Rotation(double R[9]) const;
    // Frame pixel of a ground point; false when it lies in the plane of the
    // centre parallel to the photo or behind the camera.
    bool GroundToPixel(const CVec3& P, double* pCol, double* pRow) const;
    // Ground direction of a frame pixel's ray (towards the ground).
    CVec3 RayDirection(double col, double row) const;
    bool PixelToGroundAtZ(double col, double row, double Z, double* pX, double* pY) const;
    // The ray met with the terrain; false when it does not converge.
    bool PixelToTerrain(const CTestScene& scene, double col, double row, CVec3* pP) const;
    void FrameToRaster(double col, double row, double* pRasterCol, double* pRasterRow) const
    {
        *pRasterCol = col - m_nXStart;
        *pRasterRow = row - m_nYStart;
    }
    // True when the frame position lies on the raster (pixel areas), margin pixels inside.
    bool InRaster(double col, double row, double dMargin = 0.0) const;
    // The nine lines of the orientation file, six decimals.
    std::string OrientationText(const std::string& strImagePath, const std::string& strLabel) const;
};

// One target seen in one photo.
struct CTargetObs {
    int m_nTarget = 0;              // CTarget::m_nId
    CVec3 m_P;
    double m_dCol = 0.0, m_dRow = 0.0;               // frame pixel
    double m_dRasterCol = 0.0, m_dRasterRow = 0.0;   // raster position
};

// Targets (from the list) whose centre lies in the photo's raster, margin pixels inside.
std::vector<CTargetObs> ObserveTargets(const std::vector<CTarget>& targets, const CTestPhoto& photo,
                                       double dMargin = 0.0);

// The photo's raster window rendered from the scene, row-major bytes.
// Pixels near targets average nTargetRays x nTargetRays sub-pixel rays, so
// target edges lie within 1 / (2 nTargetRays) pixel of where they are.
std::vector<std::uint8_t> RenderPhoto(const CTestScene& scene, const CTestPhoto& photo, double dNoiseSigma = 0.0,
                                      std::uint64_t nSeed = 0, int nTargetRays = 4);

// ---------------------------------------------------------------- region files

// Labels of the photo's raster window (row-major): pixel (c, r) holds the
// number of the scene's ground polygon (PolygonAt) under the terrain point
// seen at raster position (c + 0.5, r + 0.5), 0 where there is none. The
// sample lies half a pixel past the pixel's centre, so the corners of a
// label outline (the pixel edges c and c + 1) stand at the photo's pixel
// positions of the polygon's boundary.
std::vector<std::uint8_t> RegionLabels(const CTestScene& scene, const CTestPhoto& photo);
// The ground polygon whose image in the photo is the ring of raster
// positions given: each vertex's ray met with the terrain (straight ground
// edges, so its image edges bend a little with the terrain). Throws when a
// ray misses the terrain.
CGroundPolygon GroundPolygonUnder(const CTestScene& scene, const CTestPhoto& photo,
                                  const std::vector<std::pair<double, double>>& ring, double dGreyOffset);

// A synthetic pair of byte images for region matching with known
// disparities (CRegionPair, MakeRegionPair). Labels: 0 the background,
// 1..n the regions. Shapes: rectangles, ellipses and L-shapes cycling, their
// boxes of m_nMinSize..m_nMaxSize pixels placed one per cell of a jittered
// grid, so that shapes never touch (m_bTiled: a jittered Voronoi tiling of
// the whole image instead, no background). m_nBlobs 3 x 3 blobs lie inside
// regions (one per region chosen at random) with their region's disparity.
// Every region has a texture of its own (smooth noise, 3 x 3 box of hashed
// values; m_nFlatEvery > 0: every such region is one flat grey instead) and
// a whole disparity d of its own (left column minus right column, rows
// equal): tiled, d = m_nBackgroundDisparity + m_dWave sin(2 pi x / 400)
// cos(2 pi y / 300) at its seed, rounded; else drawn from m_nMinDisparity ..
// m_nMaxDisparity. The right image shows the background shifted by its
// disparity and every region shifted by its own, painted in order of
// disparity (the larger on top); right pixels no region covers hold a
// texture of their own.
struct CRegionPairOptions {
    int m_nCols = 600;
    int m_nRows = 400;
    int m_nCell = 60;                 // grid cell (tiled: mean cell side)
    int m_nMinSize = 12;
    int m_nMaxSize = 40;
    int m_nBackgroundDisparity = 10;
    int m_nMinDisparity = 0;
    int m_nMaxDisparity = 30;
    double m_dWave = 6.0;             // tiled disparity field amplitude
    bool m_bTiled = false;
    int m_nBlobs = 0;
    int m_nFlatEvery = 0;
    std::uint64_t m_nSeed = 1;
};

enum ERegionShape : std::uint8_t { SHAPE_BACKGROUND = 0, SHAPE_RECTANGLE, SHAPE_ELLIPSE, SHAPE_LSHAPE, SHAPE_CELL, SHAPE_BLOB };

struct CRegionPair {
    int m_nCols = 0, m_nRows = 0;
    std::vector<std::uint8_t> m_vLeft, m_vRight;   // row-major bytes
    std::vector<std::int32_t> m_vLabels;           // left labels, row-major
    std::vector<std::int32_t> m_vRightLabels;      // the label each right pixel shows (tiled: n where none)
    std::vector<int> m_vDisparity;                 // per label (index 0: the background)
    std::vector<std::uint8_t> m_vShape;            // per label, ERegionShape
    std::vector<std::uint8_t> m_vFlat;             // per label: 1 for a flat region
    std::vector<int> m_vArea;                      // per label: pixel count in the left image

    int Label(int x, int y) const { return m_vLabels[std::size_t(y) * std::size_t(m_nCols) + std::size_t(x)]; }
    int Regions() const { return static_cast<int>(m_vDisparity.size()); }
};

CRegionPair MakeRegionPair(const CRegionPairOptions& o = {});

// Two nadir frame photos under which the region pair's disparities are
// those of ground points: focal 153 mm, 0.1 mm pixels, centres 765 m above
// the background's height (240 m, ground pixel 0.5 m) and 25 m apart along
// X. The left raster starts kRegionPairXStart columns into its frame (the
// right one at column 0), so a whole disparity d of the pair (left column
// minus right column, rasters) is a frame disparity of d + 40 and meets the
// ground at a finite height for every d above -40: the background's 10 at
// 240 m.
constexpr int kRegionPairXStart = 40;
struct CRegionPairPhotos {
    CTestPhoto m_left, m_right;
};
CRegionPairPhotos MakeRegionPairPhotos(int nCols, int nRows);

// A one-band byte raster in memory holding the data (row-major, nCols x
// nRows); false when it cannot be made.
bool MakeLanBytes(CErdasImage* pImage, const std::vector<std::uint8_t>& data, int nCols, int nRows, int nXStart = 0,
                  int nYStart = 0);
// One-band LAN files (through the raster class). True when written.
bool WriteLanBytes(const std::string& strPath, const std::vector<std::uint8_t>& data, int nCols, int nRows,
                   int nXStart = 0, int nYStart = 0);
bool WriteLanFloats(const std::string& strPath, const std::vector<float>& data, int nCols, int nRows,
                    double dXMap = 0.0, double dYMap = 0.0, double dXCell = 1.0, double dYCell = -1.0);
// Writes text to a file; true when written whole.
bool WriteTextFile(const std::string& strPath, const std::string& strText);
// "# target X Y Z photo col row rastercol rasterrow" then one line per observation.
std::string TruthTableText(const std::vector<std::pair<std::string, std::vector<CTargetObs>>>& photos);

// ---------------------------------------------------------------- normal pair

enum ENormalMask : std::uint8_t {
    NORMAL_SEEN = 0,      // the conjugate is seen in the right image
    NORMAL_HIDDEN = 1,    // the terrain hides the ground point from the right centre
    NORMAL_OUTSIDE = 2,   // the conjugate falls outside the right raster
};

struct CNormalPairOptions {
    int m_nLeft = 0;       // block photos whose centres the pair takes
    int m_nRight = 1;
    int m_nCols = 0;       // 0: the block camera's frame size
    int m_nRows = 0;
    double m_dPixel = 0.0; // mm; 0: the block camera's pixel size
};

struct CNormalPairFiles {
    std::string m_strLeft, m_strRight, m_strLeftOrn, m_strRightOrn;
    std::string m_strConjCol, m_strConjRow, m_strMask, m_strTargets;
};

class CTestNormalPair {
public:
    CTestPhoto m_left, m_right;
    // Per left pixel, row-major (after ComputeTruth).
    std::vector<float> m_vConjCol, m_vConjRow;
    std::vector<std::uint8_t> m_vMask;

    int Cols() const { return m_left.m_nCols; }
    int Rows() const { return m_left.m_nRows; }
    // The right pixel of a left position and its mask code; false when the
    // ray does not meet the terrain.
    bool Conjugate(const CTestScene& scene, double col, double row, double* pCol, double* pRow,
                   int* pMask) const;
    void ComputeTruth(const CTestScene& scene);
    // Renders and writes the files into folder (ComputeTruth first when not done).
    CNormalPairFiles Write(const CTestScene& scene, const std::string& strFolder);
};

// ---------------------------------------------------------------- block

struct CTestBedOptions {
    int m_nFramePixels = 1150;
    double m_dFlyingHeight = 750.0;   // above the base height
    double m_dForwardOverlap = 0.6;
    double m_dSideOverlap = 0.3;
    int m_nCutoutPhoto = 5;           // -1: every raster is the whole frame
    double m_dDemCell = 2.0;
    double m_dNoiseSigma = 0.0;       // grey noise of rendered photos
    int m_nTargetRays = 4;            // sub-pixel rays per side of a pixel near a target
    int m_nStrips = 2;                // block shape
    int m_nPhotosPerStrip = 3;
    CSceneOptions m_scene;
};

// ---------------------------------------------------------------- photo project

struct CProjectOptions {
    double m_dNoisePx = 0.0;           // Gaussian noise of every measurement (pixels, per axis)
    std::uint64_t m_nSeed = 1;
    double m_dCentreOffset = 0.0;      // start orientation: each centre coordinate this far off (m)
    double m_dAngleOffsetDeg = 0.0;    // and each angle this far (degrees); signs drawn per photo
    int m_nControl = 5;                // control points (0..5): targets nearest the corners, then the centre
    double m_dTerrainSpacing = 100.0;  // terrain points on a ground grid of this spacing (0: none)
    int m_nMaxPassPoints = 0;          // keep at most this many pass points (targets first); 0: all
    double m_dMargin = 5.0;            // measurements lie this many pixels inside the raster
    int m_nFiducials = 4;              // fiducial marks (0..8) of the camera and of every photo
};

struct CProjectMeasurement {
    int m_nPhoto = 0;                  // block photo
    double m_dCol = 0.0, m_dRow = 0.0; // frame pixel as written (noise included)
    double m_dTrueCol = 0.0, m_dTrueRow = 0.0;
};

struct CProjectPoint {
    std::string m_strName;             // "T<target id>" or "G<n>"
    char m_cType = 'p';                // 'c' control point, 'p' pass point
    CVec3 m_P;                         // truth
    std::vector<CProjectMeasurement> m_vMeas;   // in photo order
};

struct CProjectFiles {
    std::string m_strProject, m_strGpt, m_strCamera;
    std::vector<std::string> m_vImage, m_vOrn;  // per photo: the image path named and the .orn the reader writes
};

class CTestProject {
public:
    std::vector<CTestPhoto> m_vTruth;  // the block's photos
    std::vector<CTestPhoto> m_vStart;  // the start orientations written to the project
    std::vector<CProjectPoint> m_vPoints;   // control points, then pass points
    int m_nStrips = 0, m_nPhotosPerStrip = 0;
    CTestCamera m_cam;
    int m_nFiducials = 4;

    int ControlCount() const;
    int PassCount() const;
    int MeasurementCount() const;
    // The three files in folder; throws when one cannot be written.
    CProjectFiles Write(const std::string& strFolder, const std::string& strStem) const;
    // Their texts (image paths under strFolder, camera path strCamera).
    std::string ProjectText(const std::string& strFolder, const std::string& strCamera) const;
    std::string GroundPointText() const;
    std::string CameraText() const;
};

struct CBlockFiles {
    std::vector<std::string> m_vLan, m_vOrn;
    std::string m_strDem, m_strTruth;
};

class CTestBed {
public:
    explicit CTestBed(const CTestBedOptions& o = {});

    const CTestBedOptions& Options() const { return m_o; }
    const CTestScene& Scene() const { return m_scene; }
    const CTestCamera& Camera() const { return m_cam; }
    int PhotoCount() const { return static_cast<int>(m_photos.size()); }
    const CTestPhoto& Photo(int i) const { return m_photos.at(static_cast<std::size_t>(i)); }
    const std::vector<CTestPhoto>& Photos() const { return m_photos; }
    // Box (xmin, ymin, xmax, ymax) holding every photo's footprint with a
    // margin, on whole multiples of 10 m: the DEM's extent.
    const DRect& GroundExtent() const { return m_extent; }
    const std::vector<CTarget>& Targets() const { return m_targets; }
    std::vector<CTargetObs> ObserveTargets(int nPhoto, double dMargin = 0.0) const;

    std::vector<std::uint8_t> RenderPhoto(int nPhoto) const;
    // <folder>/<name>.lan and <name>.orn; returns the .lan path (empty on failure).
    std::string WritePhoto(int nPhoto, const std::string& strFolder) const;
    // The orientation file of a photo whose raster lies at strImagePath.
    bool WriteOrientation(int nPhoto, const std::string& strOrnPath, const std::string& strImagePath) const;
    // The DEM over GroundExtent, row 0 at the top, heights at cell centres.
    std::vector<float> DemHeights(int* pCols, int* pRows) const;
    // <folder>/dem.lan (32-bit float, map origin (xmin, ymax), cells
    // (cell, -cell)); its path, empty on failure.
    std::string WriteDem(const std::string& strFolder) const;
    // <folder>/targets.txt (TruthTableText of every photo); its path, empty on failure.
    std::string WriteTruthTable(const std::string& strFolder) const;
    // Every photo, the DEM and the truth table; throws when a file cannot be written.
    CBlockFiles WriteBlock(const std::string& strFolder) const;

    CTestNormalPair MakeNormalPair(const CNormalPairOptions& o = {}) const;
    // The block as a photo project.
    CTestProject MakeProject(const CProjectOptions& o = {}) const;

private:
    CTestBedOptions m_o;
    CTestScene m_scene;
    CTestCamera m_cam;
    std::vector<CTestPhoto> m_photos;
    DRect m_extent;
    std::vector<CTarget> m_targets;
};

// A value rounded to six decimals (as an orientation file keeps it).
double Round6(double v);

} // namespace qvtest
