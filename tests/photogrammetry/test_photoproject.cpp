// Photo project, ground point and camera files: what a good project builds,
// every reader fault as a small file, and the test bed's block read back
// through the files the reader writes.
#include "photogrammetry/PhotoProject.h"

#include "platform/ScriptedInteraction.h"

#include "QvTestSupport.h"
#include "TestBed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using qvtest::Scratch;

namespace {

// A small project: one strip of two photos, two control points and a pass
// point on the ground, measurements of two new pass points and a new
// control point. Every line is unique, so a case can replace one.
struct CSmallProject {
    // Header word and control count; each point is a "name code" line, an X Y Z line and a line of
    // three per-axis values (c2's third, 0.7, is read back as m_dAxis[2]), then the pass count and
    // its points in the same form.
    std::string gpt = "GPT\n"
                      "2\n"
                      "c1 3\n100.0 200.0 10.0\n1.0 1.0 1.0\n"
                      "c2 4\n300.0 200.0 12.0\n0.5 0.6 0.7\n"
                      "1\n"
                      "p9 3\n200.0 250.0 11.0\n1.0 1.0 1.0\n";
    // After FIDUCIALS comes an id-0 line read as the principal point (m_dX0, m_dY0), then one "id
    // x y" line per mark, then an id with five values.
    std::string camera = "CAM Test\n"
                         "FOCAL 153.0\n"
                         "FIDUCIALS 2\n"
                         "0 0.01 -0.02\n"
                         "0 -110.0 110.0\n"
                         "1 110.0 -110.0\n"
                         "9 0.0 1.1 2.2 3.3 4.4\n";
    // CAMERA stands for the camera file's path, DIR for the folder.
    std::string project = "PRJ\ninfo-word\nCAMERA\n"
                          "152.5 5.0 6.0 7.0 8.0\n"
                          "1\n"
                          "2 stripA\n"
                          "DIR/img1.lan ph1\n"
                          "DIR/img2.lan ph2\n"
                          "2 1 1 ph1\n0 10.0 20.0\n1 1000.0 1100.0\n"
                          "0.2\n0.0\n-115.0\n0.0\n-0.2\n115.0\n"
                          "2 1\np1 100.0 200.0\np2 300.0 400.0\nc1 500.0 600.0\n"
                          "2 1 2 ph2\n0 11.0 21.0\n1 1001.0 1101.0\n"
                          "0.21\n0.0\n-115.5\n0.0\n-0.21\n115.5\n"
                          "1 1\np1 110.0 210.0\ncX 700.0 800.0\n"
                          "0 1 1 ph1\n9 9 9 9 9 9\n1.0 2.0 3.0 1000.0 2000.0 1500.0\n"
                          "0 1 2 ph2\n8 8 8 8 8 8\n1.5 2.5 180.0 1100.0 2000.0 1500.0\n";
};

// Only the first occurrence is replaced; a missing pattern fails the test and returns the string
// unchanged.
std::string Replaced(std::string s, const std::string& from, const std::string& to)
{
    const std::size_t k = s.find(from);
    EXPECT_NE(k, std::string::npos) << from;
    if (k != std::string::npos)
        s.replace(k, from.size(), to);
    return s;
}

// The three files in the folder; the project's path.
std::string WriteSmall(const Scratch& dir, const CSmallProject& p)
{
    // The ground point file is named blk.gpt because the reader takes the project path up to its
    // last '.' and adds ".gpt".
    const std::string cam = dir.File("cam.txt");
    qvtest::WriteAllText(dir.File("blk.gpt"), p.gpt);
    qvtest::WriteAllText(cam, p.camera);
    // The project text is a header word, an info word, the camera path, a line of the focal length
    // and four camera values, and a strip count. Then come each strip's "count name" line and one
    // "path name" line per photo. Measurement blocks follow, each "marks strip photo name", with
    // mark lines, six affine values, a "pass control" count line and that many name lines. Last
    // are orientation blocks "0 strip photo name", each with a first line and the used line of
    // omega, phi, kappa in degrees and Xs, Ys, Zs.
    std::string text = p.project;
    // "DIR/img1" is replaced without its ".lan", so each image path lands in the scratch folder
    // and its orientation file is written beside it.
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"CAMERA", cam}, {"DIR/img1", dir.File("img1")},
                                   {"DIR/img2", dir.File("img2")}})
        if (const std::size_t k = text.find(from); k != std::string::npos)
            text.replace(k, from.size(), to);
    qvtest::WriteAllText(dir.File("blk.pj"), text);
    return dir.File("blk.pj");
}

} // namespace

