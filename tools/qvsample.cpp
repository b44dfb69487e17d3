// qvsample: writes a small demonstration data set into a folder, made by the
// synthetic photogrammetric test bed (testbed/TestBed.h): LiDAR-like points
// over the test bed's terrain with a few box buildings, the 2 x 3 photo
// block with its orientation files, photo project and DEM, the normal pair,
// an image of textured regions and one of building-like shapes; README.txt
// says what each file is and which commands use it. The same folder
// contents come out on every run.
//
//   qvsample [--small] DIR
//
// --small writes a reduced set (fewer points, a smaller region image, fewer
// rows of the normal pair; the same photos) with the same file names and the
// same walkthrough answers, for quick checks.
#include "TestBed.h"
#include "platform/CLocale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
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
         "                 six photos. Image > Bundle Adjustment and Utilities > Import Project\n"
         "                 read the project and write its start orientations beside its photos\n"
         "                 (block/s1p1.orn ...), so the exact .orn files above stay as they are.\n"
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

        const int nPoints = size.nLidarSide * size.nLidarSide;
        Check(qvtest::WriteTextFile(Join(dir, "README.txt"), ReadmeText(bed, size, nPoints, boxes)), "README.txt");
        std::printf("qvsample: the demonstration data set is in %s (see README.txt there)\n", folder.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qvsample: %s\n", e.what());
        return 1;
    }
    return 0;
}
