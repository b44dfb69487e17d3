// A photo project: a block of aerial photos in strips with their camera,
// image measurements and initial exterior orientations, and the control and
// pass points on the ground.
//
// Three text files, read as streams of blank-separated words and numbers (C
// locale), the way a scanf format of the same directives reads them:
//
// Ground point file (".gpt", the project path up to its last '.' plus ".gpt"):
//   word (not used)
//   C                               number of control points
//   C x { name code / X Y Z / sX sY sZ }
//   P                               number of pass points
//   P x { name code / X Y Z / sX sY sZ }
//
// Camera calibration file (named in the project):
//   word word                       (not used)
//   label f                         focal length
//   label n                         number of fiducial marks, 0 to 8
//   i x0 y0                         principal point (i not used)
//   n x { id x y }                  calibrated marks, id 0 to 7
//   i v c0 c1 c2 c3                 (i, v not used) four further camera values
//
// Project file (".pj"):
//   word info cameraPath
//   f c0 c1 c2 c3                   replace the camera file's focal length and values
//   S                               number of strips
//   S x { photos stripName }
//   per photo in strip order: imagePath photoName
//   per photo a measurement block:
//     n strip photo name            n fiducial marks; strip and photo 1-based
//     n x { id x y }                measured marks (pixels), id 0 to 7
//     a0 a1 a2 b0 b1 b2             pixel-to-photo affine
//     p c                           numbers of pass and control measurements
//     (p + c) x { name col row }    frame pixels; the first p are pass points
//   per photo an orientation block:
//     i strip photo name            (i, name not used)
//     one line, not used
//     omega phi kappa Xs Ys Zs      degrees and ground units
//
// Every word is bounded: point names 14 characters, other words and paths
// 255; a longer one fails its line. Every photo must get exactly one
// measurement block and one orientation block.
#pragma once

#include "photogrammetry/AerialPhoto.h"
#include "photogrammetry/ImagePoint.h"

#include <cfloat>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CBundleNormals;
class CLinearSystemWriter;

// Result codes of the project readers. The project commands read -1 to -9
// as camera file, -10 to -19 as ground point file and -20 to -29 as project
// file failures.
enum EPhotoProjectResult : int {
    PROJECT_OK = 1,
    CAMERA_ERR_OPEN = -1,     // the camera calibration file cannot be opened
    CAMERA_ERR_LINE = -2,     // a short or bad line in it
    GPT_ERR_OPEN = -11,       // the ground point file cannot be opened
    GPT_ERR_LINE = -12,       // a short or bad line in it
    PROJECT_ERR_OPEN = -21,   // the project file cannot be opened
    PROJECT_ERR_STRIP = -22,  // a short or bad line up to and with the strip lines
    PROJECT_ERR_LINE = -23,   // a later short or bad line, or a photo without its blocks
};

// Results of the bundle adjustment.
enum EBundleResult : int {
    BUNDLE_DONE = 0,
    BUNDLE_SINGULAR = -1,     // no unknowns or observations, or the normal equations are singular
    BUNDLE_NO_MEMORY = -2,    // the system cannot be held
};

// The longest word of the files other than a point name.
inline constexpr std::size_t kProjectWordMax = 255;

// A control or pass point on the ground.
class CGroundPoint {
public:
    char m_cType = 'c';            // 'c' control point, 'p' pass point
    char m_szName[15] = {};        // at most 14 characters and the terminator
    double m_dX = DBL_MAX;         // DBL_MAX: unknown
    double m_dY = DBL_MAX;
    double m_dZ = DBL_MAX;
    int m_nCode = 3;
    double m_dAxis[3] = {1.0, 1.0, 1.0};
    // Per measurement of the point: its strip, its photo within the strip
    // (both from 0) and its index in that photo's measurement list.
    std::vector<int> m_vStrips;
    std::vector<int> m_vPhotos;
    std::vector<int> m_vMeasurements;

    bool IsUnknown() const { return m_dX == DBL_MAX && m_dY == DBL_MAX && m_dZ == DBL_MAX; }
    // As CImagePoint::SetName.
    bool SetName(std::string_view name);
};

