// Grid imports (ASCII grids, raw float grids with a ".hdr" side file) checked
// against GDAL's reading of the same files, refusals of bad grids, and the
// text export read back by numpy.

#include "erdasimg/ErdasImage.h"
#include "erdasimg/MatrixText.h"

#include "platform/ScriptedInteraction.h"

#include "QvTestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using qvtest::Scratch;

// Each line is followed by eol, so the last line is ended too and an empty list gives an empty
// string. For example, {"a", "b"} with "\r\n" gives "a\r\nb\r\n".
std::string Lines(const std::vector<std::string>& lines, const std::string& eol = "\n")
{
    std::string s;
    for (const auto& l : lines)
        s += l + eol;
    return s;
}

// The header keyword lines, then the values, perLine to a line.
std::string AsciiGrid(const std::vector<std::string>& header, const std::vector<std::string>& values, int perLine,
                      const std::string& eol = "\n")
{
    std::string s = Lines(header, eol);
    for (std::size_t i = 0; i < values.size(); ++i) {
        s += values[i];
        // A value is followed by eol when it closes a group of perLine values or is the last
        // value, and by one space otherwise. With 12 values and perLine 4, the breaks fall after
        // the 4th, 8th and 12th, and no line ends in a blank. perLine sets only the text layout,
        // which is how the nrows_first case puts two rows of five on one line.
        s += (static_cast<int>(i % perLine) == perLine - 1 || i + 1 == values.size()) ? eol : std::string(" ");
    }
    return s;
}

// Writes the floats as raw 4-byte words with nothing before them. memcpy moves the bits between
// float and uint32 without breaking aliasing rules. __builtin_bswap32 reverses each word's bytes,
// so on a little-endian host bigEndian true gives MSBFIRST data and false leaves the native order.
void WriteFloats(const std::string& path, const std::vector<float>& values, bool bigEndian)
{
    std::vector<std::uint8_t> bytes(values.size() * 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint32_t v;
        std::memcpy(&v, &values[i], 4);
        if (bigEndian)
            v = __builtin_bswap32(v);
        std::memcpy(bytes.data() + 4 * i, &v, 4);
    }
    qvtest::WriteAllBytes(path, bytes.data(), bytes.size());
}

// A 2 x 2 byte image with one known pixel: a refused read must leave it so.
void MakeSentinel(CErdasImage& img)
{
    // Starts from the image's current header so fields not set here keep their values, then builds
    // one band of 2 x 2 bytes with XMAP 7 and pixel (band 0, row 1, column 1) at 42. On failure
    // the ASSERT returns only from this helper, not from the calling test.
    LanHeader h = *img.GetHeader();
    h.ICOLS = 2;
    h.IROWS = 2;
    h.NBANDS = 1;
    h.IPACK = LAN_U8;
    h.XMAP = 7.0f;
    ASSERT_EQ(img.CreateFromHeader(&h, false), 1);
    img.SetPixel(0, 1, 1, 42.0);
}

// Checks the size, pack type, XMAP and the one set pixel, so a refused read that replaced any of
// them shows here.
void ExpectSentinel(const CErdasImage& img)
{
    const LanHeader* h = img.GetHeader();
    EXPECT_EQ(h->ICOLS, 2);
    EXPECT_EQ(h->IROWS, 2);
    EXPECT_EQ(h->IPACK, LAN_U8);
    EXPECT_EQ(h->XMAP, 7.0f);
    double v = 0.0;
    ASSERT_TRUE(img.GetPixel(0, 1, 1, &v));
    EXPECT_EQ(v, 42.0);
}

// Reads each grid with GDAL and compares values (bit for bit) and
// geotransform (as 32-bit floats) with our import written as a LAN file.
// Arguments: name, grid path, LAN path, repeated.
const char* const kCompareWithGdal = R"PY(
import struct, sys
import numpy as np
from osgeo import gdal
gdal.UseExceptions()

def lan(path):
    b = open(path, 'rb').read()
    pack, bands = struct.unpack_from('<HH', b, 6)
    cols, rows = struct.unpack_from('<ii', b, 16)
    xmap, ymap, xcell, ycell = struct.unpack_from('<4f', b, 112)
    dt = {6: '<f4', 7: '<f8'}[pack]
    data = np.frombuffer(b, dtype=dt, offset=128, count=rows * cols).reshape(rows, cols)
    return data, np.array([xmap, xcell, 0, ymap, 0, ycell], dtype=np.float32)

a = sys.argv[1:]
for i in range(0, len(a), 3):
    name, src, ours = a[i:i + 3]
    if src.endswith('.asc'):
        ds = gdal.OpenEx(src, open_options=['DATATYPE=Float64'])
        driver = 'AAIGrid'
    else:
        ds = gdal.Open(src)
        driver = 'EHdr'
    ref = ds.ReadAsArray()
    ref_gt = np.array(ds.GetGeoTransform(), dtype=np.float64).astype(np.float32)
    data, gt = lan(ours)
    problems = []
    if ds.GetDriver().ShortName != driver:
        problems.append('driver ' + ds.GetDriver().ShortName)
    if ref.shape != data.shape or ref.dtype.itemsize != data.dtype.itemsize:
        problems.append('shape %s %s / %s %s' % (ref.shape, ref.dtype, data.shape, data.dtype))
    elif ref.tobytes() != np.ascontiguousarray(data).tobytes():
        bad = np.argwhere(ref.view(np.uint8).reshape(-1) != np.ascontiguousarray(data).view(np.uint8).reshape(-1))
        problems.append('values differ from byte %d' % bad[0][0])
    if not np.array_equal(ref_gt, gt):
        problems.append('geotransform %s / ours %s' % (ref_gt.tolist(), gt.tolist()))
    print(('FAIL ' + name + ': ' + '; '.join(problems)) if problems else ('OK ' + name))
)PY";

