// Photo models of the test bed's photos for the geometry suites: orientation
// files written by the test bed and read by the photo model, rasters
// rendered only where a test asks for them, and the test bed's own
// least-squares intersection of rays (independent of the program's).
#pragma once

#include "photogrammetry/AerialPhoto.h"

#include "QvTestSupport.h"
#include "TestBed.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

namespace qvtest {

// The photo's orientation file read into a new model; with bRaster the
// rendered raster too (the LAN file keeps the frame window's origin).
inline std::unique_ptr<CAerialPhoto> LoadBedPhoto(const CTestBed& bed, int i, const Scratch& dir, bool bRaster = false)
{
    const CTestPhoto& p = bed.Photo(i);
    std::string lan = dir.File(p.m_strName + ".lan");
    const std::string orn = dir.File(p.m_strName + ".orn");
    if (bRaster) {
        lan = bed.WritePhoto(i, dir.Path().string());
    } else {
        EXPECT_TRUE(bed.WriteOrientation(i, orn, lan));
    }
    auto photo = std::make_unique<CAerialPhoto>();
    EXPECT_EQ(photo->LoadOrientation(orn), 1);
    if (bRaster) {
        EXPECT_EQ(photo->OpenImage(lan), 1);
    }
    photo->m_strImagePath = lan;
    return photo;
}

// A photo looking straight down from (Xs, Ys, Zs): focal length f, square
// pixels of size px, the principal point at pixel (c0, r0), row downwards.
inline void MakeNadir(CAerialPhoto& p, double Xs, double Ys, double Zs, double f, double px, double c0, double r0)
{
    const double v[9] = {f, 0.0, 0.0, Xs, Ys, Zs, 0.0, 0.0, 0.0};
    p.SetOrientation(v);
    double** I = p.m_mInterior;
    I[0][0] = px, I[0][1] = 0.0, I[0][2] = -px * c0;
    I[1][0] = 0.0, I[1][1] = -px, I[1][2] = px * r0;
    I[2][0] = 0.0, I[2][1] = 0.0, I[2][2] = -f;
    ASSERT_EQ(p.UpdateMatrices(), 1);
}

inline CVec3 Sub(const CVec3& a, const CVec3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

inline double Dot(const CVec3& a, const CVec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Distance of P from the ray C + t d.
inline double DistanceToRay(const CVec3& P, const CVec3& C, const CVec3& d)
{
    const CVec3 v = Sub(P, C);
    const double t = Dot(v, d) / Dot(d, d);
    const CVec3 q{v.x - t * d.x, v.y - t * d.y, v.z - t * d.z};
    return std::sqrt(Dot(q, q));
}

// The point nearest (least squares) to rays Ci + t di: for two skew rays the
// midpoint of their common perpendicular. Solved by Cramer's rule on
// sum (I - u u^T) P = sum (I - u u^T) C with unit u.
inline CVec3 LeastSquaresPoint(const CVec3* C, const CVec3* d, int n)
{
    double A[3][3] = {}, b[3] = {};
    for (int k = 0; k < n; ++k) {
        const double len = std::sqrt(Dot(d[k], d[k]));
        const double u[3] = {d[k].x / len, d[k].y / len, d[k].z / len};
        const double c[3] = {C[k].x, C[k].y, C[k].z};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const double m = (i == j ? 1.0 : 0.0) - u[i] * u[j];
                A[i][j] += m;
                b[i] += m * c[j];
            }
    }
    auto det = [](double M[3][3]) {
        return M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) - M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0])
               + M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0]);
    };
    const double D = det(A);
    double out[3];
    for (int k = 0; k < 3; ++k) {
        double M[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                M[i][j] = j == k ? b[i] : A[i][j];
        out[k] = det(M) / D;
    }
    return {out[0], out[1], out[2]};
}

// The test bed's intersection of two frame pixels of two photos.
inline CVec3 BedIntersect(const CTestPhoto& a, double ca, double ra, const CTestPhoto& b, double cb, double rb)
{
    const CVec3 C[2] = {a.m_C, b.m_C};
    const CVec3 d[2] = {a.RayDirection(ca, ra), b.RayDirection(cb, rb)};
    return LeastSquaresPoint(C, d, 2);
}

// The default block's photos and DEM, each written the first time a test
// of the program asks for it (rendering costs), removed when the program
// ends.
class CRenderedBed {
public:
    CTestBed bed;
    std::filesystem::path dir;

    CRenderedBed()
    {
        dir = std::filesystem::temp_directory_path() / ("qvbed_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    ~CRenderedBed()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    CRenderedBed(const CRenderedBed&) = delete;
    CRenderedBed& operator=(const CRenderedBed&) = delete;

    // The photo's LAN file (its orientation file beside it).
    const std::string& Lan(int i) const
    {
        std::string& lan = m_lan[static_cast<std::size_t>(i)];
        if (lan.empty())
            lan = bed.WritePhoto(i, dir.string());
        return lan;
    }
    const std::string& Dem() const
    {
        if (m_dem.empty())
            m_dem = bed.WriteDem(dir.string());
        return m_dem;
    }
    // A photo model with its orientation and raster.
    std::unique_ptr<CAerialPhoto> Photo(int i) const
    {
        const std::string& lan = Lan(i);
        auto p = std::make_unique<CAerialPhoto>();
        EXPECT_EQ(p->LoadOrientation(dir.string() + "/" + bed.Photo(i).m_strName + ".orn"), 1);
        EXPECT_EQ(p->OpenImage(lan), 1);
        p->m_strImagePath = lan;
        return p;
    }

private:
    mutable std::string m_lan[6];
    mutable std::string m_dem;
};

inline const CRenderedBed& RenderedBed()
{
    static const CRenderedBed s_bed;
    return s_bed;
}

// The centre of a target's dark cross in band 0 near raster position (col,
// row): the centroid of the pixels within half of the rounded position,
// each weighing the plate's grey less its value (the bright plate weighs
// nothing, bars partly covered weigh by their cover). half must stay inside
// the plate. False when the window leaves the raster or holds no cross.
inline bool MeasureCross(const CErdasImage& img, double col, double row, int half, double* pCol, double* pRow,
                         double plateGrey = 235.0)
{
    const int c0 = static_cast<int>(std::lround(col)), r0 = static_cast<int>(std::lround(row));
    if (c0 - half < 0 || r0 - half < 0 || c0 + half >= img.GetSize().cx || r0 + half >= img.GetSize().cy)
        return false;
    double sw = 0.0, sc = 0.0, sr = 0.0;
    for (int r = r0 - half; r <= r0 + half; ++r)
        for (int c = c0 - half; c <= c0 + half; ++c) {
            double v = 0.0;
            img.GetPixel(0, r, c, &v);
            const double w = std::max(0.0, plateGrey - v);
            sw += w;
            sc += w * c;
            sr += w * r;
        }
    if (!(sw > 0.0))
        return false;
    *pCol = sc / sw;
    *pRow = sr / sw;
    return true;
}

} // namespace qvtest
