// The number form of the diagnostic text dumps of the geometry code:
// integers in decimal, doubles in the general form with 15 significant
// digits, where a whole number keeps its decimal point ("3.", "1.e+20").
// Always in the C locale.
#pragma once

#include <string>

namespace qv {

std::string FormatDumpDouble(double v);
void AppendDumpDouble(std::string& out, double v);

} // namespace qv
