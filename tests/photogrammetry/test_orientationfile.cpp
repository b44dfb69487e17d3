// The orientation file: exact text on write, what the reader accepts and
// what it refuses (leaving the photo as it was).
#include "photogrammetry/AerialPhoto.h"

#include "QvTestSupport.h"
#include "platform/ScriptedInteraction.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

using namespace qvtest;

namespace {

constexpr double kDeg = kOrientationPi / 180.0;

// f 153, centre (1000, 2000, 1500), angles 1, 2, 3 degrees, principal point
// (0.01, -0.02), a slightly rotated 0.2 pixel.
void MakeSample(CAerialPhoto& p)
{
    const double v[9] = {153.0, 0.01, -0.02, 1000.0, 2000.0, 1500.0, 1.0 * kDeg, 2.0 * kDeg, 3.0 * kDeg};
    p.SetOrientation(v);
    double** I = p.m_mInterior;
    I[0][0] = 0.2, I[0][1] = 0.0001, I[0][2] = -114.9 - 0.01;
    I[1][0] = 0.0003, I[1][1] = -0.2, I[1][2] = 114.9 + 0.02;
    I[2][0] = 0.0, I[2][1] = 0.0, I[2][2] = -153.0;
    p.m_dGroundPixelX = 0.98;
    p.m_dGroundPixelY = 0.97;
    ASSERT_EQ(p.UpdateMatrices(), 1);
}

const char* const kSampleText = "ORIENTATION /data/my photos/left 1.lan RightPhoto\n"
                                "\t153.000000\n"
                                "\t1000.000000\t2000.000000\t1500.000000\n"
                                "\t1.000000\t2.000000\t3.000000\n"
                                "\t220.000000\t0.000000\t0.000000\n"
                                "\t0.200000\t0.000100\t-114.900000\n"
                                "\t0.000300\t-0.200000\t114.900000\n"
                                "0.010000 -0.020000\n"
                                "0.980000 0.970000\n";

// Every value a file sets, and the matrices.
std::vector<double> State(const CAerialPhoto& p)
{
    std::vector<double> s = {p.m_dFocal, p.m_dXs, p.m_dYs, p.m_dZs, p.m_dOmega, p.m_dPhi, p.m_dKappa,
                             p.m_dX0, p.m_dY0, p.m_dGroundPixelX, p.m_dGroundPixelY, p.m_dFrameWidth};
    for (double** m : {p.m_mInterior, p.m_mInteriorInv, p.m_mRotation, p.m_mGroundToPixel, p.m_mPixelToGround})
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                s.push_back(m[i][j]);
    return s;
}

// A locale that writes decimal commas, when the system has one.
class CCommaLocale {
public:
    CCommaLocale()
    {
        m_old = std::setlocale(LC_ALL, nullptr);
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
            if (std::setlocale(LC_ALL, name) != nullptr) {
                m_bActive = true;
                break;
            }
    }
    ~CCommaLocale() { std::setlocale(LC_ALL, m_old.c_str()); }
    bool Active() const { return m_bActive; }

private:
    std::string m_old;
    bool m_bActive = false;
};

} // namespace

