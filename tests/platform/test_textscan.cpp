// The scanf-style text scanner against the C library's own sscanf: the same
// formats over the same texts give the same conversions, values and stopping
// place; the cases where the scanner refuses what sscanf would take
// (non-finite, out-of-range, non-decimal) as a table of their own.
#include "platform/CLocale.h"
#include "platform/TextScan.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace qv;

namespace {

struct CScanResult {
    int nConversions = 0;
    int nId = 0;
    std::vector<double> values;
    long nConsumed = -1;   // characters consumed after a complete format, -1 otherwise
};

// Runs a format of "%d", "%lf", white space and ordinary characters with
// the scanner, directive by directive, as scanf would.
CScanResult ScanWith(CTextScanner& in, const std::string& fmt, const std::function<long()>& position)
{
    CScanResult r;
    for (std::size_t i = 0; i < fmt.size();) {
        if (fmt.compare(i, 2, "%d") == 0) {
            std::int32_t v = 0;
            if (!in.Int(&v))
                return r;
            r.nId = v;
            ++r.nConversions;
            i += 2;
        } else if (fmt.compare(i, 3, "%lf") == 0) {
            double v = 0.0;
            if (!in.Double(&v))
                return r;
            r.values.push_back(v);
            ++r.nConversions;
            i += 3;
        } else if (fmt[i] == ' ' || fmt[i] == '\t' || fmt[i] == '\n') {
            in.SkipSpace();
            ++i;
        } else {
            if (!in.Literal(fmt[i]))
                return r;
            ++i;
        }
    }
    r.nConsumed = position();
    return r;
}

// The same format with the C library (first conversion %d or %lf, the
// others %lf), "%n" appended for the place where it stopped.
CScanResult ScanWithLibc(const std::string& text, const std::string& fmt)
{
    CScanResult r;
    int id = 0;
    double d[6] = {};
    int n = -1;
    const bool bInt = fmt.rfind("%d", 0) == 0;
    int nConv = 0;
    for (std::size_t p = fmt.find('%'); p != std::string::npos; p = fmt.find('%', p + 1))
        ++nConv;
    void* args[7] = {};
    for (int k = 0; k < nConv; ++k)
        args[k] = (k == 0 && bInt) ? static_cast<void*>(&id) : static_cast<void*>(&d[k]);
    args[nConv] = &n;
    const std::string f = fmt + "%n";
    const int k = std::sscanf(text.c_str(), f.c_str(), args[0], args[1], args[2], args[3], args[4], args[5], args[6]);
    r.nConversions = k < 0 ? 0 : k;
    for (int j = 0; j < r.nConversions; ++j) {
        if (j == 0 && bInt)
            r.nId = id;
        else
            r.values.push_back(d[j]);
    }
    r.nConsumed = n;
    return r;
}

} // namespace

TEST(TextScan, MatchesTheCLibraryScanf)
{
    const std::vector<std::string> formats = {"%d, %lf, %lf,", "%lf,%lf", "%d,%lf,%lf,%lf", "%d %lf %lf",
                                              "%lf, %lf", "%d, \t%lf, \t%lf\n"};
    const std::vector<std::string> texts = {
        "7, 10, 20, 11",       "7,10,20,11",         "7 , 10, 20",        "  -3,\t+4.5,  .25e1, x",
        "1 2 3",               "1\t2.5\r\n3\r\n",    "12abc, 1",          "4.0, 5",
        "-0, -0.0, 1e-3,",     "1e+2,2E-2,3.,4",     "+,1",               ".,1",
        "", "   ",             "x, 1",               "1,,2",              "1, 2e, 3",
        "2147483647, 1.5, 2",  "-2147483648 1 2",    "1,\n2,\n3,\n4",     "5, 6 , 7",
        "1, 1234567890123456789.5, 1",               "0.000000000000000000000000001, 9",
        "1, 1e-400, 4.9e-324, 2.2250738585072011e-308", "1, 0.1000000000000000055511151231257827, 9007199254740993"};
    for (const std::string& fmt : formats) {
        for (const std::string& text : texts) {
            SCOPED_TRACE("format \"" + fmt + "\" text \"" + text + "\"");
            const CScanResult want = ScanWithLibc(text, fmt);
            // From a piece of text ...
            CTextScanner s(text);
            const CScanResult got = ScanWith(s, fmt, [] { return -1L; });
            EXPECT_EQ(got.nConversions, want.nConversions);
            EXPECT_EQ(got.values, want.values);
            if (want.nConversions > 0 && fmt.rfind("%d", 0) == 0) {
                EXPECT_EQ(got.nId, want.nId);
            }
            // ... and from a stream, which must also stop where sscanf stopped.
            std::FILE* fp = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
            if (text.empty())
                fp = std::tmpfile();
            ASSERT_NE(fp, nullptr);
            CTextScanner f(fp);
            const CScanResult fromFile = ScanWith(f, fmt, [&] {
                // The scanner may hold one character back in the stream.
                return std::ftell(fp);
            });
            EXPECT_EQ(fromFile.nConversions, want.nConversions);
            EXPECT_EQ(fromFile.values, want.values);
            EXPECT_EQ(fromFile.nConsumed, want.nConsumed);
            std::fclose(fp);
        }
    }
}

