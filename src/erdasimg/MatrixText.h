// Writing a rows x cols block of values as text lines, one line per row.
#pragma once

#include <cstdint>
#include <cstdio>

// Writes rows lines of cols values, each value formatted with the printf
// format (one value per use of it), each line ended by "\n". Numbers are
// written in the C locale whatever the process locale. Defined for the pixel
// types of the raster: unsigned 8, 16, 32-bit, signed 16, 32-bit, float
// (passed as double) and double. 1; -2 when a write fails.
template <class T> int WriteMatrixText(const T* pValues, int nRows, int nCols, const char* pszFormat, std::FILE* pFile);

extern template int WriteMatrixText<std::uint8_t>(const std::uint8_t*, int, int, const char*, std::FILE*);
extern template int WriteMatrixText<std::uint16_t>(const std::uint16_t*, int, int, const char*, std::FILE*);
extern template int WriteMatrixText<std::int16_t>(const std::int16_t*, int, int, const char*, std::FILE*);
extern template int WriteMatrixText<std::uint32_t>(const std::uint32_t*, int, int, const char*, std::FILE*);
extern template int WriteMatrixText<std::int32_t>(const std::int32_t*, int, int, const char*, std::FILE*);
extern template int WriteMatrixText<float>(const float*, int, int, const char*, std::FILE*);
extern template int WriteMatrixText<double>(const double*, int, int, const char*, std::FILE*);
