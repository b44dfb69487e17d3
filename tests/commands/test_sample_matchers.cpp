// Every matcher the sample's README.txt lists runs on a fresh (small) sample
// folder with the answers the README gives, and its result lands on the
// test bed's truth: ground points on the terrain (overlap pair) or at the
// heights of the true disparities (region pair), match pairs and disparity
// rasters at the true disparities. The lines are read from README.txt, so
// the text cannot drift from what is tested.
#include "erdasimg/ErdasImage.h"
#include "tin/TINPoints.h"

#include "QvTestSupport.h"
#include "TestBed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#if defined(QV_QVRUN) && defined(QV_QVSAMPLE)

namespace {

namespace fs = std::filesystem;
using namespace qvtest;

// One qvrun line of the README's matcher section: the menu place and the
// rest of the line (the answers, as the shell takes them).
struct CReadmeRun {
    std::string place, answers;
};

std::vector<CReadmeRun> MatcherLines(const std::string& readme)
{
    std::ifstream in(readme);
    std::vector<CReadmeRun> runs;
    std::string line;
    bool bInSection = false;
    while (std::getline(in, line)) {
        if (line.rfind("A pair for every matcher", 0) == 0)
            bInSection = true;
        if (!bInSection || line.rfind("  qvrun \"", 0) != 0)
            continue;
        const std::size_t end = line.find('"', 9);
        if (end == std::string::npos)
            continue;
        runs.push_back({line.substr(9, end - 9), line.substr(end + 1)});
    }
    return runs;
}

// The value after "key=" in the answers, up to the next ";", '"' or blank.
std::string AnswerValue(const std::string& answers, const std::string& key)
{
    const std::size_t at = answers.find(key + "=");
    if (at == std::string::npos)
        return {};
    const std::size_t from = at + key.size() + 1;
    return answers.substr(from, answers.find_first_of(";\" ", from) - from);
}

// A float (or any) raster read whole: band 0, row-major.
struct CRaster {
    int cols = 0, rows = 0, xstart = 0, ystart = 0;
    std::vector<double> v;
    bool Read(const std::string& path)
    {
        CErdasImage image;
        if (image.Open(path) < 0)
            return false;
        const LanHeader& h = *image.GetHeader();
        cols = h.ICOLS;
        rows = h.IROWS;
        xstart = h.XSTART;
        ystart = h.YSTART;
        v.assign(std::size_t(cols) * std::size_t(rows), 0.0);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                if (!image.GetPixel(0, r, c, &v[std::size_t(r) * std::size_t(cols) + std::size_t(c)]))
                    return false;
        return true;
    }
    bool Inside(int c, int r) const { return c >= 0 && r >= 0 && c < cols && r < rows; }
    double At(int c, int r) const { return v[std::size_t(r) * std::size_t(cols) + std::size_t(c)]; }
};

// The truth of the sample's two pairs.
struct CTruth {
    CRaster overlapDisparity, overlapMask, regionDisparity;
    CRegionPairPhotos regionPhotos;
    CTestScene scene;   // the sample's terrain (the test bed's default scene)

