// Harris corners: the response against one built with OpenCV from the same
// derivatives, the road through temporary rasters, the corner rule and the
// file readers of the intermediate rasters.

#include "ImgTestSupport.h"
#include "imaging/ImgProcess.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace imgtest;

namespace {

using PointSet = std::set<std::pair<int, int>>;   // (column, row)

// Truncates each point to integer column and row; points that truncate to the same pixel collapse
// into one entry.
PointSet ToSet(const std::vector<CPoint2D>& pts)
{
    PointSet s;
    for (const CPoint2D& p : pts)
        s.insert({static_cast<int>(p.x), static_cast<int>(p.y)});
    return s;
}

// Pixels above the threshold that are strictly above every neighbour inside.
PointSet LocalMaxima(const cv::Mat& r, double threshold)
{
    PointSet s;
    for (int y = 0; y < r.rows; ++y)
        for (int x = 0; x < r.cols; ++x) {
            const double v = r.at<double>(y, x);
            bool ok = v > threshold;
            // The loops stop as soon as one comparison fails.
            for (int dy = -1; dy <= 1 && ok; ++dy)
                for (int dx = -1; dx <= 1 && ok; ++dx) {
                    const int yy = y + dy, xx = x + dx;
                    // An equal neighbour fails the strict comparison, so a plateau of equal values
                    // yields no point.
                    if ((dx || dy) && yy >= 0 && yy < r.rows && xx >= 0 && xx < r.cols)
                        ok = r.at<double>(yy, xx) < v;
                }
            if (ok)
                s.insert({x, y});
        }
    return s;
}

// A grey image with bright rectangles (corners) and mild texture.
ImagePtr CornerScene(int cols, int rows, int bands = 1)
{
    ImagePtr img = MakeRaster(cols, rows, LAN_U8, bands);
    Fill(*img, [](int b, int r, int c) {
        // Base level 40 with a tenth of the texture; additions give a rectangle over rows 8-19 and
        // columns 6-20, another over rows 24-36 and columns 30-51, and a disc of squared radius
        // under 20 about column 12, row 30.
        double v = 40.0 + 0.1 * Texture(b, r, c);
        if (r >= 8 && r < 20 && c >= 6 && c < 21)
            v += 150;
        if (r >= 24 && r < 37 && c >= 30 && c < 52)
            v += 120;
        if ((r - 30) * (r - 30) + (c - 12) * (c - 12) < 20)
            v += 90;
        return v;
    });
    return img;
}

// The response of the system's definition from OpenCV's derivatives and smoothing.
cv::Mat OpenCvResponse(const cv::Mat& src, const HarrisParams& p)
{
    FilterKernel g;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a void function and this one
    // returns a matrix.
    EXPECT_EQ(CImgProcess::GaussianKernel(p.sigma, &g), 1);
    // The matrix wraps the taps without copying; g lives until the function returns, which covers
    // every use.
    const cv::Mat k(g.n, 1, CV_64F, g.w);
    cv::Mat gx, gy;
    // Central differences with replicated edges, matching the gradient tests.
    cv::Sobel(src, gx, CV_32F, 1, 0, 1, 0.5, 0.0, cv::BORDER_REPLICATE);
    cv::Sobel(src, gy, CV_32F, 0, 1, 1, 0.5, 0.0, cv::BORDER_REPLICATE);
    cv::Mat sxx, syy, sxy;
    // Each product of derivatives is smoothed in F32 with the Gaussian along rows and columns.
    cv::sepFilter2D(gx.mul(gx), sxx, CV_32F, k, k, cv::Point(-1, -1), 0.0, cv::BORDER_REPLICATE);
    cv::sepFilter2D(gy.mul(gy), syy, CV_32F, k, k, cv::Point(-1, -1), 0.0, cv::BORDER_REPLICATE);
    cv::sepFilter2D(gx.mul(gy), sxy, CV_32F, k, k, cv::Point(-1, -1), 0.0, cv::BORDER_REPLICATE);
    cv::Mat xx, yy, xy;
    sxx.convertTo(xx, CV_64F);
    syy.convertTo(yy, CV_64F);
    sxy.convertTo(xy, CV_64F);
    const cv::Mat tr = xx + yy;
    // R = det - k * trace^2 of the smoothed tensor [xx xy; xy yy], computed in double.
    return xx.mul(yy) - xy.mul(xy) - p.k * tr.mul(tr);
}

void WriteLan(const CErdasImage& img, const std::string& path)
{
    // WriteImage reports success with 0.
    ASSERT_EQ(img.WriteImage(path), 0);
}

} // namespace

