// The straight skeleton's tolerant kernel: comparisons, angles, rays, their
// intersections and the distances.
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/SkeletonKernel.h"

namespace ss = straight_skeleton;
using ss::NoPoint;
using ss::Point;
using ss::Ray;
using ss::TolerantDouble;

namespace {

constexpr double kPi = std::numbers::pi;

// Checks both coordinates to 1e-9, reading the tolerant values out with value().
void ExpectPoint(const Point& p, double x, double y, const std::string& what)
{
    EXPECT_NEAR(p.x.value(), x, 1e-9) << what;
    EXPECT_NEAR(p.y.value(), y, 1e-9) << what;
}

} // namespace

// The cases put the equality tolerance between 4e-7 and 6e-7. Values within it are equal, and
// neither is smaller or larger.
TEST(SkeletonKernel, TolerantComparisons)
{
    struct Case {
        double a, b;
        bool eq, lt, gt;
    };
    const Case cases[] = {
        {1.0, 1.0, true, false, false},
        {1.0, 1.0 + 4e-7, true, false, false}, // within the tolerance: equal, neither smaller
        {1.0 + 4e-7, 1.0, true, false, false},
        {1.0, 1.0 + 6e-7, false, true, false}, // beyond it: different
        {1.0 + 6e-7, 1.0, false, false, true},
        {-3.0, 2.0, false, true, false},
        {ss::Infinity, ss::Infinity, true, false, false},
        {1e300, ss::Infinity, false, true, false},
    };
    for (const Case& c : cases) {
        const TolerantDouble a(c.a), b(c.b);
        const std::string what = std::to_string(c.a) + " vs " + std::to_string(c.b);
        EXPECT_EQ(a == b, c.eq) << what;
        EXPECT_EQ(a != b, !c.eq) << what;
        EXPECT_EQ(a < b, c.lt) << what;
        EXPECT_EQ(a > b, c.gt) << what;
        EXPECT_EQ(a <= b, c.lt || c.eq) << what;
        EXPECT_EQ(a >= b, c.gt || c.eq) << what;
    }
    // A plain double on the right is made tolerant first.
    EXPECT_TRUE(TolerantDouble(2.0) == 2.0000003);
    // -4e-7 is within the tolerance of 0, so >= holds even though the plain value is smaller.
    EXPECT_TRUE(TolerantDouble(0.0) >= -4e-7);
}

