// Feeds arbitrary text to the mask file reader, from a file and from a
// stream, then selects and deletes the points of a small set in every region
// read. Both roads read the same regions; a region holds as many vertices as
// it has coordinate pairs, never more than the text has numbers.
#include "tin/TINPoints.h"
#include "FuzzSupport.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = qvfuzz::ScratchPath(".msk");
    Require(qvfuzz::WriteFile(path, data, size));
    std::vector<CSelectRegion> regions;
    Require(CTinPoints::LoadRegions(path, &regions) == 1);

    // Whitespace-separated tokens bound what can have been read.
    std::size_t tokens = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const bool blank = data[i] == ' ' || (data[i] >= '\t' && data[i] <= '\r');
        const bool prevBlank = i == 0 || data[i - 1] == ' ' || (data[i - 1] >= '\t' && data[i - 1] <= '\r');
        if (!blank && prevBlank)
            ++tokens;
    }
    std::size_t numbers = 0;
    for (const CSelectRegion& r : regions) {
        Require(r.m_nVertices >= 0 && static_cast<std::size_t>(r.m_nVertices) * 2 == r.m_coords.size());
        numbers += 2 + r.m_coords.size();
    }
    // The region count, then each region's type, count and coordinates.
    Require(regions.empty() || numbers + 1 <= tokens);

    if (std::FILE* fp = qvfuzz::MemoryStream(data, size)) {
        std::vector<CSelectRegion> streamed;
        Require(CTinPoints::ReadRegions(fp, &streamed) == 1);
        std::fclose(fp);
        Require(streamed.size() == regions.size());
        for (std::size_t k = 0; k < regions.size(); ++k)
            Require(streamed[k].m_nType == regions[k].m_nType && streamed[k].m_coords == regions[k].m_coords);
    }

    // A 4 x 4 set of points with its index: selections name its records only.
    CTinPoints set;
    for (int i = 0; i < 16; ++i) {
        const TinPoint p{i, double(i % 4) * 3.0, double(i / 4) * 3.0, 1.0, 1.0};
        Require(set.AddPoint(&p) == 1);
    }
    set.UpdateExtent();
    Require(set.BuildGridIndex(2) == 0);
    for (const CSelectRegion& r : regions) {
        std::vector<int> ids;
        const int s = set.SelectInRegion(&r, &ids);
        Require(s == 1 || s == -1);
        for (int id : ids)
            Require(id >= 0 && id < 16);
        const int d = set.DeleteInRegion(&r);
        Require(d == 1 || d == -1);
    }
    return 0;
}
