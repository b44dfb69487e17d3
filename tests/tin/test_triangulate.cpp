// The triangulator checked against independent truth: exact orientation and
// in-circle predicates, an independently computed convex hull, Euler's count
// of triangles, and the rule that the earliest of equal points is used.
#include "tin/Triangulate.h"

#include "tin/TIN.h"
#include "tin/TINPoints.h"
#include "platform/ScriptedInteraction.h"
#include "TinTestUtil.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace tintest;

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using P2 = K::Point_2;

struct Xy {
    double x, y;
};

triangulateio Cleared()
{
    triangulateio t;
    std::memset(&t, 0, sizeof t);
    return t;
}

int RunTriangulate(const std::vector<Xy>& pts, triangulateio& out, const char* sw = "znO")
{
    std::vector<double> list;
    for (const Xy& p : pts) {
        list.push_back(p.x);
        list.push_back(p.y);
    }
    triangulateio in = Cleared();
    in.pointlist = list.data();
    in.numberofpoints = int(pts.size());
    in.numberofcorners = 3;
    out = Cleared();
    return triangulate(sw, &in, &out, nullptr);
}

// Releases the four output lists the checks read, then resets out to the cleared state so none of
// its pointers can be used again.
void Free(triangulateio& out)
{
    trifree(out.pointlist);
    trifree(out.pointmarkerlist);
    trifree(out.trianglelist);
    trifree(out.neighborlist);
    out = Cleared();
}

// Points lying on the boundary of the convex hull (corners and points on its
// edges), computed by Andrew's monotone chain on the distinct points.
std::size_t HullBoundaryCount(const std::vector<P2>& distinct)
{
    // Sorts by x, then by y, which is the order the monotone chain needs.
    std::vector<P2> s = distinct;
    std::sort(s.begin(), s.end(), [](const P2& a, const P2& b) { return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y()); });
    std::vector<P2> hull;
    // Pass 0 builds the lower chain left to right, and pass 1 builds the upper chain over the
    // reversed order. Popping on anything but a strict left turn drops collinear points, so the
    // hull keeps only its corners.
    for (int pass = 0; pass < 2; ++pass) {
        const std::size_t start = hull.size();
        for (const P2& p : s) {
            while (hull.size() >= start + 2 && CGAL::orientation(hull[hull.size() - 2], hull.back(), p) != CGAL::LEFT_TURN)
                hull.pop_back();
            hull.push_back(p);
        }
        // The last point of each chain is the first point of the next one, so it is dropped here.
        // For the square (0,0),(1,0),(1,1),(0,1) this leaves each of the four corners once.
        hull.pop_back();
        std::reverse(s.begin(), s.end());
    }
    std::size_t count = 0;
    // Counts each distinct point that lies on a hull edge, end points included. The break stops a
    // corner shared by two edges from being counted twice. In a 5 by 2 grid every one of the 10
    // points lies on the boundary, so the count is 10.
    for (const P2& p : distinct) {
        for (std::size_t i = 0; i < hull.size(); ++i) {
            const P2& a = hull[i];
            const P2& b = hull[(i + 1) % hull.size()];
            if (CGAL::orientation(a, b, p) == CGAL::COLLINEAR && CGAL::collinear_are_ordered_along_line(a, p, b)) {
                ++count;
                break;
            }
        }
    }
    return count;
}