// Runs the GDAL script on triples of name, grid path and LAN path; it prints one OK or FAIL line
// per triple. Python exits nonzero on its own failures, for example a LAN pack code other than 6
// or 7, which the script's table lacks. The script takes the LAN pack and band count at byte 6,
// columns and rows at 16, map origin and cell sizes at 112, and pixels from byte 128.
void ExpectSameAsGdal(const Scratch& dir, const std::vector<std::string>& args, const std::vector<std::string>& names)
{
    const auto r = qvtest::RunPython(dir, kCompareWithGdal, args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Each name must have its own OK line; the newline in the searched text stops a name from
    // matching a longer name that begins with it.
    for (const auto& name : names)
        EXPECT_NE(r.output.find("OK " + name + "\n"), std::string::npos) << r.output;
    // A FAIL line anywhere fails the test, even for a triple whose name is not in names.
    EXPECT_EQ(r.output.find("FAIL"), std::string::npos) << r.output;
}

// Each case is written as .asc, imported, checked to be one band of 64-bit floats and written as
// LAN. The script then reads the .asc as Float64 and compares bytes and geotransform.
TEST(AsciiGrid, ReadsAsGdalDoes)
{
    Scratch dir;
    struct Case {
        std::string name;
        std::string text;
    };
    // Twelve values for the 4 x 3 corner grid: signs, exponents, a bare leading or trailing point,
    // negative zero, the largest double, the smallest normal double, and more digits than a double
    // holds. The bit-for-bit check therefore needs the import to round each one as GDAL does.
    const std::vector<std::string> mixed = {"1",   "-2.5", "3e2",     "-9999", "0.1",
                                            "+7",  "-0",   ".25",     "5.",    "1.7976931348623157e308",
                                            "2.2250738585072014e-308", "123456789012.345678"};
    const std::vector<std::string> cornerHeader = {"ncols 4",    "nrows 3",          "xllcorner 512000.5",
                                                   "yllcorner 4231000.25", "cellsize 0.5", "NODATA_value -9999"};
    // centre puts one value per line with the keywords in capitals. dx_dy gives separate x and y
    // cell sizes instead of cellsize. crlf repeats corner with CRLF line ends, so the carriage
    // returns sit next to numbers and keywords.
    std::vector<Case> cases = {
        {"corner", AsciiGrid(cornerHeader, mixed, 4)},
        {"centre",
         AsciiGrid({"NCOLS 3", "NROWS 2", "XLLCENTER 100.0", "YLLCENTER 200.1", "CELLSIZE 0.3", "NODATA_VALUE -1"},
                   {"1", "2", "3", "4", "5", "6"}, 1)},
        // Five columns and two rows: read the other way round, the grid would be transposed.
        {"nrows_first",
         AsciiGrid({"nrows 2", "ncols 5", "xllcorner 0", "yllcorner 0", "cellsize 1.5"},
                   {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, 10)},
        {"no_nodata", AsciiGrid({"ncols 2", "nrows 2", "xllcorner -10", "yllcorner -20", "cellsize 10"}, {"1", "2", "3", "4"}, 2)},
        {"lower_case",
         AsciiGrid({"ncols 3", "nrows 1", "xllcorner 1", "yllcorner 2", "cellsize 3", "nodata_value -32768"},
                   {"-32768", "0.5", "12"}, 3)},
        {"crlf", AsciiGrid(cornerHeader, mixed, 4, "\r\n")},
        {"dx_dy",
         AsciiGrid({"ncols 3", "nrows 2", "xllcorner 10.1", "yllcorner 20.1", "dx 0.3", "dy 0.7"},
                   {"1", "2", "3", "4", "5", "6"}, 3)},
    };
    // Large enough that numbers straddle the reader's chunks.
    {
        // The fixed seed makes the 75000 values (250 x 300) the same on every run. "%.17g" prints
        // enough digits for each double to round-trip, so the byte comparison tests parsing rather
        // than rounding of short text.
        std::mt19937_64 rng(7);
        std::normal_distribution<double> height(250.0, 80.0);
        std::vector<std::string> values;
        for (int i = 0; i < 250 * 300; ++i) {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.17g", height(rng));
            values.push_back(buf);
        }
        cases.push_back({"large", AsciiGrid({"ncols 250", "nrows 300", "xllcorner 600000", "yllcorner 5100000",
                                             "cellsize 1", "NODATA_value -9999"},
                                            values, 250)});
    }

    std::vector<std::string> args, names;
    for (const auto& c : cases) {
        const std::string asc = dir.File(c.name + ".asc");
        const std::string lan = dir.File(c.name + ".lan");
        qvtest::WriteAllText(asc, c.text);
        CErdasImage img;
        // ReadAsciiGrid returns 1 on success. The tests below expect -1 for a missing file or
        // empty path and -4 for a refused grid.
        ASSERT_EQ(img.ReadAsciiGrid(asc), 1) << c.name;
        EXPECT_EQ(img.GetPackType(), LAN_F64);
        EXPECT_EQ(img.GetBandCount(), 1);
        // The test expects 0 from WriteImage for a .lan path, while the GeoTIFF writes below
        // expect 1.
        ASSERT_EQ(img.WriteImage(lan), 0) << c.name;
        // Arguments go in the name, grid, LAN order in which the script unpacks them.
        args.insert(args.end(), {c.name, asc, lan});
        names.push_back(c.name);
    }
    ExpectSameAsGdal(dir, args, names);
}

// Each case writes a side file and a raw float file, imports it, writes it as LAN and has GDAL's
// EHdr driver read the same pair for a byte and geotransform comparison.
TEST(FloatGrid, ReadsAsGdalDoes)
{
    Scratch dir;
    struct Case {
        std::string name;
        std::vector<std::string> header;
        int cells; // the data file holds exactly the grid
        bool bigEndian;
        // Line end of the side file; only centre_crlf overrides it with CRLF.
        std::string eol = "\n";
    };
    const std::vector<Case> cases = {
        {"lsb_nodata",
         {"ncols 5", "nrows 4", "xllcorner 300000", "yllcorner 5000000", "cellsize 25", "NODATA_value -9999",
          "byteorder LSBFIRST"},
         20,
         false},
        // The order the grids are written in: the byte order after the no-data value.
        {"msb_nodata",
         {"ncols 5", "nrows 4", "xllcorner 300000.5", "yllcorner 5000000.5", "cellsize 0.5", "NODATA_value -9999",
          "byteorder MSBFIRST"},
         20,
         true},
        {"msb", {"ncols 3", "nrows 6", "xllcorner -12.25", "yllcorner 40.125", "cellsize 0.01", "byteorder MSBFIRST"}, 18, true},
        {"lsb", {"ncols 6", "nrows 3", "xllcorner 0", "yllcorner 0", "cellsize 2", "byteorder LSBFIRST"}, 18, false},
        {"centre_crlf",
         {"NCOLS 4", "NROWS 2", "XLLCENTER 1.5", "YLLCENTER 2.5", "CELLSIZE 0.1", "BYTEORDER MSBFIRST"},
         8,
         true,
         "\r\n"},
        // Every spelling of the byte order, in any case.
        {"order_m", {"ncols 4", "nrows 2", "xllcorner 0", "yllcorner 0", "cellsize 1", "byteorder M"}, 8, true},
        {"order_m_lower", {"ncols 4", "nrows 2", "xllcorner 0", "yllcorner 0", "cellsize 1", "byteorder m"}, 8, true},
        {"order_msbfirst_lower",
         {"ncols 4", "nrows 2", "xllcorner 0", "yllcorner 0", "cellsize 1", "byteorder msbfirst"}, 8, true},
        {"order_msbfirst_mixed",
         {"ncols 4", "nrows 2", "xllcorner 0", "yllcorner 0", "cellsize 1", "byteorder MsbFirst"}, 8, true},
        {"order_i", {"ncols 4", "nrows 2", "xllcorner 0", "yllcorner 0", "cellsize 1", "byteorder I"}, 8, false},
        {"order_i_lower", {"ncols 4", "nrows 2", "xllcorner 0", "yllcorner 0", "cellsize 1", "byteorder i"}, 8, false},
        {"order_lsbfirst_lower",
         {"ncols 4", "nrows 2", "xllcorner 0", "yllcorner 0", "cellsize 1", "byteorder lsbfirst"}, 8, false},
        // The side file saying plainly what the data are.
        {"float32_said",
         {"ncols 4", "nrows 2", "xllcorner 0", "yllcorner 0", "cellsize 1", "nbits 32", "pixeltype FLOAT",
          "byteorder M"},
         8,
         true},
    };
    // Seeded so runs repeat. One generator serves all cases in turn, so each case's values depend
    // on the cases before it.
    std::mt19937 rng(11);
    std::normal_distribution<float> height(100.0f, 50.0f);
    std::vector<std::string> args, names;
    for (const auto& c : cases) {
        const std::string flt = dir.File(c.name + ".flt");
        const std::string lan = dir.File(c.name + ".lan");
        qvtest::WriteAllText(dir.File(c.name + ".hdr"), Lines(c.header, c.eol));
        std::vector<float> values(static_cast<std::size_t>(c.cells));
        for (auto& v : values)
            v = height(rng);
        // Every case has at least 8 cells, so indices 3, 5 and 7 exist. They hold a no-data value,
        // a quiet NaN and negative zero, which the byte comparison tells apart from any rewritten
        // value.
        values[3] = -9999.0f;
        values[5] = std::numeric_limits<float>::quiet_NaN();
        values[7] = -0.0f;
        WriteFloats(flt, values, c.bigEndian);
        CErdasImage img;
        ASSERT_EQ(img.ReadFloatGrid(flt), 1) << c.name;
        // The floats are kept as 32-bit floats, so the script compares them with GDAL's Float32
        // bytes at the same item size.
        EXPECT_EQ(img.GetPackType(), LAN_F32);
        ASSERT_EQ(img.WriteImage(lan), 0) << c.name;
        args.insert(args.end(), {c.name, flt, lan});
        names.push_back(c.name);
    }
    ExpectSameAsGdal(dir, args, names);
}

// Each case writes the same single big-endian float. A case whose header names big-endian order
// must read 1234.5 back; the others must read the same four bytes in the other order.
TEST(FloatGrid, ByteOrderLineCountsWhereverItStands)
{
    Scratch dir;
    const std::vector<std::string> base = {"ncols 1", "nrows 1", "xllcorner 0", "yllcorner 0", "cellsize 1"};
    struct Case {
        std::string name;
        std::string before; // a line ahead of the others
        std::string after;  // a line behind them
        bool bigEndian;
    };
    const std::vector<Case> cases = {
        {"none", "", "", false},
        {"lsbfirst", "", "byteorder LSBFIRST", false},
        {"seventh_line", "", "NODATA_value -9999\nbyteorder MSBFIRST", true},
        {"first_line", "BYTEORDER MSBFIRST", "", true},
        {"lower_case_value", "", "byteorder msbfirst", true},
        {"short_name", "", "NODATA_value -9999\nbyteorder M", true},
        {"short_name_first_line", "byteorder i", "", false},
    };
    // Builds the value seen when the big-endian bytes are taken as little-endian: the bits of
    // 1234.5, byte-reversed and reinterpreted as a float.
    const float value = 1234.5f;
    float swapped;
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    bits = __builtin_bswap32(bits);
    std::memcpy(&swapped, &bits, 4);
    for (const auto& c : cases) {
        const std::string flt = dir.File(c.name + ".flt");
        // before goes ahead of the five base lines and after goes behind them. after may hold two
        // lines joined by "\n", as in seventh_line, where the byte order is the seventh line.
        std::string hdr = c.before.empty() ? "" : c.before + "\n";
        hdr += Lines(base) + (c.after.empty() ? "" : c.after + "\n");
        qvtest::WriteAllText(dir.File(c.name + ".hdr"), hdr);
        WriteFloats(flt, {value}, true);
        CErdasImage img;
        ASSERT_EQ(img.ReadFloatGrid(flt), 1) << c.name;
        double v = 0.0;
        ASSERT_TRUE(img.GetPixel(0, 0, 0, &v));
        // The none case expects swapped: with no byteorder line the data are read in the same
        // order as LSBFIRST.
        EXPECT_EQ(v, c.bigEndian ? value : swapped) << c.name;
    }
}

// The side file is the data path with its last extension, if any, replaced by .hdr, judged on the
// file name alone. A dot in the folder "my.grids" is not an extension, "my.grids/dem" gains
// ".hdr", and "a.b.flt" loses only ".flt".
TEST(FloatGrid, SideFileIsCutInsideTheFileName)
{
    Scratch dir;
    struct Case {
        // The data path within the scratch folder, and the side file path the reader has to find
        // for it.
        std::string data;
        std::string side;
    };
    const std::vector<Case> cases = {
        {"grids/dem.flt", "grids/dem.hdr"},
        {"my.grids/dem.flt", "my.grids/dem.hdr"},
        {"my.grids/dem", "my.grids/dem.hdr"},
        {"g/a.b.flt", "g/a.b.hdr"},
    };
    for (const auto& c : cases) {
        // Makes the folder that each case's data path lies in.
        fs::create_directories(fs::path(dir.File(c.data)).parent_path());
        qvtest::WriteAllText(dir.File(c.side), Lines({"ncols 2", "nrows 1", "xllcorner 0", "yllcorner 0", "cellsize 1"}));
        WriteFloats(dir.File(c.data), {1.0f, 2.0f}, false);
        CErdasImage img;
        // EXPECT rather than ASSERT lets the later cases run after one fails.
        EXPECT_EQ(img.ReadFloatGrid(dir.File(c.data)), 1) << c.data;
        // Removing each side file after its case means a later case can succeed only on the side
        // file it wrote itself.
        fs::remove(dir.File(c.side));
    }
}

// Three columns and two rows with four values given: the text is "5 6 7.5\n8\n". The two cells
// after 8 take the no-data value, or -9999 when the header has none.
TEST(AsciiGrid, MissingCellsAtTheEndTakeTheNoDataValue)
{
    Scratch dir;
    struct Case {
        std::string name;
        // Empty means the header gets no no-data line.
        std::string noDataLine;
        double expected;
    };
    const std::vector<Case> cases = {
        {"given", "NODATA_value -32768", -32768.0},
        {"default", "", -9999.0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> header = {"ncols 3", "nrows 2", "xllcorner 0", "yllcorner 0", "cellsize 1"};
        if (!c.noDataLine.empty())
            header.push_back(c.noDataLine);
        const std::string asc = dir.File(c.name + ".asc");
        qvtest::WriteAllText(asc, AsciiGrid(header, {"5", "6", "7.5", "8"}, 3));
        CErdasImage img;
        ASSERT_EQ(img.ReadAsciiGrid(asc), 1) << c.name;
        // Row-major: row 1 holds 8 and then the two filled cells.
        const double want[2][3] = {{5.0, 6.0, 7.5}, {8.0, c.expected, c.expected}};
        for (int r = 0; r < 2; ++r)
            for (int col = 0; col < 3; ++col) {
                double v = 0.0;
                ASSERT_TRUE(img.GetPixel(0, r, col, &v));
                EXPECT_EQ(v, want[r][col]) << c.name << " row " << r << " column " << col;
            }
    }
}

// The band declares the grid's no-data value, and a GeoTIFF written from the
// image declares it too (as GDAL reads it); a grid without one declares
// none, unless cells were missing and took -9999.
TEST(AsciiGrid, TheBandDeclaresTheGridsNoDataValueAndTheGeoTiffKeepsIt)
{
    Scratch dir;
    struct Case {
        std::string name;
        std::string noDataLine;
        int values;         // of the 6 cells
        std::string gdal;   // GDAL's GetNoDataValue of the GeoTIFF
        double declared;    // the value IsNoDataValue takes (when there is one)
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // given_cut writes four of six values, so the two missing cells take the given 0. none has all
    // six cells and declares nothing. none_cut leaves one cell out, so -9999 fills it and is
    // declared.
    const std::vector<Case> cases = {
        {"given", "NODATA_value -9999", 6, "-9999.0", -9999.0},
        {"given_fraction", "nodata_value -32768.5", 6, "-32768.5", -32768.5},
        {"given_cut", "NODATA_value 0", 4, "0.0", 0.0},
        {"none", "", 6, "None", nan},
        {"none_cut", "", 5, "-9999.0", -9999.0},
    };
    std::vector<std::string> args;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> header = {"ncols 3", "nrows 2", "xllcorner 10", "yllcorner 20", "cellsize 1"};
        if (!c.noDataLine.empty())
            header.push_back(c.noDataLine);
        const std::vector<std::string> all = {"-9999", "2", "-32768.5", "0", "5", "6"};
        const std::string asc = dir.File(c.name + ".asc");
        qvtest::WriteAllText(asc, AsciiGrid(header, std::vector<std::string>(all.begin(), all.begin() + c.values), 3));
        CErdasImage img;
        ASSERT_EQ(img.ReadAsciiGrid(asc), 1);
        // Each of the four values must count as no-data exactly when it equals the declared one.
        // With NaN declared, v == NaN is false for every v, so none counts.
        for (const double v : {-9999.0, -32768.5, 0.0, 5.0})
            EXPECT_EQ(img.IsNoDataValue(0, v), v == c.declared) << v;
        const std::string tif = dir.File(c.name + ".tif");
        // WriteImage returns 1 for the GeoTIFF path.
        ASSERT_EQ(img.WriteImage(tif), 1);
        args.insert(args.end(), {tif, c.gdal});
    }
    // repr gives "-9999.0" for a float no-data value and "None" when the band has none, which are
    // the forms held in each case's gdal field.
    const auto r = qvtest::RunPython(dir, R"PY(
import sys
from osgeo import gdal
gdal.UseExceptions()
a = sys.argv[1:]
for i in range(0, len(a), 2):
    ds = gdal.Open(a[i])
    got = repr(ds.GetRasterBand(1).GetNoDataValue())
    print(('OK ' if got == a[i + 1] else 'FAIL ') + a[i] + ': ' + got)
)PY",
                                     args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The ":" after the path keeps a path from matching a longer path that begins with it.
    for (const auto& c : cases)
        EXPECT_NE(r.output.find("OK " + dir.File(c.name + ".tif") + ":"), std::string::npos) << r.output;
}

// Every malformed grid must return -4 and leave the sentinel image whole; a missing file and an
// empty path return -1.
TEST(AsciiGrid, BadGridsAreRefusedAndTheImageKept)
{
    Scratch dir;
    const std::vector<std::string> good = {"ncols 2", "nrows 2", "xllcorner 0", "yllcorner 0", "cellsize 1"};
    // Replaces header line number `line` by text, or removes the line when text is empty, so no_x
    // drops xllcorner and the lines after it move up one.
    auto with = [&](std::size_t line, const std::string& text) {
        std::vector<std::string> h = good;
        if (text.empty())
            h.erase(h.begin() + static_cast<long>(line));
        else
            h[line] = text;
        return h;
    };
    struct Case {
        std::string name;
        std::vector<std::string> header;
        std::vector<std::string> values;
    };
    const std::vector<std::string> four = {"1", "2", "3", "4"};
    // The data cases put a word, a number with trailing letters or a decimal comma among the
    // values. The header cases drop a required keyword or give a count that is zero, negative,
    // fractional or beyond int, or a cell size that is not a finite positive number or has no
    // value.
    const std::vector<Case> cases = {
        {"word_in_data", good, {"1", "2", "x", "4"}},
        {"number_with_tail", good, {"1", "2", "3.5abc", "4"}},
        {"comma_decimal", good, {"1", "2,5", "3", "4"}},
        {"no_columns", with(0, ""), four},
        {"zero_columns", with(0, "ncols 0"), four},
        {"negative_rows", with(1, "nrows -3"), four},
        {"fractional_columns", with(0, "ncols 2.5"), four},
        {"columns_beyond_int", with(0, "ncols 3000000000"), four},
        {"no_x", with(2, ""), four},
        {"x_not_a_number", with(2, "xllcorner east"), four},
        {"no_cell_size", with(4, ""), four},
        {"zero_cell_size", with(4, "cellsize 0"), four},
        {"negative_cell_size", with(4, "cellsize -1"), four},
        {"nan_cell_size", with(4, "cellsize nan"), four},
        {"infinite_cell_size", with(4, "cellsize inf"), four},
        {"cell_size_without_value", with(4, "cellsize"), four},
        {"bad_nodata", {"ncols 2", "nrows 2", "xllcorner 0", "yllcorner 0", "cellsize 1", "NODATA_value none"}, four},
    };
    for (const auto& c : cases) {
        const std::string asc = dir.File(c.name + ".asc");
        qvtest::WriteAllText(asc, AsciiGrid(c.header, c.values, 2));
        CErdasImage img;
        // The sentinel is set first, so a refusal that still cleared or resized the image shows in
        // ExpectSentinel.
        MakeSentinel(img);
        EXPECT_EQ(img.ReadAsciiGrid(asc), -4) << c.name;
        ExpectSentinel(img);
    }
    CErdasImage img;
    EXPECT_EQ(img.ReadAsciiGrid(dir.File("missing.asc")), -1);
    EXPECT_EQ(img.ReadAsciiGrid(""), -1);
}

// A pipe is refused before a line of it is read: a writer feeding header
// lines without end is cut off within the pipe's buffer, not read for ever.
TEST(AsciiGrid, APipeIsRefusedBeforeItsHeaderIsRead)
{
    Scratch dir;
    CErdasImage img;
    MakeSentinel(img);
    // Opening a pipe that has no writer yet waits for one: the grid must be
    // refused before it is opened (the feeder, finding the pipe opened,
    // would be the writer that ends the wait).
    bool bOpened = false;
    // The feeder writes "xllcorner 0\n" into a pipe named endless.asc while the read runs, returns
    // the bytes it wrote and reports through bOpened whether the pipe was opened. The read must
    // return -4.
    const std::size_t nWritten = qvtest::FeedPipeWhileReading(
        dir.File("endless.asc"), "xllcorner 0\n",
        [&] { EXPECT_EQ(img.ReadAsciiGrid(dir.File("endless.asc")), -4); }, &bOpened);
    // Fewer than 1 MiB written means the read ended while the writer was still within the pipe's
    // buffer, not after draining header lines.
    EXPECT_LT(nWritten, std::size_t(1) << 20);
    EXPECT_FALSE(bOpened);
    ExpectSentinel(img);
}

TEST(FloatGrid, ASideOrDataFileThatIsAPipeIsRefusedBeforeItIsOpened)
{
    Scratch dir;
    const std::string header = Lines({"ncols 1", "nrows 1", "xllcorner 0", "yllcorner 0", "cellsize 1"});
    struct Case {
        std::string name;
        std::string pipe; // the file that is a pipe
        std::string line; // what the pipe is fed
    };
    // side makes the .hdr a pipe and data makes the .flt a pipe; each pipe is fed content of the
    // kind that file would hold.
    const std::vector<Case> cases = {
        {"side", "side.hdr", "byteorder LSBFIRST\n"},
        {"data", "data.flt", "abcd"},
    };
    for (const auto& c : cases) {
        const std::string flt = dir.File(c.name + ".flt");
        // Only the file that is not the pipe is written as a regular file.
        if (c.pipe != c.name + ".hdr")
            qvtest::WriteAllText(dir.File(c.name + ".hdr"), header);
        if (c.pipe != c.name + ".flt")
            WriteFloats(flt, {1.0f}, false);
        // The guard captures UI messages for this case; a refusal must add none.
        qv::CScriptedUiGuard ui;
        CErdasImage img;
        MakeSentinel(img);
        bool bOpened = false;
        qvtest::FeedPipeWhileReading(
            dir.File(c.pipe), c.line, [&] { EXPECT_EQ(img.ReadFloatGrid(flt), -4) << c.name; }, &bOpened);
        EXPECT_FALSE(bOpened) << c.name;
        ExpectSentinel(img);
        EXPECT_TRUE(ui->Messages().empty()) << c.name;
    }
}

// The side file is read to its end: a line that starts with a number (or a
// word the reader does not know) is skipped, and the keyword lines after it
// still count. Each layout describes the same 2 x 2 grid, its floats in the
// byte order the layout names.
TEST(FloatGrid, EveryKeywordLineOfTheSideFileCountsWhereverItStands)
{
    Scratch dir;
    struct Case {
        std::string name;
        std::vector<std::string> hdr;
        bool bigEndian;
        double cell;
    };
    // Five thousand letters followed by " 1" in unknown_lines: a word longer than any the reader
    // takes, after which the next lines must still be read.
    const std::string longWord(5000, 'w');
    const std::vector<Case> cases = {
        {"byteorder_after_numbers",
         {"ncols 2", "nrows 2", "xllcorner 100", "yllcorner 200", "cellsize 0.5", "1 2 3 4", "byteorder MSBFIRST"},
         true,
         0.5},
        {"cellsize_last",
         {"byteorder MSBFIRST", "ncols 2", "nrows 2", "xllcorner 100", "yllcorner 200", "-9999", "cellsize 0.25"},
         true,
         0.25},
        {"rows_after_a_number",
         {"ncols 2", "0", "nrows 2", "xllcorner 100", "yllcorner 200", "cellsize 0.5"},
         false,
         0.5},
        // Lines of other programs, a line of numbers that names a keyword
        // (skipped whole), words that read as numbers, a word longer than
        // any the reader takes.
        {"unknown_lines",
         {"layout BIL", "nbits 32", "ulxmap 5 6", "# by hand", "2.5e3 cellsize 9", "nan", "inf 1", "+5",
          longWord + " 1", "ncols 2", "nrows 2", "xllcorner 100", "yllcorner 200", "cellsize 0.5",
          "byteorder MSBFIRST"},
         true,
         0.5},
        {"crlf_and_blank_lines",
         {"ncols 2\r", "\r", "nrows 2\r", "   \r", "xllcorner 100\r", "yllcorner 200\r", "7 7\r", "cellsize 2\r",
          "byteorder MSBFIRST\r"},
         true,
         2.0},
    };
    // Four floats for the 2 x 2 grid, written in the byte order each case names.
    const std::vector<float> values = {1234.5f, -7.25f, 0.5f, 3.0e6f};
    // Each layout on its own: a refused one does not hide the others.
    const auto check = [&](const Case& c) {
        SCOPED_TRACE(c.name);
        const std::string flt = dir.File(c.name + ".flt");
        qvtest::WriteAllText(dir.File(c.name + ".hdr"), Lines(c.hdr));
        WriteFloats(flt, values, c.bigEndian);
        CErdasImage img;
        // These ASSERTs return from the lambda only, so a refused layout ends its own checks and
        // the loop moves on to the next case.
        ASSERT_EQ(img.ReadFloatGrid(flt), 1);
        ASSERT_EQ(img.GetHeader()->ICOLS, 2);
        ASSERT_EQ(img.GetHeader()->IROWS, 2);
        const CMapGeometry g = img.GetMapGeometry();
        // The map origin is the upper left corner: x is xllcorner, and y is yllcorner plus rows
        // times cell, e.g. 200 + 2 x 0.5 = 201. The y cell size is negative because rows run
        // downward.
        EXPECT_EQ(g.dXMap, 100.0);
        EXPECT_EQ(g.dYMap, 200.0 + 2.0 * c.cell);
        EXPECT_EQ(g.dXCell, c.cell);
        EXPECT_EQ(g.dYCell, -c.cell);
        for (int i = 0; i < 4; ++i) {
            double v = 0.0;
            // Cell i is row i / 2, column i % 2, the order in which WriteFloats laid the values
            // out.
            ASSERT_TRUE(img.GetPixel(0, i / 2, i % 2, &v));
            EXPECT_EQ(v, values[std::size_t(i)]) << "cell " << i;
        }
    };
    for (const auto& c : cases)
        check(c);
}

TEST(FloatGrid, BadGridsAreRefusedAndTheImageKept)
{
    Scratch dir;
    const std::string header = Lines({"ncols 3", "nrows 2", "xllcorner 0", "yllcorner 0", "cellsize 1"});
    struct Case {
        std::string name;
        std::string hdr; // empty: no side file
        int floats;      // -1: no data file
        // -4 for refused contents, -1 with no side file, -2 with no data file.
        int expected;
    };
    // short_data and empty_data hold fewer than the six floats the header asks for. huge asks for
    // 2e9 x 2e9 = 4e18 cells, which must fail without an allocation of that size.
    const std::vector<Case> cases = {
        {"short_data", header, 5, -4},
        {"empty_data", header, 0, -4},
        {"bad_cell_size", Lines({"ncols 3", "nrows 2", "xllcorner 0", "yllcorner 0", "cellsize -2"}), 6, -4},
        // Far more data than any file holds: refused before anything is allocated.
        {"huge", Lines({"ncols 2000000000", "nrows 2000000000", "xllcorner 0", "yllcorner 0", "cellsize 1"}), 6, -4},
        {"no_side_file", "", 6, -1},
        {"no_data_file", header, -1, -2},
        // A byte order of another name, and data other than 32-bit floats:
        // refused, though the data file holds as many bytes as floats take.
        {"unknown_byte_order", header + "byteorder VAX\n", 6, -4},
        {"byte_order_without_value", header + "byteorder\n", 6, -4},
        {"sixteen_bits", header + "nbits 16\n", 12, -4},
        {"signed_integers", header + "pixeltype signedint\n", 6, -4},
        {"sixteen_bit_signed_integers", header + "nbits 16\npixeltype signedint\nbyteorder M\n", 12, -4},
        {"doubles", header + "nbits 64\npixeltype float\n", 12, -4},
        {"bits_not_a_number", header + "nbits many\n", 6, -4},
    };
    for (const auto& c : cases) {
        const std::string flt = dir.File(c.name + ".flt");
        if (!c.hdr.empty())
            qvtest::WriteAllText(dir.File(c.name + ".hdr"), c.hdr);
        // The data are all 1.0, and WriteFloats with false leaves them in the host's byte order.
        if (c.floats >= 0)
            WriteFloats(flt, std::vector<float>(static_cast<std::size_t>(c.floats), 1.0f), false);
        qv::CScriptedUiGuard ui;
        CErdasImage img;
        MakeSentinel(img);
        EXPECT_EQ(img.ReadFloatGrid(flt), c.expected) << c.name;
        ExpectSentinel(img);
        // Every refusal is silent: a return code, with no UI message.
        EXPECT_TRUE(ui->Messages().empty()) << c.name;
    }
}

// A side file of 16-bit signed integers (as GDAL reads it) is refused, not
// read as floats.
TEST(FloatGrid, ASixteenBitGridIsRefusedWhereGdalReadsIntegers)
{
    Scratch dir;
    const std::string bil = dir.File("int16.bil");
    qvtest::WriteAllText(dir.File("int16.hdr"), Lines({"ncols 3", "nrows 2", "xllcorner 0", "yllcorner 0", "cellsize 1",
                                                        "nbits 16", "pixeltype signedint", "byteorder M"}));
    // Six big-endian 16-bit integers, and enough bytes besides for six floats.
    const std::vector<std::int16_t> values = {1, -2, 300, -4000, 5, 6};
    // Twenty-four bytes, zero past the first twelve. Six 16-bit integers fill twelve, and
    // twenty-four is what six floats take, so the size alone does not reject the file.
    std::vector<std::uint8_t> bytes(24, 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto u = static_cast<std::uint16_t>(values[i]);
        // Each integer goes high byte first, matching "byteorder M" in the side file.
        bytes[2 * i] = static_cast<std::uint8_t>(u >> 8);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(u & 0xff);
    }
    qvtest::WriteAllBytes(bil, bytes.data(), bytes.size());
    qv::CScriptedUiGuard ui;
    CErdasImage img;
    MakeSentinel(img);
    EXPECT_EQ(img.ReadFloatGrid(bil), -4);
    ExpectSentinel(img);
    EXPECT_TRUE(ui->Messages().empty());
    // GDAL opens the same pair as EHdr Int16 and reads the six integers, which shows the refused
    // header is a well-formed integer grid.
    const auto r = qvtest::RunPython(dir, R"PY(
import sys
from osgeo import gdal
gdal.UseExceptions()
ds = gdal.Open(sys.argv[1])
assert ds.GetDriver().ShortName == 'EHdr', ds.GetDriver().ShortName
assert ds.GetRasterBand(1).DataType == gdal.GDT_Int16, gdal.GetDataTypeName(ds.GetRasterBand(1).DataType)
assert ds.ReadAsArray().tolist() == [[1, -2, 300], [-4000, 5, 6]], ds.ReadAsArray()
)PY",
                                     {bil});
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

// The band declares the side file's no-data value as GDAL reads it from the
// side file, and a GeoTIFF written from the image declares it too; a side
// file without one declares none.
TEST(FloatGrid, TheBandDeclaresTheSideFilesNoDataValueAndTheGeoTiffKeepsIt)
{
    Scratch dir;
    struct Case {
        std::string name;
        std::string noDataLine;
        double declared; // NaN: none
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"given", "NODATA_value -9999", -9999.0},
        {"fraction_lower_case", "nodata_value -32768.5", -32768.5},
        {"zero", "NODATA_value 0", 0.0},
        {"none", "", nan},
    };
    // The values include each candidate no-data value, so each case checks that only its declared
    // value counts.
    const std::vector<float> values = {-9999.0f, 2.0f, -32768.5f, 0.0f, 5.0f, 6.0f};
    std::vector<std::string> args;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> header = {"ncols 3", "nrows 2", "xllcorner 10", "yllcorner 20", "cellsize 1",
                                           "byteorder LSBFIRST"};
        if (!c.noDataLine.empty())
            header.push_back(c.noDataLine);
        const std::string flt = dir.File(c.name + ".flt");
        qvtest::WriteAllText(dir.File(c.name + ".hdr"), Lines(header));
        WriteFloats(flt, values, false);
        CErdasImage img;
        ASSERT_EQ(img.ReadFloatGrid(flt), 1);
        // Every value here is exact as a float, so widened to double it equals the declared value.
        // With NaN declared, nothing counts.
        for (const float v : values)
            EXPECT_EQ(img.IsNoDataValue(0, v), double(v) == c.declared) << v;
        const std::string tif = dir.File(c.name + ".tif");
        ASSERT_EQ(img.WriteImage(tif), 1);
        // Pairs of data file and GeoTIFF: GDAL reads the no-data value from the .flt's side file
        // itself and uses it as the reference for the GeoTIFF.
        args.insert(args.end(), {flt, tif});
    }
    // GDAL's no-data value of the side file and of the GeoTIFF.
    const auto r = qvtest::RunPython(dir, R"PY(
import sys
from osgeo import gdal
gdal.UseExceptions()
a = sys.argv[1:]
for i in range(0, len(a), 2):
    ds_side, ds_tif = gdal.Open(a[i]), gdal.Open(a[i + 1])
    side = repr(ds_side.GetRasterBand(1).GetNoDataValue())
    tif = repr(ds_tif.GetRasterBand(1).GetNoDataValue())
    print(('OK ' if side == tif else 'FAIL ') + a[i] + ': ' + side + ' / ' + tif)
)PY",
                                     args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const auto& c : cases)
        EXPECT_NE(r.output.find("OK " + dir.File(c.name + ".flt") + ":"), std::string::npos) << r.output;
    // Agreement of the two readings alone would also pass if both lost the value; these two lines
    // pin the fraction and none cases to definite results.
    EXPECT_NE(r.output.find("-32768.5 / -32768.5"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("None / None"), std::string::npos) << r.output;
}

// Peak resident memory of this process in bytes.
std::int64_t PeakResidentBytes()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // On Linux ru_maxrss is in kilobytes, hence the factor 1024. It is a peak, so it never falls,
    // and a difference between two calls shows how far the peak rose.
    return std::int64_t{ru.ru_maxrss} * 1024;
}

