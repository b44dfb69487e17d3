// Synthetic epipolar pairs of known integer disparity for the dense
// matchers, and the scoring of a disparity raster against their truth.
#pragma once

#include "QvTestSupport.h"
#include "TestBed.h"
#include "WindowTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace qvtest {

// A right image and the left one warped from it: left (r, c) = right (r -
// nRowShift, c - D(r, c)). D is a constant ground (nGround), a raised box
// (nGround + 8, rows 30 % .. 75 %, columns 35 % .. 55 % of the image) and a
// slope from nGround to nGround + 5 in steps of one every ten columns from
// 65 % of the width. A left pixel is seen when no pixel nearer the camera
// (larger disparity) shows its right pixel.
struct CKnownPair {
    CBytes left, right;
    std::vector<int> D;
    std::vector<std::uint8_t> seen;
    int nRowShift = 0;

    int cols() const { return left.cols; }
    int rows() const { return left.rows; }
    int Disp(int r, int c) const { return D[std::size_t(r) * std::size_t(cols()) + std::size_t(c)]; }
    bool Seen(int r, int c) const { return seen[std::size_t(r) * std::size_t(cols()) + std::size_t(c)] != 0; }
    // Seen, with the same disparity all over the window around it (w x h)
    // and one pixel beyond: more than half a window from any depth edge.
    bool Constant(int r, int c, int w, int h) const
    {
        if (!Seen(r, c))
            return false;
        for (int i = r - h / 2 - 1; i <= r + h / 2 + 1; ++i)
            for (int j = c - w / 2 - 1; j <= c + w / 2 + 1; ++j) {
                if (i < 0 || j < 0 || i >= rows() || j >= cols())
                    return false;
                if (Disp(i, j) != Disp(r, c) || !Seen(i, j))
                    return false;
            }
        return true;
    }
};

// bIid: grey values drawn independently (1..255); otherwise the smooth
// 3 x 3 box texture of the window suites.
// bShapes false: the ground alone.
inline CKnownPair MakeKnownPair(int cols, int rows, int nGround, int nRowShift, bool bIid, unsigned seed,
                                bool bShapes = true)
{
    CKnownPair p;
    p.nRowShift = nRowShift;
    if (bIid) {
        std::mt19937 gen(seed);
        p.right = CBytes{cols, rows, std::vector<std::uint8_t>(std::size_t(cols) * std::size_t(rows))};
        for (auto& v : p.right.px)
            v = static_cast<std::uint8_t>(1 + gen() % 255);
    } else {
        p.right = Texture(cols, rows, seed);
        for (auto& v : p.right.px)
            v = std::max<std::uint8_t>(v, 1);
    }
    p.D.assign(std::size_t(cols) * std::size_t(rows), nGround);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            int d = nGround;
            if (!bShapes)
                ;
            else if (r >= rows * 30 / 100 && r < rows * 75 / 100 && c >= cols * 35 / 100 && c < cols * 55 / 100)
                d = nGround + 8;
            else if (c >= cols * 65 / 100)
                d = nGround + std::min(5, (c - cols * 65 / 100) / 10);
            p.D[std::size_t(r) * std::size_t(cols) + std::size_t(c)] = d;
        }
    p.left = CBytes{cols, rows, std::vector<std::uint8_t>(p.right.px.size(), 1)};
    p.seen.assign(p.right.px.size(), 0);
    std::mt19937 fill(seed + 1);
    std::vector<int> nearest(static_cast<std::size_t>(cols));
    for (int r = 0; r < rows; ++r) {
        const int rr = r - nRowShift;
        std::fill(nearest.begin(), nearest.end(), -1);
        for (int c = 0; c < cols; ++c) {
            const int rc = c - p.Disp(r, c);
            if (rc >= 0 && rc < cols)
                nearest[std::size_t(rc)] = std::max(nearest[std::size_t(rc)], p.Disp(r, c));
        }
        for (int c = 0; c < cols; ++c) {
            const int rc = c - p.Disp(r, c);
            if (rr < 0 || rr >= rows || rc < 0 || rc >= cols) {
                p.left.at(c, r) = static_cast<std::uint8_t>(1 + fill() % 255);
                continue;
            }
            p.left.at(c, r) = p.right.at(rc, rr);
            p.seen[std::size_t(r) * std::size_t(cols) + std::size_t(c)] = nearest[std::size_t(rc)] == p.Disp(r, c);
        }
    }
    return p;
}

// A disparity result scored over a set of pixels: the share exactly right,
// the share off by more than one pixel or missing, and the mean error of
// those given.
struct CDispScore {
    int n = 0, nExact = 0, nBad = 0, nGiven = 0;
    double dSumErr = 0.0;
    double Exact() const { return n ? double(nExact) / n : 0.0; }
    double BadRate() const { return n ? double(nBad) / n : 0.0; }
    double MeanError() const { return nGiven ? dSumErr / nGiven : 0.0; }
    std::string Text() const
    {
        std::ostringstream s;
        s.precision(4);
        s << 100.0 * Exact() << " % exact, " << 100.0 * BadRate() << " % bad (> 1 px or none), mean error "
          << MeanError() << " px over " << n << " pixels";
        return s.str();
    }
};

// disparity(r, c) gives NaN for none.
inline CDispScore ScoreDisparity(const CKnownPair& p, const std::function<bool(int, int)>& evaluated,
                                 const std::function<double(int, int)>& disparity)
{
    CDispScore s;
    for (int r = 0; r < p.rows(); ++r)
        for (int c = 0; c < p.cols(); ++c) {
            if (!evaluated(r, c))
                continue;
            ++s.n;
            const double d = disparity(r, c);
            const double err = std::fabs(d - p.Disp(r, c));
            s.nExact += err == 0.0;
            s.nBad += !(err <= 1.0);
            if (!std::isnan(d)) {
                ++s.nGiven;
                s.dSumErr += err;
            }
        }
    return s;
}

} // namespace qvtest