// Checks one triangulation of pts against the truth; bruteForce adds the
// empty-circle test of every triangle against every point.
void CheckTriangulation(const std::vector<Xy>& pts, const triangulateio& out, bool bruteForce)
{
    // n counts every record, duplicates included; nt is whatever the triangulator reports.
    const int n = int(pts.size());
    const int nt = out.numberoftriangles;
    ASSERT_NE(out.trianglelist, nullptr);
    ASSERT_NE(out.neighborlist, nullptr);
    ASSERT_NE(out.pointlist, nullptr);
    ASSERT_EQ(out.numberofpoints, n);
    ASSERT_EQ(out.numberofcorners, 3);
    // The output point list must give back the input coordinates exactly and in input order,
    // interleaved as x then y.
    for (int i = 0; i < 2 * n; ++i)
        ASSERT_EQ(out.pointlist[i], i % 2 ? pts[i / 2].y : pts[i / 2].x);

    // The earliest record of every position, and which records must be used.
    std::map<std::pair<double, double>, int> first;
    // emplace keeps the first insertion for a key, so first maps each position to its lowest
    // record index.
    for (int i = 0; i < n; ++i)
        first.emplace(std::make_pair(pts[i].x, pts[i].y), i);
    std::vector<P2> distinct;
    std::set<int> expectedUsed;
    // distinct holds each position once, and expectedUsed holds exactly the indices the triangle
    // list is allowed to use.
    for (const auto& [xy, i] : first) {
        distinct.emplace_back(xy.first, xy.second);
        expectedUsed.insert(i);
    }
    // Builds an exact-predicate point from record i, so the orientation and in-circle tests stay
    // exact even on near-degenerate survey coordinates.
    auto P = [&](int i) { return P2(pts[i].x, pts[i].y); };

    std::set<int> used;
    std::size_t hullEdges = 0;
    for (int t = 0; t < nt; ++t) {
        const int* v = out.trianglelist + 3 * t;
        for (int k = 0; k < 3; ++k) {
            ASSERT_GE(v[k], 0);
            ASSERT_LT(v[k], n);
            used.insert(v[k]);
        }
        ASSERT_EQ(CGAL::orientation(P(v[0]), P(v[1]), P(v[2])), CGAL::LEFT_TURN) << "triangle " << t;
        for (int k = 0; k < 3; ++k) {
            // The test expects neighbour entry k to be the triangle across the edge opposite
            // corner k, running from v[k+1] to v[k+2]. A negative entry marks a hull edge.
            const int a = v[(k + 1) % 3], b = v[(k + 2) % 3];
            const int nb = out.neighborlist[3 * t + k];
            if (nb < 0) {
                ++hullEdges;
                continue;
            }
            ASSERT_LT(nb, nt);
            const int* w = out.trianglelist + 3 * nb;
            // The neighbour holds the edge (b, a) and names t across it.
            int opposite = -1;
            // In a counter-clockwise neighbour the shared edge runs the other way, from b to a.
            // The matching j is the neighbour's corner opposite that edge, and its own neighbour
            // entry j must point back to t.
            for (int j = 0; j < 3; ++j)
                if (w[(j + 1) % 3] == b && w[(j + 2) % 3] == a) {
                    opposite = j;
                    ASSERT_EQ(out.neighborlist[3 * nb + j], t);
                }
            ASSERT_GE(opposite, 0) << "triangle " << t << " corner " << k;
            // Locally Delaunay across the edge.
            ASSERT_NE(CGAL::side_of_oriented_circle(P(v[0]), P(v[1]), P(v[2]), P(w[opposite])), CGAL::ON_POSITIVE_SIDE);
        }
        // The brute-force test costs triangles times points, which is why the largest cases switch
        // it off.
        if (bruteForce) {
            for (const P2& q : distinct)
                ASSERT_NE(CGAL::side_of_oriented_circle(P(v[0]), P(v[1]), P(v[2]), q), CGAL::ON_POSITIVE_SIDE);
        }
    }
    EXPECT_EQ(used, expectedUsed); // every position once, by its earliest record
    // Each hull edge joins two consecutive boundary points, collinear ones included, so the number
    // of hull edges must equal h.
    const std::size_t h = HullBoundaryCount(distinct);
    EXPECT_EQ(hullEdges, h);
    // By Euler's formula, n distinct points with h of them on the boundary give 2n − h − 2
    // triangles. The 5 by 2 grid gives 20 − 10 − 2 = 8, two for each of its four squares.
    EXPECT_EQ(std::size_t(nt), 2 * distinct.size() - h - 2);

    // Hull markers: 1 exactly on the hull's boundary points that are used.
    ASSERT_NE(out.pointmarkerlist, nullptr);
    std::size_t marked = 0;
    // Only the earliest records are looked at; the markers of later duplicates are not checked.
    for (int i : expectedUsed)
        marked += out.pointmarkerlist[i] == 1;
    EXPECT_EQ(marked, h);
}

