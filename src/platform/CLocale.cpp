/*
 * Formats and parses numbers in the C locale whatever locale the process runs in. FormatC switches
 * only the calling thread to one shared "C" locale around each vsnprintf call. AppendFixedC and
 * AppendGeneralC use std::to_chars, which reads no locale at all. ParseDoubleC reads with strtod_l
 * on the same handle, and FormatGeneralDirectedC is built on FormatC and ParseDoubleC.
 */
#include "platform/CLocale.h"

#include <charconv>
#include <cmath>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <locale.h>

namespace qv {
namespace {

locale_t CLocaleHandle()
{
    // Made once, on first use, and never freed; every call shares it.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Runs f with the calling thread's locale switched to "C".
template <class F> auto WithCLocale(F&& f)
{
    locale_t old = uselocale(CLocaleHandle());
    auto result = f();
    uselocale(old);
    return result;
}

} // namespace

void ForceCNumericLocale()
{
    std::setlocale(LC_NUMERIC, "C");
    std::locale::global(std::locale::classic());
}

std::string FormatC(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    // This first pass only measures: with a null buffer, vsnprintf returns the length without the
    // terminator. It uses up ap, so the second pass needs the copy ap2.
    const int n = WithCLocale([&] { return std::vsnprintf(nullptr, 0, fmt, ap); });
    va_end(ap);
    std::string out;
    if (n > 0) {
        // One more byte for the terminator that vsnprintf writes; the resize after it drops that
        // byte.
        out.resize(static_cast<size_t>(n) + 1);
        WithCLocale([&] { return std::vsnprintf(out.data(), out.size(), fmt, ap2); });
        out.resize(static_cast<size_t>(n));
    }
    va_end(ap2);
    return out;
}

void AppendFixedC(std::string& s, double v, int nDecimals)
{
    // "%f" of the largest double has 309 digits before the point.
    char buf[400 + 64];
    // Clamped so the text always fits: 309 digits, a point, 64 decimals and a sign stay under 464.
    const int n = nDecimals < 0 ? 0 : nDecimals > 64 ? 64 : nDecimals;
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, n);
    s.append(buf, r.ptr);
}

void AppendGeneralC(std::string& s, double v, int nDigits)
{
    char buf[128];
    const int n = nDigits < 1 ? 1 : nDigits > 64 ? 64 : nDigits;
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, n);
    s.append(buf, r.ptr);
}

std::string FormatGeneralDirectedC(double v, int nDigits, bool bUp)
{
    auto beyond = [&](const std::string& t) {
        double x = 0.0;
        return ParseDoubleC(t.c_str(), x) && std::isfinite(x) && (bUp ? x >= v : x <= v);
    };
    std::string t = FormatC("%.*g", nDigits, v);
    if (beyond(t) || !std::isfinite(v))
        return t;
    // One step in v's last digit shown, the other way than the rounding
    // went (from the rounded text: 999999.5 shown as 1e+06 gives 999999).
    double x = 0.0;
    if (!ParseDoubleC(t.c_str(), x) || !std::isfinite(x))
        x = v; // rounded past the largest double
    // One unit in the last of nDigits significant digits at v's size: v = 1234.5 with nDigits 3
    // gives 10^(3 - 1 - 2) = 10.
    const double step = std::pow(10.0, std::floor(std::log10(std::fabs(v))) - (nDigits - 1));
    t = FormatC("%.*g", nDigits, bUp ? x + step : x - step);
    return beyond(t) ? t : FormatC("%.17g", v);
}

bool ParseDoubleC(const char* text, double& value, const char** end)
{
    char* stop = nullptr;
    const double v = strtod_l(text, &stop, CLocaleHandle());
    if (end)
        *end = stop;
    if (stop == text)
        return false;
    value = v;
    return true;
}

} // namespace qv