// ReadProject returns 1 on success; m_strName is the prefix of the pass point list, here
// run_PassPt.txt.
TEST(PhotoProject, ReadsASmallProject)
{
    Scratch dir;
    // The guard records every message box; a good project raises none.
    qv::CScriptedUiGuard ui;
    CPhotoProject prj;
    prj.m_strName = dir.File("run");
    ASSERT_EQ(prj.ReadProject(WriteSmall(dir, CSmallProject())), 1);
    EXPECT_TRUE(ui->Messages().empty());

    EXPECT_EQ(prj.m_nStrips, 1);
    EXPECT_EQ(prj.m_nPhotos, 2);
    EXPECT_STREQ(prj.m_szInfo, "info-word");
    EXPECT_EQ(prj.m_vStripNames, std::vector<std::string>{"stripA"});
    // The project's camera line replaces the camera file's focal length and values.
    EXPECT_EQ(prj.m_dFocal, 152.5);
    // Camera values 0 and 3 are the first and last of "5.0 6.0 7.0 8.0" on the project line.
    EXPECT_EQ(prj.m_dCamera[0], 5.0);
    EXPECT_EQ(prj.m_dCamera[3], 8.0);
    EXPECT_EQ(prj.m_dX0, 0.01);
    EXPECT_EQ(prj.m_dY0, -0.02);
    EXPECT_EQ(prj.m_nFiducials, 2);
    EXPECT_EQ(prj.m_ptFiducials[1].x, 110.0);

    // Ground points: the file's two control and one pass point, then the
    // measured names it lacks (two pass points and one control point), each
    // counted as a pass point.
    ASSERT_EQ(prj.m_vGroundPoints.size(), 6u);
    // The file's points keep their order, then new names follow in the order measured: p1 and p2
    // from photo 1, cX from photo 2.
    const char* names[] = {"c1", "c2", "p9", "p1", "p2", "cX"};
    const char types[] = {'c', 'c', 'p', 'p', 'p', 'c'};
    for (int k = 0; k < 6; ++k) {
        EXPECT_STREQ(prj.m_vGroundPoints[std::size_t(k)].m_szName, names[k]);
        EXPECT_EQ(prj.m_vGroundPoints[std::size_t(k)].m_cType, types[k]);
    }
    // m_nControl counts only the file's two control points; the four pass points are p9, p1, p2
    // and cX, though cX keeps type 'c'.
    EXPECT_EQ(prj.m_nControl, 2);
    EXPECT_EQ(prj.m_nPass, 4);
    EXPECT_EQ(prj.m_vGroundPoints[1].m_nCode, 4);
    EXPECT_EQ(prj.m_vGroundPoints[1].m_dAxis[2], 0.7);
    EXPECT_TRUE(prj.m_vGroundPoints[3].IsUnknown());
    // p1, measured in both photos: one pass point entry, two measurements.
    ASSERT_EQ(prj.m_vPassPoints.size(), 2u);
    // Only measured 'p' names enter the pass list, once each, with the pixel of their first
    // measurement.
    EXPECT_STREQ(prj.m_vPassPoints[0].m_szName, "p1");
    EXPECT_EQ(prj.m_vPassPoints[0].m_ptPixel.x, 100.0);
    const CGroundPoint& p1 = prj.m_vGroundPoints[3];
    // Strip and photo are zero-based; p1 is index 0 in each photo's measurement list.
    EXPECT_EQ(p1.m_vStrips, (std::vector<int>{0, 0}));
    EXPECT_EQ(p1.m_vPhotos, (std::vector<int>{0, 1}));
    EXPECT_EQ(p1.m_vMeasurements, (std::vector<int>{0, 0}));
    EXPECT_EQ(prj.m_vGroundPoints[0].m_vMeasurements, std::vector<int>{2});   // c1: third of photo 1

    // GetPhoto takes a zero-based strip and photo and gives nullptr outside either range.
    const CAerialPhoto* a = prj.GetPhoto(0, 0);
    const CAerialPhoto* b = prj.GetPhoto(0, 1);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(prj.GetPhoto(0, 2), nullptr);
    EXPECT_EQ(prj.GetPhoto(1, 0), nullptr);
    EXPECT_EQ(prj.GetPhoto(-1, 0), nullptr);
    EXPECT_EQ(a->m_strName, "ph1");
    EXPECT_EQ(a->m_nFiducials, 2);
    EXPECT_EQ(a->m_ptFiducials[1].y, 1100.0);
    ASSERT_EQ(a->m_vMeasurements.size(), 3u);
    // Photo 1's third measurement is c1, linked to ground point 0.
    EXPECT_EQ(a->m_vMeasurements[2].m_cType, 'c');
    EXPECT_EQ(a->m_vMeasurements[2].m_nGroundIndex, 0);
    // Interior: the affine less the principal point, row 2 (0, 0, -f).
    EXPECT_DOUBLE_EQ(b->m_mInterior[0][0], 0.21);
    // -115.5 less x0 0.01 gives -115.51; 115.5 less y0 -0.02 gives 115.52.
    EXPECT_DOUBLE_EQ(b->m_mInterior[0][2], -115.5 - 0.01);
    EXPECT_DOUBLE_EQ(b->m_mInterior[1][2], 115.5 + 0.02);
    EXPECT_EQ(b->m_mInterior[2][2], -152.5);
    // The second orientation line is used; degrees become radians.
    EXPECT_DOUBLE_EQ(b->m_dKappa, 3.141592653589793);
    EXPECT_DOUBLE_EQ(a->m_dOmega, 1.0 / 180.0 * 3.141592653589793);
    // Xs is copied from the used line without conversion.
    EXPECT_EQ(a->m_dXs, 1000.0);
    EXPECT_EQ(b->m_dFocal, 152.5);

    // Files written: each photo's orientation file (image path to its last
    // '.' plus "orn") and the pass point list.
    CAerialPhoto back;
    // Kappa is compared within a tolerance, Xs exactly.
    ASSERT_EQ(back.LoadOrientation(dir.File("img2.orn")), 1);
    EXPECT_NEAR(back.m_dKappa, b->m_dKappa, 1e-8);
    EXPECT_EQ(back.m_dXs, 1100.0);
    // rfind at position 0 checks that the file begins with this header, naming the image path and
    // "RightPhoto" for the strip's second photo.
    EXPECT_EQ(qvtest::ReadAllText(dir.File("img2.orn")).rfind("ORIENTATION " + dir.File("img2.lan") + " RightPhoto\n", 0),
              0u);
    // p1 appears once with its photo 1 pixel; c1 and cX are not listed.
    EXPECT_EQ(qvtest::ReadAllText(dir.File("run_PassPt.txt")), "p1, 100., 200.\np2, 300., 400.\n");
}

