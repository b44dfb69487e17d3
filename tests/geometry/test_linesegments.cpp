// Straight segments of closed outlines, the runs of their points and the
// segment measures.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "QvTestSupport.h"
#include "geometry/Curve.h"
#include "geometry/DumpFormat.h"
#include "platform/Interaction.h"
#include "platform/Runtime.h"
#include "platform/ScriptedInteraction.h"

namespace {

using Ring = std::vector<CPoint2D>;

// The outline of the pixels whose centres lie inside a convex polygon, as a
// closed ring of pixel corners (every unit step, clockwise on the image).
Ring TraceConvexPolygon(const std::vector<CPoint2D>& poly)
{
    // Bounding box of the corners. The grid built from it starts one pixel left of and above the
    // box and ends one pixel past it, so every pixel inside the polygon has its four neighbours
    // within the grid.
    double x0 = DBL_MAX, y0 = DBL_MAX, x1 = -DBL_MAX, y1 = -DBL_MAX;
    for (const CPoint2D& p : poly) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    const int c0 = static_cast<int>(std::floor(x0)) - 1, r0 = static_cast<int>(std::floor(y0)) - 1;
    const int cols = static_cast<int>(std::ceil(x1)) - c0 + 2, rows = static_cast<int>(std::ceil(y1)) - r0 + 2;
    // A pixel counts as inside when its centre lies on the same side of every edge. Each cross
    // product must share the sign of the first nonzero one, so either winding of the corners
    // works. A zero cross product (centre on an edge's line) is skipped, so centres on an edge
    // count as inside. Cells off the grid are outside.
    auto inside = [&](int c, int r) {
        if (c < 0 || r < 0 || c >= cols || r >= rows)
            return false;
        const double px = c0 + c + 0.5, py = r0 + r + 0.5;
        double sign = 0.0;
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const CPoint2D& a = poly[i];
            const CPoint2D& b = poly[(i + 1) % poly.size()];
            const double cr = (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
            if (cr == 0.0)
                continue;
            if (sign == 0.0)
                sign = cr;
            else if ((cr > 0) != (sign > 0))
                return false;
        }
        return true;
    };
    // Directed pixel edges with the region on their right (y pointing down).
    std::map<std::pair<int, int>, std::pair<int, int>> next;
    // The smallest (column, row) pair of an inside pixel is the top of the leftmost column. Its
    // left and upper neighbours are outside, so its top-left corner both starts one edge and ends
    // another, and the walk can start there.
    std::pair<int, int> first{INT32_MAX, INT32_MAX};
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            if (!inside(c, r))
                continue;
            // Each exposed side of an inside pixel adds the edge that runs clockwise round it: the
            // top left to right, the right side down, the bottom right to left, the left side up.
            // Keys are corners, so the walk follows the one edge stored for each corner.
            if (!inside(c, r - 1))
                next[{c, r}] = {c + 1, r};
            if (!inside(c + 1, r))
                next[{c + 1, r}] = {c + 1, r + 1};
            if (!inside(c, r + 1))
                next[{c + 1, r + 1}] = {c, r + 1};
            if (!inside(c - 1, r))
                next[{c, r + 1}] = {c, r};
            first = std::min(first, std::pair<int, int>{c, r});
        }
    Ring ring;
    std::pair<int, int> v = first;
    do {
        // Corners are grid indices; adding c0 and r0 moves them back to image coordinates.
        ring.emplace_back(c0 + v.first, r0 + v.second);
        v = next.at(v);
    } while (v != first && ring.size() <= next.size());
    return ring;
}

// Turns each corner, given relative to the centre, by angle radians about the origin and then
// moves it to the centre.
std::vector<CPoint2D> RotatedPolygon(std::vector<CPoint2D> corners, double angle, CPoint2D centre)
{
    const double c = std::cos(angle), s = std::sin(angle);
    for (CPoint2D& p : corners)
        p = CPoint2D(centre.x + c * p.x - s * p.y, centre.y + s * p.x + c * p.y);
    return corners;
}

