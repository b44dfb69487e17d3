// The camera model of one frame aerial photo: interior orientation (focal
// length, principal point, pixel-to-photo affine), exterior orientation
// (projection centre, omega-phi-kappa), the matrices derived from them, and
// the photo's raster.
//
// Coordinate systems:
//   ground  X, Y, Z (easting, northing, height);
//   photo   x, y in the unit of the focal length; the camera vector of an
//           image point is (x - x0, y - y0, -f);
//   pixel   (column, row) of the full photo frame, row downwards. The raster
//           may be a cut-out of the frame: frame pixel (col, row) lies at
//           raster position (col - m_ptOrigin.x, row - m_ptOrigin.y), the
//           origin being the raster's LAN XSTART, YSTART.
//
// Matrices (3 x 3, row-pointer arrays from AllocMatrix):
//   m_mInterior     pixel (col, row, 1) -> camera vector (x - x0, y - y0, -f)
//                   = [[a0, a1, a2 - x0], [b0, b1, b2 - y0], [0, 0, -f]]
//   m_mRotation     R = R3(kappa) R2(phi) R1(omega), ground -> camera
//   m_mGroundToPixel = m_mInteriorInv R,  m_mPixelToGround = R^T m_mInterior
// LoadOrientation and UpdateMatrices make all of them current; SetOrientation
// rebuilds R only. All matrices start zeroed.
//
// Projections return 1, or -1 when their divisor is zero (a ground point in
// the plane of the projection centre, a ray parallel to the height plane) or
// the result is not finite; outputs are then left untouched.
#pragma once