// Only the second orientation line is used, so a short or empty first line still reads.
TEST(PhotoProject, ToleratesAShortFirstOrientationLine)
{
    Scratch dir;
    CSmallProject p;
    p.project = Replaced(p.project, "9 9 9 9 9 9\n", "9 9\n");
    p.project = Replaced(p.project, "8 8 8 8 8 8\n", "\n");   // an empty one
    CPhotoProject prj;
    prj.m_strName = dir.File("run");
    ASSERT_EQ(prj.ReadProject(WriteSmall(dir, p)), 1);
    // Xs 1100 comes from photo 2's used line.
    EXPECT_EQ(prj.GetPhoto(0, 1)->m_dXs, 1100.0);
}

// Every fault of the three files: the code, and a project left as it was
// with nothing written.
TEST(PhotoProject, RefusesEveryFaultyFile)
{
    struct Case {
        const char* what;
        int file;   // 0 ground points, 1 camera, 2 project
        const char* from;
        const char* to;
        int expected;
    };
    // Codes by stage: -12 ground point file, -2 camera file, -22 project header and strips, -23
    // measurement and orientation blocks.
    const Case cases[] = {
        {"gpt: control line with only the name", 0, "c2 4\n", "c2\n", -12},
        {"gpt: name of 15 characters", 0, "c2 4", "c23456789012345 4", -12},
        {"gpt: negative count", 0, "GPT\n2\n", "GPT\n-2\n", -12},
        {"gpt: short per-axis line", 0, "0.5 0.6 0.7\n", "0.5 0.6\n", -12},
        {"gpt: no pass count", 0, "1\np9 3\n200.0 250.0 11.0\n1.0 1.0 1.0\n", "", -12},
        {"gpt: a value that is no number", 0, "300.0 200.0 12.0", "300.0 x 12.0", -12},
        {"camera: no focal length", 1, "FOCAL 153.0\n", "FOCAL\n", -2},
        {"camera: nine fiducial marks", 1, "FIDUCIALS 2", "FIDUCIALS 9", -2},
        {"camera: negative mark count", 1, "FIDUCIALS 2", "FIDUCIALS -1", -2},
        {"camera: mark id 8", 1, "1 110.0 -110.0", "8 110.0 -110.0", -2},
        {"camera: short principal point line", 1, "0 0.01 -0.02\n", "0 0.01\n", -2},
        {"camera: short last line", 1, "9 0.0 1.1 2.2 3.3 4.4\n", "9 0.0 1.1 2.2\n", -2},
        {"project: short camera values", 2, "152.5 5.0 6.0 7.0 8.0\n", "152.5 5.0\n", -22},
        {"project: no strips", 2, "8.0\n1\n2 stripA", "8.0\n0\n2 stripA", -22},
        {"project: strip count that is no number", 2, "2 stripA\n", "two stripA\n", -22},
        {"project: strip of no photos", 2, "2 stripA\n", "0 stripA\n", -22},
        {"project: more photos than lines", 2, "2 stripA\n", "2000000000 stripA\n", -22},
        {"project: image path of 256 characters", 2, "DIR/img1.lan ph1",
         "DIR/img1.lanxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx ph1",
         -23},
        {"project: strip 2 of 1 in a measurement block", 2, "2 1 2 ph2\n0 11.0", "2 2 2 ph2\n0 11.0", -23},
        {"project: photo 3 of 2 in a measurement block", 2, "2 1 2 ph2\n0 11.0", "2 1 3 ph2\n0 11.0", -23},
        {"project: two measurement blocks of one photo", 2, "2 1 2 ph2\n0 11.0", "2 1 1 ph2\n0 11.0", -23},
        {"project: nine fiducial marks", 2, "2 1 1 ph1\n", "9 1 1 ph1\n", -23},
        {"project: mark id 8", 2, "1 1000.0 1100.0", "8 1000.0 1100.0", -23},
        {"project: short affine", 2, "0.21\n0.0\n-115.5\n0.0\n-0.21\n115.5\n", "0.21\n0.0\n-115.5\n0.0\n", -23},
        {"project: negative measurement count", 2, "2 1\np1", "-2 1\np1", -23},
        {"project: short measurement line", 2, "p2 300.0 400.0", "p2 300.0", -23},
        {"project: point name of 15 characters", 2, "p2 300.0 400.0", "p23456789012345 300.0 400.0", -23},
        {"project: two orientation blocks of one photo", 2, "0 1 2 ph2\n8", "0 1 1 ph2\n8", -23},
        {"project: photo 0 in an orientation block", 2, "0 1 2 ph2\n8", "0 1 0 ph2\n8", -23},
        {"project: short used orientation line", 2, "1.5 2.5 180.0 1100.0 2000.0 1500.0\n",
         "1.5 2.5 180.0 1100.0\n", -23},
        {"project: an affine that cannot be inverted", 2, "0.2\n0.0\n-115.0\n0.0\n-0.2\n", "0.0\n0.0\n-115.0\n0.0\n0.0\n",
         -23},
        {"project: no orientation blocks", 2, "0 1 1 ph1\n9 9 9 9 9 9\n1.0 2.0 3.0 1000.0 2000.0 1500.0\n", "", -23},
    };
    // Each case starts from a fresh folder and project, changing only the file that texts selects.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch dir;
        CSmallProject p;
        std::string* texts[] = {&p.gpt, &p.camera, &p.project};
        *texts[c.file] = Replaced(*texts[c.file], c.from, c.to);
        const std::string path = WriteSmall(dir, p);
        qv::CScriptedUiGuard ui;
        CPhotoProject prj;
        prj.m_strName = dir.File("run");
        // A refused read shows no message, keeps no photos or ground points, and writes neither
        // orientation nor pass point files.
        EXPECT_EQ(prj.ReadProject(path), c.expected);
        EXPECT_TRUE(ui->Messages().empty());
        EXPECT_EQ(prj.m_nPhotos, 0);
        EXPECT_TRUE(prj.m_vGroundPoints.empty());
        EXPECT_TRUE(prj.m_pppPhotos.empty());
        EXPECT_FALSE(std::filesystem::exists(dir.File("img1.orn")));
        EXPECT_FALSE(std::filesystem::exists(dir.File("run_PassPt.txt")));
    }
}