// Uniform points in [x0, x0+scale) by [y0, y0+scale), the same for the same seed.
std::vector<Xy> RandomPoints(int n, unsigned seed, double scale, double x0 = 0.0, double y0 = 0.0)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, scale);
    std::vector<Xy> pts;
    for (int i = 0; i < n; ++i)
        pts.push_back({x0 + u(rng), y0 + u(rng)});
    return pts;
}

// Row-major grid with spacing step. The four corners of each cell lie on one circle, so the
// Delaunay triangulation is not unique and only the empty-circle property can be checked.
std::vector<Xy> GridPoints(int cols, int rows, double step)
{
    std::vector<Xy> pts;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            pts.push_back({c * step, r * step});
    return pts;
}

TEST(Triangulate, RandomPointSetsAgainstTruth)
{
    struct Case {
        int n;
        bool brute;
    };
    // The 100000-point case skips the brute-force test; the seed changes with n, so each case gets
    // different points.
    for (Case c : {Case{10, true}, Case{100, true}, Case{1000, true}, Case{100000, false}}) {
        SCOPED_TRACE(c.n);
        // Survey-like coordinates: large offsets, sub-metre detail.
        const auto pts = RandomPoints(c.n, 1234 + c.n, 1000.0, 500000.0, 4200000.0);
        triangulateio out;
        ASSERT_EQ(RunTriangulate(pts, out), TRI_OK);
        CheckTriangulation(pts, out, c.brute);
        Free(out);
    }
}

TEST(Triangulate, GriddedCoCircularPointSetsAgainstTruth)
{
    struct Case {
        int cols, rows;
        bool brute;
    };
    // The 317 by 316 case has about 100,000 points and skips the brute-force test.
    for (Case c : {Case{5, 2, true}, Case{10, 10, true}, Case{40, 25, true}, Case{317, 316, false}}) {
        SCOPED_TRACE(c.cols * c.rows);
        // A step of 0.5 is exact in binary, so the cells' corners are exactly co-circular.
        const auto pts = GridPoints(c.cols, c.rows, 0.5);
        triangulateio out;
        ASSERT_EQ(RunTriangulate(pts, out), TRI_OK);
        CheckTriangulation(pts, out, c.brute);
        Free(out);
    }
}

TEST(Triangulate, LaterDuplicatesAreLeftOutInFavourOfTheEarliest)
{
    // A grid whose every point comes again later, shuffled, plus rounded
    // random points with many coincidences.
    auto pts = GridPoints(30, 30, 1.0);
    // pts becomes the grid followed by a shuffled copy of it, so the earliest record of each
    // position is among the first 900.
    auto again = pts;
    std::mt19937 rng(5);
    std::shuffle(again.begin(), again.end(), rng);
    pts.insert(pts.end(), again.begin(), again.end());
    auto shuffledFirst = again;
    // shuffledFirst puts the shuffled copy first, so here the grid-ordered copies are the later
    // duplicates that must be left out.
    shuffledFirst.insert(shuffledFirst.end(), pts.begin(), pts.begin() + 900);
    // Flooring 20000 points spread over 60 by 60 puts them on at most 3600 integer positions, so
    // most records repeat.
    auto rounded = RandomPoints(20000, 99, 60.0);
    for (Xy& p : rounded) {
        p.x = std::floor(p.x);
        p.y = std::floor(p.y);
    }
    for (const auto* set : {&pts, &shuffledFirst, &rounded}) {
        triangulateio out;
        ASSERT_EQ(RunTriangulate(*set, out), TRI_OK);
        // Only the two 1800-record sets get the brute-force test; the 20000 rounded points do not.
        CheckTriangulation(*set, out, set->size() < 3000);
        Free(out);
    }
}

