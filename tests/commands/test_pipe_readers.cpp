// Every reader of a file the user names refuses what is not a regular file.
// Opening a named pipe that has no writer waits for one for ever (and a pipe
// could feed data without end), so each reader is given such a pipe and must
// end with its own error, without opening it, and write nothing. The pipe's
// feeder waits in a blocking open for writing: a reader that opens the pipe
// ends that wait, and is seen; one that hangs fails the case after a time
// limit.
#include "CommandTestSupport.h"
#include "FlatPhotos.h"
#include "HeadlessTestSupport.h"
#include "RegionBed.h"

#include "commands/CommandDriver.h"
#include "commands/GridPoints.h"
#include "commands/ModelMerge.h"
#include "commands/TinCreation.h"
#include "dib/DibDoc.h"
#include "erdasimg/ErdasImage.h"
#include "geometry/GeomPolygon.h"
#include "imaging/ImgProcess.h"
#include "photogrammetry/AerialPhoto.h"
#include "photogrammetry/PhotoProject.h"
#include "photogrammetry/PlateDetection.h"
#include "photogrammetry/StereoPair.h"
#include "shell/QuorvaneDoc.h"
#include "tin/TIN.h"
#include "tin/TINPoints.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace qv;
using qvtest::CCommandFixture;
using qvtest::CFlatPhoto;
using qvtest::WriteFlatDem;