class CPhotoProject {
public:
    CPhotoProject() = default;
    virtual ~CPhotoProject();
    CPhotoProject(const CPhotoProject&) = delete;
    CPhotoProject& operator=(const CPhotoProject&) = delete;

    // ---- files (PhotoProject.cpp) ----------------------------------------------

    // Reads the ground point file, the project file and the camera file it
    // names; builds one photo per photo line and links every measurement
    // to its ground point (a measurement named like no ground point of its
    // type gets a new one of unknown position, counted in m_nPass). Then
    // writes each photo's orientation file (its image path up to the last
    // '.' plus ".orn", label "RightPhoto") and the pass point list
    // m_strName + "_PassPt.txt". An EPhotoProjectResult; on failure the
    // project is left as it was and nothing is written.
    int ReadProject(const std::string& strPath);
    // Appends the file's control points, then its pass points, to
    // m_vGroundPoints and sets m_nControl, m_nPass. PROJECT_OK,
    // GPT_ERR_OPEN, GPT_ERR_LINE (nothing appended).
    int ReadGroundPoints(const std::string& strPath);
    // PROJECT_OK; CAMERA_ERR_OPEN after the box "Open camera calibration
    // file error!" (OK and Cancel); CAMERA_ERR_LINE (members untouched).
    int ReadCameraCalibration(const std::string& strPath);

    // Index of the first ground point of the same type and name, else -1.
    int FindGroundPoint(const CImagePoint* p) const;
    // Index of the first entry of the list with the same name, else -1.
    static int FindPassPoint(const std::vector<CImagePoint>* pList, const CImagePoint* p);
    // Appends "name, column, row\n" per pass point entry; 1.
    int DumpPassPoints(std::string& dc) const;
    // Appends per ground point "name, type\n", "X, Y, Z\n" and a
    // "strip, photo\n" line (1-based) per measurement; 1.
    int DumpGroundPoints(std::string& dc) const;
    // m_vModelNames := per strip and pair of neighbouring photos, their
    // image file names joined by three blanks; 1.
    int BuildModelList();
    // The photo, or null outside the project.
    CAerialPhoto* GetPhoto(int nStrip, int i) const;
    // Strip and first photo of a stereo model (photos - 1 models per
    // strip, in strip order); 1, -1 (outputs untouched) outside the project.
    int ModelToStripPhoto(int nModel, int* pStrip, int* pFirst) const;

    // ---- bundle adjustment (BundleAdjustment.cpp) ----------------------------
    // Unknowns: six per photo in strip order (omega, phi, kappa, Xs, Ys, Zs
    // at column 6k), then three per entry j of m_vPassPoints (X, Y, Z at
    // 6P + 3j). Two rows per measurement (x, y), photos in strip order and
    // measurements in list order.

