// Class definitions: the ranges of the shape filter and the shape-class test.

#include "classification/ClassDefinition.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

TEST(ClassDefinition, ShapeFilterRangesAreClosed)
{
    struct Case {
        int range;
        double value;
        bool holds;
    };
    // Both ends of a range hold (area 10 and 5000 pass, 9.999 and 5000.001 fail), so every range
    // is closed; NaN values, the unset spare range and indices -1 and 4 all fail.
    const Case cases[] = {
        {CClassDefinition::RANGE_AREA, 10.0, true},
        {CClassDefinition::RANGE_AREA, 5000.0, true},
        {CClassDefinition::RANGE_AREA, 9.999, false},
        {CClassDefinition::RANGE_AREA, 5000.001, false},
        {CClassDefinition::RANGE_LENGTH, 1.5, true},
        {CClassDefinition::RANGE_LENGTH, 1.49, false},
        {CClassDefinition::RANGE_LENGTH, 1e300, true},
        {CClassDefinition::RANGE_WIDTH, 1.5, true},
        {CClassDefinition::RANGE_WIDTH, 0.0, false},
        {CClassDefinition::RANGE_SPARE, 100.0, false},   // never set
        {CClassDefinition::RANGE_AREA, NAN, false},
        {-1, 100.0, false},
        {4, 100.0, false},
    };
    // The streamed range and value name the failing case, since the loop alone would not.
    for (const Case& c : cases)
        EXPECT_EQ(g_classDef1.Holds(c.range, c.value), c.holds) << "range " << c.range << " value " << c.value;
}

TEST(ClassDefinition, ConstructorsSetTheirRanges)
{
    // A default-constructed definition holds nothing, not even 0.0, in any range.
    const CClassDefinition none;
    for (int i = 0; i < CClassDefinition::RANGE_COUNT; ++i)
        EXPECT_FALSE(none.Holds(i, 0.0)) << i;

    // Three pairs: ranges 0, 1 and 3; four pairs: all in order.
    EXPECT_DOUBLE_EQ(g_classDef2.m_range[1].max, 200.0);
    EXPECT_DOUBLE_EQ(g_classDef2.m_range[3].min, 10.0);
    EXPECT_EQ(g_classDef2.m_range[3].max, DBL_MAX);
    // With three pairs, range 2 is skipped and keeps NaN bounds, while range 3 runs from 10 up to
    // DBL_MAX.
    EXPECT_TRUE(std::isnan(g_classDef2.m_range[2].min));
    EXPECT_TRUE(g_classDef3.Holds(2, 200.0));
    EXPECT_FALSE(g_classDef3.Holds(2, 1.0));
    EXPECT_TRUE(g_classDef3.Holds(3, 30000.0));
    EXPECT_FALSE(g_classDef3.Holds(0, 300.5));

    // Dump appends to the string it is given instead of replacing it; for this definition it adds
    // only a newline.
    std::string dc = "x";
    g_classDef3.Dump(dc);
    EXPECT_EQ(dc, "x\n");
}

// Only classes 1 and 2 count as regular; -1, 0 and 3 do not.
TEST(ClassDefinition, RegularShapeClasses)
{
    const struct {
        int cls;
        bool regular;
    } cases[] = {{-1, false}, {0, false}, {1, true}, {2, true}, {3, false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsRegularShapeClass(c.cls), c.regular) << c.cls;
}

} // namespace
