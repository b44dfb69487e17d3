// Match-pair files and region-match files: the writers against printf's own
// text, the readers on tables of files (columns, separators, line ends,
// headers, malformed lines), round trips.
#include "photogrammetry/StereoPair.h"

#include "QvTestSupport.h"
#include "platform/CLocale.h"
#include "platform/TextScan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using qvtest::Scratch;

namespace {

// The line printf writes for a pair.
std::string PairLine(const CMatchPair& p)
{
    // Each point is written row first: y before x. For example, id 3 with left (120.5, 40) and
    // right (110.25, 40) and score 0.9 becomes "3, 40.000000, 120.500000, 40.000000, 110.250000,
    // 0.900000". %f keeps six decimals, so a round trip can be off by up to 5e-7.
    return qv::FormatC("%d, %f, %f, %f, %f, %f\n", p.m_nId, p.m_ptLeft.y, p.m_ptLeft.x, p.m_ptRight.y, p.m_ptRight.x,
                       p.m_dScore);
}

// Returns n + 1 pairs. The ids are i * 7 - 3 (-3, 4, 11, ...), the coordinates lie in [-5000,
// 15000) and the scores in [-1, 1). A fixed seed makes the list the same on each run.
std::vector<CMatchPair> RandomPairs(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> pos(-5000.0, 15000.0), score(-1.0, 1.0);
    std::vector<CMatchPair> v;
    // The four pos(rng) draws in one call happen in an order the language leaves unspecified.
    // Every test compares against this same vector, so that order never changes a result.
    for (int i = 0; i < n; ++i)
        v.emplace_back(i * 7 - 3, CPoint2D(pos(rng), pos(rng)), CPoint2D(pos(rng), pos(rng)), score(rng));
    // A last pair of edge values: 4e-7 prints as 0.000000 and -6e-7 as -0.000001, both within the
    // 5e-7 the round trip allows. 1e9 prints exactly, and -0.0 prints with its sign.
    v.emplace_back(-1, CPoint2D(0.0000004, -0.0000006), CPoint2D(1e9, -0.0), -1.0);
    return v;
}

// Fields run x before y, unlike the file's columns. So the text "7, 10, 20, 11, 25" is expected as
// {7, 20, 10, 25, 11, -1.0}.
struct PairRow {
    int id;
    double lx, ly, rx, ry, score;
};

// Turns pairs into rows so whole vectors can be compared with EXPECT_EQ and printed when they
// differ.
std::vector<PairRow> Rows(const std::vector<CMatchPair>& v)
{
    std::vector<PairRow> out;
    for (const CMatchPair& p : v)
        out.push_back({p.m_nId, p.m_ptLeft.x, p.m_ptLeft.y, p.m_ptRight.x, p.m_ptRight.y, p.m_dScore});
    return out;
}

// Exact comparison with no tolerance. The cases use values whose text parses back to the same
// double.
bool operator==(const PairRow& a, const PairRow& b)
{
    return a.id == b.id && a.lx == b.lx && a.ly == b.ly && a.rx == b.rx && a.ry == b.ry && a.score == b.score;
}

// Lets gtest print a row in a failure message.
std::ostream& operator<<(std::ostream& os, const PairRow& r)
{
    return os << "{" << r.id << ", left (" << r.lx << ", " << r.ly << "), right (" << r.rx << ", " << r.ry
              << "), " << r.score << "}";
}

// A region record as the region topology holds it.
struct TestRegion {
    // Region ids index the region array. The reader rejects a line whose id is below 0 or not
    // below the count it is given.
    std::int32_t m_nId = -1;
    CPoint2D m_ptCentroid;
    // 0 means unmatched, and the writer skips such regions. The reader stores 4 for each line it
    // accepts, whatever state was written.
    std::uint8_t m_nMatchState = 0;
    CPoint2D m_ptMatched;
    // All eight values are written after the score and read back from one line. The reader needs
    // all eight, or the line fails with -3.
    double m_dMatchParams[8] = {0, 1, 0, 1, 0, 0, 0, 1};
    double m_dMatchScore = 0.0;
};

// Centroids (10.25, 20.5), (11.25, 22.5) and (12.25, 24.5). The reader checks each line's centroid
// against the region its id names.
std::vector<TestRegion> ThreeRegions()
{
    std::vector<TestRegion> r(3);
    for (int i = 0; i < 3; ++i) {
        r[std::size_t(i)].m_nId = i;
        r[std::size_t(i)].m_ptCentroid = CPoint2D(10.25 + i, 20.5 + 2 * i);
    }
    return r;
}

} // namespace