namespace {

// What a run ended with: its messages, one a line, then whether it reported
// a failure and what it wrote.
std::string Outcome(const HeadlessResult& r)
{
    // Builds the text that a headless run's outcome is compared by: the messages one to a line,
    // then "failure" or "no failure", then each written file after "; wrote ". A run that showed
    // one open error and wrote nothing gives "Open file p error!\nfailure".
    std::string s;
    for (const std::string& m : qvtest::CommandMessages(r))
        s += m + "\n";
    s += r.failures.empty() ? "no failure" : "failure";
    for (const std::string& w : r.written)
        s += "; wrote " + w;
    return s;
}

// Runs command nId headless with the answers in the order given, each parsed from its "kind=value"
// text such as "file=…", "dialog=ok" or "value=2". A text that does not parse fails the case with
// the parser's error. strTin is handed to the run as its TIN path and is empty by default.
std::string Run(int nId, const std::vector<std::string>& answers, const std::string& strTin = {})
{
    HeadlessRun run;
    run.nId = nId;
    run.strTinPath = strTin;
    for (const std::string& t : answers) {
        Expectation e;
        std::string error;
        EXPECT_TRUE(ParseCommandAnswer(t, e, error)) << error;
        run.answers.push_back(e);
    }
    // Only the outcome text is returned, so each case compares a whole run as one string.
    return Outcome(RunCommandHeadless(run));
}

// The messages an engine reader showed, one a line, then its status.
std::string Status(CScriptedUiGuard& ui, long long nStatus)
{
    // Serves readers called directly instead of through a command: the scripted UI guard holds the
    // messages they showed, and the numeric result follows. For example, OpenError(p) + "status
    // -1" reads "Open file p error!\nstatus -1".
    std::string s;
    for (const std::string& m : ui->Messages())
        s += m + "\n";
    return s + "status " + std::to_string(nStatus);
}

// Ends in a line break so that "failure" or "status N" can follow it directly.
std::string OpenError(const std::string& path) { return "Open file " + path + " error!\n"; }

// One reader under test. The pipe is made under its name before read runs, and expected is called
// only after the feed has ended.
struct PipeCase {
    std::string name;
    // The file name, in the fixture's folder, that is a pipe.
    std::string pipe;
    // Writes the reader's other inputs, runs it on the pipe and tells what
    // it ended with.
    std::function<std::string(CCommandFixture& fx, const std::string& pipe)> read;
    // What it must end with.
    std::function<std::string(CCommandFixture& fx, const std::string& pipe)> expected;
};

// Wraps a fixed expected outcome that depends on neither the fixture nor the pipe's path.
std::function<std::string(CCommandFixture&, const std::string&)> Text(const std::string& s)
{
    return [s](CCommandFixture&, const std::string&) { return s; };
}

// The synthetic region pair made small, and its answers.
qvtest::CRegionPairOptions SmallRegionPair()
{
    qvtest::CRegionPairOptions o;
    o.m_nCols = 320;
    o.m_nRows = 240;
    o.m_nCell = 50;
    return o;
}
// A single dialog answer whose fields are name=value pairs joined by semicolons. It names the
// pair's two images, the output points file and the maximum disparity.
const char kRegionInputs[] = "dialog=Left Image=rp_l.lan;Right Image=rp_r.lan;Matched Points=out.pts;Max Disparity=40";

std::vector<PipeCase> PipeCases()
{
    // The shared expectation is the reader's open error naming the pipe's full path, then a
    // reported failure, with nothing written.
    const auto openFailure = [](CCommandFixture&, const std::string& pipe) { return OpenError(pipe) + "failure"; };
    std::vector<PipeCase> cases = {
        // Rasters: LAN files, the GDAL road, the grids
        {"Show Image of a .tif", "image.tif",
         [](CCommandFixture&, const std::string& pipe) { return Run(32868, {"file=" + pipe}); }, openFailure},
        {"Show Image of a .lan", "image.lan",
         [](CCommandFixture&, const std::string& pipe) { return Run(32868, {"file=" + pipe}); }, openFailure},
        {"DEM to ASCII Grid", "dem.tif",
         [](CCommandFixture& fx, const std::string& pipe) {
             // The later answers cover the steps that follow the DEM. Because the pipe is refused
             // at the first answer, the outcome holds only its open error.
             return Run(32793, {"file=" + pipe, "file=" + fx.File("dem.asc"), "dialog=ok"});
         },
         openFailure},
        {"DEM to Points", "dem.lan",
         [](CCommandFixture& fx, const std::string& pipe) {
             return Run(32798, {"file=" + pipe, "file=" + fx.File("cells.pts"), "dialog=ok"});
         },
         openFailure},
        {"Create Orthophoto, the DEM", "flat.tif",
         [](CCommandFixture& fx, const std::string& pipe) {
             // The photo is a real file, so only the DEM, the first file answered, is the pipe.
             const std::string lan = CFlatPhoto{}.Write(fx.File("photo"));
             return Run(32873, {"file=" + pipe, "file=" + lan, "dialog=ok", "file=" + fx.File("ortho.lan")});
         },
         openFailure},
        {"Create Orthophoto, the orientation file", "photo.orn",
         [](CCommandFixture& fx, const std::string&) {
             // Here the pipe sits where the photo's orientation file is looked for. The run names
             // only the DEM and the photo. Dropping the photo ends the command before the
             // rectangle is asked, so no dialog answer is given.
             const std::string dem = WriteFlatDem(fx.File("flat.dem"), -100.0, 100.0, 100, 100, 2.0);
             const std::string lan = CFlatPhoto{}.Write(fx.File("photo"), ".ini");
             return Run(32873, {"file=" + dem, "file=" + lan});
         },
         // The photo is dropped: none is left, said before the rectangle is asked.
         Text("No photo can be used: none has a readable orientation file, a readable raster and a footprint on "
              "the ground!\nfailure")},
        {"ASCII Grid to DEM", "grid.asc",
         [](CCommandFixture& fx, const std::string& pipe) {
             // This converter reports the pipe with its own conversion message rather than the
             // open error.
             return Run(32869, {"file=" + pipe, "file=" + fx.File("grid.lan")});
         },
         Text("Conversion from ASCII Grid to DEM failed\nfailure")},
        {"ASCII Grid to TOPAZ", "grid.asc",
         [](CCommandFixture&, const std::string& pipe) { return Run(32817, {"file=" + pipe}); },
         Text("Conversion from ASCII Grid to TOPAZ failed\nfailure")},
        {"CErdasImage::OpenHeader", "header.tif",
         [](CCommandFixture&, const std::string& pipe) {
             // The guard gives the direct call a scripted UI, so that Status can read the messages
             // it showed.
             CScriptedUiGuard ui;
             CErdasImage img;
             return Status(ui, img.OpenHeader(pipe));
         },
         [](CCommandFixture&, const std::string& pipe) { return OpenError(pipe) + "status -1"; }},
        {"CErdasImage::ReadHeaderFile", "header.lan",
         [](CCommandFixture&, const std::string& pipe) {
             CScriptedUiGuard ui;
             CErdasImage img;
             return Status(ui, img.ReadHeaderFile(pipe));
         },
         [](CCommandFixture&, const std::string& pipe) { return OpenError(pipe) + "status -1"; }},
        {"CErdasImage::ReadFloatGrid", "grid.flt",
         [](CCommandFixture& fx, const std::string& pipe) {
             // The header beside the pipe describes a valid one-cell grid, so the reader moves on
             // to the data in grid.flt and must refuse that. The expected status -4 comes with no
             // message.
             qvtest::WriteAllText(fx.File("grid.hdr"), "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n");
             CScriptedUiGuard ui;
             CErdasImage img;
             return Status(ui, img.ReadFloatGrid(pipe));
         },
         Text("status -4")},

        // TINs and points
        {"Open a TIN", "site.tin",
         [](CCommandFixture&, const std::string& pipe) {
             CScriptedUiGuard ui;
             CQuorvaneDoc doc;
             // The document's boolean result is turned into status 1 or 0.
             return Status(ui, doc.OnOpenDocument(pipe) ? 1 : 0);
         },
         [](CCommandFixture&, const std::string& pipe) { return OpenError(pipe) + "status 0"; }},
        {"Create TIN", "points.pts",
         [](CCommandFixture& fx, const std::string& pipe) {
             return Run(32781, {"file=" + pipe, "file=" + fx.File("made.tin")});
         },
         Text("Open points file error!\n\nfailure")},
        {"Points(.pts) to DEM", "points.pts",
         [](CCommandFixture& fx, const std::string& pipe) {
             return Run(32799, {"file=" + pipe, "file=" + fx.File("points.dem")});
         },
         Text("Read points file error!\n\nfailure")},
        {"View/Change Points Head", "points.pts",
         [](CCommandFixture&, const std::string& pipe) { return Run(32813, {"file=" + pipe, "dialog=ok"}); },
         openFailure},
        {"Text Points(XYZ) to Bin", "xyz.txt",
         [](CCommandFixture& fx, const std::string& pipe) {
             return Run(32787, {"file=" + pipe, "file=" + fx.File("xyz.pts"), "value=2"});
         },
         Text("Failed to convert text file to binary\nfailure")},
        {"Show Points", "points.txt",
         [](CCommandFixture&, const std::string& pipe) { return Run(32889, {"file=" + pipe}); }, [](CCommandFixture&, const std::string& pipe) { return "Open point file " + pipe + " error!\nfailure"; }},
        {"TIN/Points Comparing, the points", "points.pts",
         [](CCommandFixture& fx, const std::string& pipe) {
             // The run is given the fixture's TIN, so only the points file is the pipe. The
             // expected text holds both the open error and the comparison's failure message.
             return Run(32773, {"file=" + pipe, "dialog=ok"}, fx.TinFile());
         },
         Text("Open file error!\n\nFailed to compare TIN/Points\nfailure")},
        {"TIN/Pts Compare(Batch), the list", "runs.txt",
         [](CCommandFixture&, const std::string& pipe) { return Run(32789, {"file=" + pipe}); }, openFailure},
        {"CTinPoints::LoadRegions, a mask", "area.msk",
         [](CCommandFixture&, const std::string& pipe) {
             CScriptedUiGuard ui;
             std::vector<CSelectRegion> regions;
             // LoadRegions reports the refusal by its status alone, -1, with no message.
             return Status(ui, CTinPoints::LoadRegions(pipe, &regions));
         },
         Text("status -1")},
        {"CTinPoints::LoadPointPairs", "pairs.txt",
         [](CCommandFixture&, const std::string& pipe) {
             CScriptedUiGuard ui;
             std::unique_ptr<CTinPoints> a, b;
             return Status(ui, CTinPoints::LoadPointPairs(pipe, &a, &b));
         },
         Text("status -1")},
        {"ReadPointsFileHeader", "grid.pts",
         [](CCommandFixture&, const std::string& pipe) {
             CScriptedUiGuard ui;
             PointsFileHeader h;
             return Status(ui, ReadPointsFileHeader(pipe, &h));
         },
         Text("status -1")},
        {"MergeModelFiles, the previous merged file", "merged.pts",
         [](CCommandFixture& fx, const std::string& pipe) {
             CScriptedUiGuard ui;
             // The pipe is named as the previous merged file, with one real points file to merge.
             // The expected message for this refusal is the write error naming the pipe.
             return Status(ui, MergeModelFiles(pipe, 1.0, 1.0, DRect(0.0, 0.0, 4.0, 4.0), {fx.PointsFile()}));
         },
         [](CCommandFixture&, const std::string& pipe) { return "Write file " + pipe + " error!\nstatus -1"; }},
        {"ReadBatchPairs", "batch.txt",
         [](CCommandFixture&, const std::string& pipe) {
             CScriptedUiGuard ui;
             std::vector<std::pair<std::string, std::string>> pairs;
             return Status(ui, ReadBatchPairs(pipe, pairs) ? 1 : 0);
         },
         Text("status 0")},

        // Vectors and regions
        {"Show Vector", "regions.vec",
         [](CCommandFixture&, const std::string& pipe) { return Run(32850, {"file=" + pipe}); }, [](CCommandFixture&, const std::string& pipe) { return "Open vector file " + pipe + " error!\nfailure"; }},
        {"CGeomPolygon::ReadVec", "regions.vec",
         [](CCommandFixture&, const std::string& pipe) {
             CScriptedUiGuard ui;
             CGeomPolygon set;
             return Status(ui, set.ReadVec(pipe));
         },
         Text("status -1")},

        // Photos: orientation, project, ground point and camera files
        {"CAerialPhoto::ReadOrientationFile", "photo.orn",
         [](CCommandFixture&, const std::string& pipe) {
             CScriptedUiGuard ui;
             CAerialPhoto photo;
             return Status(ui, photo.ReadOrientationFile(pipe));
         },
         Text("Orientation Parameters File Cannot be opened!\nstatus -1")},
        {"Import Project", "block.pj",
         [](CCommandFixture& fx, const std::string& pipe) {
             // An empty ground point file stands beside the project, so the pipe, the project
             // file, is the only bad input.
             qvtest::WriteAllText(fx.File("block.gpt"), "gpt\n0\n0\n");
             return Run(32807, {"file=" + pipe});
         },
         Text("Read Project File Error!\nfailure")},
        {"Bundle Adjustment, the project", "block.pj",
         [](CCommandFixture& fx, const std::string& pipe) {
             qvtest::WriteAllText(fx.File("block.gpt"), "gpt\n0\n0\n");
             // Bundle Adjustment reads the same kind of project file and must refuse it with the
             // same message.
             return Run(32915, {"file=" + pipe});
         },
         Text("Read Project File Error!\nfailure")},
        {"CPhotoProject::ReadGroundPoints", "block.gpt",
         [](CCommandFixture&, const std::string& pipe) {
             CScriptedUiGuard ui;
             CPhotoProject project;
             // ReadGroundPoints shows no message and returns -11.
             return Status(ui, project.ReadGroundPoints(pipe));
         },
         Text("status -11")},
        {"CPhotoProject::ReadCameraCalibration", "camera.cmr",
         [](CCommandFixture&, const std::string& pipe) {
             CScriptedUiGuard ui;
             CPhotoProject project;
             return Status(ui, project.ReadCameraCalibration(pipe));
         },
         Text("Open camera calibration file error!\nstatus -1")},
        {"CPlateDetector::ReadControlPoints", "ticks.txt",
         [](CCommandFixture&, const std::string& pipe) {
             CScriptedUiGuard ui;
             CPlateDetector plate;
             return Status(ui, plate.ReadControlPoints(pipe));
         },
         Text("status -1")},

        // Inputs the matching commands find beside their images
        {"Create Epipolar Images, the left image", "left.lan",
         [](CCommandFixture& fx, const std::string& pipe) {
             CFlatPhoto right;
             right.X = 20.0;
             const std::string lan = right.Write(fx.File("right"));
             // The left orientation file names the pipe as the left image and the real photo as
             // the right one. The run then answers the pipe as the left image.
             qvtest::WriteTextFile(fx.File("left.orn"), CFlatPhoto{}.Photo("left").OrientationText(pipe, lan));
             return Run(32784, {"file=" + pipe, "file=" + lan});
         },
         Text("Open Left Image error!\nfailure")},
        {"Zero_Crossing Point, the left zero-crossing raster", "left_0X.lan",
         [](CCommandFixture& fx, const std::string&) {
             // Both photos and the right zero-crossing raster are real. Only left_0X.lan, found
             // beside the left image, is the pipe.
             CFlatPhoto right;
             right.X = 20.0;
             CFlatPhoto{}.Write(fx.File("left"));
             right.Write(fx.File("right"));
             CFlatPhoto{}.Write(fx.File("right_0X"));
             return Run(32862,
                        {"dialog=Left Image=left.lan;Right Image=right.lan;Matched Points=out.pts", "value=-10"});
         },
         Text("Open file Zero-crossing file(s) error!\nfailure")},
        {"Regions, the region matches", "rp_l_MatchRegion.txt",
         [](CCommandFixture& fx, const std::string&) {
             // The region pair is written into the fixture's folder, and the command runs with its
             // match file taken by the pipe.
             qvtest::WriteRegionPair(qvtest::MakeRegionPair(SmallRegionPair()), fx.Dir());
             return Run(32849, {kRegionInputs});
         },
         // As with no such file: the matches are made afresh.
         [](CCommandFixture&, const std::string& pipe) {
             // The expectation is a second run after the pipe is removed, so the pipe must act as
             // a missing file would. This runs only after the feed has returned, so the removal
             // cannot disturb the check on the pipe.
             std::filesystem::remove(pipe);
             return Run(32849, {kRegionInputs});
         }},

        // Matches, features, bitmaps, the answers of a headless run
        {"CStereoPair::ReadMatchPairs", "pairs.mch",
         [](CCommandFixture&, const std::string& pipe) {
             CScriptedUiGuard ui;
             std::vector<CMatchPair> pairs;
             return Status(ui, CStereoPair::ReadMatchPairs(pipe, &pairs));
         },
         Text("status -1")},
        {"CImgProcess::ReadFeatures", "points.fea",
         [](CCommandFixture&, const std::string& pipe) {
             CScriptedUiGuard ui;
             std::vector<FeaturePoint> list;
             // ReadFeatures also shows the open error, which Status puts before its -1.
             return Status(ui, CImgProcess::ReadFeatures(pipe, &list));
         },
         [](CCommandFixture&, const std::string& pipe) { return OpenError(pipe) + "status -1"; }},
        {"CDibDoc::OnOpenDocument, a bitmap", "picture.bmp",
         [](CCommandFixture&, const std::string& pipe) {
             CScriptedUiGuard ui;
             CDibDoc doc;
             return Status(ui, doc.OnOpenDocument(pipe) ? 1 : 0);
         },
         Text("Failed to open document.\nstatus 0")},
        {"ReadCommandAnswers", "answers.txt",
         [](CCommandFixture&, const std::string& pipe) {
             CScriptedUiGuard ui;
             std::vector<std::string> answers;
             std::string error;
             // ReadCommandAnswers reports through its error text, not through a message, so that
             // text is appended after the status.
             return Status(ui, ReadCommandAnswers(pipe, answers, error) ? 1 : 0) + " " + error;
         },
         [](CCommandFixture&, const std::string& pipe) {
             return "status 0 cannot read the answers file " + pipe;
         }},
    };
    return cases;
}

} // namespace

