// Text point imports and point lists: x, y, z[, w] and id-x-y-z-w text to
// points files, id-point lists, match-pair lists and pair reports into point
// sets, the pairing of two sets and the text listing.
#include "tin/TINPoints.h"

#include "QvTestSupport.h"
#include "platform/CLocale.h"
#include "platform/Interaction.h"
#include "platform/TextScan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using qvtest::Scratch;

namespace {

// One record of a points file as four doubles. ReadPointsFile copies 32 bytes straight into it, so
// the field order x, y, z, w must match the record order in the file. Equality is exact: every
// table expects the parsed values bit for bit.
struct Rec {
    double x, y, z, w;
    bool operator==(const Rec& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
};

// Lets gtest print mismatching records, and vectors of them, in EXPECT_EQ output.
std::ostream& operator<<(std::ostream& os, const Rec& r)
{
    return os << "(" << r.x << ", " << r.y << ", " << r.z << ", " << r.w << ")";
}

// A points file read straight from its bytes: count, xmin, ymax, xmax, ymin,
// dx, dy, then x, y, z, w per record.
struct PointsFile {
    // Stays -1 when the file is shorter than the 52-byte header, and -1 never equals a record
    // count.
    std::int32_t count = -1;
    double header[6] = {};
    std::vector<Rec> recs;
};

// The header is a 4-byte count plus six doubles, so 52 bytes, and each record is 32 bytes. For
// example, 3 records give 52 + 96 = 148 bytes. The records are read from whatever whole 32-byte
// chunks follow, whatever the count says, so a wrong count shows both in the size check and in
// recs.
PointsFile ReadPointsFile(const std::string& path)
{
    const std::vector<std::uint8_t> b = qvtest::ReadAllBytes(path);
    PointsFile f;
    if (b.size() < 52)
        return f;
    // Both fields are copied in host byte order.
    std::memcpy(&f.count, b.data(), 4);
    std::memcpy(f.header, b.data() + 4, 48);
    // A negative count is clamped to 0 so the expected size cannot wrap around as an unsigned
    // value.
    EXPECT_EQ(b.size(), 52u + 32u * std::size_t(std::max(f.count, 0)));
    for (std::size_t off = 52; off + 32 <= b.size(); off += 32) {
        Rec r;
        std::memcpy(&r, b.data() + off, 32);
        f.recs.push_back(r);
    }
    return f;
}

// The header a points file of these records must carry.
void ExpectHeader(const PointsFile& f, const std::vector<Rec>& recs, double cell)
{
    // ASSERT returns from this helper only, so a wrong count skips the bounds checks but not the
    // caller's record check.
    ASSERT_EQ(f.count, static_cast<std::int32_t>(recs.size()));
    // The first record seeds all four bounds and later records widen them. For (5,0), (6,1),
    // (7,-1) this gives xmin 5, ymax 1, xmax 7, ymin -1, which is the "x rising row by row" case:
    // xmin must not come from the last row.
    double xmin = 0, ymax = 0, xmax = 0, ymin = 0;
    for (std::size_t i = 0; i < recs.size(); ++i) {
        xmin = i ? std::min(xmin, recs[i].x) : recs[i].x;
        xmax = i ? std::max(xmax, recs[i].x) : recs[i].x;
        ymin = i ? std::min(ymin, recs[i].y) : recs[i].y;
        ymax = i ? std::max(ymax, recs[i].y) : recs[i].y;
    }
    EXPECT_EQ(f.header[0], xmin);
    EXPECT_EQ(f.header[1], ymax);
    EXPECT_EQ(f.header[2], xmax);
    EXPECT_EQ(f.header[3], ymin);
    // Both dx and dy must equal the cell value passed to the import.
    EXPECT_EQ(f.header[4], cell);
    EXPECT_EQ(f.header[5], cell);
}

// Copies the set's points in index order, without their ids, so it can be compared with Rec
// tables.
std::vector<Rec> RecordsOf(const CTinPoints& s)
{
    std::vector<Rec> out;
    for (int i = 0; i < s.GetCount(); ++i) {
        const TinPoint& p = *s.GetPoint(i);
        out.push_back({p.x, p.y, p.z, p.w});
    }
    return out;
}

// Ids in index order, as the set holds them; these are not necessarily the ids written in the
// text.
std::vector<int> IdsOf(const CTinPoints& s)
{
    std::vector<int> out;
    for (int i = 0; i < s.GetCount(); ++i)
        out.push_back(s.GetPoint(i)->id);
    return out;
}

// Runs a reader on a text through a real file.
std::FILE* OpenText(const Scratch& dir, const std::string& text)
{
    // Each call overwrites the same list.txt. The caller owns the returned stream, must close it,
    // and gets nullptr if the open fails.
    const std::string path = dir.File("list.txt");
    qvtest::WriteAllText(path, text);
    return std::fopen(path.c_str(), "r");
}

// An empty want means the import must refuse with -2 and leave no output file.
struct ImportCase {
    const char* name;
    std::string text;
    std::vector<Rec> want;
};

// Imports every case's text and checks the points file it gives.
using ImportFn = int (*)(const std::string&, const std::string&, double, CTinPoints::CTextImport*);

// One scratch folder and one input/output pair serve every case. The cases pass no report, so they
// check only the points file written.
void CheckImports(ImportFn import, const std::vector<ImportCase>& cases,
                  double cell)
{
    Scratch dir("qvtxt");
    for (const ImportCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.File("in.txt"), out = dir.File("out.pts");
        qvtest::WriteAllText(in, c.text);
        // Removes the previous case's output so that the "nothing written" check cannot see a
        // stale file.
        std::filesystem::remove(out);
        // No point: nothing written.
        if (c.want.empty()) {
            // -2 is the result for a list that yields no point at all.
            EXPECT_EQ(import(in, out, cell, nullptr), -2);
            EXPECT_FALSE(std::filesystem::exists(out));
            continue;
        }
        // A failed import ends the helper, and with it the remaining cases, rather than reading an
        // absent file.
        ASSERT_EQ(import(in, out, cell, nullptr), 0);
        const PointsFile f = ReadPointsFile(out);
        ExpectHeader(f, c.want, cell);
        EXPECT_EQ(f.recs, c.want);
    }
}

} // namespace

TEST(TextPoints, XYZImportTable)
{
    CheckImports(&CTinPoints::ImportXYZText, {
        {"three columns, commas", "1, 2, 3\n4,5,6\n-1.5, 7, 8\n", {{1, 2, 3, 1}, {4, 5, 6, 1}, {-1.5, 7, 8, 1}}},
        {"four columns, blanks and tabs", "1 2 3 0.5\n4\t5\t6\t0.25\n", {{1, 2, 3, 0.5}, {4, 5, 6, 0.25}}},
        {"four columns, CRLF", "1,2,3,9\r\n4,5,6,8\r\n", {{1, 2, 3, 9}, {4, 5, 6, 8}}},
        // A blank before the CR must not count as a fourth column.
        {"three columns, blank before CRLF", "1 2 3 \r\n4 5 6 \r\n7 8 9 \r\n", {{1, 2, 3, 1}, {4, 5, 6, 1}, {7, 8, 9, 1}}},
        {"a short row keeps the previous w", "1,2,3,7\n4,5,6\n7,8,9,2\n", {{1, 2, 3, 7}, {4, 5, 6, 7}, {7, 8, 9, 2}}},
        {"a row of two values is skipped", "1,2,3\n4,5\n6,7,8\n", {{1, 2, 3, 1}, {6, 7, 8, 1}}},
        {"columns after w are dropped", "1,2,3,4,5\n6,7,8,9,10\n", {{1, 2, 3, 4}, {6, 7, 8, 9}}},
        {"a header line is passed over", "x y z\n1 2 3\n", {{1, 2, 3, 1}}},
        {"a comma header, the separator from line 2", "X,Y,Z,W\r\n1 2 3\r\n4 5 6\r\n", {{1, 2, 3, 1}, {4, 5, 6, 1}}},
        {"a second line of words ends the reading", "x y z\nunits m m m\n1 2 3\n", {}},
        {"text after the numbers ends the reading", "1,2,3\n4,5,6\nend\n7,8,9\n", {{1, 2, 3, 1}, {4, 5, 6, 1}}},
        {"an empty file", "", {}},
        // Every line is a row: a short or long row never shifts the next.
        {"blanks, a short row", "1 2 3\n4 5\n6 7 8\n9 10 11\n", {{1, 2, 3, 1}, {6, 7, 8, 1}, {9, 10, 11, 1}}},
        {"blanks, a long row", "1 2 3\n4 5 6 7\n8 9 10\n", {{1, 2, 3, 1}, {4, 5, 6, 1}, {8, 9, 10, 1}}},
        {"tabs, a short and a long row", "1\t2\t3\n4\t5\n6\t7\t8\t9\n10\t11\t12\n",
         {{1, 2, 3, 1}, {6, 7, 8, 1}, {10, 11, 12, 1}}},
        {"commas, a long row", "1,2,3\n4,5,6,7\n8,9,10\n", {{1, 2, 3, 1}, {4, 5, 6, 1}, {8, 9, 10, 1}}},
        {"four columns, a row of five and one of two", "1 2 3 4\n5 6 7 8 9\n10 11\n12 13 14\n",
         {{1, 2, 3, 4}, {5, 6, 7, 8}, {12, 13, 14, 8}}},
        {"x,y,z,w,class", "x,y,z,w,class\r\n1,2,3,4,5\r\n6,7,8,9,2\r\n", {{1, 2, 3, 4}, {6, 7, 8, 9}}},
        {"rows ending in a comma", "1,2,3,\n4,5,6,\r\n7, 8, 9, \n", {{1, 2, 3, 1}, {4, 5, 6, 1}, {7, 8, 9, 1}}},
        {"a blank before a comma", "1,2,3\n4 ,5 , 6\n", {{1, 2, 3, 1}, {4, 5, 6, 1}}},
        {"a byte-order mark before a numeric row", "\xEF\xBB\xBF" "1,2,3\n4,5,6\n", {{1, 2, 3, 1}, {4, 5, 6, 1}}},
        {"a byte-order mark before a header", "\xEF\xBB\xBFx y z w\n1 2 3 4\n", {{1, 2, 3, 4}}},
        {"blank lines before the first row", "\n \t\n1 2 3 4\n\n5 6 7 8\n", {{1, 2, 3, 4}, {5, 6, 7, 8}}},
        {"a number run into text ends the reading", "1 2 3\n4 5 6abc\n7 8 9\n", {{1, 2, 3, 1}}},
        {"numbers not separated end the reading", "1 2 3\n4 5-6\n7 8 9\n", {{1, 2, 3, 1}}},
        {"a blank row in a comma list ends the reading", "1,2,3\n4 5 6\n7,8,9\n", {{1, 2, 3, 1}}},
    }, 2.5);
}

TEST(TextPoints, IdXYZWImportTable)
{
    // id x y z w lists: the first value of each row is its id and is not part of the record. Four
    // values mean id, x, y, z with w kept from before (starting at 1). A decimal id in a
    // blank-separated list ends the reading, so only the first point is written.
    CheckImports(&CTinPoints::ImportIdXYZWText, {
        {"five values, blanks and tabs after commas", "1, 10.5, 20, 30, 0.5\n2,\t11, 21, 31, 0.25\n",
         {{10.5, 20, 30, 0.5}, {11, 21, 31, 0.25}}},
        {"four values keep the last w", "1, 1, 2, 3\n2, 4, 5, 6, 0.5\n3, 7, 8, 9\n",
         {{1, 2, 3, 1}, {4, 5, 6, 0.5}, {7, 8, 9, 0.5}}},
        {"x rising row by row keeps the true xmin", "1, 5, 0, 0, 1\n2, 6, 1, 0, 1\n3, 7, -1, 0, 1\n",
         {{5, 0, 0, 1}, {6, 1, 0, 1}, {7, -1, 0, 1}}},
        {"CRLF", "1, 1, 2, 3, 4\r\n2, 5, 6, 7, 8\r\n", {{1, 2, 3, 4}, {5, 6, 7, 8}}},
        {"a row of three values is skipped", "1, 1, 2\n2, 3, 4, 5, 6\n", {{3, 4, 5, 6}}},
        {"a header line is passed over", "id, x, y, z, w\n1, 1, 2, 3, 4\n", {{1, 2, 3, 4}}},
        {"only a header", "ID X Y Z\n", {}},
        {"an empty file", "", {}},
        {"blanks", "301 612000.5 5412000.5 650.0\n302 612001.5 5412001.5 651.0 0.5\n",
         {{612000.5, 5412000.5, 650, 1}, {612001.5, 5412001.5, 651, 0.5}}},
        {"tabs after a header", "id\tx\ty\tz\tw\n1\t1\t2\t3\t4\n2\t5\t6\t7\n", {{1, 2, 3, 4}, {5, 6, 7, 4}}},
        {"blanks, a short row does not shift the next", "1 1 2 3\n2 4 5\n3 7 8 9\n", {{1, 2, 3, 1}, {7, 8, 9, 1}}},
        {"id,x,y,z,w,class", "id,x,y,z,w,class\n1,10,20,30,0.5,2\n2,11,21,31,0.25,6\n",
         {{10, 20, 30, 0.5}, {11, 21, 31, 0.25}}},
        {"rows ending in a comma", "1, 1, 2, 3,\n2, 4, 5, 6, 7,\n", {{1, 2, 3, 1}, {4, 5, 6, 7}}},
        {"a byte-order mark", "\xEF\xBB\xBF" "1, 1, 2, 3\n", {{1, 2, 3, 1}}},
        {"a decimal id in a blank list ends the reading", "1 1 2 3\n2.5 4 5 6\n3 7 8 9\n", {{1, 2, 3, 1}}},
    }, 0.5);
}

// What an import tells of its reading: line 1 taken as a header, the line
// that ended the reading before the end (its number and text) with the
// points read before it, and the rows skipped (the short row of the line
// that stops the reading is that line's). The points before a stop are
// written; a list with no point writes nothing and keeps an earlier file.
TEST(TextPoints, ImportsTellWhereTheReadingStopped)
{
    // The expected report of one reading. nStopLine 0 means the list was read to its end. The
    // long-row fields default to zero so that most cases can leave them out.
    struct Case {
        const char* name;
        bool bWithId;
        std::string text;
        int nResult;
        std::int64_t nPoints;
        bool bHeader;
        std::int64_t nStopLine;
        const char* szStopText;
        std::int64_t nSkipped, nFirstSkippedLine;
        const char* szSkippedText;
        std::int64_t nLong = 0, nFirstLongLine = 0;
        const char* szLongText = "";
    };
    std::string thousand, thousandWithComment, withShortRow;
    for (int i = 0; i < 1000; ++i) {
        const std::string row = qv::FormatC("%d.5 %d.25 %d\r\n", 500000 + i, 5200000 + i, i % 17);
        thousand += row;
        thousandWithComment += (i == 500 ? "# flight line 2\r\n" : "") + row;
    }
    // 20,000 rows, line 50 of two numbers.
    for (int i = 0; i < 20000; ++i)
        withShortRow += i == 49 ? std::string("612049.5 5412049.5\n")
                                : qv::FormatC("%d.5 %d.5 %d\n", 612000 + i, 5412000 + i, 650 + i % 9);
    const Case cases[] = {
        {"read to the end", false, thousand, 0, 1000, false, 0, "", 0, 0, ""},
        {"a header", false, "X Y Z\n" + thousand, 0, 1000, true, 0, "", 0, 0, ""},
        {"a comment in the middle", false, thousandWithComment, 0, 500, false, 501, "# flight line 2", 0, 0, ""},
        {"nan ends at its line", false, "1 2 3\n4 5 6\n7 8 nan\n9 10 11\n", 0, 2, false, 3, "7 8 nan", 0, 0, ""},
        {"nan, commas", false, "1,2,3\n4,5,nan\n9,10,11\n", 0, 1, false, 2, "4,5,nan", 0, 0, ""},
        {"semicolons", false, "1;2;3\n4;5;6\n", -2, 0, false, 1, "1;2;3", 0, 0, ""},
        {"semicolons after a header", false, "x;y;z\n1;2;3\n", -2, 0, true, 2, "1;2;3", 0, 0, ""},
        {"short rows skipped", false, "1,2,3\n4,5\n6,7,8\n9\n", 0, 2, false, 0, "", 2, 2, "4,5"},
        {"short rows before a stop", false, "1,2,3\n4,5\nend\n", 0, 1, false, 3, "end", 1, 2, "4,5"},
        {"only short rows", false, "1,2\n3,4\n", -2, 0, false, 0, "", 2, 1, "1,2"},
        {"an empty list", false, "", -2, 0, false, 0, "", 0, 0, ""},
        {"blank lines only", false, "\n \n\t\n", -2, 0, false, 0, "", 0, 0, ""},
        {"id list, a header", true, "id, x, y, z\n1, 1, 2, 3\n2, 4, 5, 6\n", 0, 2, true, 0, "", 0, 0, ""},
        {"id list, a comment", true, "1, 1, 2, 3\n# x\n2, 4, 5, 6\n", 0, 1, false, 2, "# x", 0, 0, ""},
        {"id list, a decimal id", true, "1, 1, 2, 3\n2.5, 4, 5, 6\n", 0, 1, false, 2, "2.5, 4, 5, 6", 0, 0,
         ""},
        {"id list, blanks", true, "1 1 2 3\n5 6 7 8\n", 0, 2, false, 0, "", 0, 0, ""},
        {"20,000 blank rows, a short one", false, withShortRow, 0, 19999, false, 0, "", 1, 50, "612049.5 5412049.5"},
        {"a long comma row", false, "1,2,3\n4,5,6,7\n8,9,10\n", 0, 3, false, 0, "", 0, 0, "", 1, 2, "4,5,6,7"},
        {"a long row, then a stop", false, "1,2,3\n4,5,6,7\nend\n", 0, 2, false, 3, "end", 0, 0, "", 1, 2,
         "4,5,6,7"},
        {"a long row stops nothing", false, "1 2 3 4 5\n6 7 8 9\n1 2 3 4 x\n", 0, 3, false, 0, "", 0, 0, "", 2, 1,
         "1 2 3 4 5"},
        {"a header, a comment", false, "x,y,z\n# flight line 1\n1,2,3\n", -2, 0, true, 2, "# flight line 1", 0, 0,
         ""},
        {"a byte-order mark, a stop at line 1", false, "\xEF\xBB\xBF" "1;2;3\n", -2, 0, false, 1, "1;2;3", 0, 0,
         ""},
        {"id,x,y,z,w,class", true, "id,x,y,z,w,class\r\n1,1,2,3,4,2\r\n2,5,6,7,8,2\r\n3,9,10\r\n", 0, 2, true,
         0, "", 1, 4, "3,9,10", 2, 2, "1,1,2,3,4,2"},
    };
    Scratch dir("qvtxt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.File("in.txt"), out = dir.File("out.pts");
        qvtest::WriteAllText(in, c.text);
        // The output is pre-filled so a refusal can be seen to leave it as it was.
        qvtest::WriteAllText(out, "earlier");
        CTinPoints::CTextImport rep;
        // Both imports share one signature, so the function is chosen per case and called at once.
        const int r = (c.bWithId ? &CTinPoints::ImportIdXYZWText : &CTinPoints::ImportXYZText)(in, out, 1.0, &rep);
        EXPECT_EQ(r, c.nResult);
        EXPECT_EQ(rep.nPoints, c.nPoints);
        EXPECT_EQ(rep.bHeader, c.bHeader);
        EXPECT_EQ(rep.nStopLine, c.nStopLine);
        EXPECT_EQ(rep.strStopText, c.szStopText);
        EXPECT_EQ(rep.nSkipped, c.nSkipped);
        EXPECT_EQ(rep.nFirstSkippedLine, c.nFirstSkippedLine);
        EXPECT_EQ(rep.strFirstSkippedText, c.szSkippedText);
        EXPECT_EQ(rep.nLong, c.nLong);
        EXPECT_EQ(rep.nFirstLongLine, c.nFirstLongLine);
        EXPECT_EQ(rep.strFirstLongText, c.szLongText);
        // On success the file's count must equal the report's nPoints. On refusal the earlier
        // contents must remain byte for byte.
        if (r == 0)
            EXPECT_EQ(ReadPointsFile(out).count, c.nPoints);
        else
            EXPECT_EQ(qvtest::ReadAllText(out), "earlier");
    }
    // The points before a comment are the list's first 500 rows.
    qvtest::WriteAllText(dir.File("in.txt"), thousandWithComment);
    // The overload without a report. The last row before the comment is i = 499: 500499.5,
    // 5200499.25, 499 % 17 and the default w of 1.
    ASSERT_EQ(CTinPoints::ImportXYZText(dir.File("in.txt"), dir.File("out.pts"), 1.0), 0);
    const PointsFile f = ReadPointsFile(dir.File("out.pts"));
    ASSERT_EQ(f.recs.size(), 500u);
    EXPECT_EQ(f.recs.back(), (Rec{500499.5, 5200499.25, 499 % 17, 1.0}));
}

// Every line is a row, in each separator and each import: 20,000 rows,
// line 50 of x and y only, line 10,000 with a number more than the list's.
// Every other row gives its own record, exactly; the report counts the
// two rows at their lines.
TEST(TextPoints, EveryLineIsARowWhateverTheSeparator)
{
    // Large enough that a reader working in blocks or buffers has to cross many boundaries.
    constexpr int kRows = 20000;
    struct Layout {
        const char* name;
        bool bWithId;
        int nColumns; // numbers after the id
    };
    const Layout layouts[] = {{"x y z", false, 3}, {"x y z w", false, 4}, {"id x y z w", true, 4}};
    Scratch dir("qvtxt");
    const std::string in = dir.File("in.txt"), out = dir.File("out.pts");
    // Four separators times three layouts, all on the same input and output paths.
    for (const char* sep : {" ", "\t", ",", ", "}) {
        for (const Layout& l : layouts) {
            SCOPED_TRACE(std::string(l.name) + " separated by \"" + sep + "\"");
            std::string text;
            std::vector<Rec> want;
            for (int i = 0; i < kRows; ++i) {
                const int line = i + 1;
                // y is 5412000.25 + (7919·i) % 1000, and w is i % 256 only in four-column layouts,
                // otherwise the default 1. Every value has at most three decimals, so its "%.3f"
                // text parses back to the same double, and the exact record comparison holds.
                const Rec r{612000.5 + i, 5412000.25 + 7919 * i % 1000, 650.125 + i % 17,
                            l.nColumns == 4 ? double(i % 256) : 1.0};
                const double v[4] = {r.x, r.y, r.z, r.w};
                // In id lists the id is the line number.
                std::string row = l.bWithId ? std::to_string(line) + sep : std::string();
                const int nShown = line == 50 ? 2 : l.nColumns;
                for (int k = 0; k < nShown; ++k)
                    row += (k ? sep : "") + qv::FormatC("%.3f", v[k]);
                if (line == 10000)
                    row += std::string(sep) + "99.5";
                // Line endings alternate between LF and CRLF, row by row.
                text += row + (i % 2 ? "\r\n" : "\n");
                if (line != 50)
                    want.push_back(r);
            }
            qvtest::WriteAllText(in, text);
            CTinPoints::CTextImport rep;
            const auto import = l.bWithId ? &CTinPoints::ImportIdXYZWText : &CTinPoints::ImportXYZText;
            ASSERT_EQ(import(in, out, 1.0, &rep), 0);
            EXPECT_EQ(rep.nPoints, kRows - 1);
            EXPECT_EQ(rep.nStopLine, 0);
            EXPECT_EQ(rep.nSkipped, 1);
            EXPECT_EQ(rep.nFirstSkippedLine, 50);
            EXPECT_EQ(rep.nLong, 1);
            EXPECT_EQ(rep.nFirstLongLine, 10000);
            // The long line's text ends with the extra value, so the stored text carries no line
            // ending.
            EXPECT_TRUE(rep.strFirstLongText.ends_with(std::string(sep) + "99.5")) << rep.strFirstLongText;
            const PointsFile f = ReadPointsFile(out);
            ExpectHeader(f, want, 1.0);
            EXPECT_EQ(f.recs, want);
        }
    }
}

// The separator the first row shows (the messages name it), and the
// numbers a row gives.
TEST(TextPoints, ImportsTellTheFirstRowsSeparator)
{
    using ESeparator = CTinPoints::CTextImport::ESeparator;
    // nRowValues includes the id. In these cases an id list expects 5 whether its row shows 4 or 3
    // values. An x y z list expects its first row's 3 or 4, and 3 when no numeric row was read. A
    // row mixing a tab with blanks reports Blanks. Leading and trailing blanks around
    // tab-separated values report Tabs.
    struct Case {
        const char* text;
        bool bWithId;
        ESeparator sep;
        int nRowValues;
    };
    const Case cases[] = {
        {"1,2,3\n", false, ESeparator::Comma, 3},
        {"1, 2, 3, 4\n", false, ESeparator::Comma, 4},
        {"1 2 3\n", false, ESeparator::Blanks, 3},
        {" \t1\t2\t3\t \r\n", false, ESeparator::Tabs, 3},
        {"1\t2 3 4\n", false, ESeparator::Blanks, 4},
        {"X\tY\tZ\n1\t2\t3\n", false, ESeparator::Tabs, 3},
        {"x,y,z\n# comment\n1,2,3\n", false, ESeparator::None, 3},
        {"", false, ESeparator::None, 3},
        {"1 2 3 4\n", true, ESeparator::Blanks, 5},
        {"1\t2\t3\n", true, ESeparator::Tabs, 5},
        {"1, 2, 3, 4\n", true, ESeparator::Comma, 5},
        {"1.5, 2, 3, 4\n", true, ESeparator::Comma, 5},
    };
    Scratch dir("qvtxt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        qvtest::WriteAllText(dir.File("in.txt"), c.text);
        CTinPoints::CTextImport rep;
        (c.bWithId ? &CTinPoints::ImportIdXYZWText : &CTinPoints::ImportXYZText)(dir.File("in.txt"),
                                                                                   dir.File("out.pts"), 1.0, &rep);
        EXPECT_EQ(rep.separator, c.sep);
        EXPECT_EQ(rep.nRowValues, c.nRowValues);
    }
}

// Refusals leave an existing output as it was; a good import replaces it.
TEST(TextPoints, ImportFailuresTouchNothing)
{
    // Refusals with -1 come from an empty input path, an empty output path, a missing input and an
    // output in a folder that does not exist. None of them may touch "keep me".
    Scratch dir("qvtxt");
    const std::string in = dir.File("in.txt"), out = dir.File("out.pts");
    qvtest::WriteAllText(in, "1,2,3\n");
    qvtest::WriteAllText(out, "keep me");
    for (auto import : {&CTinPoints::ImportXYZText, &CTinPoints::ImportIdXYZWText}) {
        EXPECT_EQ(import("", out, 1.0, nullptr), -1);
        EXPECT_EQ(import(in, "", 1.0, nullptr), -1);
        EXPECT_EQ(import(dir.File("missing.txt"), out, 1.0, nullptr), -1);
        EXPECT_EQ(import(in, dir.File("no/such/folder/out.pts"), 1.0, nullptr), -1);
        EXPECT_EQ(qvtest::ReadAllText(out), "keep me");
    }
    // After the refusals, a valid import replaces the kept file with a one-point file.
    EXPECT_EQ(CTinPoints::ImportXYZText(in, out, 1.0), 0);
    EXPECT_EQ(ReadPointsFile(out).count, 1);
    // Nothing else is left in the folder (no temporary file).
    int nFiles = 0;
    // Exactly in.txt and out.pts must remain, so a successful import leaves no other file behind.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path()))
        ++nFiles;
    EXPECT_EQ(nFiles, 2);
}

TEST(TextPoints, CountTokens)
{
    // Commas, blanks, tabs and newlines separate tokens, and a run of separators counts as one
    // gap. A string of separators only gives 0, and words count like numbers.
    EXPECT_EQ(CTinPoints::CountTokens("1, 2\t3\n"), 3);
    EXPECT_EQ(CTinPoints::CountTokens(",, ,\t\n"), 0);
    EXPECT_EQ(CTinPoints::CountTokens("id x y z w"), 5);
}

TEST(TextPoints, IdPointListTable)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<int> ids;
        std::vector<Rec> want;
    };
    // The first row fixes the layout. Three values give id, x, y with z and w at 0. Four values
    // give w as the fourth, with z still 0. Five or more give z and w, and anything further is
    // dropped. In "a row longer than the first", the first row had three values, so the 5 in row 2
    // is ignored. A text line stops the reading, while a short row is skipped.
    const std::vector<Case> cases = {
        {"id, x, y", "1, 10, 20\n2, 11, 21\n", {1, 2}, {{10, 20, 0, 0}, {11, 21, 0, 0}}},
        {"id x y w, blanks", "7 10 20 0.5\n8 11 21 0.25\n", {7, 8}, {{10, 20, 0, 0.5}, {11, 21, 0, 0.25}}},
        {"id, x, y, z, w", "1, 10, 20, 30, 0.5\n", {1}, {{10, 20, 30, 0.5}}},
        {"fields after w are dropped", "1, 10, 20, 30, 0.5, 99, 98\n2, 1, 2, 3, 4, 5, 6\n", {1, 2},
         {{10, 20, 30, 0.5}, {1, 2, 3, 4}}},
        {"tabs and CRLF", "5\t1\t2\r\n6\t3\t4\r\n", {5, 6}, {{1, 2, 0, 0}, {3, 4, 0, 0}}},
        {"an id and one number is skipped", "1, 10\n", {}, {}},
        {"a text line ends the reading", "1, 10, 20\nend\n2, 11, 21\n", {1}, {{10, 20, 0, 0}}},
        {"an empty file", "", {}, {}},
        // A row a line: a short row never takes the next line's numbers.
        {"blanks, a short row", "1 10 20\n2 11\n3 12 22\n", {1, 3}, {{10, 20, 0, 0}, {12, 22, 0, 0}}},
        {"a row longer than the first", "1, 10, 20\n2, 11, 21, 5\n3, 12, 22\n", {1, 2, 3},
         {{10, 20, 0, 0}, {11, 21, 0, 0}, {12, 22, 0, 0}}},
        {"blanks, a long row", "1 10 20 0.5\n2 11 21 0.25 7 8\n3 12 22 0.125\n", {1, 2, 3},
         {{10, 20, 0, 0.5}, {11, 21, 0, 0.25}, {12, 22, 0, 0.125}}},
    };
    Scratch dir("qvtxt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::FILE* fp = OpenText(dir, c.text);
        ASSERT_NE(fp, nullptr);
        std::unique_ptr<CTinPoints> set;
        // The result is 1 and a set exists even when no row was read (an empty file, or a skipped
        // row only).
        EXPECT_EQ(CTinPoints::ReadIdPoints(fp, &set), 1);
        std::fclose(fp);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(IdsOf(*set), c.ids);
        EXPECT_EQ(RecordsOf(*set), c.want);
    }
    // A list appends to a set that exists.
    qvtest::WriteAllText(dir.File("ids.txt"), "3, 1, 2\n");
    // Loading into an existing set appends after its points and keeps the same object. A missing
    // file gives -1 and leaves the set's two points alone.
    auto set = std::make_unique<CTinPoints>();
    const TinPoint first{9, 0.0, 0.0, 0.0, 0.0};
    set->AddPoint(&first);
    CTinPoints* kept = set.get();
    EXPECT_EQ(CTinPoints::LoadIdPoints(dir.File("ids.txt"), &set), 1);
    EXPECT_EQ(set.get(), kept);
    EXPECT_EQ(IdsOf(*set), (std::vector<int>{9, 3}));
    EXPECT_EQ(CTinPoints::LoadIdPoints(dir.File("missing.txt"), &set), -1);
    EXPECT_EQ(set->GetCount(), 2);
}

