/*
 * Tests the point and vector types. CPoint2D must start unset and sort after every set point, and
 * CPoint3D and DRect must take their default and constructor values. CGeomPoint and CGeomVector
 * must carry a dimension from 1 to 3 and record failures in m_nErr instead of throwing. Arithmetic
 * that mixes dimensions must use the larger one. Affine sums, cross and perpendicular products,
 * the left-of test, error text and stream input and output are each checked on small worked
 * values.
 */
#include <algorithm>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/GeomPoint.h"
#include "numerics/Points.h"

TEST(Point2D, DefaultIsUnsetAndSortsLast)
{
    // The unset point must compare equal to (DBL_MAX, DBL_MAX) and differ from every other pair,
    // even the extreme ±1e308.
    const CPoint2D unset;
    EXPECT_TRUE(unset.IsUnset());
    EXPECT_TRUE(unset.DiffersFrom(0.0, 0.0));
    EXPECT_TRUE(unset.DiffersFrom(1e308, -1e308));
    EXPECT_FALSE(unset.DiffersFrom(DBL_MAX, DBL_MAX));
    EXPECT_TRUE(CPoint2D(1e308, 0) < unset);

    // Because the unset point ranks above even x = 1e308, sorting moves it to the end and orders
    // the rest by x.
    std::vector<CPoint2D> pts = {{3, 1}, unset, {1, 5}, {2, 0}};
    std::sort(pts.begin(), pts.end());
    EXPECT_EQ(pts[0].x, 1);
    EXPECT_EQ(pts[1].x, 2);
    EXPECT_EQ(pts[2].x, 3);
    EXPECT_TRUE(pts[3].IsUnset());

    EXPECT_TRUE(CPoint2D(1, 2) == CPoint2D(1, 2));
    EXPECT_FALSE(CPoint2D(1, 2) == CPoint2D(1, 3));
    const CPoint2D d = CPoint2D(5, 7) - CPoint2D(2, 10);
    EXPECT_EQ(d.x, 3);
    EXPECT_EQ(d.y, -3);
}

TEST(Point3D, DefaultsAndRect)
{
    const CPoint3D p;
    EXPECT_EQ(p.x, -1.0);
    EXPECT_EQ(p.y, -1.0);
    EXPECT_EQ(p.z, 0.0);
    const DRect r(1, 2, 3, 4);
    EXPECT_EQ(r.m_dX0, 1);
    EXPECT_EQ(r.m_dY1, 4);
}

TEST(GeomPoint, ConstructionAndDimensions)
{
    const int ai[] = {1, 2, 3};
    const double ad[] = {1.5, 2.5, 3.5, 4.5, 5.5};
    CGeomPoint p(3, ai);
    EXPECT_EQ(p.GetDim(), 3);
    EXPECT_EQ(p.m_nErr, 0);
    // SetDim returns the new dimension and zeroes the dropped coordinates, so raising the
    // dimension back to 3 finds y at 0, not 2.
    EXPECT_EQ(p.SetDim(1), 1);
    EXPECT_EQ(p.x, 1);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(p.z, 0);
    EXPECT_EQ(p.SetDim(3), 3);
    EXPECT_EQ(p.y, 0);
    // Dimension 4 is out of range, so the call sets GEOM_ERR_DIM and leaves the dimension at 3.
    EXPECT_EQ(p.SetDim(4), 1);
    EXPECT_EQ(p.m_nErr, GEOM_ERR_DIM);
    EXPECT_EQ(p.GetDim(), 3);

    const CGeomPoint q2(2, ad);
    EXPECT_EQ(q2.x, 1.5);
    EXPECT_EQ(q2.y, 2.5);
    EXPECT_EQ(q2.z, 0.0);
    // Five coordinates are rejected: the error is set, x stays 0, and streaming prints the error
    // line instead of coordinates.
    const CGeomPoint bad(5, ad);
    EXPECT_EQ(bad.m_nErr, GEOM_ERR_DIM);
    EXPECT_EQ(bad.x, 0.0);
    std::ostringstream os;
    os << bad;
    EXPECT_EQ(os.str(), "Error: P.dim = 5");
}

TEST(GeomPoint, ArithmeticKeepsLargerDimension)
{
    const double a2[] = {1, 2};
    const double a3[] = {4, 6, 8};
    const CGeomPoint p2(2, a2), p3(3, a3);
    // The 2-D point counts as z = 0, so (1,2,0) − (4,6,8) gives the 3-D vector (−3,−4,−8).
    const CGeomVector v = p2 - p3;
    EXPECT_EQ(v.GetDim(), 3);
    EXPECT_EQ(v.x, -3);
    EXPECT_EQ(v.z, -8);
    // (4,6,8) + (−3,−4,−8) gives (1,2,0), which recovers p2's coordinates but now in dimension 3.
    const CGeomPoint back = p3 + v;
    EXPECT_EQ(back.x, 1);
    EXPECT_EQ(back.y, 2);
    EXPECT_EQ(back.z, 0);
    EXPECT_FALSE(p2 == p3);
    EXPECT_TRUE(p2 != CGeomPoint(3, a3));

    const CGeomPoint s = p2 + p3;   // plain coordinate sum
    EXPECT_EQ(s.GetDim(), 3);
    EXPECT_EQ(s.x, 5);
    const CGeomPoint h = p3 / 2;
    EXPECT_EQ(h.y, 3);
    EXPECT_EQ(h.GetDim(), 3);
    const CGeomVector w = 2.0 * v;
    EXPECT_EQ(w.x, -6);
}

