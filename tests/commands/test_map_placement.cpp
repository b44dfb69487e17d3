// Rasters whose geotransform places no cell on the map (a turned grid, rows
// running north or columns west, a zero or undefined cell size) and rasters
// GDAL does not place at all (no geotransform, ground control points only):
// every command that takes map positions from one refuses it with a message
// naming the file and the cause and writes nothing; Show Image still shows
// it. Rasters made from a turned one carry the turn (and its coordinate
// system), and are refused as it is.
#include "CommandTestSupport.h"
#include "HeadlessTestSupport.h"

#include "dib/Dib.h"
#include "dib/DibDoc.h"
#include "erdasimg/ErdasImage.h"
#include "platform/ScriptedInteraction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using namespace qv;
using qvtest::CCommandFixture;

namespace {

constexpr int kDemToAsciiGrid = 32793;
constexpr int kDemToPoints = 32798;
constexpr int kOrthophoto = 32873;
constexpr int kShowImage = 32868;

// 4 x 3 float GeoTIFFs in the folder, one per geotransform:
// <name>.tif for name in rotated, zerorow, nancell, southup (rows running
// north), westward (columns running west), and three GDAL does not place:
// pixelspace (no geotransform), gcponly (georeferenced by ground control
// points only), zerowidth (written with a zero cell width, which GDAL keeps
// as a single control point). Beside them, turned.lan, a LAN file written
// from rotated.tif, and turned_lan.tif, the GeoTIFF converted from it.
void WriteUnplaceableRasters(const qvtest::Scratch& dir)
{
    const auto made = qvtest::RunPython(dir, R"(
import sys, numpy as np
from osgeo import gdal, osr
utm = osr.SpatialReference()
utm.ImportFromEPSG(32632)
for name, gt in (('rotated', (1000.0, 1.0, 0.2, 2000.0, 0.1, -1.0)),
                 ('zerorow', (1000.0, 1.0, 0.0, 2000.0, 0.0, 0.0)),
                 ('nancell', (1000.0, float('nan'), 0.0, 2000.0, 0.0, -1.0)),
                 ('southup', (1000.0, 1.0, 0.0, 1997.0, 0.0, 1.0)),
                 ('westward', (1004.0, -1.0, 0.0, 2000.0, 0.0, -1.0)),
                 ('pixelspace', None), ('gcponly', None),
                 ('zerowidth', (1000.0, 0.0, 0.0, 2000.0, 0.0, -1.0))):
    d = gdal.GetDriverByName('GTiff').Create(sys.argv[1] + '/' + name + '.tif', 4, 3, 1, gdal.GDT_Float32)
    if gt is not None:
        d.SetGeoTransform(gt)
    if name == 'gcponly':
        d.SetGCPs([gdal.GCP(1000.0, 2000.0, 0.0, 0.0, 0.0), gdal.GCP(1004.0, 2000.0, 0.0, 4.0, 0.0),
                   gdal.GCP(1000.0, 1997.0, 0.0, 0.0, 3.0)], utm)
    d.GetRasterBand(1).WriteArray(np.arange(12, dtype=np.float32).reshape(3, 4) * 10)
    d = None
    # What GDAL reads back (a NaN cell size makes its origin NaN too).
    g = gdal.Open(sys.argv[1] + '/' + name + '.tif').GetGeoTransform(can_return_null=True)
    if name in ('pixelspace', 'gcponly', 'zerowidth'):
        assert g is None, (name, g)
    else:
        assert repr(g[1:]) == repr(gt[1:]), (name, g)
)", {dir.Path().string()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // Read and written under the caller's interaction (no message shows).
    CErdasImage img;
    ASSERT_EQ(img.Open(dir.File("rotated.tif")), 1);
    ASSERT_EQ(img.WriteImage(dir.File("turned.lan")), 0);
    ASSERT_EQ(img.Open(dir.File("turned.lan")), 1);
    ASSERT_EQ(img.WriteImage(dir.File("turned_lan.tif")), 1);
}

} // namespace

