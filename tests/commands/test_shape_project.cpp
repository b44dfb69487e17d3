// The Utilities commands TIN to Shape, Mask to Shape, Import Project, Test
// and Space Intersection, end to end: the shapefile read back by OGR, the
// window that loads its TIN, the bundle system of the test bed's block
// against numpy's least squares, and the ground points of matched pairs
// against the test bed's own terrain.
#include "CommandTestSupport.h"
#include "ViewTestSupport.h"

#include "BedPhotos.h"
#include "TestBed.h"

#include "commands/CommandDriver.h"
#include "numerics/Matrix.h"
#include "photogrammetry/PhotoProject.h"
#include "platform/CLocale.h"
#include "shell/RecentFileList.h"
#include "tin/TIN.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

using namespace qv;
using qvtest::CCommandFixture;

namespace {

constexpr int kTinToShape = 32776;
constexpr int kMaskToShape = 32785;
constexpr int kImportProject = 32807;
constexpr int kUtilTest = 32837;
constexpr int kSpaceIntersection = 32913;
constexpr int kSlopeFilter = 32778;

// A jittered grid TIN with one spike that the slope filter takes down.
std::vector<TinPoint> SpikedTin()
{
    std::vector<TinPoint> corners = qvtest::JitteredGridTin(4, 3, 10.0, 500.0, 800.0);
    for (TinPoint& c : corners)
        if (c.id == 7) // an inner vertex
            c.z = 60.0;
    return corners;
}

// The paths added to the application's recent-file list while it lives.
struct CRecentFiles {
    std::vector<std::string> paths;
    CRecentFiles()
    {
        SetRecentFileSink([this](const std::string& p) { paths.push_back(p); });
    }
    ~CRecentFiles() { SetRecentFileSink({}); }
    CRecentFiles(const CRecentFiles&) = delete;
    CRecentFiles& operator=(const CRecentFiles&) = delete;
};

std::vector<ShownEvent> EventsOf(const std::vector<ShownEvent>& events, const std::string& kind)
{
    std::vector<ShownEvent> out;
    for (const ShownEvent& e : events)
        if (e.kind == kind)
            out.push_back(e);
    return out;
}

std::vector<ShownEvent> CommandPart(const HeadlessResult& r)
{
    return {r.transcript.begin() + static_cast<std::ptrdiff_t>(r.nCommandStart), r.transcript.end()};
}

std::vector<Expectation> Answers(const std::vector<std::string>& texts)
{
    std::vector<Expectation> out;
    for (const std::string& t : texts) {
        Expectation e;
        std::string error;
        EXPECT_TRUE(ParseCommandAnswer(t, e, error)) << t << ": " << error;
        out.push_back(e);
    }
    return out;
}

// Reads the shapefile with OGR and checks every feature against the TIN's
// corner records: a closed ring of four points whose first three are the
// triangle's corners (either turn), and DD equal to the feature's number.
void ExpectShapefileOfTin(const qvtest::Scratch& dir, const std::string& shp, const std::vector<TinPoint>& corners)
{
    const qvtest::ProcessResult r = qvtest::RunPython(dir, R"(
import sys
from osgeo import ogr
ds = ogr.Open(sys.argv[1])
layer = ds.GetLayer(0)
print(layer.GetFeatureCount(), ogr.GeometryTypeToName(layer.GetGeomType()))
for f in layer:
    ring = f.GetGeometryRef().GetGeometryRef(0)
    pts = ' '.join('%.17g %.17g' % (ring.GetX(i), ring.GetY(i)) for i in range(ring.GetPointCount()))
    print(f.GetField('DD'), ring.GetPointCount(), pts)
)",
                                                         {shp});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream in(r.output);
    std::size_t nFeatures = 0;
    std::string type;
    in >> nFeatures >> type;
    const std::size_t nTriangles = corners.size() / 3;
    ASSERT_EQ(nFeatures, nTriangles);
    EXPECT_EQ(type, "Polygon");
    for (std::size_t t = 0; t < nTriangles; ++t) {
        SCOPED_TRACE("triangle " + std::to_string(t));
        long dd = -1, nPoints = 0;
        in >> dd >> nPoints;
        EXPECT_EQ(dd, static_cast<long>(t));
        ASSERT_EQ(nPoints, 4);
        std::array<double, 8> v{};
        for (double& d : v)
            in >> d;
        EXPECT_EQ(v[0], v[6]);
        EXPECT_EQ(v[1], v[7]);
        // The records are packed: their values are copied out.
        double cx[3], cy[3];
        for (std::size_t k = 0; k < 3; ++k) {
            cx[k] = corners[3 * t + k].x;
            cy[k] = corners[3 * t + k].y;
        }
        // Clockwise: the first corner stays, the other two may swap.
        EXPECT_EQ(v[0], cx[0]);
        EXPECT_EQ(v[1], cy[0]);
        const bool bSame = v[2] == cx[1] && v[3] == cy[1] && v[4] == cx[2] && v[5] == cy[2];
        const bool bSwapped = v[2] == cx[2] && v[3] == cy[2] && v[4] == cx[1] && v[5] == cy[1];
        EXPECT_TRUE(bSame || bSwapped);
        // A shapefile's outer ring runs clockwise.
        const double area2 = (v[2] - v[0]) * (v[5] - v[1]) - (v[4] - v[0]) * (v[3] - v[1]);
        EXPECT_LT(area2, 0.0);
    }
}

