// The TIN shapefile export read back by OGR (with shapely's ring
// orientation), its file names, and its failures.

#include "tin/TIN.h"

#include "platform/ScriptedInteraction.h"

#include "QvTestSupport.h"
#include "TinTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using qvtest::Scratch;

// Corner records of n triangles over a jittered grid with survey-sized
// coordinates; every third triangle runs clockwise, the others
// counter-clockwise.
std::vector<TinPoint> MixedTin(int n)
{
    // The grid has 400 cells per row and 401 nodes per row, so the corner ids below stay unique,
    // and two triangles share each cell.
    const int cols = 400;
    auto corner = [&](int i, int j) {
        // The jitter runs from 0 to 0.0999, far below the 0.7 node spacing, so no triangle flips.
        // i and j are never negative, so the remainder is never negative. For node (1, 0) the x
        // jitter is 7919 % 1000 = 919, times 1e-4, giving 0.0919.
        const double jx = ((i * 7919 + j * 104729) % 1000) * 1e-4;
        const double jy = ((i * 4547 + j * 3571) % 1000) * 1e-4;
        // The id is the node's index in a 401-wide row, so a corner shared by neighbouring
        // triangles carries the same id in each. The weight is always 1.0.
        return TinPoint{j * (cols + 1) + i, 512000.0 + 0.7 * i + jx, 4231000.0 + 0.7 * j + jy, 250.0 + 0.01 * i, 1.0};
    };
    std::vector<TinPoint> c;
    // Three corner records per triangle; the size_t cast keeps 3 * n from being computed in int.
    c.reserve(3 * static_cast<std::size_t>(n));
    for (int t = 0; t < n; ++t) {
        // Triangles 2k and 2k+1 fill cell k, and cells are numbered across a row of 400 before
        // moving up. For 120000 triangles the top row is j = 149.
        const int cell = t / 2;
        const int i = cell % cols;
        const int j = cell / cols;
        TinPoint a = corner(i, j);
        TinPoint b = corner(i + 1, j);
        TinPoint d = corner(i + 1, j + 1);
        // Even triangles take (i,j), (i+1,j), (i+1,j+1), and odd ones take (i,j), (i+1,j+1),
        // (i,j+1). With y growing upwards, both run counter-clockwise.
        if (t % 2 == 1) {
            b = d;
            d = corner(i, j + 1);
        }
        // Swapping the last two corners reverses the turn while corner 0 stays first, which the
        // checker needs as the ring's start. Triangles 2, 5, 8 and so on become clockwise.
        if (t % 3 == 2)
            std::swap(b, d);
        c.insert(c.end(), {a, b, d});
    }
    return c;
}

// Writes the TIN file and reads it the way the export command does.
void ReadTin(CTin& tin, const std::string& path, const std::vector<TinPoint>& corners)
{
    // A failing ASSERT here returns from this helper only; the calling test goes on with whatever
    // the TIN object holds.
    tintest::WriteBytes(path, tintest::TinBytes(corners));
    ASSERT_EQ(tin.ReadTinFile(path), 0);
}

// The names of the files in a folder tree, relative to it.
std::set<std::string> FilesIn(const fs::path& dir)
{
    // Only regular files are listed, so folders never appear, and nested files show as relative
    // paths such as v1.2/tri.shp.
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            names.insert(fs::relative(e.path(), dir).string());
    return names;
}

// Reads the shapefile with OGR and compares it with the TIN file: one
// polygon per triangle in order, DD = 0..N-1 in an integer field of the
// given width, rings of four corners starting and ending at corner 0 and
// holding exactly the triangle's corners, running clockwise by shapely and
// by signed area. Arguments: shapefile, TIN file, DD width.
const char* const kCheckExport = R"PY(
import struct, sys
import numpy as np
from osgeo import ogr
from shapely.geometry import LinearRing
ogr.UseExceptions()
shp, tin, width = sys.argv[1], sys.argv[2], int(sys.argv[3])
raw = open(tin, 'rb').read()
n = struct.unpack_from('<i', raw, 0)[0]
rec = np.frombuffer(raw, dtype=np.dtype([('id', '<i4'), ('x', '<f8'), ('y', '<f8'), ('z', '<f8'), ('w', '<f8')]),
                    offset=4, count=3 * n)