TEST(MatchPairFile, WritesThePrintfText)
{
    Scratch dir("qvmp");
    // The example of the format.
    const std::vector<CMatchPair> one = {CMatchPair(3, CPoint2D(120.5, 40.0), CPoint2D(110.25, 40.0), 0.9)};
    // The writer returns 1 on success.
    ASSERT_EQ(CStereoPair::WriteMatchPairs(dir.File("one.txt"), one), 1);
    EXPECT_EQ(qvtest::ReadAllText(dir.File("one.txt")), "3, 40.000000, 120.500000, 40.000000, 110.250000, 0.900000\n");

    // Every line as printf gives it, for start and step.
    const std::vector<CMatchPair> pairs = RandomPairs(40, 5);
    struct Case {
        int start, step;
    };
    // There are 41 pairs, indices 0 to 40. Start 40 writes only the fixed pair. Start 41 writes an
    // empty file and still returns 1.
    for (const Case c : {Case{0, 1}, Case{1, 2}, Case{0, 5}, Case{4, 5}, Case{40, 1}, Case{41, 3}}) {
        SCOPED_TRACE("start " + std::to_string(c.start) + " step " + std::to_string(c.step));
        std::string want;
        // Mirrors the writer's choice: indices start, start + step, and so on, while below the
        // size.
        for (std::size_t i = std::size_t(c.start); i < pairs.size(); i += std::size_t(c.step))
            want += PairLine(pairs[i]);
        ASSERT_EQ(CStereoPair::WriteMatchPairs(dir.File("pairs.txt"), pairs, c.start, c.step), 1);
        EXPECT_EQ(qvtest::ReadAllText(dir.File("pairs.txt")), want);
    }
    // Three pairs, start 1, step 2: the second alone.
    const std::vector<CMatchPair> three(pairs.begin(), pairs.begin() + 3);
    // Index 1 is taken, and the next, index 3, is past the end.
    ASSERT_EQ(CStereoPair::WriteMatchPairs(dir.File("three.txt"), three, 1, 2), 1);
    EXPECT_EQ(qvtest::ReadAllText(dir.File("three.txt")), PairLine(three[1]));

    // Refused: a step below 1, a negative start, a folder that is not there;
    // an existing file stays as it was.
    qvtest::WriteAllText(dir.File("keep.txt"), "keep");
    // The bad arguments are refused before the file is opened, which is why "keep" survives.
    EXPECT_EQ(CStereoPair::WriteMatchPairs(dir.File("keep.txt"), pairs, 0, 0), -1);
    EXPECT_EQ(CStereoPair::WriteMatchPairs(dir.File("keep.txt"), pairs, -1, 1), -1);
    EXPECT_EQ(qvtest::ReadAllText(dir.File("keep.txt")), "keep");
    EXPECT_EQ(CStereoPair::WriteMatchPairs(dir.File("no/folder/p.txt"), pairs), -1);
}