TEST(TextPoints, PointPairListTable)
{
    struct Case {
        const char* name;
        std::string text;
        int nExisting;   // records already in set a
        std::vector<int> ids;
        std::vector<Rec> a, b;
    };
    // Each row is id, a's y, a's x, b's y, b's x and an optional score. The score becomes w in
    // both sets, or -1 when absent, and z is 0. The text's id is not used: ids run on from a's
    // count, so 3 existing points give ids 3 and 4 to both sets.
    const std::vector<Case> cases = {
        {"no score gives w -1", "0, 10, 20, 11, 25\n", 0, {0}, {{20, 10, 0, -1}}, {{25, 11, 0, -1}}},
        {"with score, ids run from a's count", "8, 10, 20, 11, 25, 0.8\n9, 12, 22, 13, 27, 0.9\n", 3, {3, 4},
         {{20, 10, 0, 0.8}, {22, 12, 0, 0.9}}, {{25, 11, 0, 0.8}, {27, 13, 0, 0.9}}},
        {"tabs", "7\t10.5\t20\t11\t25\t0.8\n", 0, {0}, {{20, 10.5, 0, 0.8}}, {{25, 11, 0, 0.8}}},
        {"values after the score are dropped", "1, 1, 2, 3, 4, 0.5, 77\n2, 5, 6, 7, 8, 0.6, 78\n", 0, {0, 1},
         {{2, 1, 0, 0.5}, {6, 5, 0, 0.6}}, {{4, 3, 0, 0.5}, {8, 7, 0, 0.6}}},
        {"three numbers are skipped", "1, 1, 2, 3\n", 0, {}, {}, {}},
        // A row a line: a short row never takes the next line's numbers.
        {"blanks, a short row", "0 10 20 11 25\n1 12 22\n2 14 24 15 29\n", 0, {0, 1},
         {{20, 10, 0, -1}, {24, 14, 0, -1}}, {{25, 11, 0, -1}, {29, 15, 0, -1}}},
        {"blanks, a long row", "0 10 20 11 25 0.5\n1 12 22 13 27 0.75 9\n", 0, {0, 1},
         {{20, 10, 0, 0.5}, {22, 12, 0, 0.75}}, {{25, 11, 0, 0.5}, {27, 13, 0, 0.75}}},
    };
    Scratch dir("qvtxt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CTinPoints> a, b;
        // With no existing points, a stays null, so the reader itself must create both sets.
        // Otherwise the placeholders come first and are cut away before comparing.
        if (c.nExisting) {
            a = std::make_unique<CTinPoints>();
            for (int i = 0; i < c.nExisting; ++i) {
                const TinPoint p{i, 0.0, 0.0, 0.0, 0.0};
                a->AddPoint(&p);
            }
        }
        std::FILE* fp = OpenText(dir, c.text);
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(CTinPoints::ReadPointPairs(fp, &a, &b), 1);
        std::fclose(fp);
        ASSERT_TRUE(a && b);
        std::vector<int> idsA = IdsOf(*a);
        idsA.erase(idsA.begin(), idsA.begin() + c.nExisting);
        std::vector<Rec> recsA = RecordsOf(*a);
        recsA.erase(recsA.begin(), recsA.begin() + c.nExisting);
        EXPECT_EQ(idsA, c.ids);
        EXPECT_EQ(IdsOf(*b), c.ids);
        EXPECT_EQ(recsA, c.a);
        EXPECT_EQ(RecordsOf(*b), c.b);
    }
}