tri = np.stack([rec['x'], rec['y']], axis=1).reshape(n, 3, 2)

ds = ogr.Open(shp)
lyr = ds.GetLayer()
defn = lyr.GetLayerDefn()
fields = [(defn.GetFieldDefn(i).GetName(), defn.GetFieldDefn(i).GetType(), defn.GetFieldDefn(i).GetWidth())
          for i in range(defn.GetFieldCount())]
problems = []
if fields != [('DD', ogr.OFTInteger, width)]:
    problems.append('fields %s' % fields)
if lyr.GetGeomType() != ogr.wkbPolygon:
    problems.append('geometry type %d' % lyr.GetGeomType())
if lyr.GetFeatureCount() != n:
    problems.append('%d features for %d triangles' % (lyr.GetFeatureCount(), n))

dd, blobs = [], []
for batch in lyr.GetArrowStreamAsNumPy(options=['USE_MASKED_ARRAYS=NO']):
    dd.append(np.asarray(batch['DD']))
    g = batch['wkb_geometry']
    # Geometries of one size come as fixed-size records; a polygon of one
    # ring of four points is 77 bytes of WKB.
    if g.dtype.kind != 'V' or g.dtype.itemsize != 77:
        problems.append('a polygon that is not one ring of four points')
    else:
        blobs.append(np.frombuffer(g.tobytes(), dtype=np.uint8).reshape(len(g), 77))
dd = np.concatenate(dd) if dd else np.zeros(0, dtype=np.int64)
if not np.array_equal(dd, np.arange(n)):
    problems.append('DD is not 0..N-1')
blob = np.concatenate(blobs) if blobs else np.zeros((0, 77), dtype=np.uint8)
if len(blob) != n:
    problems.append('%d geometries' % len(blob))
