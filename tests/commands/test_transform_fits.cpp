// Feature Point > RANSAC, Invariant Fit and Invariant Random Fit, end to end
// through the view: RANSAC on pairs of a known affine beside OpenCV's
// estimateAffine2D, the invariant fits on point sets related by a known
// similarity, the scale range asked again, the output name and the messages.
#include "CommandTestSupport.h"

#include "platform/CLocale.h"
#include "platform/Runtime.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

using namespace qv;
using qvtest::CCommandFixture;

namespace {

constexpr int kRansac = 32888, kInvariantFit = 32892, kInvariantRandomFit = 32894;
constexpr const char* kMinPrompt = "Please input the min transform scale";
constexpr const char* kMaxPrompt = "Please input the max transform scale";

struct Pair {
    int id;
    double lx, ly, rx, ry;
};

// The pairs of a match-pair file, in its order.
std::vector<Pair> ReadPairs(const std::string& path)
{
    std::vector<Pair> out;
    std::istringstream in(qvtest::ReadAllText(path));
    std::string line;
    while (std::getline(in, line)) {
        Pair p{};
        double score = 0.0;
        EXPECT_EQ(std::sscanf(line.c_str(), "%d, %lf, %lf, %lf, %lf, %lf", &p.id, &p.ly, &p.lx, &p.ry, &p.rx, &score), 6)
            << line;
        out.push_back(p);
    }
    return out;
}

std::vector<std::string> Messages(const CCommandFixture& fx)
{
    std::vector<std::string> out;
    for (const ShownEvent& e : fx.CommandEvents())
        if (e.kind == "message")
            out.push_back(e.text);
    return out;
}

// ---------------------------------------------------------------------------
// RANSAC

constexpr double kAffine[6] = {0.98, 0.05, 12.25, -0.04, 1.02, -7.75};

TEST(RansacCommand, KeepsTheInliersOfAKnownAffineBesideOpenCv)
{
    // 200 pairs: 120 of the affine with 0.5 px noise, 80 moved 20 to 200 px off it.
    std::mt19937 gen(43);
    std::uniform_real_distribution<double> ux(0.0, 1000.0), uy(0.0, 800.0), off(20.0, 200.0), angle(0.0, 6.283);
    std::normal_distribution<double> noise(0.0, 0.5);
    const int n = 200, nIn = 120;
    std::vector<Pair> pairs;
    std::vector<bool> inlier;
    std::string text;
    for (int i = 0; i < n; ++i) {
        const double x = ux(gen), y = uy(gen);
        double rx = kAffine[0] * x + kAffine[1] * y + kAffine[2], ry = kAffine[3] * x + kAffine[4] * y + kAffine[5];
        // Inliers and outliers interleaved, two of three pairs good.
        const bool good = i % 5 < 3;
        if (good) {
            rx += noise(gen);
            ry += noise(gen);
        } else {
            const double d = off(gen), a = angle(gen);
            rx += d * std::cos(a);
            ry += d * std::sin(a);
        }
        pairs.push_back({i, x, y, rx, ry});
        inlier.push_back(good);
        text += FormatC("%d, %f, %f, %f, %f, %f\n", i, y, x, ry, rx, 0.5);
    }

    CCommandFixture fx;
    const std::string input = fx.TextFile("pairs.txt", text);
    fx.Ui().ExpectFile("Please choose an match point pair file", input);
    SRand(5);
    ASSERT_EQ(fx.Run(kRansac), ECommandRun::Ran);
    EXPECT_TRUE(Messages(fx).empty());
    EXPECT_TRUE(fx.Ui().Failures().empty());
    ASSERT_EQ(fx.Written(), std::vector<std::string>{"RANSAC_Pt.txt"});

    const std::vector<Pair> kept = ReadPairs(fx.File("RANSAC_Pt.txt"));
    std::vector<bool> ours(std::size_t(n), false);
    int truePositives = 0;
    for (const Pair& p : kept) {
        ASSERT_GE(p.id, 0);
        ASSERT_LT(p.id, n);
        ours[std::size_t(p.id)] = true;
        truePositives += inlier[std::size_t(p.id)] ? 1 : 0;
        const double ex = kAffine[0] * p.lx + kAffine[1] * p.ly + kAffine[2];
        const double ey = kAffine[3] * p.lx + kAffine[4] * p.ly + kAffine[5];
        EXPECT_LE(std::hypot(p.rx - ex, p.ry - ey), 5.0) << p.id;
    }
    EXPECT_GE(truePositives, int(std::ceil(0.99 * nIn)));

    std::vector<cv::Point2f> from, to;
    for (const Pair& p : pairs) {
        from.emplace_back(float(p.lx), float(p.ly));
        to.emplace_back(float(p.rx), float(p.ry));
    }
    cv::Mat mask;
    ASSERT_FALSE(cv::estimateAffine2D(from, to, mask, cv::RANSAC, 5.0, 2000, 0.99, 10).empty());
    int agree = 0;
    for (int i = 0; i < n; ++i)
        agree += (mask.at<unsigned char>(i) != 0) == ours[std::size_t(i)] ? 1 : 0;
    EXPECT_GE(agree, int(std::ceil(0.98 * n)));
}

TEST(RansacCommand, FilesItCannotUseEndItWithTheirMessageOrSilently)
{
    struct Case {
        const char* szName;
        std::function<std::string(CCommandFixture&)> input;   // the file chosen
        std::function<std::string(CCommandFixture&)> message; // "" for none
    };
    const Case cases[] = {
        {"three pairs", [](CCommandFixture& fx) {
             return fx.TextFile("three.txt", "0, 1, 1, 2, 2, 0.5\n1, 5, 9, 6, 10, 0.5\n2, 30, 4, 31, 5, 0.5\n");
         },
         [](CCommandFixture&) { return std::string(); }},
        {"no pairs", [](CCommandFixture& fx) { return fx.TextFile("empty.txt", ""); },
         [](CCommandFixture&) { return std::string(); }},
        {"a header and no pair", [](CCommandFixture& fx) {
             return fx.TextFile("header.txt", "id lrow lcol rrow rcol score\n0 1 1 2 2 0.5\n");
         },
         [](CCommandFixture& fx) {
             return "Reading " + fx.File("header.txt") + " stopped at line 1, which is not a row of a whole-number "
                    "id and numbers separated by blanks or tabs: \"id lrow lcol rrow rcol score\". No pair was read "
                    "before it.";
         }},
        {"missing file", [](CCommandFixture& fx) { return fx.File("none.txt"); },
         [](CCommandFixture& fx) { return "Open match point file " + fx.File("none.txt") + " error!"; }},
        {"the output itself",
         [](CCommandFixture& fx) {
             std::string text;
             for (int i = 0; i < 8; ++i)
                 text += FormatC("%d, %d, %d, %d, %d, 0.5\n", i, 7 * i % 5, i * i, 7 * i % 5 + 2, i * i + 3);
             return fx.TextFile("RANSAC_Pt.txt", text);
         },
         [](CCommandFixture&) { return std::string("Output file RANSAC_Pt.txt would replace an input file!"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CCommandFixture fx;
        const std::string input = c.input(fx);
        const auto before = qvtest::StampFiles(fx.Dir().Path());
        fx.Ui().ExpectFile("match point pair", input);
        ASSERT_EQ(fx.Run(kRansac), ECommandRun::Ran);
        const std::string message = c.message(fx);
        EXPECT_EQ(Messages(fx), message.empty() ? std::vector<std::string>{} : std::vector<std::string>{message});
        EXPECT_TRUE(qvtest::ChangedFiles(before, qvtest::StampFiles(fx.Dir().Path())).empty());
    }
}

// A blank-separated list is read a line a pair: a short row (skipped) and a
// long one (its extra numbers not read) leave every later pair whole; a
// comment line ends the reading, which the command says, and the fit runs
// on the pairs before it. Every pair of an exact affine is a consensus pair,
// so the output holds each pair read, compared with its line.
TEST(RansacCommand, ReadsItsListALineAPairAndSaysWhereItStopped)
{
    std::string text;
    std::map<int, Pair> want;
    for (int line = 1; line <= 40; ++line) {
        const int id = 100 + line;
        const double x = 13.0 * (line * 37 % 61), y = 5.5 * line + 3.0 * (line % 7);
        const double rx = kAffine[0] * x + kAffine[1] * y + kAffine[2];
        const double ry = kAffine[3] * x + kAffine[4] * y + kAffine[5];
        if (line == 35) {
            text += "# flight line 2\n";
            continue;
        }
        if (line == 10) {
            text += FormatC("%d %f %f\n", id, y, x);
            continue;
        }
        text += FormatC("%d %f %f %f %f 0.5", id, y, x, ry, rx) + (line == 20 ? " 7.5 8.5\n" : "\n");
        if (line < 35)
            want[id] = Pair{id, x, y, rx, ry};
    }
    CCommandFixture fx;
    const std::string input = fx.TextFile("pairs.txt", text);
    fx.Ui().ExpectFile("Please choose an match point pair file", input);
    SRand(7);
    ASSERT_EQ(fx.Run(kRansac), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty());
    EXPECT_EQ(Messages(fx), std::vector<std::string>{"Reading " + input + " stopped at line 35, which is not a row "
                                                     "of a whole-number id and numbers separated by blanks or tabs: "
                                                     "\"# flight line 2\". The 33 pairs read before it were used; "
                                                     "the rest of the list was not read."});
    for (const ShownEvent& e : fx.CommandEvents()) {
        if (e.kind == "message") {
            EXPECT_EQ(e.type & MB_ICONMASK, MB_ICONEXCLAMATION);
        }
    }
    ASSERT_EQ(fx.Written(), std::vector<std::string>{"RANSAC_Pt.txt"});
    const std::vector<Pair> kept = ReadPairs(fx.File("RANSAC_Pt.txt"));
    ASSERT_EQ(kept.size(), want.size());
    for (const Pair& p : kept) {
        SCOPED_TRACE(p.id);
        ASSERT_EQ(want.count(p.id), 1u);
        const Pair& w = want[p.id];
        EXPECT_NEAR(p.lx, w.lx, 5e-7);
        EXPECT_NEAR(p.ly, w.ly, 5e-7);
        EXPECT_NEAR(p.rx, w.rx, 5e-7);
        EXPECT_NEAR(p.ry, w.ry, 5e-7);
    }
}

// ---------------------------------------------------------------------------
// Invariant fits

// The similarity from the first set to the second: rotation 30 degrees,
// scale 0.9 (1 / (a^2 + b^2) = 1.2346), then a shift.
const double kA = 0.9 * std::cos(M_PI / 6), kB = 0.9 * std::sin(M_PI / 6), kC = 40.0, kD = -25.0;
CPoint2D Similar(double x, double y) { return CPoint2D(kA * x - kB * y + kC, kB * x + kA * y + kD); }

struct Sets {
    std::vector<CPoint2D> first, second;
    std::map<int, int> partner;   // first index -> second index
};

// n points at least 300 apart (so that a similarity of another scale
// through one true pair brings no other point within the tolerance), their
// images under the similarity and a fifth as many points more, the second
// set shuffled.
Sets MakeSets(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(20.0, 2980.0);
    auto farFromAll = [](const std::vector<CPoint2D>& pts, CPoint2D p) {
        for (const CPoint2D& q : pts)
            if (std::hypot(p.x - q.x, p.y - q.y) < 300.0)
                return false;
        return true;
    };
    Sets s;
    while (int(s.first.size()) < n) {
        const CPoint2D p(u(gen), u(gen));
        if (farFromAll(s.first, p) && farFromAll(s.second, Similar(p.x, p.y))) {
            s.first.push_back(p);
            s.second.push_back(Similar(p.x, p.y));
        }
    }
    while (int(s.second.size()) < n + n / 5) {
        const CPoint2D p(u(gen), u(gen));
        if (farFromAll(s.second, p))
            s.second.push_back(p);
    }
    std::vector<int> order(s.second.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::shuffle(order.begin(), order.end(), gen);
    std::vector<CPoint2D> shuffled(s.second.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        shuffled[k] = s.second[std::size_t(order[k])];
        if (order[k] < n)
            s.partner[order[k]] = int(k);
    }
    s.second = shuffled;
    return s;
}

std::string PointList(const std::vector<CPoint2D>& pts)
{
    std::string text;
    for (std::size_t i = 0; i < pts.size(); ++i)
        text += FormatC("%d, %.10f, %.10f\n", int(i), pts[i].x, pts[i].y);
    return text;
}

// Runs a fit with the two lists and the scale range.
void RunFit(CCommandFixture& fx, int nId, const std::string& first, const std::string& second, const char* szMin,
            const char* szMax)
{
    fx.Ui().ExpectFile("Please choose the FIRST feature point file", first);
    fx.Ui().ExpectFile("Please choose the SECOND feature point file", second);
    fx.Ui().ExpectValue(kMinPrompt, szMin);
    fx.Ui().ExpectValue(kMaxPrompt, szMax);
    ASSERT_EQ(fx.Run(nId), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty());
    EXPECT_TRUE(fx.Ui().QueueEmpty());
    EXPECT_TRUE(Messages(fx).empty());
}

// The two sets as point lists in a fixture, and the pair file's name.
struct CFitFiles {
    explicit CFitFiles(const Sets& s)
        : first(fx.TextFile("first.txt", PointList(s.first))), second(fx.TextFile("second.txt", PointList(s.second))),
          out(fx.File("first_FtPointPair.txt"))
    {
    }
    CCommandFixture fx;
    const std::string first, second, out;
};

// How many pairs are true correspondences.
int TrueCorrespondences(const std::vector<Pair>& pairs)
{
    int n = 0;
    for (const Pair& p : pairs) {
        const CPoint2D e = Similar(p.lx, p.ly);
        n += std::hypot(p.rx - e.x, p.ry - e.y) < 1e-4 ? 1 : 0;
    }
    return n;
}

TEST(InvariantFitCommand, PairsThePointsOfTheSimilarityOnlyWithinItsScaleRange)
{
    const Sets s = MakeSets(20, 7);
    CFitFiles f(s);
    CCommandFixture& fx = f.fx;
    const std::string &first = f.first, &second = f.second, &out = f.out;

    RunFit(fx, kInvariantFit, first, second, "1.2", "1.3");
    ASSERT_TRUE(std::filesystem::exists(out));
    const std::vector<Pair> inRange = ReadPairs(out);
    EXPECT_GT(inRange.size(), 18u);   // more than 0.9 of the first set ends the search
    EXPECT_EQ(TrueCorrespondences(inRange), int(inRange.size()));
    for (const Pair& p : inRange) {
        EXPECT_NEAR(p.lx, s.first[std::size_t(p.id)].x, 1e-6);
        EXPECT_NEAR(p.ly, s.first[std::size_t(p.id)].y, 1e-6);
    }

    std::filesystem::remove(out);
    RunFit(fx, kInvariantFit, first, second, "1.3", "1.5");
    if (std::filesystem::exists(out)) {
        const std::vector<Pair> outOfRange = ReadPairs(out);
        EXPECT_LT(outOfRange.size(), inRange.size());
        EXPECT_EQ(TrueCorrespondences(outOfRange), 0);
    }
}

TEST(InvariantFitCommand, RandomFitFindsTheSimilarityOnlyWithinItsScaleRange)
{
    const Sets s = MakeSets(20, 11);
    CFitFiles f(s);
    CCommandFixture& fx = f.fx;
    const std::string &first = f.first, &second = f.second, &out = f.out;
    // The random trials find the similarity about every other run: four
    // seeded runs, at least one of which draws a true correspondence.
    int nFound = 0;
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        SRand(seed);
        RunFit(fx, kInvariantRandomFit, first, second, "1.2", "1.3");
        ASSERT_TRUE(std::filesystem::exists(out));
        const std::vector<Pair> inRange = ReadPairs(out);
        std::filesystem::remove(out);
        // Two pairs fit any candidate; more come only from the similarity.
        if (inRange.size() > 2) {
            EXPECT_EQ(TrueCorrespondences(inRange), int(inRange.size()));
            EXPECT_GT(inRange.size(), 18u);
            ++nFound;
        }

        SRand(seed);
        RunFit(fx, kInvariantRandomFit, first, second, "1.3", "1.5");
        // Outside the range only chance candidates: their two pairs, of
        // which at most the one they were drawn through is true.
        if (std::filesystem::exists(out)) {
            const std::vector<Pair> outOfRange = ReadPairs(out);
            EXPECT_LE(outOfRange.size(), 2u);
            EXPECT_LE(TrueCorrespondences(outOfRange), 1);
            std::filesystem::remove(out);
        }
    }
    EXPECT_GE(nFound, 1);
}

TEST(InvariantFitCommand, TwoPointsRelatedByTheSimilarityArePairedOnlyInItsRange)
{
    const std::vector<CPoint2D> first = {CPoint2D(100.0, 120.0), CPoint2D(260.0, 90.0)};
    const std::vector<CPoint2D> second = {Similar(260.0, 90.0), Similar(100.0, 120.0)};
    struct Case {
        int nId;
        const char* szMin;
        const char* szMax;
        bool bWritten;
    };
    const Case cases[] = {
        {kInvariantFit, "1.2", "1.3", true},
        {kInvariantFit, "1.3", "1.5", false},
        {kInvariantRandomFit, "1.2", "1.3", true},
        {kInvariantRandomFit, "1.3", "1.5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nId) + " " + c.szMin + " " + c.szMax);
        CCommandFixture fx;
        const std::string a = fx.TextFile("first.txt", PointList(first));
        const std::string b = fx.TextFile("second.txt", PointList(second));
        RunFit(fx, c.nId, a, b, c.szMin, c.szMax);
        const std::string out = fx.File("first_FtPointPair.txt");
        ASSERT_EQ(std::filesystem::exists(out), c.bWritten);
        if (c.bWritten) {
            // Two points pair either way round at the same scale: each
            // point of either set once.
            const std::vector<Pair> pairs = ReadPairs(out);
            ASSERT_EQ(pairs.size(), 2u);
            EXPECT_NE(pairs[0].id, pairs[1].id);
            EXPECT_GT(std::hypot(pairs[0].rx - pairs[1].rx, pairs[0].ry - pairs[1].ry), 1.0);
        }
    }
}

TEST(InvariantFitCommand, ScaleValuesAreAskedAgainUntilTheRangeIsSound)
{
    // Each row: the values typed at the minimum's prompt, then at the
    // maximum's; the last of each is accepted.
    struct Case {
        const char* szName;
        std::vector<const char*> mins, maxs;
    };
    const Case cases[] = {
        {"minimum 0", {"0", "1.2"}, {"1.3"}},
        {"minimum -1", {"-1", "1.2"}, {"1.3"}},
        {"maximum below the minimum, then 0", {"1.2"}, {"1.1", "0", "1.3"}},
        {"maximum equal to the minimum", {"1.2"}, {"1.2"}},
    };
    const std::vector<CPoint2D> first = {CPoint2D(100.0, 120.0), CPoint2D(260.0, 90.0)};
    const std::vector<CPoint2D> second = {Similar(100.0, 120.0), Similar(260.0, 90.0)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CCommandFixture fx;
        fx.Ui().ExpectFile("FIRST", fx.TextFile("first.txt", PointList(first)));
        fx.Ui().ExpectFile("SECOND", fx.TextFile("second.txt", PointList(second)));
        for (const char* v : c.mins)
            fx.Ui().ExpectValue(kMinPrompt, v);
        for (const char* v : c.maxs)
            fx.Ui().ExpectValue(kMaxPrompt, v);
        ASSERT_EQ(fx.Run(kInvariantFit), ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty());
        EXPECT_TRUE(fx.Ui().QueueEmpty());
        std::vector<std::string> asked;
        for (const ShownEvent& e : fx.CommandEvents())
            if (e.kind == "dialog")
                asked.push_back(e.title);
        EXPECT_EQ(asked.size(), c.mins.size() + c.maxs.size());
        // 1.2 accepts only candidates of exactly that scale: none here.
        const bool bInRange = std::string(c.maxs.back()) == "1.3";
        EXPECT_EQ(std::filesystem::exists(fx.File("first_FtPointPair.txt")), bInRange);
    }
}

TEST(InvariantFitCommand, OutputIsNamedInTheFileNameAndFailuresAreReported)
{
    const std::vector<CPoint2D> first = {CPoint2D(100.0, 120.0), CPoint2D(260.0, 90.0)};
    const std::vector<CPoint2D> second = {Similar(100.0, 120.0), Similar(260.0, 90.0)};

    {
        // A dotted folder is not cut.
        CCommandFixture fx;
        std::filesystem::create_directory(fx.File("pts.v2"));
        const std::string a = fx.TextFile("pts.v2/first.txt", PointList(first));
        const std::string b = fx.TextFile("second.txt", PointList(second));
        RunFit(fx, kInvariantFit, a, b, "1.2", "1.3");
        EXPECT_TRUE(std::filesystem::exists(fx.File("pts.v2/first_FtPointPair.txt")));
        EXPECT_FALSE(std::filesystem::exists(fx.File("pts_FtPointPair.txt")));
    }

    struct Case {
        const char* szName;
        int nId;
        std::string firstName, secondName;   // "" for a file that is not there
        bool bSecondAsked;
        bool bValuesAsked;
        std::function<std::string(CCommandFixture&)> message;
    };
    const Case cases[] = {
        {"missing first file", kInvariantFit, "", "second.txt", false, false,
         [](CCommandFixture& fx) { return "Open point file " + fx.File("none.txt") + " error!"; }},
        {"missing second file", kInvariantRandomFit, "first.txt", "", true, false,
         [](CCommandFixture& fx) { return "Open point file " + fx.File("none.txt") + " error!"; }},
        {"output that cannot be written", kInvariantFit, "first.txt", "second.txt", true, true,
         [](CCommandFixture& fx) {
             std::filesystem::create_directory(fx.File("first_FtPointPair.txt"));
             return "Write file " + fx.File("first_FtPointPair.txt") + " error!";
         }},
        {"output over the second file", kInvariantFit, "first.txt", "first_FtPointPair.txt", true, true,
         [](CCommandFixture& fx) {
             return "Output file " + fx.File("first_FtPointPair.txt") + " would replace an input file!";
         }},
        {"random fit on one point", kInvariantRandomFit, "one.txt", "second.txt", true, true,
         [](CCommandFixture&) { return std::string(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CCommandFixture fx;
        auto input = [&](const std::string& name, const std::vector<CPoint2D>& pts) {
            if (name.empty())
                return fx.File("none.txt");
            return fx.TextFile(name, PointList(name == "one.txt" ? std::vector<CPoint2D>{pts[0]} : pts));
        };
        const std::string a = input(c.firstName, first), b = input(c.secondName, second);
        const std::string message = c.message(fx);
        const auto before = qvtest::StampFiles(fx.Dir().Path());
        fx.Ui().ExpectFile("FIRST", a);
        if (c.bSecondAsked)
            fx.Ui().ExpectFile("SECOND", b);
        if (c.bValuesAsked) {
            fx.Ui().ExpectValue(kMinPrompt, "1.2");
            fx.Ui().ExpectValue(kMaxPrompt, "1.3");
        }
        ASSERT_EQ(fx.Run(c.nId), ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty());
        EXPECT_TRUE(fx.Ui().QueueEmpty());
        EXPECT_EQ(Messages(fx), message.empty() ? std::vector<std::string>{} : std::vector<std::string>{message});
        // Only the fit's own log may have been written.
        for (const std::string& f : qvtest::ChangedFiles(before, qvtest::StampFiles(fx.Dir().Path())))
            EXPECT_EQ(f, "InvariantFit_Log.txt");
    }
}

// A point list is read a line a point: a line that is no row of numbers
// ends its reading, which the command says, naming the line and the points
// read before it, and the fit runs on exactly those. The points after the
// stop are true correspondences too, so any of them read would show among
// the pairs: with the first list stopped, every pair's first point is one
// of the twelve read; with the second stopped, every pair's second point is
// one of its first twelve. A list whose first line is no row gives no
// point, which is said too, and no pair.
TEST(InvariantFitCommand, AListWhoseReadingStoppedIsToldAndTheFitUsesItsPointsBeforeTheStop)
{
    const Sets s = MakeSets(20, 7);
    // The list with the line "stop" in place of its thirteenth point's line.
    auto stopped = [](const std::vector<CPoint2D>& pts, const std::string& stop) {
        const std::string text = PointList(pts);
        std::size_t at = 0;
        for (int line = 0; line < 12; ++line)
            at = text.find('\n', at) + 1;
        return text.substr(0, at) + stop + "\n" + text.substr(at);
    };
    struct Case {
        const char* szName;
        int nId;
        std::string first, second;
        std::string stoppedList; // "first.txt" or "second.txt"
        std::string stopped;     // the message after "Reading <path> stopped at line "
        int nFirstRead, nSecondRead; // points of each list the fit may pair
    };
    const Case cases[] = {
        {"the first list, a comment", kInvariantFit, stopped(s.first, "# strip 2"), PointList(s.second), "first.txt",
         "13, which is not a row of a whole-number id and numbers separated by commas: \"# strip 2\". The 12 points "
         "read before it were used; the rest of the list was not read.",
         12, int(s.second.size())},
        {"the second list, a decimal id", kInvariantFit, PointList(s.first),
         stopped(s.second, "12.5, 100, 200"), "second.txt",
         "13, which is not a row of a whole-number id and numbers separated by commas: \"12.5, 100, 200\". The 12 "
         "points read before it were used; the rest of the list was not read.",
         int(s.first.size()), 12},
        {"the first list, a header", kInvariantFit, "id x y\n" + PointList(s.first), PointList(s.second),
         "first.txt",
         "1, which is not a row of a whole-number id and numbers separated by blanks or tabs: \"id x y\". No point "
         "was read before it.",
         0, int(s.second.size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CCommandFixture fx;
        const std::string first = fx.TextFile("first.txt", c.first), second = fx.TextFile("second.txt", c.second);
        const std::string out = fx.File("first_FtPointPair.txt");
        fx.Ui().ExpectFile("Please choose the FIRST feature point file", first);
        fx.Ui().ExpectFile("Please choose the SECOND feature point file", second);
        fx.Ui().ExpectValue(kMinPrompt, "1.2");
        fx.Ui().ExpectValue(kMaxPrompt, "1.3");
        ASSERT_EQ(fx.Run(c.nId), ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        EXPECT_TRUE(fx.Ui().QueueEmpty());
        EXPECT_EQ(Messages(fx), std::vector<std::string>{"Reading " + fx.File(c.stoppedList) + " stopped at line " +
                                                         c.stopped});
        for (const ShownEvent& e : fx.CommandEvents()) {
            if (e.kind == "message") {
                EXPECT_EQ(e.type & MB_ICONMASK, MB_ICONEXCLAMATION);
            }
        }
        if (c.nFirstRead == 0) {
            EXPECT_FALSE(std::filesystem::exists(out));
            continue;
        }
        ASSERT_TRUE(std::filesystem::exists(out));
        const std::vector<Pair> pairs = ReadPairs(out);
        // Every point read whose partner was read is paired, and no other.
        int nBoth = 0;
        for (int i = 0; i < c.nFirstRead; ++i)
            nBoth += s.partner.at(i) < c.nSecondRead ? 1 : 0;
        EXPECT_EQ(int(pairs.size()), nBoth);
        EXPECT_EQ(TrueCorrespondences(pairs), int(pairs.size()));
        for (const Pair& p : pairs) {
            SCOPED_TRACE(p.id);
            ASSERT_LT(p.id, c.nFirstRead);
            EXPECT_NEAR(p.lx, s.first[std::size_t(p.id)].x, 1e-6);
            const int k = s.partner.at(p.id);
            EXPECT_LT(k, c.nSecondRead);
            EXPECT_NEAR(p.rx, s.second[std::size_t(k)].x, 1e-6);
        }
    }
}

} // namespace