// Both id-row lists say where a reading that ended before the end of the
// list stopped: the line (counted from where the reading began), its text
// and the separator; the rows before it stay, a stop found nothing else.
TEST(TextPoints, IdListsTellWhereTheirReadingStopped)
{
    struct Case {
        const char* name;
        std::string ids;   // an id-point list
        std::string pairs; // a match-pair list
        int nRead;         // rows read of either
        std::int64_t nLine;
        std::string stopText;
        qv::ETextSeparator sep;
    };
    // A point row has 4 values (id x y w) and a pair row has 6 (id, two positions, score).
    const std::string point = "1, 10, 20, 0.5\n", pair = "1, 2, 3, 4, 5, 0.5\n";
    const Case cases[] = {
        {"read to the end", point + point + "\n \n", pair + pair + "\n \n", 2, 0, "", qv::ETextSeparator::Comma},
        {"an empty list", "", "", 0, 0, "", qv::ETextSeparator::Comma},
        {"a header", "id x y w\n1 10 20 0.5\n", "id lrow lcol rrow rcol score\n1 2 3 4 5 0.5\n", 0, 1, "",
         qv::ETextSeparator::Blank},
        {"a comment in the middle after a short row and blank lines", point + "2, 11\n\n# strip 2\r\n" + point,
         pair + "2, 3, 4\n\n# strip 2\r\n" + pair, 1, 4, "# strip 2", qv::ETextSeparator::Comma},
        {"a decimal id", point + point + "2.5, 10, 20, 0.5\n" + point, pair + pair + "2.5, 2, 3, 4, 5, 0.5\n" + pair,
         2, 3, "2.5, ", qv::ETextSeparator::Comma},
        {"nan, tabs", "1\t10\t20\n2\tnan\t20\n3\t10\t20\n", "1\t2\t3\t4\t5\n2\tnan\t3\t4\t5\n3\t2\t3\t4\t5\n", 1,
         2, "2\tnan\t", qv::ETextSeparator::Blank},
    };
    Scratch dir("qvtxt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A stop left from an earlier reading is not kept.
        qv::CListStop stop{9, "old", qv::ETextSeparator::Blank};
        std::FILE* fp = OpenText(dir, c.ids);
        ASSERT_NE(fp, nullptr);
        std::unique_ptr<CTinPoints> set;
        EXPECT_EQ(CTinPoints::ReadIdPoints(fp, &set, &stop), 1);
        std::fclose(fp);
        EXPECT_EQ(set->GetCount(), c.nRead);
        EXPECT_EQ(stop.nLine, c.nLine);
        // The line's text begins as the case says ("" for the whole line
        // of a header, which differs between the lists).
        const std::string idsLine = c.ids.substr(0, c.ids.find('\n'));
        // Only a prefix is compared, because the stopping line continues differently in the two
        // lists.
        EXPECT_EQ(stop.strText.substr(0, c.stopText.size()), c.stopText);
        if (c.nLine == 1) {
            EXPECT_EQ(stop.strText, idsLine);
        }
        EXPECT_EQ(stop.sep, c.sep);

        // Reset to the same stale values before the pair reading.
        stop = {9, "old", qv::ETextSeparator::Blank};
        fp = OpenText(dir, c.pairs);
        ASSERT_NE(fp, nullptr);
        std::unique_ptr<CTinPoints> a, b;
        EXPECT_EQ(CTinPoints::ReadPointPairs(fp, &a, &b, &stop), 1);
        std::fclose(fp);
        EXPECT_EQ(a->GetCount(), c.nRead);
        EXPECT_EQ(b->GetCount(), c.nRead);
        EXPECT_EQ(stop.nLine, c.nLine);
        EXPECT_EQ(stop.strText.substr(0, c.stopText.size()), c.stopText);
        if (c.nLine == 1) {
            EXPECT_EQ(stop.strText, c.pairs.substr(0, c.pairs.find('\n')));
        }
        EXPECT_EQ(stop.sep, c.sep);
    }
    // Through the loaders, and from a stream's position: lines count from
    // there.
    qvtest::WriteAllText(dir.File("ids.txt"), point + point + point + "end of list\n" + point);
    qv::CListStop stop;
    std::unique_ptr<CTinPoints> set;
    EXPECT_EQ(CTinPoints::LoadIdPoints(dir.File("ids.txt"), &set, &stop), 1);
    EXPECT_EQ(set->GetCount(), 3);
    EXPECT_EQ(stop.nLine, 4);
    EXPECT_EQ(stop.strText, "end of list");
    qvtest::WriteAllText(dir.File("pairs.txt"), "skipped\n" + pair + pair + "end\n");
    std::unique_ptr<CTinPoints> a, b;
    EXPECT_EQ(CTinPoints::LoadPointPairs(dir.File("pairs.txt"), &a, &b, &stop), 1);
    EXPECT_EQ(a->GetCount(), 0);
    EXPECT_EQ(stop.nLine, 1);
    EXPECT_EQ(stop.strText, "skipped");
    std::FILE* fp = std::fopen(dir.File("pairs.txt").c_str(), "r");
    ASSERT_NE(fp, nullptr);
    char skip[64];
    ASSERT_NE(std::fgets(skip, sizeof skip, fp), nullptr);
    EXPECT_EQ(CTinPoints::ReadPointPairs(fp, &a, &b, &stop), 1);
    std::fclose(fp);
    EXPECT_EQ(a->GetCount(), 2);
    EXPECT_EQ(stop.nLine, 3);
    EXPECT_EQ(stop.strText, "end");
}