    // How far a measured disparity at a left raster position lies from the
    // truth of the pixels it touches (the nearest of the 3 x 3 around it,
    // so points on a region's edge meet the disparity of either side);
    // negative when no pixel there has a truth.
    static double Miss(const CRaster& truth, const CRaster* pMask, double col, double row, double d)
    {
        const int c0 = static_cast<int>(std::lround(col)), r0 = static_cast<int>(std::lround(row));
        double best = -1.0;
        for (int r = r0 - 1; r <= r0 + 1; ++r)
            for (int c = c0 - 1; c <= c0 + 1; ++c)
                if (truth.Inside(c, r) && (pMask == nullptr || pMask->At(c, r) == double(NORMAL_SEEN))) {
                    const double e = std::fabs(d - truth.At(c, r));
                    if (best < 0.0 || e < best)
                        best = e;
                }
        return best;
    }
};

// What a run gave, against the truth.
struct CScore {
    int n = 0;                // points, pairs or pixels scored
    double dMedianZ = -1.0;   // overlap ground points: median |Z - terrain| (m)
    double dNear = 0.0;       // overlap ground points: the share within kNearZ of the terrain
    double dWithin = 0.0;     // the share within 1 px of the true disparity
};

// About three pixels of disparity on the overlap pair (one is about 1.6 m).
constexpr double kNearZ = 5.0;

double Median(std::vector<double> v)
{
    if (v.empty())
        return -1.0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

struct CXyz {
    double x, y, z;
};

// A points file (.pts) or a ground-point list ("x y z w" lines).
std::vector<CXyz> ReadPoints(const std::string& path)
{
    std::vector<CXyz> out;
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".pts") == 0) {
        CTinPoints pts;
        if (pts.Load(path) == 1)
            for (int i = 0; i < pts.GetCount(); ++i)
                out.push_back({pts.GetPoint(i)->x, pts.GetPoint(i)->y, pts.GetPoint(i)->z});
        return out;
    }
    std::ifstream in(path);
    double x, y, z, w;
    while (in >> x >> y >> z >> w)
        out.push_back({x, y, z});
    return out;
}

CScore ScoreOverlapPoints(const CTruth& t, const std::vector<CXyz>& pts)
{
    CScore s;
    std::vector<double> dz;
    for (const CXyz& p : pts)
        dz.push_back(std::fabs(p.z - t.scene.Height(p.x, p.y)));
    s.n = static_cast<int>(pts.size());
    s.dMedianZ = Median(dz);
    s.dNear = s.n > 0 ? double(std::count_if(dz.begin(), dz.end(), [](double e) { return e <= kNearZ; })) / s.n
                      : 0.0;
    return s;
}

// Region-pair ground points seen back in both photos: their disparity
// against the truth.
CScore ScoreRegionPoints(const CTruth& t, const std::vector<CXyz>& pts)
{
    CScore s;
    int nWithin = 0;
    for (const CXyz& p : pts) {
        double lc, lr, rc, rr;
        if (!t.regionPhotos.m_left.GroundToPixel({p.x, p.y, p.z}, &lc, &lr)
            || !t.regionPhotos.m_right.GroundToPixel({p.x, p.y, p.z}, &rc, &rr))
            continue;
        t.regionPhotos.m_left.FrameToRaster(lc, lr, &lc, &lr);
        t.regionPhotos.m_right.FrameToRaster(rc, rr, &rc, &rr);
        const double miss = CTruth::Miss(t.regionDisparity, nullptr, lc, lr, lc - rc);
        ++s.n;
        nWithin += miss >= 0.0 && miss <= 1.0;
    }
    s.dWithin = s.n > 0 ? double(nWithin) / s.n : 0.0;
    return s;
}

// A match-pair file ("id, left row, left col, right row, right col, score"
// lines) against a disparity truth, where the mask (when given) says seen.
CScore ScorePairs(const CRaster& truth, const CRaster* pMask, const std::string& path)
{
    CScore s;
    std::ifstream in(path);
    std::string line;
    int nWithin = 0;
    while (std::getline(in, line)) {
        double v[6];
        if (std::sscanf(line.c_str(), "%lf, %lf, %lf, %lf, %lf, %lf", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) < 5)
            continue;
        const double miss = CTruth::Miss(truth, pMask, v[2], v[1], v[2] - v[4]);
        if (miss < 0.0)
            continue;
        ++s.n;
        nWithin += miss <= 1.0;
    }
    s.dWithin = s.n > 0 ? double(nWithin) / s.n : 0.0;
    return s;
}

