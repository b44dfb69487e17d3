// Kernels, separable passes, Gaussian smoothing and gradients, checked
// against OpenCV's separable filter and Sobel operator.

#include "ImgTestSupport.h"
#include "imaging/ImgProcess.h"
#include "imaging/SeparableFilter.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

using namespace imgtest;

namespace {

// Copies the taps into an n-by-1 double column; the clone gives the matrix its own data, so it
// stays valid after the kernel goes out of scope.
cv::Mat KernelMat(const FilterKernel& k)
{
    return cv::Mat(k.n, 1, CV_64F, k.w).clone();
}

// Relative difference of two matrices against OpenCV's values, with 1 as
// the smallest scale.
double RelativeError(const cv::Mat& ours, const cv::Mat& ref)
{
    // Both matrices are widened to double so any pack type compares; the reference is read at the
    // same rows and columns as ours, so sizes must match.
    cv::Mat a, b;
    ours.convertTo(a, CV_64F);
    ref.convertTo(b, CV_64F);
    double worst = 0.0;
    for (int r = 0; r < a.rows; ++r)
        for (int c = 0; c < a.cols; ++c) {
            const double x = a.at<double>(r, c);
            const double y = b.at<double>(r, c);
            // Example: reference 0.2 against ours 0.3 counts 0.1 (absolute), reference 1000
            // against 1001 counts 0.001 (relative).
            worst = std::max(worst, std::fabs(x - y) / std::max(1.0, std::fabs(y)));
        }
    return worst;
}

// Returns a new continuous matrix, which FromMat relies on to copy it in one block.
cv::Mat Transposed(const cv::Mat& m)
{
    cv::Mat t;
    cv::transpose(m, t);
    return t;
}

// Builds a single-band raster of m's size and copies m's bytes into band 0 in one block, so m must
// be continuous and its element size must match nPack.
ImagePtr FromMat(const cv::Mat& m, int nPack)
{
    ImagePtr p = MakeRaster(m.cols, m.rows, nPack);
    std::memcpy(p->GetBands()[0], m.data, static_cast<std::size_t>(p->GetDataSize()));
    return p;
}

} // namespace

TEST(ImgProcessKernels, GaussianAndSecondDerivativeTaps)
{
    struct Case {
        double sigma;
        int n;
    };
    // Each sigma is paired with the tap count the builder must produce, from 5 up to 21 taps.
    for (const Case& tc : {Case{0.5, 5}, Case{1.0, 7}, Case{1.2, 9}, Case{2.0, 13}, Case{3.33, 21}}) {
        SCOPED_TRACE(tc.sigma);
        FilterKernel g;
        ASSERT_EQ(CImgProcess::GaussianKernel(tc.sigma, &g), 1);
        ASSERT_EQ(g.n, tc.n);
        double sum = 0.0;
        for (int i = 0; i < g.n; ++i) {
            sum += g.w[i];
            // Taps must be mirror-symmetric about the centre.
            EXPECT_DOUBLE_EQ(g.w[i], g.w[g.n - 1 - i]);
            // Neighbouring taps fall off as the Gaussian does.
            if (i > 0) {
                const int d = i - g.n / 2;
                // d is the offset of tap i from the centre; the ratio of adjacent Gaussian taps
                // cancels the normalisation, leaving exp(-(d^2-(d-1)^2)/(2 sigma^2)). For sigma 1
                // and 7 taps, i 4 gives d 1 and ratio exp(-0.5).
                const double expect = std::exp(-(d * d - (d - 1) * (d - 1)) / (2 * tc.sigma * tc.sigma));
                EXPECT_NEAR(g.w[i] / g.w[i - 1], expect, 1e-12);
            }
        }
        // Normalised taps sum to one, so smoothing keeps the mean level.
        EXPECT_NEAR(sum, 1.0, 1e-12);

        FilterKernel d;
        ASSERT_EQ(CImgProcess::LoGKernel(tc.sigma, &d), 1);
        ASSERT_EQ(d.n, tc.n);
        double dsum = 0.0;
        for (int i = 0; i < d.n; ++i)
            dsum += d.w[i];
        // The second-derivative kernel sums to zero, so flat regions give zero, and its centre tap
        // is negative.
        EXPECT_NEAR(dsum, 0.0, 1e-12);
        EXPECT_LT(d.w[d.n / 2], 0.0);
    }

    FilterKernel c;
    // The central difference takes no sigma and always has three taps.
    ASSERT_EQ(CImgProcess::CentralDiffKernel(&c), 1);
    ASSERT_EQ(c.n, 3);
    EXPECT_EQ(c.w[0], -0.5);
    EXPECT_EQ(c.w[1], 0.0);
    EXPECT_EQ(c.w[2], 0.5);
}

