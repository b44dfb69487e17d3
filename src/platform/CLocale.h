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

// "%.<nDigits>g" of v in the C locale, rounded toward +infinity (bUp) or
// toward -infinity instead of to the nearest, so that the text read back is
// at least (bUp) or at most v: a bound shown this way is one that can be
// typed. Falls back to the exact "%.17g" where a step in the last digit does
// not reach past v. For finite v only.
std::string FormatGeneralDirectedC(double v, int nDigits, bool bUp);

// Parses a double in the C locale; returns false when text holds no number
// (leading blanks are skipped, trailing text is allowed, as strtod does).
bool ParseDoubleC(const char* text, double& value, const char** end = nullptr);

} // namespace qv