// ---------------------------------------------------------------------------
// TIN to Shape

TEST(TinToShape, WindowWithTinExportsItWithoutAskingOrReading)
{
    CCommandFixture fx; // scratch folder as the current folder
    const std::string tin = fx.File("site.tin");
    qvtest::WriteTinFile(tin, SpikedTin());
    const std::string shp = fx.File("site_tri.shp");

    HeadlessRun run;
    run.nId = kTinToShape;
    run.strTinPath = tin;
    run.answers = Answers({"file@Choose a Shape File=" + shp});
    CRecentFiles recent;
    const HeadlessResult r = RunCommandHeadless(run);
    ASSERT_TRUE(r.Ok()) << r.strUnanswered << ::testing::PrintToString(r.problems);

    const std::vector<ShownEvent> events = CommandPart(r);
    EXPECT_EQ(EventsOf(events, "file").size(), 1u); // the shapefile only
    EXPECT_TRUE(EventsOf(events, "message").empty());
    EXPECT_TRUE(recent.paths.empty());
    EXPECT_EQ(r.strDocumentPath, tin);
    EXPECT_FALSE(r.bDocumentModified);
    for (const char* ext : {".shp", ".shx", ".dbf"})
        EXPECT_NE(std::find(r.written.begin(), r.written.end(), fx.File(std::string("site_tri") + ext)),
                  r.written.end())
            << ext;
    ExpectShapefileOfTin(fx.Dir(), shp, SpikedTin());

    // Cancel at the shapefile's dialog.
    run.answers = Answers({"file@Choose a Shape File=cancel"});
    const HeadlessResult cancelled = RunCommandHeadless(run);
    ASSERT_TRUE(cancelled.Ok()) << cancelled.strUnanswered;
    EXPECT_TRUE(cancelled.written.empty()) << ::testing::PrintToString(cancelled.written);
    EXPECT_TRUE(EventsOf(CommandPart(cancelled), "message").empty());
}

