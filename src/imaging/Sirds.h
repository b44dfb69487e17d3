// Single-image random-dot stereograms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qv {

// Fills every pixel of the output bitmap with random dots that show the depth
// bitmap in relief when viewed with the eyes parallel (0 farthest, 255
// nearest). Both are packed device-independent bitmaps (40-byte header,
// colour table, rows bottom-up) given with the size of their blocks. The
// depth bitmap must be uncompressed with 8 bits per pixel; the output must
// have the same width and height. 8-bit output gets random palette indices,
// 24-bit output random colours of full-intensity channels (0 or 255); other
// output depths are left as they are. The output's header and colour table
// are not changed.
// Returns 0 when done, -1 when the depth bitmap is not an uncompressed 8-bit
// bitmap that fits its block, -2 when the output does not match it.
int MakeSirds(std::span<const std::uint8_t> depthDib, std::span<std::uint8_t> outDib);

// The stereo separation in pixels of a depth value (135 at 0, 108 at 255).
int SirdsSeparation(int nDepth);

} // namespace qv