TEST(OrientationFile, WrittenByteForByteAndReadBack)
{
    Scratch dir("qvorn");
    bool bComma = false;
    CAerialPhoto p;
    MakeSample(p);
    p.m_strImagePath = "/data/my photos/left 1.lan";
    const std::string path = dir.File("sample.orn");
    {
        const CCommaLocale comma;   // numbers stay in the C locale
        bComma = comma.Active();
        ASSERT_EQ(p.WriteOrientationFile(path, "RightPhoto"), 1);
    }
    EXPECT_EQ(ReadAllText(path), kSampleText);

    CAerialPhoto q;
    ASSERT_EQ(q.LoadOrientation(path), 1);
    EXPECT_DOUBLE_EQ(q.m_dFocal, 153.0);
    EXPECT_DOUBLE_EQ(q.m_dXs, 1000.0);
    EXPECT_DOUBLE_EQ(q.m_dZs, 1500.0);
    EXPECT_NEAR(q.m_dOmega, 1.0 * kDeg, 1e-8);
    EXPECT_NEAR(q.m_dPhi, 2.0 * kDeg, 1e-8);
    EXPECT_NEAR(q.m_dKappa, 3.0 * kDeg, 1e-8);
    EXPECT_DOUBLE_EQ(q.m_dX0, 0.01);
    EXPECT_DOUBLE_EQ(q.m_dY0, -0.02);
    EXPECT_DOUBLE_EQ(q.m_dGroundPixelX, 0.98);
    EXPECT_DOUBLE_EQ(q.m_dGroundPixelY, 0.97);
    EXPECT_EQ(q.m_dFrameWidth, 220.0);   // line 5 is not read back
    EXPECT_TRUE(q.m_strImagePath.empty());
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(q.m_mInterior[i][j], p.m_mInterior[i][j], 1e-12) << i << j;
            EXPECT_NEAR(q.m_mRotation[i][j], p.m_mRotation[i][j], 1e-8) << i << j;
        }
    // The file read and written again keeps its lines.
    q.m_strImagePath = p.m_strImagePath;
    ASSERT_EQ(q.WriteOrientationFile(path, "RightPhoto"), 1);
    EXPECT_EQ(ReadAllText(path), kSampleText);
    if (!bComma)
        GTEST_SKIP() << "no locale with a decimal comma installed: written in the C locale only";
}

TEST(OrientationFile, FreshPhotoLineFive)
{
    Scratch dir("qvorn");
    CAerialPhoto p;
    const std::string path = dir.File("fresh.orn");
    ASSERT_EQ(p.WriteOrientationFile(path, "x"), 1);
    const std::string text = ReadAllText(path);
    std::size_t pos = 0;
    for (int line = 1; line < 5; ++line)
        pos = text.find('\n', pos) + 1;
    EXPECT_EQ(text.substr(pos, text.find('\n', pos) + 1 - pos), "\t220.000000\t0.000000\t0.000000\n");
}

// Files the reader accepts: the values of the sample, however laid out.
TEST(OrientationFile, AcceptedLayouts)
{
    struct Case {
        const char* name;
        std::string text;
        double gsd;   // ground pixel size after reading (0.07 when line 9 is absent)
    };
    const std::string body = "\t153.000000\n\t1000.000000\t2000.000000\t1500.000000\n\t1.000000\t2.000000\t3.000000\n"
                             "\t220.000000\t0.000000\t0.000000\n\t0.200000\t0.000100\t-114.900000\n"
                             "\t0.000300\t-0.200000\t114.900000\n0.010000 -0.020000\n";
    auto crlf = [](std::string s) {
        std::string out;
        for (char c : s)
            out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
    };
    const Case cases[] = {
        {"nine lines", "ORIENTATION a.lan b\n" + body + "0.5 0.5\n", 0.5},
        {"eight lines", "ORIENTATION a.lan b\n" + body, 0.07},
        {"eight lines and blank lines", "ORIENTATION a.lan b\n" + body + "\n \t\n\n", 0.07},
        {"line 9 without line end", "ORIENTATION a.lan b\n" + body + "0.5 0.5", 0.5},
        {"text after line 9", "ORIENTATION a.lan b\n" + body + "0.5 0.5\nremarks 1 2 3\n", 0.5},
        {"path and label with blanks", "ORIENTATION C:/My Photos/photo 12.lan Right Photo\n" + body + "0.5 0.5\n", 0.5},
        {"no path or label", "ORIENTATION\n" + body, 0.07},
        {"empty label", "ORIENTATION a.lan \n" + body, 0.07},
        {"CRLF", crlf("ORIENTATION a.lan b\n" + body + "0.5 0.5\n"), 0.5},
        {"values spread over lines",
         "ORIENTATION a.lan b\n153\n1000\n2000 1500 1 2 3 220 0 0\n0.2 0.0001 -114.9 0.0003 -0.2 114.9\n0.01\n-0.02\n0.5\n0.5\n", 0.5},
        {"exponents", "ORIENTATION a.lan b\n1.53e2\n1e3 2e3 1.5e3\n1 2 3\n220 0 0\n2e-1 1e-4 -1.149e2\n3e-4 -0.2 114.9\n1e-2 -2e-2\n", 0.07},
    };
    Scratch dir("qvorn");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("ok.orn");
        WriteAllText(path, c.text);
        CAerialPhoto p;
        ASSERT_EQ(p.LoadOrientation(path), 1);
        EXPECT_DOUBLE_EQ(p.m_dFocal, 153.0);
        EXPECT_DOUBLE_EQ(p.m_dYs, 2000.0);
        EXPECT_NEAR(p.m_dKappa, 3.0 * kDeg, 1e-15);
        EXPECT_DOUBLE_EQ(p.m_mInterior[0][1], 0.0001);
        EXPECT_NEAR(p.m_mInterior[1][2], 114.92, 1e-12);
        EXPECT_DOUBLE_EQ(p.m_mInterior[2][2], -153.0);
        EXPECT_DOUBLE_EQ(p.m_dY0, -0.02);
        EXPECT_DOUBLE_EQ(p.m_dGroundPixelX, c.gsd);
        EXPECT_DOUBLE_EQ(p.m_dGroundPixelY, c.gsd);
    }
}

