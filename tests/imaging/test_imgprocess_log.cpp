// Laplacian of Gaussian (in memory and through its temporary raster), zero
// crossings and the list of marked pixels.

#include "ImgTestSupport.h"
#include "imaging/ImgProcess.h"
#include "platform/ScriptedInteraction.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace imgtest;

namespace {

cv::Mat KernelMat(const FilterKernel& k)
{
    return cv::Mat(k.n, 1, CV_64F, k.w).clone();
}

// The 3 x 3 Laplacian image with the centre and its neighbours (row by
// row, the centre's place ignored), the crossing mark at the centre.
int CentreMark(double centre, const std::vector<double>& around, double threshold, int pack)
{
    ImagePtr log = MakeRaster(3, 3, pack);
    int k = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            log->SetPixel(0, r, c, (r == 1 && c == 1) ? centre : around[std::size_t(k++)]);
    ImagePtr out = MakeRaster(3, 3, LAN_U8);
    EXPECT_EQ(CImgProcess::ZeroCrossings(log.get(), out.get(), threshold), 1);
    return static_cast<int>(Pixel(*out, 0, 1, 1));
}

} // namespace

TEST(ImgProcessLoG, MatchesTwoOpenCvSeparableFilters)
{
    for (double sigma : {1.0, 2.5}) {
        SCOPED_TRACE(sigma);
        ImagePtr src = TextureRaster(61, 47, LAN_U8, 2);
        ImagePtr log = MakeRaster(61, 47, LAN_F32, 2);
        CImgProcess proc;
        ASSERT_EQ(proc.LaplacianOfGaussian(src.get(), sigma, log.get()), 1);
        FilterKernel g, d;
        ASSERT_EQ(CImgProcess::GaussianKernel(sigma, &g), 1);
        ASSERT_EQ(CImgProcess::LoGKernel(sigma, &d), 1);
        for (int b = 0; b < 2; ++b) {
            cv::Mat across, along;
            cv::sepFilter2D(BandMat(*src, b), across, CV_32F, KernelMat(g), KernelMat(d), cv::Point(-1, -1), 0.0,
                            cv::BORDER_REPLICATE);
            cv::sepFilter2D(BandMat(*src, b), along, CV_32F, KernelMat(d), KernelMat(g), cv::Point(-1, -1), 0.0,
                            cv::BORDER_REPLICATE);
            const cv::Mat ref = across + along;
            EXPECT_LE(MaxAbsDiff(BandMat(*log, b), ref), 1e-5 * MaxAbs(ref)) << "band " << b;
        }
    }
}

// The kernel's taps are the second derivative of the sampled Gaussian, less
// their mean: scipy's order-2 Gaussian filter of an impulse over the same
// radius gives the derivative taps independently.
TEST(ImgProcessLoG, KernelTapsAreTheGaussiansSecondDerivative)
{
    qvtest::Scratch dir;
    for (double sigma : {0.8, 1.4, 3.0}) {
        SCOPED_TRACE(sigma);
        FilterKernel d;
        ASSERT_EQ(CImgProcess::LoGKernel(sigma, &d), 1);
        const int nHalf = d.n / 2;
        const auto r = qvtest::RunPython(dir, R"(
import sys
import numpy as np
from scipy.ndimage import gaussian_filter1d
sigma = float(sys.argv[1]); half = int(sys.argv[2])
impulse = np.zeros(4 * half + 1); impulse[2 * half] = 1.0
taps = gaussian_filter1d(impulse, sigma, order=2, mode='constant', truncate=(half + 0.25) / sigma)
taps = taps[half:3 * half + 1]
taps -= taps.mean()
print(' '.join(repr(float(t)) for t in taps))
)",
                                         {std::to_string(sigma), std::to_string(nHalf)});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        std::istringstream in(r.output);
        std::vector<double> ref;
        for (double v; in >> v;)
            ref.push_back(v);
        ASSERT_EQ(ref.size(), static_cast<std::size_t>(d.n)) << r.output;
        for (int i = 0; i < d.n; ++i)
            EXPECT_NEAR(d.w[i], ref[std::size_t(i)], 1e-12) << "tap " << i;
    }
}