TEST(MapPlacement, CommandsTakingMapPositionsRefuseARasterThatCannotBePlaced)
{
    struct Command {
        const char* szName;
        int nId;
        // The file dialogs before the DEM is read: the DEM's first, then the
        // output's (empty: none).
        const char* szOutput;
    };
    const Command commands[] = {
        {"DEM to ASCII Grid", kDemToAsciiGrid, "out.asc"},
        {"DEM to Points", kDemToPoints, "out.pts"},
        {"Create Orthophoto", kOrthophoto, ""},
    };
    // Each raster with the cause its refusal names.
    const std::pair<const char*, const char*> rasters[] = {
        {"rotated", "turned: its geotransform has rotation terms"},
        {"zerorow", "a zero or undefined cell size"},
        {"nancell", "a zero or undefined cell size"},
        {"southup", "its rows run north"},
        {"westward", "its columns run west"},
        {"pixelspace", "no geotransform"},
        {"gcponly", "no geotransform"},
        {"zerowidth", "no geotransform"},
        {"turned_lan", "no geotransform"},
        {"turned.lan", "a zero or undefined cell size"},
    };
    for (const auto& [szRaster, szCause] : rasters) {
        for (const Command& c : commands) {
            SCOPED_TRACE(std::string(szRaster) + " through " + c.szName);
            CCommandFixture fx;
            WriteUnplaceableRasters(fx.Dir());
            const std::string dem = fx.File(std::string(szRaster) + (IsLanPath(szRaster) ? "" : ".tif"));
            fx.Ui().ExpectFile("", dem);
            if (*c.szOutput != '\0')
                fx.Ui().ExpectFile("", fx.File(c.szOutput));
            ASSERT_EQ(fx.Run(c.nId), ECommandRun::Ran);
            EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
            EXPECT_EQ(fx.Ui().Messages(),
                      std::vector<std::string>{dem + " has no north-up map geometry (" + szCause + ")!"});
            EXPECT_TRUE(fx.Written().empty()) << ::testing::PrintToString(fx.Written());
        }
        // Shown as an image it is the raster it always was.
        SCOPED_TRACE(std::string(szRaster) + " through Show Image");
        CCommandFixture fx;
        WriteUnplaceableRasters(fx.Dir());
        fx.Ui().ExpectFile("Please choose an image", fx.File(std::string(szRaster) + (IsLanPath(szRaster) ? "" : ".tif")));
        ASSERT_EQ(fx.Run(kShowImage), ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        EXPECT_TRUE(fx.Ui().Messages().empty()) << ::testing::PrintToString(fx.Ui().Messages());
        CImageWindowRef wnd = fx.View().m_pImageView;
        ASSERT_TRUE(wnd);
        ASSERT_NE(wnd.Doc()->GetDib(), nullptr);
        EXPECT_EQ(DibWidth(wnd.Doc()->GetDib()), 4);
        EXPECT_EQ(std::abs(DibHeight(wnd.Doc()->GetDib())), 3);
    }
}

namespace {

// A 16 x 12 byte GeoTIFF on a turned grid in UTM zone 32 (EPSG:32632): the
// geotransform (665000, 2, 0.5, 201950, 0.3, -2), whose corners lie up to
// 467 m from where the same grid without its rotation terms would put them.
std::string WriteRotatedByteRaster(const qvtest::Scratch& dir, const std::string& name)
{
    const std::string path = dir.File(name);
    const auto made = qvtest::RunPython(dir, R"(
import sys, numpy as np
from osgeo import gdal, osr
d = gdal.GetDriverByName('GTiff').Create(sys.argv[1], 16, 12, 1, gdal.GDT_Byte)
d.SetGeoTransform((665000.0, 2.0, 0.5, 201950.0, 0.3, -2.0))
utm = osr.SpatialReference()
utm.ImportFromEPSG(32632)
d.SetSpatialRef(utm)
r, c = np.mgrid[0:12, 0:16]
d.GetRasterBand(1).WriteArray(((3 * c + 5 * r) % 256 + 40 * ((r // 4 + c // 4) % 2)).astype(np.uint8))
d = None
assert gdal.Open(sys.argv[1]).GetGeoTransform() == (665000.0, 2.0, 0.5, 201950.0, 0.3, -2.0)
)", {path});
    EXPECT_EQ(made.exitCode, 0) << made.output;
    return path;
}

bool IsRasterOutput(const std::string& path)
{
    const std::string ext = std::filesystem::path(path).extension().string();
    return ext == ".lan" || ext == ".tif" || path.ends_with("qov");
}

} // namespace

// Every raster a command makes from a raster on a turned grid carries the
// turn. GDAL reads from each GeoTIFF written the source's geotransform (for
// Subset's window, the origin moved to the window's first cell through it)
// and the source's coordinate system; a LAN file, whose header holds no
// rotation, holds no cell size, and a GeoTIFF converted from that LAN file
// has no geotransform (GDAL keeps none without a cell width) and no
// coordinate system. Subset's window and Gaussian Smooth, cell by cell:
// each output cell, where GDAL places it, lies on the source cell it came
// from. The commands that take map positions refuse every output as they
// refuse the source, naming the cause, and write nothing.
TEST(MapPlacement, RastersMadeFromATurnedRasterCarryTheTurn)
{
    CCommandFixture fx;
    const std::string src = WriteRotatedByteRaster(fx.Dir(), "rot.tif");
    const std::string second = WriteRotatedByteRaster(fx.Dir(), "rot2.tif");
    // A LAN file written from it, as Image conversion reads only LAN files.
    std::string lan = fx.File("rotcopy.lan");
    {
        qv::CScriptedUiGuard ui;
        CErdasImage img;
        ASSERT_EQ(img.Open(src), 1);
        EXPECT_FALSE(img.GetMapGeometry().IsPlaceable());
        ASSERT_EQ(img.WriteImage(lan), 0);
    }
    struct Command {
        const char* szName;
        int nId;
        std::vector<std::string> answers;
    };
    const std::vector<Command> commands = {
        {"Difference Image", 32847, {"file=" + src, "file=" + second, "file=" + fx.File("diff.tif")}},
        {"Sample Image", 32843, {"file=" + src, "value=2"}},
        {"Scale Pixel Value", 32903, {"file=" + src, "value=2", "file=" + fx.File("scaled.tif")}},
        {"Image conversion", 32852, {"file=" + lan, "file=" + fx.File("converted.tif")}},
        // Columns 2 to 9 and rows 1 to 8 in the raster's pixel frame, which
        // starts at (665000, 201950).
        {"Subset", 32815,
         {"file=" + src, "file=" + fx.File("subset.tif"), "dialog=XStart=665002;XEnd=665009;YStart=201951;YEnd=201958"}},
        {"Subset to LAN", 32815, {"file=" + src, "file=" + fx.File("subset.lan"), "dialog=ok"}},
        {"Zero Crossing", 32839, {"file=" + src, "value=1", "value=0"}},
        {"Gaussian Smooth", 32881, {"file=" + src, "value=1", "file=" + fx.File("smooth.tif")}},
        {"Gradient Image", 32882, {"file=" + src, "file=" + fx.File("gradient.tif")}},
        {"ISODATA", 32809, {"file=" + src}},
        {"Segmentation", 32822, {"dialog=Input Image=" + src + ";Output Image=" + fx.File("segments.tif")}},
        {"I/O Test", 32777, {"file=" + src}},
        {"Harris Corner", 32876, {"file=" + src, "value=1", "value=10"}},
    };
    std::vector<std::string> tiffs, lans = {lan};
    for (const Command& c : commands) {
        SCOPED_TRACE(c.szName);
        const qv::HeadlessResult r = qvtest::RunHeadless(c.nId, c.answers);
        EXPECT_TRUE(r.Ok()) << r.strUnanswered << r.strStopped;
        EXPECT_TRUE(qvtest::CommandMessages(r).empty()) << ::testing::PrintToString(qvtest::CommandMessages(r));
        std::size_t nRasters = 0;
        for (const std::string& w : r.written)
            if (IsRasterOutput(w)) {
                (IsLanPath(w) ? lans : tiffs).push_back(w);
                ++nRasters;
            }
        EXPECT_GE(nRasters, 1u) << ::testing::PrintToString(r.written);
    }
    EXPECT_GE(tiffs.size(), 7u);

    // GDAL's reading of each GeoTIFF and the header bytes of each LAN file.
    std::vector<std::string> args = {src};
    for (const std::string& t : tiffs)
        args.push_back(t);
    args.push_back("--");
    for (const std::string& l : lans)
        args.push_back(l);
    const auto py = qvtest::RunPython(fx.Dir(), R"(
import sys, os, struct
import numpy as np
from osgeo import gdal
gdal.UseExceptions()
s = gdal.Open(sys.argv[1])
sgt, sv, srs = s.GetGeoTransform(), s.ReadAsArray(), s.GetSpatialRef()
assert srs is not None
inv = gdal.InvGeoTransform(sgt)
split = sys.argv.index('--')
bad = []
for p in sys.argv[2:split]:
    d = gdal.Open(p)
    name = os.path.basename(p)
    gt = d.GetGeoTransform(can_return_null=True)
    if d.GetDriver().ShortName != 'GTiff':
        bad.append((name, d.GetDriver().ShortName))
    elif name == 'converted.tif':
        if gt is not None or d.GetSpatialRef() is not None:
            bad.append((name, gt, d.GetProjection()))
    elif name == 'subset.tif':
        X, Y = gdal.ApplyGeoTransform(sgt, 2, 1)
        if gt != (X, sgt[1], sgt[2], Y, sgt[4], sgt[5]):
            bad.append((name, gt))
    elif gt != sgt:
        bad.append((name, gt))
    if name != 'converted.tif' and (d.GetSpatialRef() is None or not d.GetSpatialRef().IsSame(srs)):
        bad.append((name, d.GetProjection()))
    # Cell by cell: the source cell under each output cell's centre.
    if name in ('subset.tif', 'smooth.tif') and gt is not None:
        v = d.ReadAsArray()
        for r in range(d.RasterYSize):
            for c in range(d.RasterXSize):
                sc, sr = gdal.ApplyGeoTransform(inv, *gdal.ApplyGeoTransform(gt, c + 0.5, r + 0.5))
                cell = (int(np.floor(sr)), int(np.floor(sc)))
                if name == 'subset.tif' and v[r, c] != sv[cell]:
                    bad.append((name, r, c, cell, v[r, c], sv[cell]))
                if name == 'smooth.tif' and cell != (r, c):
                    bad.append((name, r, c, cell))
for p in sys.argv[split + 1:]:
    x, y, cx, cy = struct.unpack('<4f', open(p, 'rb').read(128)[112:128])
    if (cx, cy) != (0.0, 0.0):
        bad.append((os.path.basename(p), x, y, cx, cy))
assert not bad, bad[:10]
)", args);
    EXPECT_EQ(py.exitCode, 0) << py.output;

    // The commands that take map positions refuse each output as they refuse
    // the source (a GeoTIFF as turned, a LAN file for its zero cell size),
    // and write nothing; the converted GeoTIFF for having no geotransform.
    std::vector<std::pair<std::string, std::string>> refused = {{src, "turned: its geotransform has rotation terms"}};
    for (const std::string& t : tiffs)
        refused.emplace_back(t, std::filesystem::path(t).filename() == "converted.tif"
                                    ? "no geotransform"
                                    : "turned: its geotransform has rotation terms");
    for (const std::string& l : lans)
        refused.emplace_back(l, "a zero or undefined cell size");
    for (const auto& [out, cause] : refused)
        for (const auto& [nId, szOut] : {std::pair{kDemToAsciiGrid, "cells.asc"}, std::pair{kDemToPoints, "cells.pts"}}) {
            SCOPED_TRACE(out + " through " + std::to_string(nId));
            const qv::HeadlessResult r = qvtest::RunHeadless(nId, {"file=" + out, "file=" + fx.File(szOut)});
            EXPECT_TRUE(r.Ok()) << r.strUnanswered << r.strStopped;
            EXPECT_EQ(qvtest::CommandMessages(r),
                      std::vector<std::string>{out + " has no north-up map geometry (" + cause + ")!"});
            EXPECT_TRUE(r.written.empty()) << ::testing::PrintToString(r.written);
        }
}

// Three GeoTIFFs that GDAL places cell for cell on the same ground: north
// up, rows running north, columns running west. The north-up one goes
// through DEM to ASCII Grid and DEM to Points to where GDAL places its
// cells, and Create Orthophoto takes it and asks on; the other two are
// refused by all three (the table above), never cut to an empty or
// misplaced window.
TEST(MapPlacement, ANorthUpTwinOfTheRefusedOrientationsIsPlacedAsGdalPlacesIt)
{
    CCommandFixture fx;
    const auto made = qvtest::RunPython(fx.Dir(), R"(
import sys, numpy as np
from osgeo import gdal
a = (np.arange(12, dtype=np.float32).reshape(3, 4) * 10 + 0.5)
for name, gt, v in (('northup', (1000.0, 2.0, 0.0, 2000.0, 0.0, -2.0), a),
                    ('southup', (1000.0, 2.0, 0.0, 1994.0, 0.0, 2.0), a[::-1, :]),
                    ('westward', (1008.0, -2.0, 0.0, 2000.0, 0.0, -2.0), a[:, ::-1])):
    d = gdal.GetDriverByName('GTiff').Create(sys.argv[1] + '/' + name + '.tif', 4, 3, 1, gdal.GDT_Float32)
    d.SetGeoTransform(gt)
    d.GetRasterBand(1).WriteArray(v)
    d = None
# GDAL puts each value at the same cell centre in all three.
def cells(name):
    d = gdal.Open(sys.argv[1] + '/' + name + '.tif')
    g, v = d.GetGeoTransform(), d.ReadAsArray()
    return sorted((g[0] + (c + 0.5) * g[1], g[3] + (r + 0.5) * g[5], float(v[r, c])) for r in range(3) for c in range(4))
assert cells('northup') == cells('southup') == cells('westward')
)", {fx.Dir().Path().string()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string dem = fx.File("northup.tif");

    qv::HeadlessResult r = qvtest::RunHeadless(kDemToAsciiGrid, {"file=" + dem, "file=" + fx.File("dem.asc"), "dialog=ok"});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered << r.strStopped;
    EXPECT_TRUE(qvtest::CommandMessages(r).empty());
    r = qvtest::RunHeadless(kDemToPoints, {"file=" + dem, "file=" + fx.File("dem.pts"), "dialog=ok"});
    ASSERT_TRUE(r.Ok()) << r.strUnanswered << r.strStopped;
    EXPECT_TRUE(qvtest::CommandMessages(r).empty());
    const auto py = qvtest::RunPython(fx.Dir(), R"(
import sys, numpy as np
from osgeo import gdal
def cells(path):
    d = gdal.Open(path)
    g, v = d.GetGeoTransform(), d.ReadAsArray()
    return sorted((g[0] + (c + 0.5) * g[1], g[3] + (r + 0.5) * g[5], float(v[r, c]))
                  for r in range(d.RasterYSize) for c in range(d.RasterXSize))
truth = cells(sys.argv[1] + '/southup.tif')
assert cells(sys.argv[1] + '/dem.asc') == truth, cells(sys.argv[1] + '/dem.asc')
b = open(sys.argv[1] + '/dem.pts', 'rb').read()
p = np.frombuffer(b[52:], '<f8').reshape(-1, 4)
assert sorted((x, y, z) for x, y, z, w in p) == truth, p
)", {fx.Dir().Path().string()});
    EXPECT_EQ(py.exitCode, 0) << py.output;

    // Create Orthophoto takes the DEM and asks the photos next.
    fx.Ui().ExpectFile("Please select a DEM", dem);
    fx.Ui().ExpectFile("Please select images to create ortho", "", IDCANCEL);
    ASSERT_EQ(fx.Run(kOrthophoto), ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
    EXPECT_TRUE(fx.Ui().Messages().empty()) << ::testing::PrintToString(fx.Ui().Messages());
}
