// Rows of the command table test for the Points commands (see CommandCases.h).
#include "CommandCases.h"

namespace qvtest {

void AddPointsCases(std::vector<CommandCase>& cases)
{
    // Point-set utilities
    const auto extent = [] { return DialogOk("Input the extent for the image"); };
    cases.push_back({32775, [=](CCommandFixture& fx) {
                         return std::vector<DialogStep>{FileStep(fx.PointsFile(), "Choose a Points Set."),
                                                        FileStep(fx.File("thin.pts"), "Choose a Points Set."),
                                                        extent()};
                     }});
    cases.push_back({32782, [](CCommandFixture& fx) {
                         return std::vector<DialogStep>{FileStep(fx.PointsFile(), "Open"),
                                                        FileStep(fx.MaskFile(), "Open"),
                                                        FileStep(fx.File("kept.pts"), "Save As")};
                     }});
    cases.push_back({32783, [=](CCommandFixture& fx) {
                         return std::vector<DialogStep>{FileStep(fx.PointsFile(), "Open"),
                                                        FileStep(fx.File("subset.txt"), "Save As"), extent()};
                     }});
    cases.push_back({32786, [](CCommandFixture& fx) {
                         return std::vector<DialogStep>{FileStep(fx.PointsFile(), "Open"),
                                                        FileStep(fx.MaskFile(), "Open"),
                                                        FileStep(fx.File("subset.txt"), "Save As")};
                     }});
    // The cell size is asked again until it is positive: Cancel goes on.
    cases.push_back({32787, [](CCommandFixture& fx) {
                         return std::vector<DialogStep>{
                             FileStep(fx.TextFile("xyz.txt", "1 2 3\n4 5 6\n7 8 9\n"), "Open"),
                             FileStep(fx.File("xyz.pts"), "Save As"),
                             ValueStep("Please input the cell size", "2", false)};
                     }});
    cases.push_back({32828, [](CCommandFixture& fx) {
                         return std::vector<DialogStep>{FileStep(fx.IdPointsText(), "Open"),
                                                        FileStep(fx.File("idxyz.pts"), "Save As"),
                                                        ValueStep("Please input a value.", "2", false)};
                     }});
    cases.push_back({32812, [](CCommandFixture& fx) {
                         return std::vector<DialogStep>{FileStep(fx.File("merged.pts"), "Save As"),
                                                        FileStep(fx.PointsFile(), "Open")};
                     }});
    cases.push_back({32814, [=](CCommandFixture& fx) {
                         return std::vector<DialogStep>{FileStep(fx.PointsFile(), "Save As"),
                                                        FileStep(fx.PointsFile("second.pts"), "Open"), extent()};
                     }});
    cases.push_back({32813, [=](CCommandFixture& fx) {
                         return std::vector<DialogStep>{FileStep(fx.PointsFile(), "Open"), extent()};
                     }});
}

} // namespace qvtest
