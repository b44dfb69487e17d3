// Feeds arbitrary text to the contour readers and builds the skeleton of
// whatever polygon they read. Whatever comes back must be sound: the reader's
// count matches the points it kept, and the arcs link vertices of the run and
// can be walked.
#include <cstdlib>
#include <sstream>
#include <string>

#include "geometry/StraightSkeleton.h"

namespace ss = straight_skeleton;

namespace {

void Require(bool ok)
{
    if (!ok)
        std::abort();
}

// Discards what is written.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    {
        std::istringstream in(text);
        ss::SkeletonContour c;
        const int n = ss::ReadContour(in, c);
        Require(n == -1 || (n >= 0 && static_cast<std::size_t>(n) == c.size()));
    }

    std::istringstream in(text);
    ss::SkeletonContourList contours;
    const int sum = ss::ReadPolygon(in, contours);
    std::size_t points = 0;
    for (const ss::SkeletonContour& c : contours)
        points += c.size();
    Require(sum <= static_cast<long long>(points));

    ss::CStraightSkeleton sk;
    const ss::SkeletonArcList& arcs = sk.MakeSkeleton(contours);
    const ss::SkeletonVertexList& vs = sk.Vertices();
    for (const ss::SkeletonArc& a : arcs) {
        Require(a.lowerEnd.vertex && a.upperEnd.vertex);
        Require(a.lowerEnd.vertex->ID >= 0 && static_cast<std::size_t>(a.lowerEnd.vertex->ID) < vs.size());
        Require(&vs[static_cast<std::size_t>(a.lowerEnd.vertex->ID)] == a.lowerEnd.vertex);
        Require(&vs[static_cast<std::size_t>(a.upperEnd.vertex->ID)] == a.upperEnd.vertex);
    }
    NullBuffer sink;
    std::ostream out(&sink);
    for (const ss::SkeletonVertex& v : vs)
        if (v.advancingArc)
            sk.WriteSkeletonPath(v, out);
    return 0;
}
