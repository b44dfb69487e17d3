// Gaussian smoothing of the segmentation's float planes: a separable filter
// whose two passes each run along the rows and write the result transposed.
#pragma once

#include "segmentation/SegImage.h"

#include <memory>
#include <vector>

namespace qv {

// The half mask of a Gaussian: sigma' = max(sigma, 0.01), ceil(4 sigma') + 1
// taps, tap i = exp(-(i / sigma')^2 / 2). Empty for a sigma that is not a
// finite number or whose mask cannot be had.
std::vector<float> MakeGaussMask(float sigma);
// Scales the half mask so that the whole symmetric mask sums to 1.
void NormalizeMask(std::vector<float>& mask);
// One pass: every row of src filtered with the symmetric mask (pixels beyond
// the row's ends repeat the end pixel), stored transposed: dst(y, x) gets the
// value of src(x, y). dst must be src's height wide and src's width high;
// false otherwise.
bool ConvolveEven(const SegImage<float>* src, SegImage<float>* dst, const std::vector<float>& mask);

// A new image: src smoothed by a Gaussian of sigma (normalised mask, rows then
// columns). Null for a sigma that is not a finite number or memory that
// cannot be had.
std::unique_ptr<SegImage<float>> SmoothImage(const SegImage<float>* src, float sigma);
// The byte image as floats; null when it cannot be had.
std::unique_ptr<SegImage<float>> ImageUcharToFloat(const SegImage<std::uint8_t>* src);
// The byte image as floats, smoothed.
std::unique_ptr<SegImage<float>> SmoothByteImage(const SegImage<std::uint8_t>* src, float sigma);

} // namespace qv
