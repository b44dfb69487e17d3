// Recent-file list, status pane parts and the TIN document's file step.
#include "imaging/Sirds.h"
#include "platform/ScriptedInteraction.h"
#include "shell/StereoGram.h"
#include "shell/QuorvaneDoc.h"
#include "shell/RecentFileList.h"
#include "shell/StatusPaneText.h"

#include "QvTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct TempDir : qvtest::Scratch {
    TempDir() : qvtest::Scratch("qv_shell") {}
};

TEST(RecentFileList, KeepsSixMostRecentWithoutDuplicates)
{
    qv::CRecentFileList list(6);
    for (int i = 1; i <= 8; ++i)
        list.Add("/data/site" + std::to_string(i) + ".tin");
    ASSERT_EQ(list.Entries().size(), 6u);
    EXPECT_EQ(list.Entries().front(), "/data/site8.tin");
    EXPECT_EQ(list.Entries().back(), "/data/site3.tin");

    // Opening a listed file again moves it to the front; the list does not grow.
    list.Add("/data/./site5.tin");
    ASSERT_EQ(list.Entries().size(), 6u);
    // The "./" form counts as the already listed /data/site5.tin, so it moves to the front and
    // site8 is second.
    EXPECT_EQ(list.Entries()[0], "/data/site5.tin");
    EXPECT_EQ(list.Entries()[1], "/data/site8.tin");
    // Menu text is "&", the one-based position, a space, then the path.
    EXPECT_EQ(list.MenuText(0), "&1 /data/site5.tin");

    list.Remove(0);
    EXPECT_EQ(list.Entries().size(), 5u);
    // An index past the end is ignored rather than removing anything.
    list.Remove(17); // out of range: nothing
    EXPECT_EQ(list.Entries().size(), 5u);
}

TEST(RecentFileList, WritesAndReadsItsKeys)
{
    // The stale "File6" must be erased through the second callback, since only two entries are
    // written.
    std::map<std::string, std::string> store{{"File6", "stale"}};
    qv::CRecentFileList list(6);
    list.Add("/a/one.tin");
    list.Add("/a/b&c.tin");
    // Keys follow list order, newest first: File1 is the last path added.
    list.WriteList([&](const std::string& k, const std::string& v) { store[k] = v; },
                   [&](const std::string& k) { store.erase(k); });
    EXPECT_EQ(store, (std::map<std::string, std::string>{{"File1", "/a/b&c.tin"}, {"File2", "/a/one.tin"}}));
    // The stored path keeps its single "&"; only MenuText doubles it, so the menu shows it
    // literally.
    EXPECT_EQ(list.MenuText(0), "&1 /a/b&&c.tin");

    qv::CRecentFileList again(6);
    // A missing key gives nullopt; reading back yields the same entries in the same order.
    again.ReadList([&](const std::string& k) -> std::optional<std::string> {
        auto it = store.find(k);
        return it == store.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
    EXPECT_EQ(again.Entries(), list.Entries());
}

TEST(StatusPaneText, JoinsNonEmptyPartsInSlotOrder)
{
    qv::CStatusPaneText parts;
    EXPECT_EQ(parts.Join(), "");
    // Slots run 0 to 2, as slot 2 is written below; 3 and -1 are out of range and give null.
    EXPECT_EQ(parts.GetPaneTextBuffer(3), nullptr);
    EXPECT_EQ(parts.GetPaneTextBuffer(-1), nullptr);
    *parts.GetPaneTextBuffer(1) = "(col:5, row:6) (7)";
    *parts.GetPaneTextBuffer(0) = "(col:1, row:2) (3)";
    // Join concatenates in slot order, not write order, with no separator, and skips the empty
    // slot 2.
    EXPECT_EQ(parts.Join(), "(col:1, row:2) (3)(col:5, row:6) (7)");
    // Long read-outs are kept whole.
    *parts.GetPaneTextBuffer(2) = std::string(300, 'x');
    // The 18 + 18 characters of slots 0 and 1, plus all 300 of slot 2.
    EXPECT_EQ(parts.Join().size(), 36u + 300u);
}

// A TIN file claiming nCount triangles and holding nTriangles of them: a fan
// of triangles around (0, 0).
void WriteTin(const std::string& path, std::int32_t nCount, int nTriangles)
{
    // Layout: an int32 triangle count, then three corners per triangle, each an int32 id and four
    // doubles x, y, z = 1 + id, w = 0, so 108 bytes a triangle.
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(&nCount), 4);
    auto corner = [&](std::int32_t id, double x, double y) {
        const double xyzw[4] = {x, y, 1.0 + id, 0.0};
        f.write(reinterpret_cast<const char*>(&id), 4);
        f.write(reinterpret_cast<const char*>(xyzw), sizeof xyzw);
    };
    // Triangle t joins (0, 0) to (10, 10t) and (10, 10t + 10); neighbours share an edge, giving
    // the fan.
    for (int t = 0; t < nTriangles; ++t) {
        corner(0, 0.0, 0.0);
        corner(t + 1, 10.0, 10.0 * t);
        corner(t + 2, 10.0, 10.0 * (t + 1));
    }
}

TEST(QuorvaneDoc, NewDocumentIsEmpty)
{
    qv::CQuorvaneDoc doc;
    // A new document has no triangles and is not marked modified.
    EXPECT_TRUE(doc.OnNewDocument());
    EXPECT_EQ(doc.GetTriangleCount(), 0);
    EXPECT_FALSE(doc.IsModified());
}

TEST(QuorvaneDoc, MissingFileIsReportedAndFails)
{
    qv::CScriptedUiGuard g;
    TempDir dir;
    const std::string path = dir.File("missing.tin");
    qv::CQuorvaneDoc doc;
    EXPECT_FALSE(doc.OnOpenDocument(path));
    // A missing file shows exactly one message, while the transcript still begins with the
    // "Reading TIN" line.
    EXPECT_EQ(g->Messages(), (std::vector<std::string>{"Open file " + path + " error!"}));
    ASSERT_FALSE(g->Transcript().empty());
    EXPECT_EQ(g->Transcript().front().text, "Reading TIN from " + path);
}

TEST(QuorvaneDoc, OpensATinAndRefusesOneThatCannotBeRead)
{
    TempDir dir;
    struct Case {
        std::int32_t nCount;
        int nTriangles;
        bool bOpens;
        int nTrianglesAfter;
        const char* szMessage; // a message that must be among those shown
    };
    // A matching count opens; zero triangles reads but is refused at storing; a count beyond the
    // triangles present, a negative count, or a huge one fails the read and leaves no triangles.
    const Case cases[] = {
        {2, 2, true, 2, "triangles: 2"},
        {0, 0, false, 0, "StoreTriangle: No TIN read"}, // nothing to show: refused
        {3, 2, false, 0, "ReadTIN: Read TIN error!"},
        {-1, 0, false, 0, "ReadTIN: Read TIN error!"},
        {0x7fffffff, 1, false, 0, "ReadTIN: Read TIN error!"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.File("t.tin");
        // One path is rewritten per case, with a fresh guard and document so no messages or
        // triangles carry over.
        WriteTin(path, c.nCount, c.nTriangles);
        qv::CScriptedUiGuard g;
        qv::CQuorvaneDoc doc;
        EXPECT_EQ(doc.OnOpenDocument(path), c.bOpens) << c.nCount;
        EXPECT_EQ(doc.GetTriangleCount(), c.nTrianglesAfter) << c.nCount;
        const std::vector<std::string> messages = g->Messages();
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                                [&](const std::string& m) { return m.find(c.szMessage) != std::string::npos; }))
            << c.nCount;
    }
}

} // namespace

