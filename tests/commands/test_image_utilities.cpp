// The Utilities > Image commands end to end through the headless driver on
// LAN and GeoTIFF rasters of every common pixel type, checked against GDAL
// and numpy; their refusals and failed reads.
#include "CommandTestSupport.h"
#include "HeadlessTestSupport.h"
#include "ImageTestSupport.h"

#include "commands/CommandDriver.h"
#include "commands/ImageCommandOps.h"
#include "erdasimg/ErdasImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

using namespace qv;
using qvtest::CCommandFixture;

namespace {

// Keeps only transcript entries of kind "message" from nCommandStart on, in order, so anything
// shown before the command began is not counted as the command's message.
std::vector<std::string> Messages(const HeadlessResult& r)
{
    std::vector<std::string> out;
    for (std::size_t i = r.nCommandStart; i < r.transcript.size(); ++i)
        if (r.transcript[i].kind == "message")
            out.push_back(r.transcript[i].text);
    return out;
}

// Shared by the scripts: inputs made from a seed, and a LAN reader (the
// 128-byte header, then the bands interleaved by line).
const char* const kPythonCommon = R"PY(
import numpy as np, struct, sys, os
from osgeo import gdal
gdal.UseExceptions()
TYPES = {'u8': (np.uint8, gdal.GDT_Byte, 0), 'u16': (np.uint16, gdal.GDT_UInt16, 2),
         'i16': (np.int16, gdal.GDT_Int16, 3), 'f32': (np.float32, gdal.GDT_Float32, 6),
         'f64': (np.float64, gdal.GDT_Float64, 7)}
PACK_DTYPE = {0: np.uint8, 2: np.uint16, 3: np.int16, 4: np.uint32, 5: np.int32, 6: np.float32, 7: np.float64}
ROWS, COLS = 50, 100
def data(t, seed):
    r = np.random.default_rng(seed)
    dt = TYPES[t][0]
    if np.issubdtype(dt, np.floating):
        return (r.random((ROWS, COLS)) * 2e5 - 1e5).astype(dt)
    i = np.iinfo(dt)
    return r.integers(i.min, i.max, size=(ROWS, COLS), endpoint=True).astype(dt)
def write_lan(path, a, pack, xstart, ystart):
    h = bytearray(128)
    h[0:6] = b'HEAD74'
    struct.pack_into('<HH', h, 6, pack, 1)
    struct.pack_into('<iiii', h, 16, a.shape[1], a.shape[0], xstart, ystart)
    struct.pack_into('<ffff', h, 112, 10.0, 20.0, 2.0, -2.0)
    open(path, 'wb').write(bytes(h) + a.astype(a.dtype.newbyteorder('<')).tobytes())
def read_lan(path):
    b = open(path, 'rb').read()
    pack, bands = struct.unpack_from('<HH', b, 6)
    cols, rows, xs, ys = struct.unpack_from('<iiii', b, 16)
    xcell, ycell = struct.unpack_from('<ff', b, 120)
    a = np.frombuffer(b, dtype=np.dtype(PACK_DTYPE[pack]).newbyteorder('<'), offset=128)
    a = a.reshape(rows, bands, cols)[:, 0, :]
    return a, dict(pack=pack, xstart=xs, ystart=ys, xcell=xcell, ycell=ycell)
def read_any(path):
    if path.lower().endswith('.lan'):
        return read_lan(path)[0]
    return gdal.Open(path).ReadAsArray()
def check(cond, what):
    if not cond:
        print('MISMATCH', what)
        sys.exit(1)
)PY";

// Writes two inputs per pixel type, 'a' seeded 10 + k and 'b' seeded 20 + k. Each goes to a LAN
// file with its frame at column 5, row 7, and to a GeoTIFF at 0, 0 with 2 m cells. kCheckOutputs
// rebuilds the same arrays from these seeds instead of reading the inputs back, so both scripts
// must keep the seeds and the order of TYPES. Needs kPythonCommon in front of it.
const char* const kMakeInputs = R"PY(
d = sys.argv[1]
for k, t in enumerate(TYPES):
    dt, gt_type, pack = TYPES[t]
    for which, seed in (('a', 10 + k), ('b', 20 + k)):
        a = data(t, seed)
        write_lan(os.path.join(d, f'lan_{which}_{t}.lan'), a, pack, 5, 7)
        ds = gdal.GetDriverByName('GTiff').Create(os.path.join(d, f'tif_{which}_{t}.tif'), COLS, ROWS, 1, gt_type)
        ds.SetGeoTransform((0.0, 2.0, 0.0, 0.0, 0.0, -2.0))
        ds.GetRasterBand(1).WriteArray(a)
        ds = None