TEST(ImgProcessKernels, RefusesSigmaThatMakesNoKernel)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Zero, negative, NaN, infinite and far too large sigmas must be refused by every entry point
    // that takes a sigma.
    for (double sigma : {0.0, -1.0, nan, 1e9, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(sigma);
        FilterKernel k;
        EXPECT_EQ(CImgProcess::GaussianKernel(sigma, &k), IMGP_ERR_ARGUMENT);
        EXPECT_EQ(CImgProcess::LoGKernel(sigma, &k), IMGP_ERR_ARGUMENT);
        EXPECT_EQ(CImgProcess::MakeKernel(0, sigma, &k), IMGP_ERR_ARGUMENT);
        // A refused build leaves the kernel empty.
        EXPECT_EQ(k.n, 0);

        CImgProcess proc;
        ImagePtr src = TextureRaster(9, 7);
        CErdasImage* pOut = nullptr;
        // Refused smoothing must not hand back an output.
        EXPECT_EQ(proc.GaussianSmooth(src.get(), sigma, &pOut), IMGP_ERR_ARGUMENT);
        EXPECT_EQ(pOut, nullptr);
        ImagePtr log = MakeRaster(9, 7, LAN_F32);
        EXPECT_EQ(proc.LaplacianOfGaussian(src.get(), sigma, log.get()), IMGP_ERR_ARGUMENT);
    }
    // A kernel type without a builder builds nothing.
    FilterKernel k;
    // Type 5 reports success but fills nothing; type 1 with sigma 1.0 gives 7 taps, the count
    // GaussianKernel gives for that sigma.
    EXPECT_EQ(CImgProcess::MakeKernel(5, 1.0, &k), 1);
    EXPECT_EQ(k.n, 0);
    EXPECT_EQ(CImgProcess::MakeKernel(1, 1.0, &k), 1);
    EXPECT_EQ(k.n, 7);
}