TEST(TextPoints, PairReport)
{
    Scratch dir("qvtxt");
    std::string text;
    for (int i = 0; i < 11; ++i)
        text += "header line " + std::to_string(i) + "\n";
    // Fields of 8, 10, 10, 8, 10, 14, 8, 10 and 10 characters.
    const char* fmt = "%8d%10d%10.2f%8.1f%10.2f%14.4f%8.1f%10.2f%10.4f\n";
    text += qv::FormatC(fmt, 5, 105, 1.5, 12.5, 130.25, 9.0, 14.5, 98.75, 0.8125);
    text += qv::FormatC(fmt, 6, 106, 1.5, 22.5, 140.25, 9.0, 24.5, 108.75, 0.5);
    std::string bad = qv::FormatC(fmt, 7, 107, 1.5, 32.5, 150.25, 9.0, 34.5, 118.75, 0.5);
    // 8+10+10+8+10+14 = 60 is where the seventh field starts, and +7 is its last character, the
    // digit after "34.".
    bad[8 + 10 + 10 + 8 + 10 + 14 + 7] = 'x';   // the seventh field: "    34.x"
    text += bad;
    text += qv::FormatC(fmt, 8, 108, 1.5, 42.5, 160.25, 9.0, 44.5, 128.75, 0.5);
    qvtest::WriteAllText(dir.File("report.txt"), text);
    std::unique_ptr<CTinPoints> a, b;
    // The result is 1 although the reading ended at the third data line.
    ASSERT_EQ(CTinPoints::LoadPointPairsReport(dir.File("report.txt"), &a, &b), 1);
    // The third line's seventh field holds more than a number: the reading ends there.
    EXPECT_EQ(IdsOf(*a), (std::vector<int>{5, 6}));
    EXPECT_EQ(IdsOf(*b), (std::vector<int>{105, 106}));
    EXPECT_EQ(RecordsOf(*a), (std::vector<Rec>{{130.25, 12.5, 0, 0.8125}, {140.25, 22.5, 0, 0.5}}));
    EXPECT_EQ(RecordsOf(*b), (std::vector<Rec>{{98.75, 14.5, 0, 0.8125}, {108.75, 24.5, 0, 0.5}}));

    // A report of header lines only, and a line too short for nine fields.
    qvtest::WriteAllText(dir.File("short.txt"), "a\nb\n");
    std::unique_ptr<CTinPoints> c, d;
    EXPECT_EQ(CTinPoints::LoadPointPairsReport(dir.File("short.txt"), &c, &d), 1);
    EXPECT_EQ(c->GetCount(), 0);
    // Eleven header lines plus a first data line cut before 130.25, too short for nine fields.
    qvtest::WriteAllText(dir.File("cut.txt"), std::string(text, 0, text.find("130.25")) + "\n");
    EXPECT_EQ(CTinPoints::LoadPointPairsReport(dir.File("cut.txt"), &c, &d), 1);
    EXPECT_EQ(c->GetCount(), 0);
    EXPECT_EQ(CTinPoints::LoadPointPairsReport(dir.File("missing.txt"), &c, &d), -1);
}

