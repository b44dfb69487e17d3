// Show Ground Pts and the Feature Point commands that show their pairs:
// the photo windows and their marks against the test bed's truth (target
// corners listed beside the normal pair), earlier pairs left unmarked, the
// pair unloaded, nothing opened after a cancel; the files they name as
// results written without the debug trace (Wavelet Analysis Based's ground
// points against the truth); ground points projected into
// photo windows (LAN and GeoTIFF cut-outs) by the test bed's own camera
// model, drawn in a new window at ground scale, accumulated, refused.
#include "CommandTestSupport.h"
#include "HeadlessTestSupport.h"

#include "commands/CommandDriver.h"
#include "dib/DibDoc.h"
#include "dib/DibView.h"
#include "erdasimg/ErdasImage.h"
#include "photogrammetry/StereoPair.h"
#include "platform/CLocale.h"

#include "NormalPairBed.h"
#include "RegionBed.h"
#include "TestBed.h"
#include "ZeroCrossingBed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace qvtest;
namespace fs = std::filesystem;

namespace {

struct CCorner {
    double lx, ly, rx, ry;
};

// The normal pair of the test bed made small (288 x 288 pixels, left minus
// right column about 115), the four plate corners of every target seen in
// both photos listed beside each image ("_Pt.txt", the right list with the
// corners in reverse order), and the zero-crossing rasters; written once and
// copied into each run's folder.
struct CPairInputs {
    Scratch dir{"qv_featpt_inputs"};
    CTestBed bed;
    CTestNormalPair pair;
    std::vector<CCorner> corners;
    std::string error;

    CPairInputs() : pair(bed.MakeNormalPair(Options()))
    {
        pair.Write(bed.Scene(), dir.Path().string());
        const double half = bed.Scene().Options().m_dTargetPlate / 2;
        for (const CTarget& t : bed.Targets())
            for (const auto& [sx, sy] : {std::pair{-1, -1}, std::pair{1, -1}, std::pair{1, 1}, std::pair{-1, 1}}) {
                CVec3 P{t.m_P.x + sx * half, t.m_P.y + sy * half, 0};
                P.z = bed.Scene().Height(P.x, P.y);
                CCorner c{};
                if (pair.m_left.GroundToPixel(P, &c.lx, &c.ly) && pair.m_right.GroundToPixel(P, &c.rx, &c.ry)
                    && pair.m_left.InRaster(c.lx, c.ly, 12) && pair.m_right.InRaster(c.rx, c.ry, 12))
                    corners.push_back(c);
            }
        std::string left, right;
        for (std::size_t i = 0; i < corners.size(); ++i) {
            left += qv::FormatC("%zu %.6f %.6f\n", i, corners[i].lx, corners[i].ly);
            const CCorner& c = corners[corners.size() - 1 - i];
            right += qv::FormatC("%zu %.6f %.6f\n", i, c.rx, c.ry);
        }
        WriteAllText(dir.File("normal_left_Pt.txt"), left);
        WriteAllText(dir.File("normal_right_Pt.txt"), right);
        error = WriteZeroCrossings(dir, {dir.File("normal_left.lan"), dir.File("normal_right.lan")});
    }
    static CNormalPairOptions Options()
    {
        CNormalPairOptions o;
        o.m_nCols = 288;
        o.m_nRows = 288;
        o.m_dPixel = 0.8;
        return o;
    }
    void CopyTo(const fs::path& to) const
    {
        for (const auto& e : fs::directory_iterator(dir.Path()))
            fs::copy_file(e.path(), to / e.path().filename(), fs::copy_options::overwrite_existing);
    }
    // The corner a left position lists, or -1.
    int CornerAt(double lx, double ly) const
    {
        for (std::size_t i = 0; i < corners.size(); ++i)
            if (std::fabs(corners[i].lx - lx) < 1e-6 && std::fabs(corners[i].ly - ly) < 1e-6)
                return int(i);
        return -1;
    }
};

const CPairInputs& PairInputs()
{
    static const CPairInputs s_inputs;
    return s_inputs;
}

const char kInputs[] =
    "dialog=Left Image=normal_left.lan;Right Image=normal_right.lan;Matched Points=out.pts;Max Disparity=30";

// Queues qvrun-style answers on the fixture's backend.
void Answer(CCommandFixture& fx, const std::vector<std::string>& answers)
{
    for (const std::string& a : answers) {
        qv::Expectation e;
        std::string error;
        ASSERT_TRUE(qv::ParseCommandAnswer(a, e, error)) << a << ": " << error;
        fx.Ui().Expect(e);
    }
}

int WindowsOpened(const CCommandFixture& fx)
{
    const std::vector<qv::ShownEvent> events = fx.CommandEvents();
    return int(std::count_if(events.begin(), events.end(),
                             [](const qv::ShownEvent& e) { return e.kind == "window" && e.text == "open"; }));
}

// The marks and labels of a window's document as (x, y, label) rows.
struct CMark {
    double x, y;
    std::string label;
};
std::vector<CMark> MarksOf(const qv::CDibDoc& doc)
{
    std::vector<CMark> out;
    EXPECT_EQ(doc.m_pointXY.size(), 2 * doc.m_labels.size());
    for (std::size_t i = 0; i < doc.m_labels.size() && 2 * i + 1 < doc.m_pointXY.size(); ++i) {
        EXPECT_EQ(doc.m_labels[i].x, doc.m_pointXY[2 * i]);
        EXPECT_EQ(doc.m_labels[i].y, doc.m_pointXY[2 * i + 1]);
        out.push_back({doc.m_pointXY[2 * i], doc.m_pointXY[2 * i + 1], doc.m_labels[i].text});
    }
    return out;
}

} // namespace

