/*
 * Tests the bitmap document: its empty state, opening files, refusing files it cannot show,
 * saving, building a grey bitmap from bands, taking over packed blocks, keeping overlays, and
 * proposing a file name. Most tests write files into the fixture's folder and read the messages
 * that the scripted interface records. SetDib and ReplaceDib only store a block, so size and
 * palette follow only after InitDibData. Opening and saving also set or clear the modified flag,
 * and the tests check that flag after success and after failure.
 */
#include "dib/DibDoc.h"
#include "DibFixtures.h"

#include "platform/ScriptedInteraction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace qv;
using qvtest::MakeBitmapFile;
using qvtest::MakeCoreDib;
using qvtest::MakeDib;

namespace fs = std::filesystem;

using qvtest::ReadAll;
using qvtest::WriteAll;

namespace {

// Each test gets its own folder m_dir and a scripted interface guard g; tests that expect silence
// check that g recorded no messages.
class DibDocTest : public qvtest::DibFolderTest {
protected:
    CScriptedUiGuard g;
};

} // namespace

TEST_F(DibDocTest, NewDocumentHoldsNothing)
{
    // A fresh document reports size {1, 1}, not {0, 0}, until a bitmap or SetDocSize gives another
    // size.
    CDibDoc doc;
    EXPECT_TRUE(doc.OnNewDocument());
    EXPECT_EQ(doc.GetDib(), nullptr);
    EXPECT_EQ(doc.GetPalette(), nullptr);
    EXPECT_EQ(doc.GetDocSize(), (CDibSize{1, 1}));
    EXPECT_TRUE(doc.m_markerXY.empty() && doc.m_pointXY.empty() && doc.m_polylines.empty() && doc.m_labels.empty());
    doc.InitDibData(); // no bitmap: nothing to rebuild
    EXPECT_EQ(doc.GetDocSize(), (CDibSize{1, 1}));
    // SetDocSize sets the size directly, whether or not a bitmap is present.
    doc.SetDocSize(320, 200);
    EXPECT_EQ(doc.GetDocSize(), (CDibSize{320, 200}));
    EXPECT_TRUE(g->Messages().empty());
}

TEST_F(DibDocTest, OpensEightAndTwentyFourBitBitmaps)
{
    WriteAll(m_dir / "grey.bmp", MakeBitmapFile(MakeDib(13, 6, 8)));
    WriteAll(m_dir / "rgb.bmp", MakeBitmapFile(MakeDib(7, 9, 24)));

    CDibDoc grey;
    // Setting the flag first shows that a successful open clears it.
    grey.SetModifiedFlag(true);
    ASSERT_TRUE(grey.OnOpenDocument((m_dir / "grey.bmp").string()));
    EXPECT_EQ(grey.GetDocSize(), (CDibSize{13, 6}));
    ASSERT_NE(grey.GetPalette(), nullptr);
    // An 8-bit bitmap gets a 256-entry palette; the 24-bit one below gets none.
    EXPECT_EQ(grey.GetPalette()->m_entries.size(), 256u);
    EXPECT_EQ(grey.GetPathName(), (m_dir / "grey.bmp").string());
    EXPECT_FALSE(grey.IsModified());

    CDibDoc rgb;
    ASSERT_TRUE(rgb.OnOpenDocument((m_dir / "rgb.bmp").string()));
    EXPECT_EQ(rgb.GetDocSize(), (CDibSize{7, 9}));
    EXPECT_EQ(rgb.GetPalette(), nullptr);
    // The block read back equals the packed block that MakeBitmapFile wrapped, so the file header
    // is not part of it.
    EXPECT_EQ(rgb.GetDibBlock(), MakeDib(7, 9, 24));
    EXPECT_TRUE(g->Messages().empty());
}