// Makes n points evenly spaced round a circle about the origin, each coordinate moved by Gaussian
// noise whose standard deviation is noise. The fixed seed gives the same ring on every call.
Ring NoisyCircle(int n, double radius, double noise, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, noise);
    Ring ring;
    for (int i = 0; i < n; ++i) {
        const double t = 2.0 * std::numbers::pi * i / n;
        ring.emplace_back(radius * std::cos(t) + g(rng), radius * std::sin(t) + g(rng));
    }
    return ring;
}

// The merging written out plainly: segments and costs in flat lists whose
// indices shift on every merge, the costs kept sorted by insertion.
struct Plain {
    // The segments left when merging stops.
    std::vector<LineSegRecord> segments;
    // The costs left at the end, each tagged with the index of the segment that would merge with
    // its successor.
    std::vector<KeyIndex> keys;
    // A copy of the costs right after the first merge, for comparing with the dump written while
    // tracing.
    std::vector<KeyIndex> keysAfterFirstMerge;
};

// Starts with one two-point segment per ring edge and the cost of merging each with its successor.
// It then merges the cheapest pair until the cheapest cost exceeds the tolerance or one segment is
// left.
Plain PlainExtraction(const Ring& ring, double tolerance)
{
    const int n = static_cast<int>(ring.size());
    // Copies the segment's points, wrapping past the ring's end, fits a line to them with
    // FitLineTLS and stores their residual deviation in stdDev.
    auto fit = [&](LineSegRecord& s) {
        Ring run;
        for (int k = 0; k < s.nPts; ++k)
            run.push_back(ring[(s.start + k) % n]);
        CCurve::FitLineTLS(s.nPts, run.data(), s.line);
        CCurve::LineResidualStats(s.nPts, run.data(), s.line, &s.stdDev);
    };
    auto cost = [&](const LineSegRecord& a, const LineSegRecord& b) {
        // Two segments that are both longer than 20 points and meet at more than pi/6 are never
        // merged, whatever their deviation.
        if (a.nPts > 20 && b.nPts > 20 && CCurve::SegmentAngle(&a, &b) > std::numbers::pi / 6)
            return DBL_MAX;
        // The merged segment starts where a starts. The point a and b share is counted once, so
        // two 2-point segments make a 3-point one.
        LineSegRecord m(a.nPts + b.nPts - 1, a.start);
        fit(m);
        // An unacceptable merge costs DBL_MAX. Otherwise the cost is how much the merged deviation
        // exceeds the sum of the two parts' deviations, which can be negative.
        return m.stdDev > tolerance ? DBL_MAX : m.stdDev - (a.stdDev + b.stdDev);
    };
    Plain out;
    std::vector<LineSegRecord>& segs = out.segments;
    std::vector<KeyIndex>& keys = out.keys;
    for (int i = 0; i < n; ++i) {
        segs.emplace_back(2, i);
        fit(segs.back());
    }
    for (int i = 0; i < n; ++i)
        keys.emplace_back(cost(segs[i], segs[(i + 1) % n]), i);
    // Equal costs stay in index order, since they were added by index and the sort is stable.
    std::stable_sort(keys.begin(), keys.end());

    // A local linear congruential state, started at 1 on every call, picks among ties, so the
    // merging never draws from qv::Rand or std::rand.
    std::uint32_t state = 1;
    for (int step = 1;; ++step) {
        if (segs.size() < 2)
            break;
        // The first merge takes the front key. Later merges pick one of the keys tied with the
        // front, using 15 bits of the state. ties is at least 1 because keys[0] equals itself.
        std::size_t pick = 0;
        if (step > 1) {
            std::size_t ties = 0;
            while (ties < keys.size() && keys[ties].key == keys[0].key)
                ++ties;
            state = state * 214013u + 2531011u;
            pick = ((state >> 16) & 32767u) % ties;
        }
        // Stops on the first picked cost above the tolerance. A DBL_MAX cost always stops it.
        if (keys[pick].key > tolerance)
            break;
        int k = keys[pick].index;
        // Merging the last two segments closes the ring into one segment of all n points from
        // point 0, with no keys left, so the next pass ends on the size check.
        if (segs.size() == 2) {
            segs.assign(1, LineSegRecord(n, 0));
            fit(segs[0]);
            keys.clear();
            continue;
        }
        int count = static_cast<int>(segs.size());
        // s is k's successor, wrapping to 0 when k is the last segment.
        const int s = (k + 1) % count;
        segs[k].nPts += segs[s].nPts - 1;
        fit(segs[k]);
        segs.erase(segs.begin() + s);
        // Erasing s shifts every later segment down one. So s's key is removed, and the indices
        // above s are lowered to match.
        keys.erase(std::find_if(keys.begin(), keys.end(), [&](const KeyIndex& q) { return q.index == s; }));
        for (KeyIndex& q : keys)
            if (q.index > s)
                --q.index;
        // When k was last and s was 0, k moves down too. For example, with 5 segments, k = 4 and s
        // = 0 leave the merged segment at index 3 of 4.
        if (k > s)
            --k;
        --count;
        // Only two costs involve the merged segment: its predecessor's and its own. Each is
        // removed and recomputed, then inserted at lower_bound. This keeps the list sorted and
        // puts the fresh key ahead of equal ones.
        for (int which : {(k + count - 1) % count, k}) {
            keys.erase(std::find_if(keys.begin(), keys.end(), [&](const KeyIndex& q) { return q.index == which; }));
            const KeyIndex fresh(cost(segs[which], segs[(which + 1) % count]), which);
            keys.insert(std::lower_bound(keys.begin(), keys.end(), fresh), fresh);
        }
        // This snapshot is what the traced extraction is expected to dump after its first merge.
        if (step == 1)
            out.keysAfterFirstMerge = keys;
    }
    return out;
}