// A disparity raster of the overlap pair (left column minus right column),
// or the constant dConstant when no path is given: its pixels with a value
// (0 and -128 mark none) inside the margin where the right image sees the
// left pixel.
CScore ScoreDisparity(const CTruth& t, const std::string& path, int nMargin, double dConstant = 0.0)
{
    CScore s;
    CRaster d;
    if (!path.empty() && (!d.Read(path) || d.cols != t.overlapDisparity.cols || d.rows != t.overlapDisparity.rows))
        return s;
    int nWithin = 0;
    for (int r = nMargin; r < t.overlapDisparity.rows - nMargin; ++r)
        for (int c = nMargin; c < t.overlapDisparity.cols - nMargin; ++c) {
            const double v = path.empty() ? dConstant : d.At(c, r);
            if (v != 0.0 && v != -128.0 && t.overlapMask.At(c, r) == double(NORMAL_SEEN)) {
                ++s.n;
                nWithin += std::fabs(v - t.overlapDisparity.At(c, r)) <= 1.0;
            }
        }
    s.dWithin = s.n > 0 ? double(nWithin) / s.n : 0.0;
    return s;
}

enum class ECheck {
    ZeroCrossings,  // the zero-crossing raster beside the image
    Ground,         // overlap ground points: median |Z - terrain| <= dLimit, dShare of them within kNearZ
    RegionGround,   // region-pair ground points: dShare within 1 px of the true disparity
    Pairs,          // overlap match pairs: dShare within 1 px
    RegionPairs,    // region-pair match pairs: dShare within 1 px
    Disparity,      // an overlap disparity raster: dShare of its values within 1 px
    Refines,        // the last raster of the iterative matcher: dShare within 1 px, and better than its start
    Runs,           // points written; their place is not checked (see the table)
};

struct CMatcherCheck {
    const char* szPlace;
    ECheck eCheck;
    const char* szFile;   // the file scored; empty: the Matched Points answer
    int nMin;             // at least so many points, pairs or pixels
    double dShare;
    double dLimit = 0.0;
};