TEST(ImgProcessHarris, FileRoadChosenBySizeIn64Bits)
{
    struct Case {
        int cols, rows;
        bool files;
    };
    // The boundary sits at 131,072,000 pixels: 16384x8000 and 131072x1000 reach it, 16384x7999 and
    // 131071x1000 fall short. 46341x46341 is 2,147,488,281, above the 32-bit signed maximum
    // 2,147,483,647, so the product must be formed in 64 bits to come out true.
    for (const Case& tc : {Case{16384, 8000, true}, Case{16384, 7999, false}, Case{50000, 50000, true},
                           Case{46341, 46341, true}, Case{1, 1, false}, Case{131072, 1000, true}, Case{131071, 1000, false}})
        EXPECT_EQ(CImgProcess::UsesFileRoad(tc.cols, tc.rows), tc.files) << tc.cols << " x " << tc.rows;
}

// Corner positions agree with a response built by OpenCV from the same
// derivatives; the response itself agrees closely.
TEST(ImgProcessHarris, AgreesWithResponseFromOpenCvDerivatives)
{
    CWorkingFolder cwd;
    ImagePtr img = CornerScene(64, 48);
    HarrisParams p;
    p.threshold = 500.0;
    CImgProcess proc;
    CErdasImage* pR = nullptr;
    ASSERT_EQ(proc.HarrisResponse(img.get(), &pR, &p), 1);
    ImagePtr R(pR);
    const cv::Mat ref = OpenCvResponse(BandMat(*img, 0), p);
    // The tolerance is relative to the reference's largest magnitude.
    EXPECT_LE(MaxAbsDiff(BandMat(*R, 0), ref), 1e-5 * MaxAbs(ref));

    std::vector<CPoint2D> corners;
    ASSERT_EQ(proc.HarrisCorners(img.get(), &corners, &p), 1);
    // The expected set is the strict local maxima of the OpenCV response above the same threshold.
    const PointSet expect = LocalMaxima(ref, p.threshold);
    // At least eight points, so the set comparison cannot pass trivially.
    EXPECT_GE(expect.size(), 8u);
    EXPECT_EQ(ToSet(corners), expect);
    // Rows top first, columns left to right.
    EXPECT_TRUE(std::is_sorted(corners.begin(), corners.end(),
                               [](const CPoint2D& a, const CPoint2D& b) { return a.y < b.y || (a.y == b.y && a.x < b.x); }));

    // The response is left in the working folder.
    CErdasImage saved;
    ASSERT_EQ(saved.Open(cwd.File("cornerResponse.lan")), 1);
    // The saved file must hold exactly the returned response.
    EXPECT_TRUE(SameBytes(saved, *R));
}