// -11 means no ground point file, -21 no project file, and -1 no camera file, the last with an
// OK/Cancel message.
TEST(PhotoProject, MissingFilesGiveTheirCodes)
{
    Scratch dir;
    const std::string path = WriteSmall(dir, CSmallProject());
    {
        // The ground point file is read first: the project path to its last
        // '.' plus ".gpt".
        std::filesystem::rename(dir.File("blk.gpt"), dir.File("blk.x.gpt"));
        CPhotoProject prj;
        EXPECT_EQ(prj.ReadProject(path), -11);
        std::filesystem::rename(dir.File("blk.x.gpt"), dir.File("blk.gpt"));
    }
    {
        CPhotoProject prj;
        // The path is cut at its last '.', so the reader looks for blk.gpt.gpt.
        EXPECT_EQ(prj.ReadProject(dir.File("blk.gpt.pj")), -11) << "the .gpt of blk.gpt.pj is blk.gpt.gpt";
        qvtest::WriteAllText(dir.File("other.gpt"), CSmallProject().gpt);
        // other.pj does not exist, but other.gpt does: the ground points are read before the
        // project file is opened.
        EXPECT_EQ(prj.ReadProject(dir.File("other.pj")), -21);
    }
    {
        std::filesystem::remove(dir.File("cam.txt"));
        qv::CScriptedUiGuard ui;
        CPhotoProject prj;
        EXPECT_EQ(prj.ReadProject(path), -1);
        ASSERT_EQ(ui->Transcript().size(), 1u);
        EXPECT_EQ(ui->Transcript()[0].text, "Open camera calibration file error!");
        EXPECT_EQ(ui->Transcript()[0].type, qv::MB_OKCANCEL);
    }
    // ReadGroundPoints alone keeps the file's three points, with no measured names added.
    CPhotoProject prj;
    EXPECT_EQ(prj.ReadGroundPoints(dir.File("none.gpt")), -11);
    EXPECT_EQ(prj.ReadGroundPoints(dir.File("blk.gpt")), 1);
    EXPECT_EQ(prj.m_vGroundPoints.size(), 3u);
}

