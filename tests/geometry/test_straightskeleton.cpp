// The straight skeleton beside CGAL's interior straight skeleton and known
// answers, its input handling, the contour readers and the path writer.
#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SkeletonFixtures.h"
#include "geometry/StraightSkeleton.h"

namespace ss = straight_skeleton;
using ss::Point;
using ss::SkeletonContour;
using ss::SkeletonContourList;
using ss::SkeletonVertex;

namespace {

// Sums the points over all contours; ExpectSound takes this sum as the number of contour vertices
// at the front of the vertex list. An empty list gives 0.
std::size_t PointCount(const SkeletonContourList& c)
{
    std::size_t n = 0;
    for (const SkeletonContour& k : c)
        n += k.size();
    return n;
}

// Checks that hold for every skeleton: every contour vertex (the first
// `contourVertices` of the list) ends with an advancing arc that starts at
// it; every arc rises (its upper end is no lower than its lower end) and its
// ends' IDs are list positions; the event-made vertices came in order of
// height.
void ExpectSound(const ss::CStraightSkeleton& sk, std::size_t contourVertices, const std::string& what)
{
    const ss::SkeletonVertexList& vs = sk.Vertices();
    // Asserting first stops the checks before the loop below can index past the end of a list
    // shorter than the contour.
    ASSERT_GE(vs.size(), contourVertices) << what;
    for (std::size_t i = 0; i < contourVertices; ++i) {
        ASSERT_NE(vs[i].advancingArc, nullptr) << what << ": contour vertex " << i << " has no arc";
        EXPECT_EQ(vs[i].advancingArc->lowerEnd.vertex, &vs[i]) << what;
        EXPECT_EQ(vs[i].height, 0.0) << what;
    }
    for (std::size_t i = 0; i < sk.Arcs().size(); ++i) {
        const ss::SkeletonArc& a = sk.Arcs()[i];
        EXPECT_EQ(a.ID, static_cast<int>(i)) << what;
        // The 1e-6 slack lets an arc whose two ends sit at heights equal up to rounding still
        // count as rising.
        EXPECT_GE(a.upperEnd.vertex->height, a.lowerEnd.vertex->height - 1e-6) << what << ": arc " << i;
        // Looking the lower end up by its ID and getting back the very same object proves that IDs
        // are positions in the vertex list.
        EXPECT_EQ(&vs[static_cast<std::size_t>(a.lowerEnd.vertex->ID)], a.lowerEnd.vertex) << what;
    }
    // The first comparison pairs the second event vertex with the first, so contour vertices, all
    // at height 0, are never compared with event heights.
    for (std::size_t i = contourVertices + 1; i < vs.size(); ++i)
        EXPECT_GE(vs[i].height, vs[i - 1].height - 1e-6) << what << ": vertex " << i << " made out of order";
}

// Our skeleton and CGAL's, side by side.
void ExpectSameAsPeer(SkeletonContourList contours, const std::string& what)
{
    // MakeSkeleton may rewrite the contours in place (the cleaning test checks this), so CGAL is
    // given this untouched copy, while the vertex count below is taken from the cleaned list.
    const SkeletonContourList original = contours;
    ss::CStraightSkeleton sk;
    sk.MakeSkeleton(contours);
    ASSERT_FALSE(sk.Arcs().empty()) << what;
    ExpectSound(sk, PointCount(contours), what);
    const auto peer = qvtest::PeerSkeletonOf(original);
    ASSERT_TRUE(peer) << what;
    // CompareGraphs returns an empty string when the two graphs match, and otherwise a description
    // of the first difference, which the failure message then shows.
    EXPECT_EQ(qvtest::CompareGraphs(qvtest::OurGraph(sk), qvtest::PeerGraph(*peer)), "") << what;
}

// The one node of a triangle's skeleton: the last vertex made.
const SkeletonVertex& LastVertex(const ss::CStraightSkeleton& sk) { return sk.Vertices().back(); }

} // namespace