// Short and malformed files fail and leave a loaded photo as it was.
TEST(OrientationFile, RefusedFilesChangeNothing)
{
    const std::string l1 = "ORIENTATION a.lan b\n";
    const std::string v2to7 = "153\n1000 2000 1500\n1 2 3\n220 0 0\n0.2 0 -114.9\n0 -0.2 114.9\n";
    struct Case {
        const char* name;
        std::string text;
        int result;
    };
    const Case cases[] = {
        {"empty", "", ORN_ERR_FORMAT},
        {"line 1 only, no line end", "ORIENTATION a.lan b", ORN_ERR_FORMAT},
        {"line 1 only", l1, ORN_ERR_FORMAT},
        {"seven value lines", l1 + v2to7, ORN_ERR_FORMAT},
        {"line 8 short", l1 + v2to7 + "0.01\n", ORN_ERR_FORMAT},
        {"word in line 3", l1 + "153\n1000 abc 1500\n1 2 3\n220 0 0\n0.2 0 -114.9\n0 -0.2 114.9\n0 0\n", ORN_ERR_FORMAT},
        {"number with a tail", l1 + "153.0x\n" + v2to7.substr(4) + "0 0\n", ORN_ERR_FORMAT},
        {"decimal comma", l1 + "153,0\n" + v2to7.substr(4) + "0 0\n", ORN_ERR_FORMAT},
        {"nan", l1 + "nan\n" + v2to7.substr(4) + "0 0\n", ORN_ERR_FORMAT},
        {"infinity", l1 + v2to7 + "inf 0\n", ORN_ERR_FORMAT},
        {"overflow", l1 + v2to7 + "1e999 0\n", ORN_ERR_FORMAT},
        {"overlong number", l1 + "1" + std::string(600, '0') + "\n" + v2to7.substr(4) + "0 0\n", ORN_ERR_FORMAT},
        {"line 9 with one number", l1 + v2to7 + "0 0\n0.5\n", ORN_ERR_FORMAT},
        {"line 9 not a number", l1 + v2to7 + "0 0\nremarks\n", ORN_ERR_FORMAT},
        {"zero focal length", l1 + "0\n" + v2to7.substr(4) + "0 0\n", ORN_ERR_SINGULAR},
        {"degenerate affine", l1 + "153\n1000 2000 1500\n1 2 3\n220 0 0\n0.5 0.25 -114.9\n1 0.5 114.9\n0 0\n", ORN_ERR_SINGULAR},
    };
    Scratch dir("qvorn");
    qv::CScriptedUiGuard ui;
    ui->SetStrictMessages(true);
    const std::string good = dir.File("good.orn");
    CAerialPhoto sample;
    MakeSample(sample);
    ASSERT_EQ(sample.WriteOrientationFile(good, "x"), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAerialPhoto p;
        ASSERT_EQ(p.LoadOrientation(good), 1);
        const std::vector<double> before = State(p);
        const std::string path = dir.File("bad.orn");
        WriteAllText(path, c.text);
        EXPECT_EQ(p.LoadOrientation(path), c.result);
        EXPECT_EQ(State(p), before);
        // ReadOrientation on the stream: the same verdict on the format.
        if (c.result == ORN_ERR_FORMAT) {
            std::FILE* fp = std::fopen(path.c_str(), "r");
            ASSERT_NE(fp, nullptr);
            EXPECT_EQ(p.ReadOrientation(fp), ORN_ERR_FORMAT);
            std::fclose(fp);
            EXPECT_EQ(State(p), before);
        }
    }
    EXPECT_TRUE(ui->Messages().empty());
}