// A small image forced onto the road through temporary rasters gives the
// in-memory response exactly, leaves nothing behind, and only band 0 counts.
TEST(ImgProcessHarris, FileRoadEqualsMemoryRoad)
{
    qvtest::Scratch dir;
    // A file named after the image with a gradient-like suffix is placed first; it must keep its
    // contents and the folder must end with the same names.
    qvtest::WriteAllText(dir.File("photo_GradX.lan"), "user file");
    const auto before = FolderNames(dir.Path());
    for (int pack : {LAN_F32, LAN_F64}) {
        SCOPED_TRACE(pack);
        ImagePtr img = CornerScene(57, 45, 3);
        // The image is given a file name inside dir, the folder whose listing is checked
        // afterwards.
        img->SetFileName(dir.File("photo.tif"));
        HarrisParams p;
        CImgProcess proc;
        // SetOutPack selects the response's pack type for both roads.
        proc.SetOutPack(pack);
        CErdasImage* pMem = nullptr;
        CErdasImage* pFile = nullptr;
        ASSERT_EQ(proc.HarrisResponse(img.get(), &pMem, &p), 1);
        ASSERT_EQ(proc.HarrisResponseTiled(img.get(), &pFile, &p), 1);
        ImagePtr mem(pMem), file(pFile);
        // Both roads must produce identical bytes.
        EXPECT_TRUE(SameBytes(*mem, *file));
        ASSERT_EQ(mem->GetBandCount(), 3);
        EXPECT_EQ(mem->GetPackType(), pack);
        // Only band 0 is processed; the other output bands stay zero.
        EXPECT_EQ(MaxAbs(BandMat(*mem, 1)), 0.0);
        EXPECT_EQ(MaxAbs(BandMat(*mem, 2)), 0.0);

        // Band 0 alone gives the same response.
        ImagePtr band0 = MakeRaster(57, 45, LAN_U8);
        // Copies band 0's 57*45 one-byte samples into a single-band image.
        std::memcpy(band0->GetBands()[0], img->GetBands()[0], 57 * 45);
        CErdasImage* pSingle = nullptr;
        ASSERT_EQ(proc.HarrisResponse(band0.get(), &pSingle, &p), 1);
        ImagePtr single(pSingle);
        EXPECT_EQ(MaxAbsDiff(BandMat(*single, 0), BandMat(*mem, 0)), 0.0);
    }
    EXPECT_EQ(FolderNames(dir.Path()), before);
    EXPECT_EQ(qvtest::ReadAllText(dir.File("photo_GradX.lan")), "user file");
}

TEST(ImgProcessHarris, FileRoadFailsCleanlyWithoutAWritableFolder)
{
    ImagePtr img = CornerScene(30, 30);
    // A file name in a folder that does not exist leaves no place for temporary rasters.
    img->SetFileName("/nonexistent_folder_of_quorvane/photo.lan");
    HarrisParams p;
    CImgProcess proc;
    CErdasImage* pR = nullptr;
    // The failure is reported as a code, with no output handed back.
    EXPECT_EQ(proc.HarrisResponseTiled(img.get(), &pR, &p), IMGP_ERR_TEMPFILE);
    EXPECT_EQ(pR, nullptr);
}

TEST(ImgProcessHarris, FlatImageAndSingleBrightPixel)
{
    CWorkingFolder cwd;
    CImgProcess proc;
    HarrisParams p;
    // With threshold zero any positive strict local maximum would count.
    p.threshold = 0.0;

    ImagePtr flat = MakeRaster(20, 15);
    flat->Fill(93);
    std::vector<CPoint2D> corners;
    ASSERT_EQ(proc.HarrisCorners(flat.get(), &corners, &p), 1);
    // A constant image has zero gradients, so the response is zero and nothing lies strictly above
    // the threshold.
    EXPECT_TRUE(corners.empty());
    CErdasImage* pR = nullptr;
    ASSERT_EQ(proc.HarrisResponse(flat.get(), &pR, &p), 1);
    ImagePtr R(pR);
    EXPECT_EQ(MaxAbs(BandMat(*R, 0)), 0.0);

    ImagePtr dot = MakeRaster(21, 21);
    dot->SetPixel(0, 10, 10, 255);
    pR = nullptr;
    ASSERT_EQ(proc.HarrisResponse(dot.get(), &pR, &p), 1);
    ImagePtr Rdot(pR);
    cv::Point where;
    double dMax = 0.0;
    // minMaxLoc gives the position as (x, y), column then row.
    cv::minMaxLoc(BandMat(*Rdot, 0), nullptr, &dMax, nullptr, &where);
    EXPECT_EQ(where, cv::Point(10, 10));
    // Half the peak as threshold leaves only the peak itself.
    p.threshold = 0.5 * dMax;
    corners.clear();
    ASSERT_EQ(proc.HarrisCorners(dot.get(), &corners, &p), 1);
    EXPECT_EQ(ToSet(corners), (PointSet{{10, 10}}));
}