TEST(StraightSkeleton, SameAsPeer)
{
    struct Case {
        std::string name;
        SkeletonContourList contours;
    };
    std::vector<Case> cases = {
        {"triangle", {{{100, 100}, {300, 900}, {900, 200}}}},
        {"rectangle", {qvtest::Rectangle(100, 100, 800, 300)}},
        {"square", {qvtest::Rectangle(100, 100, 800, 800)}},
        {"L", {qvtest::LShape()}},
        {"T", {qvtest::TShape()}},
        {"square with a square hole", qvtest::SquareWithHole()},
        // Regressions: a reflex vertex whose split was judged against
        // bisectors of vertices that left before reaching it, and one whose
        // target edge changed under a distant event.
        {"star 12 seed 505", {qvtest::RandomStarPolygon(12, 505)}},
        {"star 15 seed 339", {qvtest::RandomStarPolygon(15, 339)}},
        // A stale edge event between vertices no longer neighbours.
        {"skyline 89", {qvtest::Skyline(12, 89)}},
    };
    // Each generated case's name carries its seed, so a failure names the exact polygon to
    // rebuild.
    for (unsigned long long seed : {1, 2, 3, 4})
        cases.push_back({"convex 20 seed " + std::to_string(seed), {qvtest::RandomConvexPolygon(20, seed)}});
    for (unsigned long long seed : {1, 5, 20, 24, 59, 82})
        cases.push_back({"star 50 seed " + std::to_string(seed), {qvtest::RandomStarPolygon(50, seed)}});
    // An outer star with two star-shaped holes; the hole seeds are offset by 1000 and 2000 so that
    // no two of the three polygons share a seed.
    for (unsigned long long seed : {1, 2})
        cases.push_back({"star with two holes seed " + std::to_string(seed),
                         {qvtest::RandomStarPolygon(60, seed, 500, 500, 380, 480),
                          qvtest::RandomStarHole(10, seed + 1000, 380, 500, 30, 90),
                          qvtest::RandomStarHole(10, seed + 2000, 620, 500, 30, 90)}});
    // ExpectSameAsPeer takes its list by value, so each case's contours stay as written for later
    // cases.
    for (const Case& c : cases)
        ExpectSameAsPeer(c.contours, c.name);
}

TEST(StraightSkeleton, TriangleMeetsAtItsIncentre)
{
    const SkeletonContour triangles[] = {
        {{0, 0}, {0, 3}, {4, 0}},
        {{100, 100}, {300, 900}, {900, 200}},
        {{0, 0}, {500, 1}, {1000, 0}}, // a flat one, clockwise
        {{-7.5, 2}, {-3, 11}, {12, -4}},
    };
    for (SkeletonContour t : triangles) {
        const Point A = t[0], B = t[1], C = t[2];
        // Each side is named after the vertex opposite it: a = |BC|, b = |CA|, c = |AB|.
        const double a = ss::Dist(B, C).value(), b = ss::Dist(C, A).value(), c = ss::Dist(A, B).value();
        const double s = (a + b + c) / 2;
        // The inradius is area / s, and Heron's area is sqrt(s(s-a)(s-b)(s-c)), which gives this
        // form. For the 3-4-5 triangle, a = 5, b = 4, c = 3 and s = 6, so r = sqrt(1 * 2 * 3 / 6)
        // = 1.
        const double r = std::sqrt((s - a) * (s - b) * (s - c) / s);
        // The incentre weights each corner by the length of the side opposite it. For the 3-4-5
        // triangle, ix = (5*0 + 4*0 + 3*4) / 12 = 1 and iy = (5*0 + 4*3 + 3*0) / 12 = 1.
        const double ix = (a * A.x.value() + b * B.x.value() + c * C.x.value()) / (2 * s);
        const double iy = (a * A.y.value() + b * B.y.value() + c * C.y.value()) / (2 * s);

        ss::CStraightSkeleton sk;
        // A triangle's skeleton has exactly three arcs, one from each corner to the single node.
        const ss::SkeletonArcList& arcs = sk.MakeSkeletonOfContour(t);
        ASSERT_EQ(arcs.size(), 3u);
        const SkeletonVertex& node = LastVertex(sk);
        // The tolerance grows with the size of the value, so the triangle with coordinates near
        // 900 is held to the same relative precision as the small one.
        EXPECT_NEAR(node.point.x.value(), ix, 1e-9 * (1 + std::fabs(ix)));
        EXPECT_NEAR(node.point.y.value(), iy, 1e-9 * (1 + std::fabs(iy)));
        EXPECT_NEAR(node.height, r, 1e-9 * (1 + r));
        EXPECT_TRUE(node.finished);
        for (const ss::SkeletonArc& arc : arcs)
            EXPECT_EQ(arc.upperEnd.vertex, &node);
        // The three arcs are ringed around the node.
        for (const ss::SkeletonArc& arc : arcs) {
            // Following an arc's right neighbour at the upper end and then that arc's left
            // neighbour must lead back, which means the links around the node form a closed ring.
            ASSERT_NE(arc.upperEnd.right, nullptr);
            EXPECT_EQ(arc.upperEnd.right->upperEnd.left, &arc);
        }
        ExpectSound(sk, 3, "triangle");
    }
}