// 46341 x 46341 = 2147488281 cells, just over the 32-bit int maximum. 20000 x 5000 = 100000000
// fits an int but needs 800 MB as doubles. Both claims are far beyond the 32 cells the file could
// hold.
TEST(AsciiGrid, MoreCellsThanTheFileCouldHoldAreRefusedBeforeAnythingIsAllocated)
{
    // Every cell takes at least two bytes of text: 64 bytes hold 32 at most.
    Scratch dir;
    const std::vector<std::pair<std::string, std::string>> claims = {{"46341", "46341"}, {"20000", "5000"}};
    for (const auto& [cols, rows] : claims) {
        std::string text = Lines({"ncols " + cols, "nrows " + rows, "xllcorner 0", "yllcorner 0", "cellsize 1"});
        while (text.size() < 64)
            text += "1 ";
        // The first header is 59 bytes, so the two-byte padding overshoots to 65 and is cut back
        // to 64. The second header is 58 bytes and reaches 64 exactly.
        text.resize(64);
        const std::string asc = dir.File(cols + "x" + rows + ".asc");
        qvtest::WriteAllText(asc, text);
        ASSERT_EQ(fs::file_size(asc), 64u);
        qv::CScriptedUiGuard ui;
        CErdasImage img;
        MakeSentinel(img);
        const std::int64_t nBefore = PeakResidentBytes();
        EXPECT_EQ(img.ReadAsciiGrid(asc), -4) << cols << " x " << rows;
        // A peak rise under 100 MiB rules out allocating the 800 MB that the second claim would
        // need.
        EXPECT_LT(PeakResidentBytes() - nBefore, std::int64_t{100} << 20);
        ExpectSentinel(img);
        EXPECT_TRUE(ui->Messages().empty());
    }
}

