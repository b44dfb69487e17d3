/*
 * Builds the help pages that describe the program's file formats. Each page pairs a help topic
 * (id, title, text, what reads and what writes the format) with the file-name suffixes it covers.
 * MakePages assembles twenty pages in a fixed order through Page, which appends any example to the
 * text. FormatHelpPages builds that list once and returns the same vector on every later call. The
 * texts carry [[...]] markers, written as a command id, an id with "@menu" or a suffix, which are
 * copied here as they stand.
 */
#include "shell/FormatHelp.h"

namespace qv {

namespace {

// Fills the topic with the id, 0 in its second field, the title, the text, an empty fifth field,
// and the reads and writes strings, in that order. With text "A" and example "B" the stored text
// becomes "A\n\nExample:\nB"; an empty example leaves the text as given.
FormatHelpPage Page(int nId, const char* szTitle, std::vector<std::string> suffixes, std::string strText,
                    std::string strExample, std::string strReads, std::string strWrites)
{
    // Starts from a default page; only the topic and the suffixes are set below.
    FormatHelpPage p;
    p.topic = HelpTopic{nId, 0, szTitle, std::move(strText), "", std::move(strReads), std::move(strWrites)};
    // The example heading is added only when there is an example, so no page ends with an empty
    // "Example:" section.
    if (!strExample.empty())
        p.topic.strText += "\n\nExample:\n" + strExample;
    // The list may be empty: the match-pair, region-match and feature point pages pass none.
    p.suffixes = std::move(suffixes);
    return p;
}

// Pages are pushed in the order they appear in the returned vector: points, TIN, LAN, DEM,
// orientation, project, ground points, camera, match pairs, region matches, vector, polygon, node,
// feature, mask, ASCII grid, TOPAZ, other rasters, shapefile and text.
std::vector<FormatHelpPage> MakePages()
{
    // Filled by value; every Page result is moved in by push_back.
    std::vector<FormatHelpPage> pages;
    // The sizes in the text follow from the field widths. The header is a 4-byte count plus six
    // 8-byte floats, 4 + 48 = 52 bytes, and each record is four 8-byte floats, 32 bytes. The
    // example's n = 2 gives 52 + 64 = 116. The marker [[32783@129]] names menu 129's Subset
    // Points, because 32783 is Zoom In in menu 130.
    pages.push_back(Page(
        kHelpFormatPoints, "Points file", {".pts", ".bin"},
        "A binary list of points (LiDAR returns, ground points, grid nodes), little-endian, no padding:\n"
        "- bytes 0-3: the number of points n, a 32-bit integer;\n"
        "- bytes 4-51: six 64-bit floats: xmin, ymax, xmax, ymin (the extent, in ground units) and the point "
        "spacings dx and dy (the cell size given when the file was made; a regular grid's spacing);\n"
        "- then n records of 32 bytes, four 64-bit floats each: x, y, z (ground units, usually metres) and "
        "the weight w (1.0 for plain points; a matcher's score for matched points).\n\n"
        "A reader refuses a file whose size is shorter than 52 + 32 n bytes or whose count is negative, before "
        "anything is allocated. A regular grid of points is a points file whose records lie on the nodes "
        "xmin + i dx, ymax - j dy. The program writes the file under a temporary name and renames it once "
        "whole. The \".BIN\" default extension of the text conversions gives the same format. A z of -4096 is "
        "no height: [[32798]] writes it for a cell its DEM declares no-data, and [[32799]] leaves such a pixel "
        "no-data. The commands that build, compare or summarise a surface from the points leave such a record "
        "out and say how many they left out: [[32781]] (its TIN spans the void from the points around it), the "
        "TIN comparisons, [[32832]]; the grid merges ([[32812]], [[32814]]) never let it hide a "
        "height; the commands that copy records (the subsets, [[32782]], [[32775]], the text conversions) keep "
        "it as it is.",
        "2 points: 2 | 665000.0 201100.0 665010.0 201090.0 1.0 1.0 | 665000.0 201100.0 240.25 1.0 | "
        "665010.0 201090.0 241.5 1.0 (52 + 64 = 116 bytes).",
        "[[32781]], [[32802]] (through the TIN), the point utilities ([[32783@129]], [[32786]], [[32812]]), the TIN "
        "comparisons, Show Ground Pts, Create DEM(from points).",
        "[[32787]], [[32798]], saving a TIN window (File > Save writes <name>_filted.pts beside the TIN), the "
        "matchers' Matched Points, Vertical Line Locus, Ground-Based Matching, Surface Reduction."));
    // Each corner is a 4-byte id plus four 8-byte floats, 36 bytes, and a triangle holds three
    // corners, 108 bytes. The example's single triangle therefore takes 4 + 108 = 112 bytes, the
    // minimum size the text gives a reader for N = 1.
    pages.push_back(Page(
        kHelpFormatTin, "TIN file", {".tin"},
        "A triangulated irregular network, binary, little-endian:\n"
        "- bytes 0-3: the number of triangles N, a 32-bit integer;\n"
        "- then 3 N corner records of 36 bytes, three per triangle, counter-clockwise: the vertex id (32-bit "
        "integer: the point's position in the points file it was made from, so equal ids are one vertex), then "
        "x, y, z and w as 64-bit floats.\n\n"
        "Reading merges corners of equal id into shared vertices and builds the normals and the triangle grid. "
        "A file shorter than 4 + 108 N bytes, a negative count or a corner whose x or y is not a number is "
        "refused (\"ReadTIN: Read TIN error!\").",
        "1 triangle: 1 | 0, 665000.0, 201100.0, 240.25, 1.0 | 1, 665010.0, 201100.0, 241.0, 1.0 | 2, "
        "665000.0, 201110.0, 239.5, 1.0 (4 + 108 bytes).",
        "File > Open ([[57601]]), [[32802]], [[32788]], the TIN comparisons, TIN to Shape.",
        "[[32781]], File > Save and Save As of a TIN window."));
    // The example's one 8-bit band of 1150 by 1150 pixels is 1,322,500 bytes after the 128-byte
    // header. The rounding figures follow from a 32-bit float's 24-bit mantissa: values from 2^22
    // = 4,194,304 step by 0.5, from 2^23 by 1, and 32,500,000 lies between 2^24 and 2^25, so it
    // steps by 2. [[32784@129]] picks menu 129's Create Epipolar Images over the zoom id.
    pages.push_back(Page(
        kHelpFormatLan, "LAN raster", {".lan", ".gis"},
        "An ERDAS 7.4 raster: a 128-byte header, then the pixels band-interleaved by line (row 0 at the top: "
        "row 0 of band 1, row 0 of band 2, ..., then row 1). Header fields (byte offset, type, little-endian):\n"
        "- 0, 6 characters: \"HEAD74\";\n"
        "- 6, 16-bit: the pixel type: 0 8-bit unsigned, 1 the LAN 4-bit code (held as one unsigned byte per "
        "pixel), 2 16-bit unsigned, 3 16-bit signed, 4 32-bit unsigned, 5 32-bit signed, 6 32-bit float, "
        "7 64-bit float; any other code is read as one unsigned byte per pixel. Every 8-bit file the program "
        "writes has 0;\n"
        "- 8, 16-bit: the number of bands;\n"
        "- 16 and 20, 32-bit: columns and rows;\n"
        "- 24 and 28, 32-bit: XSTART and YSTART, the raster's first column and row in a larger frame (a photo "
        "cut out of its frame keeps its frame pixels through them);\n"
        "- 88, 16-bit: map type; 90, 16-bit: number of classes (a segmentation's region count); 106, 16-bit: "
        "area unit; 108, 32-bit float: area per pixel;\n"
        "- 112 and 116, 32-bit floats: map x and y of the first pixel (XMAP, YMAP);\n"
        "- 120 and 124, 32-bit floats: pixel width and height in map units (YCELL negative for north up; the "
        "commands that take map positions refuse a raster whose YCELL is positive or XCELL negative, see "
        "[[.tif]]; both are 0 in a LAN file written from a raster whose geotransform has rotation terms).\n\n"
        "A LAN file written from a raster that GDAL does not place (one without a geotransform, or "
        "georeferenced by ground control points only) holds XMAP, YMAP, XCELL and YCELL 0, and XSTART and "
        "YSTART 0: its pixels are all there, but it places no cell, and the commands that take map positions "
        "refuse it for its zero cell size, as they refuse a LAN file written from a turned raster. The header "
        "holds no coordinate system.\n\n"
        "As 32-bit floats these hold about seven significant digits: at northings above 4,194,304 the map origin "
        "rounds to a multiple of 0.5 m, above 8,388,608 to 1 m, and at zone-prefixed eastings such as 32,500,000 "
        "to 2 m; a cell 0.1 wide becomes 0.100000001490116. A LAN file written from a raster that lies there "
        "places its cells where these floats put them, not where the raster has them. To keep every position "
        "exact, write a GeoTIFF (\".tif\", a name not ending in .lan) where the command offers one ([[.tif]]); "
        "each command's page says whether it does.\n\n"
        "In a GIS: GDAL (3.6), and a GIS that reads rasters through it, opens LAN files of pixel type 0 (8-bit: "
        "photos, region and class images) and 2 (read as 16-bit signed, so values above 32767 come out 65536 too "
        "low); it reads type 1 as two 4-bit pixels a byte, and refuses types 3 to 7 with \"Unsupported pixel "
        "type\": DEMs (the sample data's dem.lan), disparity rasters (DisparityMap.lan, 16-bit signed) and truth "
        "rasters (normal_conj_col.lan, 32-bit floats) among them. It also reads the header's map fields its own "
        "way, XMAP and YMAP as the centre of the first pixel and the pixel height with its sign turned, so that a "
        "north-up LAN file lies half a cell off there, its rows running north. For a GIS, write a GeoTIFF where "
        "the command offers one (a name not ending in .lan), or turn a LAN file into one with [[32815]]: the whole "
        "image (the extent as the dialog shows it) saved under a name ending in .tif is a GeoTIFF of the same "
        "pixels and pixel type, placed where the program places the LAN file (qvrun \"Utilities > Image > "
        "Subset\" file=dem.lan file=dem.tif dialog=ok).\n\n"
        "The other bytes are reserved and carried unchanged. The reader checks that the file holds every "
        "pixel the header promises before it allocates. DEMs, disparity and truth rasters are LAN files of "
        "32-bit floats (or 16-bit integers), photos of 8-bit bytes.",
        "An 8-bit photo of 1150 x 1150 pixels, one band: \"HEAD74\", 0, 1, 1150, 1150, 0, 0, ..., then 1150 "
        "rows of 1150 bytes (128 + 1,322,500 bytes).",
        "Every command that opens a raster (photos, DEMs, region images, disparity rasters).",
        "[[32802]] (a name ending in .lan), [[32822]], [[32873]], [[32784@129]], the dense matchers "
        "(DisparityMap.lan, _DispMap.lan), the image utilities."));
    // Two fills are contrasted here. -4096 is declared as no-data, so a GIS skips those cells;
    // 230.0 is left undeclared because a real height can equal it. [[.tif]] points to the page
    // whose suffixes include ".tif", the raster page below, and that page links back here through
    // [[.dem]].
    pages.push_back(Page(
        kHelpFormatDem, "DEM", {".dem"},
        "A digital elevation model: one band of 32-bit float heights on a regular grid, row 0 at the top (north). "
        "The program writes it as a GeoTIFF (any name not ending in .lan, \".dem\" by default) or as a LAN "
        "raster (a name ending in .lan); both carry the map position of the top-left cell and the cell size, "
        "a GeoTIFF exactly, a LAN header as 32-bit floats (at an easting of 32,500,000 these are 2 m apart, so "
        "a LAN DEM's cells lie where its header rounds them). "
        "Cells the source does not cover hold the command's fill: -4096, the no-height value, for Points to "
        "DEM, which a GeoTIFF declares as its band's no-data value, so a GIS takes those cells for no height; "
        "230.0 for Create DEM, declared as nothing, since a real height can be 230. A DEM whose band declares a "
        "no-data value (a GIS's GeoTIFF, a subset of one, a grid's NODATA_value) keeps its voids: a GeoTIFF "
        "subset ([[32815]]) declares the same value, and [[32793]] and [[32798]] write those cells as -4096; "
        "a LAN DEM declares none. Any raster "
        "the program reads is accepted as a DEM whose cells can be placed on the map (not one without a "
        "geotransform, nor one whose geotransform is rotated, whose rows run north or columns west, or that "
        "has a zero or undefined cell size, see [[.tif]]).",
        "A 501 x 501 DEM of 2 m cells whose top-left cell lies at (665489, 201520).",
        "[[32793]], [[32873]], the ground-grid matchers (Vertical Line Locus, Ground-Based Matching), the "
        "matchers' DEM(As Approx).",
        "[[32802]], Create DEM(from points), Generate Flat DEM, [[32869]], Points to DEM."));
    // The example shows the nine lines, the first bare and each later one introduced by "- ". That
    // is how these texts mark line breaks in examples, and other pages follow the same habit. The
    // naming rule gives two files for strip1.photo12.lan: cutting at the last '.' yields
    // strip1.photo12.orn, and cutting at the first '.' yields strip1.orn.
    pages.push_back(Page(
        kHelpFormatOrientation, "Orientation file", {".orn", ".ini"},
        "The interior and exterior orientation of one photo, nine lines of text (numbers in the C locale, "
        "separated by blanks or tabs), beside the photo, named from the photo's path plus \".orn\" (\".ORN\" "
        "and \".orn\" are found alike). The matchers of the Matching menu (through the stereo pair or the "
        "dialog \"Inputs for matching\", for an image chosen with Browse or typed in), the ground-grid "
        "matchers, Segments and Space Intersection read the photo's path up to the last '.' of its file name "
        "plus \".orn\"; Create Epipolar Images, Create Orthophoto, Show Ground Pts and Matching Exam read its "
        "path up to the first '.' of its file name plus \".orn\", and Space Resection reads the same lines "
        "from the path up to the first '.' plus \".ini\". Bundle Adjustment, Import Project and Match "
        "Muiti-Models (which matches with the orientations of the project itself) write the start orientations "
        "to the photo's path up to the last '.' of its file name plus \".orn\". For a file name with one '.' "
        "only these are one file (s1p1.orn for s1p1.lan); for strip1.photo12.lan the matchers read "
        "strip1.photo12.orn, the others strip1.orn.\n"
        "- 1: \"ORIENTATION <image path> <label>\" (read and skipped);\n"
        "- 2: the focal length f in millimetres;\n"
        "- 3: Xs Ys Zs, the projection centre in ground units;\n"
        "- 4: omega phi kappa in degrees (R = R3(kappa) R2(phi) R1(omega), ground to camera);\n"
        "- 5: the frame width in millimetres, 0, 0 (information only);\n"
        "- 6 and 7: a0 a1 a2 and b0 b1 b2, the pixel-to-photo affine: x = a0 col + a1 row + a2, y = b0 col + "
        "b1 row + b2 (millimetres, frame pixels, row downwards);\n"
        "- 8: x0 y0, the principal point in millimetres;\n"
        "- 9 (optional): the ground pixel size in x and y.\n\n"
        "Lines 2 to 8 must hold finite numbers; the writer prints six decimals. A file whose affine cannot be "
        "inverted or whose f is 0 is refused.",
        "ORIENTATION /data/s1p1.lan s1p1\n"
        "- 153.000000\n"
        "- 665550.236949 200601.283904 989.704216\n"
        "- 0.393527 -0.751842 0.542913\n"
        "- 230.000000 0.000000 0.000000\n"
        "- 0.200000 0.000140 -114.980301\n"
        "- 0.000300 -0.200000 114.727521\n"
        "- 0.010000 -0.020000\n"
        "- 0.070000 0.070000",
        "Every photogrammetry and matching command that takes photos: [[32873]], [[32784@129]], the matchers of "
        "the Matching menu, Show Ground Pts, [[32913]], Space Resection (.ini).",
        "[[32784@129]] (the normal pair's files), [[32915]] (the start orientation beside each photo), "
        "[[32807]], Match Muiti-Models."));
    // [[.cam]] and [[.gpt]] point by suffix to the camera and ground-point pages that come next.
    // The writes field here is a full sentence rather than the bare "Nothing." of most read-only
    // formats, so it tells the reader that projects are never written.
    pages.push_back(Page(
        kHelpFormatProject, "Photo project", {".pj"},
        "A block of photos in strips with their image measurements and start orientations, text read as "
        "blank-separated words and numbers (C locale), in this order:\n"
        "- a word, the project's name and the camera calibration file's path ([[.cam]]);\n"
        "- f c0 c1 c2 c3: the focal length (mm) and four camera values, replacing the camera file's;\n"
        "- S, the number of strips, then S lines \"photos stripName\";\n"
        "- per photo in strip order: \"imagePath photoName\";\n"
        "- per photo a measurement block: \"n strip photo name\" (n fiducial marks; strip and photo 1-based), "
        "n lines \"id x y\" (measured marks in pixels, id 0 to 7), the six affine values a0 a1 a2 b0 b1 b2, "
        "\"p c\" (pass and control measurements), then p + c lines \"pointName col row\" (frame pixels; the "
        "first p are pass points);\n"
        "- per photo an orientation block: \"i strip photo name\", one line not used, and \"omega phi kappa "
        "Xs Ys Zs\" (degrees, ground units).\n\n"
        "The values of one quoted line must stand on one line (blank lines before it are skipped; a line that "
        "ends before its values is refused). Point names are at most 14 characters, other words and paths "
        "255. Every photo needs one measurement and one orientation block. The ground points are in the file "
        "beside the project ([[.gpt]]).",
        "PROJECT TestBlock /data/block.cam | 153.0 0.0 0.0 0.0 0.0 | 2 | 3 strip1 | 3 strip2 | /data/s1p1.lan "
        "s1p1 | ... | 4 1 1 s1p1 | 0 575.05 575.10 | ... | 12 2 | T14 388.21 702.55 | ...",
        "[[32915]], [[32807]], Match Muiti-Models.", "Nothing: the program reads projects only."));
    // Both control and pass sections take three lines per point. The example's count of 5
    // therefore promises fifteen lines before the pass-point count, and a file that ends there
    // instead of giving that count is refused.
    pages.push_back(Page(
        kHelpFormatGroundPoints, "Ground point file", {".gpt"},
        "The control and pass points of a photo project on the ground, beside the project (its path up to the "
        "last '.' plus \".gpt\"), text of blank-separated words and numbers:\n"
        "- a word (not used);\n"
        "- C, the number of control points, then per point three lines: \"name code\", \"X Y Z\" (ground "
        "units) and \"sX sY sZ\" (their standard deviations);\n"
        "- P, the number of pass points (0 when there are none: a file that ends after the control points is "
        "refused), then the same three lines per point.\n\n"
        "The values of one line must stand on that line (blank lines between lines are skipped); a line that "
        "ends before its values is refused.",
        "GroundPoints\n"
        "- 5\n"
        "- T18 3\n"
        "- 666361.401652 200192.580852 239.075680\n"
        "- 0.010000 0.010000 0.010000\n"
        "- ...",
        "[[32915]], [[32807]], Space Resection (its ground control point file).", "Nothing."));
    // Fiducial marks are limited to 0 to 8 with ids 0 to 7. The example's count of 4 is followed
    // by exactly four "id x y" lines before the closing line of camera values.
    pages.push_back(Page(
        kHelpFormatCamera, "Camera calibration file", {".cam"},
        "The camera of a photo project, named in the project file, text of blank-separated words and "
        "numbers:\n"
        "- two words (not used);\n"
        "- \"label f\": the focal length in millimetres;\n"
        "- \"label n\": the number of fiducial marks, 0 to 8;\n"
        "- \"i x0 y0\": the principal point in millimetres (i not used);\n"
        "- n lines \"id x y\": the calibrated fiducial marks in millimetres, id 0 to 7;\n"
        "- \"i v c0 c1 c2 c3\": four further camera values (i and v not used).\n\n"
        "The values of one quoted line must stand on one line; a line that ends before its values is refused.",
        "CAMERA TestCamera\n- FOCAL 153.000000\n- FIDUCIALS 4\n- 0 0.010000 -0.020000\n- 0 -110.0 110.0\n"
        "- 1 110.0 110.0\n- 2 110.0 -110.0\n- 3 -110.0 -110.0\n- 0 0.0 0.0 0.0 0.0 0.0",
        "[[32915]], [[32807]] (through the project).", "Nothing."));
    // No suffix is given because these files are recognised by their name endings, listed in the
    // text. Read lists stop at the first non-numeric line, and [[32888]] and [[32863]] report that
    // stop. The example line has the six comma-separated fields of the "%d, %f, %f, %f, %f, %f"
    // format.
    pages.push_back(Page(
        kHelpFormatMatchPairs, "Match-pair file", {},
        "Pairs of conjugate points of a stereo pair, text, one pair a line in the C locale: \"id, left row, "
        "left column, right row, right column, score\" (\"%d, %f, %f, %f, %f, %f\"; rows and columns in "
        "pixels, the score the matcher's, a correlation coefficient for most). Names end in \"_MatchPair.txt\", "
        "\"_GridMatchPair.txt\", \"_GridMatchPair2Way.txt\", \"_FtPointPair.txt\", \"RANSAC_Pt.txt\" or "
        "\"MatchPtPair_PtMatch.txt\".\n\n"
        "A list read may separate its numbers by blanks or tabs instead, as its first line shows; the id is a "
        "whole number, the score may be missing (-1). Every line is a pair, whatever the separator: a line of "
        "fewer than five numbers is skipped without taking the next line's, the numbers after the score (or "
        "after as many as the first line holds) are not read, and a line that is not a row of numbers (a "
        "comment, \"nan\", a decimal id) ends the reading, which [[32888]] and [[32863]] tell.",
        "0, 120.000000, 240.000000, 121.000000, 780.000000, 0.912345",
        "[[32913]], [[32888]], [[32871]] (\"_FtPointPair.txt\" and \"_GridPointPair.txt\" beside the left "
        "image), the region disparity commands, the stereo cursor's refinement.",
        "The area matchers (Area (Correlation Coeff), Two-Way Match), the region and object matchers, the "
        "feature point matchers, the stereo cursor's refinement."));
    // The example line holds the six leading fields and then the eight transform values. Its
    // matched column of 98.0 against a centroid column of 120.25 matches the transform's third
    // value of 22.25.
    pages.push_back(Page(
        kHelpFormatRegionMatch, "Region-match file", {},
        "The matches of vectorised regions between a stereo pair, text in the C locale, one line per matched "
        "region: \"id, centroid row, centroid column, matched row, matched column, score \" then the eight "
        "values of the region's transform, comma-separated. The reader checks that each id names a region of "
        "the set and that the centroid is that region's (within 1e-6). A line holds its own values: one that "
        "ends before them, or fails those checks, ends the reading (the matches before it stay, and the "
        "command says where), and what follows the eighth transform value is not read.",
        "3, 45.500000, 120.250000, 45.500000, 98.000000, 0.870000 1.000000, 0.000000, 22.250000, 0.000000, "
        "1.000000, 0.000000, 0.000000, 0.000000",
        "[[32901]], [[32900]], the object-point filters.", "[[32849]], [[32846]], Multi-Scale."));
    // In the example, the single arc closes the 10 by 8 rectangle through five corners, the first
    // repeated last. The polygon's area of 80 is 10 times 8 at cell size 1, and its centroid (5,
    // 4) is the rectangle's centre.
    pages.push_back(Page(
        kHelpFormatVector, "Vector file", {".vec"},
        "The outlines of the regions of a region image, text (\"a, b\" numbers separated by a comma and "
        "blanks, C locale):\n"
        "- the number of arcs; per arc a line \"id, left region, right region, n\" and n lines \"x, y\" (pixel "
        "corners: column, row), then a blank line;\n"
        "- \"count, xmin, ymin, xmax, ymax\": the number of polygons and their extent;\n"
        "- per polygon: \"id, key, class, k\" (key: the region's colour; class: the shape class of Shape "
        "Analysis, 0 none), a line of its k arc ids, \"area, perimeter, centroid x, centroid y\" (the area in "
        "pixels times the square of the region cell size, the perimeter the number of the outline's vertices "
        "times the cell size, the centroid in pixels), \"xmin, ymin, xmax, ymax\" and a blank line.\n\n"
        "Rectangles and accepted shapes (\"_rect.vec\", \"_obj.vec\") use the same layout with arcs made of "
        "their straight sides (left and right -1). A file that does not hold what its counts promise is refused "
        "(\"Open vector file <path> error!\").",
        "1\n- 1, 0, 1, 5\n- 0, 0\n- 10, 0\n- 10, 8\n- 0, 8\n- 0, 0\n- 1, 0, 0, 10, 8\n- 0, 255, 0, 1\n- 1\n"
        "- 80, 36, 5, 4\n- 0, 0, 10, 8",
        "[[32838]], [[32851]], [[32850]], [[32840]], the region, object and edge matchers (beside each image).",
        "[[32821]], [[32838]], [[32851]], [[32840]]."));
    // Read by nothing, so only [[32821]] is listed as the writer; regions are keyed by colour as
    // in the vector file.
    pages.push_back(Page(
        kHelpFormatPoly, "Polygon file", {".poly"},
        "Each region's outline vertices, text: a blank line and \"Regions:\", then per region \"id, key\" "
        "(key: the region's colour) and one line \"x, y\" per vertex of its outline (pixel corners), two blank "
        "lines between regions.",
        "Regions:\n- 0, 1104112\n- 0, 0\n- 57, 0\n- ...", "Nothing.", "[[32821]]."));
    // Read and written by no command: the writes field says the vector engine produces this
    // layout. The example node has -1 in its up direction, where the image edge and the region
    // below count as one region.
    pages.push_back(Page(
        kHelpFormatNodes, "Node file", {".nod"},
        "The nodes of a vectorised region image, where three or four regions meet, text: \"Nodes:\" and "
        "\"(col, row),<tab>Arcs(1,2,3,4)\", then per node \"col, row<tab>a1, a2, a3, a4\": its pixel corner and, "
        "for the pixel edges leaving it upwards, right, downwards and left, the id of the arc along that edge "
        "(arc ids count from 1; -1 where the pixels on the two sides of the edge belong to one region, the "
        "outside of the image counting as a region).",
        "Nodes:\n- (col, row),\tArcs(1,2,3,4)\n- 57, 0\t-1, 1, 2, 3", "Nothing.",
        "No menu command at present: the vector engine writes this layout beside the region image."));
    // In the example the header "2 3" promises two features with three descriptor values each.
    // Each feature line is followed by one line of three values, well under the twenty-a-line
    // limit.
    pages.push_back(Page(
        kHelpFormatFeatures, "Feature point file", {},
        "Image features with descriptors, text in the C locale: \"count length\" (the number of features and "
        "of descriptor values each), then per feature a line \"x y scale response\" (x the column, y the row "
        "in pixels) and its length descriptor values on the lines below, each after a blank, twenty to a line "
        "(a last value that would begin a line of its own ends the line before); every number is written with "
        "six decimals. A header that promises more numbers than the file can hold is refused before anything "
        "is allocated. A run that finds no feature leaves the file empty, and a reader refuses it. Names end "
        "in \".txt\" (Descriptor.txt, Spiral_Descrip.txt, Descriptor_L.txt, Descriptor_R.txt; \"Invariant "
        "Feature Point Files (*.txt)\").",
        "2 3\n- 10.000000 20.000000 1.000000 0.000000\n- 0.100000 0.200000 0.300000\n- 30.000000 40.000000 "
        "1.000000 0.000000\n- 0.300000 0.200000 0.100000",
        "[[32890]].", "[[32885]], [[32891]], [[32886]]."));
    // In the example, region 1 is a rectangle (type 0) given by two corners, four numbers. Region
    // 2 is a polygon (type 1) with n = 4: three distinct vertices with the first repeated last,
    // which meets the four-vertex minimum.
    pages.push_back(Page(
        kHelpFormatMask, "Mask file", {".msk"},
        "Selection regions over points, text of blank-separated numbers: the number of regions, then per "
        "region \"type n\" (type 0 a rectangle of two corners, 1 a convex polygon stored as a closed ring, "
        "its first vertex repeated last) and n vertices \"x y\" in ground units. A region keeps the vertices "
        "actually read; a polygon needs four at least.",
        "2\n- 0 2 665000 201000 665100 201100\n- 1 4 665200 201000 665300 201000 665250 201080 665200 201000",
        "[[32786]], [[32785@129]], TIN Points Comparing (batch), Filter (Batch).", "Nothing."));
    // The example's header "ncols 3" and "nrows 2" promise two value lines of three values each,
    // which is what follows. The file's cell size and lower-left corner place it on the same grid
    // as the DEM page's example.
    pages.push_back(Page(
        kHelpFormatAsciiGrid, "ASCII grid", {".asc"},
        "An ESRI ASCII grid, text in the C locale: the header lines \"ncols n\", \"nrows m\", \"xllcorner x\", "
        "\"yllcorner y\" (the lower-left corner of the grid; xllcenter and yllcenter are read too), \"cellsize "
        "c\" (or \"dx w\" and \"dy h\", the width and height of cells that are not square) and \"NODATA_value "
        "v\", then m lines of n values, rows from the top (north), west to east. DEM to "
        "ASCII Grid writes 10 significant digits (xllcorner and yllcorner with more where they need them to keep "
        "six decimals), dx and dy in place of cellsize for a DEM whose cells are not square (as far as a LAN "
        "header's 32-bit floats can tell), and NODATA_value -4096, and -4096 for a cell holding the no-data "
        "value the DEM's band declares; a GIS opens the file as it is. ASCII Grid to DEM declares the grid's "
        "NODATA_value as the no-data value of the GeoTIFF it writes. Only a regular file is read: a pipe or a "
        "device is refused.",
        "ncols 3\n- nrows 2\n- xllcorner 665488\n- yllcorner 200519\n- cellsize 2\n- NODATA_value -4096\n"
        "- 230 229.67 229.73\n- 230.1 229.8 229.9",
        "[[32869]], [[32817]].", "[[32793]]."));
    // One value per line in the ASCII grid's row order, so a 3 by 2 grid gives six lines. The
    // example's first three lines match the first row of values in the ASCII grid page's example.
    pages.push_back(Page(
        kHelpFormatTopaz, "TOPAZ elevation input", {".inp"},
        "The elevation input of the TOPAZ hydrology model, \"DEDNM.INP\": no header, one value per line "
        "(\"%f\", six decimals, C locale), in the ASCII grid's order: rows from the top, each from west to "
        "east. The grid's no-data value is copied like any other value.",
        "230.000000\n- 229.674027\n- 229.729279", "Nothing.", "[[32817]]."));
    // Covers five suffixes, two of them, ".bil" and ".hdr", a raw grid and its side file. [[130]]
    // names the image window's menu, and [[.dem]] and [[.lan]] link back by suffix. The refusal
    // message lists seven causes, and the text gives the exact wording of each, so a change to
    // that message must be matched here.
    pages.push_back(Page(
        kHelpFormatRasters, "Other rasters and pictures", {".tif", ".bmp", ".dib", ".bil", ".hdr"},
        "Rasters other than LAN are read through GDAL (GeoTIFF \".tif\", JPEG and the rest): every band, of "
        "bytes, 16- or 32-bit integers or 32- or 64-bit floats (the first band's type; other types are "
        "refused); the commands say which kinds they take, and image windows show bytes only ([[130]]). "
        "Output rasters not named \".lan\" are written as GeoTIFF with their map origin and cell size, and "
        "with the coordinate system of the raster their map coordinates come from (none when it has none). "
        "A raster's geotransform places its cells exactly (in double precision, however far from the "
        "origin of its coordinates); one with rotation terms, one whose rows run north (a positive row size) "
        "or whose columns run west (a negative column size), or one with a cell size that is zero or not a "
        "number, places no cell. Such a raster is still shown as an image, but every command that takes map "
        "positions from it ([[32793]], [[32798]], [[32873]], the ground-grid matchers, Object, Match "
        "Muiti-Models) refuses it with \"<path> has no north-up map geometry (<cause>)!\" and writes nothing, "
        "the cause naming which holds: \"turned: its geotransform has rotation terms\", \"its rows run "
        "north\", \"its columns run west\", \"its rows run north and its columns west\", \"a zero or "
        "undefined cell size\", \"an undefined map origin\" or \"no geotransform\". Every raster a command "
        "makes from a raster (a "
        "subset or window, a sampled, scaled, filtered or classified image, a segmentation, a difference, a "
        "feature response) lies where the cells it came from lie: a GeoTIFF written from it carries the "
        "source's geotransform exactly, rotation terms, rows running north and columns running west "
        "included, with the origin moved to a window's first cell and the cell terms of a sample times its "
        "step, in the source's coordinate system (an orthophoto in its DEM's); so GDAL places each of its "
        "cells where that cell's source lies, and the commands that take map positions refuse it as they "
        "refuse the source. A raster whose cells are copied unchanged (a subset, a conversion) declares the "
        "no-data value its source's band declares; one whose values are computed (a filtered, scaled or "
        "classified image, a difference, a feature response) declares none, and a DEM made from points "
        "declares -4096 for the cells no point reaches ([[.dem]]). GDAL keeps what a GeoTIFF's own keys "
        "cannot hold (a coordinate system such as EPSG:8857, the statistics a GIS computed) in a side file "
        "\"<name>.aux.xml\" beside it. A raster the program writes (a GeoTIFF, a LAN file, an ASCII grid) "
        "takes the side file GDAL made for it, if any, and no other: an earlier file's side file goes with "
        "the file it described, and an interrupted run leaves no side file of its temporary file behind. A LAN header holds no rotation terms and no coordinate system: a LAN file "
        "written from a turned raster holds the cell sizes 0 and places no cell (nor does a GeoTIFF converted "
        "from that LAN file, which carries no geotransform). A raster that GDAL does not place (a picture "
        "that is not georeferenced, one georeferenced by ground control points only, or a GeoTIFF written with "
        "a zero column size and rows running south, which GDAL keeps as a single control point) is placed by "
        "nothing: it is shown and its pixels are worked on as any other's, but every command that takes map "
        "positions refuses it with the cause \"no geotransform\", a GeoTIFF made from it carries no "
        "geotransform, and a LAN file written from it holds the map origin and cell sizes 0 and places no cell "
        "([[.lan]]). A GeoTIFF written with both cell sizes 0 (the geotransform (x, 0, 0, y, 0, 0)), or with a "
        "zero row size, keeps its geotransform as written (GDAL 3.6) and is refused with the cause \"a zero or "
        "undefined cell size\". "
        "Bitmaps (\".bmp\", \".dib\") are Windows device-independent bitmaps: the bitmaps the program makes "
        "(rasters shown in image windows, stereograms) have 8 bits (with a palette) or 24 bits; a bitmap read "
        "(StereoGram's depth image, a pasted picture) may have 1, 4, 8 or 24 bits (16 or 32 with a 40-byte "
        "header), uncompressed or run-length coded at 4 or 8 bits, and StereoGram takes only 8-bit depth "
        "images. A \".bil\" float grid is raw 32-bit floats with a \".hdr\" side file of \"keyword value\" "
        "lines (ncols, nrows, xllcorner, yllcorner, cellsize, NODATA_value, and \"byteorder M\" or \"byteorder "
        "MSBFIRST\" for big-endian floats, \"I\" or \"LSBFIRST\" for little-endian ones, in any case), read to "
        "its end: each keyword line counts wherever it stands, and a line of another kind is skipped. A side "
        "file naming another byte order, or data other than 32-bit floats (nbits other than 32, pixeltype other "
        "than float), is refused. The grid's NODATA_value is its band's no-data value, which a GeoTIFF written "
        "from it keeps.",
        "lidar_dem.tif, a GeoTIFF DEM of 501 x 501 32-bit floats; grid.bil with grid.hdr holding \"ncols 501\", "
        "\"nrows 501\", \"xllcorner 665488\", \"yllcorner 200519\", \"cellsize 2\", \"NODATA_value -4096\".", "Every command that opens a raster; StereoGram; Image conversion (.bil).",
        "[[32802]] and [[32822]] (GeoTIFF), StereoGram (\"_SRD.bmp\")."));
    // Written only, by [[32776]] and [[32785@129]]; the @129 picks menu 129's Mask to Shape over
    // the image window's use of 32785.
    pages.push_back(Page(
        kHelpFormatShape, "Shapefile", {".shp", ".shx", ".dbf"},
        "An ESRI shapefile (the geometry \".shp\", its index \".shx\" and its attribute table \".dbf\"), "
        "written through shapelib: TIN to Shape writes one polygon per triangle, Mask to Shape one per mask "
        "region.",
        "site.shp, site.shx and site.dbf: one polygon record per triangle, its three corners and the first "
        "repeated.", "Nothing.", "[[32776]], [[32785@129]]."));
    // Describes text lists and logs in general and refers to the match-pair and feature point
    // pages for their own layouts. Its reads list names command ids and menu items, and its writes
    // list names groups of commands.
    pages.push_back(Page(
        kHelpFormatText, "Text lists and logs", {".txt", ".log"},
        "Text files in the C locale. Point lists read by the text conversions hold one point a line, numbers "
        "separated by commas, blanks or tabs: \"x, y, z[, w]\" or \"id, x, y, z[, w]\" (w 1.0 when missing; a "
        "line of fewer numbers is skipped, numbers after w are not read); a first line of column names is "
        "passed over as a header, and a later line that is not numbers (a comment, \"nan\") ends the reading, "
        "which the conversion tells. Point "
        "lists written by the subset commands hold \"x, y, z, w\" with 13 significant digits. The corner and "
        "crossing lists (\"_Pt.txt\" of Harris Corner, Structural Feature, Spiral Descriptor and Zero Crossing) "
        "hold \"n, column, row\" per point, n counting from 0; [[32892]] and [[32894]] read them as \"id, x, y\" "
        "lists. Logs (\".log\") "
        "record a command's work line by line (DP_GroundPts.log: \"x y z w\" of the ground points). The "
        "match-pair and feature point files are text lists of their own ([[64009]], [[64014]]).",
        "665490.576 200520.943 236.490\n- 665493.864 200521.879 236.942",
        "[[32787]], [[32828]], Subset (to Text) and the exams' lists.",
        "The subset commands, the logs of the TIN comparisons and matchers, the bundle adjustment's result "
        "files."));
    // Returns the twenty pages by value into the static in FormatHelpPages, which builds them
    // once.
    return pages;
}

} // namespace

// The vector is built on the first call, and that initialisation is thread-safe under C++11. Every
// later call returns the same object, which stays valid until the program ends and cannot be
// changed through this reference.
const std::vector<FormatHelpPage>& FormatHelpPages()
{
    static const std::vector<FormatHelpPage> pages = MakePages();
    return pages;
}

} // namespace qv