TEST(MatchPairFile, ReadTable)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<PairRow> want;
    };
    // Rows give {id, lx, ly, rx, ry, score}, so the file's second and third columns (and fourth
    // and fifth) appear swapped. A row with five values leaves the score at -1.
    const std::vector<Case> cases = {
        {"five columns", "7, 10, 20, 11, 25\n", {{7, 20, 10, 25, 11, -1.0}}},
        {"six columns, tabs", "7\t10.5\t20\t11\t25\t0.8\n", {{7, 20, 10.5, 25, 11, 0.8}}},
        {"six columns, blanks", "7 10 20 11 25 0.8\n8 1 2 3 4 0.5\n", {{7, 20, 10, 25, 11, 0.8}, {8, 2, 1, 4, 3, 0.5}}},
        {"CRLF", "1, 2, 3, 4, 5, 0.5\r\n2, 6, 7, 8, 9, 0.25\r\n", {{1, 3, 2, 5, 4, 0.5}, {2, 7, 6, 9, 8, 0.25}}},
        // A blank before the CR does not make a sixth column.
        {"five columns, blank before CRLF", "1 2 3 4 5 \r\n2 6 7 8 9 \r\n", {{1, 3, 2, 5, 4, -1.0}, {2, 7, 6, 9, 8, -1.0}}},
        {"text first line", "id, lrow, lcol, rrow, rcol, score\n1, 2, 3, 4, 5, 6\n", {}},
        {"values after the sixth are dropped", "1, 2, 3, 4, 5, 0.5, 99, 98\n2, 6, 7, 8, 9, 0.25, 97, 96\n",
         {{1, 3, 2, 5, 4, 0.5}, {2, 7, 6, 9, 8, 0.25}}},
        {"a short line is skipped", "1, 2, 3, 4, 5, 6\n2, 3, 4\n3, 4, 5, 6, 7, 8\n", {{1, 3, 2, 5, 4, 6}, {3, 5, 4, 7, 6, 8}}},
        {"text in the list ends the reading", "1, 2, 3, 4, 5, 6\nend of list\n3, 4, 5, 6, 7, 8\n", {{1, 3, 2, 5, 4, 6}}},
        {"a decimal id ends the reading", "1.5, 2, 3, 4, 5, 6\n2, 3, 4, 5, 6, 7\n", {}},
        {"four columns give no pair", "1, 2, 3, 4\n2, 3, 4, 5\n", {}},
        {"an empty file", "", {}},
        {"decimal forms", "-3, -1e2, +2.5, .5, 7., 1E-1\n", {{-3, 2.5, -100, 7, 0.5, 0.1}}},
        // A row a line whatever the separator: a short row never takes the
        // next line's numbers, a long one never gives its own to the next.
        {"blanks, a short row", "1 2 3 4 5 0.5\n2 6 7\n3 8 9 10 11 0.25\n",
         {{1, 3, 2, 5, 4, 0.5}, {3, 9, 8, 11, 10, 0.25}}},
        {"blanks, a long row", "1 2 3 4 5 0.5\n2 6 7 8 9 0.75 44 45\n3 8 9 10 11 0.25\n",
         {{1, 3, 2, 5, 4, 0.5}, {2, 7, 6, 9, 8, 0.75}, {3, 9, 8, 11, 10, 0.25}}},
        {"tabs, a short and a long row", "1\t2\t3\t4\t5\n2\t6\n3\t8\t9\t10\t11\t0.5\n4\t1\t2\t3\t4\n",
         {{1, 3, 2, 5, 4, -1.0}, {3, 9, 8, 11, 10, -1.0}, {4, 2, 1, 4, 3, -1.0}}},
        {"five columns, a row with a score", "1, 2, 3, 4, 5\n2, 6, 7, 8, 9, 0.5\n3, 1, 2, 3, 4\n",
         {{1, 3, 2, 5, 4, -1.0}, {2, 7, 6, 9, 8, -1.0}, {3, 2, 1, 4, 3, -1.0}}},
        {"rows ending in a comma", "1, 2, 3, 4, 5, 0.5,\n2, 6, 7, 8, 9,\r\n",
         {{1, 3, 2, 5, 4, 0.5}, {2, 7, 6, 9, 8, -1.0}}},
        {"blank lines between rows", "1 2 3 4 5 0.5\n\n \t\n2 6 7 8 9 0.75\n",
         {{1, 3, 2, 5, 4, 0.5}, {2, 7, 6, 9, 8, 0.75}}},
        {"a number run into text ends the reading", "1 2 3 4 5 0.5\n2 6 7 8 9 0.75abc\n3 8 9 10 11 0.25\n",
         {{1, 3, 2, 5, 4, 0.5}}},
        {"a blank row in a comma list ends the reading", "1, 2, 3, 4, 5, 0.5\n2 6 7 8 9 0.75\n3, 8, 9, 10, 11, 0.25\n",
         {{1, 3, 2, 5, 4, 0.5}}},
    };
    Scratch dir("qvmp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::WriteAllText(dir.File("pairs.txt"), c.text);
        std::vector<CMatchPair> got;
        // Stopping at a line of text is not an error: the reading still returns 1 with the pairs
        // read so far.
        ASSERT_EQ(CStereoPair::ReadMatchPairs(dir.File("pairs.txt"), &got), 1);
        EXPECT_EQ(Rows(got), c.want);
    }
}

