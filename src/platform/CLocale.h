// Numbers in text files are always written and read in the C locale,
// whatever locale the process runs in.
#pragma once

#include <string>

namespace qv {

// Sets the C library's numeric locale and the C++ global locale to "C".
// Called at start-up after the toolkit has set the process locale from
// the environment.
void ForceCNumericLocale();

// printf-style formatting that is independent of the process locale.
std::string FormatC(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Appends v as printf's "%.<nDecimals>f" / "%.<nDigits>g" would write it in
// the C locale (exactly rounded, without going through a format string).
void AppendFixedC(std::string& s, double v, int nDecimals);
void AppendGeneralC(std::string& s, double v, int nDigits);

// Parses a double in the C locale; returns false when text holds no number
// (leading blanks are skipped, trailing text is allowed, as strtod does).
bool ParseDoubleC(const char* text, double& value, const char** end = nullptr);

} // namespace qv
