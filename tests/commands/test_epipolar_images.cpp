// Matching > Create Epipolar Images: the test bed's pairs along X and along
// Y, as LAN and as GeoTIFF photos, give images whose rows hold conjugate
// points (ground truth through the written orientation files, and the
// targets found again by OpenCV's template matching); the pixel size, the
// common rotation, the grid cut and the overlap on small flat photos; the
// refusals and their messages.
#include "CommandTestSupport.h"
#include "FlatPhotos.h"
#include "TestBed.h"

#include "erdasimg/ErdasImage.h"
#include "photogrammetry/AerialPhoto.h"
#include "platform/CLocale.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <string>
#include <vector>

using qvtest::CCommandFixture;
using qvtest::CFlatPhoto;

namespace {

constexpr int kEpipolar = 32784;
constexpr const char kLeftTitle[] = "Choose the left image.";
constexpr const char kOverlapPrompt[] = "Please input the overlap % of the stereo pair";

// Queues the two photos and the overlap answers, then runs the command.
void RunEpipolar(CCommandFixture& fx, const std::string& left, const std::string& right,
                 const std::vector<std::string>& overlaps = {"0.6"})
{
    fx.Ui().ExpectFile(kLeftTitle, left);
    fx.Ui().ExpectFile(kLeftTitle, right);
    for (const std::string& p : overlaps)
        fx.Ui().ExpectValue(kOverlapPrompt, p);
    EXPECT_EQ(fx.Run(kEpipolar), qv::ECommandRun::Ran);
}

std::string FirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The best place of the left image's (2k+1)-square window around (cl, rl)
// in the right image (matchTemplate, TM_CCOEFF_NORMED), searched within +-3
// rows of rl and +-8 columns of cr: the found row and column minus the
// window's own row and expected column.
void FindAgain(const CErdasImage& li, const CErdasImage& ri, double cl, double rl, double cr, double* pdRow,
               double* pdCol)
{
    const cv::Mat L(li.GetSize().cy, li.GetSize().cx, CV_8UC1, li.GetBands()[0]);
    const cv::Mat R(ri.GetSize().cy, ri.GetSize().cx, CV_8UC1, ri.GetBands()[0]);
    const int k = 12, x = int(std::lround(cl)), y = int(std::lround(rl)), xr = int(std::lround(cr));
    const cv::Mat t = L(cv::Rect(x - k, y - k, 2 * k + 1, 2 * k + 1));
    const cv::Rect area(xr - k - 8, y - k - 3, 2 * k + 17, 2 * k + 7);
    cv::Mat res;
    cv::matchTemplate(R(area), t, res, cv::TM_CCOEFF_NORMED);
    cv::Point best;
    cv::minMaxLoc(res, nullptr, nullptr, nullptr, &best);
    // Window centres: left (x, y) stands for (cl, rl); the right one found at
    // (area.x + best.x + k, area.y + best.y + k) for (cr, rl).
    *pdRow = (area.y + best.y + k) - y;
    *pdCol = (area.x + best.x + k) - (cr + (x - cl));
}

} // namespace

