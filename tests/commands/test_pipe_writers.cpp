// A command's outputs under fixed or derived names (the logs, the traces and
// rasters in the working folder, the files beside an input) never wait on a
// named pipe of that name. Opening a pipe for writing waits for a reader
// for ever; each output is written to a new file that replaces whatever
// held the name once it is complete, so a pipe is replaced without being
// opened, within the run's time limit, and the run writes what it writes
// without the pipe. A thread per pipe waits in a blocking open for reading
// (and drains what comes): a writer that opens the pipe ends that wait, and
// is seen.
#include "CommandTestSupport.h"
#include "FlatPhotos.h"
#include "HeadlessTestSupport.h"
#include "ImageTestSupport.h"

#include "commands/CommandDriver.h"
#include "erdasimg/ErdasImage.h"
#include "platform/Runtime.h"

#include "TestBed.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace qv;
using qvtest::CCommandFixture;
using qvtest::CFlatPhoto;

namespace fs = std::filesystem;

namespace {

// Makes a named pipe at each path and runs write() while a thread per pipe
// is its reader: it waits in a blocking open of the pipe itself (through a
// handle kept on it, so a file put in its place is never opened instead),
// reads what comes until the writer closes, and waits again. Once write()
// has returned, the readers still waiting are woken by a signal (no
// SA_RESTART: the open ends with EINTR). Returns, per path, whether a
// writer opened the pipe. write() runs on a thread of its own: if it has
// not returned within nLimitSeconds the case fails (no measure of speed: a
// writer that waits), and the run is ended should it still not return after
// as long again.
std::vector<bool> WriteWhilePipesWait(const std::vector<std::string>& paths, const std::function<void()>& write,
                                      int nLimitSeconds = 10)
{
    const auto previousPipe = ::signal(SIGPIPE, SIG_IGN);
    struct sigaction wake {}, previousWake {};
    wake.sa_handler = &qvtest::WakeFromPipeOpen;
    sigemptyset(&wake.sa_mask);
    ::sigaction(SIGUSR1, &wake, &previousWake);

    struct CReader {
        int nHandle = -1;
        std::atomic<bool> bOpened{false};
        std::atomic<bool> bDone{false};
        std::thread thread;
    };
    std::atomic<bool> bStop{false};
    std::vector<std::unique_ptr<CReader>> readers;
    for (const std::string& path : paths) {
        auto r = std::make_unique<CReader>();
        if (::mkfifo(path.c_str(), 0600) != 0)
            ADD_FAILURE() << "cannot make the pipe " << path;
        else
            r->nHandle = ::open(path.c_str(), O_PATH | O_CLOEXEC);
        if (r->nHandle >= 0) {
            CReader* p = r.get();
            p->thread = std::thread([p, &bStop] {
                const std::string self = "/proc/self/fd/" + std::to_string(p->nHandle);
                char buffer[4096];
                while (!bStop) {
                    const int fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
                    if (fd < 0)
                        continue;
                    p->bOpened = true;
                    while (::read(fd, buffer, sizeof buffer) > 0) {
                    }
                    ::close(fd);
                }
                p->bDone = true;
            });
        } else {
            r->bDone = true;
        }
        readers.push_back(std::move(r));
    }

    auto writing = std::async(std::launch::async, write);
    if (writing.wait_for(std::chrono::seconds(nLimitSeconds)) != std::future_status::ready) {
        ADD_FAILURE() << "the run has not ended within " << nLimitSeconds << " s";
        if (writing.wait_for(std::chrono::seconds(nLimitSeconds)) != std::future_status::ready) {
            std::fprintf(stderr, "a writer of a pipe hangs: run ended\n");
            std::fflush(nullptr);
            std::_Exit(1);
        }
    }
    writing.get();

    bStop = true;
    std::vector<bool> opened;
    for (const auto& r : readers) {
        while (!r->bDone) {
            ::pthread_kill(r->thread.native_handle(), SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (r->thread.joinable())
            r->thread.join();
        if (r->nHandle >= 0)
            ::close(r->nHandle);
        opened.push_back(r->bOpened);
    }
    ::sigaction(SIGUSR1, &previousWake, nullptr);
    ::signal(SIGPIPE, previousPipe);
    return opened;
}

// What a run ended with: how it ran, its messages, whether it reported a
// failure and the files it wrote.
std::string Outcome(const HeadlessResult& r)
{
    std::string s = r.strUnanswered + r.strStopped;
    for (const std::string& p : r.problems)
        s += p + "\n";
    for (const std::string& m : qvtest::CommandMessages(r))
        s += m + "\n";
    s += r.failures.empty() ? "no failure" : "failure";
    for (const std::string& w : r.written)
        s += "; wrote " + w;
    return s;
}

// A one-band byte LAN raster of one grey with a cell size.
std::string WriteBlankLan(const std::string& path, int nCols, int nRows, double dCell)
{
    CErdasImage out;
    LanHeader h = *out.GetHeader();
    h.IPACK = LAN_U8;
    h.NBANDS = 1;
    h.ICOLS = nCols;
    h.IROWS = nRows;
    h.XCELL = float(dCell);
    h.YCELL = -float(dCell);
    EXPECT_EQ(out.CreateFromHeader(&h, false), 1);
    std::memset(out.GetBands()[0], 215, std::size_t(nCols) * std::size_t(nRows));
    EXPECT_GE(out.WriteImage(path), 0);
    return path;
}

// Text lines "id, x, y" of five points under x' = s x + dx, y' = s y + dy.
std::string FeaturePoints(double s, double dx, double dy)
{
    std::ostringstream os;
    const double xy[5][2] = {{0, 0}, {10, 0}, {0, 10}, {10, 10}, {3, 7}};
    for (int i = 0; i < 5; ++i)
        os << i << ", " << s * xy[i][0] + dx << ", " << s * xy[i][1] + dy << "\n";
    return os.str();
}

struct WriterCase {
    std::string name;
    int nId;
    // Writes the inputs in the fixture's folder (the current folder) and
    // gives the answers.
    std::function<std::vector<std::string>(CCommandFixture&)> inputs;
    // The outputs, relative to the folder, that are pipes in the second run.
    std::vector<std::string> outputs;
};

std::vector<WriterCase> WriterCases()
{
    const auto image = [](CCommandFixture& fx) { return fx.LanImage("image.lan"); };
    return {
        // Logs opened for writing as the work goes
        {"ISODATA", 32809, [=](CCommandFixture& fx) { return std::vector<std::string>{"file=" + image(fx)}; },
         {"isoDataLog.txt", "image_cls.lan"}},
        {"Template Matching", 32791,
         [](CCommandFixture& fx) {
             // A blank plate whose ticks all lie far off the image: every
             // level is searched, quickly.
             WriteBlankLan(fx.File("scan.lan"), 40, 30, 0.1);
             fx.TextFile("scan.txt", "4 9\n-50 50 4500 4500\n50 50 5500 4500\n50 -50 5500 5500\n-40 -45 4600 5450\n");
             return std::vector<std::string>{"file=" + fx.File("scan.lan")};
         },
         {"scan_match.log", "scan_cross.txt", "crossTemplate8.lan", "crossTemplate_r8.lan", "crossTemplate9.lan",
          "crossTemplate_r9.lan"}},
        {"Invariant Fit", 32892,
         [](CCommandFixture& fx) {
             return std::vector<std::string>{"file=" + fx.TextFile("first.txt", FeaturePoints(1.0, 0.0, 0.0)),
                                             "file=" + fx.TextFile("second.txt", FeaturePoints(1.25, 2.0, 3.0)),
                                             "value=0.5", "value=2"};
         },
         {"InvariantFit_Log.txt", "first_FtPointPair.txt"}},
        {"RANSAC", 32888,
         [](CCommandFixture& fx) {
             // Pairs under an affine transform, every one an inlier.
             std::ostringstream os;
             for (int i = 0; i < 30; ++i) {
                 const double x = 3.0 * (i % 6) + 0.5 * i, y = 4.0 * (i / 6) + 0.25 * i;
                 os << i << ", " << y << ", " << x << ", " << -0.04 * x + 1.02 * y - 7.75 << ", "
                    << 0.98 * x + 0.05 * y + 12.25 << ", 0.9\n";
             }
             return std::vector<std::string>{"file=" + fx.TextFile("pairs.txt", os.str())};
         },
         {"RANSAC_Pt.txt"}},
        {"Invariant Random Fit", 32894,
         [](CCommandFixture& fx) {
             return std::vector<std::string>{"file=" + fx.TextFile("first.txt", FeaturePoints(1.0, 0.0, 0.0)),
                                             "file=" + fx.TextFile("second.txt", FeaturePoints(1.25, 2.0, 3.0)),
                                             "value=0.5", "value=2"};
         },
         {"InvariantFit_Log.txt"}},

        // Rasters and text in the working folder
        {"Generate Cross Template", 32790, [](CCommandFixture&) { return std::vector<std::string>{}; },
         {"crossTemplate.lan", "rotated.lan", "rotatedBk.lan"}},
        {"Gradient Image", 32882,
         [=](CCommandFixture& fx) {
             return std::vector<std::string>{"file=" + image(fx), "file=" + fx.File("gradient.lan")};
         },
         {"GradientX.lan", "GradientY.lan"}},
        {"Structural Feature", 32885,
         [](CCommandFixture& fx) {
             // Corners far enough inside for a 7 x 7 window.
             return std::vector<std::string>{"file=" + qvtest::WriteCornerScene(fx.File("scene.lan")), "value=500",
                                             "value=7"};
         },
         {"cornerResponse.lan", "Descriptor.txt", "scene_Pt.txt"}},
        {"Zero Crossing", 32839,
         [=](CCommandFixture& fx) { return std::vector<std::string>{"file=" + image(fx), "value=1", "value=0"}; },
         {"image_LoG.lan", "image_0X.lan", "image_Pt.txt"}},
        {"ASCII Grid to TOPAZ", 32817,
         [](CCommandFixture& fx) {
             return std::vector<std::string>{
                 "file=" + fx.TextFile("grid.asc", "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n"
                                                   "NODATA_value -9999\n1 2 3\n4 5 6\n")};
         },
         {"DEDNM.INP"}},
        {"Surface Fitting (RBF)", 32832,
         [](CCommandFixture& fx) { return std::vector<std::string>{"file=" + fx.PointsFile()}; },
         {"Interp_0.pts", "Diff_0.pts"}},
        {"Import Project", 32807,
         [](CCommandFixture& fx) {
             // A strip of two photos (the rasters are not read).
             qvtest::CTestBedOptions o;
             o.m_nStrips = 1;
             o.m_nPhotosPerStrip = 2;
             o.m_nCutoutPhoto = -1;
             qvtest::CProjectOptions po;
             po.m_dTerrainSpacing = 0.0;
             po.m_nMaxPassPoints = 8;
             const qvtest::CProjectFiles pj =
                 qvtest::CTestBed(o).MakeProject(po).Write(fx.Dir().Path().string(), "case");
             return std::vector<std::string>{"file=" + pj.m_strProject};
         },
         {"_PassPt.txt", "caseBundleMat.txt", "caseSolution.txt", "s1p1.orn", "s1p2.orn"}},
        {"Dynamic Programming", 32820,
         [](CCommandFixture& fx) {
             // Flat photos with a texture (one grey value matches nothing),
             // the right one's 10 columns to the left's right, rows to spare
             // beyond the 10 the matcher keeps off each end.
             CFlatPhoto left, right;
             left.nRows = right.nRows = 30;
             right.X = 20.0;
             left.Write(fx.File("left"));
             right.Write(fx.File("right"));
             auto texture = [&](int shift) {
                 std::vector<std::uint8_t> px(std::size_t(left.nCols) * std::size_t(left.nRows));
                 for (int y = 0; y < left.nRows; ++y)
                     for (int x = 0; x < left.nCols; ++x)
                         px[std::size_t(y) * std::size_t(left.nCols) + std::size_t(x)] =
                             static_cast<std::uint8_t>(((x + shift) * 37 + (x + shift) * (x + shift) * 11 + y * 53) % 251);
                 return px;
             };
             qvtest::WriteLanBytes(fx.File("left.lan"), texture(0), left.nCols, left.nRows);
             qvtest::WriteLanBytes(fx.File("right.lan"), texture(10), right.nCols, right.nRows);
             return std::vector<std::string>{"dialog=Left Image=left.lan;Right Image=right.lan", "value=-10"};
         },
         {"DP_GroundPts.log", "DisparityMap.lan"}},
    };
}

} // namespace

// Each command is run twice in one folder: as it is, then, with what it
// wrote removed, with a pipe in place of each output named. The second run
// ends in time without opening any pipe, shows and writes the same, each
// pipe replaced by the file the first run wrote, byte for byte.
TEST(PipeWriters, EveryOutputReplacesAPipeWithoutOpeningIt)
{
    for (const WriterCase& c : WriterCases()) {
        SCOPED_TRACE(c.name);
        CCommandFixture fx;
        const std::vector<std::string> answers = c.inputs(fx);

        // The random trials draw the same numbers in both runs.
        qv::SRand(1);
        const HeadlessResult first = qvtest::RunHeadless(c.nId, answers);
        const std::string expected = Outcome(first);
        std::map<std::string, std::vector<std::uint8_t>> bytes;
        for (const std::string& w : first.written) {
            const fs::path p = fs::path(w).is_absolute() ? fs::path(w) : fx.Dir().Path() / w;
            bytes[fs::relative(p, fx.Dir().Path()).string()] = qvtest::ReadAllBytes(p);
            fs::remove(p);
        }
        std::vector<std::string> pipes;
        for (const std::string& o : c.outputs) {
            EXPECT_TRUE(bytes.count(o)) << o << " is not written: " << expected;
            pipes.push_back(fx.File(o));
        }

        std::string outcome;
        const std::vector<bool> opened =
            WriteWhilePipesWait(pipes, [&] {
                qv::SRand(1);
                outcome = Outcome(qvtest::RunHeadless(c.nId, answers));
            });
        EXPECT_EQ(outcome, expected);
        for (std::size_t i = 0; i < c.outputs.size(); ++i) {
            SCOPED_TRACE(c.outputs[i]);
            EXPECT_FALSE(opened[i]);
            EXPECT_TRUE(fs::is_regular_file(pipes[i]));
        }
        for (const auto& [name, content] : bytes) {
            SCOPED_TRACE(name);
            // (A pipe left in place is not read: that would wait for a writer.)
            if (fs::is_regular_file(fx.Dir().Path() / name)) {
                EXPECT_TRUE(qvtest::ReadAllBytes(fx.Dir().Path() / name) == content);
            } else {
                ADD_FAILURE() << "not a file";
            }
        }
    }
}
