// Feeds arbitrary bytes to the match-pair reader (first byte even) or the
// region-match reader (first byte odd). What they accept holds finite
// values only, and what the writers make of it reads back the same.
#include "photogrammetry/StereoPair.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Aborts the process, so the fuzzer records the current input as a failure whenever a checked
// property is false.
void Require(bool ok)
{
    if (!ok)
        std::abort();
}

// Allows half a unit in the sixth decimal plus a relative term for large values: for a = 1e12 the
// bound is 5e-7 + 1e-3, so big values need not survive text to the last digit.
bool Near(double a, double b)
{
    return std::fabs(a - b) <= 5e-7 + 1e-15 * std::fabs(a);
}

// Defaults are what a region holds before any line names it; CheckRegions compares two such arrays
// field by field after scanning.
struct Region {
    std::int32_t m_nId = -1;
    CPoint2D m_ptCentroid;
    // After a scan only 0 (never named) or 4 is accepted.
    std::uint8_t m_nMatchState = 0;
    CPoint2D m_ptMatched;
    double m_dMatchParams[8] = {0, 1, 0, 1, 0, 0, 0, 1};
    double m_dMatchScore = 0.0;
};

// Regions 0..3 with centroids (i, 2 i), which a line can name.
std::vector<Region> Regions()
{
    std::vector<Region> r(4);
    for (int i = 0; i < 4; ++i) {
        r[std::size_t(i)].m_nId = i;
        r[std::size_t(i)].m_ptCentroid = CPoint2D(i, 2.0 * i);
    }
    return r;
}

std::FILE* Open(const std::uint8_t* data, std::size_t size)
{
    // fmemopen may refuse a zero-sized buffer, so empty input is read from a fresh, empty
    // temporary file instead.
    std::FILE* fp = size ? ::fmemopen(const_cast<std::uint8_t*>(data), size, "r") : std::tmpfile();
    Require(fp != nullptr);
    return fp;
}

// The text of a writer, through a memory stream.
template <class F> std::string Written(F print)
{
    char* buf = nullptr;
    std::size_t len = 0;
    // buf and len are valid only after fclose, which is why the string is built after closing, and
    // buf is then freed.
    std::FILE* fp = ::open_memstream(&buf, &len);
    Require(fp != nullptr);
    Require(print(fp) == 1);
    std::fclose(fp);
    std::string s(buf, len);
    std::free(buf);
    return s;
}

void CheckPairs(const std::uint8_t* data, std::size_t size)
{
    std::FILE* fp = Open(data, size);
    std::vector<CMatchPair> pairs;
    const int r = CStereoPair::ScanMatchPairs(fp, &pairs);
    std::fclose(fp);
    // Every input must be accepted; whatever the reader keeps must be finite.
    Require(r == 1);
    for (const CMatchPair& p : pairs)
        Require(std::isfinite(p.m_ptLeft.x) && std::isfinite(p.m_ptLeft.y) && std::isfinite(p.m_ptRight.x) &&
                std::isfinite(p.m_ptRight.y) && std::isfinite(p.m_dScore));
    // With no pairs there is nothing to write and read back.
    if (pairs.empty())
        return;
    const std::string text = Written([&](std::FILE* out) { return CStereoPair::PrintMatchPairs(out, pairs, 0, 1); });
    // The format is chosen from the first 255 characters: a longer first
    // line (values near 1e300) cannot describe itself.
    if (text.find('\n') >= 255)
        return;
    // Round trip: the written text must scan again to the same number of pairs, with equal ids and
    // values within Near.
    std::FILE* back = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    Require(back != nullptr);
    std::vector<CMatchPair> again;
    Require(CStereoPair::ScanMatchPairs(back, &again) == 1);
    std::fclose(back);
    Require(again.size() == pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const CMatchPair& a = pairs[i];
        const CMatchPair& b = again[i];
        Require(a.m_nId == b.m_nId && Near(a.m_ptLeft.x, b.m_ptLeft.x) && Near(a.m_ptLeft.y, b.m_ptLeft.y) &&
                Near(a.m_ptRight.x, b.m_ptRight.x) && Near(a.m_ptRight.y, b.m_ptRight.y) &&
                Near(a.m_dScore, b.m_dScore));
    }
}

void CheckRegions(const std::uint8_t* data, std::size_t size)
{
    std::FILE* fp = Open(data, size);
    std::vector<Region> regions = Regions();
    // Accepted codes are 1, -1, -2 and -3; the state checks run on every code, so a failed scan
    // must not leave a half-written region.
    const int r = CStereoPair::ScanRegionMatches(fp, 4, regions.data());
    std::fclose(fp);
    Require(r == 1 || r == -1 || r == -2 || r == -3);
    for (const Region& g : regions) {
        Require(g.m_nMatchState == 0 || g.m_nMatchState == 4);
        if (g.m_nMatchState == 0)
            continue;
        Require(std::isfinite(g.m_ptMatched.x) && std::isfinite(g.m_ptMatched.y) && std::isfinite(g.m_dMatchScore));
        for (double v : g.m_dMatchParams)
            Require(std::isfinite(v));
    }
    const std::string text =
        Written([&](std::FILE* out) { return CStereoPair::PrintRegionMatches(out, 4, regions.data()); });
    std::vector<Region> again = Regions();
    // An empty text is not reopened, since fmemopen may refuse size zero; `again` then keeps its
    // defaults, which pass only if no region was matched.
    if (!text.empty()) {
        std::FILE* back = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        Require(back != nullptr);
        Require(CStereoPair::ScanRegionMatches(back, 4, again.data()) == 1);
        std::fclose(back);
    }
    // States must agree; for matched regions every value must survive the round trip within Near.
    for (std::size_t i = 0; i < 4; ++i) {
        const Region& a = regions[i];
        const Region& b = again[i];
        Require(a.m_nMatchState == b.m_nMatchState);
        if (a.m_nMatchState == 0)
            continue;
        Require(Near(a.m_ptMatched.x, b.m_ptMatched.x) && Near(a.m_ptMatched.y, b.m_ptMatched.y) &&
                Near(a.m_dMatchScore, b.m_dMatchScore));
        for (int k = 0; k < 8; ++k)
            Require(Near(a.m_dMatchParams[k], b.m_dMatchParams[k]));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte picks the reader and the remaining bytes are its input.
    if (size == 0)
        return 0;
    if (data[0] % 2 == 0)
        CheckPairs(data + 1, size - 1);
    else
        CheckRegions(data + 1, size - 1);
    return 0;
}
