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
