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