TEST(StraightSkeleton, RectangleNodesAtHalfItsHeight)
{
    struct Case {
        double w, h;
    };
    // Cases cover a wide and a tall rectangle, a tiny one, and one so nearly square that its two
    // nodes lie only 0.5 apart.
    for (const Case& c : {Case{800, 300}, Case{300, 800}, Case{1, 0.25}, Case{500, 499}}) {
        SkeletonContour r = qvtest::Rectangle(10, 20, c.w, c.h);
        ss::CStraightSkeleton sk;
        sk.MakeSkeletonOfContour(r);
        const double half = std::min(c.w, c.h) / 2;
        std::vector<Point> nodes;
        // The first four vertices are the corners; every vertex after them was made by an event.
        for (std::size_t i = 4; i < sk.Vertices().size(); ++i) {
            EXPECT_NEAR(sk.Vertices()[i].height, half, 1e-9) << c.w << " x " << c.h;
            nodes.push_back(sk.Vertices()[i].point);
        }
        // Two nodes on the middle line, half the short side in from the ends.
        ASSERT_EQ(nodes.size(), 2u);
        // Sorting by x + y puts the node nearer the rectangle's origin first, whichever axis the
        // long side lies on.
        std::sort(nodes.begin(), nodes.end(), [](const Point& a, const Point& b) {
            return a.x.value() + a.y.value() < b.x.value() + b.y.value();
        });
        // For 800 x 300, half = 150 and off = 400 - 150 = 250, with the centre at (410, 170). The
        // nodes are then expected at (160, 170) and (660, 170).
        const double cx = 10 + c.w / 2, cy = 20 + c.h / 2, off = std::max(c.w, c.h) / 2 - half;
        // The unit step (ux, uy) runs along the long side. When the sides are equal it picks x, as
        // it does for the 500 x 499 case, whose long side is also x.
        const double ux = c.w >= c.h ? 1.0 : 0.0, uy = 1.0 - ux;
        EXPECT_NEAR(nodes[0].x.value(), cx - off * ux, 1e-9);
        EXPECT_NEAR(nodes[0].y.value(), cy - off * uy, 1e-9);
        EXPECT_NEAR(nodes[1].x.value(), cx + off * ux, 1e-9);
        EXPECT_NEAR(nodes[1].y.value(), cy + off * uy, 1e-9);
        ExpectSound(sk, 4, "rectangle");
    }
}