// Gaussian smoothing equals OpenCV's separable filter with our kernel and
// replicated edges, for every source type, with images narrower and lower
// than the kernel, and wide enough to run in several column blocks.
TEST(ImgProcessGaussian, MatchesOpenCvSeparableFilter)
{
    struct Case {
        int pack;
        int cols, rows, bands;
        double sigma;
    };
    const Case cases[] = {
        {LAN_U8, 37, 23, 1, 1.0},  {LAN_U8, 61, 40, 2, 2.0},  {LAN_U8, 1, 9, 1, 1.5},   {LAN_U8, 9, 1, 1, 1.5},
        {LAN_U8, 5, 3, 1, 2.0},    {LAN_F32, 45, 17, 1, 0.7}, {LAN_F64, 33, 29, 1, 2.5}, {LAN_U16, 20, 20, 1, 1.2},
        {LAN_I16, 21, 19, 1, 1.0}, {LAN_U8, 3400, 4, 1, 2.0},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(testing::Message() << "pack " << tc.pack << " " << tc.cols << "x" << tc.rows << " sigma " << tc.sigma);
        ImagePtr src = MakeRaster(tc.cols, tc.rows, tc.pack, tc.bands);
        Fill(*src, [&](int b, int r, int c) {
            const double t = Texture(b, r, c);
            // I16 samples are centred on zero and scaled so negatives occur, U16 samples are
            // scaled beyond the byte range, and pack codes from 6 up get a quarter added.
            return tc.pack == LAN_I16 ? (t - 128.0) * 50.0 : (tc.pack == LAN_U16 ? t * 200.0 : t + 0.25 * (tc.pack >= 6));
        });
        CImgProcess proc;
        CErdasImage* pOut = nullptr;
        ASSERT_EQ(proc.GaussianSmooth(src.get(), tc.sigma, &pOut), 1);
        ImagePtr out(pOut);
        // Smoothing outputs F64 for an F64 source and F32 for every other type.
        const int expectPack = tc.pack == LAN_F64 ? LAN_F64 : LAN_F32;
        ASSERT_EQ(out->GetPackType(), expectPack);
        ASSERT_EQ(out->GetBandCount(), tc.bands);
        FilterKernel k;
        ASSERT_EQ(CImgProcess::GaussianKernel(tc.sigma, &k), 1);
        for (int b = 0; b < tc.bands; ++b) {
            cv::Mat ref;
            // The reference applies the same kernel along rows and columns with replicated
            // borders, in the output's depth.
            cv::sepFilter2D(BandMat(*src, b), ref, expectPack == LAN_F64 ? CV_64F : CV_32F, KernelMat(k), KernelMat(k),
                            cv::Point(-1, -1), 0.0, cv::BORDER_REPLICATE);
            EXPECT_LE(RelativeError(BandMat(*out, b), ref), 1e-5) << "band " << b;
        }
    }
}

TEST(ImgProcessGaussian, ConstantImageStaysConstantToTheEdges)
{
    struct Case {
        int pack;
        int cols, rows;
        double value, sigma, tol;
    };
    // Tolerances scale with the value: 2e-7 relative for F32 output, 1e-12 for F64; in the 1x1
    // case every tap falls on the one replicated pixel.
    for (const Case& tc : {Case{LAN_U8, 5, 3, 77, 2.0, 77 * 2e-7}, Case{LAN_U8, 40, 30, 255, 3.0, 255 * 2e-7},
                           Case{LAN_F64, 17, 9, 1234.5, 1.3, 1e-12 * 1234.5}, Case{LAN_U8, 1, 1, 9, 1.0, 9 * 2e-7}}) {
        SCOPED_TRACE(testing::Message() << tc.cols << "x" << tc.rows << " value " << tc.value);
        ImagePtr src = MakeRaster(tc.cols, tc.rows, tc.pack);
        src->Fill(tc.value);
        CImgProcess proc;
        CErdasImage* pOut = nullptr;
        ASSERT_EQ(proc.GaussianSmooth(src.get(), tc.sigma, &pOut), 1);
        ImagePtr out(pOut);
        // Every tap sees the same value and the taps sum to one, so replicated edges keep the
        // value right to the border.
        EXPECT_LE(MaxAbsDiff(BandMat(*out, 0), cv::Mat(tc.rows, tc.cols, CV_64F, cv::Scalar(tc.value))), tc.tol);
    }
}