// The road through the temporary raster gives the in-memory result bit for
// bit; its temporary raster is a LAN file of a new name beside the source,
// gone afterwards, and user files with the names of old temporaries stay.
TEST(ImgProcessLoG, TemporaryRasterRoadEqualsInMemoryAndCleansUp)
{
    qvtest::Scratch dir;
    for (const char* name : {"scene.tif", "scene_temp.tif", "scene_temp.lan", "other.lan"})
        qvtest::WriteAllText(dir.File(name), std::string("user file ") + name);
    const auto before = FolderNames(dir.Path());

    for (int pack : {LAN_F32, LAN_F64}) {
        SCOPED_TRACE(pack);
        ImagePtr src = TextureRaster(40, 31, LAN_U8, 2);
        src->SetFileName(dir.File("scene.tif"));
        ImagePtr viaFile = MakeRaster(40, 31, pack, 2);
        ImagePtr inMemory = MakeRaster(40, 31, pack, 2);
        CImgProcess proc;
        ASSERT_EQ(proc.LaplacianOfGaussianViaTempFile(src.get(), 1.6, viaFile.get()), 1);
        ASSERT_EQ(proc.LaplacianOfGaussian(src.get(), 1.6, inMemory.get()), 1);
        EXPECT_TRUE(SameBytes(*viaFile, *inMemory));
        EXPECT_GT(MaxAbs(BandMat(*viaFile, 1)), 1.0);
    }
    EXPECT_EQ(FolderNames(dir.Path()), before);
    for (const char* name : {"scene.tif", "scene_temp.tif", "scene_temp.lan", "other.lan"})
        EXPECT_EQ(qvtest::ReadAllText(dir.File(name)), std::string("user file ") + name);
}

#ifdef QV_LOG_INTERRUPT_PROBE
// A process interrupted while the Laplacian holds its temporary raster
// removes it and ends killed by the signal. The probe runs the road over
// and over; it is stopped (SIGSTOP) when a temporary raster is seen, and
// signalled only when that raster is still there while it stands still, so
// the signal always comes while it holds one, however fast the machine.
TEST(ImgProcessLoG, AnInterruptionRemovesTheTemporaryRaster)
{
    qvtest::Scratch dir("qv_log_interrupt");
    qvtest::WriteAllText(dir.File("other.lan"), "a user file\n");
    const auto temporaries = [&dir] {
        std::vector<std::string> names;
        for (const std::string& name : FolderNames(dir.Path()))
            if (name.rfind("scene_temp", 0) == 0)
                names.push_back(name);
        return names;
    };
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The dispositions the programs start with, whatever the test's own;
        // the probe goes when the test does.
        for (int nSignal : {SIGINT, SIGTERM, SIGHUP})
            std::signal(nSignal, SIG_DFL);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const std::string source = dir.File("scene.lan");
        ::execl(QV_LOG_INTERRUPT_PROBE, QV_LOG_INTERRUPT_PROBE, source.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    int nStatus = 0;
    bool bEnded = false, bSignalled = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!bEnded && std::chrono::steady_clock::now() < deadline) {
        if (temporaries().empty()) {
            bEnded = ::waitpid(pid, &nStatus, WNOHANG) == pid;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        ::kill(pid, SIGSTOP);
        if (::waitpid(pid, &nStatus, WUNTRACED) != pid || !WIFSTOPPED(nStatus)) {
            bEnded = true;
            break;
        }
        if (!temporaries().empty()) {
            ::kill(pid, SIGTERM);
            bSignalled = true;
        }
        ::kill(pid, SIGCONT);
        if (bSignalled)
            bEnded = ::waitpid(pid, &nStatus, 0) == pid;
    }
    if (!bEnded) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &nStatus, 0);
    }
    ASSERT_TRUE(bSignalled) << "the probe ended (wait status " << nStatus << ") or held no temporary raster in time";
    EXPECT_TRUE(WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGTERM) << "wait status " << nStatus;
    EXPECT_EQ(FolderNames(dir.Path()), std::set<std::string>{"other.lan"});
}
#endif

