// Zero-crossing rasters read row by row from an open stream: LAN files of
// one byte per pixel written beside each image ("_0X.lan"), whose non-zero
// bytes mark features (the byte is the feature's category). Band 0 of row r
// starts at byte 128 + r x columns x bands.
#pragma once

#include "erdasimg/ErdasImage.h"

#include <cstdint>
#include <cstdio>

// Reads and checks the header at the start of the stream: one byte per
// pixel (pixel type 0 or 1), at least one band, column and row, and a file
// long enough for every row. 1; -1 when the stream cannot be read or the
// header does not fit the file (*pHeader then untouched).
int ReadZeroCrossingHeader(std::FILE* fp, LanHeader* pHeader);

// Reads n bytes of band 0 of row r from column c0 on; false (nothing
// promised in pOut) for a place outside the raster or a short read.
bool ReadZeroCrossingRow(std::FILE* fp, const LanHeader& header, int r, int c0, int n, std::uint8_t* pOut);