// The column pass is the row pass of the transposed image, bit for bit; the
// in-place column pass gives the same as the one into a second image.
TEST(ImgProcessConvolve, ColumnPassesAgreeWithTransposedRowPass)
{
    FilterKernel k;
    ASSERT_EQ(CImgProcess::GaussianKernel(1.7, &k), 1);
    for (int pack : {LAN_U8, LAN_F32, LAN_F64}) {
        SCOPED_TRACE(pack);
        ImagePtr src = TextureRaster(29, 41, pack);
        // The pass writes F64 for F64 input and F32 otherwise.
        const int outPack = pack == LAN_F64 ? LAN_F64 : LAN_F32;
        ImagePtr cols = MakeRaster(29, 41, outPack);
        ASSERT_EQ(CImgProcess::ConvolveColumns(src.get(), &k, cols.get()), 1);

        // Transposing band 0 and rebuilding a raster of the same pack lets the row pass run along
        // the original columns.
        ImagePtr srcT = FromMat(Transposed(BandMat(*src, 0)), pack);
        ImagePtr rowsT = MakeRaster(41, 29, outPack);
        ASSERT_EQ(CImgProcess::ConvolveRows(srcT.get(), &k, rowsT.get()), 1);
        EXPECT_EQ(MaxAbsDiff(BandMat(*cols, 0), Transposed(BandMat(*rowsT, 0))), 0.0);

        // The in-place pass refuses U8, as checked below, so only float packs are compared;
        // sameType gives the out-of-place result in that same type.
        if (pack != LAN_U8) {
            ImagePtr inPlace = MakeRaster(29, 41, pack);
            // inPlace starts as a copy of src, since the in-place pass overwrites its input.
            src->CopyTo(inPlace.get());
            ImagePtr sameType = MakeRaster(29, 41, pack);
            ASSERT_EQ(CImgProcess::ConvolveColumns(src.get(), &k, sameType.get()), 1);
            ASSERT_EQ(CImgProcess::ConvolveColumnsInPlace(inPlace.get(), &k), 1);
            EXPECT_TRUE(SameBytes(*inPlace, *sameType));
        }
    }
    // Passes refuse what they cannot fill.
    ImagePtr src = TextureRaster(10, 8);
    ImagePtr wrongSize = MakeRaster(10, 9, LAN_F32);
    ImagePtr bytes = MakeRaster(10, 8, LAN_U8);
    // A destination one row taller and a U8 destination are both refused.
    EXPECT_EQ(CImgProcess::ConvolveRows(src.get(), &k, wrongSize.get()), IMGP_ERR_ARGUMENT);
    EXPECT_EQ(CImgProcess::ConvolveRows(src.get(), &k, bytes.get()), IMGP_ERR_ARGUMENT);
    EXPECT_EQ(CImgProcess::ConvolveColumnsInPlace(bytes.get(), &k), IMGP_ERR_ARGUMENT);
}

// The engine's column blocks are invisible in its results, and the
// baseline loops give what the AVX2 loops give.
TEST(ImgProcessConvolve, ColumnBlocksAndInstructionSetsDoNotChangeResults)
{
    FilterKernel g, d;
    ASSERT_EQ(CImgProcess::GaussianKernel(2.0, &g), 1);
    ASSERT_EQ(CImgProcess::LoGKernel(1.4, &d), 1);
    ImagePtr src = TextureRaster(301, 37);
    // Two passes with the Gaussian and second-derivative kernels swapped between rows and columns,
    // so each pass uses different kernels in its two directions.
    qv::SeparablePass passes[2];
    passes[0].pRow = g.w;
    passes[0].nRow = g.n;
    passes[0].pCol = d.w;
    passes[0].nCol = d.n;
    passes[1].pRow = d.w;
    passes[1].nRow = d.n;
    passes[1].pCol = g.w;
    passes[1].nCol = g.n;
    for (int nPasses : {1, 2}) {
        ImagePtr whole = MakeRaster(301, 37, LAN_F32);
        qv::SeparablePlane plane;
        plane.pSrc = src->GetBands()[0];
        // Strides are in bytes: 301 for U8 samples and 301*4 for F32.
        plane.nSrcStride = 301;
        plane.eSrc = qv::SampleType::U8;
        plane.pDst = whole->GetBands()[0];
        plane.nDstStride = 301 * 4;
        plane.eDst = qv::SampleType::F32;
        plane.nCols = 301;
        plane.nRows = 37;
        // A block width equal to the full 301 columns gives the reference in a single block.
        ASSERT_EQ(qv::RunSeparable(plane, passes, nPasses, 301), 1);
        for (int level : {2, 1, 0})
            for (int block : {7, 64, 100, 0}) {
                qv::LimitInstructionSet(level);
                ImagePtr blocked = MakeRaster(301, 37, LAN_F32);
                plane.pDst = blocked->GetBands()[0];
                const int r = qv::RunSeparable(plane, passes, nPasses, block);
                // The full instruction set is restored before the ASSERT, since a failed ASSERT
                // returns from the test and would leave later code limited.
                qv::LimitInstructionSet(2);
                ASSERT_EQ(r, 1);
                EXPECT_TRUE(SameBytes(*whole, *blocked)) << nPasses << " passes, block " << block << ", level " << level;
            }
    }
    // The pixel loops too.
    std::vector<float> a(37), b(37);
    for (int i = 0; i < 37; ++i) {
        a[std::size_t(i)] = float(Texture(0, i, 3) - 100.5);
        b[std::size_t(i)] = float(Texture(1, 7, i) * 0.37);
    }
    std::vector<float> results[3][3];
    for (int level = 0; level < 3; ++level) {
        qv::LimitInstructionSet(level);
        for (auto& v : results[level])
            v.resize(37);
        // a is passed as both the first and the third input.
        qv::HarrisResponseF32(a.data(), b.data(), a.data(), results[level][0].data(), 37, 0.04);
        qv::MagnitudeF32(a.data(), b.data(), results[level][1].data(), 37);
        qv::MultiplyF32(a.data(), b.data(), results[level][2].data(), 37);
    }
    qv::LimitInstructionSet(2);
    for (int k = 0; k < 3; ++k) {
        // Results must match exactly across levels 0, 1 and 2, not within a tolerance.
        EXPECT_EQ(results[0][k], results[1][k]) << k;
        EXPECT_EQ(results[0][k], results[2][k]) << k;
    }
}