TEST(ImgProcessLoG, FailsWhenTheTemporaryRasterCannotBeWritten)
{
    CWorkingFolder cwd;
    ImagePtr src = TextureRaster(12, 10);
    src->SetFileName(cwd.File("no_such_folder/scene.lan"));
    ImagePtr dst = MakeRaster(12, 10, LAN_F32);
    CImgProcess proc;
    qv::CScriptedUiGuard ui;
    EXPECT_EQ(proc.LaplacianOfGaussianViaTempFile(src.get(), 1.0, dst.get()), IMGP_ERR_TEMPFILE);
    EXPECT_EQ(MaxAbs(BandMat(*dst, 0)), 0.0);
    EXPECT_TRUE(FolderNames(cwd.Scratch().Path()).empty());
    // The failure is told with the name the raster would have had.
    const std::vector<std::string> messages = ui->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Write file " + cwd.File("no_such_folder/scene_temp"), 0), 0u) << messages[0];
    EXPECT_NE(messages[0].find(".lan error!"), std::string::npos) << messages[0];
}

TEST(ImgProcessLoG, RefusesTargetsItCannotFill)
{
    ImagePtr src = TextureRaster(12, 10, LAN_U8, 2);
    CImgProcess proc;
    ImagePtr bytes = MakeRaster(12, 10, LAN_U8, 2);
    ImagePtr small = MakeRaster(11, 10, LAN_F32, 2);
    ImagePtr oneBand = MakeRaster(12, 10, LAN_F32, 1);
    for (CErdasImage* dst : {bytes.get(), small.get(), oneBand.get()}) {
        EXPECT_EQ(proc.LaplacianOfGaussian(src.get(), 1.0, dst), IMGP_ERR_ARGUMENT);
        EXPECT_EQ(proc.LaplacianOfGaussianViaTempFile(src.get(), 1.0, dst), IMGP_ERR_ARGUMENT);
    }
}

TEST(ImgProcessZeroCrossings, PairRules)
{
    struct Case {
        const char* what;
        double centre;
        std::vector<double> around;   // up-left, up, up-right, left, right, down-left, down, down-right
        double threshold;
        int mark;
    };
    const std::vector<double> zeros(8, 0.0);
    auto with = [](std::vector<double> v, int i, double x) {
        v[std::size_t(i)] = x;
        return v;
    };
    const Case cases[] = {
        {"positive beside a negative diagonal", 2, with(zeros, 7, -1), 0, 255},
        {"positive beside zeros only", 2, zeros, 0, 0},
        {"negative is never marked", -1, with(zeros, 4, 5), 0, 0},
        {"neighbour not below v - threshold", 2, with(zeros, 1, -2), 5, 0},
        {"neighbour below v - threshold", 2, with(zeros, 1, -4), 5, 255},
        {"large positive: a negative neighbour suffices", 9, with(zeros, 5, -0.5), 5, 255},
        {"zero between -1 and 3, threshold 1", 0, with(with(zeros, 3, -1), 4, 3), 1, 255},
        {"zero between 3 and 2, threshold 0", 0, with(with(zeros, 3, 3), 4, 2), 0, 255},
        {"zero between 3 and 2, threshold 1", 0, with(with(zeros, 3, 3), 4, 2), 1, 0},
        {"zero, first member negative, up-left/down-right", 0, with(zeros, 0, -1), 0, 255},
        {"zero, first member zero: no test", 0, with(zeros, 7, -1), 0, 0},
        {"zero between up and down", 0, with(with(zeros, 1, 4), 6, -4), 1, 255},
        {"all zero", 0, zeros, 0, 0},
    };
    for (const Case& tc : cases)
        for (int pack : {LAN_F32, LAN_F64})
            EXPECT_EQ(CentreMark(tc.centre, tc.around, tc.threshold, pack), tc.mark) << tc.what << ", pack " << pack;
}