// Each Feature Point command on the normal pair with the corner lists: the
// four that show open the two photo windows and mark the pairs of the run
// (labelled 0, 1, ... at positions that are listed corners, matched within
// 1 px of the truth); the pairs of an earlier command stay in the list and
// the file but are not marked; the wavelet and zero-crossing point matchers
// open nothing; no photo stays loaded.
TEST(FeaturePointCommands, PhotoWindowsMarkThePairsOfTheRun)
{
    const CPairInputs& in = PairInputs();
    ASSERT_EQ(in.error, "");
    ASSERT_GE(in.corners.size(), 12u);
    const std::string rows = "value=1";
    struct Case {
        int nId;
        std::vector<std::string> answers;
        bool bShows;
        bool bCornerPairs;    // the left marks are listed corners
        const char* pairFile; // written beside the left image ("" none)
    };
    const Case cases[] = {
        {32879, {kInputs, "value=-115", rows}, true, true, "normal_left_FtPointPair.txt"},
        {32887, {kInputs, "value=-115", rows, "value=1.05"}, true, true, "normal_left_FtPointPair.txt"},
        {32878, {kInputs, "value=-115", "value=3"}, true, true, "normal_left_FtPointPair.txt"},
        {32893, {kInputs, "value=-115", rows, "value=1.05"}, true, false, "normal_left_0XInv_MatchPair.txt"},
        {32818, {kInputs}, false, false, ""},
        {32862, {kInputs, "value=-115"}, false, false, ""},
    };
    const CMatchPair earlier(77, CPoint2D(3.25, 4.5), CPoint2D(1.25, 4.5), 0.5);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "command " << c.nId);
        CCommandFixture fx;
        in.CopyTo(fx.Dir().Path());
        CStereoPair& sp = fx.View().m_stereo;
        sp.m_vecPairs = {earlier, earlier};
        Answer(fx, c.answers);
        ASSERT_EQ(fx.Run(c.nId), qv::ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        EXPECT_TRUE(fx.Ui().QueueEmpty());
        EXPECT_FALSE(sp.m_pLeftPhoto);
        EXPECT_FALSE(sp.m_pRightPhoto);
        EXPECT_EQ(WindowsOpened(fx), c.bShows ? 2 : 0);
        if (!c.bShows)
            continue;

        ASSERT_GT(sp.m_vecPairs.size(), 4u) << "too few pairs to show";
        const std::vector<CMatchPair> run(sp.m_vecPairs.begin() + 2, sp.m_vecPairs.end());
        std::vector<CMatchPair> file;
        ASSERT_EQ(CStereoPair::ReadMatchPairs(fx.File(c.pairFile), &file), 1);
        EXPECT_EQ(file.size(), sp.m_vecPairs.size());   // the file keeps the whole list

        ASSERT_NE(fx.View().m_pLeftView.Doc(), nullptr);
        ASSERT_NE(fx.View().m_pRightView.Doc(), nullptr);
        EXPECT_EQ(fx.View().m_pLeftView.Window()->GetTitle(), "Left Photo");
        EXPECT_EQ(fx.View().m_pRightView.Window()->GetTitle(), "Right Photo");
        const std::vector<CMark> left = MarksOf(*fx.View().m_pLeftView.Doc());
        const std::vector<CMark> right = MarksOf(*fx.View().m_pRightView.Doc());
        ASSERT_EQ(left.size(), run.size());
        ASSERT_EQ(right.size(), run.size());
        int nWithin = 0;
        for (std::size_t i = 0; i < run.size(); ++i) {
            EXPECT_EQ(left[i].label, std::to_string(i));
            EXPECT_EQ(right[i].label, std::to_string(i));
            EXPECT_EQ(left[i].x, run[i].m_ptLeft.x);
            EXPECT_EQ(left[i].y, run[i].m_ptLeft.y);
            EXPECT_EQ(right[i].x, run[i].m_ptRight.x);
            EXPECT_EQ(right[i].y, run[i].m_ptRight.y);
            EXPECT_FALSE(left[i].x == earlier.m_ptLeft.x && left[i].y == earlier.m_ptLeft.y);
            if (c.bCornerPairs) {
                const int k = in.CornerAt(left[i].x, left[i].y);
                ASSERT_GE(k, 0) << "mark " << i << " is no listed corner";
                const CCorner& t = in.corners[std::size_t(k)];
                nWithin += std::hypot(right[i].x - t.rx, right[i].y - t.ry) <= 1.0;
            }
        }
        if (c.bCornerPairs) {
            EXPECT_GE(nWithin * 10, int(run.size()) * 9) << nWithin << " of " << run.size();
        }
    }
}