TEST(MatchPairFile, ReadAppendsAndRoundTrips)
{
    Scratch dir("qvmp");
    const std::vector<CMatchPair> pairs = RandomPairs(200, 11);
    ASSERT_EQ(CStereoPair::WriteMatchPairs(dir.File("p.txt"), pairs), 1);
    // Two pairs already held. The reading appends after them, so the file's pairs start at index
    // 2.
    std::vector<CMatchPair> got(2);
    ASSERT_EQ(CStereoPair::ReadMatchPairs(dir.File("p.txt"), &got), 1);
    ASSERT_EQ(got.size(), pairs.size() + 2);
    EXPECT_EQ(got[0].m_nId, -1);   // the pairs held before stay
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const CMatchPair& a = pairs[i];
        const CMatchPair& b = got[i + 2];
        EXPECT_EQ(b.m_nId, a.m_nId);
        // 5e-7 is half the last decimal %f keeps. At coordinates under 15000, double rounding adds
        // far less than that.
        EXPECT_NEAR(b.m_ptLeft.x, a.m_ptLeft.x, 5e-7);
        EXPECT_NEAR(b.m_ptLeft.y, a.m_ptLeft.y, 5e-7);
        EXPECT_NEAR(b.m_ptRight.x, a.m_ptRight.x, 5e-7);
        EXPECT_NEAR(b.m_ptRight.y, a.m_ptRight.y, 5e-7);
        EXPECT_NEAR(b.m_dScore, a.m_dScore, 5e-7);
    }
    // A file that is not there: -1, the vector untouched.
    EXPECT_EQ(CStereoPair::ReadMatchPairs(dir.File("missing.txt"), &got), -1);
    EXPECT_EQ(got.size(), pairs.size() + 2);
    // Reading from an open stream starts at its position.
    std::FILE* fp = std::fopen(dir.File("p.txt").c_str(), "r");
    ASSERT_NE(fp, nullptr);
    char skip[512];
    // Consumes the first line. Every line written here is well under 512 characters, so fgets
    // takes exactly one line.
    ASSERT_NE(std::fgets(skip, sizeof skip, fp), nullptr);
    std::vector<CMatchPair> rest;
    EXPECT_EQ(CStereoPair::ScanMatchPairs(fp, &rest), 1);
    std::fclose(fp);
    // 200 random pairs plus the fixed one, less the skipped line.
    EXPECT_EQ(rest.size(), pairs.size() - 1);
}