// Compares exactly, not within a tolerance, so the extraction must reach bit-identical fits and
// deviations.
void ExpectSameSegments(const std::vector<LineSegRecord>& got, const std::vector<LineSegRecord>& want,
                        const std::string& name)
{
    ASSERT_EQ(got.size(), want.size()) << name;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].start, want[i].start) << name << " segment " << i;
        EXPECT_EQ(got[i].nPts, want[i].nPts) << name << " segment " << i;
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(got[i].line[j], want[i].line[j]) << name << " segment " << i;
        EXPECT_EQ(got[i].stdDev, want[i].stdDev) << name << " segment " << i;
    }
}

// One line per key, index then cost, with doubles formatted by FormatDumpDouble, so the text can
// be compared with the dump files.
std::string KeysText(const std::vector<KeyIndex>& keys)
{
    std::string s;
    for (const KeyIndex& k : keys)
        s += std::to_string(k.index) + ", " + qv::FormatDumpDouble(k.key) + "\n";
    return s;
}

// Runs in a scratch folder as the current folder.
class InScratchFolder {
public:
    // Saves the current folder and enters the scratch one. The destructor body restores it before
    // the members, m_dir included, are destroyed.
    InScratchFolder() : m_old(std::filesystem::current_path()) { std::filesystem::current_path(m_dir.Path()); }
    ~InScratchFolder() { std::filesystem::current_path(m_old); }
    const qvtest::Scratch& Dir() const { return m_dir; }
    // The scratch folder's entry names, sorted so comparisons do not depend on directory order.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(m_dir.Path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    qvtest::Scratch m_dir{"qv_lineseg"};
    std::filesystem::path m_old;
};

struct Shape {
    std::string name;
    std::vector<CPoint2D> corners;
};

// Four convex polygons with 4, 3, 5 and 4 corners. The turned ones are given about their centre
// and placed by RotatedPolygon.
std::vector<Shape> TestShapes()
{
    return {
        {"rectangle 90 x 50 turned 20 degrees",
         RotatedPolygon({{-45, -25}, {45, -25}, {45, 25}, {-45, 25}}, 20 * std::numbers::pi / 180, {70, 60})},
        {"triangle", {{10.3, 12.1}, {118.6, 31.4}, {40.2, 101.7}}},
        {"pentagon", RotatedPolygon({{0, -50}, {47.55, -15.45}, {29.39, 40.45}, {-29.39, 40.45}, {-47.55, -15.45}},
                                    0.3, {60, 60})},
        {"square turned 45 degrees", RotatedPolygon({{-40, -40}, {40, -40}, {40, 40}, {-40, 40}},
                                                    std::numbers::pi / 4, {60, 60})},
    };
}

} // namespace