TEST(TextPoints, PointSetsToMatches)
{
    CTinPoints a, b, shorter;
    for (int i = 0; i < 4; ++i) {
        // a's w is 0.1·i, and it becomes each pair's score.
        const TinPoint p{i, 10.0 + i, 20.0 + i, 0.0, 0.1 * i};
        const TinPoint q{i, 30.0 + i, 40.0 + i, 0.0, 0.0};
        a.AddPoint(&p);
        b.AddPoint(&q);
        if (i < 3)
            shorter.AddPoint(&q);
    }
    // An id of -1 marks a point as deleted. GetPoint gives write access to the stored point.
    a.GetPoint(1)->id = -1;   // deleted
    std::vector<CMatchPair> out(2);
    // Sets of different sizes (4 and 3) and a null set both give -1 and leave out at its two
    // entries.
    EXPECT_EQ(PointSetsToMatches(&a, &shorter, &out), -1);
    EXPECT_EQ(PointSetsToMatches(nullptr, &b, &out), -1);
    EXPECT_EQ(out.size(), 2u);
    // One pair is appended per point that is not deleted: 2 existing + 3 = 5. m_nId is the pair's
    // index in out (2, 3, 4), not a point id. Left comes from a and right from b at the same
    // index, so record 1 is skipped on both sides.
    ASSERT_EQ(PointSetsToMatches(&a, &b, &out), 1);
    ASSERT_EQ(out.size(), 5u);
    const int rec[3] = {0, 2, 3};
    for (int k = 0; k < 3; ++k) {
        const CMatchPair& m = out[std::size_t(2 + k)];
        EXPECT_EQ(m.m_nId, 2 + k);
        EXPECT_EQ(m.m_ptLeft.x, 10.0 + rec[k]);
        EXPECT_EQ(m.m_ptLeft.y, 20.0 + rec[k]);
        EXPECT_EQ(m.m_ptRight.x, 30.0 + rec[k]);
        EXPECT_EQ(m.m_ptRight.y, 40.0 + rec[k]);
        EXPECT_EQ(m.m_dScore, 0.1 * rec[k]);
    }
}