TEST(StraightSkeleton, CleaningTheContours)
{
    const SkeletonContour plain = qvtest::LShape();
    ss::CStraightSkeleton reference;
    SkeletonContour p = plain;
    // The skeleton of the unaltered L gives the graph that every cleaned input must reproduce.
    reference.MakeSkeletonOfContour(p);
    const qvtest::SkeletonGraph expected = qvtest::OurGraph(reference);

    SkeletonContour closed = plain;
    closed.push_back(plain.front());
    closed.push_back(Point(plain.front().x.value() + 3e-7, plain.front().y.value())); // equal within the tolerance
    SkeletonContour repeated;
    for (const Point& q : plain) {
        repeated.push_back(q);
        repeated.push_back(q);
        // Each point appears three times: exactly, then again, then 2e-7 lower. All three must
        // merge into one.
        repeated.push_back(Point(q.x.value(), q.y.value() - 2e-7));
    }
    struct Case {
        const char* what;
        SkeletonContourList contours;
    };
    // The rectangle's order is reversed so that it runs opposite to the outer contour, which is
    // the order the next test requires of a hole.
    const SkeletonContour hole = [] {
        SkeletonContour h = qvtest::Rectangle(200, 200, 100, 100);
        std::reverse(h.begin(), h.end());
        return h;
    }();
    const Case cases[] = {
        {"last point repeats the first", {closed}},
        {"repeated points", {repeated}},
        {"an empty second contour ends the list", {plain, {}, hole}},
        {"a single point ends the list", {plain, {{200, 200}}, hole}},
        {"a second contour of one point, repeated", {plain, {{200, 200}, {200, 200}}, hole}},
    };
    for (const Case& c : cases) {
        SkeletonContourList contours = c.contours;
        ss::CStraightSkeleton sk;
        sk.MakeSkeleton(contours);
        // The hole after the empty or degenerate second contour is ignored, so every case must
        // match the plain L's graph.
        EXPECT_EQ(qvtest::CompareGraphs(qvtest::OurGraph(sk), expected), "") << c.what;
        // Only the first contour is checked, and after cleaning it must be back to the L's own
        // point count.
        EXPECT_EQ(contours.front().size(), plain.size()) << c.what << ": cleaned in place";
    }
}

TEST(StraightSkeleton, InputWithoutASkeletonGivesNoArcs)
{
    const SkeletonContour square = qvtest::Rectangle(0, 0, 100, 100);
    SkeletonContour counterClockwise = square;
    std::reverse(counterClockwise.begin(), counterClockwise.end());
    auto hole = [](double x, double y, double w, double h) {
        SkeletonContour c = qvtest::Rectangle(x, y, w, h);
        std::reverse(c.begin(), c.end());
        return c;
    };
    // Infinity and NaN each get a case of their own, since either could slip past a range check
    // that the other fails.
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        SkeletonContourList contours;
    };
    const Case cases[] = {
        {"nothing", {}},
        {"two points", {{{0, 0}, {5, 5}}}},
        {"a triangle of one repeated point", {{{1, 1}, {1, 1}, {1, 1}}}},
        {"a bow tie", {{{0, 0}, {0, 100}, {100, 0}, {100, 100}}}},
        {"outer contour counter-clockwise", {counterClockwise}},
        {"a hole running clockwise", {square, qvtest::Rectangle(20, 20, 10, 10)}},
        {"a hole outside", {square, hole(200, 0, 10, 10)}},
        {"a hole crossing the outer contour", {square, hole(90, 40, 20, 20)}},
        {"a hole touching the outer contour", {square, hole(0, 40, 20, 20)}},
        {"two holes crossing", {square, hole(20, 20, 30, 30), hole(40, 40, 30, 30)}},
        {"a hole inside a hole", {square, hole(10, 10, 60, 60), hole(20, 20, 10, 10)}},
        {"a collinear contour", {{{0, 0}, {0, 50}, {0, 100}}}},
        {"a two-point hole", {square, {{20, 20}, {30, 30}}}},
        {"a coordinate that is not finite", {{{0, 0}, {0, inf}, {100, 0}}}},
        {"a coordinate that is NaN", {{{0, 0}, {0, 100}, {std::nan(""), 0}}}},
    };
    for (const Case& c : cases) {
        SkeletonContourList contours = c.contours;
        ss::CStraightSkeleton sk;
        // Each bad input is rejected through the same path: an empty arc list is returned rather
        // than a partial skeleton.
        EXPECT_TRUE(sk.MakeSkeleton(contours).empty()) << c.what;
    }
}