// NormalizeAngle maps angles into [-pi, pi), comparing the ends with the tolerance. A value just
// under pi counts as pi and becomes about -pi, while one just under -pi already counts as -pi and
// is kept.
TEST(SkeletonKernel, NormalizeAngle)
{
    struct Case {
        double in, out;
    };
    const Case cases[] = {
        {kPi, -kPi},
        {-kPi, -kPi},
        {3 * kPi, -kPi},
        {4.0, 4.0 - 2 * kPi},
        {kPi - 4e-7, -kPi - 4e-7}, // within the tolerance below pi: about -pi
        {kPi - 1e-6, kPi - 1e-6},
        {-kPi - 4e-7, -kPi - 4e-7}, // within the tolerance below -pi: final
        {-kPi - 1e-6, kPi - 1e-6},
        {0.25, 0.25},
        {100 * kPi + 0.5, 0.5},
        {-41 * kPi - 0.5, kPi - 0.5},
    };
    // The returning form and the in-place form must give the same result.
    for (const Case& c : cases) {
        EXPECT_NEAR(ss::NormalizeAngle(c.in).value(), c.out, 1e-9) << c.in;
        TolerantDouble inPlace(c.in);
        ss::NormalizeAngle(inPlace);
        EXPECT_NEAR(inPlace.value(), c.out, 1e-9) << c.in;
    }
    // Every value ends: huge values fold into the range, infinities and NaN
    // have no angle.
    for (double huge : {1e300, -1e300, 1.797693e308}) {
        const double a = ss::NormalizeAngle(huge).value();
        // The lower bound allows for the tolerance below -pi.
        EXPECT_TRUE(a >= -kPi - 5e-7 && a < kPi) << huge;
    }
    const double inf = std::numeric_limits<double>::infinity();
    // Infinities and NaN come out as NaN.
    for (double bad : {inf, -inf, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_TRUE(std::isnan(ss::NormalizeAngle(bad).value())) << bad;
}

TEST(SkeletonKernel, RaysAndBisectors)
{
    // A ray built from two points points from the first to the second; here straight up, at pi/2.
    const Ray up(Point(1, 1), Point(1, 5));
    EXPECT_NEAR(up.angle().value(), kPi / 2, 1e-12);
    EXPECT_NEAR(up.cosine(), 0.0, 1e-12);
    EXPECT_NEAR(up.sine(), 1.0, 1e-12);
    // Angles are kept normalised; pi points left as -pi.
    EXPECT_NEAR(Ray(Point(0, 0), Point(-1, 0)).angle().value(), -kPi, 1e-12);
    // A ray can also be given an origin and an angle, and the angle is normalised: 5 pi/2 becomes
    // pi/2.
    EXPECT_NEAR(Ray(Point(0, 0), TolerantDouble(5 * kPi / 2)).angle().value(), kPi / 2, 1e-12);
    // OppositeRay keeps the origin and turns the angle by pi.
    const Ray down = ss::OppositeRay(up);
    ExpectPoint(down.origin(), 1, 1, "opposite keeps the origin");
    EXPECT_NEAR(down.angle().value(), -kPi / 2, 1e-12);

    // The bisector of the angle swept counter-clockwise from p->a to p->b.
    struct Case {
        Point a, b;
        double angle;
    };
    // For (1, 1) and (1, -1), the sweep runs from 45 degrees round through 180 to -45, which is
    // 270 degrees. So the bisector is at 45 + 135 = 180, given as -pi. With a and b in one
    // direction, the sweep is 0.
    const Case cases[] = {
        {{1, 0}, {0, 1}, kPi / 4},           // a right angle
        {{0, 1}, {1, 0}, -3 * kPi / 4},      // the reflex three quarters
        {{1, 0}, {-1, 0}, kPi / 2},          // straight
        {{-1, 0}, {1, 0}, -kPi / 2},         // straight, the other way round
        {{1, 1}, {1, -1}, -kPi},             // across the -pi seam
        {{2, 0}, {3, 0}, 0.0},               // no sweep at all
    };
    for (const Case& c : cases) {
        const Ray r = ss::AngleBisector(Point(0, 0), c.a, c.b);
        EXPECT_NEAR(r.angle().value(), c.angle, 1e-12) << c.a << " " << c.b;
        ExpectPoint(r.origin(), 0, 0, "bisector origin");
    }
}

TEST(SkeletonKernel, PointsOnRaysAndParallels)
{
    // A ray from (10, 10) at 0.3 radians; along gives the point t from the origin at angle 0.3 +
    // turn.
    const Ray r(Point(10, 10), TolerantDouble(0.3));
    auto along = [&](double t, double turn) {
        return Point(10 + t * std::cos(0.3 + turn), 10 + t * std::sin(0.3 + turn));
    };
    struct Case {
        Point p;
        bool on;
        const char* what;
    };
    // The off-angle cases sit 500 from the origin. There, 4e-7 radians is 2e-4 off the line and
    // still counts as on; 6e-7 radians does not.
    const Case cases[] = {
        {Point(10, 10), true, "the origin"},
        {Point(10 + 3e-7, 10 - 2e-7), true, "within the tolerance of the origin"},
        {along(500, 0), true, "far along"},
        {along(500, 4e-7), true, "4e-7 rad off"},
        {along(500, -4e-7), true, "4e-7 rad off the other way"},
        {along(500, 6e-7), false, "6e-7 rad off"},
        {along(500, 1e-3), false, "clearly off"},
        {along(-500, 0), false, "behind the origin"},
        {NoPoint, false, "no point"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ss::PointOnRay(c.p, r), c.on) << c.what;

    const Ray a(Point(0, 0), Point(10, 0));
    const Ray facing(Point(10, 0), Point(0, 0));
    const Ray away(Point(-5, 0), Point(-10, 0));
    const Ray above(Point(0, 3), Point(10, 3));
    const Ray slanted(Point(0, 0), Point(10, 1));
    // facingTowards needs two distinct origins pointing at each other. Parallel ignores direction
    // and offset, as facing, above and away show.
    EXPECT_TRUE(ss::facingTowards(a, facing));
    EXPECT_FALSE(ss::facingTowards(a, away));
    EXPECT_FALSE(ss::facingTowards(a, a)); // one origin
    EXPECT_TRUE(ss::Parallel(a, facing));
    EXPECT_TRUE(ss::Parallel(a, above));
    EXPECT_TRUE(ss::Parallel(a, away));
    EXPECT_FALSE(ss::Parallel(a, slanted));
    // Angles on both sides of the -pi seam are still parallel.
    EXPECT_TRUE(ss::Parallel(Ray(Point(0, 0), TolerantDouble(0.0)), Ray(Point(0, 1), TolerantDouble(kPi))));
}

TEST(SkeletonKernel, Intersections)
{
    struct Case {
        const char* what;
        Ray a, b;
        bool rayHit;
        Point ray;
        bool lineHit;
        Point line;
    };
    // RayIntersection needs the meeting point on both rays, while LineIntersection uses the full
    // lines. On one line, facing rays meet at the midpoint of their origins. Rays in one direction
    // meet at the origin lying ahead on the other. Rays pointing away meet only as lines, at the
    // midpoint.
    const Case cases[] = {
        {"crossing ahead of both", Ray(Point(0, 0), Point(1, 1)), Ray(Point(10, 0), Point(9, 1)), true, {5, 5}, true,
         {5, 5}},
        {"one line, facing: the midpoint", Ray(Point(0, 0), Point(1, 0)), Ray(Point(10, 0), Point(9, 0)), true,
         {5, 0}, true, {5, 0}},
        {"one line, pointing away", Ray(Point(0, 0), Point(-1, 0)), Ray(Point(10, 0), Point(11, 0)), false, NoPoint,
         true, {5, 0}},
        {"one line, one direction: b's origin ahead on a", Ray(Point(0, 0), Point(1, 0)),
         Ray(Point(4, 0), Point(9, 0)), true, {4, 0}, true, {4, 0}},
        {"one line, one direction: a's origin ahead on b", Ray(Point(4, 0), Point(9, 0)),
         Ray(Point(0, 0), Point(1, 0)), true, {4, 0}, true, {4, 0}},
        {"b starts on a", Ray(Point(0, 0), Point(1, 0)), Ray(Point(3, 0), Point(3, 5)), true, {3, 0}, true, {3, 0}},
        {"parallel", Ray(Point(0, 0), Point(1, 0)), Ray(Point(0, 2), Point(1, 2)), false, NoPoint, false, NoPoint},
        {"meeting behind a's origin", Ray(Point(0, 0), Point(-1, -1)), Ray(Point(10, 0), Point(9, 1)), false,
         NoPoint, true, {5, 5}},
        {"meeting behind b's origin", Ray(Point(0, 0), Point(1, 1)), Ray(Point(10, 0), Point(11, -1)), false,
         NoPoint, true, {5, 5}},
        {"one origin", Ray(Point(2, 2), Point(3, 2)), Ray(Point(2, 2), Point(2, 9)), true, {2, 2}, true, {2, 2}},
        {"a missing origin", Ray(NoPoint, TolerantDouble(0.0)), Ray(Point(0, 0), Point(0, 1)), false, NoPoint, false,
         NoPoint},
    };
    for (const Case& c : cases) {
        const Point r = ss::RayIntersection(c.a, c.b);
        const Point l = ss::LineIntersection(c.a, c.b);
        EXPECT_EQ(!ss::IsNoPoint(r), c.rayHit) << c.what << ": " << r;
        EXPECT_EQ(!ss::IsNoPoint(l), c.lineHit) << c.what << ": " << l;
        if (c.rayHit)
            ExpectPoint(r, c.ray.x.value(), c.ray.y.value(), c.what);
        if (c.lineHit)
            ExpectPoint(l, c.line.x.value(), c.line.y.value(), c.what);
    }
}

TEST(SkeletonKernel, Distances)
{
    // Dist returns infinity rather than NaN or an overflow: for NoPoint, for a difference too
    // large for a double, and for NaN coordinates.
    EXPECT_DOUBLE_EQ(ss::Dist(Point(1, 2), Point(4, 6)).value(), 5.0);
    EXPECT_EQ(ss::Dist(Point(1, 2), NoPoint).value(), ss::Infinity);
    // The x difference, 2e308, is beyond the largest double.
    EXPECT_EQ(ss::Dist(Point(-1e308, 0), Point(1e308, 0)).value(), ss::Infinity); // overflow
    EXPECT_EQ(ss::Dist(Point(std::nan(""), 0), Point(0, 0)).value(), ss::Infinity);

    // Distance to a ray's carrying line, on both sides and behind the
    // origin, never negative.
    const Ray r(Point(0, 0), Point(1, 1));
    struct LineCase {
        Point p;
        double d;
    };
    // Each point lies |y - x| / sqrt 2 from y = x. So (0, 2) and (-3, -1), the latter behind the
    // origin, are both sqrt 2 away.
    const LineCase lineCases[] = {
        {{0, 2}, std::sqrt(2.0)}, {{2, 0}, std::sqrt(2.0)}, {{-3, -1}, std::sqrt(2.0)}, {{5, 5}, 0.0}, {{0, 0}, 0.0}};
    for (const LineCase& c : lineCases) {
        EXPECT_NEAR(ss::DistPointLine(c.p, r).value(), c.d, 1e-12) << c.p;
        // dist takes the point and the ray in either order and agrees with DistPointLine.
        EXPECT_NEAR(ss::dist(c.p, r).value(), c.d, 1e-12);
        EXPECT_NEAR(ss::dist(r, c.p).value(), c.d, 1e-12);
        EXPECT_GE(ss::DistPointLine(c.p, r).value(), 0.0);
    }
    EXPECT_EQ(ss::DistPointLine(NoPoint, r).value(), ss::Infinity);

    // Distance to a segment: the foot counts when it lies along the segment,
    // whatever the segment's direction.
    struct SegCase {
        const char* what;
        Point p, a, b;
        double d;
    };
    // When the foot falls outside the segment, the distance is to the nearer end: (13, 4) is 5
    // from (10, 0). A degenerate segment gives the distance to its single point. In the slanted
    // case the foot is the end (1, 1).
    const SegCase segCases[] = {
        {"foot inside", {5, 3}, {0, 0}, {10, 0}, 3.0},
        {"beyond b", {13, 4}, {0, 0}, {10, 0}, 5.0},
        {"before a", {-3, -4}, {0, 0}, {10, 0}, 5.0},
        {"vertical, foot beyond the end", {3, 14}, {0, 0}, {0, 10}, 5.0},
        {"vertical, foot inside", {3, 4}, {0, 10}, {0, 0}, 3.0},
        {"foot at the end within the tolerance", {10.0000004, 2}, {0, 0}, {10, 0}, 2.0},
        {"degenerate segment", {3, 4}, {0, 0}, {0, 0}, 5.0},
        {"slanted", {0, 2}, {-1, -1}, {1, 1}, std::sqrt(2.0)},
    };
    // The 1e-6 margin covers the point that lies 4e-7 past the segment's end.
    for (const SegCase& c : segCases)
        EXPECT_NEAR(ss::DistPointSegment(c.p, c.a, c.b).value(), c.d, 1e-6) << c.what;
}
