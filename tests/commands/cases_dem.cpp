// Rows of the command table test for the DEM commands (see CommandCases.h).
#include "CommandCases.h"

namespace qvtest {

void AddDemCases(std::vector<CommandCase>& cases)
{
    // DEM and grid conversions
    const auto extent = [] { return DialogOk("Input the extent for the image"); };
    const auto grid = [](CCommandFixture& fx) {
        return fx.TextFile("grid.asc", "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n"
                                       "NODATA_value -9999\n1 2 3\n4 5 6\n");
    };
    // Reading the TIN shows its summary box before the extent dialog, so a
    // Cancel there is checked by the command's own test (nothing written).
    cases.push_back({32802, [](CCommandFixture& fx) {
                         return std::vector<DialogStep>{
                             FileStep(fx.TinFile(), "Open"), FileStep(fx.File("site.dem"), "Save As"),
                             DialogOk("Input the extent for the image", {}, false)};
                     }});
    // A Cancel ends only the step it belongs to (the next step still asks
    // its dialogs, and the steps before it have written their files), so no
    // dialog of this row ends the command; test_dem_conversions.cpp runs it.
    cases.push_back({32845, [](CCommandFixture& fx) {
                         auto goesOn = [](DialogStep s) {
                             s.bCancelEnds = false;
                             return s;
                         };
                         return std::vector<DialogStep>{
                             goesOn(FileStep(fx.TextFile("xyz.txt", "0 0 1\n4 0 2\n0 4 3\n4 4 4\n"), "Open")),
                             goesOn(FileStep(fx.File("xyz.pts"), "Save As")),
                             ValueStep("Please input the cell size", "1", false),
                             goesOn(FileStep(fx.File("xyz.pts"), "Open")),
                             goesOn(FileStep(fx.File("made.tin"), "Save As")),
                             goesOn(FileStep(fx.File("made.tin"), "Open")),
                             goesOn(FileStep(fx.File("made.dem"), "Save As")),
                             DialogOk("Input the extent for the image", {}, false)};
                     },
                     false, {"xyz.pts", "made.tin", "made.dem"}});
    cases.push_back({32842, [=](CCommandFixture& fx) {
                         return std::vector<DialogStep>{extent(), FileStep(fx.File("flat.dem"), "Save As")};
                     }});
    cases.push_back({32793, [=](CCommandFixture& fx) {
                         return std::vector<DialogStep>{FileStep(fx.LanImage(), "Open"),
                                                        FileStep(fx.File("grid.asc"), "Save As"), extent()};
                     }});
    cases.push_back({32869, [=](CCommandFixture& fx) {
                         return std::vector<DialogStep>{FileStep(grid(fx), "Open"),
                                                        FileStep(fx.File("grid.lan"), "Save As")};
                     }});
    cases.push_back({32817, [=](CCommandFixture& fx) { return std::vector<DialogStep>{FileStep(grid(fx), "Open")}; }});
    cases.push_back({32798, [=](CCommandFixture& fx) {
                         return std::vector<DialogStep>{FileStep(fx.LanImage(), "Open"),
                                                        FileStep(fx.File("cells.pts"), "Save As"), extent()};
                     }});
    cases.push_back({32799, [](CCommandFixture& fx) {
                         return std::vector<DialogStep>{FileStep(fx.PointsFile(), "Open"),
                                                        FileStep(fx.File("points.dem"), "Save As")};
                     }});
}

} // namespace qvtest