#include "erdasimg/ErdasImage.h"
#include "numerics/Points.h"
#include "photogrammetry/Collinearity.h"
#include "photogrammetry/ImagePoint.h"
#include "photogrammetry/OrientationFile.h"
#include "platform/Painter.h"
#include "tin/TINPoints.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class CAerialPhoto {
public:
    // Allocates the eight matrices (zeroed); throws std::bad_alloc when they
    // cannot be had.
    CAerialPhoto();
    virtual ~CAerialPhoto();
    CAerialPhoto(const CAerialPhoto&) = delete;
    CAerialPhoto& operator=(const CAerialPhoto&) = delete;

    // ---- matrix maintenance -------------------------------------------------

    // m_mInteriorInv := inverse of m_mInterior (Gauss-Jordan against the
    // identity in m_mWork). 1; -1 when m_mInterior cannot be inverted (the
    // inverse and m_mWork are then left as they were).
    int InvertInterior();
    // R from the three angles; 1.
    int ComputeRotation();
    // InvertInterior, ComputeRotation, m_mGroundToPixel, m_mPixelToGround.
    // 1; -1 (nothing changed) when the interior cannot be inverted.
    int UpdateMatrices();
    // Stores f, x0, y0, Xs, Ys, Zs, omega, phi, kappa (radians) and rebuilds
    // R only; 1.
    int SetOrientation(const double p[9]);
    // m_mHomography := other.InteriorInv other.R R^T m_mInterior; 1, -1 for null.
    int ComputeHomographyTo(const CAerialPhoto* pOther);
    // Base := partner centre - this centre; m_mEpipolar := [B]x R^T
    // m_mInterior; 1, -1 for null.
    int SetPartner(const CAerialPhoto* pPartner);

    // ---- projections ----------------------------------------------------------

    // h = m_mGroundToPixel (X - Xs, Y - Ys, Z - Zs); frame pixel (h1/h3, h2/h3).
    int GroundToPixel(double X, double Y, double Z, double* pCol, double* pRow) const;
    // u = R (P - C); x = -f u1/u3, y = -f u2/u3 (relative to the principal point).
    int GroundToImage(double X, double Y, double Z, double* pX, double* pY) const;
    // out = (x - x0, y - y0, -f) of a frame pixel; 1.
    int PixelToImage(const CPoint2D* pPix, double out[3]) const;
    // First two rows of m_mInteriorInv applied to in; out2 = 1.0; 1.
    int ImageToPixel(const double in[3], double out[3]) const;
    int RotateToGround(const double v[3], double out[3]) const;
    int RotateToImage(const double v[3], double out[3]) const;
    // p.x, p.y are camera x - x0, y - y0: the ray met at height *pZ.
    int ImageToGroundAtZ(const TinPoint* p, const double* pZ, double* pX, double* pY) const;
    int PixelToGroundAtZ(const CPoint2D* pPix, const double* pZ, double* pX, double* pY) const;
    // Ground direction of a pixel's ray, m_mPixelToGround (col, row, 1); 1.
    int PixelToRayDir(const double pix[2], double dir[3]) const;
    // The line a col + b row + c = 0 of this photo's pixels in the epipolar
    // plane through the pixel's ray and the base (SetPartner first); 1.
    int EpipolarLine(const double pix[2], double abc[3]) const;
    double EpipolarLineTest(const double pix[2]) const;
    // |I00|: photo units per pixel.
    double GetPixelSize() const;

    // ---- raster and measurements -----------------------------------------------

    // Opens the raster; on success m_ptOrigin := (XSTART, YSTART) and 1.
    // Otherwise the open result, and the photo keeps its previous raster and
    // origin.
    int OpenImage(const std::string& strPath);
    int FreeImage();
    bool GetImageValueAtMap(int nBand, double X, double Y, double* pValue) const;
    // m_pProjected := the ground records projected to raster positions, with
    // a padded extent and a projected cell size; 1 (-1 for null). A record
    // that cannot be projected gets id -1 (deleted) and position (0, 0).
    int ProjectPointsToImage(const CTinPoints* pGround);
    // Record i of m_pProjected := p's id and raster position; 1; -1 without
    // m_pProjected, for a bad index or when p cannot be projected.
    int ProjectPointToImage(const TinPoint* p, int i);
    // Moves a ground point along its ray by a height change; 1, -1 when the
    // point lies at the centre's height.
    int MovePointAlongRay(TinPoint* p, double dZ) const;
    // Display window from a view rectangle (right and bottom exclusive) and
    // the client size; 1.
    int SetDisplayWindow(int x0, int y0, const qv::PaintRect& view, const CImageSize& client);
    unsigned char** GetDisplayBands(int nMode);
    int FindProjectedPoint(int col, int row, double dRadius) const;
    int FindNeighbourPoint(int i, int nDirection) const;
    int PickProjectedPoint(int col, int row, double dRadius);
    int ClosePickedPolyline();
    void ClearSelectedPoints();
    int AddSelectedPoint(TinPoint p);
    // 1; -1 without m_pProjected or for an index outside it.
    int AddSelectedPointByIndex(int i);
    // 1; -1 without m_pProjected or for a null polygon.
    int SelectPointsInPolygon(const std::vector<TinPoint>* pPoly);
    int CopySelectedPoints(std::vector<TinPoint>* pOut) const;

    // ---- orientation file --------------------------------------------------------

    // Reads the file's values into the members (the matrices are not
    // rebuilt). ORN_OK; ORN_ERR_OPEN for a null stream; ORN_ERR_FORMAT for a
    // short or malformed file, the photo unchanged.
    int ReadOrientation(std::FILE* fp);
    // Writes the nine lines; 1, -1 for a null stream or a failed write.
    int WriteOrientation(std::FILE* fp, const std::string& strLabel) const;
    // Reads the file and rebuilds the matrices. A path that names no file
    // reads the file of its folder whose name differs only in case (".ORN"
    // for ".orn"). 1; ORN_ERR_OPEN (no message)
    // for an empty path or a file that cannot be opened; ORN_ERR_FORMAT for a
    // short or malformed file; ORN_ERR_SINGULAR when its interior cannot be
    // inverted. On failure the photo is unchanged.
    int LoadOrientation(const std::string& strPath);
    // Opens (in either case, as LoadOrientation), reads (matrices not
    // rebuilt); -1 with "Orientation Parameters
    // File Cannot be opened!" when the file cannot be opened, else
    // ReadOrientation's result.
    int ReadOrientationFile(const std::string& strPath);
    // Writes the file whole (an existing file is replaced only then); -1 with
    // "Orientation Parameters File Cannot be opened for writing!" on failure.
    int WriteOrientationFile(const std::string& strPath, const std::string& strLabel) const;

    // The members as one record of the file's values (angles in degrees).
    COrientationValues GetOrientationValues() const;

    // ---- with a second photo, a surface or a resampling grid -------------------------
    // Pixels are frame pixels (col, row) unless a raster position is said.
    // Intersections (PhotoIntersection.cpp) return an EIntersectResult and
    // leave their output untouched on failure.

    // The midpoint of the two rays' closest points; the base vector is this
    // photo's (SetPartner(pPartner) first).
    int IntersectRays(const CAerialPhoto* pPartner, const CPoint2D& pixThis, const CPoint2D& pixPartner,
                      double XYZ[3]) const;
    // The same with the base taken from the two centres.
    static int IntersectTwoPhotos(const CAerialPhoto* pA, const CAerialPhoto* pB, const CPoint2D& pixA,
                                  const CPoint2D& pixB, double XYZ[3]);
    // The pixel's ray cut with the plane Z = a X + b Y + c.
    int IntersectRayPlane(const CPoint2D& pix, double XYZ[3], const double plane[3]) const;
    // Both pixels taken to the ground at Z -/+ dZ; the height where the two
    // ground points meet, by linear interpolation of their signed distance
    // (the sign turns when their order along the base turns), at most 10
    // rounds, until a round moves the height by less than 0.01. XYZ = the
    // mean of the two ground points at that height.
    static int IntersectByHeightSearch(const CAerialPhoto* pA, const CAerialPhoto* pB, const CPoint2D& pixA,
                                       const CPoint2D& pixB, double Z, double dZ, double XYZ[3]);

    // Collinearity equations (Collinearity.cpp, Collinearity.h).
    // The two rows of one measurement: interior (f, x0, y0), exterior
    // (omega, phi, kappa, Xs, Ys, Zs) in radians, R the rotation of those
    // angles. Writes A[k][photoCol .. photoCol + 5] and L[k] (observed minus
    // computed) for the x (k = 0) and y (k = 1) equation and, for a pass
    // point (kind 2), A[k][pointCol .. pointCol + 2] (the negated centre
    // partials); every other element is left as it was. 1; -1 (nothing
    // written) for a missing argument or a point in the plane of the centre
    // parallel to the photo (W = 0).
    static int CollinearityRows(const CBundleObservation* pObs, const double interior[3], const double exterior[6],
                                double** R, double* A[2], double L[2], int photoCol, int pointCol);
    // The rows of one photo with respect to X, Y, Z only: rows[k][0..2] and
    // L[k] for the photo coordinates (x, y) (principal point not removed).
    // The angles in exterior are not used; R is. 1; -1 as above.
    static int IntersectionRowsForPhoto(double x, double y, const double interior[3], const double exterior[6],
                                        double X, double Y, double Z, double** R, double* rows[2], double L[2]);
    // Rows 2i and 2i + 1 of B and E for photo i at the ground point XYZ,
    // with each photo's f, x0, y0, angles, centre and stored R. 1; -1 as above.
    static int BuildIntersectionRows(const std::vector<CAerialPhoto*>& photos, const std::vector<CPoint2D>& points,
                                     const double XYZ[3], double** B, double* E);
    // Least-squares forward intersection: points[i] holds the photo
    // coordinates (x, y) of the point in photos[i] (principal point not
    // removed); XYZ is the start. At most 10 Gauss-Newton rounds, converged
    // when no correction exceeds 1e-6. An EMultiRayResult: XYZ is written on
    // convergence only.
    static int IntersectMultiRay(const std::vector<CAerialPhoto*>& photos, const std::vector<CPoint2D>& points,
                                 double XYZ[3]);

    // Line searches (PhotoLineSearch.cpp).
    // Heights Zmin + dZ, Zmin + 2 dZ, ... up to the first at or above Zmax:
    // (P.x, P.y, Z) projected into both photos, the w x h windows of band 0
    // around the projections correlated; windows that leave either raster
    // are skipped. The best score, P.z := its height; DBL_EPSILON (P.z
    // unchanged) when no score was above 0. A step that does not raise the
    // height ends the search after one try.
    static double MatchVerticalLineLocus(CAerialPhoto* pLeft, CAerialPhoto* pRight, CPoint3D* pP, double Zmax,
                                         double Zmin, double dZ, int w, int h);
    // Frame columns colFrom..colTo, rows within m_nSearchHalfHeight of the
    // line row = line[0] col + line[1] (frame pixels): positions passing the
    // 3 x 3 contrast test (0.3) whose template-sized window lies in the
    // raster are scored by the template's correlation (template sums
    // computed). The best score with *pBest := its frame pixel; DBL_EPSILON
    // (*pBest untouched) when none was above 0.
    double MatchAlongLine(const CErdasImage* pTemplate, int colFrom, int colTo, const double line[2],
                          CPoint2D* pBest) const;

    // Normal (epipolar) images (EpipolarResample.cpp).
    // box in: the source pixel rectangle (col min, row min, -, col max, row
    // max, -); out: (x min, y min, z min, x max, y max, z max) of its
    // corners carried onto this photo's image plane z = -f. 1; -1 (box
    // untouched) when a corner's ray runs parallel to that plane.
    int GetNormalPlaneExtent(const CAerialPhoto* pSource, double box[6]) const;
    // On the normal photo (focal length, centre and angles set): interior
    // [[s, 0, x min], [0, -s, y max], [0, 0, -f]] (s = |s|), the matrices
    // rebuilt, the homography to the source, and m_image := a raster of the
    // source's pixel type and bands, trunc((x max - x min) / s) x
    // trunc((y max - y min) / s) pixels, map origin (x min, y max), cells
    // (s, -s). Each pixel takes the source pixel at the rounded source
    // position (raster position: frame pixel less the source's XSTART,
    // YSTART; positions above -1 round to 0), 0 where that leaves the
    // source. 1; -1 when the raster cannot be created.
    int ResampleToNormalImage(const CAerialPhoto* pSource, const double box[6], double s);
    // (x, y) = m_mHomography (col, row, 1) over its third component: the
    // source frame pixel. 1; -1 (outputs untouched) when that is not finite.
    int NormalPixelToSourcePixel(const CAerialPhoto* pSource, double col, double row, double* pX, double* pY) const;

    // Orthophotos (Orthophoto.cpp).
    // Fills the cells of the output's map grid inside the corner polygon:
    // cell (c, r) takes the ground point at its corner (XMAP + c XCELL,
    // YMAP + r YCELL, the output's GetMapGeometry) at the DEM's band-0
    // height in the cell holding it (the DEM's GetMapGeometry, as
    // CErdasImage::GetPixelAtMap finds it; a cell without a height takes
    // the last height of its span, 0.0 at a span's start), projected into
    // this photo; where that falls on the raster, every band of the pixel
    // holding it (position truncated) is copied. Cells the photo does not
    // see keep their values. Corners given as pixels are first taken to the
    // ground at the DEM height under the centre (0.0 without one). 1; 0 for
    // a missing argument, an output or DEM whose geometry places no cell
    // (CMapGeometry::IsPlaceable; nothing written), an output whose band
    // count differs from the photo's, or a scan line with an odd number of
    // crossings (cells written before stay).
    int Orthorectify(const CPoint2D corners[4], bool bCornersArePixels, const CErdasImage* pDem,
                     CErdasImage* pOut) const;
    // The raster rectangle less the fractions m (left, right, top, bottom)
    // of its width and height; its corners (left, top), (left, bottom),
    // (right, bottom), (right, top) taken to the ground at Z. 1; -1 when a
    // corner's ray runs parallel to the ground (that corner untouched).
    int GroundFootprint(const double m[4], double Z, CPoint2D corners[4]) const;

    // ---- members in their documented order ------------------------------------------

    std::string m_strImagePath;
    std::string m_strName;
    double m_dFrameWidth = 220.0;
    double m_dFrameHeight = 220.0;
    double m_dFocal = 0.0;
    double m_dX0 = 0.0;
    double m_dY0 = 0.0;
    double m_dGroundPixelX = 0.07;
    double m_dGroundPixelY = 0.07;
    std::vector<CImagePoint> m_vMeasurements;
    int m_nFiducials = 0;
    int m_nStrip = 0;
    int m_nIndex = 0;
    CPoint2D m_ptFiducials[8];
    double** m_mInterior = nullptr;
    double** m_mInteriorInv = nullptr;
    double m_dOmega = 0.0;
    double m_dPhi = 0.0;
    double m_dKappa = 0.0;
    double m_dXs = 0.0;
    double m_dYs = 0.0;
    double m_dZs = 0.0;
    double m_dBaseX = 0.0;
    double m_dBaseY = 0.0;
    double m_dBaseZ = 0.0;
    double** m_mRotation = nullptr;
    double** m_mGroundToPixel = nullptr;
    double** m_mPixelToGround = nullptr;
    double** m_mEpipolar = nullptr;
    double** m_mHomography = nullptr;
    double** m_mWork = nullptr;
    CErdasImage m_image;
    CPixelPoint m_ptOrigin;
    int m_nSearchHalfHeight = 1;
    int m_nEdgeMarginLow = 0;
    int m_nEdgeMarginHigh = 0;
    int m_nWinClipX = 0;
    int m_nWinClipY = 0;
    int m_nWinTop = 0;
    int m_nWinBottom = 0;
    int m_nWinLeft = 0;
    int m_nWinRight = 0;
    std::unique_ptr<CTinPoints> m_pProjected;
    bool m_bWindowChanged = true;
    std::vector<TinPoint> m_vSelectedPoints;
    std::vector<TinPoint> m_vPickedPoints;

