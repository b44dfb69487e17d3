// CCurve: a small tool object for chains of planar points.
//
// - Line tools: the total-least-squares line of a point set, residual
//   statistics, snapping points onto a line, and the split of a closed
//   outline into straight segments by bottom-up merging, with access to the
//   runs of points of the segments and their length, overlap and angle.
// - Peaks along a profile.
// - A least-squares polynomial y = a0 + a1 x + ... + ad x^d fitted to the
//   points and evaluated at others.
// - Douglas-Peucker simplification of polylines.
//
// Lines are held as three doubles (a, b, c) of a x + b y = c; (a, b) is the
// line's normal and (-b, a) its direction. None of the tools normalises it.
#pragma once

#include <string>
#include <vector>

#include "geometry/KeyIndex.h"
#include "geometry/LineSegRecord.h"
#include "numerics/GeomPoint.h"
#include "numerics/Points.h"

class CCurve {
public:
    // No points, kernel 3, system order 3, degree 2, shape 1.0.
    CCurve();
    // A polynomial fit of the given degree: kernel 4, system order degree + 1.
    explicit CCurve(int degree);
    // The points given (owned by the caller), every other field as CCurve().
    CCurve(int n, CPoint2D* points);
    virtual ~CCurve();
    CCurve(const CCurve&) = delete;
    CCurve& operator=(const CCurve&) = delete;

    // ---- fields --------------------------------------------------------
    int m_nPts = 0;
    // The points, owned by the caller (a closed outline for the segment
    // tools). Never released here.
    CPoint2D* m_pPts = nullptr;
    // Normal equations of the polynomial fit (AllocMatrix / FreeMatrix) and
    // their right-hand side.
    double** m_ppA = nullptr;
    double* m_pB = nullptr;
    // Order of the polynomial system = number of coefficients.
    int m_nSize = 3;
    // The fitted coefficients (m_nSize of them, lowest power first); also the
    // line (a, b, c) that ProjectToLine and CoefResidualStats use. A caller
    // that points it at a line of its own sets it back to null before the
    // object is destroyed (and m_pPts likewise when it set it).
    double* m_pCoef = nullptr;
    int m_nDegree = 2;
    // 4 is the polynomial least-squares fit; 0 to 3 name interpolating radial
    // kernels (linear, thin plate, multiquadric, Gaussian), which this
    // implementation does not offer.
    int m_nKernel = 3;
    double m_dShape = 1.0;
    // Merge costs of the last segment extraction still pending when it
    // stopped, sorted, each with the index of its segment in the result.
    std::vector<KeyIndex> m_keys;
    // Copy of the two points of the last initial segment of the last
    // extraction, the one that wraps from the outline's end to its start.
    CPoint2D* m_pWrap = nullptr;
    // Step counter of the last segment extraction.
    int m_nDumpNo = 0;

    // ---- lines ---------------------------------------------------------

    // The line of least squared orthogonal distances through the mean of the
    // points: with A = var(x) - var(y) and B = cov(x, y) as sums of squares,
    // a = 2B, b = -(A + sqrt(A^2 + 4B^2)), c = a mean x + b mean y. All
    // spread in y (B = 0, A < 0) gives the vertical line (1, 0, mean x); no
    // preferred direction (B = A = 0: one point, a square's corners) the
    // horizontal line (0, -1, -mean y). 1; -1 for no points (line (0, -1, 0)).
    static int FitLineTLS(int n, const CPoint2D* points, double line[3]);
    // Sample standard deviation of the points' distances
    // |a x + b y - c| / |(a, b)| to the line: 1; -1 with a deviation of 0
    // when a = b = 0 or there are no points.
    static int LineResidualStats(int n, const CPoint2D* points, const double line[3], double* stdDev);
    // Moves every point onto the line in m_pCoef along one axis: x from y
    // when |b| < |a| (a line closer to vertical), else y from x. 3; 0 with
    // nothing moved when there is no line or a = b = 0.
    int ProjectToLine(int n, CPoint2D* points);
    // y from x (x from y) for every point: 1; 0 without change when b (a) is
    // 0 or there is no line.
    int ProjectYFromX(int n, CPoint2D* points);
    int ProjectXFromY(int n, CPoint2D* points);
    // LineResidualStats for the line in m_pCoef (-1 without one).
    int CoefResidualStats(int n, const CPoint2D* points, double* stdDev);