// Models are neighbouring photo pairs within a strip: 3 photos give 2 models and 2 give 1, so 3 in
// all. Each name joins the two file names after their last '/' or '\\' with three spaces.
TEST(PhotoProject, ModelListOfTwoStrips)
{
    // Strips of 3 and 2 photos, no measurements.
    Scratch dir;
    CSmallProject p;
    p.gpt = "GPT\n0\n0\n";
    std::string text = "PRJ\ninfo\nCAMERA\n153 0 0 0 0\n2\n3 s1\n2 s2\n";
    const char* images[] = {"a\\b\\one.lan", "C:\\x\\two.lan", "three", "dir/four.tif", "five.lan"};
    for (int k = 0; k < 5; ++k)
        text += std::string(images[k]) + " n" + std::to_string(k) + "\n";
    for (int pass = 0; pass < 2; ++pass)
        for (int k = 0; k < 5; ++k) {
            // One-based strip and photo: k 0 to 2 map to strip 1, photos 1 to 3; k 3 and 4 map to
            // strip 2, photos 1 and 2.
            const int s = k < 3 ? 1 : 2, i = k < 3 ? k + 1 : k - 2;
            // Pass 0 writes measurement blocks with no marks, an affine and "0 0" counts; pass 1
            // writes orientation blocks with an empty first line.
            if (pass == 0)
                text += "0 " + std::to_string(s) + " " + std::to_string(i) + " x\n0.2\n0\n-115\n0\n-0.2\n115\n0 0\n";
            else
                text += "0 " + std::to_string(s) + " " + std::to_string(i) + " x\n\n0 0 0 1 2 750\n";
        }
    p.project = text;
    const std::string path = WriteSmall(dir, p);
    std::filesystem::create_directories(dir.Path() / "dir");
    // Relative image paths give relative orientation files. The old folder is restored before any
    // assertion, so a failure cannot leave it changed.
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());   // the relative .orn files land here
    CPhotoProject prj;
    prj.m_strName = dir.File("m");
    const int r = prj.ReadProject(path);
    std::filesystem::current_path(old);
    ASSERT_EQ(r, 1);
    // BuildModelList works from the strips of a project already read.
    ASSERT_EQ(prj.BuildModelList(), 1);
    EXPECT_EQ(prj.m_vModelNames, (std::vector<std::string>{"one.lan   two.lan", "two.lan   three", "four.tif   five.lan"}));
    struct {
        int model, strip, first;
    } const want[] = {{0, 0, 0}, {1, 0, 1}, {2, 1, 0}};
    for (const auto& w : want) {
        int s = -9, f = -9;
        // Model 2 is the first model of the second strip: strip 1, first photo 0.
        EXPECT_EQ(prj.ModelToStripPhoto(w.model, &s, &f), 1);
        EXPECT_EQ(s, w.strip);
        EXPECT_EQ(f, w.first);
    }
    // A model outside 0 to 2 returns -1 and leaves the outputs untouched.
    for (int model : {3, -1, 100}) {
        int s = -9, f = -9;
        EXPECT_EQ(prj.ModelToStripPhoto(model, &s, &f), -1);
        EXPECT_EQ(s, -9);
    }
    // "three" has no '.': its orientation file is "three.orn".
    EXPECT_TRUE(std::filesystem::exists(dir.File("three.orn")));
}