# Float grids with the side file the conversion reads, both byte orders.
g = data('f32', 99)
for name, order, dt in (('grid_lsb', 'LSBFIRST', '<f4'), ('grid_msb', 'MSBFIRST', '>f4')):
    g.astype(dt).tofile(os.path.join(d, name + '.bil'))
    open(os.path.join(d, name + '.hdr'), 'w').write(
        f'ncols {COLS}\nnrows {ROWS}\nxllcorner 1000\nyllcorner 2000\ncellsize 0.5\nNODATA_value -9999\nbyteorder {order}\n')
)PY";

// Traced for a LAN input: the extent XStart 2, YStart 17, XEnd 25, YEnd 1007 clips to pixel
// columns 0..20 and rows 10..49, giving srcWin [0, 10, 21, 40]. The header's xstart stays 5 and
// ystart becomes 7 + 10 = 17. Sample's 3.7 acts as 3, giving 50 // 3 = 16 rows and 100 // 3 = 33
// columns of 6 m cells.
const char* const kCheckOutputs = R"PY(
d = sys.argv[1]
for k, t in enumerate(TYPES):
    dt = TYPES[t][0]
    a, b = data(t, 10 + k), data(t, 20 + k)
    for fmt in ('lan', 'tif'):
        base = os.path.join(d, f'{fmt}_a_{t}')
        what = f'{fmt} {t}'
        # Subset: the window clipped to the image.
        if fmt == 'tif':
            ref = gdal.Translate('/vsimem/w.tif', base + '.tif', srcWin=[0, 10, 21, 40]).ReadAsArray()
            out = read_any(base + '_sub.tif')
        else:
            ref = a[10:50, 0:21]
            out, h = read_lan(base + '_sub.lan')
            check((h['xstart'], h['ystart'], h['pack']) == (5, 17, TYPES[t][2]), 'subset header ' + what)
        check(out.dtype == dt and np.array_equal(out, ref), 'subset ' + what)
        txt = np.loadtxt(base + '_sub.txt', ndmin=2)
        check(txt.shape == ref.shape and np.allclose(txt, ref.astype(np.float64), rtol=0, atol=1e-6), 'text ' + what)
        # Sample: every third row and column, leftovers dropped.
        out, h = read_lan(base + '_S3.lan')
        ref = a[:(ROWS // 3) * 3:3, :(COLS // 3) * 3:3]
        check(out.shape == (16, 33) and out.dtype == dt and np.array_equal(out, ref), 'sample ' + what)
        if fmt == 'lan':
            check((h['xcell'], h['ycell']) == (6.0, -6.0), 'sample cells ' + what)
        # Scale: trunc(v / F) clamped to 16 bits.
        f = 1 if t == 'u16' else 7
        ref = np.clip(np.trunc(a.astype(np.float64) / f), -32768, 32767).astype(np.int16)
        out = read_any(base + '_scaled.tif')
        check(out.dtype == np.int16 and np.array_equal(out, ref), 'scale ' + what)
        # Difference in the type's own width.
        with np.errstate(over='ignore'):
            ref = (a - b).astype(dt)
        out = read_any(base + '_diff.tif')
        check(out.dtype == dt and np.array_equal(out, ref), 'difference ' + what)
# Conversions: what GDAL reads from the inputs.
# GDAL's LAN reader knows the 8- and 16-bit codes (the latter as signed:
# compared bit for bit).
for t in ('u8', 'u16'):
    ref = gdal.Open(os.path.join(d, f'lan_a_{t}.lan')).ReadAsArray()
    out = read_any(os.path.join(d, f'conv_{t}.tif'))
    check(out.dtype == TYPES[t][0] and np.array_equal(out, ref.view(out.dtype)), 'lan conversion ' + t)
for name in ('grid_lsb', 'grid_msb'):
    ds = gdal.Open(os.path.join(d, name + '.bil'))
    out = gdal.Open(os.path.join(d, name + '.tif'))
    check(np.array_equal(out.ReadAsArray(), ds.ReadAsArray()), 'bil ' + name)
    check(np.allclose(out.GetGeoTransform(), ds.GetGeoTransform()), 'bil geotransform ' + name)
print('OK')
)PY";

// Outputs are written into the scratch directory under names derived from base, and the second
// script finds them there by those names. So the answers below and kCheckOutputs must name the
// same files.
TEST(ImageUtilities, MatchGdalAndNumpyOnEveryPixelTypeInLanAndGeoTiff)
{
    qvtest::Scratch dir("qv_imgutil");
    const std::string d = dir.Path().string();
    qvtest::ProcessResult p = qvtest::RunPython(dir, std::string(kPythonCommon) + kMakeInputs, {d});
    // Every later step reads these inputs, so a failed script stops the test here.
    ASSERT_EQ(p.exitCode, 0) << p.output;

    for (const char* t : {"u8", "u16", "i16", "f32", "f64"})
        for (const std::string fmt : {"lan", "tif"}) {
            SCOPED_TRACE(fmt + " " + t);
            const std::string base = dir.File(fmt + "_a_" + t);
            const std::string in = base + "." + fmt;
            // The LAN inputs lie at column 5, row 7 of their frame; the GeoTIFFs at 0, 0.
            const int x0 = fmt == "lan" ? 5 : 0, y0 = fmt == "lan" ? 7 : 0;
            // The window starts three columns left of the image and runs far below it, so each
            // command must clip it to the image rather than refuse it. The keys are written
            // exactly as the dialog's fields are named.
            const std::string extent = "dialog=XStart:=" + std::to_string(x0 - 3) + ";YStart:=" +
                                       std::to_string(y0 + 10) + ";XEnd=" + std::to_string(x0 + 20) +
                                       ";YEnd:=" + std::to_string(y0 + 1000);
            // Sample takes no output answer; kCheckOutputs reads its result as base + "_S3.lan".
            // Scale gets 1 for u16 and 7.9 otherwise, and the check divides by 1 and 7.
            std::vector<std::pair<int, std::vector<std::string>>> runs = {
                {32815, {"file=" + in, "file=" + base + "_sub." + fmt, extent}},
                {32880, {"file=" + in, "file=" + base + "_sub.txt", extent}},
                {32843, {"file=" + in, "value=3.7"}},
                {32903, {"file=" + in, std::string("value=") + (std::string(t) == "u16" ? "1" : "7.9"),
                         "file=" + base + "_scaled.tif"}},
                {32847, {"file=" + in, "file=" + dir.File(fmt + "_b_" + t + "." + fmt), "file=" + base + "_diff.tif"}},
            };
            for (const auto& [nId, answers] : runs) {
                const HeadlessResult r = qvtest::RunHeadless(nId, answers, d);
                EXPECT_TRUE(r.Ok()) << nId << " " << r.strUnanswered << ::testing::PrintToString(r.problems);
                EXPECT_TRUE(Messages(r).empty()) << nId << ::testing::PrintToString(Messages(r));
                // Each run must write exactly one file. An extra side file would change the count
                // even if the checked output is right.
                EXPECT_EQ(r.written.size(), 1u) << nId << ::testing::PrintToString(r.written);
            }
        }
    // Only the 8- and 16-bit LAN inputs are converted, the codes GDAL's LAN reader can open for
    // the comparison.
    for (const char* t : {"u8", "u16"}) {
        const HeadlessResult r = qvtest::RunHeadless(
            32852, {"file=" + dir.File(std::string("lan_a_") + t + ".lan"), "file=" + dir.File(std::string("conv_") + t + ".tif")}, d);
        EXPECT_TRUE(r.Ok() && Messages(r).empty()) << t;
    }
    // The float grids in both byte orders are converted. The check compares the values and the
    // geotransform with GDAL's own reading of each .bil with its .hdr.
    for (const char* name : {"grid_lsb", "grid_msb"}) {
        const HeadlessResult r = qvtest::RunHeadless(
            32852, {"file=" + dir.File(std::string(name) + ".bil"), "file=" + dir.File(std::string(name) + ".tif")}, d);
        EXPECT_TRUE(r.Ok() && Messages(r).empty()) << name << ::testing::PrintToString(Messages(r));
    }

    // Runs after every command, so a missing or wrong output shows as one MISMATCH line in
    // p.output.
    p = qvtest::RunPython(dir, std::string(kPythonCommon) + kCheckOutputs, {d});
    EXPECT_EQ(p.exitCode, 0) << p.output;
}

} // namespace

