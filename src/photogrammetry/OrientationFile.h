// The orientation file (".orn"): the interior and exterior orientation of
// one photo as nine lines of text.
//
//   1  "ORIENTATION <image path> <label>"   read whole and discarded
//   2  focal length f
//   3  Xs Ys Zs                              projection centre
//   4  omega phi kappa                       degrees
//   5  frame width, 0, 0                     read and discarded
//   6  a0 a1 a2     photo x = a0 col + a1 row + a2 (full photo coordinates)
//   7  b0 b1 b2     photo y = b0 col + b1 row + b2
//   8  x0 y0                                 principal point
//   9  ground pixel size x y                 optional
//
// Values are separated by blanks, tabs or line ends and read in the C
// locale; the writer prints six decimals. This unit only reads and formats
// the text; CAerialPhoto turns the values into its members and matrices.
#pragma once

#include <cstdio>
#include <string>

// Result codes of the orientation readers.
enum OrientationFileResult : int {
    ORN_OK = 1,
    ORN_ERR_OPEN = -1,      // no stream, an empty path, or a file that cannot be opened
    ORN_ERR_FORMAT = -2,    // fewer than eight value lines, a value that is not a finite number,
                            // or a ninth line that does not hold two numbers
    ORN_ERR_SINGULAR = -3,  // the interior orientation cannot be inverted (f = 0, a degenerate affine)
};

// The values of one orientation file, as they stand in the file.
struct COrientationValues {
    double dFocal = 0.0;
    double dXs = 0.0, dYs = 0.0, dZs = 0.0;
    double dOmegaDeg = 0.0, dPhiDeg = 0.0, dKappaDeg = 0.0;
    double dLine5[3] = {0.0, 0.0, 0.0};   // frame width, 0, 0 (information only)
    double a[3] = {0.0, 0.0, 0.0};        // pixel-to-photo x affine
    double b[3] = {0.0, 0.0, 0.0};        // pixel-to-photo y affine
    double dX0 = 0.0, dY0 = 0.0;
    bool bHasGroundPixel = false;          // line 9 was present
    double dGroundPixelX = 0.0, dGroundPixelY = 0.0;
};

// Reads an orientation file from an open text stream. Line 1 is skipped
// whole (an image path with blanks shifts nothing); then the 18 values of
// lines 2 to 8, each a whole, finite number; then, when anything but white
// space follows, the two ground pixel sizes of line 9 (text after them is
// ignored). ORN_OK with *out filled; ORN_ERR_OPEN for a null stream;
// ORN_ERR_FORMAT for a short or malformed file (*out untouched). A value may
// be up to 511 characters long; a longer word is malformed.
int ParseOrientationFile(std::FILE* fp, COrientationValues* out);

// The nine lines exactly as the writer prints them:
//   "%s %s %s\n" "ORIENTATION", image path, label
//   "\t%f\n" f;  "\t%lf\t%lf\t%lf\n" for lines 3 to 7;  "%lf %lf\n" for 8 and 9.
// Line 9 is always written (bHasGroundPixel is not consulted).
std::string FormatOrientationFile(const COrientationValues& v, const std::string& strImagePath,
                                  const std::string& strLabel);