private:
    // Stores a file's values: affine rows less the principal point, row 2
    // (0, 0, -f), angles in radians.
    void ApplyOrientationValues(const COrientationValues& v);
};

// pi as the orientation file's angle conversions use it.
inline constexpr double kOrientationPi = 3.141592653589793;

// The angles (omega, phi, kappa) of the common rotation of a normal
// (epipolar) pair whose base is B: the base along the camera x axis, the
// camera z axis in the vertical plane through the base.
void NormalCaseAngles(const double B[3], double angles[3]);

// The epipolar (normal) pair of two oriented photos with rasters: both
// normal photos get the common rotation, the left photo's focal length,
// principal point 0 and their sources' centres; the source rectangles (the
// last fraction p of the left raster's columns, the first p of the
// right's, all rows; frame pixels of the rasters) are carried onto the
// common image plane, cut to the rows both hold and onto the pixel grid of
// s = the left interior scale rounded to three decimals, and resampled.
// Conjugate points then share their row. 1; -1 for a missing photo, an
// overlap that is not positive, s = 0, no common rows, or a raster that
// cannot be created.
int MakeEpipolarPair(const CAerialPhoto* pLeft, const CAerialPhoto* pRight, double p, CAerialPhoto* pEpiLeft,
                     CAerialPhoto* pEpiRight);

