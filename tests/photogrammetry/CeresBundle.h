// The bundle adjustment of a test bed project as a Ceres problem: one
// residual block per measurement, photo coordinates observed minus the
// collinearity model (BundleTruth.h), photos as (omega, phi, kappa, Xs, Ys,
// Zs) from the project's starts, pass points from their truth moved by a
// given offset, control points held constant. Used by the tests and the
// benchmarks (which link Ceres).
#pragma once

#include "BundleTruth.h"
#include "TestBed.h"

#include <ceres/ceres.h>

#include <array>
#include <memory>
#include <vector>

namespace qvtest {

struct CPhotoResidual {
    double x, y, f, x0, y0;
    template <typename T>
    bool operator()(const T* e, const T* P, T* r) const
    {
        T xy[2];
        CollinearityModel(e, P, f, x0, y0, xy);
        r[0] = T(x) - xy[0];
        r[1] = T(y) - xy[1];
        return true;
    }
};

struct CCeresBlock {
    std::vector<std::array<double, 6>> cams;     // per photo of the project
    std::vector<std::array<double, 3>> points;   // per point of the project
    std::unique_ptr<ceres::Problem> problem;

    CCeresBlock(const CTestProject& t, double dPassOffset) : problem(std::make_unique<ceres::Problem>())
    {
        cams.resize(t.m_vStart.size());
        for (std::size_t i = 0; i < cams.size(); ++i)
            BedExterior(t.m_vStart[i], cams[i].data());
        points.resize(t.m_vPoints.size());
        const CTestCamera& c = t.m_cam;
        for (std::size_t k = 0; k < points.size(); ++k) {
            const CProjectPoint& pt = t.m_vPoints[k];
            const double off = pt.m_cType == 'c' ? 0.0 : dPassOffset;
            points[k] = {pt.m_P.x + off, pt.m_P.y - off, pt.m_P.z + off};
            for (const CProjectMeasurement& m : pt.m_vMeas) {
                double x, y;
                c.PixelToPhoto(m.m_dCol, m.m_dRow, &x, &y);
                problem->AddResidualBlock(new ceres::AutoDiffCostFunction<CPhotoResidual, 2, 6, 3>(
                                              new CPhotoResidual{x, y, c.m_dFocal, c.m_dX0, c.m_dY0}),
                                          nullptr, cams[static_cast<std::size_t>(m.m_nPhoto)].data(),
                                          points[k].data());
            }
            if (pt.m_cType == 'c')
                problem->SetParameterBlockConstant(points[k].data());
        }
    }

    // Levenberg-Marquardt with the sparse Schur solver, quiet.
    static ceres::Solver::Options Options(int nIterations, double dTolerance)
    {
        ceres::Solver::Options o;
        o.linear_solver_type = ceres::SPARSE_SCHUR;
        o.max_num_iterations = nIterations;
        o.function_tolerance = dTolerance;
        o.gradient_tolerance = dTolerance;
        o.parameter_tolerance = dTolerance;
        o.logging_type = ceres::SILENT;
        return o;
    }
};

} // namespace qvtest
