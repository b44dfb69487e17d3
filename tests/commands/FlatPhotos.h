// Small oriented photos for the photo commands' tests: vertical frame
// photos of one grey value over flat ground, with their orientation files,
// and a flat DEM. A photo of c x r pixels of size dPixel (mm) with focal
// length f (mm) at height H over the ground sees cells of dPixel H / f
// metres, centred below its projection centre.
#pragma once

#include "TestBed.h"

#include "platform/CLocale.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

struct CFlatPhoto {
    int nCols = 40;
    int nRows = 20;
    double dPixel = 0.1;                 // mm
    double dFocal = 100.0;               // mm
    double X = 0.0, Y = 0.0, Z = 1000.0; // projection centre
    double dOmegaDeg = 0.0, dPhiDeg = 0.0, dKappaDeg = 0.0;
    double dOffsetY = 0.0;               // mm added to every photo y (moves the image plane's rows)
    std::uint8_t nGrey = 100;

    // The test bed's photo of these values: principal point 0, pixel
    // (col, row) at photo (s (col - c/2), -s (row - r/2) + offset).
    CTestPhoto Photo(const std::string& strName) const
    {
        CTestPhoto p;
        p.m_strName = strName;
        p.m_cam.m_dFocal = dFocal;
        p.m_cam.a[0] = dPixel, p.m_cam.a[1] = 0.0, p.m_cam.a[2] = -dPixel * nCols / 2.0;
        p.m_cam.b[0] = 0.0, p.m_cam.b[1] = -dPixel, p.m_cam.b[2] = dPixel * nRows / 2.0 + dOffsetY;
        p.m_cam.m_nFrameCols = nCols;
        p.m_cam.m_nFrameRows = nRows;
        p.m_C = {X, Y, Z};
        p.m_dOmegaDeg = dOmegaDeg, p.m_dPhiDeg = dPhiDeg, p.m_dKappaDeg = dKappaDeg;
        p.m_dGroundPixel = dPixel * Z / dFocal;
        p.m_nCols = nCols, p.m_nRows = nRows;
        return p;
    }

    // <stem>.lan and the orientation file <stem><ornSuffix>; the .lan path.
    std::string Write(const std::string& strStem, const std::string& strOrnSuffix = ".orn") const
    {
        const std::string lan = strStem + ".lan";
        WriteLanBytes(lan, std::vector<std::uint8_t>(std::size_t(nCols) * std::size_t(nRows), nGrey), nCols, nRows);
        WriteTextFile(strStem + strOrnSuffix, Photo(strStem).OrientationText(lan, "RightPhoto"));
        return lan;
    }
};

// A flat DEM of height z: cols x rows float cells of the given size, its
// north-west corner at (x0, y1).
inline std::string WriteFlatDem(const std::string& strPath, double x0, double y1, int nCols, int nRows, double dCell,
                                float z = 0.0f)
{
    WriteLanFloats(strPath, std::vector<float>(std::size_t(nCols) * std::size_t(nRows), z), nCols, nRows, x0, y1, dCell,
                   -dCell);
    return strPath;
}

} // namespace qvtest