TEST_F(DibDocTest, RefusesFilesItCannotShow)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes; // empty: no file at all
        std::vector<std::string> messages;
    };
    const std::vector<std::uint8_t> text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!', '!', '!'};
    auto truncated = MakeBitmapFile(MakeDib(40, 40, 8));
    truncated.resize(truncated.size() / 2);
    const Case cases[] = {
        {"missing", {}, {kFailedToOpenDocument}},
        {"not a bitmap", text, {kDibCannotLoad}},
        {"truncated", truncated, {kDibCannotLoad}},
        // A top-down bitmap is read, then refused as too large; no bitmap stays.
        {"top-down", MakeBitmapFile(MakeDib(7, -5, 8)), {kDibTooLarge, kDibCannotLoad}},
        {"negative width", MakeBitmapFile(MakeDib(-7, 5, 8)), {kDibTooLarge, kDibCannotLoad}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A guard per case keeps each case's messages apart from the others.
        CScriptedUiGuard local;
        const fs::path path = m_dir / (std::string(c.name) + ".bmp");
        // No bytes means the file is never written, so the open fails on a missing file rather
        // than a bad one.
        if (!c.bytes.empty())
            WriteAll(path, c.bytes);
        CDibDoc doc;
        EXPECT_FALSE(doc.OnOpenDocument(path.string()));
        EXPECT_EQ(doc.GetDib(), nullptr);
        EXPECT_EQ(doc.GetPalette(), nullptr);
        EXPECT_EQ(local->Messages(), c.messages);
        // A failure to open the file at all shows the exclamation icon, and every load refusal
        // shows the information icon. For example, "missing" expects exclamation and "truncated"
        // expects information.
        const unsigned icon = c.messages[0] == std::string(kFailedToOpenDocument) ? MB_ICONEXCLAMATION
                                                                                   : MB_ICONINFORMATION;
        for (const auto& e : local->Transcript()) {
            if (e.kind == "message") {
                EXPECT_EQ(e.type, icon);
            }
        }
        // The wait cursor must be balanced again even when the open fails.
        EXPECT_EQ(WaitCursorDepth(), 0);
    }
}

TEST_F(DibDocTest, SaveReplacesTheFileAndThenClearsTheModifiedFlag)
{
    const fs::path path = m_dir / "out.bmp";
    // A three-byte file stands in the way, so the save must replace it, not append to it.
    WriteAll(path, {'o', 'l', 'd'});
    CDibDoc doc;
    doc.SetDib(MakeDib(5, 4, 8));
    doc.InitDibData();
    doc.SetModifiedFlag(true);
    ASSERT_TRUE(doc.OnSaveDocument(path.string()));
    // The flag is cleared only because the save succeeded; the test that follows keeps it set on
    // failure.
    EXPECT_FALSE(doc.IsModified());
    const auto bytes = ReadAll(path);
    EXPECT_EQ(DibReadMemory(bytes.data(), bytes.size()), doc.GetDibBlock());
    EXPECT_TRUE(g->Messages().empty());
    // Saved and read again, the picture is the same.
    CDibDoc back;
    ASSERT_TRUE(back.OnOpenDocument(path.string()));
    EXPECT_EQ(back.GetDibBlock(), doc.GetDibBlock());
}

TEST_F(DibDocTest, FailedSaveKeepsTheFileAndTheModifiedFlag)
{
    const fs::path path = m_dir / "keep.bmp";
    const std::vector<std::uint8_t> old = MakeBitmapFile(MakeDib(3, 3, 8));
    WriteAll(path, old);

    struct Case {
        const char* name;
        PackedDib dib;
        std::string path;
        std::string message;
        unsigned icon;
    };
    // Blocks shorter than their headers say: nothing may be read past them.
    PackedDib cutRows = MakeDib(5, 4, 8);
    // A 5-pixel 8-bit row takes 8 bytes, so the 4 rows need 32. Cutting 3 bytes leaves the last
    // row short.
    cutRows.resize(cutRows.size() - 3);
    PackedDib longRuns = MakeDib(4, 4, 8, 0, kDibRle8);
    // Offset 20 of the info header holds the image size. Setting it to 100000 makes the run-length
    // stream claim far more bytes than the block holds.
    qvtest::Put32(longRuns, 20, 100000);
    const Case cases[] = {
        {"core header", MakeCoreDib(4, 4, 8), path.string(), kDibCannotSave, MB_ICONINFORMATION},
        {"rows past the block", cutRows, path.string(), kDibCannotSave, MB_ICONINFORMATION},
        {"run-length data past the block", longRuns, path.string(), kDibCannotSave, MB_ICONINFORMATION},
        {"header cut short", PackedDib{40, 0}, path.string(), kDibCannotSave, MB_ICONINFORMATION},
        {"no bitmap", {}, path.string(), kDibCannotSave, MB_ICONINFORMATION},
        {"missing folder", MakeDib(4, 4, 8), (m_dir / "nowhere" / "x.bmp").string(), kInvalidFilename,
         MB_ICONEXCLAMATION},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CScriptedUiGuard local;
        CDibDoc doc;
        doc.SetDib(c.dib);
        doc.SetModifiedFlag(true);
        EXPECT_FALSE(doc.OnSaveDocument(c.path));
        // A failed save must leave the document marked as modified.
        EXPECT_TRUE(doc.IsModified());
        ASSERT_EQ(local->Messages(), std::vector<std::string>{c.message});
        // Transcript entries 0 and 1 are the wait cursor going on and off, so the message comes
        // third, after the cursor is restored.
        EXPECT_EQ(local->Transcript()[2].type, c.icon); // after the wait cursor's on and off
        // In every case the old file is left byte for byte, including the missing-folder case,
        // which never touches it.
        EXPECT_EQ(ReadAll(path), old);
    }
}