TEST(ImgProcessConvolve, Convolve1DRefusesBadDirectionAndType)
{
    FilterKernel k;
    ASSERT_EQ(CImgProcess::CentralDiffKernel(&k), 1);
    ImagePtr src = TextureRaster(6, 5);
    // Directions 3 and 0 with F32 output, and U8 and I16 outputs, are each refused.
    for (auto [dir, pack] : {std::pair{3, LAN_F32}, std::pair{0, LAN_F32}, std::pair{1, LAN_U8}, std::pair{2, LAN_I16}}) {
        CErdasImage* pOut = nullptr;
        EXPECT_EQ(CImgProcess::Convolve1D(src.get(), &k, dir, pack, &pOut), IMGP_ERR_ARGUMENT) << dir << " " << pack;
        EXPECT_EQ(pOut, nullptr);
    }
    CErdasImage* pOut = nullptr;
    // ConvolveSeparable accepts F64 as the output type.
    EXPECT_EQ(CImgProcess::ConvolveSeparable(src.get(), &k, LAN_F64, &pOut), 1);
    ImagePtr out(pOut);
    EXPECT_EQ(out->GetPackType(), LAN_F64);
}

// Large images fail with a code, never a crash: here an output that no
// machine could hold.
TEST(ImgProcessGaussian, OutputThatCannotBeHadIsAFailureCode)
{
    CErdasImage src;
    // The header is copied, edited and written back to claim 2^20 by 2^20 samples, 2^40 in all,
    // far more than an output can be allocated for.
    LanHeader h = *src.GetHeader();
    h.ICOLS = 1 << 20;
    h.IROWS = 1 << 20;
    h.NBANDS = 1;
    *src.GetHeader() = h;
    unsigned char sample = 0;
    unsigned char* bands[1] = {&sample};
    src.SetBands(bands);   // borrowed: never read, the output fails first
    CImgProcess proc;
    CErdasImage* pOut = nullptr;
    EXPECT_EQ(proc.GaussianSmooth(&src, 2.0, &pOut), IMGP_ERR_MEMORY);
    EXPECT_EQ(pOut, nullptr);
    // The borrowed stack pointer is detached before src is destroyed.
    src.SetBands(nullptr);
}