    // Three Gauss-Newton rounds; writes stem + "ResultInit.txt", and per
    // round d = 0, 1, 2 stem + "BundleMat<d>.txt" (the system), "Solution<d>.txt"
    // and "Result<d>.txt". The normal equations are summed per observation
    // (the design matrix is written row by row, never held). An
    // EBundleResult; a failure ends before that round's corrections.
    int BundleAdjust();
    // The dense design matrix A (rows x columns) and right-hand sides L of
    // the current state; A (AllocMatrix) and L (new[]) are allocated when
    // null, else filled as they are (rows of failing measurements are left
    // as they were). m_nObs counts from 0. 1; -1 for a null argument or an
    // empty system; -2 when A or L cannot be had.
    static int BuildObservationEquations(CPhotoProject* p, double*** A, double** L);
    // Rows 2 m_nObs, 2 m_nObs + 1 for each measurement of the photo (photo
    // number k), m_nObs advancing per measurement; 1.
    static int AddPhotoObservations(CAerialPhoto* pPhoto, CPhotoProject* p, int k, double** A, double* L);
    // The two rows of one measurement. 1; -1 for a ground index outside
    // m_vGroundPoints, a pass point without its entry or a point in the
    // plane of the centre; IntersectGroundPoint's failure for a point of
    // unknown position. Nothing is written on failure.
    int AddObservation(CAerialPhoto* pPhoto, int k, const CImagePoint* pMeas, double* A[2], double L[2]);
    // The midpoint of the rays of the point's first two measurements becomes
    // its position. 1; -1 for fewer than two measurements or one that is not
    // in the project; the two-ray intersection's failure (parallel rays).
    int IntersectGroundPoint(CGroundPoint* pPoint);
    static int CountObservations(const CPhotoProject* p);
    // Number of unknowns: 6 per photo and 3 per pass point entry.
    int CountUnknowns() const;
    // Adds the corrections to every photo and pass point and rebuilds the
    // photos' matrices; 1.
    int ApplyCorrections(const double* x);
    // Per photo "%f, " x 5 and "%f\n" of its corrections, per pass point
    // "%f, " x 2 and "%f\n" (an entry of exactly 0 followed by the
    // separator prints "0"). 1; -1 when the file cannot be written.
    int WriteSolution(const char* path, int nPhotos, int nPass, const double* x, const char* sep) const;
    // Per strip s and photo "Strip: %d, PhotoName: %s\n" and
    // "%f, %f, %f, %f, %f, %f\n\n" (angles in radians), then "%s: %f, %f, %f\n"
    // per ground point with an empty line after the control points. sep is
    // not used. 1; -1 when the file cannot be written.
    int WriteResult(const char* path, const char* sep) const;
    // *N = A^T A and *b = A^T L (allocated when null: AllocMatrix, new[]);
    // 1, or -1 when they cannot be had.
    static int FormNormalEquations(double** A, const double* L, int rows, int cols, double*** N, double** b);
    // The orientation-only system: with o = 6P and N split at o,
    // *Nr = N11 - N12 N22^-1 N21 and *br = b1 - N12 N22^-1 b2 (new:
    // AllocMatrix, new[]). 1; -1 when N22 is singular or storage cannot be had.
    int ReduceNormalEquations(double** N, const double* b, double*** Nr, double** br) const;
    // The normal equations of the current state summed measurement by
    // measurement into pNormals (sized here), each row also written to
    // pWriter when given. m_nObs counts from 0. 1; BUNDLE_NO_MEMORY.
    int SumNormalEquations(CBundleNormals* pNormals, CLinearSystemWriter* pWriter);

    // ---- members in their documented order --------------------------------------

    std::vector<std::string> m_vModelNames;
    int m_nStrips = 0;
    std::vector<int> m_vnPhotosPerStrip;
    int m_nPhotos = 0;
    int m_nObs = 0;
    int m_nControl = 0;
    int m_nPass = 0;
    std::string m_strName;
    std::vector<CImagePoint> m_vPassPoints;
    std::vector<CGroundPoint> m_vGroundPoints;
    double m_dFocal = 0.0;
    double m_dX0 = 0.0;
    double m_dY0 = 0.0;
    double m_dCamera[4] = {0.0, 0.0, 0.0, 0.0};
    int m_nFiducials = 0;
    CPoint2D m_ptFiducials[8];
    std::vector<std::string> m_vStripNames;
    char m_szInfo[256] = {};
    char m_szCameraFile[256] = {};
    // Photos by strip and position; owned.
    std::vector<std::vector<std::unique_ptr<CAerialPhoto>>> m_pppPhotos;

private:
    // The observation record, interior (f, x0, y0) and exterior of a
    // measurement, and its pass point entry (-1 for a control point); gives
    // a point of unknown position its first position. As AddObservation.
    // pPassIndex, when given, holds FindPassPoint's answer for every name.
    int PrepareObservation(const CAerialPhoto* pPhoto, const CImagePoint* pMeas, CBundleObservation* pObs,
                           double interior[3], double exterior[6], int* pPass,
                           const std::unordered_map<std::string, int>* pPassIndex = nullptr);
    // Moves every member of another project into this one.
    void TakeFrom(CPhotoProject& other);
};
