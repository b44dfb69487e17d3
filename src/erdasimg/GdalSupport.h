// Small helpers around GDAL: one thread-safe driver registration, and a
// scope that keeps GDAL's error texts off the console and collects them.
#pragma once

#include <string>

namespace qv {

// Registers all GDAL drivers once per process; safe to call from any thread.
void EnsureGdalRegistered();

// The side file in which GDAL keeps, beside a raster it reads or writes,
// what the raster's own format cannot hold (a coordinate system beyond a
// GeoTIFF's keys, statistics a GIS computed): "<path>.aux.xml". A raster
// file the program replaces takes the side file GDAL made for the new file,
// or none (CAtomicReplace::SetSideFileSuffix).
inline constexpr const char kGdalSideFileSuffix[] = ".aux.xml";

// While alive, GDAL errors and warnings raised on this thread go to this
// object (and to the debug trace when it is on) instead of standard error.
class CGdalErrorScope {
public:
    CGdalErrorScope();
    ~CGdalErrorScope();
    CGdalErrorScope(const CGdalErrorScope&) = delete;
    CGdalErrorScope& operator=(const CGdalErrorScope&) = delete;

    // True when a failure (not only a warning) was raised.
    bool HasFailure() const { return m_nFailures > 0; }
    // The text of the last failure, or of the last warning when there was none.
    const std::string& LastText() const { return m_strLast; }

    // Called by the handler.
    void Add(int eClass, int nCode, const char* pszText);

private:
    int m_nFailures = 0;
    std::string m_strLast;
};

} // namespace qv
