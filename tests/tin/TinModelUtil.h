// Builders of small TIN models for the location, filter and region tests:
// regular grids of a height function, Delaunay TINs of scattered points, and
// loading corner records the way the commands do.
#pragma once

#include "tin/TIN.h"
#include "tin/TINPoints.h"
#include "tin/Triangulate.h"
#include "TinTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace tinmodel {

// Loads corner records (three per triangle) through a TIN file, as the
// commands do (read, then index); the store result, or the read result less
// 100 when reading failed.
inline int Load(CTin& tin, const std::vector<TinPoint>& corners, const tintest::ScratchDir& dir,
                const std::string& name = "model.tin")
{
    const std::string path = dir.File(name);
    tintest::WriteBytes(path, tintest::TinBytes(corners));
    testing::internal::CaptureStdout();
    const int r = tin.ReadTinFile(path);
    testing::internal::GetCapturedStdout();
    return r != 0 ? r - 100 : tin.IndexTinFile(path);
}

// A regular grid of cols x rows points spaced step apart from (x0, y0), two
// counter-clockwise triangles a square (split along the rising diagonal),
// heights from z(x, y); point (i, j) has id j cols + i.
inline std::vector<TinPoint> GridCorners(int cols, int rows, double step, const std::function<double(double, double)>& z,
                                         double x0 = 0.0, double y0 = 0.0)
{
    std::vector<TinPoint> c;
    auto P = [&](int i, int j) {
        const double x = x0 + i * step, y = y0 + j * step;
        return TinPoint{j * cols + i, x, y, z(x, y), 1.0};
    };
    for (int j = 0; j + 1 < rows; ++j)
        for (int i = 0; i + 1 < cols; ++i) {
            c.push_back(P(i, j));
            c.push_back(P(i + 1, j));
            c.push_back(P(i + 1, j + 1));
            c.push_back(P(i, j));
            c.push_back(P(i + 1, j + 1));
            c.push_back(P(i, j + 1));
        }
    return c;
}

// The Delaunay triangulation of the points (their ids kept) as corner
// records, through the point set's triangulator.
inline std::vector<TinPoint> DelaunayCorners(const std::vector<TinPoint>& pts)
{
    CTinPoints set(int(pts.size()));
    for (int i = 0; i < int(pts.size()); ++i)
        set.SetPoint(pts[std::size_t(i)].id, pts[std::size_t(i)].x, pts[std::size_t(i)].y, pts[std::size_t(i)].z,
                     pts[std::size_t(i)].w, i);
    triangulateio out;
    std::memset(&out, 0, sizeof out);
    std::vector<TinPoint> corners;
    if (!set.Triangulate(nullptr, nullptr, &out))
        return corners;
    for (int k = 0; k < 3 * out.numberoftriangles; ++k)
        corners.push_back(pts[std::size_t(out.trianglelist[k])]);
    set.FreeTriangulation(&out);
    return corners;
}

} // namespace tinmodel