// Two points, no points and no output vector are all refused with -1.
TEST(ExtractLineSegments, RefusesShortOrMissingOutlines)
{
    CCurve curve;
    const Ring two = {{0, 0}, {1, 0}};
    // The output starts non-empty, so the test shows that a refused call still empties it.
    std::vector<LineSegRecord> out(3);
    EXPECT_EQ(curve.ExtractLineSegments(2, const_cast<CPoint2D*>(two.data()), &out, 1.0), -1);
    EXPECT_TRUE(out.empty());
    out.resize(2);
    EXPECT_EQ(curve.ExtractLineSegments(5, nullptr, &out, 1.0), -1);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(curve.ExtractLineSegments(2, const_cast<CPoint2D*>(two.data()), nullptr, 1.0), -1);
}

// With tolerance 1, each traced polygon must come out as one segment per side, the segments
// chaining round the ring and covering every point.
TEST(ExtractLineSegments, OneSegmentPerSideOfTracedPolygons)
{
    for (const Shape& shape : TestShapes()) {
        Ring ring = TraceConvexPolygon(shape.corners);
        const int n = static_cast<int>(ring.size());
        const double tolerance = 1.0;
        CCurve curve;
        std::vector<LineSegRecord> segs;
        ASSERT_EQ(curve.ExtractLineSegments(n, ring.data(), &segs, tolerance), 1) << shape.name;
        ASSERT_EQ(segs.size(), shape.corners.size()) << shape.name;

        int covered = 0;
        for (std::size_t i = 0; i < segs.size(); ++i) {
            const LineSegRecord& s = segs[i];
            // Consecutive segments share their end point, round the ring.
            EXPECT_EQ((s.start + s.nPts - 1) % n, segs[(i + 1) % segs.size()].start) << shape.name;
            // Each shared end point is counted once, so the point counts minus one must add up to
            // the ring's size.
            covered += s.nPts - 1;

            // The deviation, recomputed from the segment's own points.
            CPoint2D* run = nullptr;
            bool copied = false;
            // The run is either a pointer into the curve's points or, when copied is set, a new
            // array that the caller frees with delete[].
            ASSERT_EQ(curve.GetClosedRun(&s, &run, &copied), 1);
            double line[3], dev;
            CCurve::FitLineTLS(s.nPts, run, line);
            CCurve::LineResidualStats(s.nPts, run, line, &dev);
            if (copied)
                delete[] run;
            EXPECT_LE(dev, tolerance) << shape.name << " segment " << i;
            EXPECT_NEAR(dev, s.stdDev, 1e-12) << shape.name << " segment " << i;

            // The segment lies along one side (the side nearest its middle
            // point): within 3 degrees of its direction, its ends within
            // 10 pixels of the side's corners (the sides are 50 to 110 long).
            const CPoint2D mid = ring[(s.start + s.nPts / 2) % n];
            double nearest = DBL_MAX;
            std::size_t side = 0;
            const std::size_t m = shape.corners.size();
            for (std::size_t k = 0; k < m; ++k) {
                const CPoint2D a = shape.corners[k], b = shape.corners[(k + 1) % m];
                // Distance from the middle point to the side's line: the size of the cross product
                // over the side's length.
                const double d = std::fabs((b.x - a.x) * (mid.y - a.y) - (b.y - a.y) * (mid.x - a.x)) /
                                 std::hypot(b.x - a.x, b.y - a.y);
                if (d < nearest) {
                    nearest = d;
                    side = k;
                }
            }
            const CPoint2D a = shape.corners[side], b = shape.corners[(side + 1) % m];
            const double dx = b.x - a.x, dy = b.y - a.y;
            // Angle between the fitted line's direction (-line[1], line[0]) and the side. Taking
            // atan2 of the absolute cross and dot products puts it in [0, pi/2], whichever way
            // either points.
            EXPECT_LT(std::atan2(std::fabs(-line[1] * dy - line[0] * dx), std::fabs(-line[1] * dx + line[0] * dy)),
                      3.0 * std::numbers::pi / 180)
                << shape.name << " segment " << i;
            const CPoint2D e0 = ring[s.start], e1 = ring[(s.start + s.nPts - 1) % n];
            // da and db are the distances from corners a and b to the nearer segment end.
            const double da = std::min(std::hypot(e0.x - a.x, e0.y - a.y), std::hypot(e1.x - a.x, e1.y - a.y));
            const double db = std::min(std::hypot(e0.x - b.x, e0.y - b.y), std::hypot(e1.x - b.x, e1.y - b.y));
            EXPECT_LT(std::max(da, db), 10.0) << shape.name << " segment " << i;
        }
        EXPECT_EQ(covered, n) << shape.name;
    }
}