// Strictly above the threshold, strictly above every neighbour inside the
// image: border pixels can be corners, plateaus cannot.
TEST(ImgProcessHarris, CornerRule)
{
    for (int pack : {LAN_F32, LAN_F64}) {
        ImagePtr R = MakeRaster(8, 8, pack);
        // SetPixel takes band, row, column; CPoint2D below takes column then row.
        R->SetPixel(0, 0, 0, 1500);      // corner of the image
        R->SetPixel(0, 2, 3, 1200);      // equal to the threshold
        R->SetPixel(0, 4, 4, 1300);      // plateau of two
        R->SetPixel(0, 4, 5, 1300);
        R->SetPixel(0, 6, 1, 1200.5);
        R->SetPixel(0, 7, 7, 5000);      // beside a larger value
        R->SetPixel(0, 6, 6, 5001);
        HarrisParams p;
        // The vector starts with a sentinel to show that results are appended.
        std::vector<CPoint2D> corners{CPoint2D(-1, -1)};
        ASSERT_EQ(CImgProcess::ExtractCornerPoints(R.get(), &p, &corners), 1);
        // Of the seven set pixels three qualify: 1500 at (0,0), 1200.5 at row 6 column 1, and 5001
        // at (6,6); 1200 is not strictly above the threshold, the 1300 pair ties, and 5000 sits
        // beside 5001.
        ASSERT_EQ(corners.size(), 4u);
        EXPECT_EQ(corners[0], CPoint2D(-1, -1));   // appended, not cleared
        EXPECT_EQ(corners[1], CPoint2D(0, 0));
        EXPECT_EQ(corners[2], CPoint2D(1, 6));
        EXPECT_EQ(corners[3], CPoint2D(6, 6));

        std::vector<FeaturePoint> features;
        // Features come in the same order, numbered from 0, with scale 0 and the response value as
        // a one-element descriptor.
        ASSERT_EQ(CImgProcess::ExtractCornerFeatures(R.get(), &p, &features), 1);
        ASSERT_EQ(features.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(features[std::size_t(i)].m_nId, i);
            EXPECT_EQ(features[std::size_t(i)].m_dScale, 0.0);
            ASSERT_EQ(features[std::size_t(i)].m_descriptor.size(), 1u);
        }
        EXPECT_EQ(features[1].m_dX, 1.0);
        EXPECT_EQ(features[1].m_dY, 6.0);
        EXPECT_EQ(features[1].m_descriptor[0], 1200.5);
    }
    ImagePtr bytes = MakeRaster(4, 4, LAN_U8);
    std::vector<CPoint2D> corners;
    HarrisParams p;
    // A U8 response raster is refused.
    EXPECT_EQ(CImgProcess::ExtractCornerPoints(bytes.get(), &p, &corners), IMGP_ERR_ARGUMENT);
}

TEST(ImgProcessHarris, FailuresAddNoCornerAndWriteNoResponse)
{
    CWorkingFolder cwd;
    ImagePtr img = CornerScene(40, 40);
    std::vector<CPoint2D> corners;
    std::vector<FeaturePoint> features;
    {
        CImgProcess proc;
        // An I16 output pack is refused by both corner and feature extraction.
        proc.SetOutPack(LAN_I16);
        HarrisParams p;
        EXPECT_EQ(proc.HarrisCorners(img.get(), &corners, &p), IMGP_ERR_ARGUMENT);
        EXPECT_EQ(proc.HarrisFeatures(img.get(), &features, &p), IMGP_ERR_ARGUMENT);
    }
    {
        CImgProcess proc;
        HarrisParams p;
        // Sigma 0 makes no kernel, as in the filter tests.
        p.sigma = 0.0;
        EXPECT_EQ(proc.HarrisCorners(img.get(), &corners, &p), IMGP_ERR_ARGUMENT);
    }
    EXPECT_TRUE(corners.empty());
    EXPECT_TRUE(features.empty());
    // Refused runs append nothing and leave no file in the scratch folder.
    EXPECT_TRUE(FolderNames(cwd.Scratch().Path()).empty());

    CImgProcess proc;
    HarrisParams p;
    p.threshold = 500.0;
    ASSERT_EQ(proc.HarrisFeatures(img.get(), &features, &p), 1);
    EXPECT_FALSE(features.empty());
    // A successful run writes cornerResponse.lan in the working folder.
    EXPECT_TRUE(std::filesystem::exists(cwd.File("cornerResponse.lan")));
}