// Where sscanf's result is undefined or not a decimal number, the scanner
// refuses the conversion.
TEST(TextScan, RefusesWhatNoFileOfOursHolds)
{
    struct Case {
        const char* text;
        bool bInt;
        bool bOk;
        double value;
        const char* rest;   // what the next characters are after the conversion
    };
    const std::string big(600, '7');
    const Case cases[] = {
        {"2147483647 x", true, true, 2147483647.0, " x"},
        {"-2147483648 x", true, true, -2147483648.0, " x"},
        {"2147483648 x", true, false, 0, " x"},
        {"-2147483649 x", true, false, 0, " x"},
        {"99999999999999999999999 x", true, false, 0, " x"},
        {"1e308 x", false, true, 1e308, " x"},
        {"1e999 x", false, false, 0, " x"},
        {"-1e999 x", false, false, 0, " x"},
        {"inf x", false, false, 0, "inf x"},
        {"nan x", false, false, 0, "nan x"},
        {"0x1p3 x", false, true, 0.0, "x1p3 x"},
        {"2e x", false, true, 2.0, " x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        CTextScanner in(text);
        double v = -5.0;
        bool ok;
        if (c.bInt) {
            std::int32_t i = -5;
            ok = in.Int(&i);
            if (ok)
                v = i;
            else
                EXPECT_EQ(i, -5);
        } else {
            ok = in.Double(&v);
        }
        EXPECT_EQ(ok, c.bOk);
        if (c.bOk)
            EXPECT_EQ(v, c.value);
        else
            EXPECT_EQ(v, -5.0);
        for (const char* p = c.rest; *p; ++p)
            EXPECT_TRUE(in.Literal(*p)) << "at '" << *p << "'";
        EXPECT_TRUE(in.NextIsEnd());
    }
    // A number longer than any the program writes is refused, and consumed.
    const std::string longText = big + " 5";
    CTextScanner in(longText);
    double v = 0.0;
    EXPECT_FALSE(in.Double(&v));
    EXPECT_TRUE(in.Double(&v));
    EXPECT_EQ(v, 5.0);
}

TEST(TextScan, ReadsDecimalPointsWhateverTheProcessLocale)
{
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    bool bComma = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale(LC_NUMERIC, name)) {
            bComma = true;
            break;
        }
    if (!bComma)
        GTEST_SKIP() << "no locale with a decimal comma installed";
    CTextScanner in(std::string_view("1.5, 2,5"));
    double a = 0, b = 0;
    EXPECT_TRUE(in.Double(&a) && in.Literal(',') && in.Double(&b));
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(a, 1.5);
    EXPECT_EQ(b, 2.0);
    EXPECT_TRUE(ScansAsNumberCommaNumber("1.5,2.5"));
    std::string s;
    AppendFixedC(s, -1234.5678915, 6);
    EXPECT_EQ(s, "-1234.567892");
}