// The central-difference gradients equal Sobel with one-tap smoothing and
// scale 0.5; both are left as "GradientX.lan" and "GradientY.lan" in the
// working folder, and the magnitude is their Euclidean norm.
TEST(ImgProcessGradient, MatchesSobelAndLeavesGradientFiles)
{
    CWorkingFolder cwd;
    ImagePtr src = TextureRaster(23, 17, LAN_U8, 2);
    CImgProcess proc;
    CErdasImage* pMag = nullptr;
    ASSERT_EQ(proc.ComputeGradient(src.get(), LAN_F32, &pMag), 1);
    ImagePtr mag(pMag);
    ASSERT_EQ(mag->GetPackType(), LAN_F32);

    CErdasImage gx, gy;
    ASSERT_EQ(gx.Open(cwd.File("GradientX.lan")), 1);
    ASSERT_EQ(gy.Open(cwd.File("GradientY.lan")), 1);
    ASSERT_EQ(gx.GetBandCount(), 2);
    for (int b = 0; b < 2; ++b) {
        cv::Mat sx, sy, m;
        // Sobel with aperture 1 applies [-1 0 1] with no smoothing, and scale 0.5 turns it into
        // the central difference, so exact equality is expected.
        cv::Sobel(BandMat(*src, b), sx, CV_32F, 1, 0, 1, 0.5, 0.0, cv::BORDER_REPLICATE);
        cv::Sobel(BandMat(*src, b), sy, CV_32F, 0, 1, 1, 0.5, 0.0, cv::BORDER_REPLICATE);
        EXPECT_EQ(MaxAbsDiff(BandMat(gx, b), sx), 0.0);
        EXPECT_EQ(MaxAbsDiff(BandMat(gy, b), sy), 0.0);
        cv::magnitude(sx, sy, m);
        // The magnitude gets a small relative tolerance rather than exact equality.
        EXPECT_LE(RelativeError(BandMat(*mag, b), m), 1e-6);
    }
    // The edge columns take the one-sided half difference.
    EXPECT_EQ(Pixel(gx, 0, 4, 0), (Pixel(*src, 0, 4, 1) - Pixel(*src, 0, 4, 0)) / 2);
    EXPECT_EQ(Pixel(gx, 0, 4, 22), (Pixel(*src, 0, 4, 22) - Pixel(*src, 0, 4, 21)) / 2);

    // A one-pixel-wide image has no gradient along its rows.
    ImagePtr thin = TextureRaster(1, 6);
    FilterKernel k;
    ASSERT_EQ(CImgProcess::CentralDiffKernel(&k), 1);
    CErdasImage* pThin = nullptr;
    // With one column both replicated neighbours along a row are the pixel itself, so every
    // difference is zero.
    ASSERT_EQ(CImgProcess::Convolve1D(thin.get(), &k, 1, LAN_F32, &pThin), 1);
    ImagePtr thinX(pThin);
    EXPECT_EQ(MaxAbs(BandMat(*thinX, 0)), 0.0);
}

TEST(ImgProcessGradient, RefusesMismatchedInputs)
{
    CWorkingFolder cwd;
    CImgProcess proc;
    ImagePtr a = MakeRaster(8, 6, LAN_F32);
    struct Case {
        const char* what;
        ImagePtr other;
    };
    // Each case differs from a in exactly one of band count, size or pack type.
    Case cases[] = {{"bands", MakeRaster(8, 6, LAN_F32, 2)},
                    {"size", MakeRaster(8, 7, LAN_F32)},
                    {"type", MakeRaster(8, 6, LAN_F64)}};
    for (Case& tc : cases) {
        CErdasImage* pMag = nullptr;
        EXPECT_EQ(proc.GradientMagnitude(a.get(), tc.other.get(), &pMag), IMGP_ERR_ARGUMENT) << tc.what;
        EXPECT_EQ(pMag, nullptr);
    }
    // Gradients of another type than the magnitude's: nothing computed, no file left.
    ImagePtr src = TextureRaster(8, 6);
    CErdasImage* pMag = nullptr;
    // The refusal must come before any gradient file reaches the scratch folder.
    EXPECT_EQ(proc.ComputeGradient(src.get(), LAN_F64, &pMag), IMGP_ERR_ARGUMENT);
    EXPECT_EQ(pMag, nullptr);
    EXPECT_TRUE(FolderNames(cwd.Scratch().Path()).empty());
}
