// qvsample: writes a small demonstration data set into a folder, made by the
// synthetic photogrammetric test bed (testbed/TestBed.h): LiDAR-like points
// over the test bed's terrain with a few box buildings, the 2 x 3 photo
// block with its orientation files, photo project and DEM, the normal pair,
// an image of textured regions and one of building-like shapes; for the
// Matching menu, the normal pair cut to its overlap and the region pair with
// orientation, region and truth files. README.txt says what each file is and
// which commands use it, with a qvrun line per matcher. The same folder
// contents come out on every run.
//
//   qvsample [--small] DIR
//
// --small writes a reduced set (fewer points, a smaller region image, fewer
// rows of the normal pair; the same photos) with the same file names and the
// same walkthrough answers, for quick checks.
#include "TestBed.h"
#include "erdasimg/ErdasImage.h"
#include "geometry/GeomPolygon.h"
#include "platform/CLocale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char kUsage[] =
    "usage: qvsample [--small] DIR\n"
    "writes the demonstration data set of the README's \"Try it\" section into DIR\n"
    "--small  fewer LiDAR points and a smaller stereo pair (same files, for quick checks)\n";

// A small deterministic generator (splitmix64), so the data set does not
// depend on a library's distributions.
class CSampleRandom {
public:
    explicit CSampleRandom(std::uint64_t nSeed) : m_n(nSeed) {}
    std::uint64_t Next()
    {
        std::uint64_t z = (m_n += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [a, b).
    double Uniform(double a, double b) { return a + (b - a) * double(Next() >> 11) * (1.0 / 9007199254740992.0); }

private:
    std::uint64_t m_n;
};

struct CBox {
    double x0, y0, x1, y1, dHeight;
};

struct CSampleSize {
    int nFramePixels;    // photo frame (square); the small set keeps it, so that its orthophoto
                         // shows the targets as sharply as the full set
    int nLidarSide;      // LiDAR points per side of the jittered grid
    int nRegionCols, nRegionRows;
};

std::string Join(const std::filesystem::path& dir, const std::string& name) { return (dir / name).string(); }

void Check(bool bOk, const std::string& what)
{
    if (!bOk)
        throw std::runtime_error("cannot write " + what);
}

// LiDAR-like points: a jittered grid over a square in the middle of the
// block, heights from the test bed's terrain plus the roofs of box buildings.
std::vector<CBox> WriteLidar(const qvtest::CTestBed& bed, int nSide, const std::string& strPath)
{
    const DRect& e = bed.GroundExtent();
    const double cx = std::round((e.m_dX0 + e.m_dX1) / 20.0) * 10.0;
    const double cy = std::round((e.m_dY0 + e.m_dY1) / 20.0) * 10.0;
    const double dHalf = 500.0;
    CSampleRandom rnd(20240601);
    std::vector<CBox> boxes;
    for (int i = 0; i < 12; ++i) {
        const double w = rnd.Uniform(15.0, 40.0), h = rnd.Uniform(15.0, 40.0);
        const double x = rnd.Uniform(cx - dHalf + 60.0, cx + dHalf - 60.0 - w);
        const double y = rnd.Uniform(cy - dHalf + 60.0, cy + dHalf - 60.0 - h);
        boxes.push_back({x, y, x + w, y + h, rnd.Uniform(6.0, 15.0)});
    }
    std::ofstream out(strPath, std::ios::binary);
    Check(static_cast<bool>(out), strPath);
    const double dStep = 2.0 * dHalf / nSide;
    std::string line;
    for (int r = 0; r < nSide; ++r) {
        for (int c = 0; c < nSide; ++c) {
            const double x = cx - dHalf + (c + rnd.Uniform(0.1, 0.9)) * dStep;
            const double y = cy - dHalf + (r + rnd.Uniform(0.1, 0.9)) * dStep;
            double z = bed.Scene().Height(x, y);
            for (const CBox& b : boxes)
                if (x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1)
                    z += b.dHeight;
            out << qv::FormatC("%.3f %.3f %.3f\n", x, y, z);
        }
    }
    out.close();
    Check(static_cast<bool>(out), strPath);
    return boxes;
}

// The image of walkthrough 4: building-like rectangles (one turned), an
// L-shaped block and a disc on a flat background, each at a grey of its own
// with mild Gaussian noise. A pixel belongs to a shape when its centre lies
// inside it. The shapes and their outline corners (pixel corners: x to the
// right, y down from the image's top-left corner) go to a truth file.
constexpr double kPi = 3.14159265358979323846;

struct CDrawnShape {
    const char* pszKind;
    int nGrey;
    std::vector<std::pair<double, double>> ring;   // polygon corners; a disc: centre, then (radius, 0)
};

bool InsideRing(const std::vector<std::pair<double, double>>& ring, double x, double y)
{
    bool bIn = false;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const auto& [xi, yi] = ring[i];
        const auto& [xj, yj] = ring[j];
        if ((yi > y) != (yj > y) && x < xi + (y - yi) * (xj - xi) / (yj - yi))
            bIn = !bIn;
    }
    return bIn;
}

std::vector<CDrawnShape> WalkthroughShapes()
{
    auto box = [](double x0, double y0, double x1, double y1) {
        return std::vector<std::pair<double, double>>{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    };
    // A rectangle of length l and width w about (cx, cy), its long side turned by a degrees.
    auto turned = [](double cx, double cy, double l, double w, double a) {
        const double c = std::cos(a * kPi / 180.0), s = std::sin(a * kPi / 180.0);
        std::vector<std::pair<double, double>> ring;
        for (const auto& [u, v] : {std::pair{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}})
            ring.emplace_back(cx + u * l * c - v * w * s, cy + u * l * s + v * w * c);
        return ring;
    };
    // The greys lie 11 to 13 levels from the background's, about 2.5 times
    // the noise: with the default Segmention parameters a stronger edge
    // leaves its blurred one-pixel rims as regions of their own (longer than
    // the minimum region size), and a weaker one merges the shape into the
    // background.
    return {
        {"rectangle", 117, box(24, 26, 104, 76)},
        {"rectangle", 115, box(136, 30, 182, 122)},
        {"rectangle", 140, turned(292, 76, 96, 52, 20.0)},
        {"rectangle", 141, box(172, 196, 236, 238)},
        {"L-shape", 139, {{30, 150}, {76, 150}, {76, 228}, {132, 228}, {132, 272}, {30, 272}}},
        {"disc", 116, {{318, 222}, {36, 0}}},
    };
}

constexpr int kShapesCols = 400, kShapesRows = 300, kShapesBackground = 128;
constexpr double kShapesNoise = 5.0;

void WriteShapes(const std::filesystem::path& dir)
{
    const std::vector<CDrawnShape> shapes = WalkthroughShapes();
    CSampleRandom rnd(20240707);
    std::vector<std::uint8_t> pixels(std::size_t(kShapesCols) * std::size_t(kShapesRows));
    for (int r = 0; r < kShapesRows; ++r)
        for (int c = 0; c < kShapesCols; ++c) {
            const double x = c + 0.5, y = r + 0.5;
            double grey = kShapesBackground;
            for (const CDrawnShape& s : shapes) {
                const bool bDisc = std::string(s.pszKind) == "disc";
                if (bDisc ? std::hypot(x - s.ring[0].first, y - s.ring[0].second) < s.ring[1].first
                          : InsideRing(s.ring, x, y))
                    grey = s.nGrey;
            }
            // Box-Muller.
            const double u1 = rnd.Uniform(1e-12, 1.0), u2 = rnd.Uniform(0.0, 1.0);
            grey += kShapesNoise * std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
            pixels[std::size_t(r) * kShapesCols + std::size_t(c)] =
                static_cast<std::uint8_t>(std::clamp(std::lround(grey), 0L, 255L));
        }
    Check(qvtest::WriteLanBytes(Join(dir, "shapes.lan"), pixels, kShapesCols, kShapesRows), "shapes.lan");
    std::string truth = "# the shapes drawn in shapes.lan: kind, grey, then the outline's corners x y (pixel\n"
                        "# corners: x to the right, y down from the image's top-left corner); a disc: centre\n"
                        "# x y and radius. The background is grey ";
    truth += qv::FormatC("%d; every pixel has Gaussian noise of %.0f grey levels.\n", kShapesBackground, kShapesNoise);
    for (const CDrawnShape& s : shapes) {
        truth += qv::FormatC("%s %d", s.pszKind, s.nGrey);
        if (std::string(s.pszKind) == "disc")
            truth += qv::FormatC(" %.3f %.3f %.3f", s.ring[0].first, s.ring[0].second, s.ring[1].first);
        else
            for (const auto& [x, y] : s.ring)
                truth += qv::FormatC(" %.3f %.3f", x, y);
        truth += "\n";
    }
    Check(qvtest::WriteTextFile(Join(dir, "shapes.txt"), truth), "shapes.txt");
}

std::string ReadmeText(const qvtest::CTestBed& bed, const CSampleSize& size, int nPoints, const std::vector<CBox>& boxes)
{
    const DRect& e = bed.GroundExtent();
    std::string s;
    s += "Quorvane demonstration data set (written by qvsample; synthetic, the same on every run)\n"
         "=========================================================================================\n\n"
         "Everything here is computed from one synthetic scene: a rolling terrain around\n"
         "(666000, 201000) in metres, a textured ground with cross-shaped targets on a\n"
         "200 m lattice, and a frame camera (f = 153 mm, 230 mm frame). The README's\n"
         "\"Try it\" section walks through the commands below with these files.\n\n";
    s += qv::FormatC("Ground extent of the block: x %.0f to %.0f, y %.0f to %.0f.\n\n", e.m_dX0, e.m_dX1, e.m_dY0,
                     e.m_dY1);
    s += "LiDAR (TIN and DEM commands)\n"
         "----------------------------\n";
    s += qv::FormatC("lidar.txt        %d points, one \"x y z\" line each (metres), over a 1000 m square\n"
                     "                 of the terrain, with %d box buildings 6 to 15 m high standing on it.\n",
                     nPoints, static_cast<int>(boxes.size()));
    s += "                 Utilities > Points > Text Points(XYZ) to Bin turns it into a points file\n"
         "                 (.pts); TIN > Create TIN triangulates that; TIN > Slope Filter flattens\n"
         "                 the buildings' steep edges; Utilities > DEM > Create DEM and DEM to ASCII\n"
         "                 Grid make a DEM and a grid a GIS reads.\n\n";
    s += "Photo block (photogrammetry commands)\n"
         "-------------------------------------\n";
    s += qv::FormatC("s1p1.lan .. s1p3.lan, s2p1.lan .. s2p3.lan\n"
                     "                 six aerial photos (8-bit LAN rasters, frames of %d x %d pixels),\n"
                     "                 two strips of three, %.0f %% forward and %.0f %% side overlap,\n"
                     "                 750 m above the terrain; s2p3 is a cut-out of its frame.\n",
                     size.nFramePixels, size.nFramePixels, 100.0 * bed.Options().m_dForwardOverlap,
                     100.0 * bed.Options().m_dSideOverlap);
    s += "s1p1.orn ..      the orientation file of each photo (interior and exterior orientation,\n"
         "                 exact). Create Orthophoto, Create Epipolar Images, the ground-grid\n"
         "                 matchers and Show Ground Pts read them.\n"
         "dem.lan          the terrain as a DEM (32-bit floats, 2 m cells): Create Orthophoto,\n"
         "                 Vertical Line Locus, Ground-Based Matching.\n"
         "targets.txt      truth table: every target seen in every photo (ground X Y Z, frame and\n"
         "                 raster positions).\n"
         "block/           the block as a photo project, in a folder of its own with copies of the\n"
         "                 six photos. Image > Bundle Adjustment, Matching > Match Muiti-Models\n"
         "                 and Utilities > Import Project read the project and write its start\n"
         "                 orientations beside its photos (block/s1p1.orn ...), so the exact .orn\n"
         "                 files above stay as they are. The project names its photos by absolute\n"
         "                 paths: run on a copy of this folder, the three commands write here.\n"
         "block/block.pj   the project: photos, fiducial marks, image measurements of targets and\n"
         "                 terrain points (0.2 pixel noise), start orientations 2 m and 0.02\n"
         "                 degrees off the truth.\n"
         "block/block.gpt  its ground control points (five targets).\n"
         "block/block.cam  its camera calibration file.\n\n";
    s += "Normal (epipolar) stereo pair (matching commands)\n"
         "-------------------------------------------------\n"
         "normal_left.lan, normal_right.lan\n"
         "                 a normal pair on the centres of s1p1 and s1p2: rows are epipolar lines;\n"
         "                 left column minus right column is the disparity.\n"
         "normal_left.orn, normal_right.orn\n"
         "                 their orientation files. The commands of the Matching menu (Dense Match,\n"
         "                 Area, Relaxation ...) ask for the two images and find these beside them.\n"
         "normal_conj_col.lan, normal_conj_row.lan, normal_mask.lan\n"
         "                 truth: per left pixel, the true right column and row (32-bit floats) and\n"
         "                 0 seen, 1 hidden by the terrain, 2 outside the right image.\n"
         "normal_targets.txt  the targets seen in the pair.\n\n";
    s += "Image analysis (Image and Vector commands)\n"
         "------------------------------------------\n";
    s += qv::FormatC("regions.lan      an 8-bit image of %d x %d pixels: textured rectangles, ellipses and\n"
                     "                 L-shapes on a textured background, with the background's grey\n"
                     "                 statistics: they differ in texture only, which Image > Segmention\n"
                     "                 does not tell apart (shapes.lan below is the image for it).\n"
                     "regions_right.lan  the same regions shifted by known disparities (a stereo pair\n"
                     "                 for the region matchers).\n",
                     size.nRegionCols, size.nRegionRows);
    s += qv::FormatC("shapes.lan       an 8-bit image of %d x %d pixels: four building-like rectangles (one\n"
                     "                 turned by 20 degrees), an L-shaped block and a disc on a background,\n"
                     "                 each at a grey of its own with mild noise. With its default\n"
                     "                 parameters Image > Segmention makes each shape one region; Image >\n"
                     "                 Vectorization outlines them, Image > Shape Analysis accepts the\n"
                     "                 rectangles and the L-shaped block (not the disc), and Vector >\n"
                     "                 Rectangular Fitting fits a rectangle to each.\n"
                     "shapes.txt       truth: each shape's kind, grey and outline corners (a disc: centre\n"
                     "                 and radius).\n",
                     kShapesCols, kShapesRows);
    s += "\nThe file formats are described in the program's help window (Help > Help Topics,\n"
         "\"File formats\").\n";
    return s;
}

// ---------------------------------------------------------------- matcher samples

// What the README's matching lines need to know of the pairs written.
struct CMatcherSamples {
    int nOverlapCols = 0, nOverlapRows = 0;
    int nOverlapXStart = 0, nOverlapYStart = 0;
    double dMedian = 0.0, dMin = 0.0, dMax = 0.0;   // overlap pair: raster disparities of the seen pixels
    int nOffset = 0;                                // the column offset every offset prompt gets
    int nMaxDisparity = 0;                          // a bound above every disparity of the overlap pair
    int nRegionMin = 0, nRegionMax = 0;             // region pair: its disparities
};

// The disparity of the overlap pair's rasters that the fixed column offset
// of the wavelet matcher (-10) expects.
constexpr int kOverlapDisparity = 10;

// A region set vectorised from labels (row-major) by the region topology,
// written as ".vec".
void WriteRegionVectors(const std::vector<std::int32_t>& labels, int nCols, int nRows, const std::string& strPath)
{
    auto image = std::make_unique<CErdasImage>();
    LanHeader h = *image->GetHeader();
    h.SetLanMagic();
    h.IPACK = LAN_I32;
    h.NBANDS = 1;
    h.ICOLS = nCols;
    h.IROWS = nRows;
    Check(image->CreateFromHeader(&h, false) >= 0, strPath);
    std::memcpy(image->GetBands()[0], labels.data(), labels.size() * sizeof(std::int32_t));
    CGeomPolygon set(image.release());
    Check(set.BuildTopology() == 1, strPath);
    set.ComputeShapeMeasures();
    set.ComputeExtent();
    Check(set.WriteVec(strPath) == 1, strPath);
}

// The normal pair cut to its overlap: the left raster keeps the columns
// from where the right photo's view begins, the right raster as many from
// its first; the frame origins are written in the rasters' headers, so the
// orientation files stay those of the whole frames. The cut leaves the
// rasters' disparity (left column minus right column) near
// kOverlapDisparity. Truth: the disparity of every left pixel (32-bit
// floats) and the normal pair's mask (0 seen, 1 hidden, 2 outside the
// right raster).
void WriteOverlapPair(const qvtest::CTestScene& scene, const qvtest::CTestNormalPair& pair, int nRows,
                      const std::filesystem::path& dir, CMatcherSamples* pOut)
{
    const int nCols = pair.Cols();
    std::vector<double> frame;   // frame disparities of the seen pixels
    for (std::size_t k = 0; k < pair.m_vMask.size(); ++k)
        if (pair.m_vMask[k] == qvtest::NORMAL_SEEN)
            frame.push_back(double(k % std::size_t(nCols)) - double(pair.m_vConjCol[k]));
    Check(!frame.empty(), "the overlap pair (the normal pair overlaps nowhere)");
    std::nth_element(frame.begin(), frame.begin() + std::ptrdiff_t(frame.size() / 2), frame.end());
    const int nShift = static_cast<int>(std::lround(frame[frame.size() / 2])) - kOverlapDisparity;
    Check(nShift > 0 && nShift < nCols, "the overlap pair (no overlap to cut)");

    qvtest::CTestPhoto left = pair.m_left, right = pair.m_right;
    const int nWidth = nCols - nShift;
    const int nYStart = (pair.Rows() - nRows) / 2;
    left.m_nXStart = nShift;
    left.m_nCols = right.m_nCols = nWidth;
    left.m_nYStart = right.m_nYStart = nYStart;
    left.m_nRows = right.m_nRows = nRows;

    std::vector<float> disparity(std::size_t(nWidth) * std::size_t(nRows), 0.0f);
    std::vector<std::uint8_t> mask(disparity.size(), qvtest::NORMAL_OUTSIDE);
    std::vector<double> seen;
    for (int r = 0; r < nRows; ++r)
        for (int c = 0; c < nWidth; ++c) {
            const std::size_t k = std::size_t(r + nYStart) * std::size_t(nCols) + std::size_t(c + nShift);
            const std::size_t o = std::size_t(r) * std::size_t(nWidth) + std::size_t(c);
            const double conj = pair.m_vConjCol[k];   // right frame column = right raster column
            disparity[o] = static_cast<float>(c - conj);
            if (pair.m_vMask[k] == qvtest::NORMAL_HIDDEN)
                mask[o] = qvtest::NORMAL_HIDDEN;
            else if (pair.m_vMask[k] == qvtest::NORMAL_SEEN && right.InRaster(conj, pair.m_vConjRow[k]))
                mask[o] = qvtest::NORMAL_SEEN;
            if (mask[o] == qvtest::NORMAL_SEEN)
                seen.push_back(disparity[o]);
        }
    Check(!seen.empty(), "the overlap pair (no pixel seen in both)");
    std::sort(seen.begin(), seen.end());
    pOut->nOverlapCols = nWidth;
    pOut->nOverlapRows = nRows;
    pOut->nOverlapXStart = nShift;
    pOut->nOverlapYStart = nYStart;
    pOut->dMedian = seen[seen.size() / 2];
    pOut->dMin = seen.front();
    pOut->dMax = seen.back();
    pOut->nOffset = -static_cast<int>(std::lround(pOut->dMedian));
    pOut->nMaxDisparity = static_cast<int>(std::ceil(std::max(std::fabs(pOut->dMin), std::fabs(pOut->dMax)))) + 8;

    for (const qvtest::CTestPhoto* p : {&left, &right}) {
        const std::string stem = p == &left ? "overlap_left" : "overlap_right";
        const std::string lan = Join(dir, stem + ".lan");
        Check(qvtest::WriteLanBytes(lan, qvtest::RenderPhoto(scene, *p), nWidth, nRows, p->m_nXStart, p->m_nYStart),
              lan);
        // The zero-crossing rasters Image > Zero Crossing makes of the pair
        // keep the frame origins: Area (Feature Difference) takes them as
        // its images and finds these orientation files beside them.
        for (const std::string& orn : {stem + ".orn", stem + "_0X.orn"})
            Check(qvtest::WriteTextFile(Join(dir, orn), p->OrientationText(lan, p->m_strName)), orn);
    }
    Check(qvtest::WriteLanFloats(Join(dir, "overlap_disparity.lan"), disparity, nWidth, nRows),
          "overlap_disparity.lan");
    Check(qvtest::WriteLanBytes(Join(dir, "overlap_mask.lan"), mask, nWidth, nRows), "overlap_mask.lan");
}

// The region pair's orientation files (nadir photos under which its
// disparities are heights), its region files under the names the region
// matchers read (".vec" and "_obj.vec" beside each image, from the true
// labels), and its true disparity per left pixel.
void WriteRegionSamples(const qvtest::CRegionPair& regions, const std::filesystem::path& dir, CMatcherSamples* pOut)
{
    const qvtest::CRegionPairPhotos photos = qvtest::MakeRegionPairPhotos(regions.m_nCols, regions.m_nRows);
    // The left image again, now with its frame origin in the header.
    Check(qvtest::WriteLanBytes(Join(dir, "regions.lan"), regions.m_vLeft, regions.m_nCols, regions.m_nRows,
                                photos.m_left.m_nXStart, photos.m_left.m_nYStart),
          "regions.lan");
    for (const qvtest::CTestPhoto* p : {&photos.m_left, &photos.m_right}) {
        const bool bLeft = p == &photos.m_left;
        const std::string lan = Join(dir, p->m_strName + ".lan");
        Check(qvtest::WriteTextFile(Join(dir, p->m_strName + ".orn"), p->OrientationText(lan, p->m_strName)),
              p->m_strName + ".orn");
        for (const char* suffix : {".vec", "_obj.vec"})
            WriteRegionVectors(bLeft ? regions.m_vLabels : regions.m_vRightLabels, regions.m_nCols, regions.m_nRows,
                               Join(dir, p->m_strName + suffix));
    }
    std::vector<float> disparity(regions.m_vLabels.size());
    for (std::size_t k = 0; k < disparity.size(); ++k)
        disparity[k] = static_cast<float>(regions.m_vDisparity[std::size_t(regions.m_vLabels[k])]);
    Check(qvtest::WriteLanFloats(Join(dir, "regions_disparity.lan"), disparity, regions.m_nCols, regions.m_nRows),
          "regions_disparity.lan");
    const auto [lo, hi] = std::minmax_element(regions.m_vDisparity.begin(), regions.m_vDisparity.end());
    pOut->nRegionMin = *lo;
    pOut->nRegionMax = *hi;
}

// The README's section on the Matching menu: the pairs, then one qvrun line
// per command with its answers (the same values go into the dialogs).
std::string MatcherReadmeText(const CMatcherSamples& m)
{
    std::string s;
    s += "\nA pair for every matcher (Matching menu)\n"
         "----------------------------------------\n";
    s += qv::FormatC(
        "overlap_left.lan, overlap_right.lan\n"
        "                 the normal pair cut to its overlap (%d x %d pixels): the same photos, the\n"
        "                 frame origins (XSTART %d and 0, YSTART %d) kept in the headers, so the\n"
        "                 orientation files overlap_left.orn and overlap_right.orn are those of the\n"
        "                 whole frames. Left column minus right column is %.1f to %.1f, %.1f at the\n"
        "                 median: column offset %d, which the fixed offset of Wavelet Analysis Based\n"
        "                 (-10) also fits.\n"
        "overlap_disparity.lan, overlap_mask.lan\n"
        "                 truth: per left pixel its disparity (32-bit floats) and 0 seen, 1 hidden by\n"
        "                 the terrain, 2 outside the right image.\n"
        "overlap_left_0X.orn, overlap_right_0X.orn\n"
        "                 orientation files for the zero-crossing rasters Image > Zero Crossing makes\n"
        "                 of the pair (Area (Feature Difference) takes those rasters as its images).\n",
        m.nOverlapCols, m.nOverlapRows, m.nOverlapXStart, m.nOverlapYStart, m.dMin, m.dMax, m.dMedian, m.nOffset);
    s += qv::FormatC(
        "regions.orn, regions_right.orn\n"
        "                 orientation files of the region pair: two nadir photos 25 m apart, under\n"
        "                 which each disparity is a height (regions.lan starts %d columns into its\n"
        "                 frame, XSTART %d).\n"
        "regions.vec, regions_right.vec, regions_obj.vec, regions_right_obj.vec\n"
        "                 the true regions of the two images as the region matchers read them.\n"
        "regions_disparity.lan\n"
        "                 truth: per left pixel the disparity of its region (%d to %d; 32-bit floats).\n\n",
        qvtest::kRegionPairXStart, qvtest::kRegionPairXStart, m.nRegionMin, m.nRegionMax);
    s += "Each line below runs one command here with the answers its dialogs need (qvrun\n"
         "answers one dialog per argument; in the program type the same values). The\n"
         "zero-crossing lines come first: the feature matchers read their rasters and\n"
         "point lists. Structural Feature Point reads the corner files Struct Point\n"
         "Extract + Match writes; Estimate Region Disparity reads the pairs Edges ( of\n"
         "Regions) writes (regions_MatchPair.txt). Regions and Object pair each left\n"
         "region with the first right region of like size and shape on its centroid's\n"
         "row, whatever its disparity: among this pair's many like shapes that is seldom\n"
         "the true one. When it is not, the plane fitted to the row points of the two\n"
         "outlines is wrong, and the outline points cut with it lie far from the\n"
         "terrain, many even above the cameras (1005 m), and many of Object's pairs\n"
         "(regions_MatchPair.txt) put their right point beyond the right image. Region\n"
         "Area, Edges (Fitted) and Multi-Scale keep 100 columns off both edges.\n\n";
    const std::string overlap = "Left Image=overlap_left.lan;Right Image=overlap_right.lan";
    const std::string region = "Left Image=regions.lan;Right Image=regions_right.lan";
    const std::string offset = qv::FormatC("value=%d", m.nOffset);
    auto line = [&](const std::string& place, const std::string& answers) {
        s += "  qvrun \"" + place + "\" " + answers + "\n";
    };
    auto run = [&](const std::string& place, const std::string& pair, const std::string& extra,
                   const std::string& points, const std::string& after) {
        std::string a = "\"dialog=" + pair + extra;
        if (!points.empty())
            a += ";Matched Points=" + points;
        a += "\"";
        if (!after.empty())
            a += " " + after;
        line(place, a);
    };
    for (const char* image : {"overlap_left.lan", "overlap_right.lan"})
        line("Image > Zero Crossing", std::string("file=") + image + " value=2 value=2");
    const std::string spacing = ";Ground Spacing=8";
    run("Matching > Area Matching > Area (Correlation Coeff)", overlap, spacing, "area_cc.pts", offset);
    run("Matching > Area Matching > Area (Difference)", overlap, spacing, "area_diff.pts", offset);
    run("Matching > Area Matching > Area (Feature Difference)",
        "Left Image=overlap_left_0X.lan;Right Image=overlap_right_0X.lan", "", "feature_diff.pts", offset);
    run("Matching > Area Matching > Area (Feature CC)", overlap, "", "feature_cc.pts", offset);
    run("Matching > Area Matching > Structural Descriptor CC", overlap, spacing, "struct_cc.pts", offset);
    run("Matching > Area Matching > Two-Way Match", overlap, spacing, "two_way.pts", offset);
    run("Matching > Relaxation Match", overlap, spacing, "relaxation.pts", offset);
    run("Matching > Dense Match > Area Correlation", overlap, spacing, "", offset);
    run("Matching > Dense Match > Dynamic Programming", overlap, "", "", offset);
    run("Matching > Dense Match > Dynamic Programming Max", overlap, "", "", offset);
    run("Matching > Dense Match > Longest Common SubString", overlap, "", "", offset);
    run("Matching > Dense Match > Iterative", overlap,
        qv::FormatC(";Ground Spacing=8;Max Disparity=%d", m.nMaxDisparity), "", offset);
    run("Matching > Feature Point > Wavelet Analysis Based", overlap, "", "", "");
    run("Matching > Feature Point > Zero_Crossing Point", overlap, "", "", offset);
    run("Matching > Feature Point > Zero_Crossing Pt Invariant", overlap, "", "", offset + " value=1 value=1.3");
    run("Matching > Feature Point > One Image Points", overlap, "", "", offset + " value=1");
    run("Matching > Feature Point > Two Image Points", overlap, "", "", offset + " value=1");
    run("Matching > Feature Point > Two Image Invariant", overlap, "", "", offset + " value=1 value=1.3");
    run("Matching > Struct Point Extract + Match", overlap, "", "", "value=1 value=1200");
    line("Matching > Structural Feature Point",
         qv::FormatC("file=Descriptor_L.txt file=Descriptor_R.txt value=%d value=2 value=0.6", m.nMaxDisparity));
    const std::string regionDisparity = qv::FormatC(";Max Disparity=%d", m.nRegionMax + 10);
    const std::string regionOffset = qv::FormatC("value=%d", -(m.nRegionMin + m.nRegionMax) / 2);
    run("Matching > Regions", region, regionDisparity, "", "");
    run("Matching > Object", region, regionDisparity, "", "");
    run("Matching > Region Area", region, regionDisparity, "region_area.pts", regionOffset);
    run("Matching > Edges ( of Regions) ", region, regionDisparity, "edges.pts", regionOffset);
    for (const char* place : {"Matching > Estimate Region Disparity > Weighted Average",
                              "Matching > Estimate Region Disparity > Transform"})
        line(place, "file=regions_MatchPair.txt file=regions.vec");
    run("Matching > Edges (Fitted) ", region, regionDisparity, "edges_fitted.pts", regionOffset);
    run("Matching > Multi-Scale", region, regionDisparity, "multi_scale.pts", regionOffset);
    s += "\nSeveral lines write files under the same fixed names in this folder, and each\n"
         "replaces the file an earlier line wrote (the Matched Points files have names\n"
         "of their own). Run in order, the lines leave the last writer's file:\n"
         "  GroundPts.log    Area (Correlation Coeff), Area (Difference), Area (Feature\n"
         "                   Difference), Area (Feature CC), Structural Descriptor CC,\n"
         "                   Relaxation Match, Wavelet Analysis Based, Zero_Crossing\n"
         "                   Point, Zero_Crossing Pt Invariant, One Image Points, Two\n"
         "                   Image Points, Two Image Invariant: Two Image Invariant's\n"
         "                   is kept, and it is empty. The last four add no ground\n"
         "                   points: their GroundPts.log holds the points that earlier\n"
         "                   commands collected in the same TIN window of the same\n"
         "                   program run. Each qvrun line is a program of its own, so\n"
         "                   each of the four writes it empty and replaces Zero_Crossing\n"
         "                   Point's points (1.1 MB on the --small set): copy\n"
         "                   GroundPts.log after the Zero_Crossing Point line to keep\n"
         "                   them. Run one after another in one TIN window of the\n"
         "                   program, the four write those earlier points again, so\n"
         "                   the file keeps them.\n"
         "  DisparityMap.lan Dynamic Programming, Dynamic Programming Max, Longest\n"
         "                   Common SubString: Longest Common SubString's is kept.\n"
         "  DP_GroundPts.log the same three, then Region Area: Region Area's is kept.\n"
         "  overlap_left_GridMatchPair.txt\n"
         "                   Area (Correlation Coeff), then Two-Way Match.\n"
         "  overlap_left_FtPointPair.txt\n"
         "                   One Image Points, Two Image Points, Two Image Invariant,\n"
         "                   Struct Point Extract + Match: the last one's is kept.\n"
         "  regions_MatchPair.txt\n"
         "                   Object, Edges ( of Regions), Edges (Fitted): the two\n"
         "                   Estimate Region Disparity lines read the one Edges ( of\n"
         "                   Regions) wrote; Edges (Fitted) then replaces it.\n"
         "A matcher whose run matches nothing says \"No match was found: no result is\n"
         "written!\", writes nothing and ends as a failure (qvrun status 6): the earlier\n"
         "files stay. A value a matcher cannot use (a column offset that puts no left\n"
         "column on the right image, a window larger than the images, a threshold of 1\n"
         "or more where it is a correlation) is refused where it is typed.\n"
         "To keep a result, copy it before the next line that writes its name.\n";
    s += "\nThe ground-grid matchers (Ground-Based Matching, Vertical Line Locus, VLL Test\n"
         "(Sequence Fnt), Match Muiti-Models) match the photo block: s1p1.lan and s1p2.lan\n"
         "with dem.lan, or block.pj. They keep 200 pixels off the photos' edges. The\n"
         "photos and dem.lan are the same with and without --small, so both sets give\n"
         "them the same ground to match and the same points (Vertical Line Locus 737 and\n"
         "Ground-Based Matching 684 at a Ground Spacing of 20, overlap 0.6).\n"
         "Feature Point + Object needs control pairs beside the left image\n"
         "(<left image>_MatchPair.txt); RANSAC and the Invariant fits fit point lists.\n";
    return s;
}

// The pairs every matcher of the Matching menu needs, beside the sample's
// other files; the README section that goes with them.
std::string WriteMatcherSamples(const qvtest::CTestScene& scene, const qvtest::CTestNormalPair& pair,
                                const qvtest::CRegionPair& regions, bool bSmall, const std::filesystem::path& dir)
{
    CMatcherSamples m;
    WriteOverlapPair(scene, pair, bSmall ? std::min(120, pair.Rows()) : pair.Rows(), dir, &m);
    WriteRegionSamples(regions, dir, &m);
    return MatcherReadmeText(m);
}

} // namespace

int main(int argc, char** argv)
{
    bool bSmall = false;
    std::string strDir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--small") {
            bSmall = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a.rfind("--", 0) == 0 || !strDir.empty()) {
            std::fprintf(stderr, "qvsample: unexpected argument %s\n", a.c_str());
            std::fputs(kUsage, stderr);
            return 1;
        } else {
            strDir = a;
        }
    }
    if (strDir.empty()) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    const CSampleSize size = bSmall ? CSampleSize{1150, 140, 300, 200} : CSampleSize{1150, 447, 600, 400};
    try {
        std::error_code ec;
        std::filesystem::create_directories(strDir, ec);
        if (ec || !std::filesystem::is_directory(strDir)) {
            std::fprintf(stderr, "qvsample: cannot make the folder %s\n", strDir.c_str());
            return 1;
        }
        // The photo project names its photos and camera file by full paths.
        const std::filesystem::path dir = std::filesystem::absolute(strDir).lexically_normal();
        const std::string folder = dir.string();

        qvtest::CTestBedOptions o;
        o.m_nFramePixels = size.nFramePixels;
        // Create Orthophoto takes the middle 40 % of each photo along the
        // strip and 60 % across it: with these overlaps those parts overlap
        // by 10 % of a footprint side (about 110 m), room for the relief and
        // for the cut-out photo's smaller middle part.
        o.m_dForwardOverlap = 0.70;
        o.m_dSideOverlap = 0.50;
        const qvtest::CTestBed bed(o);

        const std::vector<CBox> boxes = WriteLidar(bed, size.nLidarSide, Join(dir, "lidar.txt"));

        bed.WriteBlock(folder);
        // The photo project lives in a folder of its own with copies of the
        // photos: reading it writes its start orientations beside its
        // photos, and the exact ones beside the photos above stay as they are.
        const std::filesystem::path projectDir = dir / "block";
        std::filesystem::create_directories(projectDir);
        for (const qvtest::CTestPhoto& photo : bed.Photos())
            std::filesystem::copy_file(dir / (photo.m_strName + ".lan"), projectDir / (photo.m_strName + ".lan"),
                                       std::filesystem::copy_options::overwrite_existing);
        qvtest::CProjectOptions po;
        po.m_dNoisePx = 0.2;
        po.m_nSeed = 7;
        po.m_dCentreOffset = 2.0;
        po.m_dAngleOffsetDeg = 0.02;
        bed.MakeProject(po).Write(projectDir.string(), "block");

        // The small set keeps the pair's pixel size (and so its disparity of
        // about 340 pixels) and its width, with fewer rows.
        qvtest::CNormalPairOptions no;
        if (bSmall) {
            no.m_nCols = 1150;
            no.m_nRows = 240;
            no.m_dPixel = 0.2;
        }
        qvtest::CTestNormalPair pair = bed.MakeNormalPair(no);
        pair.Write(bed.Scene(), folder);

        qvtest::CRegionPairOptions ro;
        ro.m_nCols = size.nRegionCols;
        ro.m_nRows = size.nRegionRows;
        ro.m_nSeed = 11;
        const qvtest::CRegionPair regions = qvtest::MakeRegionPair(ro);
        Check(qvtest::WriteLanBytes(Join(dir, "regions.lan"), regions.m_vLeft, regions.m_nCols, regions.m_nRows),
              "regions.lan");
        Check(qvtest::WriteLanBytes(Join(dir, "regions_right.lan"), regions.m_vRight, regions.m_nCols,
                                    regions.m_nRows),
              "regions_right.lan");
        WriteShapes(dir);

        const std::string matchers = WriteMatcherSamples(bed.Scene(), pair, regions, bSmall, dir);

        const int nPoints = size.nLidarSide * size.nLidarSide;
        Check(qvtest::WriteTextFile(Join(dir, "README.txt"), ReadmeText(bed, size, nPoints, boxes) + matchers),
              "README.txt");
        std::printf("qvsample: the demonstration data set is in %s (see README.txt there)\n", folder.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qvsample: %s\n", e.what());
        return 1;
    }
    return 0;
}