// "%s" against sscanf over a stream and a piece of text: the same words and
// the same stopping place; a word longer than its bound (or holding a NUL)
// is refused but consumed, as sscanf consumes it.
TEST(TextScan, WordsMatchTheCLibrary)
{
    const std::vector<std::string> texts = {"alpha beta", "  \t\r\nname\tnext", "x", "", "   ", "a\n\nb",
                                            "12345678901234 z", "123456789012345 z", "p1 1.5 2.5\r\n"};
    for (const std::string& text : texts) {
        SCOPED_TRACE("text \"" + text + "\"");
        char want[64] = {};
        int n = -1;
        const int k = std::sscanf(text.c_str(), "%63s%n", want, &n);
        for (int from = 0; from < 2; ++from) {
            std::FILE* fp = text.empty() ? std::tmpfile() : ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
            ASSERT_NE(fp, nullptr);
            CTextScanner file(fp);
            CTextScanner piece(text);
            CTextScanner& in = from == 0 ? file : piece;
            std::string got = "untouched";
            const bool ok = in.Word(&got, 14);
            if (k == 1 && std::string(want).size() <= 14) {
                EXPECT_TRUE(ok);
                EXPECT_EQ(got, want);
            } else {
                EXPECT_FALSE(ok);
                EXPECT_EQ(got, "untouched");
            }
            if (from == 0 && k == 1) {
                EXPECT_EQ(std::ftell(fp), n);
            }
            std::fclose(fp);
        }
    }
    const std::string withNul("ab\0cd ef", 8);
    CTextScanner in(withNul);
    std::string got;
    EXPECT_FALSE(in.Word(&got, 14));
    EXPECT_TRUE(in.Word(&got, 14));
    EXPECT_EQ(got, "ef");
}

// A record's values on one line: the line's end shows between them.
TEST(TextScan, LineRecords)
{
    CTextScanner in(std::string_view("1 2\t\r\n3 \n\n  x rest of line\nlast"));
    std::int32_t v = 0;
    ASSERT_TRUE(in.Int(&v));
    EXPECT_TRUE(in.SkipBlanksInLine());
    ASSERT_TRUE(in.Int(&v));
    EXPECT_FALSE(in.SkipBlanksInLine());   // "\t\r" then the line end
    ASSERT_TRUE(in.Int(&v));
    EXPECT_EQ(v, 3);
    EXPECT_FALSE(in.SkipBlanksInLine());
    std::string w;
    ASSERT_TRUE(in.Word(&w, 255));
    EXPECT_EQ(w, "x");
    in.SkipLine();
    ASSERT_TRUE(in.Word(&w, 255));
    EXPECT_EQ(w, "last");
    EXPECT_FALSE(in.SkipBlanksInLine());   // the end of the input
    in.SkipLine();
    EXPECT_TRUE(in.AtEnd());
}

// The line of the next character, however it was reached: past white
// space, a skipped line, a number or word that stops at a line end, a
// conversion that fails there, a failed separator; the same from a file.
TEST(TextScan, LinesCountTheLineEndsConsumed)
{
    const std::string text = "1, 2\n\n  -\n3.5 word\r\nabc\n-x 4,\n5";
    auto check = [](CTextScanner& in) {
        double d = 0.0;
        std::string w;
        EXPECT_EQ(in.Line(), 1);
        ASSERT_TRUE(in.Double(&d));
        ASSERT_TRUE(in.Literal(','));
        ASSERT_TRUE(in.Double(&d));
        EXPECT_EQ(in.Line(), 1);   // the '\n' after 2 is given back
        EXPECT_FALSE(in.Literal(','));
        EXPECT_EQ(in.Line(), 1);
        EXPECT_FALSE(in.Double(&d)); // "-" then a line end
        EXPECT_EQ(in.Line(), 3);
        ASSERT_TRUE(in.Double(&d));
        EXPECT_EQ(d, 3.5);
        EXPECT_EQ(in.Line(), 4);
        ASSERT_TRUE(in.Word(&w, 255));
        EXPECT_EQ(in.Line(), 4);
        in.SkipLine();             // "\r\n"
        EXPECT_EQ(in.Line(), 5);
        in.SkipLine();             // "abc\n"
        EXPECT_EQ(in.Line(), 6);
        std::int32_t n = 0;
        EXPECT_FALSE(in.Int(&n));  // "-x"
        EXPECT_EQ(in.Line(), 6);
        in.SkipSpace();
        EXPECT_FALSE(in.AtEnd());
        EXPECT_EQ(in.Line(), 6);
        ASSERT_TRUE(in.Word(&w, 255));
        EXPECT_EQ(w, "x");
        ASSERT_TRUE(in.Double(&d));
        ASSERT_TRUE(in.Literal(','));
        EXPECT_FALSE(in.AtEnd());
        EXPECT_EQ(in.Line(), 7);
        ASSERT_TRUE(in.Double(&d));
        EXPECT_TRUE(in.AtEnd());
        EXPECT_EQ(in.Line(), 7);
    };
    {
        SCOPED_TRACE("text");
        CTextScanner in{std::string_view(text)};
        check(in);
    }
    {
        SCOPED_TRACE("file");
        std::FILE* fp = std::tmpfile();
        ASSERT_NE(fp, nullptr);
        std::fputs(text.c_str(), fp);
        std::rewind(fp);
        CTextScanner in(fp);
        check(in);
        std::fclose(fp);
    }
}

