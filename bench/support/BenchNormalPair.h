// The test bed's normal pair at a size of the benchmark's choosing, written
// as LAN and orientation files ("left", "right") into a scratch folder (in
// memory when /dev/shm exists) that is removed afterwards; the rendered
// rasters are kept for the peers.
#pragma once

#include "TestBed.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace qvbench {

struct CBenchNormalPair {
    std::filesystem::path dir;
    std::string left, right;                          // the LAN files
    std::vector<std::uint8_t> pxLeft, pxRight;        // their pixels, row-major
    int nCols = 0, nRows = 0;
    int nOffset = 0;     // the column offset of the terrain's mean height: minus the base in pixels
    double dGsd = 0.0;   // the left photo's ground pixel size

    CBenchNormalPair(const std::string& prefix, int nSide, double dPixel)
    {
        const std::filesystem::path base = std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                                                : std::filesystem::temp_directory_path();
        dir = base / (prefix + "_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        const qvtest::CTestBed bed;
        qvtest::CNormalPairOptions o;
        o.m_nCols = o.m_nRows = nSide;
        o.m_dPixel = dPixel;
        const qvtest::CTestNormalPair pair = bed.MakeNormalPair(o);
        for (const auto* photo : {&pair.m_left, &pair.m_right}) {
            const bool bLeft = photo == &pair.m_left;
            const std::string stem = (dir / (bLeft ? "left" : "right")).string();
            std::vector<std::uint8_t>& px = bLeft ? pxLeft : pxRight;
            px = qvtest::RenderPhoto(bed.Scene(), *photo);
            qvtest::WriteLanBytes(stem + ".lan", px, photo->m_nCols, photo->m_nRows);
            qvtest::WriteTextFile(stem + ".orn", photo->OrientationText(stem + ".lan", "bench"));
        }
        left = (dir / "left.lan").string();
        right = (dir / "right.lan").string();
        nCols = pair.m_left.m_nCols;
        nRows = pair.m_left.m_nRows;
        dGsd = pair.m_left.m_dGroundPixel;
        nOffset = -static_cast<int>(std::lround((pair.m_right.m_C.x - pair.m_left.m_C.x) / dGsd));
    }
    ~CBenchNormalPair()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    CBenchNormalPair(const CBenchNormalPair&) = delete;
    CBenchNormalPair& operator=(const CBenchNormalPair&) = delete;
};

} // namespace qvbench