// What every command of the README's matcher section must reach on the
// small sample (a good margin below what each reached when written). The
// overlap pair's ground error of one pixel of disparity is about 2.2 m.
const std::vector<CMatcherCheck>& MatcherChecks()
{
    static const std::vector<CMatcherCheck> checks = {
        {"Image > Zero Crossing", ECheck::ZeroCrossings, "", 0, 0.0},
        // Grid matchers: about 1,400 points, median 0.55 m (Relaxation 1.3 m).
        {"Matching > Area Matching > Area (Correlation Coeff)", ECheck::Ground, "", 500, 0.98, 0.8},
        {"Matching > Area Matching > Area (Difference)", ECheck::Ground, "", 500, 0.98, 0.8},
        {"Matching > Area Matching > Area (Feature Difference)", ECheck::Ground, "", 2000, 0.95, 0.8},
        {"Matching > Area Matching > Area (Feature CC)", ECheck::Ground, "", 500, 0.98, 0.8},
        {"Matching > Area Matching > Structural Descriptor CC", ECheck::Ground, "", 500, 0.98, 0.8},
        {"Matching > Area Matching > Two-Way Match", ECheck::Ground, "", 500, 0.98, 0.8},
        {"Matching > Relaxation Match", ECheck::Ground, "", 500, 0.95, 1.6},
        // Dense matchers, by their disparity rasters: Area Correlation 99 %
        // of about 800 cells, Dynamic Programming 93 % and Longest Common
        // SubString 91 % of about 80,000 pixels, Dynamic Programming Max 20 %
        // of about 3,500.
        {"Matching > Dense Match > Area Correlation", ECheck::Disparity, "overlap_left_DispMap.lan", 400, 0.95},
        {"Matching > Dense Match > Dynamic Programming", ECheck::Disparity, "DisparityMap.lan", 30000, 0.85},
        {"Matching > Dense Match > Dynamic Programming Max", ECheck::Disparity, "DisparityMap.lan", 2000, 0.15},
        {"Matching > Dense Match > Longest Common SubString", ECheck::Disparity, "DisparityMap.lan", 30000, 0.8},
        {"Matching > Dense Match > Iterative", ECheck::Refines, "overlap_left_DispMap4.lan", 20000, 0.4},
        // Feature matchers: the wavelet's smoothed extrema land about two
        // pixels off (median 4.3 m of about 300 points); the zero crossings
        // 0.5 m; the pairs of the point lists and zero crossings 99.9 %
        // within 1 px, of the structural corners 96 %.
        {"Matching > Feature Point > Wavelet Analysis Based", ECheck::Ground, "GroundPts.log", 100, 0.45, 5.0},
        {"Matching > Feature Point > Zero_Crossing Point", ECheck::Ground, "GroundPts.log", 2000, 0.98, 0.8},
        {"Matching > Feature Point > Zero_Crossing Pt Invariant", ECheck::Pairs, "overlap_left_0XInv_MatchPair.txt", 500,
         0.9},
        {"Matching > Feature Point > One Image Points", ECheck::Pairs, "overlap_left_FtPointPair.txt", 2000, 0.9},
        {"Matching > Feature Point > Two Image Points", ECheck::Pairs, "overlap_left_FtPointPair.txt", 2000, 0.9},
        {"Matching > Feature Point > Two Image Invariant", ECheck::Pairs, "overlap_left_FtPointPair.txt", 500, 0.9},
        {"Matching > Struct Point Extract + Match", ECheck::Pairs, "overlap_left_FtPointPair.txt", 200, 0.9},
        {"Matching > Structural Feature Point", ECheck::Pairs, "Descriptor_L_FtPointPair.txt", 100, 0.9},
        // The region-property matchers take the first right region of like
        // size and shape on the left centroid's row, whatever its
        // disparity: among the many like shapes of this pair that is
        // seldom the true one, so only their run is checked.
        {"Matching > Regions", ECheck::Runs, "RegionMatch_Pt.pts", 20, 0.0},
        {"Matching > Object", ECheck::Runs, "regions_Obj_Match.pts", 20, 0.0},
        // Region area and multi-scale keep regions 100 columns off both
        // edges, which leaves the small pair's 300 columns a few regions,
        // every one right; the edges: about 1,000 and 180 points, every one
        // right.
        {"Matching > Region Area", ECheck::RegionGround, "", 2, 0.9},
        {"Matching > Edges ( of Regions) ", ECheck::RegionGround, "", 300, 0.9},
        // The estimates from the edges' pairs: every region's right, but
        // the background's mean shift mixes the disparities of the edges
        // inside it (about 1.3 px off), and its outline is half the pairs;
        // the transform leaves the background out.
        {"Matching > Estimate Region Disparity > Weighted Average", ECheck::RegionPairs,
         "regions_RegAve_MatchPair.txt", 500, 0.4},
        {"Matching > Estimate Region Disparity > Transform", ECheck::RegionPairs, "regions_RegTrans_MatchPair.txt", 500,
         0.9},
        {"Matching > Edges (Fitted) ", ECheck::RegionGround, "", 50, 0.9},
        {"Matching > Multi-Scale", ECheck::RegionGround, "", 2, 0.9},
    };
    return checks;
}

} // namespace