// A row a line: the separators never cross a line end, the numbers after
// those wanted are passed over to the line's end, and a line that is no
// row of numbers with the separator says so. After a row the next line
// reads whole, from a piece of text and from a stream.
TEST(TextScan, LineRowsEndAtTheirLine)
{
    struct Case {
        const char* text; // its first line; "\n7, 8, 9\n" follows
        ETextSeparator sep;
        int nWanted;
        bool bId;
        bool bRow;
        int nValues;
        bool bMore;
        std::vector<double> values;
    };
    const ETextSeparator C = ETextSeparator::Comma, B = ETextSeparator::Blank;
    const Case cases[] = {
        {"1 2 3", B, 3, false, true, 3, false, {1, 2, 3}},
        {"1\t2\t3\t\r", B, 3, false, true, 3, false, {1, 2, 3}},
        {"1 2", B, 3, false, true, 2, false, {1, 2}},
        {"1 2 3 4", B, 3, false, true, 3, true, {1, 2, 3}},
        {"1 2 3 x y", B, 3, false, true, 3, true, {1, 2, 3}},
        {"1 2 3 ,", B, 3, false, true, 3, false, {1, 2, 3}},
        {"1 2 nan", B, 3, false, false, 2, false, {1, 2}},
        {"1 2-3", B, 3, false, false, 2, false, {1, 2}},
        {"1 2 3abc", B, 3, false, false, 3, false, {1, 2, 3}},
        {"1 ,2 3", B, 3, false, false, 1, false, {1}},
        {"1,2,3", C, 3, false, true, 3, false, {1, 2, 3}},
        {"1, 2 ,\t3", C, 3, false, true, 3, false, {1, 2, 3}},
        {"1,2,", C, 3, false, true, 2, false, {1, 2}},
        {"1,2,3,", C, 3, false, true, 3, false, {1, 2, 3}},
        {"1,2,3,,", C, 3, false, true, 3, false, {1, 2, 3}},
        {"1,2,3,4", C, 3, false, true, 3, true, {1, 2, 3}},
        {"1,,3", C, 3, false, false, 1, false, {1}},
        {"1;2;3", C, 3, false, false, 1, false, {1}},
        {"1 2 3", C, 3, false, false, 1, false, {1}},
        {"x,1,2", C, 3, false, false, 0, false, {}},
        {"7 1.5 2.5 3.5 4.5", B, 5, true, true, 5, false, {1.5, 2.5, 3.5, 4.5}},
        {"7, 1.5, 2.5, 3.5, 4.5, 2", C, 5, true, true, 5, true, {1.5, 2.5, 3.5, 4.5}},
        {"2.5 1 2 3", B, 5, true, false, 1, false, {}},
        {"-2147483649 1 2 3", B, 5, true, false, 0, false, {}},
    };
    for (const Case& c : cases) {
        const std::string text = std::string(c.text) + "\n7, 8, 9\n";
        for (int from = 0; from < 2; ++from) {
            SCOPED_TRACE(std::string(from ? "stream" : "text") + " \"" + c.text + "\"");
            std::FILE* fp = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
            ASSERT_NE(fp, nullptr);
            CTextScanner file(fp);
            CTextScanner piece(text);
            CTextScanner& in = from ? file : piece;
            std::int32_t id = -1;
            std::vector<double> v(5, -9.0);
            const CLineRow row = in.ScanLineRow(c.sep, c.nWanted, c.bId ? &id : nullptr, v.data());
            EXPECT_EQ(row.bRow, c.bRow);
            EXPECT_EQ(row.nValues, c.nValues);
            EXPECT_EQ(row.bMore, c.bMore);
            if (c.bId && c.bRow) {
                EXPECT_EQ(id, 7);
            }
            v.resize(c.values.size());
            EXPECT_EQ(v, c.values);
            if (c.bRow) {
                EXPECT_EQ(in.Line(), 2);
                double next[3] = {};
                const CLineRow second = in.ScanLineRow(ETextSeparator::Comma, 3, nullptr, next);
                EXPECT_TRUE(second.bRow && second.nValues == 3 && !second.bMore);
                EXPECT_EQ(next[0], 7.0);
                EXPECT_EQ(next[2], 9.0);
                EXPECT_EQ(in.Line(), 3);
                EXPECT_TRUE(in.AtEnd());
            }
            std::fclose(fp);
        }
    }
}
