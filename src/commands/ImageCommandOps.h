// The pixel work of the image utility and feature commands, apart from their
// dialogs so that tests and benchmarks can run it on images in memory:
// subsampling, scaling to 16 bits, the difference of two images in the
// pixel type's own width, and the 3 x 3 contrast scan of Features > Points.
#pragma once

#include "erdasimg/ErdasImage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

// The output of Sample Image: every band's pixel (r N, c N) copied byte for
// byte to (r, c), for r below IROWS / N and c below ICOLS / N; made by
// CErdasImage::CreateSampledFromImage: the input's header with those sizes,
// the map origin the input's and the cell terms times N (each output cell
// covers the N x N input cells from the one it copies). 1; -1 when N is
// below 2 or leaves no row or column (nothing made); -2 when the output
// cannot be had (after the image's out-of-memory message).
int SampleImage(const CErdasImage& in, int nFactor, CErdasImage* pOut);

// The output of Scale Pixel Value: signed 16-bit pixels, each the input
// value divided by F, truncated toward zero and clamped to -32768 .. 32767
// (NaN gives 0); made by CErdasImage::CreateFromImage with pixel type 3 (the
// input's header and exact map geometry). 1; -1 for F below 1 or an input without
// pixels; -2 as SampleImage.
int ScalePixelValues(const CErdasImage& in, int nDivisor, CErdasImage* pOut);

// The difference first - second of n pixels of pack type nPack, each taken
// in the type's own width: integer types wrap around (bytes modulo 256,
// 16-bit types modulo 65536, 32-bit types modulo 2^32), floats subtract in
// their precision. Pack codes outside 0 .. 7 are single bytes.
void DifferencePixels(int nPack, const unsigned char* pA, const unsigned char* pB, unsigned char* pOut, std::size_t n);

// The output of Difference Image: made by CErdasImage::CreateFromImage from
// the first (its header and exact map geometry);
// per band and row the difference of the first's row and the second's row
// of the same index (the second read with its own column count). 1; -1 when the pixel types differ
// or the second has fewer bands, rows or columns than the first (nothing
// made); -2 as SampleImage.
int DifferenceImages(const CErdasImage& a, const CErdasImage& b, CErdasImage* pOut);

// True when band 0 holds one byte per pixel (pack codes 0 and 1, and the
// codes outside 0 .. 7 that are kept as bytes).
bool IsByteRaster(const CErdasImage& img);

// The contrast scan of Features > Points on band 0 of a byte raster: every
// pixel (c, r) with 1 <= r <= IROWS - 2 and 1 <= c <= ICOLS - 2 for which
// CErdasImage::TestContrast3x3(c, r, threshold) is above 0 is appended to
// xy as c, r (doubles), rows top first. The result equals calling the test
// at every position, found through the 3 x 3 maximum and minimum and the
// least brighter and greatest darker neighbour value that pass for each
// centre value. 1; -1 for a raster that is not of bytes (nothing appended).
int FindContrastPoints(const CErdasImage& img, double threshold, std::vector<double>* pXY);

} // namespace qv
