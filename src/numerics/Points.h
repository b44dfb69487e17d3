// Small value types passed around by every engine: planar and 3-D points
// and an axis-parallel rectangle of doubles.
#pragma once

#include <cfloat>

// A pixel position (x = column, y = row) or a planar point. The default
// point holds DBL_MAX in both coordinates and means "unset".
class CPoint2D {
public:
    double x;
    double y;

    constexpr CPoint2D() noexcept : x(DBL_MAX), y(DBL_MAX) {}
    constexpr CPoint2D(double dx, double dy) noexcept : x(dx), y(dy) {}

    // Point lists are sorted by column alone; y is ignored.
    constexpr bool operator<(const CPoint2D& p) const noexcept { return x < p.x; }

    // Exact comparison of both coordinates.
    constexpr bool operator==(CPoint2D p) const noexcept { return x == p.x && y == p.y; }

    constexpr CPoint2D operator-(const CPoint2D& p) const noexcept { return CPoint2D(x - p.x, y - p.y); }
    constexpr CPoint2D operator+(const CPoint2D& p) const noexcept { return CPoint2D(x + p.x, y + p.y); }
    constexpr CPoint2D operator*(double s) const noexcept { return CPoint2D(s * x, s * y); }

    // True when either coordinate differs (exactly) from (dx, dy).
    constexpr bool DiffersFrom(double dx, double dy) const noexcept { return x != dx || y != dy; }

    // True while the point still holds the "unset" default.
    constexpr bool IsUnset() const noexcept { return x == DBL_MAX && y == DBL_MAX; }
};

// A ground point or a sample with a value; the default is (-1, -1, 0).
class CPoint3D {
public:
    double x;
    double y;
    double z;

    constexpr CPoint3D() noexcept : x(-1.0), y(-1.0), z(0.0) {}
    constexpr CPoint3D(double dx, double dy, double dz) noexcept : x(dx), y(dy), z(dz) {}
};

// Axis-parallel rectangle: smallest x, smallest y, largest x, largest y.
// Nothing enforces the order; DRectNormalize restores it.
class DRect {
public:
    double m_dX0;
    double m_dY0;
    double m_dX1;
    double m_dY1;

    constexpr DRect() noexcept : m_dX0(0.0), m_dY0(0.0), m_dX1(0.0), m_dY1(0.0) {}
    constexpr DRect(double x0, double y0, double x1, double y1) noexcept
        : m_dX0(x0), m_dY0(y0), m_dX1(x1), m_dY1(y1) {}
};

static_assert(sizeof(CPoint2D) == 2 * sizeof(double));
static_assert(sizeof(CPoint3D) == 3 * sizeof(double));
static_assert(sizeof(DRect) == 4 * sizeof(double));
