#include "classification/ClassDefinition.h"

#include <cfloat>
#include <limits>

namespace {
constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();
}

bool IsRegularShapeClass(int cls)
{
    return cls == SHAPE_PARALLEL || cls == SHAPE_RECTANGULAR;
}

CClassDefinition::CClassDefinition()
{
    for (Range& r : m_range)
        r = {kUnset, kUnset};
}

CClassDefinition::CClassDefinition(Range length, Range width, Range area)
    : CClassDefinition()
{
    m_range[RANGE_LENGTH] = length;
    m_range[RANGE_WIDTH] = width;
    m_range[RANGE_AREA] = area;
}

CClassDefinition::CClassDefinition(Range r0, Range r1, Range r2, Range r3)
    : m_range{r0, r1, r2, r3}
{
}

bool CClassDefinition::Holds(int i, double v) const
{
    if (i < 0 || i >= RANGE_COUNT)
        return false;
    return m_range[i].min <= v && v <= m_range[i].max;
}

void CClassDefinition::Dump(std::string& dc) const
{
    dc += "\n";
}

const CClassDefinition g_classDef1({1.5, DBL_MAX}, {1.5, DBL_MAX}, {10.0, 5000.0});
const CClassDefinition g_classDef2({5.0, DBL_MAX}, {3.0, 200.0}, {10.0, DBL_MAX});
const CClassDefinition g_classDef3({2.0, 300.0}, {2.0, 100.0}, {2.0, 200.0}, {10.0, 30000.0});