TEST(EpipolarImagesCommand, TestBedPairsHoldConjugatePointsOnEqualRows)
{
    const qvtest::CTestBed bed;
    const qvtest::Scratch blockDir("qv_epi_block");
    const std::string block = blockDir.Path().string();
    for (const int i : {0, 1, 4})
        ASSERT_FALSE(bed.WritePhoto(i, block).empty());
    struct Case {
        int left, right;
        bool bGeoTiff;
    };
    // Along X, and north to south.
    for (const Case c : {Case{0, 1, false}, Case{1, 4, false}, Case{0, 1, true}, Case{1, 4, true}}) {
        const std::string ln = bed.Photo(c.left).m_strName, rn = bed.Photo(c.right).m_strName;
        SCOPED_TRACE(ln + " " + rn + (c.bGeoTiff ? " GeoTIFF" : " LAN"));
        CCommandFixture fx;
        std::vector<std::string> inputs;
        for (const std::string& n : {ln, rn}) {
            std::filesystem::copy_file(block + "/" + n + ".orn", fx.File(n + ".orn"));
            if (c.bGeoTiff) {
                CErdasImage img;
                ASSERT_EQ(img.Open(block + "/" + n + ".lan"), 1);
                ASSERT_EQ(img.WriteImage(fx.File(n + ".tif")), 1);
                inputs.push_back(fx.File(n + ".tif"));
            } else {
                std::filesystem::copy_file(block + "/" + n + ".lan", fx.File(n + ".lan"));
                inputs.push_back(fx.File(n + ".lan"));
            }
        }
        RunEpipolar(fx, inputs[0], inputs[1]);
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        EXPECT_TRUE(fx.Ui().Messages().empty());
        const std::string eli = fx.File(ln + "Epi_L.lan"), elo = fx.File(ln + "Epi_L.orn");
        const std::string eri = fx.File(rn + "Epi_R.lan"), ero = fx.File(rn + "Epi_R.orn");
        EXPECT_EQ(fx.Written(), (std::vector<std::string>{ln + "Epi_L.lan", ln + "Epi_L.orn", rn + "Epi_R.lan",
                                                          rn + "Epi_R.orn"}));
        // Each orientation file names its image and, as label, the partner.
        EXPECT_NE(FirstLine(elo).find(eli + " " + eri), std::string::npos) << FirstLine(elo);
        EXPECT_NE(FirstLine(ero).find(eri + " " + eli), std::string::npos) << FirstLine(ero);

        CAerialPhoto el, er;
        ASSERT_EQ(el.LoadOrientation(elo), 1);
        ASSERT_EQ(er.LoadOrientation(ero), 1);
        CErdasImage li, ri;
        ASSERT_EQ(li.Open(eli), 1);
        ASSERT_EQ(ri.Open(eri), 1);
        EXPECT_EQ(li.GetSize().cy, ri.GetSize().cy);
        EXPECT_DOUBLE_EQ(el.m_mInterior[1][2], er.m_mInterior[1][2]);   // the same top row
        EXPECT_NEAR(std::fabs(el.m_mInterior[0][0]), 0.2, 1e-12);        // 0.2 mm rounded to 0.001

        // The truth through both files: conjugate points on equal rows.
        std::vector<std::tuple<double, double, double>> near;
        int nTargets = 0, nCompared = 0;
        for (const qvtest::CTargetObs& o : bed.ObserveTargets(c.left, 20.0)) {
            double cl, rl, cr, rr;
            ASSERT_EQ(el.GroundToPixel(o.m_P.x, o.m_P.y, o.m_P.z, &cl, &rl), 1);
            ASSERT_EQ(er.GroundToPixel(o.m_P.x, o.m_P.y, o.m_P.z, &cr, &rr), 1);
            EXPECT_NEAR(rl, rr, 1e-4);
            ++nCompared;
            const int m = 30;
            if (cl > m && rl > m && cl < li.GetSize().cx - m && rl < li.GetSize().cy - m && cr > m
                && cr < ri.GetSize().cx - m) {
                near.emplace_back(cl, rl, cr);
                ++nTargets;
            }
        }
        EXPECT_GT(nCompared, 4);
        ASSERT_GT(nTargets, 2);
        // The images themselves: each target's window found again in the
        // right image on its own row, where the files put it.
        for (const auto& [cl, rl, cr] : near) {
            double dRow, dCol;
            FindAgain(li, ri, cl, rl, cr, &dRow, &dCol);
            EXPECT_LE(std::fabs(dRow), 0.5) << cl << " " << rl;
            EXPECT_LE(std::fabs(dCol), 1.0) << cl << " " << rl;
        }
    }
}

// Two vertical photos 16 x 12 at 1000 m, the right one along the base B.
struct CPairCase {
    const char* what;
    double dPixel;            // the left photo's interior scale (mm); negative: a mirrored x axis
    double Bx, By, Bz;
    double p;
    double s;                 // expected pixel size
};

