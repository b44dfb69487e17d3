// One image measurement of a photo project: a control ('c') or pass ('p')
// point measured in one photo.
#pragma once

#include "numerics/Points.h"

class CImagePoint {
public:
    char m_cType = 'p';          // 'p' pass point, 'c' control point
    char m_szName[15] = {};      // point name, zero-terminated
    CPoint2D m_ptPixel;          // frame pixel (x column, y row); unset by default
    int m_nGroundIndex = -1;     // index of its ground point in the project
};