TEST(TextPoints, DumpTextListsEveryRecord)
{
    Scratch dir("qvtxt");
    CTinPoints s;
    // 1e20 checks exponent output, and the long x checks rounding to 15 significant digits.
    const TinPoint recs[] = {{0, 1.5, -2.0, 1e20, 0.1}, {7, 666964.123456789012, 201572.5, 241.0, -4096.0}};
    std::string want;
    for (const TinPoint& p : recs) {
        s.AddPoint(&p);
        // One line per record: id, x, y, z, w, separated by ", " and printed with %.15g.
        want += qv::FormatC("%d, %.15g, %.15g, %.15g, %.15g\n", int(p.id), +p.x, +p.y, +p.z, +p.w);
    }
    ASSERT_EQ(s.DumpText(dir.File("dump.txt")), 0);
    EXPECT_EQ(qvtest::ReadAllText(dir.File("dump.txt")), want);
    // An empty path writes "tinPoint.txt" in the working folder.
    const auto cwd = std::filesystem::current_path();
    // An empty path writes into the working folder, so the folder is switched to the scratch one.
    // EXPECT does not abort, so the restore on the next line still runs.
    std::filesystem::current_path(dir.Path());
    EXPECT_EQ(s.DumpText(""), 0);
    std::filesystem::current_path(cwd);
    EXPECT_EQ(qvtest::ReadAllText(dir.File("tinPoint.txt")), want);
    // A file that cannot be created gives -1.
    EXPECT_EQ(s.DumpText(dir.File("no/such/folder/d.txt")), -1);
}