TEST(EpipolarImagesCommand, PixelSizeRotationAndGridOfThePair)
{
    const CPairCase cases[] = {
        {"0.0146 rounds up", 0.0146, 10.0, 0.0, 0.0, 0.6, 0.015},
        {"0.0144 rounds down", 0.0144, 10.0, 0.0, 0.0, 0.6, 0.014},
        {"the magnitude of -0.012", -0.012, 10.0, 0.0, 0.0, 0.6, 0.012},
        {"base along x: identity", 0.1, 10.0, 0.0, 0.0, 0.6, 0.1},
        {"base at 45 degrees", 0.1, 7.0, 7.0, 0.0, 0.6, 0.1},
        {"base rising", 0.1, 10.0, 0.0, 3.0, 0.6, 0.1},
        {"overlap 1", 0.1, 10.0, 0.0, 0.0, 1.0, 0.1},
    };
    for (const CPairCase& c : cases) {
        SCOPED_TRACE(c.what);
        CCommandFixture fx;
        CFlatPhoto l, r;
        l.nCols = r.nCols = 16;
        l.nRows = r.nRows = 12;
        l.dPixel = c.dPixel;
        r.dPixel = 0.1;
        r.X = c.Bx, r.Y = c.By, r.Z = l.Z + c.Bz;
        RunEpipolar(fx, l.Write(fx.File("a")), r.Write(fx.File("b")), {qv::FormatC("%g", c.p)});
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        EXPECT_TRUE(fx.Ui().Messages().empty()) << ::testing::PrintToString(fx.Ui().Messages());
        CAerialPhoto el, er;
        ASSERT_EQ(el.LoadOrientation(fx.File("aEpi_L.orn")), 1);
        ASSERT_EQ(er.LoadOrientation(fx.File("bEpi_R.orn")), 1);
        EXPECT_NEAR(el.m_mInterior[0][0], c.s, 1e-12);
        EXPECT_NEAR(er.m_mInterior[0][0], c.s, 1e-12);
        // Both photos: the left focal length, the common angles, their own centres.
        EXPECT_EQ(er.m_dFocal, l.dFocal);
        EXPECT_EQ(el.m_dOmega, er.m_dOmega);
        EXPECT_EQ(el.m_dPhi, er.m_dPhi);
        EXPECT_EQ(el.m_dKappa, er.m_dKappa);
        EXPECT_NEAR(er.m_dXs - el.m_dXs, c.Bx, 1e-9);
        // The rotation takes the base onto the camera x axis.
        const double len = std::sqrt(c.Bx * c.Bx + c.By * c.By + c.Bz * c.Bz);
        const double B[3] = {c.Bx / len, c.By / len, c.Bz / len};
        double u[3];
        el.RotateToImage(B, u);
        EXPECT_NEAR(u[0], 1.0, 1e-7);
        EXPECT_NEAR(u[1], 0.0, 1e-7);
        EXPECT_NEAR(u[2], 0.0, 1e-7);
        if (c.By == 0.0 && c.Bz == 0.0) {
            EXPECT_NEAR(el.m_dOmega, 0.0, 1e-12);
            EXPECT_NEAR(el.m_dPhi, 0.0, 1e-12);
            EXPECT_NEAR(el.m_dKappa, 0.0, 1e-12);
        }
        if (c.By == c.Bx) {
            EXPECT_NEAR(el.m_dKappa, std::atan(1.0), 1e-7);
        }
        if (c.Bz > 0.0) {
            EXPECT_LT(el.m_dPhi, 0.0);
        }
        // Rows: one top and the same count; the top and left edges on the
        // grid, cut toward zero from the carried rectangle.
        CErdasImage li, ri;
        ASSERT_EQ(li.Open(fx.File("aEpi_L.lan")), 1);
        ASSERT_EQ(ri.Open(fx.File("bEpi_R.lan")), 1);
        EXPECT_EQ(li.GetSize().cy, ri.GetSize().cy);
        EXPECT_GT(li.GetSize().cy, 0);
        const double ymax = el.m_mInterior[1][2], xmin = el.m_mInterior[0][2];
        EXPECT_EQ(ymax, er.m_mInterior[1][2]);
        EXPECT_NEAR(ymax / c.s, std::round(ymax / c.s), 1e-6);
        EXPECT_NEAR(xmin / c.s, std::round(xmin / c.s), 1e-6);
        if (c.s == 0.1 && c.By == 0.0 && c.Bz == 0.0) {
            // The vertical photos on the plane of their own: the top edge at
            // 6 pixels (0.6 mm) falls to 0.6 or stays, never rises; the left
            // photo's part starts at column trunc((1 - p) 16).
            EXPECT_LE(ymax, 0.6 + 1e-12);
            EXPECT_GE(ymax, 0.5 - 1e-12);
            // (Up to one pixel either way where a cut lands on a grid line.)
            const double leftEdge = (std::trunc((1.0 - c.p) * 16) - 8) * 0.1;
            EXPECT_NEAR(xmin, leftEdge, 0.1 + 1e-9);
            EXPECT_NEAR(ri.GetSize().cx, std::trunc(c.p * 16), 1.0);
            EXPECT_NEAR(li.GetSize().cx, 16 - std::trunc((1.0 - c.p) * 16), 1.0);
        }
    }
}

