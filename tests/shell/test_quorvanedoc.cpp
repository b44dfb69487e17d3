// The TIN document: open with its status texts, save (the TIN and its
// vertices beside it), and the comparisons of the TIN with check points.
#include "platform/ScriptedInteraction.h"
#include "shell/QuorvaneDoc.h"

#include "QvTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Vertex {
    std::int32_t id;
    double x, y, z, w;
};

void PutBytes(std::vector<std::uint8_t>& b, const void* p, std::size_t n)
{
    const auto* c = static_cast<const std::uint8_t*>(p);
    b.insert(b.end(), c, c + n);
}

// A TIN file: the triangle count, then three 36-byte corner records per triangle.
std::vector<std::uint8_t> TinFileBytes(const std::vector<Vertex>& v, const std::vector<std::array<int, 3>>& tris)
{
    std::vector<std::uint8_t> b;
    const auto n = static_cast<std::int32_t>(tris.size());
    PutBytes(b, &n, 4);
    for (const auto& t : tris)
        for (int k : t) {
            PutBytes(b, &v[static_cast<std::size_t>(k)].id, 4);
            const double xyzw[4] = {v[static_cast<std::size_t>(k)].x, v[static_cast<std::size_t>(k)].y,
                                    v[static_cast<std::size_t>(k)].z, v[static_cast<std::size_t>(k)].w};
            PutBytes(b, xyzw, sizeof xyzw);
        }
    return b;
}

// Four counter-clockwise triangles around a centre vertex of a 10 x 10 square.
const std::vector<Vertex> kSquare = {{0, 0.0, 0.0, 1.0, 0.5},  {1, 10.0, 0.0, 2.0, 0.0}, {2, 10.0, 10.0, 3.0, 0.0},
                                     {3, 0.0, 10.0, 4.0, 0.0}, {4, 5.0, 5.0, 9.0, 0.25}};
const std::vector<std::array<int, 3>> kSquareTris = {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}};

double GetDouble(const std::vector<std::uint8_t>& b, std::size_t at)
{
    double v;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}

std::int32_t GetInt(const std::vector<std::uint8_t>& b, std::size_t at)
{
    std::int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The message boxes shown after the first `from` ones.
std::vector<std::string> MessagesFrom(const qv::CScriptedInteraction& ui, std::size_t from)
{
    const std::vector<std::string> all = ui.Messages();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
}

std::vector<std::string> StatusTexts(const qv::CScriptedInteraction& ui)
{
    std::vector<std::string> out;
    for (const auto& e : ui.EventsOf("status"))
        out.push_back(e.text);
    return out;
}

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

    // No folder to write into: nothing written, the document stays modified.
    {
        qv::CScriptedUiGuard g;
        qv::CQuorvaneDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(src));
        const std::size_t nOpenMessages = g->Messages().size();
        doc.SetModifiedFlag(true);
        const std::string bad = dir.File("missing/site.tin");
        EXPECT_FALSE(doc.OnSaveDocument(bad));
        EXPECT_EQ(MessagesFrom(g.ui(), nOpenMessages), (std::vector<std::string>{"Write file " + bad + " error!"}));
        EXPECT_TRUE(doc.IsModified());
    }
    // The TIN cannot replace what stands there (a folder): it stays, and so
    // does the modified flag.
    {
        fs::create_directories(dir.Path() / "taken.tin");
        qv::CScriptedUiGuard g;
        qv::CQuorvaneDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(src));
        const std::size_t nOpenMessages = g->Messages().size();
        doc.SetModifiedFlag(true);
        const std::string taken = dir.File("taken.tin");
        EXPECT_FALSE(doc.OnSaveDocument(taken));
        EXPECT_EQ(MessagesFrom(g.ui(), nOpenMessages), (std::vector<std::string>{"Write file " + taken + " error!"}));
        EXPECT_TRUE(doc.IsModified());
        EXPECT_TRUE(fs::is_directory(taken));
        EXPECT_FALSE(fs::exists(dir.File("taken_filted.pts")));
    }
    // The TIN is written but its vertex file cannot be: the TIN stands, the
    // flag is cleared, the vertex file's failure is reported.
    {
        fs::create_directories(dir.Path() / "v_filted.pts");
        qv::CScriptedUiGuard g;
        qv::CQuorvaneDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(src));
        const std::size_t nOpenMessages = g->Messages().size();
        doc.SetModifiedFlag(true);
        const std::string tin = dir.File("v.tin");
        EXPECT_FALSE(doc.OnSaveDocument(tin));
        EXPECT_EQ(MessagesFrom(g.ui(), nOpenMessages), (std::vector<std::string>{"Write file " + dir.File("v_filted.pts") + " error!"}));
        EXPECT_FALSE(doc.IsModified());
        EXPECT_EQ(qvtest::ReadAllBytes(tin), bytes);
    }
}

} // namespace
