// The toolkit-free steps of the StereoGram command: the output bitmap made
// from a depth bitmap and the name it is written under.
#pragma once

#include "dib/Dib.h"

#include <string>

namespace qv {

// Shown when the depth image is not a bitmap the stereogram can be made from.
inline constexpr const char* kStereoGramDepthNot8Bit = "The depth image must be an 8-bit bitmap!";

// The open dialog's filter of the depth image.
inline constexpr const char* kStereoGramFilter =
    "Bitmap Files (*.bmp)|*.bmp|Image File Type (*.dib)|*.DIB|\t\t\t\t\t\tAll Files (*.*)|*.*|";

// A byte-for-byte copy of the depth bitmap (same header and colour table)
// with its pixels filled by the random-dot stereogram. Returns 0 when done;
// -1 (out left empty) when the depth bitmap is not an uncompressed 8-bit
// bitmap with a 40-byte header.
int MakeStereoGramDib(const PackedDib& depth, PackedDib& out);

// The output's file name: the depth file's title (name without folder and
// extension) plus "_SRD.bmp"; it names a file in the current folder.
std::string StereoGramOutputName(const std::string& depthPath);

} // namespace qv