TEST(Triangulate, DegenerateInputsFailCleanlyAndSilently)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::vector<Xy> pts;
        int code;
    };
    // 1000 points on the line y = 3 + 3x, all collinear.
    std::vector<Xy> line;
    for (int i = 0; i < 1000; ++i)
        line.push_back({i * 0.5, 3.0 + i * 1.5});
    std::vector<Case> cases = {
        {"no points", {}, TRI_DEGENERATE},
        {"one point", {{1, 1}}, TRI_DEGENERATE},
        {"two points", {{1, 1}, {2, 2}}, TRI_DEGENERATE},
        {"three collinear", {{0, 0}, {1, 1}, {2, 2}}, TRI_DEGENERATE},
        {"a long line", line, TRI_DEGENERATE},
        {"all identical", {{4, 4}, {4, 4}, {4, 4}, {4, 4}, {4, 4}}, TRI_DEGENERATE},
        {"two distinct among copies", {{4, 4}, {4, 4}, {5, 4}, {4, 4}}, TRI_DEGENERATE},
        {"NaN", {{0, 0}, {1, 0}, {0, nan}}, TRI_BAD_INPUT},
        {"infinity", {{0, 0}, {inf, 0}, {0, 1}}, TRI_BAD_INPUT},
    };
    for (const Case& c : cases) {
        triangulateio out;
        // Standard output is captured so that a failing input is shown to print nothing.
        testing::internal::CaptureStdout();
        EXPECT_EQ(RunTriangulate(c.pts, out), c.code) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.what;
        // A failing run must leave out as RunTriangulate cleared it, with no lists and zero
        // triangles.
        EXPECT_EQ(out.pointlist, nullptr) << c.what;
        EXPECT_EQ(out.trianglelist, nullptr) << c.what;
        EXPECT_EQ(out.numberoftriangles, 0) << c.what;
    }
    triangulateio out;
    EXPECT_EQ(RunTriangulate({{0, 0}, {1, 0}, {0, 1}}, out, "pznO"), TRI_BAD_INPUT); // unsupported switch
}

TEST(Triangulate, DeterministicAndOneBasedWithoutZ)
{
    const auto pts = RandomPoints(5000, 77, 100.0);
    triangulateio a, b, c;
    // Two runs on the same input must give identical triangle and neighbour lists.
    ASSERT_EQ(RunTriangulate(pts, a), TRI_OK);
    ASSERT_EQ(RunTriangulate(pts, b), TRI_OK);
    ASSERT_EQ(a.numberoftriangles, b.numberoftriangles);
    EXPECT_TRUE(std::equal(a.trianglelist, a.trianglelist + 3 * a.numberoftriangles, b.trianglelist));
    EXPECT_TRUE(std::equal(a.neighborlist, a.neighborlist + 3 * a.numberoftriangles, b.neighborlist));
    // Without 'z' the indices are one-based. Each corner index is one higher, and each neighbour
    // index is one higher too, except hull entries, which stay −1.
    ASSERT_EQ(RunTriangulate(pts, c, "nO"), TRI_OK);
    ASSERT_EQ(c.numberoftriangles, a.numberoftriangles);
    for (int i = 0; i < 3 * a.numberoftriangles; ++i) {
        ASSERT_EQ(c.trianglelist[i], a.trianglelist[i] + 1);
        ASSERT_EQ(c.neighborlist[i], a.neighborlist[i] < 0 ? -1 : a.neighborlist[i] + 1);
    }
    Free(a);
    Free(b);
    Free(c);
}

// ---------------------------------------------------------------- point set road

CTinPoints* MakeSet(const std::vector<TinPoint>& recs)
{
    // The caller owns the returned set. Each record's fields go in as id, x, y, z, w, and the last
    // argument is its position in recs.
    auto* set = new CTinPoints(int(recs.size()));
    for (std::size_t i = 0; i < recs.size(); ++i)
        set->SetPoint(recs[i].id, recs[i].x, recs[i].y, recs[i].z, recs[i].w, int(i));
    return set;
}