TEST(SampleMatchers, EveryReadmeMatcherLineLandsOnTheTruth)
{
    Scratch dir("qvsample_matchers");
    const std::string folder = dir.File("sample");
    ProcessResult p = RunCommand(std::string("'") + QV_QVSAMPLE + "' --small '" + folder + "'");
    ASSERT_EQ(p.exitCode, 0) << p.output;
    auto file = [&](const std::string& name) { return (fs::path(folder) / name).string(); };
    const std::vector<CReadmeRun> runs = MatcherLines(file("README.txt"));

    // The README and this test name the same commands.
    std::set<std::string> listed, checked;
    for (const CReadmeRun& run : runs)
        listed.insert(run.place);
    for (const CMatcherCheck& c : MatcherChecks())
        checked.insert(c.szPlace);
    EXPECT_EQ(listed, checked);

    CTruth truth;
    ASSERT_TRUE(truth.overlapDisparity.Read(file("overlap_disparity.lan")));
    ASSERT_TRUE(truth.overlapMask.Read(file("overlap_mask.lan")));
    ASSERT_TRUE(truth.regionDisparity.Read(file("regions_disparity.lan")));
    truth.regionPhotos = MakeRegionPairPhotos(truth.regionDisparity.cols, truth.regionDisparity.rows);

    for (const CReadmeRun& run : runs) {
        SCOPED_TRACE(run.place + run.answers);
        const auto check = std::find_if(MatcherChecks().begin(), MatcherChecks().end(),
                                        [&](const CMatcherCheck& c) { return run.place == c.szPlace; });
        ASSERT_NE(check, MatcherChecks().end());
        const std::string name = *check->szFile != '\0' ? check->szFile : AnswerValue(run.answers, "Matched Points");
        const std::string what = file(name);
        // A file left by an earlier line must not pass for this one's.
        std::error_code ec;
        if (!name.empty())
            fs::remove(what, ec);
        p = RunCommand("cd '" + folder + "' && '" + QV_QVRUN + "' \"" + run.place + "\"" + run.answers);
        ASSERT_EQ(p.exitCode, 0) << p.output;
        EXPECT_EQ(p.output.find("message MB_ICONEXCLAMATION"), std::string::npos) << p.output;

        CScore s;
        switch (check->eCheck) {
        case ECheck::ZeroCrossings: {
            // The frame origin goes with the raster: the feature matchers
            // that take it as an image rely on that.
            const std::string image = AnswerValue(run.answers, "file");
            CRaster source, crossings;
            ASSERT_TRUE(source.Read(file(image)));
            ASSERT_TRUE(crossings.Read(file(image.substr(0, image.rfind('.')) + "_0X.lan")));
            EXPECT_EQ(crossings.xstart, source.xstart);
            EXPECT_EQ(crossings.ystart, source.ystart);
            continue;
        }
        case ECheck::Ground:
            s = ScoreOverlapPoints(truth, ReadPoints(what));
            EXPECT_LE(s.dMedianZ, check->dLimit);
            EXPECT_GE(s.dMedianZ, 0.0);
            EXPECT_GE(s.dNear, check->dShare);
            break;
        case ECheck::RegionGround:
            s = ScoreRegionPoints(truth, ReadPoints(what));
            EXPECT_GE(s.dWithin, check->dShare);
            break;
        case ECheck::Pairs:
            s = ScorePairs(truth.overlapDisparity, &truth.overlapMask, what);
            EXPECT_GE(s.dWithin, check->dShare);
            break;
        case ECheck::RegionPairs:
            s = ScorePairs(truth.regionDisparity, nullptr, what);
            EXPECT_GE(s.dWithin, check->dShare);
            break;
        case ECheck::Disparity:
            s = ScoreDisparity(truth, what, 0);
            EXPECT_GE(s.dWithin, check->dShare);
            break;
        case ECheck::Refines: {
            // The windows' centres keep 25 pixels off the edges; the start
            // is the constant disparity the offset answer gives.
            s = ScoreDisparity(truth, what, 25);
            const CScore start = ScoreDisparity(truth, "", 25, -std::stod(AnswerValue(run.answers, "value")));
            EXPECT_GE(s.dWithin, check->dShare);
            EXPECT_GE(s.dWithin, start.dWithin + 0.1) << "the start had " << start.dWithin;
            break;
        }
        case ECheck::Runs:
            s.n = static_cast<int>(ReadPoints(what).size());
            break;
        }
        EXPECT_GE(s.n, check->nMin);
        if (check->eCheck == ECheck::Runs)
            std::printf("%-55s %6d points (not scored)\n", run.place.c_str(), s.n);
        else if (check->eCheck == ECheck::Ground)
            std::printf("%-55s %6d points, median |dZ| %.2f m, %.1f %% within %.0f m\n", run.place.c_str(), s.n,
                        s.dMedianZ, 100.0 * s.dNear, kNearZ);
        else
            std::printf("%-55s %6d scored, %.1f %% within 1 px\n", run.place.c_str(), s.n, 100.0 * s.dWithin);
    }
}

#endif
