// A radial-basis-function surface z(x, y) fitted to scattered 3-D points: a
// weighted sum of a kernel of the horizontal distance to every point, with a
// low-order polynomial for the thin plate, evaluated anywhere.
//
// Kernels, r the horizontal distance between two points:
//   0 linear        r                    (diagonal 0)
//   1 thin plate    r^2 / 2 log10(r^2)   (diagonal 0; polynomial 1, x, y, x^2, y^2)
//   2 multiquadric  sqrt(r^2 + c^2)      (diagonal |c|)
//   3 Gaussian      exp(-c^2 r^2)        (diagonal 1)
// The system is dense, (n + m)^2 doubles for n points and m polynomial terms,
// and solved by LU decomposition.
#pragma once

#include "numerics/Points.h"

#include <memory>
#include <vector>

class CRbfSurface {
public:
    // The most points one fit takes: beyond it the dense system would take
    // gigabytes and hours.
    static constexpr int kMaxPoints = 8000;

    CRbfSurface();
    virtual ~CRbfSurface();
    CRbfSurface(const CRbfSurface&) = delete;
    CRbfSurface& operator=(const CRbfSurface&) = delete;

    // Fits the surface to n points; the array (made with new[]) is taken
    // over whatever the result, so the caller never frees it. 1 on success;
    // -1 for fewer than 3 points, an unknown kernel, two points with the same
    // x and y or a singular system; -2 when the system cannot be had (more
    // than kMaxPoints points, with a message). A failed fit leaves no
    // surface to evaluate.
    int Fit(int n, CPoint3D* pts, int kernel, double lambda, double c);
    int Fit(std::vector<CPoint3D> pts, int kernel, double lambda, double c);
    // Builds the matrix and right-hand side; lambda != 0 adds n x lambda to
    // the diagonal of the kernel part (not to the polynomial rows, so that
    // smoothing never moves a surface the polynomial carries). 1; -1 without
    // points, for an unknown kernel or coincident points; -2 without memory.
    int BuildSystem(double lambda);
    // Fill the matrix for kernel 0, 1, 2, 3; 1, -1 on coincident points.
    int FillLinear();
    int FillThinPlate();
    int FillMultiquadric();
    int FillGaussian();

    // Sets p's z to the surface value at (p.x, p.y). 1; -1 (p unchanged)
    // when there is no successful fit.
    int Evaluate(CPoint3D* p) const;
    // Evaluate on each point; 1, -1 without a successful fit.
    int EvaluatePoints(int n, CPoint3D* pts) const;
    // Appends the surface at x = xmin + i dx (i < trunc((xmax - xmin)/dx)),
    // y = ymin + j dy (j < trunc((ymax - ymin)/dy)), x varying slowest; ext
    // is {xmin, ymin, xmax, ymax}. 1; -1 without a successful fit, or (with
    // a message) for a step that is not positive and finite or a grid too
    // large to hold.
    int EvaluateGrid(const double ext[4], double dx, double dy, std::vector<CPoint3D>* out) const;

    bool IsFitted() const { return m_bFitted; }
    const double* Weights() const { return m_pWeights.data(); }

    int m_nPoints;
    std::vector<CPoint3D> m_pPoints;
    double** m_ppA;
    std::vector<double> m_pRhs;
    std::vector<double> m_pWeights;
    int m_nTerms;
    int m_nDegree;
    int m_nKernel;
    double m_dShape;

private:
    // Fills the kernel block with phi(r^2) off the diagonal and the given
    // diagonal; -1 on coincident points.
    int FillKernel(double (*phi)(double, double), double diagonal);
    // The kernel of the current kind at squared distance r2 (not 0).
    double Kernel(double r2) const;
    // False when the polynomial terms cannot be told apart on the points.
    bool PolynomialUnisolvent() const;
    int Solve();
    void FreeSystem();

    bool m_bFitted = false;
};