// Two extractions must agree exactly, leave both random generators where they were, and write no
// files when tracing is not enabled.
TEST(ExtractLineSegments, RepeatableLeavesGeneratorsAloneWritesNothing)
{
    InScratchFolder cwd;
    Ring ring = TraceConvexPolygon(TestShapes()[0].corners);
    const int n = static_cast<int>(ring.size());

    // Four draws from each generator, interleaved.
    auto draws = [] {
        std::vector<int> v;
        for (int i = 0; i < 4; ++i) {
            v.push_back(qv::Rand());
            v.push_back(std::rand());
        }
        return v;
    };
    // The expected draws come from freshly seeded generators. Seeding again before the extractions
    // means any draw they made would shift what draws() returns afterwards.
    qv::SRand(99);
    std::srand(77);
    const std::vector<int> expected = draws();

    qv::SRand(99);
    std::srand(77);
    CCurve curve;
    std::vector<LineSegRecord> first, second;
    ASSERT_EQ(curve.ExtractLineSegments(n, ring.data(), &first, 0.5), 1);
    // Copies the costs left by the first run, to compare with those of the second.
    const std::vector<KeyIndex> keys = curve.m_keys;
    ASSERT_EQ(curve.ExtractLineSegments(n, ring.data(), &second, 0.5), 1);
    EXPECT_EQ(draws(), expected);
    ExpectSameSegments(second, first, "second run");
    EXPECT_EQ(KeysText(curve.m_keys), KeysText(keys));
    EXPECT_TRUE(cwd.Files().empty());
}

// Each case must give exactly the same segments and final costs as PlainExtraction.
TEST(ExtractLineSegments, AgreesWithThePlainMerging)
{
    struct Case {
        std::string name;
        Ring ring;
        double tolerance;
    };
    std::vector<Case> cases;
    for (const Shape& shape : TestShapes())
        for (double tol : {0.3, 1.0})
            cases.push_back({shape.name + " tol " + std::to_string(tol), TraceConvexPolygon(shape.corners), tol});
    // With a tolerance of 1e9, almost every merge is accepted; a DBL_MAX cost, such as one from
    // the angle rule, still stops it.
    cases.push_back({"triangle, any tolerance", TraceConvexPolygon(TestShapes()[1].corners), 1e9});
    cases.push_back({"noisy circle", NoisyCircle(160, 40.0, 0.4, 3), 0.6});
    // With tolerance 0, only merges whose merged deviation is exactly 0 are taken.
    cases.push_back({"noisy circle, tolerance 0", NoisyCircle(40, 10.0, 0.4, 4), 0.0});
    cases.push_back({"triangle of three points", {{0, 0}, {4, 0}, {0, 3}}, 10.0});
    cases.push_back({"square corners", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 10.0});
    // Coincident neighbours give two-point segments of zero length.
    cases.push_back({"repeated points", {{0, 0}, {0, 0}, {5, 0}, {5, 0}, {5, 5}, {2, 7}, {0, 5}}, 0.8});
    // Five points on one line and one point off it.
    cases.push_back({"collinear run", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {2, 1}}, 0.2});

    for (Case& c : cases) {
        const Plain want = PlainExtraction(c.ring, c.tolerance);
        CCurve curve;
        std::vector<LineSegRecord> got;
        ASSERT_EQ(curve.ExtractLineSegments(static_cast<int>(c.ring.size()), c.ring.data(), &got, c.tolerance), 1)
            << c.name;
        ExpectSameSegments(got, want.segments, c.name);
        EXPECT_EQ(KeysText(curve.m_keys), KeysText(want.keys)) << c.name;
    }
}