// Results of PlanEpipolarPair.
enum EEpipolarPlan : int {
    EPIPOLAR_OK = 1,
    EPIPOLAR_NO_INPUT = -1,     // a photo is missing, or the overlap is not positive
    EPIPOLAR_NO_PIXEL = -2,     // the pixel size rounds to 0
    EPIPOLAR_NO_EXTENT = -3,    // a rectangle's corner ray runs parallel to the image plane
    EPIPOLAR_NO_ROWS = -4,      // the two rectangles have no common rows
};

// The planning half of MakeEpipolarPair, on the sources' raster headers
// only (no pixels needed): both normal photos get their orientation, boxL
// and boxR the source rectangles carried onto the image plane, cut to the
// common rows and their left edges to the grid, *pS the pixel size. An
// EEpipolarPlan; on failure the boxes are not to be used.
int PlanEpipolarPair(const CAerialPhoto* pLeft, const CAerialPhoto* pRight, double p, CAerialPhoto* pEpiLeft,
                     CAerialPhoto* pEpiRight, double boxL[6], double boxR[6], double* pS);

// Results of the ray intersections (CAerialPhoto and CStereoPair).
enum EIntersectResult : int {
    INTERSECT_OK = 1,
    INTERSECT_NO_INPUT = -1,         // a photo, point or output is missing, or a step is 0
    INTERSECT_PARALLEL = -2,         // the rays (or the ray and the plane) are parallel: no point
    INTERSECT_NO_CONVERGENCE = -3,   // the height search did not settle in its rounds
};