// Every line is a pair, whatever the separator: 5,000 pairs, line 50 of
// an id and two numbers, line 2,500 with two numbers after the score, line
// 4,000 of five columns. Every other line gives its own pair, exactly.
TEST(MatchPairFile, EveryLineIsAPairWhateverTheSeparator)
{
    constexpr int kLines = 5000;
    Scratch dir("qvmp");
    for (const char* sep : {" ", "\t", "  ", ",", ", "}) {
        SCOPED_TRACE(std::string("separated by \"") + sep + "\"");
        std::string text;
        std::vector<PairRow> want;
        for (int i = 0; i < kLines; ++i) {
            const int line = i + 1;
            const PairRow r{7 * i - 30, 120.5 + i % 977, 40.25 + i / 3, 118.75 + i % 977, 40.25 + i / 3 + i % 5 - 2,
                            line == 4000 ? -1.0 : (i % 1000) / 1000.0};
            std::string row = std::to_string(r.id);
            // In file order: row before column for each point, then the score.
            const double v[5] = {r.ly, r.lx, r.ry, r.rx, r.score};
            const int nShown = line == 50 ? 2 : line == 4000 ? 4 : 5;
            for (int k = 0; k < nShown; ++k)
                row += sep + qv::FormatC("%.6f", v[k]);
            if (line == 2500)
                row += std::string(sep) + "99.5" + sep + "98.5";
            // Every third line ends in CRLF, so both line ends mix in one file.
            text += row + (i % 3 == 0 ? "\r\n" : "\n");
            if (line != 50)
                want.push_back(r);
        }
        qvtest::WriteAllText(dir.File("pairs.txt"), text);
        std::vector<CMatchPair> got;
        qv::CListStop stop;
        ASSERT_EQ(CStereoPair::ReadMatchPairs(dir.File("pairs.txt"), &got, &stop), 1);
        // nLine 0 means the whole file was read with no stop.
        EXPECT_EQ(stop.nLine, 0);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_EQ(Rows(got), want);
    }
}

// A reading that ends at a line that is not a pair tells the line (counted
// from where the reading began) and its text; the pairs before it stay.
TEST(MatchPairFile, TellsWhereTheReadingStopped)
{
    struct Case {
        const char* name;
        std::string text;
        std::size_t nPairs;
        std::int64_t nLine;
        std::string stopText;
        qv::ETextSeparator sep;
    };
    const std::string pair = "1, 2, 3, 4, 5, 0.5\n";
    // Stop lines count from 1 and include blank lines. The stop text loses its line end. sep is
    // Comma when the rows use commas and Blank otherwise; the header's words are separated by
    // blanks. Blank lines at the end do not count as a stop.
    const Case cases[] = {
        {"read to the end", pair + pair + "\n \n", 2, 0, "", qv::ETextSeparator::Comma},
        {"a header", "id lrow lcol rrow rcol score\n1 2 3 4 5 0.5\n", 0, 1, "id lrow lcol rrow rcol score",
         qv::ETextSeparator::Blank},
        {"a comment after blank lines", pair + "\n\n# flight line 2\r\n" + pair, 1, 4, "# flight line 2",
         qv::ETextSeparator::Comma},
        {"a decimal id", pair + "2.5, 2, 3, 4, 5, 0.5\n", 1, 2, "2.5, 2, 3, 4, 5, 0.5", qv::ETextSeparator::Comma},
        {"nan", "1\t2\t3\t4\t5\n2\tnan\t3\t4\t5\n", 1, 2, "2\tnan\t3\t4\t5", qv::ETextSeparator::Blank},
        {"a semicolon", pair + pair + "3; 2; 3; 4; 5\n", 2, 3, "3; 2; 3; 4; 5", qv::ETextSeparator::Comma},
    };
    Scratch dir("qvmp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::WriteAllText(dir.File("pairs.txt"), c.text);
        std::vector<CMatchPair> got;
        qv::CListStop stop;
        ASSERT_EQ(CStereoPair::ReadMatchPairs(dir.File("pairs.txt"), &got, &stop), 1);
        EXPECT_EQ(got.size(), c.nPairs);
        EXPECT_EQ(stop.nLine, c.nLine);
        EXPECT_EQ(stop.strText, c.stopText);
        EXPECT_EQ(stop.sep, c.sep);
    }
    // From a stream's position: lines count from there.
    qvtest::WriteAllText(dir.File("pairs.txt"), "skipped\n" + pair + pair + "end\n");
    std::FILE* fp = std::fopen(dir.File("pairs.txt").c_str(), "r");
    ASSERT_NE(fp, nullptr);
    char skip[64];
    ASSERT_NE(std::fgets(skip, sizeof skip, fp), nullptr);
    std::vector<CMatchPair> got;
    qv::CListStop stop;
    EXPECT_EQ(CStereoPair::ScanMatchPairs(fp, &got, &stop), 1);
    std::fclose(fp);
    EXPECT_EQ(got.size(), 2u);
    EXPECT_EQ(stop.nLine, 3);
    EXPECT_EQ(stop.strText, "end");
    // What a command says of it.
    stop = {2, "# flight line 2", qv::ETextSeparator::Blank};
    // The wording follows sep ("blanks or tabs" here) and the count (a singular verb for 1). The
    // noun is the caller's.
    EXPECT_EQ(CStereoPair::MatchPairsStoppedText("p.txt", stop, 1, "pair"),
              "Reading p.txt stopped at line 2, which is not a row of a whole-number id and numbers separated by "
              "blanks or tabs: \"# flight line 2\". The 1 pair read before it was used; the rest of the list was not "
              "read.");
    stop.sep = qv::ETextSeparator::Comma;
    // With no pair read, the message drops the sentence about the rest of the list.
    EXPECT_EQ(CStereoPair::MatchPairsStoppedText("p.txt", stop, 0, "control pair"),
              "Reading p.txt stopped at line 2, which is not a row of a whole-number id and numbers separated by "
              "commas: \"# flight line 2\". No control pair was read before it.");
}