    // ---- straight segments of a closed outline -------------------------

    // Splits the closed outline of n points (the last followed by the first)
    // into straight segments. Starting from the n two-point segments, the
    // adjacent pair of least merge cost is merged while that cost stays
    // within the tolerance; the cost of a pair is the deviation of the
    // merged run less the two deviations, or DBL_MAX when the merged
    // deviation exceeds the tolerance, or when both hold more than 20 points
    // and their lines meet at more than 30 degrees. Equal least costs are
    // decided by a generator of its own, seeded 1 on every call, so a run is
    // repeatable and leaves the program's generator alone. Keeps the outline
    // in m_pPts / m_nPts for the run tools. 1 with the segments in *out
    // (replacing its content, in outline order); -1 when n < 3 or an array
    // is null (*out emptied), -2 when the work storage cannot be had.
    // While the debug trace is on, the first merge writes the pending costs
    // to "lineSeg_BF_Ordered1.txt" and "lineSeg_Ordered1.txt" in the current
    // folder.
    int ExtractLineSegments(int n, CPoint2D* closedPoints, std::vector<LineSegRecord>* out, double tolerance);

    // The segment's points as one array: a pointer into m_pPts
    // (*copied = false) when they do not pass the outline's end, else a new
    // array (new[]) holding the points up to the end and then from the start
    // (*copied = true; the caller deletes it after PutClosedRun). 1; -1 for a
    // segment that does not lie on the outline, -2 out of memory.
    int GetClosedRun(const LineSegRecord* segment, CPoint2D** run, bool* copied);
    // Writes a copied run back to its places in m_pPts. 1; -1 as above.
    int PutClosedRun(const LineSegRecord* segment, const CPoint2D* run);

    // Distance from point start to point (start + nPts) modulo the outline's
    // count, the point one past the segment's last. 0 for a segment that
    // does not lie on the outline.
    double SegmentLength(const LineSegRecord* segment) const;
    // Length of the overlap between s2 and the projection of s1 onto s2's
    // line (0 when they do not overlap), compared along y for a line closer
    // to vertical, else along x.
    double SegmentDistance(const LineSegRecord* s1, const LineSegRecord* s2) const;
    // Angle between the two lines, 0 to pi/2 (0 when a line has no normal).
    static double SegmentAngle(const LineSegRecord* s1, const LineSegRecord* s2);
    // Merge cost of two adjacent segments of the outline in m_pPts (s2
    // following s1), as the extraction computes it; PairCostPlain without the
    // angle rule.
    double PairCost(const LineSegRecord* s1, const LineSegRecord* s2, double tolerance) const;
    double PairCostPlain(const LineSegRecord* s1, const LineSegRecord* s2, double tolerance) const;
    // Fill m_keys, sorted, with every segment's deviation and index, or with
    // the plain pair cost of every segment and its successor (wrapping).
    // Return the key count.
    int KeysFromDeviations(const std::vector<LineSegRecord>& segments);
    int BuildMergeKeysPlain(const std::vector<LineSegRecord>& segments, double tolerance);

    // ---- peaks along a profile (x along it, y the value) ---------------

    // Appends the peaks: the first point when not below the second, an inner
    // point above its predecessor and not below its successor, the last
    // point above its predecessor. 1; 0 with nothing appended for fewer than
    // 2 points.
    static int FindPeaks(int n, const CPoint2D* points, std::vector<CPoint2D>* out);
    static int FindPeaksOfPeaks(const std::vector<CPoint2D>* in, std::vector<CPoint2D>* out);
    // Peaks of peaks, levels deep (level 1 = FindPeaks). 1 with the last
    // level's peaks in *out; 0 at once when a level receives fewer than 2
    // points, *out then holding the previous level's peaks when that level
    // is odd-numbered, else empty.
    static int FindPeaksIterated(int n, const CPoint2D* points, int levels, std::vector<CPoint2D>* out);