// In an empty window the TIN asked is exported and becomes the window's
// document, as File/Open makes it: the title and the recent files change,
// the TIN is not drawn, and the slope filter then gives the same TIN as
// after File/Open.
TEST(TinToShape, EmptyWindowLoadsTheTinItAsks)
{
    std::vector<std::uint8_t> afterShape;
    {
        CCommandFixture fx;
        const std::string tin = fx.File("spike.tin");
        qvtest::WriteTinFile(tin, SpikedTin());
        const std::string shp = fx.File("out.v1.shp");

        HeadlessRun run;
        run.nId = kTinToShape;
        run.answers = Answers({"file@Open=" + tin, "file@Choose a Shape File=" + shp});
        CRecentFiles recent;
        const HeadlessResult r = RunCommandHeadless(run);
        ASSERT_TRUE(r.Ok()) << r.strUnanswered << ::testing::PrintToString(r.problems);
        EXPECT_EQ(recent.paths, std::vector<std::string>{tin});
        EXPECT_EQ(r.strDocumentPath, tin);
        EXPECT_EQ(r.strDocumentTitle, "spike.tin");
        // The table is named from the last '.' of the name.
        EXPECT_TRUE(std::filesystem::exists(fx.File("out.v1.dbf")));
        ExpectShapefileOfTin(fx.Dir(), shp, SpikedTin());

        // The same through the fixture's window, then Slope Filter and saving.
        fx.Ui().ExpectFile("Open", tin);
        fx.Ui().ExpectFile("Choose a Shape File", fx.File("again.shp"));
        ASSERT_EQ(fx.Run(kTinToShape), ECommandRun::Ran);
        EXPECT_EQ(fx.Doc().GetTitle(), "spike.tin");
        EXPECT_EQ(fx.View().m_bDrawTin, 0);
        EXPECT_FALSE(fx.Doc().IsModified());
        fx.Ui().ExpectDialog("Input Slope Filter Parameters");
        ASSERT_EQ(fx.Run(kSlopeFilter), ECommandRun::Ran);
        EXPECT_TRUE(fx.Doc().IsModified());
        ASSERT_TRUE(fx.Doc().OnSaveDocument(fx.File("after_shape.tin")));
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        afterShape = qvtest::ReadAllBytes(fx.File("after_shape.tin"));
    }

    CCommandFixture opened;
    const std::string tin = opened.File("spike.tin");
    qvtest::WriteTinFile(tin, SpikedTin());
    ASSERT_TRUE(opened.OpenTin(tin));
    opened.Ui().ExpectDialog("Input Slope Filter Parameters");
    ASSERT_EQ(opened.Run(kSlopeFilter), ECommandRun::Ran);
    ASSERT_TRUE(opened.Doc().OnSaveDocument(opened.File("after_open.tin")));

    const auto filtered = qvtest::ReadAllBytes(opened.File("after_open.tin"));
    EXPECT_NE(filtered, qvtest::ReadAllBytes(tin)); // the spike was taken down
    EXPECT_EQ(afterShape, filtered);
}

// Failures: the writer's message, then the command's; a TIN that cannot be
// read ends after the reader's message and leaves the window empty.
TEST(TinToShape, FailuresShowTheirMessages)
{
    CCommandFixture fx;
    const std::string tin = fx.File("site.tin");
    qvtest::WriteTinFile(tin, SpikedTin());
    const std::string existing = fx.File("kept.shp");
    qvtest::WriteAllText(existing, "not a shapefile");

    // A folder that does not exist.
    const std::string unwritable = fx.File("missing/out.shp");
    ASSERT_TRUE(fx.OpenTin(tin));
    fx.Ui().ExpectFile("Choose a Shape File", unwritable);
    ASSERT_EQ(fx.Run(kTinToShape), ECommandRun::Ran);
    std::vector<std::string> messages;
    std::vector<unsigned> types;
    for (const ShownEvent& e : fx.CommandEvents())
        if (e.kind == "message") {
            messages.push_back(e.text);
            types.push_back(e.type);
        }
    ASSERT_EQ(messages.size(), 2u) << ::testing::PrintToString(messages);
    EXPECT_EQ(messages[0], "Unable to create:" + unwritable + ".");
    EXPECT_EQ(messages[1], "Failed to Convet TIN to Shape");
    EXPECT_EQ(types[1], MB_ICONHAND);
    EXPECT_TRUE(fx.Written().empty());

    // An unreadable TIN in an empty window.
    CCommandFixture empty;
    const std::string bad = empty.TextFile("bad.tin", std::string("\x05\x00\x00\x00short", 9));
    empty.Ui().ExpectFile("Open", bad);
    CRecentFiles recent;
    ASSERT_EQ(empty.Run(kTinToShape), ECommandRun::Ran);
    const std::vector<ShownEvent> events = empty.CommandEvents();
    ASSERT_EQ(EventsOf(events, "message").size(), 1u);
    EXPECT_EQ(EventsOf(events, "message")[0].text, "ReadTIN: Read TIN error!");
    EXPECT_TRUE(recent.paths.empty());
    EXPECT_EQ(EventsOf(events, "file").size(), 1u);
    EXPECT_EQ(empty.Doc().GetTriangleCount(), 0);
    EXPECT_TRUE(empty.Doc().GetPathName().empty());
    EXPECT_TRUE(empty.Ui().Failures().empty()) << ::testing::PrintToString(empty.Ui().Failures());
}