TEST(StraightSkeleton, RunsReuseTheComponent)
{
    ss::CStraightSkeleton sk;
    SkeletonContour star = qvtest::RandomStarPolygon(30, 9);
    // A copy is kept because the run below may clean the star in place, and the third run must see
    // the same input as the first.
    SkeletonContour copy = star;
    const std::size_t first = sk.MakeSkeletonOfContour(star).size();
    const qvtest::SkeletonGraph firstGraph = qvtest::OurGraph(sk);
    SkeletonContour triangle = {{0, 0}, {0, 3}, {4, 0}};
    EXPECT_EQ(sk.MakeSkeletonOfContour(triangle).size(), 3u);
    // Three corners plus one node is all that remains, so nothing from the star's run survives
    // into the triangle's.
    EXPECT_EQ(sk.Vertices().size(), 4u);
    EXPECT_EQ(sk.MakeSkeletonOfContour(copy).size(), first);
    // Running the star again after the triangle reproduces its first graph exactly.
    EXPECT_EQ(qvtest::CompareGraphs(qvtest::OurGraph(sk), firstGraph), "");
}

TEST(StraightSkeleton, WritesAVertexPath)
{
    ss::CStraightSkeleton sk;
    SkeletonContour t = {{0, 0}, {0, 3}, {4, 0}};
    sk.MakeSkeletonOfContour(t);
    // From a corner up to the incentre (1, 1) and down to the next corner:
    // the face of the edge between them.
    std::ostringstream out;
    testing::internal::CaptureStderr();
    // Vertex 0 is the corner (0, 0). Its face path climbs to the incentre (1, 1), found by the
    // triangle test, and ends at the corner (0, 3).
    sk.WriteSkeletonPath(sk.Vertices()[0], out);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(out.str(), "0 0 1 1 0 3 \n");

    // The node has no advancing arc.
    std::ostringstream none;
    testing::internal::CaptureStderr();
    sk.WriteSkeletonPath(LastVertex(sk), none);
    // Writing the path from a vertex without an advancing arc reports on stderr and writes nothing
    // to the stream.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Integrity error !!!\n");
    EXPECT_EQ(none.str(), "");

    // Every contour vertex's path starts at it and ends on the contour.
    SkeletonContour star = qvtest::RandomStarPolygon(40, 3);
    sk.MakeSkeletonOfContour(star);
    for (std::size_t i = 0; i < star.size(); ++i) {
        std::ostringstream path;
        testing::internal::CaptureStderr();
        sk.WriteSkeletonPath(sk.Vertices()[i], path);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << i;
        std::istringstream in(path.str());
        std::vector<double> xy;
        for (double v; in >> v;)
            xy.push_back(v);
        // Four numbers are two points: at least the start and the end.
        ASSERT_GE(xy.size(), 4u) << i;
        // Six digits, the stream's default.
        EXPECT_NEAR(xy[0], star[i].x.value(), 1e-3);
        EXPECT_NEAR(xy[1], star[i].y.value(), 1e-3);
        const Point last(xy[xy.size() - 2], xy.back());
        // Both coordinates of the end point are rounded by the stream, so the match allows 2e-3
        // rather than 1e-3.
        EXPECT_TRUE(std::any_of(star.begin(), star.end(),
                                [&](const Point& q) { return ss::Dist(q, last).value() < 2e-3; }))
            << i;
    }
}