// The readers of intermediate rasters check every file against the output
// before reading and fail on short files.
TEST(ImgProcessHarris, IntermediateFileReadersCheckTheirFiles)
{
    qvtest::Scratch dir;
    ImagePtr a = TextureRaster(9, 7, LAN_F32);
    ImagePtr b = TextureRaster(9, 7, LAN_F32, 2);   // band counts may differ
    ImagePtr other = TextureRaster(9, 8, LAN_F32);
    WriteLan(*a, dir.File("a.lan"));
    WriteLan(*b, dir.File("b.lan"));
    WriteLan(*other, dir.File("other.lan"));
    auto bytes = qvtest::ReadAllBytes(dir.File("a.lan"));
    // Dropping the last five bytes gives a file shorter than a.lan.
    bytes.resize(bytes.size() - 5);
    qvtest::WriteAllBytes(dir.File("short.lan"), bytes.data(), bytes.size());

    ImagePtr out = MakeRaster(9, 7, LAN_F32);
    // pOut points at a preallocated 9x7 F32 raster that MultiplyImageFiles fills.
    CErdasImage* pOut = out.get();
    ASSERT_EQ(CImgProcess::MultiplyImageFiles(dir.File("a.lan"), dir.File("b.lan"), &pOut), 1);
    // Each output sample is the product of the two band-0 samples, rounded to float.
    EXPECT_EQ(Pixel(*out, 0, 3, 4), static_cast<float>(Pixel(*a, 0, 3, 4) * Pixel(*b, 0, 3, 4)));

    struct Case {
        std::string first, second;
        int code;
    };
    // The codes name which file failed: -1 for the first when missing or of another size, -2
    // likewise for the second, -3 and -4 for a short first or second file.
    const Case cases[] = {
        {"other.lan", "b.lan", -1}, {"missing.lan", "b.lan", -1}, {"a.lan", "other.lan", -2},
        {"a.lan", "missing.lan", -2}, {"short.lan", "b.lan", -3}, {"a.lan", "short.lan", -4},
    };
    for (const Case& tc : cases)
        EXPECT_EQ(CImgProcess::MultiplyImageFiles(dir.File(tc.first), dir.File(tc.second), &pOut), tc.code)
            << tc.first << " " << tc.second;
    CErdasImage* pNone = nullptr;
    // A null output pointer is refused with -1.
    EXPECT_EQ(CImgProcess::MultiplyImageFiles(dir.File("a.lan"), dir.File("b.lan"), &pNone), -1);

    HarrisParams p;
    ImagePtr R = MakeRaster(9, 7, LAN_F32);
    // The three files give xx, yy and xy; passing a.lan as xy makes xy equal xx.
    ASSERT_EQ(CImgProcess::CornerResponseFromFiles(dir.File("a.lan"), dir.File("b.lan"), dir.File("a.lan"), R.get(), &p), 1);
    const double xx = Pixel(*a, 0, 2, 2), yy = Pixel(*b, 0, 2, 2);
    // So xx*yy - xy*xy - k*(xx+yy)^2 becomes xx*yy - xx*xx - k*(xx+yy)^2.
    EXPECT_EQ(Pixel(*R, 0, 2, 2), static_cast<float>(xx * yy - xx * xx - (xx + yy) * p.k * (xx + yy)));
    // Any bad second file yields -1 from this reader.
    for (const char* bad : {"short.lan", "other.lan", "missing.lan"})
        EXPECT_EQ(CImgProcess::CornerResponseFromFiles(dir.File("a.lan"), dir.File(bad), dir.File("a.lan"), R.get(), &p), -1)
            << bad;
}