// GDAL writes a grid of 40 x 30 heights; the file is cut at a blank in its
// last quarter. Expected: GDAL's values of the whole grid for the cells left
// whole in the cut file, the grid's no-data value for the rest.
const char* const kCutGrid = R"PY(
import sys
import numpy as np
from osgeo import gdal
gdal.UseExceptions()
full, cut, expected = sys.argv[1:4]
rng = np.random.default_rng(11)
z = np.round(rng.normal(250.0, 80.0, (30, 40)), 3)
mem = gdal.GetDriverByName('MEM').Create('', 40, 30, 1, gdal.GDT_Float64)
mem.SetGeoTransform((600000.0, 2.0, 0.0, 5100060.0, 0.0, -2.0))
mem.GetRasterBand(1).SetNoDataValue(-9999)
mem.GetRasterBand(1).WriteArray(z)
gdal.GetDriverByName('AAIGrid').CreateCopy(full, mem, options=['DECIMAL_PRECISION=3'])
text = open(full, 'rb').read()
at = int(len(text) * 0.8)
while text[at - 1:at] not in (b' ', b'\n'):
    at -= 1
open(cut, 'wb').write(text[:at])
lines = text[:at].split(b'\n')
header = [l for l in lines if l[:1].isalpha()]
kept = len(b'\n'.join(lines[len(header):]).split())
ref = gdal.OpenEx(full, open_options=['DATATYPE=Float64']).ReadAsArray().reshape(-1)
out = np.full(ref.size, -9999.0)
out[:kept] = ref[:kept]
assert 0.7 * ref.size < kept < ref.size
out.astype('<f8').tofile(expected)
)PY";

