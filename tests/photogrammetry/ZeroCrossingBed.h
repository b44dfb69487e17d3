// Zero-crossing rasters for the feature matching suites, made by scipy
// (gaussian_laplace, a sign change to the right or below, category 255) as
// LAN files of one byte per pixel with the header of their image; and the
// check of ground points against the normal pair's truth.
#pragma once

#include "NormalPairBed.h"
#include "QvTestSupport.h"
#include "TestBed.h"

#include "tin/TINPoints.h"

#include <cmath>
#include <string>

namespace qvtest {

// Writes <image stem>_0X.lan beside each LAN image given; the result of the
// script ("" when it ran).
inline std::string WriteZeroCrossings(const Scratch& dir, const std::vector<std::string>& images, double sigma = 2.0,
                                      double minStep = 2.0)
{
    const std::string script = R"(
import sys, numpy as np
from scipy.ndimage import gaussian_laplace
sigma, step = float(sys.argv[1]), float(sys.argv[2])
for src in sys.argv[3:]:
    raw = open(src, 'rb').read()
    hdr = raw[:128]
    cols = int.from_bytes(hdr[16:20], 'little', signed=True)
    rows = int.from_bytes(hdr[20:24], 'little', signed=True)
    img = np.frombuffer(raw[128:128 + cols * rows], np.uint8).reshape(rows, cols).astype(np.float64)
    L = gaussian_laplace(img, sigma)
    z = np.zeros((rows, cols), np.uint8)
    pos = L > 0
    h = (pos[:, :-1] != pos[:, 1:]) & (np.abs(L[:, :-1] - L[:, 1:]) >= step)
    v = (pos[:-1, :] != pos[1:, :]) & (np.abs(L[:-1, :] - L[1:, :]) >= step)
    z[:, :-1][h] = 255
    z[:-1, :][v] = 255
    stem = src[:src.rfind('.')]
    open(stem + '_0X.lan', 'wb').write(hdr[:6] + bytes([0, 0]) + hdr[8:] + z.tobytes())
)";
    std::vector<std::string> args{std::to_string(sigma), std::to_string(minStep)};
    args.insert(args.end(), images.begin(), images.end());
    const ProcessResult pr = RunPython(dir, script, args);
    return pr.exitCode == 0 ? std::string() : pr.output;
}

// The normal pair's zero-crossing rasters, made once per process.
inline const std::string& NormalBedZeroCrossings()
{
    static const std::string s_error = [] {
        const CNormalBed& nb = NormalBed();
        return WriteZeroCrossings(nb.dir, {nb.files.m_strLeft, nb.files.m_strRight});
    }();
    return s_error;
}

// Ground points of the normal pair projected back into both photos: how many
// lie where the right photo sees the left position, and how many of those
// within 1 px of the true conjugate.
struct CTruthScore {
    int nSeen = 0, nWithin = 0;
};

inline CTruthScore ScoreGroundPoints(const CTinPoints& pts, int nFirst = 0)
{
    const CNormalBed& nb = NormalBed();
    CTruthScore s;
    for (int i = nFirst; i < pts.GetCount(); ++i) {
        const TinPoint p = *pts.GetPoint(i);
        const CVec3 P{p.x, p.y, p.z};
        double lc = 0, lr = 0, rc = 0, rr = 0, tc = 0, tr = 0;
        if (!nb.pair.m_left.GroundToPixel(P, &lc, &lr) || !nb.pair.m_right.GroundToPixel(P, &rc, &rr)
            || !nb.Truth(lc, lr, &tc, &tr))
            continue;
        ++s.nSeen;
        s.nWithin += std::fabs(rc - tc) <= 1.0 && std::fabs(rr - tr) <= 1.0;
    }
    return s;
}

} // namespace qvtest
