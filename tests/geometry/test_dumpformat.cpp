// The number form of the geometry dumps.
#include <cfloat>
#include <clocale>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "geometry/DumpFormat.h"

TEST(DumpFormat, WholeNumbersKeepTheirPoint)
{
    struct Case {
        double v;
        const char* text;
    };
    const Case cases[] = {
        {3.0, "3."},
        {0.0, "0."},
        {-2.0, "-2."},
        {0.5, "0.5"},
        {-0.125, "-0.125"},
        {1.0 / 3.0, "0.333333333333333"},
        {123456789012345.0, "123456789012345."},
        {1e20, "1.e+20"},
        {1.25e-7, "1.25e-07"},
        {DBL_MAX, "1.79769313486232e+308"},
        {INFINITY, "inf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qv::FormatDumpDouble(c.v), c.text) << c.text;

    // Whatever the process locale.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma installed";
    EXPECT_EQ(qv::FormatDumpDouble(0.5), "0.5");
    std::setlocale(LC_NUMERIC, saved.c_str());
}