elif n > 0:
    counts = blob[:, 9:13].copy().view('<u4').reshape(n)
    ring = blob[:, 13:].copy().view('<f8').reshape(n, 4, 2)
    if np.any(counts != 4):
        problems.append('ring point counts')
    if not np.array_equal(ring[:, 0], ring[:, 3]):
        problems.append('rings not closed')
    if not np.array_equal(ring[:, 0], tri[:, 0]):
        problems.append('rings do not start at corner 0')
    same = (np.all(ring[:, 1] == tri[:, 1], axis=1) & np.all(ring[:, 2] == tri[:, 2], axis=1)) | \
           (np.all(ring[:, 1] == tri[:, 2], axis=1) & np.all(ring[:, 2] == tri[:, 1], axis=1))
    if not np.all(same):
        problems.append('corners differ in %d rings' % np.count_nonzero(~same))
    x, y = ring[:, :, 0], ring[:, :, 1]
    area2 = np.sum(x[:, :-1] * y[:, 1:] - x[:, 1:] * y[:, :-1], axis=1)
    if np.any(area2 >= 0):
        problems.append('%d rings not clockwise by area' % np.count_nonzero(area2 >= 0))
    sample = sorted(set(list(range(min(n, 50))) + list(range(0, n, max(1, n // 500)))))
    ccw = [i for i in sample if LinearRing(ring[i]).is_ccw]
    if ccw:
        problems.append('shapely finds rings counter-clockwise: %s' % ccw[:5])
print('FAIL ' + '; '.join(problems) if problems else 'OK %d' % n)
)PY";

// The script prints FAIL and its problems rather than exiting with an error, so the comparison of
// the whole output with "OK n" is what catches a failed check. When it fails, the printed problems
// show in the failure message.
void ExpectExportMatches(const Scratch& dir, const std::string& shp, const std::string& tinPath, int width, int n)
{
    const auto r = qvtest::RunPython(dir, kCheckExport, {shp, tinPath, std::to_string(width)});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "OK " + std::to_string(n) + "\n");
}

TEST(TinShapeExport, LargeExportReadByOgrMatchesTheTin)
{
    // Beyond 99,999 triangles the shape numbers need a sixth digit.
    constexpr int kTriangles = 120000;
    Scratch dir;
    // The folder name holds a dot, so the export must take the extension from the file name alone,
    // not from the last dot of the whole path.
    fs::create_directories(dir.Path() / "v1.2");
    const std::string tinPath = dir.File("v1.2/big.tin");
    const std::string shp = dir.File("v1.2/big.shp");
    CTin tin;
    ReadTin(tin, tinPath, MixedTin(kTriangles));
    // The scripted UI guard collects the messages the export would show; a successful export shows
    // none.
    qv::CScriptedUiGuard ui;
    ASSERT_EQ(tin.ExportShapefile(shp), 0);
    EXPECT_TRUE(ui->Messages().empty());
    // Exactly the three shapefile parts stand beside the TIN file, with no .cpg and no other file
    // left in the folder.
    EXPECT_EQ(FilesIn(dir.Path() / "v1.2"), (std::set<std::string>{"big.tin", "big.shp", "big.shx", "big.dbf"}));
    // The 120000 triangles are numbered up to 119999, which has six digits, hence a DD width of 6
    // where the small cases use 5.
    ExpectExportMatches(dir, shp, tinPath, 6, kTriangles);
}

TEST(TinShapeExport, SmallAndEmptyTins)
{
    Scratch dir;
    struct Case {
        std::string name;
        std::vector<TinPoint> corners;
    };
    // The first triangle (0,0), (10,0), (10,10) turns left and the second (0,0), (0,10), (10,10)
    // turns right. To make both rings clockwise, the export must reverse one and keep the other.
    const std::vector<Case> cases = {
        // One counter-clockwise and one clockwise triangle.
        {"two", {{0, 0.0, 0.0, 1.0, 0.0}, {1, 10.0, 0.0, 2.0, 0.0}, {2, 10.0, 10.0, 3.0, 0.0},
                 {0, 0.0, 0.0, 1.0, 0.0}, {3, 0.0, 10.0, 4.0, 0.0}, {2, 10.0, 10.0, 3.0, 0.0}}},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        const std::string tinPath = dir.File(c.name + ".tin");
        const std::string shp = dir.File(c.name + ".shp");
        CTin tin;
        ReadTin(tin, tinPath, c.corners);
        qv::CScriptedUiGuard ui;
        ASSERT_EQ(tin.ExportShapefile(shp), 0) << c.name;
        // For the empty TIN, n is 0: the shapefile must still open with a DD field of width 5 and
        // hold no features.
        ExpectExportMatches(dir, shp, tinPath, 5, static_cast<int>(c.corners.size() / 3));
    }
}

TEST(TinShapeExport, FileNamesComeFromTheShapeFilesOwnName)
{
    struct Case {
        std::string path;
        std::set<std::string> files;
    };
    // Three rules are tested here: a missing extension gets .shp appended, and a dot inside the
    // name ("a.b") stays part of the base. An upper-case .SHP is replaced, so the parts get
    // lower-case extensions after the unchanged base.
    const std::vector<Case> cases = {
        {"v1.2/tri.shp", {"v1.2/tri.shp", "v1.2/tri.shx", "v1.2/tri.dbf"}},
        {"v1.2/tri", {"v1.2/tri.shp", "v1.2/tri.shx", "v1.2/tri.dbf"}},
        {"a.b.shp", {"a.b.shp", "a.b.shx", "a.b.dbf"}},
        {"UP.SHP", {"UP.shp", "UP.shx", "UP.dbf"}},
    };
    for (const auto& c : cases) {
        // A fresh scratch folder per case means FilesIn sees only that case's output.
        Scratch dir;
        fs::create_directories(dir.Path() / "v1.2");
        const std::string tinPath = dir.File("in.tin");
        CTin tin;
        ReadTin(tin, tinPath, MixedTin(4));
        qv::CScriptedUiGuard ui;
        ASSERT_EQ(tin.ExportShapefile(dir.File(c.path)), 0) << c.path;
        std::set<std::string> want = c.files;
        want.insert("in.tin");
        EXPECT_EQ(FilesIn(dir.Path()), want) << c.path;
    }
}

TEST(TinShapeExport, UnwritableFolderIsReported)
{
    Scratch dir;
    qvtest::WriteAllText(dir.File("plain.txt"), "a file, not a folder");
    const std::string tinPath = dir.File("in.tin");
    CTin tin;
    ReadTin(tin, tinPath, MixedTin(4));
    // One path runs through folders that do not exist, the other through a regular file used as a
    // folder.
    for (const std::string& path : {dir.File("no/such/folder/out.shp"), dir.File("plain.txt/out.shp")}) {
        qv::CScriptedUiGuard ui;
        EXPECT_EQ(tin.ExportShapefile(path), -1) << path;
        // Each failed export shows exactly one message, naming the full path it could not create.
        EXPECT_EQ(ui->Messages(), std::vector<std::string>{"Unable to create:" + path + "."});
    }
    // Neither path left an output file. FilesIn lists regular files only, so this says nothing
    // about folders.
    EXPECT_EQ(FilesIn(dir.Path()), (std::set<std::string>{"in.tin", "plain.txt"}));
}

TEST(TinShapeExport, StoredTinWithoutRecordsIsRefused)
{
    Scratch dir;
    const std::string tinPath = dir.File("in.tin");
    CTin tin;
    ReadTin(tin, tinPath, MixedTin(4));
    qv::CScriptedUiGuard ui;
    // After IndexTinFile, the export finds no TIN records and refuses with -5 instead of writing
    // an empty shapefile.
    ASSERT_EQ(tin.IndexTinFile(tinPath), 0);
    // IndexTinFile may show messages of its own, so only the one added by the export is checked.
    const std::size_t shown = ui->Messages().size();
    EXPECT_EQ(tin.ExportShapefile(dir.File("out.shp")), -5);
    ASSERT_EQ(ui->Messages().size(), shown + 1);
    EXPECT_NE(ui->Messages().back().find("No TIN records"), std::string::npos);
    EXPECT_EQ(FilesIn(dir.Path()), (std::set<std::string>{"in.tin"}));
}

TEST(TinShapeExport, FailedWriteKeepsTheOldShapefile)
{
    Scratch dir;
    const std::string tinPath = dir.File("in.tin");
    const std::string shp = dir.File("out.shp");
    CTin tin;
    ReadTin(tin, tinPath, MixedTin(2000));
    // An earlier output set lies in the folder before the failed write. It includes a .cpg, which
    // the first test shows a fresh export does not write.
    const std::vector<std::string> set = {"out.shp", "out.shx", "out.dbf", "out.cpg"};
    for (const auto& name : set)
        qvtest::WriteAllText(dir.File(name), "old " + name);

    // A disk that fills up part way through the polygons.
    const int result = qvtest::RunWithFileSizeLimit(64 * 1024, [&] {
        qv::CScriptedUiGuard ui;
        // Each .shp polygon record is 8 header bytes plus 112 bytes of content for one ring of
        // four points. 2000 records therefore need about 240,000 bytes, and the 64 KiB limit stops
        // the write part way; the export must answer -4.
        if (tin.ExportShapefile(shp) != -4)
            return 1;
        // The lambda turns its checks into a number for the caller: 0 if all is well, 1 for a
        // wrong return code, 2 for wrong messages.
        return ui->Messages() == std::vector<std::string>{"Write file " + shp + " error!"} ? 0 : 2;
    });
    EXPECT_EQ(result, 0);
    // The failed write leaves every old file exactly as it was.
    for (const auto& name : set)
        EXPECT_EQ(qvtest::ReadAllText(dir.File(name)), "old " + name);
    // No new or partial file is left beside the old set either.
    EXPECT_EQ(FilesIn(dir.Path()), (std::set<std::string>{"in.tin", "out.shp", "out.shx", "out.dbf", "out.cpg"}));

    // Without the limit the new set replaces the old one whole.
    qv::CScriptedUiGuard ui;
    // Without the limit, the export succeeds over the old set, and the new shapefile reads back in
    // full.
    ASSERT_EQ(tin.ExportShapefile(shp), 0);
    ExpectExportMatches(dir, shp, tinPath, 5, 2000);
}

} // namespace