// The image path ends in ".orn", so its orientation file would be the image itself.
TEST(PhotoProject, OrientationFileNotWrittenOverAnInput)
{
    Scratch dir;
    CSmallProject p;
    p.project = Replaced(p.project, "DIR/img2.lan ph2", "DIR/img2.orn ph2");
    const std::string path = WriteSmall(dir, p);
    qvtest::WriteAllText(dir.File("img2.orn"), "the image");
    qv::CScriptedUiGuard ui;
    CPhotoProject prj;
    prj.m_strName = dir.File("run");
    // The read still succeeds: only that photo's file is skipped, with one message, and img1.orn
    // is still written.
    ASSERT_EQ(prj.ReadProject(path), 1);
    EXPECT_EQ(qvtest::ReadAllText(dir.File("img2.orn")), "the image");
    EXPECT_EQ(ui->Messages(), std::vector<std::string>{"Orientation Parameters File Cannot be opened for writing!"});
    EXPECT_TRUE(std::filesystem::exists(dir.File("img1.orn")));
}

TEST(PhotoProject, DumpsGroundPoints)
{
    Scratch dir;
    CPhotoProject prj;
    prj.m_strName = dir.File("run");
    ASSERT_EQ(prj.ReadProject(WriteSmall(dir, CSmallProject())), 1);
    // A point of type 'x' is dumped as deleted, with its coordinates kept.
    prj.m_vGroundPoints[2].m_cType = 'x';
    std::string s;
    EXPECT_EQ(prj.DumpGroundPoints(s), 1);
    // The compare stops at p1, covering the file's three points. Only c1, which is measured, has a
    // third line.
    EXPECT_EQ(s.substr(0, s.find("p1, ")), "c1, c\n100., 200., 10.\n1, 1\n"
                                           "c2, c\n300., 200., 12.\n"
                                           "p9, This point was deleted\n200., 250., 11.\n");
}