TEST(TriangulatePointSet, ThreePointsGiveA112ByteCounterClockwiseTin)
{
    ScratchDir dir;
    // Given clockwise; the TIN corners come out counter-clockwise.
    std::unique_ptr<CTinPoints> set(MakeSet({{0, 0, 0, 10, 1}, {1, 0, 5, 11, 0.5}, {2, 5, 0, 12, -1}}));
    triangulateio out = Cleared();
    ASSERT_TRUE(set->Triangulate(nullptr, nullptr, &out));
    ASSERT_EQ(out.numberoftriangles, 1);
    const std::string path = dir.File("three.tin");
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    ASSERT_EQ(set->WriteTriangles(fp, &out), 0);
    std::fclose(fp);
    set->FreeTriangulation(&out);
    EXPECT_EQ(out.pointlist, nullptr);
    set->FreeTriangulation(&out); // a second free does nothing

    const auto b = ReadBytes(path);
    // 112 bytes is a 4-byte triangle count plus one 108-byte triangle. Each triangle is three
    // 36-byte corners, each a 4-byte id followed by x, y, z and w as 8-byte doubles.
    ASSERT_EQ(b.size(), 112u);
    EXPECT_EQ(GetI(b, 0), 1);
    P2 c[3];
    std::set<int> ids;
    for (int k = 0; k < 3; ++k) {
        // Corner k starts at byte 4 + 36k, with its x at +4, y at +12, z at +20 and w at +28 from
        // there.
        const int id = GetI(b, 4 + 36 * k);
        ids.insert(id);
        const TinPoint* p = set->GetPoint(id);
        EXPECT_EQ(GetD(b, 8 + 36 * k), +p->x);
        EXPECT_EQ(GetD(b, 16 + 36 * k), +p->y);
        EXPECT_EQ(GetD(b, 24 + 36 * k), +p->z);
        EXPECT_EQ(GetD(b, 32 + 36 * k), +p->w);
        c[k] = P2(+p->x, +p->y);
    }
    EXPECT_EQ(ids, (std::set<int>{0, 1, 2}));
    EXPECT_EQ(CGAL::orientation(c[0], c[1], c[2]), CGAL::LEFT_TURN);
}

TEST(TriangulatePointSet, DuplicatesSquaresAndFailures)
{
    ScratchDir dir;
    const std::string path = dir.File("t.tin");
    // The later of two equal points is absent from the TIN file.
    std::unique_ptr<CTinPoints> dup(MakeSet({{0, 0, 0, 1, 1}, {1, 4, 0, 2, 1}, {2, 0, 4, 3, 1}, {3, 4, 0, 99, 1}}));
    triangulateio out = Cleared();
    ASSERT_TRUE(dup->Triangulate(nullptr, nullptr, &out));
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    ASSERT_EQ(dup->WriteTriangles(fp, &out), 0);
    std::fclose(fp);
    dup->FreeTriangulation(&out);
    auto b = ReadBytes(path);
    ASSERT_EQ(b.size(), 112u);
    for (int k = 0; k < 3; ++k)
        EXPECT_NE(GetI(b, 4 + 36 * k), 3);

    // A square: two triangles sharing two ids.
    std::unique_ptr<CTinPoints> square(MakeSet({{0, 0, 0, 1, 1}, {1, 1, 0, 1, 1}, {2, 1, 1, 1, 1}, {3, 0, 1, 1, 1}}));
    ASSERT_TRUE(square->Triangulate(nullptr, nullptr, &out));
    ASSERT_EQ(out.numberoftriangles, 2);
    // Each set holds one triangle's corner ids; a shared diagonal makes their intersection exactly
    // two ids.
    std::set<int> t0(out.trianglelist, out.trianglelist + 3), t1(out.trianglelist + 3, out.trianglelist + 6);
    std::vector<int> shared;
    std::set_intersection(t0.begin(), t0.end(), t1.begin(), t1.end(), std::back_inserter(shared));
    EXPECT_EQ(shared.size(), 2u);
    // Corner indices that do not name records of the set are refused.
    square->Truncate(2);
    fp = std::fopen(path.c_str(), "wb");
    EXPECT_EQ(square->WriteTriangles(fp, &out), -1);
    std::fclose(fp);
    square->FreeTriangulation(&out);

    // No triangulation: Triangulate fails, WriteTriangles refuses, nothing printed.
    std::unique_ptr<CTinPoints> line(MakeSet({{0, 0, 0, 1, 1}, {1, 1, 1, 1, 1}, {2, 2, 2, 1, 1}}));
    testing::internal::CaptureStdout();
    // Three collinear points give no triangulation, and Triangulate reports false without printing
    // anything.
    EXPECT_FALSE(line->Triangulate(nullptr, nullptr, &out));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    fp = std::fopen(path.c_str(), "wb");
    // WriteTriangles returns −1 both for the failed result and for a cleared struct.
    EXPECT_EQ(line->WriteTriangles(fp, &out), -1);
    triangulateio cleared = Cleared();
    EXPECT_EQ(line->WriteTriangles(fp, &cleared), -1);
    std::fclose(fp);
    line->FreeTriangulation(&out);
    CTinPoints none;
    // A default-constructed, empty set also fails.
    EXPECT_FALSE(none.Triangulate(nullptr, nullptr, &out));
}

