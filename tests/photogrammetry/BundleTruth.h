// The collinearity model as the photogrammetry tests compute it on their
// own (rotation from the three elementary rotations, R = R3(kappa)
// R2(phi) R1(omega)), written once as a template so that Ceres can
// differentiate it, and helpers that set a photo model from the test bed.
#pragma once

#include "photogrammetry/AerialPhoto.h"

#include "TestBed.h"

#include <cmath>

namespace qvtest {

// Photo coordinates (x, y) of the ground point P seen by a photo with
// exterior e = (omega, phi, kappa, Xs, Ys, Zs) (radians) and interior
// (f, x0, y0): x = x0 - f U / W, y = y0 - f V / W.
template <typename T>
void CollinearityModel(const T* e, const T* P, double f, double x0, double y0, T* xy)
{
    using std::cos;
    using std::sin;
    const T co = cos(e[0]), so = sin(e[0]), cp = cos(e[1]), sp = sin(e[1]), ck = cos(e[2]), sk = sin(e[2]);
    // R1(omega), R2(phi), R3(kappa) as rotations of the axes.
    const T R1[9] = {T(1), T(0), T(0), T(0), co, so, T(0), -so, co};
    const T R2[9] = {cp, T(0), -sp, T(0), T(1), T(0), sp, T(0), cp};
    const T R3[9] = {ck, sk, T(0), -sk, ck, T(0), T(0), T(0), T(1)};
    T R21[9], R[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            R21[3 * i + j] = R2[3 * i] * R1[j] + R2[3 * i + 1] * R1[3 + j] + R2[3 * i + 2] * R1[6 + j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            R[3 * i + j] = R3[3 * i] * R21[j] + R3[3 * i + 1] * R21[3 + j] + R3[3 * i + 2] * R21[6 + j];
    const T d[3] = {P[0] - e[3], P[1] - e[4], P[2] - e[5]};
    const T U = R[0] * d[0] + R[1] * d[1] + R[2] * d[2];
    const T V = R[3] * d[0] + R[4] * d[1] + R[5] * d[2];
    const T W = R[6] * d[0] + R[7] * d[1] + R[8] * d[2];
    xy[0] = T(x0) - T(f) * U / W;
    xy[1] = T(y0) - T(f) * V / W;
}

constexpr double kDegToRad = 3.141592653589793 / 180.0;

// The exterior orientation of a test bed photo in radians.
inline void BedExterior(const CTestPhoto& p, double e[6])
{
    e[0] = p.m_dOmegaDeg * kDegToRad;
    e[1] = p.m_dPhiDeg * kDegToRad;
    e[2] = p.m_dKappaDeg * kDegToRad;
    e[3] = p.m_C.x;
    e[4] = p.m_C.y;
    e[5] = p.m_C.z;
}

// A photo model with the test bed photo's camera and orientation (no file).
inline void SetBedPhoto(const CTestPhoto& p, CAerialPhoto* photo)
{
    const CTestCamera& c = p.m_cam;
    photo->m_dFocal = c.m_dFocal;
    photo->m_dX0 = c.m_dX0;
    photo->m_dY0 = c.m_dY0;
    double** I = photo->m_mInterior;
    I[0][0] = c.a[0], I[0][1] = c.a[1], I[0][2] = c.a[2] - c.m_dX0;
    I[1][0] = c.b[0], I[1][1] = c.b[1], I[1][2] = c.b[2] - c.m_dY0;
    I[2][0] = 0.0, I[2][1] = 0.0, I[2][2] = -c.m_dFocal;
    double e[6];
    BedExterior(p, e);
    photo->m_dOmega = e[0], photo->m_dPhi = e[1], photo->m_dKappa = e[2];
    photo->m_dXs = e[3], photo->m_dYs = e[4], photo->m_dZs = e[5];
    photo->UpdateMatrices();
}

} // namespace qvtest