// With tracing on, the extraction writes exactly two files in the current folder, both about its
// first merge.
TEST(ExtractLineSegments, DumpsTheCostsOfTheFirstMergeWhileTracing)
{
    InScratchFolder cwd;
    Ring ring = NoisyCircle(60, 20.0, 0.3, 9);
    // The same ring and tolerance through the plain merging give the expected keys after the first
    // merge.
    const Plain want = PlainExtraction(ring, 0.5);

    qv::EnableTrace(true);
    CCurve curve;
    std::vector<LineSegRecord> segs;
    const int rc = curve.ExtractLineSegments(static_cast<int>(ring.size()), ring.data(), &segs, 0.5);
    qv::EnableTrace(false);
    ASSERT_EQ(rc, 1);
    EXPECT_EQ(cwd.Files(), (std::vector<std::string>{"lineSeg_BF_Ordered1.txt", "lineSeg_Ordered1.txt"}));
    const std::string after = qvtest::ReadAllText(cwd.Dir().File("lineSeg_Ordered1.txt"));
    EXPECT_EQ(after, KeysText(want.keysAfterFirstMerge));
    // Before the re-insertion: the same keys, not yet in order.
    std::string before = qvtest::ReadAllText(cwd.Dir().File("lineSeg_BF_Ordered1.txt"));
    // Sorted lines, so the two dumps compare as the same lines in any order.
    auto lines = [](const std::string& s) {
        std::vector<std::string> v;
        std::istringstream in(s);
        for (std::string l; std::getline(in, l);)
            v.push_back(l);
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(lines(before), lines(after));

    // A dump that cannot be written says so on the trace.
    qv::CScriptedUiGuard ui;
    qv::EnableTrace(true);
    // The folder does not exist, so opening fails and DumpKeys returns -1.
    EXPECT_EQ(curve.DumpKeys(cwd.Dir().File("no such folder/keys.txt")), -1);
    qv::EnableTrace(false);
    const auto traces = ui->EventsOf("trace");
    ASSERT_FALSE(traces.empty());
    EXPECT_NE(traces.back().text.find("Unable to open file for dump"), std::string::npos);

    // The record is built as nPts 3, start 7, line, stdDev 0.25, but the file lists start before
    // nPts. FormatDumpDouble writes whole numbers with a trailing point.
    EXPECT_EQ(curve.DumpLineSegments("segs.txt", {LineSegRecord(3, 7, std::vector<double>{0.0, -2.0, 4.5}.data(),
                                                                0.25)}),
              1);
    EXPECT_EQ(qvtest::ReadAllText(cwd.Dir().File("segs.txt")),
              "line#, startPos, nPts, line param, stdDev\n0, 7, 3, 0., -2., 4.5, 0.25\n");
}

// Point i is (i, 10 i), so x gives the index and each run can be checked point by point.
TEST(ClosedRuns, PointerOrCopyAndWriteBack)
{
    Ring ring;
    for (int i = 0; i < 8; ++i)
        ring.emplace_back(i, 10 * i);
    CCurve curve;
    // The curve's points are set to the ring's own storage, so write-backs show up in ring.
    curve.m_nPts = 8;
    curve.m_pPts = ring.data();

    struct Case {
        int start, nPts;
        int rc;
        bool copied;
    };
    // Runs that fit in the array come back as a pointer into it, and wrapping runs come back as a
    // copy. A start outside 0 to 7, no points, or more than 8 points are refused.
    const Case cases[] = {
        {2, 3, 1, false}, {5, 3, 1, false},   // ends exactly at the last point
        {6, 4, 1, true},  {7, 8, 1, true},    // wraps
        {8, 1, -1, false}, {-1, 2, -1, false}, {0, 0, -1, false}, {3, 9, -1, false},
    };
    for (const Case& c : cases) {
        const LineSegRecord seg(c.nPts, c.start);
        CPoint2D dummy;
        // Both outputs start with the wrong values, so the test proves each is written; a refused
        // call sets run to nullptr.
        CPoint2D* run = &dummy;
        bool copied = !c.copied;
        EXPECT_EQ(curve.GetClosedRun(&seg, &run, &copied), c.rc) << c.start << "+" << c.nPts;
        EXPECT_EQ(copied, c.copied) << c.start << "+" << c.nPts;
        if (c.rc < 0) {
            EXPECT_EQ(run, nullptr);
            // PutClosedRun refuses the same records.
            EXPECT_EQ(curve.PutClosedRun(&seg, ring.data()), -1);
            continue;
        }
        if (!copied) {
            EXPECT_EQ(run, ring.data() + c.start);
        }
        for (int k = 0; k < c.nPts; ++k)
            EXPECT_EQ(run[k].x, (c.start + k) % 8) << c.start << "+" << c.nPts;
        if (copied) {
            // Distinct y values go through PutClosedRun, which writes them back round the ring
            // modulo 8. They are reset afterwards for the next case.
            for (int k = 0; k < c.nPts; ++k)
                run[k].y = -1.0 - k;
            EXPECT_EQ(curve.PutClosedRun(&seg, run), 1);
            delete[] run;
            for (int k = 0; k < c.nPts; ++k)
                EXPECT_EQ(ring[(c.start + k) % 8].y, -1.0 - k);
            for (int i = 0; i < 8; ++i)
                ring[i].y = 10 * i;
        }
    }
}

TEST(SegmentMeasures, LengthAndOverlap)
{
    const Ring ring = {{0, 0},   {5, 0},   {10, 0}, {12, 3}, {4, 3},   {-2, 3}, {11, -1},
                       {15, -1}, {20, 0}, {20, 5}, {20, 10}, {25, -5}, {18, 6}};
    CCurve curve;
    curve.m_nPts = static_cast<int>(ring.size());
    curve.m_pPts = const_cast<CPoint2D*>(ring.data());
    // Builds a record with a line fitted to its own points; stdDev is not computed.
    auto segment = [&](int start, int nPts) {
        LineSegRecord s(nPts, start);
        Ring run;
        for (int k = 0; k < nPts; ++k)
            run.push_back(ring[(start + k) % ring.size()]);
        CCurve::FitLineTLS(nPts, run.data(), s.line);
        return s;
    };

    // To the point one past the segment's last: from point 11 past point 12
    // to point 0.
    struct LengthCase {
        int start, nPts;
        double length;
    };
    const LengthCase lengths[] = {{0, 2, 10.0}, {11, 2, std::hypot(25.0, 5.0)}, {8, 2, 10.0}, {13, 1, 0.0}};
    for (const LengthCase& c : lengths) {
        const LineSegRecord s(c.nPts, c.start);
        EXPECT_DOUBLE_EQ(curve.SegmentLength(&s), c.length) << c.start;
    }

    const LineSegRecord horizontal = segment(0, 2);   // y = 0 from (0, 0) to (10, 0)
    const LineSegRecord vertical = segment(8, 2);     // x = 20 from (20, 0) to (20, 10)
    struct OverlapCase {
        const char* name;
        LineSegRecord s1;
        const LineSegRecord& s2;
        double overlap;
    };
    // SegmentDistance gives how much of s2 the projection of s1 onto s2's line covers, each
    // segment reaching the point one past its last. In the second case, s1 runs from point 4 (4,
    // 3) to point 5 (-2, 3). That projects to x from -2 to 4, covering 4 of s2's 0 to 10.
    const OverlapCase overlaps[] = {
        {"projection covers s2", LineSegRecord(2, 3), horizontal, 10.0},
        {"projection covers the start of s2", LineSegRecord(1, 4), horizontal, 4.0},
        {"projection beyond s2", LineSegRecord(1, 6), horizontal, 0.0},
        {"along a vertical line", LineSegRecord(1, 11), vertical, 6.0},
        {"wrapping s1", LineSegRecord(1, 12), vertical, 6.0},
    };
    for (const OverlapCase& c : overlaps)
        EXPECT_DOUBLE_EQ(curve.SegmentDistance(&c.s1, &c.s2), c.overlap) << c.name;
}

TEST(SegmentMeasures, MergeCostsAndTheAngleRule)
{
    // An L: 30 points along y = 0, then 29 up x = 29.
    Ring ring;
    for (int i = 0; i < 30; ++i)
        ring.emplace_back(i, 0);
    for (int i = 1; i < 30; ++i)
        ring.emplace_back(29, i);
    CCurve curve;
    curve.m_nPts = static_cast<int>(ring.size());
    curve.m_pPts = ring.data();
    // Fits a segment through GetClosedRun, freeing the copy when there is one, and fills in both
    // line and stdDev.
    auto fitted = [&](int nPts, int start) {
        LineSegRecord s(nPts, start);
        CPoint2D* run = nullptr;
        bool copied = false;
        curve.GetClosedRun(&s, &run, &copied);
        CCurve::FitLineTLS(nPts, run, s.line);
        CCurve::LineResidualStats(nPts, run, s.line, &s.stdDev);
        if (copied)
            delete[] run;
        return s;
    };
    // h30 is points 0 to 29 along y = 0 and v30 is points 29 to 58 up x = 29, sharing corner point
    // 29. h20 and v20 are the 20 points of each side next to the corner.
    const LineSegRecord h30 = fitted(30, 0), v30 = fitted(30, 29), h20 = fitted(20, 10), v20 = fitted(20, 29);
    // Both sides longer than 20 points and 90 degrees apart: never merged.
    EXPECT_EQ(curve.PairCost(&h30, &v30, 1e9), DBL_MAX);
    // PairCostPlain leaves out the angle rule, so the same pair gets a finite cost.
    const double plain = curve.PairCostPlain(&h30, &v30, 1e9);
    EXPECT_LT(plain, 1e9);
    EXPECT_GT(plain, 0.0);
    // Twenty points each: the angle rule does not apply.
    EXPECT_EQ(curve.PairCost(&h20, &v20, 1e9), curve.PairCostPlain(&h20, &v20, 1e9));
    EXPECT_LT(curve.PairCost(&h20, &v20, 1e9), 1e9);
    // A merged deviation beyond the tolerance.
    EXPECT_EQ(curve.PairCostPlain(&h20, &v20, 0.1), DBL_MAX);

    std::vector<LineSegRecord> segs = {h30, v30, h20, v20};
    // Deviations set by hand; segments 0 and 2 tie at 0.5.
    segs[0].stdDev = 0.5;
    segs[1].stdDev = 0.125;
    segs[2].stdDev = 0.5;
    segs[3].stdDev = 0.0;
    // The keys are the deviations themselves, sorted, with the tie kept in index order: 3, 1, 0,
    // 2.
    EXPECT_EQ(curve.KeysFromDeviations(segs), 4);
    EXPECT_EQ(KeysText(curve.m_keys), "3, 0.\n1, 0.125\n0, 0.5\n2, 0.5\n");
    // BuildMergeKeysPlain prices each segment against its successor modulo 4 with PairCostPlain
    // and sorts the keys, as the loop checks.
    EXPECT_EQ(curve.BuildMergeKeysPlain(segs, 1e9), 4);
    for (std::size_t i = 0; i < curve.m_keys.size(); ++i) {
        const int k = curve.m_keys[i].index;
        EXPECT_EQ(curve.m_keys[i].key, curve.PairCostPlain(&segs[k], &segs[(k + 1) % 4], 1e9));
        if (i > 0) {
            EXPECT_LE(curve.m_keys[i - 1].key, curve.m_keys[i].key);
        }
    }
}
