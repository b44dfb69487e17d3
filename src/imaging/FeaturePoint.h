// An image feature: a position with the numbers that describe the grey
// values around it (its descriptor), kept in lists and feature files.
#pragma once

#include <cstdio>
#include <vector>

class FeaturePoint {
public:
    FeaturePoint() = default;
    ~FeaturePoint() = default;
    FeaturePoint(const FeaturePoint&) = default;
    FeaturePoint& operator=(const FeaturePoint&) = default;
    FeaturePoint(FeaturePoint&&) noexcept = default;
    FeaturePoint& operator=(FeaturePoint&&) noexcept = default;

    // Sum of squared differences of the descriptors over the other's length
    // (no square root); 0.0 for no other feature; the largest double when
    // this descriptor is shorter than the other's.
    double DescriptorDistance(const FeaturePoint* pOther) const;

    // Writes this feature as the feature file holds it: "%f %f" x, y,
    // " %f %f\n" scale, response, then the descriptor values " %f" with a
    // line break before each value whose index is a positive multiple of 20
    // (but never before the last), the last value followed by "\n". Numbers
    // in the C locale. 1, or -1 when a write fails.
    int WriteText(std::FILE* pFile) const;
    // Reads one feature as written above with nLength descriptor values,
    // appended to the descriptor. Any white space separates the numbers.
    // 1; -1 when a number is missing or malformed (the feature may then hold
    // part of what was read).
    int ReadText(std::FILE* pFile, int nLength);

    int m_nId = -1;           // running number in its list
    double m_dY = 0.0;        // row, 0 at the top
    double m_dX = 0.0;        // column
    double m_dScale = 0.0;
    double m_dResponse = 0.0;
    std::vector<double> m_descriptor;
};