TEST(ImgProcessZeroCrossings, EdgesReplicateAndTypesAgree)
{
    // One row: every pixel is compared with copies of itself above and below.
    ImagePtr row = MakeRaster(4, 1, LAN_F32);
    const double values[] = {3, -1, 0, 2};
    for (int c = 0; c < 4; ++c)
        row->SetPixel(0, 0, c, values[c]);
    ImagePtr out = MakeRaster(4, 1, LAN_U8);
    ASSERT_EQ(CImgProcess::ZeroCrossings(row.get(), out.get(), 0.0), 1);
    const int expect[] = {255, 0, 255, 0};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(Pixel(*out, 0, 0, c), expect[c]) << c;

    // The f32 and f64 detectors mark the same pixels of the same values.
    ImagePtr src = TextureRaster(30, 20);
    ImagePtr log32 = MakeRaster(30, 20, LAN_F32);
    ImagePtr log64 = MakeRaster(30, 20, LAN_F64);
    CImgProcess proc;
    ASSERT_EQ(proc.LaplacianOfGaussian(src.get(), 1.0, log32.get()), 1);
    Fill(*log64, [&](int, int r, int c) { return Pixel(*log32, 0, r, c); });
    ImagePtr out32 = MakeRaster(30, 20, LAN_U8);
    ImagePtr out64 = MakeRaster(30, 20, LAN_U8);
    for (double threshold : {0.0, 2.0}) {
        ASSERT_EQ(CImgProcess::ZeroCrossings(log32.get(), out32.get(), threshold), 1);
        ASSERT_EQ(CImgProcess::ZeroCrossings(log64.get(), out64.get(), threshold), 1);
        EXPECT_TRUE(SameBytes(*out32, *out64));
        EXPECT_GT(MaxAbs(BandMat(*out32, 0)), 0.0);
    }

    // A zero image has no crossing; other types and sizes are refused.
    ImagePtr zero = MakeRaster(5, 5, LAN_F32);
    ImagePtr marks = MakeRaster(5, 5, LAN_U8);
    marks->Fill(7);
    ASSERT_EQ(CImgProcess::ZeroCrossings(zero.get(), marks.get(), 0.0), 1);
    EXPECT_EQ(MaxAbs(BandMat(*marks, 0)), 0.0);
    ImagePtr wrongType = MakeRaster(5, 5, LAN_F32);
    ImagePtr wrongSize = MakeRaster(5, 4, LAN_U8);
    ImagePtr bytes = MakeRaster(5, 5, LAN_U8);
    EXPECT_EQ(CImgProcess::ZeroCrossings(zero.get(), wrongType.get(), 0.0), IMGP_ERR_ARGUMENT);
    EXPECT_EQ(CImgProcess::ZeroCrossings(zero.get(), wrongSize.get(), 0.0), IMGP_ERR_ARGUMENT);
    EXPECT_EQ(CImgProcess::ZeroCrossings(bytes.get(), marks.get(), 0.0), IMGP_ERR_ARGUMENT);
}

TEST(ImgProcessZeroCrossings, ListOfMarkedPixels)
{
    qvtest::Scratch dir;
    ImagePtr img = MakeRaster(4, 3, LAN_U8, 2);
    img->SetPixel(0, 0, 2, 255);
    img->SetPixel(0, 1, 0, 255);
    img->SetPixel(0, 2, 3, 1);
    img->SetPixel(1, 0, 1, 255);
    ASSERT_EQ(CImgProcess::WriteNonZeroPixels(dir.File("a_Pt.txt"), img.get()), 1);
    EXPECT_EQ(qvtest::ReadAllText(dir.File("a_Pt.txt")), "0, 2, 0\n1, 0, 1\n2, 3, 2\n3, 1, 0\n");

    // Floats: only values above 0 count.
    ImagePtr f = MakeRaster(3, 2, LAN_F64);
    f->SetPixel(0, 0, 0, -5.0);
    f->SetPixel(0, 1, 2, 0.25);
    ASSERT_EQ(CImgProcess::WriteNonZeroPixels(dir.File("f_Pt.txt"), f.get()), 1);
    EXPECT_EQ(qvtest::ReadAllText(dir.File("f_Pt.txt")), "0, 2, 1\n");

    ImagePtr none = MakeRaster(3, 2, LAN_U8);
    ASSERT_EQ(CImgProcess::WriteNonZeroPixels(dir.File("f_Pt.txt"), none.get()), 1);
    EXPECT_TRUE(std::filesystem::exists(dir.File("f_Pt.txt")));
    EXPECT_EQ(qvtest::ReadAllText(dir.File("f_Pt.txt")), "");
    EXPECT_EQ(CImgProcess::WriteNonZeroPixels(dir.File("missing/x_Pt.txt"), img.get()), -1);
}