// Through the headless driver behind qvrun: the answers as qvrun takes them,
// the transcript shows the two photo windows opened, titled and placed.
TEST(FeaturePointCommands, HeadlessRunOpensTheTwoPhotoWindows)
{
    Scratch dir("qv_featpt_headless");
    PairInputs().CopyTo(dir.Path());
    const fs::path previous = fs::current_path();
    fs::current_path(dir.Path());
    qv::HeadlessRun h;
    h.nId = 32879;
    for (const std::string& a : {std::string(kInputs), std::string("value=-115"), std::string("value=1")}) {
        qv::Expectation e;
        std::string error;
        EXPECT_TRUE(qv::ParseCommandAnswer(a, e, error)) << error;
        h.answers.push_back(e);
    }
    const qv::HeadlessResult run = qv::RunCommandHeadless(h);
    fs::current_path(previous);
    EXPECT_TRUE(run.Ok()) << run.strUnanswered << ::testing::PrintToString(run.problems);
    std::vector<std::string> windows;
    for (std::size_t i = run.nCommandStart; i < run.transcript.size(); ++i)
        if (run.transcript[i].kind == "window" && run.transcript[i].text != "open")
            windows.push_back(run.transcript[i].title + ": " + run.transcript[i].text);
    EXPECT_EQ(windows, (std::vector<std::string>{"Right Photo: title", "Left Photo: title", "Left Photo: place",
                                                 "Right Photo: place"}));
    EXPECT_EQ(run.written,
              (std::vector<std::string>{dir.File("GroundPts.log"), dir.File("normal_left_FtPointPair.txt")}));
}