TEST(OrientationFile, OpenFailures)
{
    Scratch dir("qvorn");
    qv::CScriptedUiGuard ui;
    ui->SetStrictMessages(true);
    CAerialPhoto p;
    EXPECT_EQ(p.LoadOrientation(""), ORN_ERR_OPEN);
    EXPECT_EQ(p.LoadOrientation(dir.File("missing.orn")), ORN_ERR_OPEN);
    EXPECT_EQ(p.ReadOrientation(nullptr), ORN_ERR_OPEN);
    EXPECT_EQ(p.WriteOrientation(nullptr, "x"), -1);
    EXPECT_TRUE(ui->Messages().empty());   // LoadOrientation shows nothing

    ui->SetStrictMessages(false);
    EXPECT_EQ(p.ReadOrientationFile(dir.File("missing.orn")), -1);
    EXPECT_EQ(p.WriteOrientationFile(dir.File("no such folder/x.orn"), "x"), -1);
    EXPECT_EQ(ui->Messages(), (std::vector<std::string>{"Orientation Parameters File Cannot be opened!",
                                                        "Orientation Parameters File Cannot be opened for writing!"}));
    for (const qv::ShownEvent& e : ui->EventsOf("message"))
        EXPECT_EQ(e.type & qv::MB_ICONMASK, qv::MB_ICONEXCLAMATION);
}

// A name derived as ".ORN" finds the ".orn" file and the other way round.
TEST(OrientationFile, FoundInEitherCase)
{
    Scratch dir("qvorn");
    WriteAllText(dir.File("left.orn"), kSampleText);
    WriteAllText(dir.File("RIGHT.ORN"), kSampleText);
    CAerialPhoto p;
    EXPECT_EQ(p.LoadOrientation(dir.File("left.ORN")), 1);
    EXPECT_EQ(p.LoadOrientation(dir.File("RIGHT.orn")), 1);
    EXPECT_EQ(p.ReadOrientationFile(dir.File("Left.Orn")), 1);
    EXPECT_EQ(p.LoadOrientation(dir.File("lef.orn")), ORN_ERR_OPEN);
}

// ReadOrientationFile reads the values but leaves the matrices alone.
TEST(OrientationFile, ReadWithoutRebuild)
{
    Scratch dir("qvorn");
    const std::string path = dir.File("s.orn");
    WriteAllText(path, kSampleText);
    CAerialPhoto p;
    ASSERT_EQ(p.ReadOrientationFile(path), 1);
    EXPECT_DOUBLE_EQ(p.m_dFocal, 153.0);
    EXPECT_DOUBLE_EQ(p.m_mInterior[0][2], -114.91);
    EXPECT_EQ(p.m_mRotation[0][0], 0.0);
    EXPECT_EQ(p.m_mInteriorInv[0][0], 0.0);
    ASSERT_EQ(p.UpdateMatrices(), 1);
    EXPECT_NEAR(p.m_mRotation[0][0], std::cos(2.0 * kDeg) * std::cos(3.0 * kDeg), 1e-15);
}