namespace {

// Each case queues its prompts' answers in order and runs the command. It then expects exactly the
// listed messages, in order, no file written, no unmet expectation and the wait cursor back at
// depth 0.
TEST(ImageUtilities, RefusalsAndFailedReadsEndWithNothingWritten)
{
    struct Step {
        // Any kind other than the first four is treated as an answered extent dialog: XStart: gets
        // the answer and XEnd gets 200.
        const char* szKind; // "file", "value", "cancel" (a value prompt cancelled), "extent", "extent cancel"
        std::string answer;
    };
    struct Case {
        const char* szName;
        int nId;
        std::vector<Step> steps;
        std::vector<std::string> messages;
    };
    CCommandFixture fx;
    // i16 has the same size and a different type, and small has the same type with 8 columns; each
    // trips one of Difference's two checks. gone is never written.
    const std::string img = fx.LanImage(); // 16 x 12 bytes
    const std::string i16 = qvtest::WriteRaster(fx.File("i16.lan"), LAN_I16, 16, 12, [](int r, int c) { return r - c * 1.0; });
    const std::string small = qvtest::WriteRaster(fx.File("small.lan"), LAN_U8, 8, 12, [](int, int) { return 1.0; });
    const std::string gone = fx.File("gone.lan");
    const std::string out = fx.File("out.lan");
    const std::string text = fx.TextFile("notes.txt", "1 2 3\n");
    // A whole part of 1 for Sample, or 0 for Scale, ends the command with no message. XStart 100
    // lies beyond the 16 columns and XStart 300 lies past XEnd 200, so neither window holds a
    // cell.
    const Case cases[] = {
        {"types differ", 32847, {{"file", img}, {"file", i16}, {"file", out}}, {"The two images have different data type!"}},
        {"second smaller", 32847, {{"file", img}, {"file", small}, {"file", out}}, {"The two images have different size!"}},
        {"difference of an unreadable image", 32847, {{"file", gone}, {"file", img}, {"file", out}}, {MsgOpenFile(gone)}},
        {"sample factor 1", 32843, {{"file", img}, {"value", "1.9"}}, {}},
        // Refused at the prompt (the image's 12 rows), then cancelled there.
        {"sample factor beyond the rows", 32843, {{"file", img}, {"value", "13"}, {"cancel", "2"}},
         {"Please enter a number whose whole part is between 2 and 12."}},
        // The header is read before the factor is asked.
        {"sample of an unreadable image", 32843, {{"file", gone}}, {MsgOpenFile(gone)}},
        {"scale factor 0", 32903, {{"file", img}, {"value", "0.5"}}, {}},
        {"scale of an unreadable image", 32903, {{"file", gone}, {"value", "2"}}, {MsgOpenFile(gone)}},
        // Refused at OK, then cancelled there.
        {"window beside the image", 32815, {{"file", img}, {"file", out}, {"extent", "100"}, {"extent cancel", ""}},
         {"The rectangle holds no cell of " + img + "!"}},
        {"window reversed", 32880, {{"file", img}, {"file", fx.File("out.txt")}, {"extent", "300"},
         {"extent cancel", ""}}, {"The rectangle holds no cell of " + img + "!"}},
        {"subset of an unreadable image", 32815, {{"file", gone}, {"file", out}}, {MsgOpenFile(gone)}},
        {"text subset of an unreadable image", 32880, {{"file", gone}, {"file", fx.File("out.txt")}}, {MsgOpenFile(gone)}},
        {"conversion of another extension", 32852, {{"file", text}}, {}},
        {"conversion of an unreadable LAN", 32852, {{"file", gone}}, {MsgOpenFile(gone)}},
        {"conversion of a grid without data", 32852, {{"file", fx.File("gone.bil")}}, {MsgOpenFile(fx.File("gone.bil"))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        for (const Step& s : c.steps) {
            if (std::string(s.szKind) == "file")
                fx.Ui().ExpectFile("", s.answer);
            else if (std::string(s.szKind) == "value")
                fx.Ui().ExpectValue("", s.answer);
            else if (std::string(s.szKind) == "cancel")
                fx.Ui().ExpectValue("", s.answer, IDCANCEL);
            else if (std::string(s.szKind) == "extent cancel")
                fx.Ui().ExpectDialog("Input the extent for the image", {}, IDCANCEL);
            else
                fx.Ui().ExpectDialog("Input the extent for the image", {{"XStart:", s.answer}, {"XEnd", "200"}});
        }
        // Refusals still count as Ran: the command returns normally after its message and writes
        // nothing.
        ASSERT_EQ(fx.Run(c.nId), ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        std::vector<std::string> shown;
        for (const ShownEvent& e : fx.CommandEvents())
            if (e.kind == "message")
                shown.push_back(e.text);
        EXPECT_EQ(shown, c.messages);
        EXPECT_TRUE(fx.Written().empty()) << ::testing::PrintToString(fx.Written());
        // Every refusal and failed-read path must undo any wait cursor it raised.
        EXPECT_EQ(WaitCursorDepth(), 0);
    }
}

// The pixel work on its own, where numpy cannot reach: 8-bit wrap-around
// and the 16-bit clamp of the pixel types numpy cases cover only at random.
TEST(ImageUtilities, DifferenceWrapsAndScaleClampsAtTheEdgesOfTheirTypes)
{
    // Byte differences wrap modulo 256: 10 - 20 gives 246, 0 - 1 gives 255, and 255 - 0 stays 255.
    const unsigned char a8[] = {10, 0, 255}, b8[] = {20, 1, 0};
    unsigned char d8[3];
    DifferencePixels(LAN_U8, a8, b8, d8, 3);
    EXPECT_EQ(std::vector<int>(d8, d8 + 3), (std::vector<int>{246, 255, 255}));

    // Scaled by 1, 40000 clamps to 32767 and -3.9 truncates toward zero to -3. -1e12 clamps to
    // -32768 and NaN becomes 0.
    const double values[] = {40000.0, -3.9, 255.0, -1e12, std::nan("")};
    const CErdasImage in = qvtest::MakeRaster(LAN_F64, 5, 1, [&](int, int c) { return values[c]; });
    CErdasImage out;
    // ScalePixelValues reports success with 1. The second call writes into the same out, and the
    // five pixels are read again after it.
    ASSERT_EQ(ScalePixelValues(in, 1, &out), 1);
    std::vector<double> got(5);
    for (int c = 0; c < 5; ++c)
        out.GetPixel(0, 0, c, &got[std::size_t(c)]);
    EXPECT_EQ(got, (std::vector<double>{32767, -3, 255, -32768, 0}));
    ASSERT_EQ(ScalePixelValues(in, 2, &out), 1);
    for (int c = 0; c < 5; ++c)
        out.GetPixel(0, 0, c, &got[std::size_t(c)]);
    // Scaled by 2: 127.5 truncates to 127, -1.95 to -1, and -5e11 still clamps to -32768.
    EXPECT_EQ(got, (std::vector<double>{20000, -1, 127, -32768, 0}));
}

} // namespace

#ifdef QV_QVRUN
namespace {

// The input's directory holds a dot and its name holds two. The output keeps the directory and
// takes the name only up to the first dot of the file name: dem.old.lan gives dem_S3.lan.
TEST(ImageUtilities, QvrunSamplesBesideTheInputUnderItsSuffix)
{
    CCommandFixture fx;
    std::filesystem::create_directories(fx.File("v1.2"));
    const std::string in = qvtest::WriteRaster(fx.File("v1.2/dem.old.lan"), LAN_U8, 50, 100, [](int r, int c) { return r * 2.0 + c; });
    // The command is named by its menu path and given its answers as arguments, each quoted for
    // the shell, including the executable's path.
    const qvtest::ProcessResult p = qvtest::RunCommand(std::string("'") + QV_QVRUN + "' 'Utilities > Image > Sample Image' 'file=" +
                                                       in + "' value=3");
    EXPECT_EQ(p.exitCode, 0) << p.output;
    const std::string out = fx.File("v1.2/dem_S3.lan");
    // The written path must appear in the program's output.
    EXPECT_NE(p.output.find(out), std::string::npos) << p.output;
    CErdasImage img;
    ASSERT_EQ(img.Open(out), 1);
    // 50 columns and 100 rows sampled by 3 give 16 by 33.
    EXPECT_EQ(img.GetSize().cx, 16);
    EXPECT_EQ(img.GetSize().cy, 33);
    double v = 0;
    ASSERT_TRUE(img.GetPixel(0, 32, 15, &v));
    // Output row 32, column 15 copies source row 96, column 45: 96 * 2 + 45 = 237, which still
    // fits a byte.
    EXPECT_EQ(v, 96 * 2.0 + 45);
}

} // namespace
#endif