// Wavelet Analysis Based through the headless driver behind qvrun, without
// the debug trace, on the test bed's normal pair: its one result,
// "GroundPts.log", holds the run's ground points (every sampled row), which
// lie on the terrain: projected back by the test bed's own camera model they
// fall within the matcher's accuracy of the true conjugate. The matcher
// looks for its matches 10 columns left of a left extremum (plus or minus
// 55); so that it meets them there, the left photo is a cut-out of its frame
// that starts the mean disparity less 10 columns in (its LAN origin says
// where).
TEST(FeaturePointCommands, WaveletGroundPointsOfTheNormalPair)
{
    const CNormalBed& nb = NormalBed();
    const int cols = nb.pair.Cols(), rows = nb.pair.Rows();
    double sum = 0.0;
    std::size_t n = 0;
    for (std::size_t k = 0; k < nb.pair.m_vMask.size(); ++k)
        if (nb.pair.m_vMask[k] == NORMAL_SEEN) {
            sum += double(k % std::size_t(cols)) - nb.pair.m_vConjCol[k];
            ++n;
        }
    ASSERT_GT(n, 0u);
    const int x0 = int(std::lround(sum / double(n))) - 10;
    ASSERT_GT(x0, 0);
    ASSERT_LT(x0, cols / 2);

    Scratch dir("qv_wavelet_headless");
    const std::string raw = ReadAllText(nb.files.m_strLeft);
    ASSERT_EQ(raw.size(), 128 + std::size_t(cols) * std::size_t(rows));
    std::vector<std::uint8_t> cut;
    for (int r = 0; r < rows; ++r) {
        const char* row = raw.data() + 128 + std::size_t(r) * std::size_t(cols);
        cut.insert(cut.end(), row + x0, row + cols);
    }
    ASSERT_TRUE(WriteLanBytes(dir.File("left.lan"), cut, cols - x0, rows, x0, 0));
    fs::copy_file(nb.files.m_strLeftOrn, dir.File("left.orn"));
    fs::copy_file(nb.files.m_strRight, dir.File("right.lan"));
    fs::copy_file(nb.files.m_strRightOrn, dir.File("right.orn"));

    ASSERT_FALSE(qv::TraceEnabled());
    const fs::path previous = fs::current_path();
    fs::current_path(dir.Path());
    const qv::HeadlessResult run = RunHeadless(32818, {"dialog=Left Image=left.lan;Right Image=right.lan"});
    fs::current_path(previous);
    EXPECT_TRUE(run.Ok()) << run.strUnanswered << ::testing::PrintToString(run.problems);
    EXPECT_TRUE(CommandMessages(run).empty()) << ::testing::PrintToString(CommandMessages(run));
    EXPECT_EQ(run.written, std::vector<std::string>{dir.File("GroundPts.log")});

    CTinPoints points;
    std::istringstream text(ReadAllText(dir.File("GroundPts.log")));
    std::set<int> sampled;
    int id = 0;
    for (std::string line; std::getline(text, line);) {
        double x = 0, y = 0, z = 0, w = 0;
        std::istringstream fields(line);
        ASSERT_TRUE(fields >> x >> y >> z >> w) << line;
        EXPECT_GT(w, 0.0);
        const TinPoint p{id++, x, y, z, w};
        points.AddPoint(&p);
        double lc = 0, lr = 0;
        if (nb.pair.m_left.GroundToPixel(CVec3{x, y, z}, &lc, &lr))
            sampled.insert(int(std::lround(lr)));
    }
    // Rows 10, 40, ... below 1020 that the frame holds, each with points.
    std::set<int> want;
    for (int r = 10; r < std::min(rows, 1020); r += 30)
        want.insert(r);
    EXPECT_EQ(sampled, want);
    // The matcher places extrema of profiles smoothed over three wavelet
    // levels (8-pixel cells): a match is good to about half a cell.
    int nSeen = 0, nWithin = 0;
    for (int i = 0; i < points.GetCount(); ++i) {
        const TinPoint q = *points.GetPoint(i);
        const CVec3 P{q.x, q.y, q.z};
        double lc = 0, lr = 0, rc = 0, rr = 0, tc = 0, tr = 0;
        if (!nb.pair.m_left.GroundToPixel(P, &lc, &lr) || !nb.pair.m_right.GroundToPixel(P, &rc, &rr)
            || !nb.Truth(lc, lr, &tc, &tr))
            continue;
        ++nSeen;
        nWithin += std::fabs(rc - tc) <= 5.0 && std::fabs(rr - tr) <= 1.0;
    }
    ASSERT_GT(nSeen, 1000);
    EXPECT_GE(nWithin * 100, nSeen * 85) << nWithin << " of " << nSeen;
}