// The test bed's block: what the reader builds equals the writer's truth,
// and the orientation files it writes reproduce the bed's projections.
TEST(PhotoProject, TestBedBlockThroughItsFiles)
{
    // The bed's truth is written as files, read back through the reader, and compared point by
    // point.
    Scratch dir;
    const qvtest::CTestBed bed;
    const qvtest::CTestProject truth = bed.MakeProject();
    const qvtest::CProjectFiles files = truth.Write(dir.Path().string(), "block");
    CPhotoProject prj;
    prj.m_strName = dir.File("block");
    ASSERT_EQ(prj.ReadProject(files.m_strProject), 1);
    ASSERT_EQ(prj.m_nPhotos, bed.PhotoCount());
    EXPECT_EQ(prj.m_nControl, truth.ControlCount());
    EXPECT_EQ(prj.m_nPass, truth.PassCount());
    EXPECT_EQ(static_cast<int>(prj.m_vPassPoints.size()), truth.PassCount());
    // CountObservations is static and takes the project by pointer.
    EXPECT_EQ(CPhotoProject::CountObservations(&prj), truth.MeasurementCount());

    // Every point's measurements, by name.
    std::map<std::string, const CGroundPoint*> byName;
    // The pointers into m_vGroundPoints stay valid because the vector is not changed afterwards.
    for (const CGroundPoint& g : prj.m_vGroundPoints)
        byName[g.m_szName] = &g;
    int nThree = 0;
    for (const qvtest::CProjectPoint& pt : truth.m_vPoints) {
        ASSERT_EQ(byName.count(pt.m_strName), 1u) << pt.m_strName;
        const CGroundPoint& g = *byName[pt.m_strName];
        EXPECT_EQ(g.m_cType, pt.m_cType);
        ASSERT_EQ(g.m_vPhotos.size(), pt.m_vMeas.size());
        // The bed counts strips and photos from 1, the reader from 0.
        nThree += pt.m_vMeas.size() >= 3;
        for (std::size_t k = 0; k < pt.m_vMeas.size(); ++k) {
            const qvtest::CTestPhoto& tp = bed.Photo(pt.m_vMeas[k].m_nPhoto);
            EXPECT_EQ(g.m_vStrips[k], tp.m_nStrip - 1);
            EXPECT_EQ(g.m_vPhotos[k], tp.m_nIndex - 1);
            // g.m_vMeasurements[k] is the index into that photo's measurement list.
            const CImagePoint& m = prj.GetPhoto(g.m_vStrips[k], g.m_vPhotos[k])
                                       ->m_vMeasurements[std::size_t(g.m_vMeasurements[k])];
            EXPECT_STREQ(m.m_szName, pt.m_strName.c_str());
            EXPECT_NEAR(m.m_ptPixel.x, pt.m_vMeas[k].m_dCol, 1e-9);
        }
        if (pt.m_cType == 'c') {
            // Only control points have a Z worth comparing.
            EXPECT_NEAR(g.m_dZ, pt.m_P.z, 1e-9);
        }
    }
    EXPECT_GT(nThree, 10) << "points seen in three photos or more";

    // The written orientation files reproduce the bed's projections.
    for (int i = 0; i < bed.PhotoCount(); ++i) {
        CAerialPhoto photo;
        ASSERT_EQ(photo.LoadOrientation(files.m_vOrn[std::size_t(i)]), 1);
        double worst = 0.0;
        for (const qvtest::CTargetObs& o : bed.ObserveTargets(i)) {
            double col, row;
            ASSERT_EQ(photo.GroundToPixel(o.m_P.x, o.m_P.y, o.m_P.z, &col, &row), 1);
            worst = std::max(worst, std::hypot(col - o.m_dCol, row - o.m_dRow));
        }
        EXPECT_LT(worst, 0.01) << bed.Photo(i).m_strName;
    }
}