// A first line longer than 255 characters (wide numbers written with "%f")
// still counts all its values: the file reads back whole.
TEST(MatchPairFile, LongFirstLineRoundTrips)
{
    Scratch dir("qvmp");
    // 1e250 printed with %f runs to 251 digits, so the first line is over 300 characters long.
    const std::vector<CMatchPair> pairs = {CMatchPair(3, CPoint2D(1e250, -2.5e120), CPoint2D(120.25, 1e200), 0.5),
                                           CMatchPair(4, CPoint2D(10.5, 20.0), CPoint2D(11.75, 20.0), 0.875),
                                           CMatchPair(5, CPoint2D(-1.0, 3.0), CPoint2D(2.0, 4.0), -1.0)};
    ASSERT_EQ(CStereoPair::WriteMatchPairs(dir.File("wide.txt"), pairs), 1);
    const std::string text = qvtest::ReadAllText(dir.File("wide.txt"));
    // Proves the first line really is longer than 300 characters before reading it back.
    ASSERT_GT(text.find('\n'), 300u);
    std::vector<CMatchPair> got;
    ASSERT_EQ(CStereoPair::ReadMatchPairs(dir.File("wide.txt"), &got), 1);
    EXPECT_EQ(Rows(got), Rows(pairs));
}

TEST(RegionMatchFile, WritesMatchedRegionsOnly)
{
    Scratch dir("qvrm");
    std::vector<TestRegion> r = ThreeRegions();
    r[0].m_nMatchState = 4;
    r[0].m_ptMatched = CPoint2D(5.5, 19.25);
    r[0].m_dMatchScore = 0.875;
    r[2].m_nMatchState = 2;
    r[2].m_ptMatched = CPoint2D(-3.0, 24.0);
    r[2].m_dMatchScore = -1.0;
    for (int k = 0; k < 8; ++k)
        r[2].m_dMatchParams[k] = 0.125 * k - 0.3;
    // The writer is a template on the region type and takes a count and a pointer to the first
    // region.
    ASSERT_EQ(CStereoPair::WriteRegionMatches(dir.File("rm.txt"), 3, r.data()), 1);
    std::string want;
    for (const TestRegion& g : r) {
        // Region 1 stays unmatched, so two lines are expected.
        if (g.m_nMatchState == 0)
            continue;
        // Regions 0 and 2 are written. A blank, not a comma, follows the score. The eight values
        // are separated by ", ", and the last one ends the line.
        want += qv::FormatC("%d, %f, %f, %f, %f, %f ", g.m_nId, g.m_ptCentroid.y, g.m_ptCentroid.x, g.m_ptMatched.y,
                            g.m_ptMatched.x, g.m_dMatchScore);
        for (int k = 0; k < 7; ++k)
            want += qv::FormatC("%f, ", g.m_dMatchParams[k]);
        want += qv::FormatC("%f\n", g.m_dMatchParams[7]);
    }
    EXPECT_EQ(qvtest::ReadAllText(dir.File("rm.txt")), want);
    // Nothing to write: 0, no file.
    EXPECT_EQ(CStereoPair::WriteRegionMatches(dir.File("none.txt"), 0, r.data()), 0);
    // The type is named explicitly because nullptr gives the template nothing to deduce from.
    EXPECT_EQ(CStereoPair::WriteRegionMatches<TestRegion>(dir.File("none.txt"), 3, nullptr), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("none.txt")));

    // Read back into fresh regions: both lines stored with state 4.
    std::vector<TestRegion> back = ThreeRegions();
    // Region 2 was written with state 2 and comes back with 4.
    ASSERT_EQ(CStereoPair::ReadRegionMatches(dir.File("rm.txt"), 3, back.data()), 1);
    EXPECT_EQ(back[0].m_nMatchState, 4);
    EXPECT_EQ(back[1].m_nMatchState, 0);
    EXPECT_EQ(back[2].m_nMatchState, 4);
    EXPECT_EQ(back[2].m_ptMatched, r[2].m_ptMatched);
    EXPECT_EQ(back[2].m_dMatchScore, -1.0);
    for (int k = 0; k < 8; ++k)
        EXPECT_NEAR(back[2].m_dMatchParams[k], r[2].m_dMatchParams[k], 5e-7);
    EXPECT_EQ(back[0].m_dMatchScore, 0.875);
}