// The fixed names these commands write in the working folder are results,
// written without the debug trace: in one window, Zero_Crossing Point
// collects ground points, the other zero-crossing and feature point
// commands list the pair's points collected so far in "GroundPts.log", and
// Edges ( of Regions) lists its left arcs in "Polylines.txt".
TEST(FeaturePointCommands, ResultFilesWrittenWithoutTheTrace)
{
    const CPairInputs& in = PairInputs();
    ASSERT_EQ(in.error, "");
    CCommandFixture fx;
    in.CopyTo(fx.Dir().Path());
    CRegionPairOptions o;
    o.m_nCols = 320;
    o.m_nRows = 240;
    o.m_nCell = 50;
    WriteRegionPair(MakeRegionPair(o), fx.Dir(), "rp", ".vec");
    ASSERT_FALSE(qv::TraceEnabled());
    const std::string regions = "dialog=Left Image=rp_l.lan;Right Image=rp_r.lan;Matched Points=rp.pts;Max Disparity=40";
    struct Case {
        int nId;
        std::vector<std::string> answers;
        const char* file;
    };
    const Case cases[] = {
        {32862, {kInputs, "value=-115"}, "GroundPts.log"},
        {32893, {kInputs, "value=-115", "value=1", "value=1.05"}, "GroundPts.log"},
        {32878, {kInputs, "value=-115", "value=3"}, "GroundPts.log"},
        {32879, {kInputs, "value=-115", "value=1"}, "GroundPts.log"},
        {32887, {kInputs, "value=-115", "value=1", "value=1.05"}, "GroundPts.log"},
        {32870, {regions, "value=-10"}, "Polylines.txt"},
    };
    const CStereoPair& sp = fx.View().m_stereo;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "command " << c.nId);
        fs::remove(fx.File(c.file));
        Answer(fx, c.answers);
        ASSERT_EQ(fx.Run(c.nId), qv::ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        const std::vector<std::string> written = fx.Written();
        EXPECT_NE(std::find(written.begin(), written.end(), std::string(c.file)), written.end())
            << ::testing::PrintToString(written);
        // One line a point (x y z w) or arc (number, centre, two regions).
        std::vector<std::vector<double>> lines;
        std::istringstream text(ReadAllText(fx.File(c.file)));
        for (std::string line; std::getline(text, line);) {
            std::istringstream fields(line);
            lines.emplace_back();
            for (double v = 0; fields >> v;)
                lines.back().push_back(v);
        }
        if (c.nId == 32870) {
            ASSERT_TRUE(sp.m_pLeftRegions);
            ASSERT_EQ(lines.size(), sp.m_pLeftRegions->m_arcs.size());
            for (std::size_t i = 0; i < lines.size(); ++i) {
                ASSERT_EQ(lines[i].size(), 5u);
                EXPECT_EQ(lines[i][0], double(i));
            }
            continue;
        }
        ASSERT_TRUE(sp.m_pGroundPts);
        ASSERT_GT(sp.m_pGroundPts->GetCount(), 20);
        ASSERT_EQ(lines.size(), std::size_t(sp.m_pGroundPts->GetCount()));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const TinPoint* p = sp.m_pGroundPts->GetPoint(int(i));
            const double want[4] = {p->x, p->y, p->z, p->w};
            ASSERT_EQ(lines[i].size(), 4u);
            for (std::size_t k = 0; k < 4; ++k)   // 15 significant digits
                EXPECT_NEAR(lines[i][k], want[k], 1e-13 * std::max(1.0, std::fabs(want[k])));
        }
    }
}

