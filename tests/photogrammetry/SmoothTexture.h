// A band-limited texture as a function of continuous image position (a sum
// of sinusoids of wavelengths from 7 to 24 pixels, or a given range), for
// pairs whose right image is the left one under a known mapping.
#pragma once

#include "WindowTestSupport.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace qvtest {

class CSmoothTexture {
public:
    // Grey values lo .. hi (about).
    explicit CSmoothTexture(unsigned seed, double lo = 40.0, double hi = 210.0, double shortest = 7.0,
                            double longest = 24.0)
        : m_dMid((lo + hi) / 2)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> angle(0.0, 2.0 * M_PI), wave(shortest, longest);
        for (int k = 0; k < kWaves; ++k) {
            const double a = angle(rng), f = 2.0 * M_PI / wave(rng);
            m_w[k] = {f * std::cos(a), f * std::sin(a), angle(rng)};
        }
        m_dAmp = (hi - lo) / 2 / std::sqrt(double(kWaves)) / 1.6;
    }
    double operator()(double x, double y) const
    {
        double s = 0.0;
        for (const Wave& w : m_w)
            s += std::sin(w.fx * x + w.fy * y + w.phase);
        return m_dMid + m_dAmp * s;
    }
    // The texture at pixel centres, through a grey mapping, rounded to bytes.
    template <class F> CBytes Render(int cols, int rows, F map) const
    {
        CBytes b{cols, rows, std::vector<std::uint8_t>(std::size_t(cols) * std::size_t(rows))};
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                b.at(c, r) = ToByte(map(c, r));
        return b;
    }
    CBytes Render(int cols, int rows) const
    {
        return Render(cols, rows, [this](double x, double y) { return (*this)(x, y); });
    }
    static std::uint8_t ToByte(double v)
    {
        return static_cast<std::uint8_t>(std::lround(std::min(255.0, std::max(0.0, v))));
    }

private:
    static constexpr int kWaves = 12;
    struct Wave {
        double fx, fy, phase;
    };
    Wave m_w[kWaves];
    double m_dMid, m_dAmp;
};

} // namespace qvtest
