// The TIN document's files: open with its status texts, save (the TIN and
// its vertices beside it), and failed saves.
#include "shell/QuorvaneDoc.h"
#include "TinDocFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tindoc;

namespace {

TEST(QuorvaneDocFile, OpenSaveAndReopenGiveTheSameTin)
{
    qvtest::Scratch dir;
    const std::string path = dir.File("site.tin");
    const std::vector<std::uint8_t> original = TinFileBytes(kSquare, kSquareTris);
    qvtest::WriteAllBytes(path, original.data(), original.size());

    qv::CScriptedUiGuard g;
    qv::CQuorvaneDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(path));
    EXPECT_EQ(doc.GetTriangleCount(), 4);
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(StatusTexts(g.ui()), (std::vector<std::string>{"Reading TIN from " + path, "Done reading TIN."}));

    // Save under a new name; the TIN file holds exactly the records read.
    const std::string copy = dir.File("copy.tin");
    const std::size_t nOpenMessages = g->Messages().size();
    doc.SetModifiedFlag(true);
    ASSERT_TRUE(doc.OnSaveDocument(copy));
    EXPECT_FALSE(doc.IsModified());
    const std::string pts = dir.File("copy_filted.pts");
    EXPECT_EQ(StatusTexts(g.ui()),
              (std::vector<std::string>{"Reading TIN from " + path, "Done reading TIN.", "Writing TIN to " + copy,
                                        "Done writing TIN.", "Writing Pts to " + pts, "Done writing PTS."}));
    EXPECT_TRUE(MessagesFrom(g.ui(), nOpenMessages).empty());
    EXPECT_EQ(qvtest::ReadAllBytes(copy), original);

    // The vertices beside it as a points file: count, extent, then x, y, z, w.
    const std::vector<std::uint8_t> p = qvtest::ReadAllBytes(pts);
    ASSERT_EQ(p.size(), 52u + 32u * kSquare.size());
    EXPECT_EQ(GetInt(p, 0), 5);
    EXPECT_EQ((std::vector<double>{GetDouble(p, 4), GetDouble(p, 12), GetDouble(p, 20), GetDouble(p, 28)}),
              (std::vector<double>{0.0, 10.0, 10.0, 0.0})); // xmin, ymax, xmax, ymin
    std::vector<std::vector<double>> records;
    for (std::size_t i = 0; i < kSquare.size(); ++i)
        records.push_back({GetDouble(p, 52 + 32 * i), GetDouble(p, 60 + 32 * i), GetDouble(p, 68 + 32 * i),
                           GetDouble(p, 76 + 32 * i)});
    for (const Vertex& v : kSquare)
        EXPECT_NE(std::find(records.begin(), records.end(), std::vector<double>{v.x, v.y, v.z, v.w}), records.end())
            << v.id;

    // Reopened and saved again over the first copy: the same bytes.
    qv::CQuorvaneDoc again;
    ASSERT_TRUE(again.OnOpenDocument(copy));
    ASSERT_TRUE(again.OnSaveDocument(copy));
    EXPECT_EQ(qvtest::ReadAllBytes(copy), original);
    EXPECT_EQ(qvtest::ReadAllBytes(pts), p);
}

TEST(QuorvaneDocFile, VertexFileNameIsCutInTheFileNameOnly)
{
    qvtest::Scratch dir;
    fs::create_directories(dir.Path() / "survey.2024");
    const std::string src = dir.File("site.tin");
    const std::vector<std::uint8_t> bytes = TinFileBytes(kSquare, kSquareTris);
    qvtest::WriteAllBytes(src, bytes.data(), bytes.size());
    qv::CScriptedUiGuard g;
    qv::CQuorvaneDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(src));
    struct Case {
        const char* tin;
        const char* pts;
    };
    const Case cases[] = {
        {"survey.2024/area", "survey.2024/area_filted.pts"},
        {"survey.2024/a.b.tin", "survey.2024/a.b_filted.pts"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(doc.OnSaveDocument(dir.File(c.tin))) << c.tin;
        EXPECT_TRUE(fs::exists(dir.File(c.pts))) << c.pts;
    }
    EXPECT_FALSE(fs::exists(dir.File("survey_filted.pts")));
}

TEST(QuorvaneDocFile, FailedSavesAreReportedAndKeepWhatWasThere)
{
    qvtest::Scratch dir;
    const std::string src = dir.File("site.tin");
    const std::vector<std::uint8_t> bytes = TinFileBytes(kSquare, kSquareTris);
    qvtest::WriteAllBytes(src, bytes.data(), bytes.size());
    fs::create_directories(dir.Path() / "taken.tin");
    fs::create_directories(dir.Path() / "v_filted.pts");
    struct Case {
        const char* name;
        std::string tin;    // where the document is saved
        std::string failed; // the file named in the message
        bool bTinWritten;   // the TIN stands whole (and the flag is cleared)
    };
    const Case cases[] = {
        // No folder to write into: nothing written, the document stays modified.
        {"no folder", dir.File("missing/site.tin"), dir.File("missing/site.tin"), false},
        // What stands at the TIN's name (a folder) cannot be replaced: it stays.
        {"taken", dir.File("taken.tin"), dir.File("taken.tin"), false},
        // The TIN is written but its vertex file cannot be.
        {"vertices", dir.File("v.tin"), dir.File("v_filted.pts"), true},
    };
    for (const Case& c : cases) {
        qv::CScriptedUiGuard g;
        qv::CQuorvaneDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(src));
        const std::size_t nOpenMessages = g->Messages().size();
        doc.SetModifiedFlag(true);
        EXPECT_FALSE(doc.OnSaveDocument(c.tin)) << c.name;
        EXPECT_EQ(MessagesFrom(g.ui(), nOpenMessages), (std::vector<std::string>{"Write file " + c.failed + " error!"}))
            << c.name;
        EXPECT_EQ(doc.IsModified(), !c.bTinWritten) << c.name;
        if (c.bTinWritten) {
            EXPECT_EQ(qvtest::ReadAllBytes(c.tin), bytes) << c.name;
        }
    }
    EXPECT_TRUE(fs::is_directory(dir.File("taken.tin")));
    EXPECT_FALSE(fs::exists(dir.File("taken_filted.pts")));
}

} // namespace