TEST(GeomPoint, AffineSumFlagsNonAffineCoefficients)
{
    const double a[] = {0, 0};
    const double b[] = {4, 0};
    const double c[] = {0, 4};
    const CGeomPoint P[] = {CGeomPoint(2, a), CGeomPoint(2, b), CGeomPoint(2, c)};
    const int ci[] = {1, 1};
    // Integer coefficients 1 and 1 sum to 2, not 1, so the sum is flagged.
    EXPECT_EQ(CGeomPoint::AffineSum(2, ci, P).m_nErr, GEOM_ERR_SUM);
    const double cd[] = {0.5, 0.25, 0.25};
    // 0.5·(0,0) + 0.25·(4,0) + 0.25·(0,4) gives (1,1).
    const CGeomPoint g = CGeomPoint::AffineSum(3, cd, P);
    EXPECT_EQ(g.m_nErr, 0);
    EXPECT_EQ(g.x, 1);
    EXPECT_EQ(g.y, 1);
    EXPECT_EQ(g.GetDim(), 2);
    // The coefficients sum to 0.9, so this sum is flagged too.
    const double cbad[] = {0.5, 0.4};
    EXPECT_EQ(CGeomPoint::AffineSum(2, cbad, P).m_nErr, GEOM_ERR_SUM);
}

TEST(GeomVector, CrossPerpNormalize)
{
    const double a[] = {1, 0, 0};
    const double b[] = {0, 1, 0};
    CGeomVector u(3, a), w(3, b);
    const CGeomVector k = u.Cross3D(w);
    EXPECT_EQ(k.z, 1);
    // Cross2D still returns x·y' − y·x' = 1, but it marks u with GEOM_ERR_DIM because u is 3-D.
    EXPECT_EQ(u.Cross2D(w), 1);
    EXPECT_EQ(u.m_nErr, GEOM_ERR_DIM);   // not two-dimensional
    const double c2[] = {3, 4};
    CGeomVector v(2, c2);
    // Perp turns (3,4) a quarter turn counter-clockwise to (−4,3).
    const CGeomVector p = v.Perp();
    EXPECT_EQ(p.x, -4);
    EXPECT_EQ(p.y, 3);
    EXPECT_EQ(v.m_nErr, 0);
    // The length is 5, so (3,4) becomes (0.6,0.8). A zero vector is left at zero rather than
    // divided by zero.
    v.Normalize();
    EXPECT_DOUBLE_EQ(v.x, 0.6);
    EXPECT_DOUBLE_EQ(v.y, 0.8);
    CGeomVector zero;
    zero.Normalize();
    EXPECT_EQ(zero.x, 0);
    EXPECT_EQ(zero.y, 0);
    EXPECT_EQ(zero.z, 0);
    CGeomVector x2(2, c2);
    // Crossing with a 3-D vector makes x2 3-D: (3,4,0) × (0,1,0) gives (0,0,3).
    x2 ^= w;
    EXPECT_EQ(x2.GetDim(), 3);
    EXPECT_EQ(x2.z, 3);
}

TEST(GeomPoint, IsLeftAndErrors)
{
    const double a[] = {0, 0}, b[] = {2, 0}, c[] = {1, 1};
    CGeomPoint P(2, c);
    // (1,1) lies above the line from (0,0) to (2,0), so the result is positive.
    EXPECT_GT(P.IsLeft(CGeomPoint(2, a), CGeomPoint(2, b)), 0);
    EXPECT_EQ(P.m_nErr, 0);
    CGeomPoint Q;   // dimension 3
    // The 3-D point against 2-D line points sets the dimension error.
    Q.IsLeft(CGeomPoint(2, a), CGeomPoint(2, b));
    EXPECT_EQ(Q.m_nErr, GEOM_ERR_DIM);
    EXPECT_STREQ(Q.ErrorText(), "error: invalid dimension for operation");
    // Any code without its own message maps to the generic text.
    Q.m_nErr = 7;
    EXPECT_STREQ(Q.ErrorText(), "error: unknown err value");
}

TEST(GeomPoint, StreamRoundTripByDimension)
{
    struct Case { const char* text; int dim; double x, y, z; const char* out; };
    const Case cases[] = {
        {"(1.5)", 1, 1.5, 0, 0, "(1.5)"},
        {"(1.5, 2)", 2, 1.5, 2, 0, "(1.5, 2)"},
        {"(1.5, 2, 3)", 3, 1.5, 2, 3, "(1.5, 2, 3)"},
    };
    // The number of comma-separated values inside the parentheses sets the dimension, and output
    // writes back the same text.
    for (const Case& k : cases) {
        std::istringstream is(k.text);
        CGeomPoint p;
        is >> p;
        EXPECT_EQ(p.GetDim(), k.dim) << k.text;
        EXPECT_EQ(p.x, k.x);
        EXPECT_EQ(p.y, k.y);
        EXPECT_EQ(p.z, k.z);
        std::ostringstream os;
        os << p;
        EXPECT_EQ(os.str(), k.out);
    }
}