TEST(TriangulatePointSet, PointsFileToTinFileToTinModel)
{
    qv::CScriptedUiGuard ui;
    ScratchDir dir;
    // 30,000 survey points (several write chunks), every tenth one repeated
    // later with another height.
    constexpr int kPoints = 30000, kRepeats = 3000;
    auto xy = RandomPoints(kPoints, 4321, 800.0, 300000.0, 5000000.0);
    std::unique_ptr<CTinPoints> src(new CTinPoints(kPoints + kRepeats));
    for (int i = 0; i < kPoints; ++i)
        src->SetPoint(i, xy[i].x, xy[i].y, 100.0 + i * 0.01, 1.0, i);
    for (int i = 0; i < kRepeats; ++i)
        src->SetPoint(kPoints + i, xy[i * 10].x, xy[i * 10].y, -1.0, 1.0, kPoints + i);
    src->UpdateExtent();
    const std::string pts = dir.File("survey.pts"), tin = dir.File("survey.tin");
    // Save returns the number of records written, 33000 here.
    ASSERT_EQ(src->Save(pts), kPoints + kRepeats);

    CTinPoints set;
    ASSERT_EQ(set.Load(pts), 1);
    triangulateio out = Cleared();
    ASSERT_TRUE(set.Triangulate(nullptr, nullptr, &out));
    const int nt = out.numberoftriangles;
    // The expected file, record by record from the triangle list.
    std::vector<TinPoint> corners;
    // The expected file is built from the corners in triangle-list order, three records per
    // triangle.
    for (int k = 0; k < 3 * nt; ++k)
        corners.push_back(*set.GetPoint(out.trianglelist[k]));
    std::FILE* fp = std::fopen(tin.c_str(), "wb");
    ASSERT_EQ(set.WriteTriangles(fp, &out), 0);
    std::fclose(fp);
    set.FreeTriangulation(&out);
    const auto bytes = ReadBytes(tin);
    // 4 bytes for the count plus 108 bytes per triangle.
    EXPECT_EQ(bytes.size(), 4u + 108u * std::size_t(nt));
    EXPECT_EQ(bytes, TinBytes(corners));

    CTin model;
    {
        // The triangle count goes to the debug trace while it is on, never
        // to standard output (where qvrun prints its transcript).
        qv::CScriptedUiGuard g;
        for (bool trace : {false, true}) {
            SCOPED_TRACE(trace ? "trace on" : "trace off");
            // Trace is switched off right after the read, so later code leaves no trace events.
            qv::EnableTrace(trace);
            testing::internal::CaptureStdout();
            ASSERT_EQ(model.ReadTinFile(tin), 0);
            qv::EnableTrace(false);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
            std::vector<std::string> traced;
            for (const qv::ShownEvent& e : g->EventsOf("trace"))
                traced.push_back(e.text);
            // With trace on, exactly one trace event must appear, the triangle-count line; with
            // trace off, none.
            EXPECT_EQ(traced, trace ? std::vector<std::string>{"Number of triangles = " + std::to_string(nt) + "\n"}
                                    : std::vector<std::string>{});
        }
    }
    ASSERT_EQ(model.IndexTinFile(tin), 0);
    EXPECT_EQ(model.GetTriangleCount(), nt);
    EXPECT_EQ(model.GetPointCount(), kPoints); // the repeated points are gone
    for (int v = 0; v < model.GetPointCount(); ++v) {
        EXPECT_LT(model.GetVertex(v)->id, kPoints);
        // Original heights are 100 + 0.01i, always above zero, while the repeats were given −1.
        EXPECT_GT(model.GetVertex(v)->z, 0.0);
    }
    for (int t = 0; t < nt; ++t)
        ASSERT_GT(model.GetTriangle(t)->m_dNormal[2], 0.0); // counter-clockwise
    // Writing the model back gives the very same file.
    const std::string copy = dir.File("copy.tin");
    EXPECT_EQ(model.WriteTinFile(copy), 0);
    // The model must write back exactly the bytes it read.
    EXPECT_EQ(ReadBytes(copy), bytes);
}

} // namespace