    // ---- diagnostics -----------------------------------------------------

    // Replaces the file with one line "index, cost" per key of m_keys. -1
    // when it cannot be written ("Unable to open file for dump" on the debug
    // trace), else 1.
    int DumpKeys(const std::string& path);
    // "line#, startPos, nPts, line param, stdDev" and one line per segment.
    int DumpLineSegments(const std::string& path, const std::vector<LineSegRecord>& segments);
    // The keys on the debug trace; returns the key count.
    int DumpKeysToDebug();

    // ---- polynomial fit --------------------------------------------------

    // Fits the least-squares polynomial of degree m_nDegree to the points
    // (kernel 4) and keeps its m_nDegree + 1 coefficients in m_pCoef. The
    // abscissae are centred and scaled before the normal equations are
    // formed; the coefficients are those of x itself. -1 when n < 3, the
    // points are null, the kernel is not 4, there are fewer distinct x than
    // coefficients or the solve fails (then no coefficients are kept); -2
    // out of memory; else the solver's result (1).
    int Fit(int n, CPoint2D* points, int kernel);
    // The normal equations of the fit into m_ppA and m_pB (order m_nSize =
    // m_nDegree + 1). -1 without points, for a kernel other than 4 or a
    // negative degree or more coefficients than points;
    // -2 out of memory; 1.
    int BuildSystem();
    // The fitted polynomial at p->x (0.0 without coefficients).
    double Evaluate(const CPoint2D* p) const;
    // Evaluates every point and keeps nothing; 1.
    int EvaluatePoints(int n, const CPoint2D* points) const;
    // Replaces every point's y by the polynomial at its x (Horner). 1; -1
    // without coefficients.
    int EvaluatePolynomial(int n, CPoint2D* points) const;
    int EvaluatePolynomialAt(CPoint2D* p) const;
    // y = coef[0] + coef[1] x + coef[2] x^2 (missing coefficients count as
    // 0). 1; -1 without coefficients.
    int EvaluateQuadratic(int n, CPoint2D* points) const;

    // ---- Douglas-Peucker ---------------------------------------------------

    // Marks with 1, in keep indexed by point index, the points strictly
    // between i0 and i1 that the simplification keeps: the point farthest
    // from the chord of a range (first of equal distances, squared distances
    // compared in single precision) is kept when its squared distance
    // exceeds tolerance^2, and both halves are treated alike. Other marks are
    // left as they are. 0 when i1 <= i0 + 1, -1 for null arrays or i0 < 0,
    // else 1. Works with a stack of its own, not by recursion.
    static int SimplifyDP(float tolerance, const CPoint2D* points, int i0, int i1, int* keep);
    // The same over x, y and z.
    static int SimplifyDPGeom(float tolerance, const CGeomPoint* points, int i0, int i1, int* keep);
    // Appends to *out the points of i0..i1 the simplification keeps, the two
    // ends included; returns their number, -1 when i1 <= i0, i0 < 0 or an
    // array is null, -2 out of memory.
    static int PolySimplify(float tolerance, const CPoint2D* points, int i0, int i1, std::vector<CPoint2D>* out);

private:
    // The polynomial fit's abscissa transform: u = (x - centre) / span.
    double m_dCentre = 0.0;
    double m_dSpan = 1.0;

    // Line and deviation of the run of count points from start on the
    // closed outline in m_pPts (wrapping).
    void FitRun(int start, int count, double line[3], double* stdDev) const;
    bool OnOutline(const LineSegRecord* segment) const;
    double Cost(const LineSegRecord* s1, const LineSegRecord* s2, double tolerance, bool angleRule) const;
};

// Foot of the perpendicular from p on the segment's line. 1; -1 with *out = *p
// when the line has no normal.
int FootOfPerpendicular(const CPoint2D* p, const LineSegRecord* segment, CPoint2D* out);