TEST(EpipolarImagesCommand, OverlapIsAskedAgainUntilItLiesInZeroToOne)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, int>> answers;   // typed, button
        double p;                                           // the overlap taken
    };
    const Case cases[] = {
        // 0, below 0 and above 1 are asked again, showing the value last entered.
        {"asked again", {{"0", qv::IDOK}, {"-0.5", qv::IDOK}, {"1.5", qv::IDOK}, {"0.5", qv::IDOK}}, 0.5},
        // Cancel keeps the value shown, 0.6 at first, and goes on.
        {"cancelled", {{"0.3", qv::IDCANCEL}}, 0.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCommandFixture fx;
        CFlatPhoto l, r;
        r.X = 20.0;
        fx.Ui().ExpectFile(kLeftTitle, l.Write(fx.File("a")));
        fx.Ui().ExpectFile(kLeftTitle, r.Write(fx.File("b")));
        for (const auto& [text, button] : c.answers)
            fx.Ui().ExpectValue(kOverlapPrompt, text, button);
        EXPECT_EQ(fx.Run(kEpipolar), qv::ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        EXPECT_EQ(fx.Written().size(), 4u);
        // The right part is the first p of the right photo's 40 columns.
        CErdasImage ri;
        ASSERT_EQ(ri.Open(fx.File("bEpi_R.lan")), 1);
        EXPECT_NEAR(ri.GetSize().cx, std::trunc(c.p * 40), 1.0);
    }
}

TEST(EpipolarImagesCommand, RefusalsShowTheirMessageAndWriteNothing)
{
    struct Case {
        const char* what;
        std::string left, right;   // stems in the folder; "-" a file that does not exist
        bool bLeftOrn, bRightOrn;
        double dLeftPixel, dRightOffsetY;
        std::string message;
    };
    const Case cases[] = {
        {"no left image", "-", "b", true, true, 0.1, 0.0, "Open Left Image error!"},
        {"no right image", "a", "-", true, true, 0.1, 0.0, "Open Right Image error!"},
        {"no left orientation", "a", "b", false, true, 0.1, 0.0, "Open Left Orientation Parameters File error!"},
        {"no right orientation", "a", "b", true, false, 0.1, 0.0, "Open Right Orientation Parameters File error!"},
        {"pixel size 0.0004", "a", "b", true, true, 0.0004, 0.0, "The epipolar pixel size is 0!"},
        {"no common rows", "a", "b", true, true, 0.1, 100.0, "The two photos have no common rows!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCommandFixture fx;
        fx.Ui().SetStrictMessages(true);
        CFlatPhoto l, r;
        l.dPixel = c.dLeftPixel;
        r.X = 20.0;
        r.dOffsetY = c.dRightOffsetY;
        l.Write(fx.File("a"));
        r.Write(fx.File("b"));
        if (!c.bLeftOrn)
            std::filesystem::remove(fx.File("a.orn"));
        if (!c.bRightOrn)
            std::filesystem::remove(fx.File("b.orn"));
        fx.Ui().ExpectFile(kLeftTitle, fx.File((c.left == "-" ? "none" : c.left) + ".lan"));
        fx.Ui().ExpectFile(kLeftTitle, fx.File((c.right == "-" ? "none" : c.right) + ".lan"));
        const bool bAsksOverlap = c.message.rfind("Open ", 0) != 0;
        if (bAsksOverlap)
            fx.Ui().ExpectValue(kOverlapPrompt, "0.6");
        fx.Ui().ExpectMessage(c.message);
        EXPECT_EQ(fx.Run(kEpipolar), qv::ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        EXPECT_EQ(fx.Ui().Messages(), std::vector<std::string>{c.message});
        EXPECT_EQ(fx.Ui().EventsOf("message").at(0).type, qv::MB_ICONEXCLAMATION);
        EXPECT_TRUE(fx.Written().empty()) << ::testing::PrintToString(fx.Written());
    }
}

TEST(EpipolarImagesCommand, ShortRightRasterEndsBeforeAnythingIsWritten)
{
    CCommandFixture fx;
    CFlatPhoto l, r;
    r.X = 20.0;
    const std::string a = l.Write(fx.File("a")), b = r.Write(fx.File("b"));
    // A header that announces more pixels than the file holds.
    std::filesystem::resize_file(b, 128 + 100);
    fx.Ui().ExpectFile(kLeftTitle, a);
    fx.Ui().ExpectFile(kLeftTitle, b);
    fx.Ui().ExpectMessage("Open file " + b + " error!");
    EXPECT_EQ(fx.Run(kEpipolar), qv::ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
    // The size is read as the pixels would be: the short file fails before
    // the overlap is asked, and nothing is written.
    EXPECT_TRUE(fx.Written().empty()) << ::testing::PrintToString(fx.Written());
}