TEST_F(DibDocTest, BuildFromBandsGivesAnUprightGreyBitmap)
{
    // A width of 21 is not a multiple of 4, so each stored row is padded to 24 bytes. The band
    // values r*10+c top out at 220, which still fits in a byte.
    constexpr int rows = 21, cols = 21;
    std::vector<std::uint8_t> band(rows * cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            band[r * cols + c] = static_cast<std::uint8_t>(r * 10 + c);
    const std::uint8_t* bands[] = {band.data()};

    CDibDoc doc;
    // An overlay set before the build shows that the build leaves overlays alone.
    doc.m_pointXY = {1.5, 2.5};
    ASSERT_EQ(doc.BuildDibFromBands(1, rows, cols, bands), 1);
    doc.InitDibData();
    const std::uint8_t* dib = doc.GetDib();
    ASSERT_NE(dib, nullptr);
    const DibInfoHeader h = DibGetInfoHeader(dib);
    EXPECT_EQ(h.biWidth, 24);
    EXPECT_EQ(h.biHeight, 21);
    EXPECT_EQ(h.biBitCount, 8);
    // The image size is the padded width times the rows: 24 * 21 = 504. The whole block is 40
    // header bytes, plus 1024 for 256 four-byte palette entries, plus those 504.
    EXPECT_EQ(h.biSizeImage, 24u * 21u);
    EXPECT_EQ(h.biXPelsPerMeter, 1);
    EXPECT_EQ(h.biClrUsed, 0u);
    EXPECT_EQ(doc.GetDibBlock().size(), 40u + 1024u + 24u * 21u);
    EXPECT_EQ(doc.GetDocSize(), (CDibSize{24, 21}));
    ASSERT_NE(doc.GetPalette(), nullptr);
    EXPECT_EQ(doc.GetPalette()->m_entries[200].red, 200);
    // Byte 3 of a palette entry is its fourth byte, which is also set to the index in the grey
    // table.
    EXPECT_EQ(dib[40 + 4 * 77 + 3], 77); // all four bytes of entry i are i

    // Band row r is stored row rows - 1 - r; the padding columns are cleared.
    std::uint8_t p[3];
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < 24; ++c) {
            // Rows are stored bottom first, so band row 0 lands in stored row 20.
            ASSERT_EQ(DibGetPixel(dib, c, rows - 1 - r, p), 1);
            EXPECT_EQ(p[0], c < cols ? band[r * cols + c] : 0) << r << "," << c;
        }
    }
    EXPECT_EQ(doc.m_pointXY.size(), 2u); // overlays stay

    // Same size again: the block is reused and its padding cleared again.
    std::uint8_t* before = doc.GetDib();
    std::uint8_t dirty[3] = {0xFF, 0, 0};
    DibSetPixel(before, 22, 0, dirty);
    ASSERT_EQ(doc.BuildDibFromBands(1, rows, cols, bands), 1);
    // A build at the same size reuses the same block, and column 22 (padding) is cleared again,
    // not left dirty.
    EXPECT_EQ(doc.GetDib(), before);
    DibGetPixel(doc.GetDib(), 22, 0, p);
    EXPECT_EQ(p[0], 0);

    // Another size: a new block of the new layout.
    ASSERT_EQ(doc.BuildDibFromBands(1, 5, 9, bands), 1);
    // Nine columns pad to 12, giving 40 + 1024 + 12*5 bytes.
    EXPECT_EQ(DibWidth(doc.GetDib()), 12);
    EXPECT_EQ(DibHeight(doc.GetDib()), 5);
    EXPECT_EQ(doc.GetDibBlock().size(), 40u + 1024u + 12u * 5u);

    // Bad arguments change nothing.
    EXPECT_EQ(doc.BuildDibFromBands(0, 5, 9, bands), -1);
    EXPECT_EQ(doc.BuildDibFromBands(1, -1, 9, bands), -1);
    EXPECT_EQ(doc.BuildDibFromBands(1, 5, 9, nullptr), -1);
    EXPECT_EQ(DibWidth(doc.GetDib()), 12);
}