TEST(StraightSkeleton, PathWalkStopsOnBadLinks)
{
    ss::CStraightSkeleton sk;
    SkeletonContour t = {{0, 0}, {0, 3}, {4, 0}};
    sk.MakeSkeletonOfContour(t);

    // Arcs of our own: a ring that would lead on forever, and a link that
    // names an arc not around the end.
    SkeletonVertex a, b;
    a.point = Point(0, 0);
    b.point = Point(1, 1);
    // These arcs are built by hand and never belong to the component; the walk only follows their
    // pointers.
    ss::SkeletonArc ring[2], stray;
    ring[0].lowerEnd.vertex = &a;
    ring[0].upperEnd.vertex = &b;
    ring[1].lowerEnd.vertex = &a;
    ring[1].upperEnd.vertex = &b;
    ring[0].upperEnd.right = &ring[1];
    ring[1].lowerEnd.left = &ring[0];
    ring[1].upperEnd.right = &ring[0];
    // With both links set, each arc leads to the other, so a walk that never noticed would loop
    // forever.
    ring[0].lowerEnd.left = &ring[1];
    a.advancingArc = &ring[0];
    std::ostringstream out;
    testing::internal::CaptureStderr();
    sk.WriteSkeletonPath(a, out);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Integrity error !!!\n");
    const std::string written = out.str();
    // Each written point is two numbers, each followed by a space, so at most 16 spaces means the
    // walk gave up within eight points.
    EXPECT_LE(std::count(written.begin(), written.end(), ' '), 2 * 8);

    stray.lowerEnd.vertex = &b;
    stray.upperEnd.vertex = &a;
    // Redirecting ring[0]'s upper link to the stray arc makes the walk stop after writing a and b.
    ring[0].upperEnd.right = &stray;
    std::ostringstream out2;
    testing::internal::CaptureStderr();
    sk.WriteSkeletonPath(a, out2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Integrity error !!!\n");
    EXPECT_EQ(out2.str(), "0 0 1 1 \n");
}

namespace {

// Decimal comma, as some process locales have it.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

} // namespace

TEST(StraightSkeleton, ReadContour)
{
    struct Case {
        const char* text;
        int result;
        std::vector<Point> points;
    };
    const Case cases[] = {
        {"3 0 0 0 1 1 1", 3, {{0, 0}, {0, 1}, {1, 1}}},
        {"3 0 0 0", -1, {{0, 0}}},
        {"2\n1.5e2 -0.25\t.5 7\n", 2, {{150, -0.25}, {0.5, 7}}},
        {"0", 0, {}},
        {"-2 0 0 1 1", -1, {}},
        {"", -1, {}},
        {"x", -1, {}},
        {"2 1 2 y 4", -1, {{1, 2}}},
        {"99999999999 1 2", -1, {}},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        // The locale takes ownership of the facet allocated with new. A decimal comma here would
        // break any reading that followed the stream's locale.
        in.imbue(std::locale(std::locale::classic(), new CommaDecimal));
        SkeletonContour contour = {{9, 9}};
        // The result is the number of points read, or -1 on failure. The (9, 9) set beforehand
        // must always be replaced, and on failure the points read before the fault stay.
        EXPECT_EQ(ss::ReadContour(in, contour), c.result) << c.text;
        ASSERT_EQ(contour.size(), c.points.size()) << c.text;
        for (std::size_t i = 0; i < contour.size(); ++i)
            EXPECT_TRUE(contour[i] == c.points[i]) << c.text << " point " << i;
        // The stream's own locale must be back in place after the call, whatever the result.
        EXPECT_EQ(std::use_facet<std::numpunct<char>>(in.getloc()).decimal_point(), ',') << "locale restored";
    }
    // A stream that has already failed.
    std::istringstream failed("3 0 0 0 1 1 1");
    // A stream that has already failed yields -1, and the contour is emptied rather than left
    // holding (9, 9).
    failed.setstate(std::ios::failbit);
    SkeletonContour contour = {{9, 9}};
    EXPECT_EQ(ss::ReadContour(failed, contour), -1);
    EXPECT_TRUE(contour.empty());
}

TEST(StraightSkeleton, ReadPolygon)
{
    struct Case {
        const char* text;
        int result;
        std::vector<std::size_t> sizes;
    };
    const Case cases[] = {
        {"2 3 0 0 0 1 1 1 4 0 0 0 2 2 2 2 0", 7, {3, 4}},
        {"1 3 0 0 0 1 1 1", 3, {3}},
        {"0", 0, {}},
        {"", 0, {}},
        {"many", 0, {}},
        {"-4 3 0 0 0 1 1 1", 0, {}},
        // A contour short of points fails; the contours left unread count -1
        // each and none is appended.
        {"3 3 0 0 0 1 1 1 2 5 5", 3 - 1 - 1, {3, 1}},
        // A damaged count costs no memory.
        {"2000000000 3 0 0 0 1 1 1", 3 - 1999999999, {3, 0}},
        {"2147483647 3 0 0 0 1 1 1", 3 - 2147483646, {3, 0}},
        {"2147483647", -2147483647, {0}},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        // The starting contour is replaced, never kept: no expected size list begins with that
        // single point.
        SkeletonContourList list = {{{9, 9}}};
        EXPECT_EQ(ss::ReadPolygon(in, list), c.result) << c.text;
        ASSERT_EQ(list.size(), c.sizes.size()) << c.text;
        for (std::size_t i = 0; i < list.size(); ++i)
            EXPECT_EQ(list[i].size(), c.sizes[i]) << c.text << " contour " << i;
    }

    // What is read is a polygon the skeleton takes.
    std::istringstream in("2\n4 0 0 0 100 100 100 100 0\n4 40 40 60 40 60 60 40 60\n");
    SkeletonContourList list;
    // Eight points read: the outer square and a square hole whose points run in the opposite
    // order.
    EXPECT_EQ(ss::ReadPolygon(in, list), 8);
    ExpectSameAsPeer(list, "polygon read from text");
}

TEST(StraightSkeleton, ChainTests)
{
    // v's right line was inherited from r1, whose own was inherited from r0,
    // a contour vertex.
    SkeletonVertex r0, r1, v;
    // Each ray runs from its first point through its second, so all three lines point upwards.
    r0.bisector = ss::Ray(Point(0, 0), Point(0, 1)); // the line x = 0, upwards
    r1.bisector = ss::Ray(Point(5, 0), Point(5, 1)); // x = 5
    v.bisector = ss::Ray(Point(10, 0), Point(10, 1)); // x = 10
    // A vertex that names itself ends the chain. The right chain is v, r1, r0 and the left chain
    // is v, r1, so r0's line lies only on the right chain.
    r0.rightVertex = &r0;
    r1.rightVertex = &r0;
    v.rightVertex = &r1;
    r0.leftVertex = &r0;
    r1.leftVertex = &r1;
    v.leftVertex = &r1;

    struct Case {
        const char* what;
        ss::Ray r;
        bool right, left;
    };
    // Every case's ray runs leftwards along y = 5. The first one reaches x = 10 before x = 5 and x
    // = 0 and is expected false on both sides.
    const Case cases[] = {
        {"meets v's own bisector", ss::Ray(Point(20, 5), Point(0, 5)), false, false},
        {"meets only r1's", ss::Ray(Point(7, 5), Point(0, 5)), true, true},
        {"meets only r0's", ss::Ray(Point(2, 5), Point(-1, 5)), true, false},
        {"meets none", ss::Ray(Point(-2, 5), Point(-9, 5)), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ss::RayMeetsRightChain(c.r, v), c.right) << c.what;
        EXPECT_EQ(ss::RayMeetsLeftChain(c.r, v), c.left) << c.what;
    }
}
