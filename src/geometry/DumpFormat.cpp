/*
 * Formats a double with 15 significant digits in the C locale, adding a decimal point to whole
 * numbers before any exponent.
 */
#include "geometry/DumpFormat.h"

#include "platform/CLocale.h"

namespace qv {

std::string FormatDumpDouble(double v)
{
    std::string s = FormatC("%.15g", v);
    if (s.find_first_of(".ni") != std::string::npos)   // has a point, or inf / nan
        return s;
    // Example: "1e+20" becomes "1.e+20", "3" becomes "3.".
    const std::size_t e = s.find('e');
    if (e == std::string::npos)
        s += '.';
    else
        s.insert(e, 1, '.');
    return s;
}

void AppendDumpDouble(std::string& out, double v) { out += FormatDumpDouble(v); }

} // namespace qv