// ---------------------------------------------------------------------------
// Mask to Shape

TEST(MaskToShape, AsksTwoFilesAndWritesNothing)
{
    CCommandFixture fx;
    const std::string shp = fx.File("regions.shp");
    fx.Ui().ExpectFile("Open", fx.MaskFile());
    fx.Ui().ExpectFile("Choose a Shape File", shp);
    ASSERT_EQ(fx.Run(kMaskToShape), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
    EXPECT_TRUE(EventsOf(fx.CommandEvents(), "message").empty());
    EXPECT_TRUE(fx.Written().empty());
    EXPECT_FALSE(std::filesystem::exists(shp));

    // A mask that cannot be opened: its message, and no second dialog.
    fx.Ui().SetStrictMessages(true);
    fx.Ui().ExpectFile("Open", fx.File("nowhere.msk"));
    fx.Ui().ExpectMessage("Read region file error!");
    ASSERT_EQ(fx.Run(kMaskToShape), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
    const std::vector<ShownEvent> messages = EventsOf(fx.CommandEvents(), "message");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Read region file error!\n");
    EXPECT_EQ(messages[0].type, MB_OK);
    EXPECT_EQ(EventsOf(fx.CommandEvents(), "file").size(), 1u);
}

// ---------------------------------------------------------------------------
// Test

TEST(UtilTest, ReadsMatchPtAndShowsAndWritesNothing)
{
    for (const bool bPresent : {false, true}) {
        SCOPED_TRACE(bPresent ? "with matchPt.txt" : "without matchPt.txt");
        CCommandFixture fx;
        if (bPresent)
            fx.TextFile("matchPt.txt", "6\n0, 1.5, 2.5, 1.5, 3.5, 0.9\n");
        ASSERT_EQ(fx.Run(kUtilTest), ECommandRun::Ran);
        EXPECT_TRUE(fx.CommandEvents().empty());
        EXPECT_TRUE(fx.Written().empty());
    }
}

// ---------------------------------------------------------------------------
// Import Project

struct CBlockProject {
    qvtest::CTestProject project;
    qvtest::CProjectFiles files;
};

// The test bed's 2 x 3 block as a project in the "proj" folder of the
// scratch folder, with start orientations off the truth; targets only, so
// the system stays small.
CBlockProject WriteBlockProject(const CCommandFixture& fx, const std::function<void(qvtest::CTestProject&)>& edit = {})
{
    static const qvtest::CTestBed bed;
    qvtest::CProjectOptions o;
    o.m_dTerrainSpacing = 0.0;
    o.m_dCentreOffset = 3.0;
    o.m_dAngleOffsetDeg = 0.2;
    CBlockProject b{bed.MakeProject(o), {}};
    if (edit)
        edit(b.project);
    const std::filesystem::path folder = fx.Dir().Path() / "proj";
    std::filesystem::create_directories(folder);
    b.files = b.project.Write(folder.string(), "block1");
    return b;
}

// Numbers of a text file separated by commas, blanks and line ends, read in
// the C locale.
std::vector<double> ReadNumbers(const std::string& path)
{
    std::string text = qvtest::ReadAllText(path);
    std::replace(text.begin(), text.end(), ',', ' ');
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    std::vector<double> v;
    double d;
    while (in >> d)
        v.push_back(d);
    return v;
}

TEST(ImportProject, WritesTheFirstBundleSystemAndItsLeastSquaresSolution)
{
    CCommandFixture fx;
    const CBlockProject b = WriteBlockProject(fx);
    fx.Ui().ExpectFile("Choose a Project File.", b.files.m_strProject);
    ASSERT_EQ(fx.Run(kImportProject), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
    EXPECT_TRUE(EventsOf(fx.CommandEvents(), "message").empty());
    const std::vector<ShownEvent> files = EventsOf(fx.CommandEvents(), "file");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].type, OFN_FILEMUSTEXIST);

    // Both files in the current folder, named by the project's title.
    const std::string matrix = fx.File("block1BundleMat.txt");
    const std::string solution = fx.File("block1Solution.txt");
    ASSERT_TRUE(std::filesystem::exists(matrix));
    ASSERT_TRUE(std::filesystem::exists(solution));

    // The system in memory, built by the test from the same project.
    CPhotoProject project;
    ASSERT_EQ(project.ReadProject(b.files.m_strProject), PROJECT_OK);
    double** A = nullptr;
    double* L = nullptr;
    ASSERT_EQ(CPhotoProject::BuildObservationEquations(&project, &A, &L), 1);
    const int rows = 2 * b.project.MeasurementCount();
    const int cols = 6 * 6 + 3 * b.project.PassCount();
    ASSERT_EQ(2 * CPhotoProject::CountObservations(&project), rows);
    ASSERT_EQ(project.CountUnknowns(), cols);

    // BundleMat: "rows,cols + 1", then A's row and L per line ("%f").
    const std::vector<double> m = ReadNumbers(matrix);
    ASSERT_EQ(m.size(), 2 + std::size_t(rows) * std::size_t(cols + 1));
    EXPECT_EQ(m[0], rows);
    EXPECT_EQ(m[1], cols + 1);
    EXPECT_EQ(qvtest::ReadAllText(matrix).substr(0, std::to_string(rows).size() + 1), std::to_string(rows) + ",");
    double worst = 0.0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c)
            worst = std::max(worst, std::fabs(m[2 + std::size_t(r) * std::size_t(cols + 1) + std::size_t(c)] - A[r][c]));
        worst = std::max(worst, std::fabs(m[2 + std::size_t(r) * std::size_t(cols + 1) + std::size_t(cols)] - L[r]));
    }
    EXPECT_LE(worst, 5e-7);

    // Solution: numpy's least squares of the same A and L.
    std::string text;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c)
            text += FormatC("%.17g ", A[r][c]);
        text += FormatC("%.17g\n", L[r]);
    }
    FreeMatrix(A);
    delete[] L;
    const std::string system = fx.File("system.txt");
    qvtest::WriteAllText(system, text);
    const qvtest::ProcessResult py = qvtest::RunPython(fx.Dir(), R"(
import sys
import numpy as np
m = np.loadtxt(sys.argv[1], ndmin=2)
x = np.linalg.lstsq(m[:, :-1], m[:, -1], rcond=None)[0]
print(' '.join('%.17g' % v for v in x))
)",
                                                       {system});
    ASSERT_EQ(py.exitCode, 0) << py.output;
    std::istringstream in(py.output);
    in.imbue(std::locale::classic());
    std::vector<double> expected;
    for (double d; in >> d;)
        expected.push_back(d);
    const std::vector<double> x = ReadNumbers(solution);
    ASSERT_EQ(expected.size(), std::size_t(cols));
    ASSERT_EQ(x.size(), std::size_t(cols));
    // "%f" keeps 5e-7; the two solvers agree far closer on this system.
    for (int c = 0; c < cols; ++c)
        EXPECT_NEAR(x[std::size_t(c)], expected[std::size_t(c)], 5e-7 + 1e-9) << "unknown " << c;
    // Real corrections: the start was off the truth.
    EXPECT_GT(std::fabs(x[3]), 0.5);
}