TEST(RegionMatchFile, ReadTable)
{
    // Region 0 has its centroid at (10.25, 20.5), region 1 at (11.25, 22.5).
    const std::string tail = " 0.9 1, 2, 3, 4, 5, 6, 7, 8\n";
    // 1 means every line was accepted. -1 means the id or centroid check failed, including a line
    // too short to hold a centroid. -2 means the matched position could not be read. -3 means
    // fewer than eight transform values. Lines before the failing one keep state 4; the failing
    // line's region is not stored.
    struct Case {
        const char* name;
        std::string text;
        int result;
        std::vector<int> states;   // per region after the reading
    };
    // 10.250001 passes and 10.250002 fails, so the centroid tolerance lies between 1e-6 and 2e-6.
    // The "broken" cases show each region must stand on a single line.
    const std::vector<Case> cases = {
        {"two good lines", "0, 20.5, 10.25, 1, 2," + tail + "1, 22.5, 11.25, 3, 4," + tail, 1, {4, 4, 0}},
        {"centroid within 1e-6", "0, 20.5, 10.250001, 1, 2," + tail, 1, {4, 0, 0}},
        {"centroid 2e-6 away", "0, 20.5, 10.250002, 1, 2," + tail, -1, {0, 0, 0}},
        {"centroid of another region", "1, 20.5, 10.25, 1, 2," + tail, -1, {0, 0, 0}},
        {"id below 0", "-1, 20.5, 10.25, 1, 2," + tail, -1, {0, 0, 0}},
        {"id past the regions", "3, 20.5, 10.25, 1, 2," + tail, -1, {0, 0, 0}},
        {"only an id and a row", "0, 20.5\n", -1, {0, 0, 0}},
        {"no matched position", "0, 20.5, 10.25, abc\n", -2, {0, 0, 0}},
        {"five transform values", "0, 20.5, 10.25, 1, 2, 0.9 1, 2, 3, 4, 5\n", -3, {0, 0, 0}},
        {"a bad line after a good one", "0, 20.5, 10.25, 1, 2," + tail + "1, 22.5, 11.25, 3\n", -2, {4, 0, 0}},
        {"CRLF and blank lines", "\r\n0, 20.5, 10.25, 1, 2, 0.9 1, 2, 3, 4, 5, 6, 7, 8\r\n\r\n", 1, {4, 0, 0}},
        // A line a region: its values stand on it, and what follows them is
        // not read.
        {"values after the eighth",
         "0, 20.5, 10.25, 1, 2," + tail.substr(0, tail.size() - 1) + ", 9, 10\n1, 22.5, 11.25, 3, 4," + tail, 1,
         {4, 4, 0}},
        {"a short line before a good one",
         "0, 20.5, 10.25, 1, 2, 0.9 1, 2, 3, 4, 5, 6, 7\n1, 22.5, 11.25, 3, 4," + tail, -3, {0, 0, 0}},
        {"a line broken after the matched row", "0, 20.5, 10.25, 1,\n2, 0.9 1, 2, 3, 4, 5, 6, 7, 8\n", -2, {0, 0, 0}},
        {"the centroid on the next line", "0, 20.5,\n10.25, 1, 2," + tail, -1, {0, 0, 0}},
        {"an empty file", "", 1, {0, 0, 0}},
    };
    Scratch dir("qvrm");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::WriteAllText(dir.File("rm.txt"), c.text);
        std::vector<TestRegion> r = ThreeRegions();
        EXPECT_EQ(CStereoPair::ReadRegionMatches(dir.File("rm.txt"), 3, r.data()), c.result);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(int(r[std::size_t(i)].m_nMatchState), c.states[std::size_t(i)]) << "region " << i;
        // The line gives row 1 and column 2, so the matched point is (2, 1), with score 0.9 and a
        // last transform value of 8.
        if (c.states[0] == 4) {
            EXPECT_EQ(r[0].m_ptMatched, CPoint2D(2.0, 1.0));
            EXPECT_EQ(r[0].m_dMatchScore, 0.9);
            EXPECT_EQ(r[0].m_dMatchParams[7], 8.0);
        }
    }
    std::vector<TestRegion> r = ThreeRegions();
    // A missing file also gives -1, the same code as a failed centroid check. The stop line (0
    // here) tells the two apart.
    EXPECT_EQ(CStereoPair::ReadRegionMatches(dir.File("missing.txt"), 3, r.data()), -1);
    // Where a reading that ends early stopped: the line and its text; none
    // for a file that cannot be opened or one read to its end.
    qv::CListStop stop;
    EXPECT_EQ(CStereoPair::ReadRegionMatches(dir.File("missing.txt"), 3, r.data(), &stop), -1);
    EXPECT_EQ(stop.nLine, 0);
    qvtest::WriteAllText(dir.File("rm.txt"), "0, 20.5, 10.25, 1, 2," + tail + "\n1, 22.5, 11.25, 3\r\n");
    EXPECT_EQ(CStereoPair::ReadRegionMatches(dir.File("rm.txt"), 3, r.data(), &stop), -2);
    EXPECT_EQ(stop.nLine, 3);
    EXPECT_EQ(stop.strText, "1, 22.5, 11.25, 3");
    // Cleared, so the check that follows sees only what this full reading leaves behind.
    stop = {};
    qvtest::WriteAllText(dir.File("rm.txt"), "1, 22.5, 11.25, 3, 4," + tail);
    EXPECT_EQ(CStereoPair::ReadRegionMatches(dir.File("rm.txt"), 3, r.data(), &stop), 1);
    EXPECT_EQ(stop.nLine, 0);
}