// Each reader, given a pipe that has no writer, ends with its error: the
// pipe is never opened (the feeder, waiting in its open for writing, is not
// released), and nothing is written.
TEST(PipeReaders, EveryReaderRefusesAPipeWithoutOpeningIt)
{
    // Each case gets a new fixture, so its pipe and any files it writes sit in a folder of their
    // own.
    for (const PipeCase& c : PipeCases()) {
        SCOPED_TRACE(c.name);
        CCommandFixture fx;
        const std::string pipe = fx.File(c.pipe);
        std::string outcome;
        bool bOpened = false;
        // The feeder blocks in its open for writing while read runs. Had a reader opened the pipe,
        // the feeder would send "0 0 0\n" and set bOpened. A reader that hangs fails the case once
        // the time limit of 10 passes.
        const std::size_t nWritten = qvtest::FeedPipeWhileReading(
            pipe, "0 0 0\n", [&] { outcome = c.read(fx, pipe); }, &bOpened, 10);
        EXPECT_FALSE(bOpened);
        // With zero bytes fed, nothing reached any reader through the pipe.
        EXPECT_EQ(nWritten, 0u);
        // expected is called only now, after the feed has returned. The region case depends on
        // this order when it removes the pipe and runs again.
        EXPECT_EQ(outcome, c.expected(fx, pipe));
    }
}