// The script writes the 40 x 30 grid with three decimals through GDAL's AAIGrid driver and cuts
// the text at a space or newline near 80%, so no number is split. It counts the values left and
// writes the expected file as little-endian doubles: GDAL's values for the kept cells and -9999
// after them.
TEST(AsciiGrid, AGridCutInItsLastQuarterImportsWithNoDataInTheMissingCells)
{
    Scratch dir;
    const std::string cut = dir.File("cut.asc");
    const std::string expected = dir.File("expected.bin");
    // The script also asserts that the cut kept more than 70% of the cells but not all of them, so
    // the case always has missing cells.
    const auto r = qvtest::RunPython(dir, kCutGrid, {dir.File("full.asc"), cut, expected});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    CErdasImage img;
    // The cut grid still imports at its full 40 x 30 size.
    ASSERT_EQ(img.ReadAsciiGrid(cut), 1);
    ASSERT_EQ(img.GetHeader()->ICOLS, 40);
    ASSERT_EQ(img.GetHeader()->IROWS, 30);
    const std::vector<std::uint8_t> want = qvtest::ReadAllBytes(expected);
    ASSERT_EQ(want.size(), 40u * 30u * 8u);
    // Band 0's bytes must match the expected file: 1200 cells of 8 bytes, 9600 in all.
    EXPECT_EQ(std::memcmp(img.GetBands()[0], want.data(), want.size()), 0);
}