TEST(ImportProject, ReadFailuresShowTheirRangeMessageAndWriteNothing)
{
    struct Case {
        const char* szName;
        std::function<std::string(const qvtest::CProjectFiles&)> remove; // the file taken away
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases{
        {"no ground point file", [](const qvtest::CProjectFiles& f) { return f.m_strGpt; }, {"Read GPT File Error!"}},
        {"no camera file",
         [](const qvtest::CProjectFiles& f) { return f.m_strCamera; },
         {"Open camera calibration file error!", "Read Camera Calibration File Error!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CCommandFixture fx;
        const CBlockProject b = WriteBlockProject(fx);
        std::filesystem::remove(c.remove(b.files));
        fx.Ui().ExpectFile("Choose a Project File.", b.files.m_strProject);
        ASSERT_EQ(fx.Run(kImportProject), ECommandRun::Ran);
        std::vector<std::string> messages;
        for (const ShownEvent& e : EventsOf(fx.CommandEvents(), "message"))
            messages.push_back(e.text);
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(EventsOf(fx.CommandEvents(), "message").back().type, MB_ICONEXCLAMATION);
        EXPECT_TRUE(fx.Written().empty()) << ::testing::PrintToString(fx.Written());
        EXPECT_EQ(fx.CommandEvents().back().kind, "message"); // the wait cursor went off before it
    }
}

// A photo without measurements leaves its six unknowns undetermined: the
// system is written, the solve fails with its message and no solution file.
TEST(ImportProject, SingularSystemWritesNoSolution)
{
    CCommandFixture fx;
    const CBlockProject b = WriteBlockProject(fx, [](qvtest::CTestProject& p) {
        for (qvtest::CProjectPoint& pt : p.m_vPoints)
            std::erase_if(pt.m_vMeas, [](const qvtest::CProjectMeasurement& m) { return m.m_nPhoto == 5; });
    });
    fx.Ui().ExpectFile("Choose a Project File.", b.files.m_strProject);
    ASSERT_EQ(fx.Run(kImportProject), ECommandRun::Ran);
    const std::vector<ShownEvent> messages = EventsOf(fx.CommandEvents(), "message");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Failed to solve the bundle system!");
    EXPECT_EQ(messages[0].type, MB_ICONEXCLAMATION);
    EXPECT_TRUE(std::filesystem::exists(fx.File("block1BundleMat.txt")));
    EXPECT_FALSE(std::filesystem::exists(fx.File("block1Solution.txt")));
}

// A system file that cannot be written whole: its message, the older file
// kept, and no solution written after it.
TEST(ImportProject, WriteFailureIsReported)
{
    CCommandFixture fx;
    const CBlockProject b = WriteBlockProject(fx);
    const std::string matrix = fx.File("block1BundleMat.txt");
    qvtest::WriteAllText(matrix, "older\n");
    // The child may write the orientation files and the pass-point list,
    // which are small, but not the whole system.
    const int nResult = qvtest::RunWithFileSizeLimit(4096, [&] {
        fx.Ui().ExpectFile("Choose a Project File.", b.files.m_strProject);
        fx.Run(kImportProject);
        const std::vector<std::string> messages = fx.Ui().Messages();
        return messages.size() == 1 && messages[0] == MsgWriteFile("block1BundleMat.txt") ? 0 : 1;
    });
    EXPECT_EQ(nResult, 0);
    EXPECT_EQ(qvtest::ReadAllText(matrix), "older\n");
    EXPECT_FALSE(std::filesystem::exists(fx.File("block1Solution.txt")));
}

// ---------------------------------------------------------------------------
// Space Intersection

// Pairs of a small normal pair taken from its conjugate truth: the ground
// points written beside the pair file are the terrain points the left
// positions see.
TEST(SpaceIntersection, PairsOfTheConjugateTruthGiveTheTerrainPoints)
{
    CCommandFixture fx;
    static const qvtest::CTestBed bed;
    qvtest::CNormalPairOptions o;
    o.m_nCols = 240;
    o.m_nRows = 240;
    o.m_dPixel = 0.9;
    qvtest::CTestNormalPair pair = bed.MakeNormalPair(o);
    const qvtest::CNormalPairFiles f = pair.Write(bed.Scene(), fx.Dir().Path().string());
    ASSERT_EQ(pair.m_left.m_nXStart, 0);
    ASSERT_EQ(pair.m_left.m_nYStart, 0);

    std::string text;
    std::vector<qvtest::CVec3> truth;
    std::vector<double> scores;
    for (double row = 20.25; row < 230.0; row += 37.0)
        for (double col = 130.5; col < 235.0; col += 23.0) {
            double rc = 0.0, rr = 0.0;
            int mask = -1;
            if (!pair.Conjugate(bed.Scene(), col, row, &rc, &rr, &mask) || mask != qvtest::NORMAL_SEEN)
                continue;
            qvtest::CVec3 P;
            ASSERT_TRUE(pair.m_left.PixelToTerrain(bed.Scene(), col, row, &P));
            const double score = 0.5 + 0.01 * static_cast<double>(truth.size());
            text += FormatC("%d, %.9f, %.9f, %.9f, %.9f, %f\n", static_cast<int>(truth.size()), row, col, rr, rc, score);
            truth.push_back(P);
            scores.push_back(score);
        }
    ASSERT_GE(truth.size(), 6u);
    const std::string pairs = fx.TextFile("pairs.txt", text);

    fx.Ui().ExpectDialog("Inputs for matching", {{"Left Image:", f.m_strLeft}, {"Right Image:", f.m_strRight}});
    fx.Ui().ExpectFile("Please choose an match point pair file", pairs);
    ASSERT_EQ(fx.Run(kSpaceIntersection), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
    EXPECT_TRUE(EventsOf(fx.CommandEvents(), "message").empty());
    EXPECT_EQ(fx.Written(), std::vector<std::string>{"pairs.pts"});

    // The points file: 52-byte header, then x, y, z, w per point.
    const std::vector<std::uint8_t> bytes = qvtest::ReadAllBytes(fx.File("pairs.pts"));
    ASSERT_GE(bytes.size(), 52u);
    std::int32_t n = 0;
    std::memcpy(&n, bytes.data(), 4);
    ASSERT_EQ(n, static_cast<std::int32_t>(truth.size()));
    ASSERT_EQ(bytes.size(), 52u + 32u * truth.size());
    for (std::size_t k = 0; k < truth.size(); ++k) {
        double v[4];
        std::memcpy(v, bytes.data() + 52 + 32 * k, 32);
        EXPECT_NEAR(v[0], truth[k].x, 1e-3) << k;
        EXPECT_NEAR(v[1], truth[k].y, 1e-3) << k;
        EXPECT_NEAR(v[2], truth[k].z, 1e-3) << k;
        EXPECT_NEAR(v[3], scores[k], 1e-6) << k;
    }
    // The photos stay loaded in the view's stereo pair.
    EXPECT_TRUE(fx.View().m_stereo.m_pLeftPhoto);

    // Cancel at the pair file's dialog writes nothing.
    std::filesystem::remove(fx.File("pairs.pts"));
    fx.Ui().ExpectDialog("Inputs for matching", {{"Left Image:", f.m_strLeft}, {"Right Image:", f.m_strRight}});
    fx.Ui().ExpectFile("Please choose an match point pair file", "", IDCANCEL);
    ASSERT_EQ(fx.Run(kSpaceIntersection), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
    EXPECT_TRUE(EventsOf(fx.CommandEvents(), "message").empty());
    EXPECT_TRUE(fx.Written().empty()) << ::testing::PrintToString(fx.Written());
}

} // namespace
