// One image measurement of a photo project: a control ('c') or pass ('p')
// point measured in one photo.
#pragma once

#include "numerics/Points.h"

#include <cstring>
#include <string_view>

// The longest point name of a project (its record holds the terminator too).
inline constexpr std::size_t kPointNameMax = 14;

class CImagePoint {
public:
    char m_cType = 'p';          // 'p' pass point, 'c' control point
    char m_szName[15] = {};      // point name, zero-terminated
    CPoint2D m_ptPixel;          // frame pixel (x column, y row); unset by default
    int m_nGroundIndex = -1;     // index of its ground point in the project

    // Takes a name of at most 14 characters; false (name untouched) for a
    // longer one or one holding a NUL.
    bool SetName(std::string_view name)
    {
        if (name.size() > kPointNameMax || name.find('\0') != std::string_view::npos)
            return false;
        std::memset(m_szName, 0, sizeof m_szName);
        std::memcpy(m_szName, name.data(), name.size());
        return true;
    }
};