namespace {

qv::PackedDib GreyDib(int w, int h, int nBits)
{
    qv::DibInfoHeader hdr;
    hdr.biWidth = w;
    hdr.biHeight = h;
    hdr.biBitCount = static_cast<std::uint16_t>(nBits);
    const std::size_t nColors = nBits == 8 ? 256 : 0;
    // Size: 40-byte info header, four bytes per palette entry, then h rows at the padded stride.
    qv::PackedDib dib(40 + nColors * 4 + qv::DibRowStride(w, static_cast<unsigned>(nBits)) * static_cast<std::size_t>(h), 0);
    qv::DibPutInfoHeader(dib.data(), hdr);
    for (std::size_t i = 0; i < nColors; ++i)
        for (std::size_t c = 0; c < 3; ++c)
            dib[40 + 4 * i + c] = static_cast<std::uint8_t>(i);
    return dib;
}

TEST(StereoGram, KeepsHeaderAndColoursAndFillsThePixels)
{
    // A width of 301 is not a multiple of four, so each 8-bit row carries padding bytes.
    const int w = 301, h = 5; // a row stride with padding
    qv::PackedDib depth = GreyDib(w, h, 8);
    // Every byte after the header and the 1024-byte palette, padding included, gets depth 77.
    std::fill(depth.begin() + 40 + 1024, depth.end(), std::uint8_t{77});
    qv::PackedDib out;
    ASSERT_EQ(qv::MakeStereoGramDib(depth, out), 0);
    ASSERT_EQ(out.size(), depth.size());
    // The header and palette come through unchanged.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 40 + 1024, depth.begin()));
    // The pattern repeats with the separation of depth 77.
    const int s = qv::SirdsSeparation(77);
    std::uint8_t a[3], b[3];
    // Pixel x and x + s on row 2 must match wherever x + s stays below w - s.
    for (int x = 0; x + s < w - s; ++x) {
        ASSERT_EQ(qv::DibGetPixel(out.data(), x, 2, a), 1);
        ASSERT_EQ(qv::DibGetPixel(out.data(), x + s, 2, b), 1);
        EXPECT_EQ(a[0], b[0]) << x;
    }
}

TEST(StereoGram, RefusesDepthThatIsNotEightBit)
{
    // Output starts non-empty to show that a refusal clears it.
    qv::PackedDib out{1, 2, 3};
    EXPECT_EQ(qv::MakeStereoGramDib(GreyDib(50, 4, 24), out), -1);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(qv::MakeStereoGramDib(qv::PackedDib{}, out), -1);
}

TEST(StereoGram, OutputIsTheTitleInTheCurrentFolder)
{
    // Folder and last extension are dropped, "_SRD.bmp" appended; a missing or upper-case
    // extension gives the same ending.
    EXPECT_EQ(qv::StereoGramOutputName("/data/dem.v2/depth.map.bmp"), "depth.map_SRD.bmp");
    EXPECT_EQ(qv::StereoGramOutputName("/data/dem.v2/depth"), "depth_SRD.bmp");
    EXPECT_EQ(qv::StereoGramOutputName("relief.BMP"), "relief_SRD.bmp");
}

} // namespace