// ---- text export ---------------------------------------------------------------------------

// A bands x 3 x 4 image of the pack type whose pixels are set from values (cycled).
CErdasImage MakeImage(int pack, int bands, int rows, int cols, const std::vector<double>& values)
{
    // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function that returns a
    // value.
    CErdasImage img;
    LanHeader h = *img.GetHeader();
    h.IPACK = static_cast<std::uint16_t>(pack);
    h.NBANDS = static_cast<std::uint16_t>(bands);
    h.ICOLS = cols;
    h.IROWS = rows;
    EXPECT_EQ(img.CreateFromHeader(&h, false), 1);
    // k runs over bands, rows and columns in that order and wraps around values, so {1} sets every
    // pixel to 1.
    std::size_t k = 0;
    for (int b = 0; b < bands; ++b)
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                img.SetPixel(b, r, c, values[k++ % values.size()]);
    return img;
}

TEST(WriteText, NumpyReadsBackEveryPixelType)
{
    Scratch dir;
    struct Case {
        std::string name;
        int pack;
        bool integral;
        std::vector<double> values;
    };
    const std::vector<Case> cases = {
        {"u8", LAN_U8, true, {0, 255, 17, 128, 1}},
        {"u16", LAN_U16, true, {0, 65535, 300, 40000}},
        {"i16", LAN_I16, true, {-32768, 32767, -1, 0, 12}},
        {"u32", LAN_U32, true, {0, 4294967295.0, 123456789, 2147483648.0}},
        {"i32", LAN_I32, true, {-2147483648.0, 2147483647.0, -5, 0}},
        {"f32", LAN_F32, false, {1234.5678, -0.000001, 98765.4321, -4096.0, 0.1}},
        {"f64", LAN_F64, false, {512000.123456789, -0.0000004, 1e6 / 3.0, -4096.0, 4231000.25}},
    };
    std::vector<std::string> args;
    for (const auto& c : cases) {
        const CErdasImage img = MakeImage(c.pack, 2, 3, 4, c.values);
        const std::string txt = dir.File(c.name + ".txt");
        ASSERT_EQ(img.WriteText(txt), 1) << c.name;
        // The stored values, as the image reads them.
        std::vector<double> stored;
        // Reading back through GetPixel makes the reference what the pack type kept, e.g.
        // 1234.5678 after rounding to a 32-bit float, not the value requested.
        for (int b = 0; b < 2; ++b)
            for (int r = 0; r < 3; ++r)
                for (int col = 0; col < 4; ++col) {
                    double v = 0.0;
                    img.GetPixel(b, r, col, &v);
                    stored.push_back(v);
                }
        const std::string bin = dir.File(c.name + ".bin");
        qvtest::WriteAllBytes(bin, stored.data(), stored.size() * sizeof(double));
        args.insert(args.end(), {c.name, txt, bin, c.integral ? "int" : "float"});
    }
    // loadtxt skips blank lines, so two bands of 3 x 4 come back as 6 x 4, the reference's shape.
    // Integer types must match exactly and float types within 1e-6, which six printed decimals
    // allow.
    const auto r = qvtest::RunPython(dir, R"PY(
import sys
import numpy as np
a = sys.argv[1:]
for i in range(0, len(a), 4):
    name, txt, binf, kind = a[i:i + 4]
    got = np.loadtxt(txt, ndmin=2)
    ref = np.fromfile(binf, dtype='<f8').reshape(6, 4)
    if got.shape != ref.shape:
        print('FAIL', name, 'shape', got.shape)
    elif kind == 'int' and not np.array_equal(got, ref):
        print('FAIL', name, got.tolist(), ref.tolist())
    elif kind == 'float' and np.max(np.abs(got - ref)) > 1e-6:
        print('FAIL', name, np.max(np.abs(got - ref)))
    else:
        print('OK', name)
)PY",
                                     args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const auto& c : cases)
        EXPECT_NE(r.output.find("OK " + c.name + "\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("FAIL"), std::string::npos) << r.output;
}

TEST(WriteText, LayoutIsOneLinePerRowAndAnEmptyLinePerBand)
{
    // The numbers must not follow a decimal comma of the process locale.
    const std::string oldLocale = std::setlocale(LC_NUMERIC, nullptr);
    // The old name is copied to a string first because the pointer setlocale returns may be
    // overwritten by the next call. If de_DE.UTF-8 is not installed, setlocale returns null and
    // the locale stays unchanged.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    Scratch dir;
    struct Case {
        int pack;
        int bands;
        std::vector<double> values;
        std::string expected;
    };
    // Each value is followed by a space, each row by a newline and each band by an empty line.
    // Floats show six decimals, so 0.0000001 prints as 0.000000 and -0.0000005 as -0.000000,
    // keeping its sign.
    const std::vector<Case> cases = {
        {LAN_U8, 1, {1, 2, 3, 4}, "1 2 \n3 4 \n\n"},
        {LAN_I16, 2, {-1, 2, 3, -4, 5, 6, 7, 8}, "-1 2 \n3 -4 \n\n5 6 \n7 8 \n\n"},
        {LAN_U32, 1, {4294967295.0, 0, 1, 2}, "4294967295 0 \n1 2 \n\n"},
        {LAN_F32, 1, {0.5, -1.25, 0.0000001, 123456.0}, "0.500000 -1.250000 \n0.000000 123456.000000 \n\n"},
        {LAN_F64, 1, {1.0 / 3.0, -2.0, 1e10, -0.0000005}, "0.333333 -2.000000 \n10000000000.000000 -0.000000 \n\n"},
    };
    for (const auto& c : cases) {
        const CErdasImage img = MakeImage(c.pack, c.bands, 2, 2, c.values);
        // One path serves every case; each WriteText replaces the file.
        const std::string txt = dir.File("layout.txt");
        ASSERT_EQ(img.WriteText(txt), 1);
        EXPECT_EQ(qvtest::ReadAllText(txt), c.expected) << "pack " << c.pack;
    }
    // Puts back the locale saved above so later tests format numbers as before.
    std::setlocale(LC_NUMERIC, oldLocale.c_str());
}

TEST(WriteText, PackCodesWithoutTextAreRefusedAndNothingIsReplaced)
{
    Scratch dir;
    qv::CScriptedUiGuard ui;
    for (const int pack : {static_cast<int>(LAN_U4), 9}) {
        const std::string txt = dir.File("old.txt");
        qvtest::WriteAllText(txt, "old");
        CErdasImage img = MakeImage(LAN_U8, 1, 2, 2, {1});
        // The image is made with byte pixels, then its pack code is changed through GetHeader, so
        // WriteText sees LAN_U4 or 9 over byte data.
        img.GetHeader()->IPACK = static_cast<std::uint16_t>(pack);
        EXPECT_EQ(img.WriteText(txt), -1) << pack;
        // The file still reads "old": a refused pack code replaces nothing.
        EXPECT_EQ(qvtest::ReadAllText(txt), "old") << pack;
    }
    EXPECT_TRUE(ui->Messages().empty());
    // Only the two files of the test are in the folder: no temporary file is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(WriteText, FailuresToCreateOrWriteAreReportedAndKeepTheOldFile)
{
    Scratch dir;
    {
        qv::CScriptedUiGuard ui;
        const std::string missing = dir.File("no/such/folder/out.txt");
        const CErdasImage img = MakeImage(LAN_U8, 1, 2, 2, {1});
        EXPECT_EQ(img.WriteText(missing), -1);
        // A folder that does not exist fails at creation: -1 and exactly one message naming the
        // path.
        EXPECT_EQ(ui->Messages(), std::vector<std::string>{"Write file " + missing + " error!"});
    }
    // A disk that fills up part way.
    const std::string txt = dir.File("dem.txt");
    qvtest::WriteAllText(txt, "old");
    // Under a 4096-byte file size limit, 200 x 200 doubles printed with six decimals run far past
    // the limit. The lambda reports by return code: 1 if WriteText did not give -2, 2 if the
    // messages differ, 0 when both held.
    const int result = qvtest::RunWithFileSizeLimit(4096, [&] {
        qv::CScriptedUiGuard ui;
        const CErdasImage img = MakeImage(LAN_F64, 1, 200, 200, {512000.125, -3.5});
        if (img.WriteText(txt) != -2)
            return 1;
        if (ui->Messages() != std::vector<std::string>{"Write file " + txt + " error!"})
            return 2;
        return 0;
    });
    EXPECT_EQ(result, 0);
    // The old content, and a folder holding only dem.txt, show that the failed write left neither
    // a partial file nor a replaced one.
    EXPECT_EQ(qvtest::ReadAllText(txt), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(WriteMatrixText, OtherFormatsGoThroughPrintf)
{
    Scratch dir;
    const std::string path = dir.File("m.txt");
    std::FILE* fp = std::fopen(path.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    const double values[6] = {1.5, -2.25, 3.0, 4.125, 0.0, 1e-3};
    // The format is applied to each value, with a newline after each row of three. The expected
    // text shows 4.125 as 4.12 and 1e-3 as 0.00.
    EXPECT_EQ(WriteMatrixText(values, 2, 3, "%.2f,", fp), 1);
    const std::int16_t shorts[2] = {-7, 300};
    // The same function takes 16-bit integers with "%d" and writes its one row to the same stream,
    // after the first matrix.
    EXPECT_EQ(WriteMatrixText(shorts, 1, 2, "[%d]", fp), 1);
    std::fclose(fp);
    EXPECT_EQ(qvtest::ReadAllText(path), "1.50,-2.25,3.00,\n4.12,0.00,0.00,\n[-7][300]\n");
}

} // namespace