// Two Image Points shows only when the run added a pair; Two Image
// Invariant opens both photo windows whenever the photos were loaded, then
// without marks. Right lists far from every corner match nothing.
TEST(FeaturePointCommands, NoMatchOpensWindowsOnlyForTheInvariantCommand)
{
    const CPairInputs& in = PairInputs();
    for (const auto& [nId, nWindows] : {std::pair{32879, 0}, std::pair{32887, 2}}) {
        SCOPED_TRACE(::testing::Message() << "command " << nId);
        CCommandFixture fx;
        in.CopyTo(fx.Dir().Path());
        WriteAllText(fx.File("normal_right_Pt.txt"), "0 20.5 20.5\n1 21.5 260.5\n");
        fx.View().m_stereo.m_vecPairs = {CMatchPair(1, CPoint2D(30, 30), CPoint2D(20, 30), 0.9)};
        std::vector<std::string> answers = {kInputs, "value=-115", "value=1"};
        if (nId == 32887)
            answers.push_back("value=1.3");
        Answer(fx, answers);
        ASSERT_EQ(fx.Run(nId), qv::ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        EXPECT_EQ(fx.View().m_stereo.m_vecPairs.size(), 1u);
        EXPECT_EQ(WindowsOpened(fx), nWindows);
        for (const qv::CImageWindowRef* w : {&fx.View().m_pLeftView, &fx.View().m_pRightView})
            if (nWindows > 0) {
                ASSERT_NE(w->Doc(), nullptr);
                EXPECT_TRUE(w->Doc()->m_pointXY.empty());
                EXPECT_TRUE(w->Doc()->m_labels.empty());
            }
        EXPECT_FALSE(fx.View().m_stereo.m_pLeftPhoto);
    }
}

// Photos that a failed command left loaded are not shown by a matcher
// cancelled at its first dialog: none of the four opens a window, and the
// pair ends unloaded.
TEST(FeaturePointCommands, CancelAfterAFailedCommandOpensNothing)
{
    const CPairInputs& in = PairInputs();
    for (const int nId : {32893, 32878, 32879, 32887}) {
        SCOPED_TRACE(::testing::Message() << "command " << nId);
        CCommandFixture fx;
        in.CopyTo(fx.Dir().Path());
        CStereoPair& sp = fx.View().m_stereo;
        // Two Image Points with its left list missing fails after loading.
        fs::remove(fx.File("normal_left_Pt.txt"));
        sp.m_strLeftImage = fx.File("normal_left.lan");
        sp.m_strRightImage = fx.File("normal_right.lan");
        Answer(fx, {kInputs});
        ASSERT_EQ(sp.MatchFeaturePointFiles(false), -5);
        ASSERT_TRUE(sp.m_pLeftPhoto && sp.m_pRightPhoto);

        Answer(fx, {"dialog=cancel"});
        ASSERT_EQ(fx.Run(nId), qv::ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        EXPECT_EQ(WindowsOpened(fx), 0);
        EXPECT_TRUE(fx.Written().empty()) << ::testing::PrintToString(fx.Written());
        EXPECT_FALSE(sp.m_pLeftPhoto);
        EXPECT_FALSE(sp.m_pRightPhoto);
    }
}

// ---------------------------------------------------------------------------
// Show Ground Pts

namespace {

// A small block whose last photo is a cut-out of its frame; that photo as
// LAN and as GeoTIFF (the origin in the map origin, as the reader takes it),
// each with its orientation file, and ground points on the terrain inside it.
struct CGroundInputs {
    Scratch dir{"qv_groundpts_inputs"};
    CTestBed bed{Options()};
    int nPhoto = 5;
    std::string lan, tif;
    std::vector<TinPoint> points;
    std::string error;

    static CTestBedOptions Options()
    {
        CTestBedOptions o;
        o.m_nFramePixels = 400;
        return o;
    }
    CGroundInputs()
    {
        const CTestPhoto& p = bed.Photo(nPhoto);
        if (p.m_nXStart == 0 || p.m_nYStart == 0)
            error = "not a cut-out";
        lan = bed.WritePhoto(nPhoto, dir.Path().string());
        tif = dir.File("cutout.tif");
        CErdasImage image;
        if (lan.empty() || image.Open(lan) != 1) {
            error += "photo not written";
            return;
        }
        LanHeader* h = image.GetHeader();
        h->XMAP = float(p.m_nXStart);
        h->YMAP = float(p.m_nYStart);
        h->XCELL = 1.0f;
        h->YCELL = 1.0f;
        if (image.WriteImage(tif) < 0)
            error += "tif not written";
        if (!bed.WriteOrientation(nPhoto, dir.File("cutout.ORN"), tif))
            error += "orientation not written";
        // A grid of ground points over the raster, heights on the terrain.
        for (int i = 1; i < 5; ++i)
            for (int j = 1; j < 5; ++j) {
                const double col = p.m_nXStart + p.m_nCols * i / 5.0, row = p.m_nYStart + p.m_nRows * j / 5.0;
                CVec3 P;
                if (p.PixelToTerrain(bed.Scene(), col, row, &P))
                    points.push_back(TinPoint{int(points.size()), P.x, P.y, P.z, 0.125 * double(i * 5 + j)});
            }
    }
};

const CGroundInputs& GroundInputs()
{
    static const CGroundInputs s_inputs;
    return s_inputs;
}

// An image window of the raster titled with its path, made the last one.
qv::CImageWindowRef OpenPhotoWindow(CCommandFixture& fx, const std::string& path)
{
    CErdasImage image;
    EXPECT_EQ(image.Open(path), 1) << path;
    qv::CImageWindowRef wnd = fx.View().OpenImageWindow(qv::AppImageTemplate(), &image);
    EXPECT_NE(wnd.Window(), nullptr);
    if (wnd.Window())
        wnd.Window()->SetTitle(path);
    fx.View().m_pImageView = wnd;
    return wnd;
}

} // namespace

// In a photo window (LAN and GeoTIFF cut-outs) the marks are the points
// projected by the test bed's own camera, less the raster's origin, within
// 1e-6 px; labels "%.2f" of w, hidden afterwards. A second run doubles the
// marks.
TEST(ShowGroundPoints, MarksTheProjectedPointsInThePhotoWindow)
{
    const CGroundInputs& in = GroundInputs();
    ASSERT_EQ(in.error, "");
    ASSERT_GE(in.points.size(), 10u);
    const CTestPhoto& photo = in.bed.Photo(in.nPhoto);
    for (const std::string& raster : {in.lan, in.tif}) {
        SCOPED_TRACE(raster);
        CCommandFixture fx;
        const std::string pts = fx.File("ground.pts");
        WritePointsFile(pts, in.points);
        const qv::CImageWindowRef wnd = OpenPhotoWindow(fx, raster);
        ASSERT_NE(wnd.View(), nullptr);
        wnd.View()->m_bShowLabels = 1;
        for (int nRun = 1; nRun <= 2; ++nRun) {
            fx.Ui().ExpectFile("Open", pts);
            ASSERT_EQ(fx.Run(32911), qv::ECommandRun::Ran);
            EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
            EXPECT_EQ(WindowsOpened(fx), 0);
            EXPECT_TRUE(fx.Written().empty());
            EXPECT_EQ(wnd.View()->m_bShowLabels, 0);
            const std::vector<CMark> marks = MarksOf(*wnd.Doc());
            ASSERT_EQ(marks.size(), in.points.size() * std::size_t(nRun));
            for (std::size_t k = 0; k < marks.size(); ++k) {
                const TinPoint& p = in.points[k % in.points.size()];
                double col = 0, row = 0;
                ASSERT_TRUE(photo.GroundToPixel(CVec3{p.x, p.y, p.z}, &col, &row));
                EXPECT_NEAR(marks[k].x, col - photo.m_nXStart, 1e-6) << "point " << k;
                EXPECT_NEAR(marks[k].y, row - photo.m_nYStart, 1e-6) << "point " << k;
                EXPECT_EQ(marks[k].label, qv::FormatC("%.2f", p.w));
            }
        }
    }
}

// Without an image window a new one is opened at ground scale: titled with
// the file's path, 100 x 51 pixels for an extent of 100.4 x 50.6, marks at
// (X - xmin, ymax - Y). One point adds no mark (the window still opens); a
// window whose title names no orientation file gets the unprojected marks;
// an unreadable file gives its message and no window; Cancel does nothing.
TEST(ShowGroundPoints, NewWindowsUnprojectedMarksAndRefusals)
{
    const std::vector<TinPoint> set = {
        {0, 1000.0, 2000.0, 5.0, 0.5}, {1, 1100.4, 2050.6, 6.0, 0.25}, {2, 1050.0, 2010.0, 7.0, 12.345}};
    const auto expectUnprojected = [&](const qv::CDibDoc& doc) {
        const std::vector<CMark> marks = MarksOf(doc);
        ASSERT_EQ(marks.size(), set.size());
        for (std::size_t k = 0; k < set.size(); ++k) {
            EXPECT_NEAR(marks[k].x, set[k].x - 1000.0, 1e-9);
            EXPECT_NEAR(marks[k].y, 2050.6 - set[k].y, 1e-9);
            EXPECT_EQ(marks[k].label, qv::FormatC("%.2f", set[k].w));
        }
    };
    {
        SCOPED_TRACE("new window");
        CCommandFixture fx;
        const std::string pts = fx.File("set.pts");
        WritePointsFile(pts, set);
        fx.Ui().ExpectFile("Open", pts);
        ASSERT_EQ(fx.Run(32911), qv::ECommandRun::Ran);
        EXPECT_EQ(WindowsOpened(fx), 1);
        const qv::CImageWindowRef& wnd = fx.View().m_pImageView;
        ASSERT_NE(wnd.Doc(), nullptr);
        EXPECT_EQ(wnd.Window()->GetTitle(), pts);
        EXPECT_EQ(wnd.Doc()->GetDocSize().cx, 100);
        EXPECT_EQ(wnd.Doc()->GetDocSize().cy, 51);
        EXPECT_EQ(wnd.View()->m_bNoPixelOffset, 1);
        EXPECT_EQ(wnd.View()->m_bShowLabels, 0);
        expectUnprojected(*wnd.Doc());
    }
    {
        SCOPED_TRACE("one point");
        CCommandFixture fx;
        const std::string pts = fx.File("one.pts");
        WritePointsFile(pts, {set[0]});
        fx.Ui().ExpectFile("Open", pts);
        ASSERT_EQ(fx.Run(32911), qv::ECommandRun::Ran);
        EXPECT_EQ(WindowsOpened(fx), 1);
        ASSERT_NE(fx.View().m_pImageView.Doc(), nullptr);
        EXPECT_TRUE(fx.View().m_pImageView.Doc()->m_pointXY.empty());
        EXPECT_TRUE(fx.View().m_pImageView.Doc()->m_labels.empty());
    }
    for (const char* title : {"photo", "photo.v2.lan"}) {
        SCOPED_TRACE(::testing::Message() << "window titled " << title);
        CCommandFixture fx;
        const std::string pts = fx.File("set.pts");
        WritePointsFile(pts, set);
        const qv::CImageWindowRef wnd = OpenPhotoWindow(fx, fx.LanImage());
        wnd.Window()->SetTitle(fx.File(title));
        fx.Ui().ExpectFile("Open", pts);
        ASSERT_EQ(fx.Run(32911), qv::ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        EXPECT_TRUE(fx.Ui().EventsOf("message").empty());
        EXPECT_EQ(WindowsOpened(fx), 0);
        expectUnprojected(*wnd.Doc());
    }
    {
        SCOPED_TRACE("unreadable file, then Cancel");
        CCommandFixture fx;
        const std::string bad = fx.TextFile("bad.pts", "not a points file");
        fx.Ui().ExpectFile("Open", bad);
        fx.Ui().ExpectMessage("Open point file " + bad + " error!", qv::IDOK);
        ASSERT_EQ(fx.Run(32911), qv::ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        EXPECT_EQ(WindowsOpened(fx), 0);
        EXPECT_FALSE(fx.View().m_pImageView);

        fx.Ui().ExpectFile("Open", "", qv::IDCANCEL);
        ASSERT_EQ(fx.Run(32911), qv::ECommandRun::Ran);
        EXPECT_TRUE(fx.CommandEvents().size() <= 2) << ::testing::PrintToString(fx.CommandEvents());
        EXPECT_EQ(WindowsOpened(fx), 0);
        EXPECT_TRUE(fx.Written().empty());
    }
}