TEST_F(DibDocTest, SetAndReplaceTakeOwnership)
{
    CDibDoc doc;
    doc.SetDib(MakeDib(8, 2, 24));
    // Palette and size wait for InitDibData.
    EXPECT_EQ(doc.GetDocSize(), (CDibSize{1, 1}));
    doc.InitDibData();
    EXPECT_EQ(doc.GetDocSize(), (CDibSize{8, 2}));
    EXPECT_EQ(doc.GetPalette(), nullptr);

    doc.ReplaceDib(MakeDib(4, 3, 8));
    EXPECT_EQ(DibWidth(doc.GetDib()), 4);
    // ReplaceDib likewise leaves the old size until InitDibData runs.
    EXPECT_EQ(doc.GetDocSize(), (CDibSize{8, 2}));
    doc.InitDibData();
    EXPECT_EQ(doc.GetDocSize(), (CDibSize{4, 3}));
    ASSERT_NE(doc.GetPalette(), nullptr);

    // A too large picture given in code is dropped with the document's message.
    doc.ReplaceDib(MakeDib(4, -3, 8));
    doc.InitDibData();
    EXPECT_EQ(doc.GetDib(), nullptr);
    EXPECT_EQ(doc.GetPalette(), nullptr);
    EXPECT_EQ(g->Messages(), std::vector<std::string>{kDibTooLarge});
}

TEST_F(DibDocTest, OverlaysAreKeptUntilTheCallerClearsThem)
{
    CDibDoc doc;
    doc.m_markerXY = {10.0, 20.0};
    doc.m_pointXY = {1.0, 2.0, 3.0, 4.0};
    // Each polyline starts with a pen index, followed by coordinate pairs.
    doc.m_polylines.push_back({2.0, 0.0, 0.0, 5.0, 5.0, 9.0, 1.0});
    doc.m_polylines.push_back({0.0, 3.0, 3.0});
    for (int i = 0; i < 100; ++i)
        doc.m_labels.push_back(DibLabel{i * 1.0, i * 2.0, "label number " + std::to_string(i)});

    // Opening, replacing and rebuilding the picture leave the overlays alone.
    WriteAll(m_dir / "p.bmp", MakeBitmapFile(MakeDib(8, 8, 8)));
    ASSERT_TRUE(doc.OnOpenDocument((m_dir / "p.bmp").string()));
    doc.ReplaceDib(MakeDib(4, 4, 24));
    doc.InitDibData();
    EXPECT_EQ(doc.m_markerXY, (std::vector<double>{10.0, 20.0}));
    EXPECT_EQ(doc.m_pointXY.size(), 4u);
    ASSERT_EQ(doc.m_polylines.size(), 2u);
    EXPECT_EQ(doc.m_polylines[0][0], 2.0); // pen index first
    EXPECT_EQ(doc.m_polylines[0].size(), 7u);
    ASSERT_EQ(doc.m_labels.size(), 100u);
    EXPECT_EQ(doc.m_labels[99].text, "label number 99"); // labels copied whole as the list grew
    // Label 57 was stored with y = 57 * 2 = 114.
    EXPECT_EQ(doc.m_labels[57].y, 114.0);
    // Pen 3 of the shared overlay pens is yellow.
    EXPECT_EQ(g_overlayPens[3].color, PaintRgb(255, 255, 0));

    doc.m_pointXY.clear();
    doc.m_polylines.clear();
    EXPECT_TRUE(doc.m_pointXY.empty());
    // Clearing some overlays leaves the marker untouched.
    EXPECT_EQ(doc.m_markerXY.size(), 2u);
}

TEST(DibDocNames, SaveOffersTheTitlesFileNameAsABitmap)
{
    const struct {
        const char* title;
        const char* offered;
    } cases[] = {
        {"/data/scene.lan", "scene.bmp"},
        {"/data.v2/site.v3.tif", "site.v3.bmp"}, // the last '.' of the name, never of a folder
        {"/data.v2/strip", "strip.bmp"},
        {"Image1", "Image1.bmp"},
        {"depth_SRD.bmp", "depth_SRD.bmp"},
    };
    // The proposed name takes the last path component and replaces whatever follows its last '.'
    // with "bmp"; a name without a dot just gains ".bmp".
    for (const auto& c : cases) {
        CDibDoc doc;
        doc.SetTitle(c.title);
        EXPECT_EQ(doc.ProposedFileName(), c.offered) << c.title;
    }
}
