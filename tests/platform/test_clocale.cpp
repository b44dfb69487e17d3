#include "platform/CLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// A locale with a decimal comma, when the machine has one.
const char* CommaLocale()
{
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale(LC_NUMERIC, name))
            return name;
    return nullptr;
}

} // namespace

TEST(CLocale, FormatAndParseIgnoreProcessLocale)
{
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    if (!CommaLocale())
        GTEST_SKIP() << "no locale with a decimal comma installed";
    EXPECT_EQ(qv::FormatC("%.3f", 1.5), "1.500");
    double v = 0;
    EXPECT_TRUE(qv::ParseDoubleC(" 2.25xyz", v));
    EXPECT_DOUBLE_EQ(v, 2.25);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(CLocale, ParseRejectsNonNumbers)
{
    double v = 7;
    const char* end = nullptr;
    EXPECT_FALSE(qv::ParseDoubleC("abc", v, &end));
    EXPECT_EQ(v, 7);
    EXPECT_TRUE(qv::ParseDoubleC("-4096.0 rest", v, &end));
    EXPECT_EQ(v, -4096.0);
    EXPECT_STREQ(end, " rest");
}

// A bound shown rounded toward the inside of its range reads back on the
// right side of it, at the digits asked where a step in the last one does;
// a value those digits show exactly is shown as it is.
TEST(CLocale, DirectedRoundingShowsANumberOnTheAskedSideOfTheValue)
{
    struct Case {
        double v;
        int nDigits;
        bool bUp;
        const char* szShown;
    };
    const Case cases[] = {
        {11.608 / 9999999.0, 6, true, "1.16081e-06"}, // %.6g gives 1.1608e-06, below it
        {11.608 / 9999999.0, 6, false, "1.1608e-06"},
        {1.0 / 3.0, 6, true, "0.333334"},
        {2.0 / 3.0, 6, false, "0.666666"},
        {-2.0 / 3.0, 6, true, "-0.666666"},
        {999999.5, 6, false, "999999"},
        {999999.5, 6, true, "1e+06"},
        {0.25, 6, true, "0.25"},
        {15446.0, 15, false, "15446"},
        {1.17549435082228750797e-38, 6, true, "1.1755e-38"},   // the least normal float
        {3.40282346638528859812e+38, 6, false, "3.40282e+38"}, // the largest float
        {2.2250738585072014e-308, 15, true, "2.22507385850721e-308"},
        {1.7976931348623157e308, 15, false, "1.79769313486231e+308"}, // %.15g would be past it
        {-1.7976931348623157e308, 15, true, "-1.79769313486231e+308"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szShown);
        const std::string shown = qv::FormatGeneralDirectedC(c.v, c.nDigits, c.bUp);
        EXPECT_EQ(shown, c.szShown);
        double back = 0.0;
        ASSERT_TRUE(qv::ParseDoubleC(shown.c_str(), back));
        EXPECT_TRUE(c.bUp ? back >= c.v : back <= c.v) << back;
    }
}
