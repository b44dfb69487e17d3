// Feeds arbitrary bytes to the orientation file reader. Whatever it accepts
// holds finite values only, and the writer's text of those values is read
// back to the same values (six decimals kept).
#include "photogrammetry/OrientationFile.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Require(bool ok)
{
    if (!ok)
        std::abort();
}

// Indices 0 to 17 are always set; 18 and 19 are the ground pixel fields, checked only when
// bHasGroundPixel is set.
const double* Field(const COrientationValues& v, int k)
{
    const double* f[] = {&v.dFocal, &v.dXs, &v.dYs, &v.dZs, &v.dOmegaDeg, &v.dPhiDeg, &v.dKappaDeg,
                         &v.dLine5[0], &v.dLine5[1], &v.dLine5[2], &v.a[0], &v.a[1], &v.a[2],
                         &v.b[0], &v.b[1], &v.b[2], &v.dX0, &v.dY0, &v.dGroundPixelX, &v.dGroundPixelY};
    return f[k];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    COrientationValues v;
    // A sentinel: a refused parse must leave it at -1.
    v.dFocal = -1.0;
    int r;
    // Empty input goes through tmpfile, as fmemopen may refuse size zero; it must be a format
    // error.
    if (size == 0) {
        std::FILE* fp = std::tmpfile();
        Require(fp != nullptr);
        r = ParseOrientationFile(fp, &v);
        std::fclose(fp);
        Require(r == ORN_ERR_FORMAT);
        return 0;
    }
    std::FILE* fp = ::fmemopen(const_cast<std::uint8_t*>(data), size, "r");
    Require(fp != nullptr);
    r = ParseOrientationFile(fp, &v);
    std::fclose(fp);
    Require(r == ORN_OK || r == ORN_ERR_FORMAT);
    if (r != ORN_OK) {
        Require(v.dFocal == -1.0);   // untouched
        return 0;
    }
    // Twenty fields with a ground pixel, otherwise eighteen.
    const int n = v.bHasGroundPixel ? 20 : 18;
    for (int k = 0; k < n; ++k)
        Require(std::isfinite(*Field(v, k)));

    // A path with blanks must still yield text the parser accepts.
    const std::string text = FormatOrientationFile(v, "path with blanks.lan", "label");
    std::FILE* back = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    Require(back != nullptr);
    COrientationValues w;
    Require(ParseOrientationFile(back, &w) == ORN_OK);
    std::fclose(back);
    // The written text always has the ground pixel; fields the input lacked are compared against
    // 0.0.
    Require(w.bHasGroundPixel);
    for (int k = 0; k < 20; ++k) {
        const double a = k < n ? *Field(v, k) : 0.0;
        const double b = *Field(w, k);
        Require(std::fabs(a - b) <= 5e-7 + 1e-15 * std::fabs(a));
    }
    return 0;
}
