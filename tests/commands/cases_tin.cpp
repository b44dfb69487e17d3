// Rows of the command table test for the TIN commands (see CommandCases.h).
#include "CommandCases.h"

namespace qvtest {

void AddTinCases([[maybe_unused]] std::vector<CommandCase>& cases)
{
    // Creating, filtering and smoothing TINs
    cases.push_back({32781, [](CCommandFixture& fx) {
                         return std::vector<DialogStep>{FileStep(fx.PointsFile(), "Open"),
                                                        FileStep(fx.File("made.tin"), "Save As")};
                     }});
    cases.push_back({32778, [](CCommandFixture&) {
                         return std::vector<DialogStep>{DialogOk("Input Slope Filter Parameters")};
                     }});
    cases.push_back({32779, [](CCommandFixture&) { return std::vector<DialogStep>{}; }});
    cases.push_back({32788, [](CCommandFixture& fx) {
                         const std::string list =
                             fx.TextFile("batch.txt", fx.TinFile() + " " + fx.File("filtered.tin") + "\n");
                         return std::vector<DialogStep>{DialogOk("Input Slope Filter Parameters"),
                                                        FileStep(list, "Open")};
                     }});
    cases.push_back({32831, [](CCommandFixture&) { return std::vector<DialogStep>{}; }, false, {"site_Diff.tin"}});

    // Comparing TINs with points
    // A Cancel of the extent or mask dialog ends with "Failed to compare TIN/Points".
    cases.push_back({32773,
                     [](CCommandFixture& fx) {
                         return std::vector<DialogStep>{FileStep(fx.PointsFile(), "Choose a Points Set."),
                                                        DialogOk("Input the extent for the image", {}, false)};
                     },
                     true});
    cases.push_back({32780,
                     [](CCommandFixture& fx) {
                         DialogStep mask = FileStep(fx.MaskFile());
                         mask.bCancelEnds = false;
                         return std::vector<DialogStep>{FileStep(fx.PointsFile(), "Choose a Points Set."), mask};
                     },
                     true});
    cases.push_back({32789, [](CCommandFixture& fx) {
                         const std::string list = fx.TextFile(
                             "runs.txt", fx.PointsFile() + " lidar\n" + fx.TinFile() + " " + fx.MaskFile() + "\n");
                         return std::vector<DialogStep>{FileStep(list)};
                     }});

    // Surface analysis
    cases.push_back({32910, [](CCommandFixture& fx) {
                         // The bin interval's result is not consulted: Cancel goes on.
                         return std::vector<DialogStep>{
                             FileStep(fx.IdPointsText(), "Open"),
                             ValueStep("Please input the histogram bin interval", "0.5", false)};
                     }});
    cases.push_back({32833, [](CCommandFixture&) { return std::vector<DialogStep>{}; }});
    cases.push_back({32834, [](CCommandFixture&) {
                         return std::vector<DialogStep>{ValueStep("Please input a value.", "50000")};
                     }});
    cases.push_back({32830, [](CCommandFixture&) { return std::vector<DialogStep>{}; }});
    cases.push_back(
        {32832, [](CCommandFixture& fx) { return std::vector<DialogStep>{FileStep(fx.PointsFile())}; }});
    cases.push_back({32835, [](CCommandFixture&) {
                         return std::vector<DialogStep>{ValueStep("Please input a value.", "10000")};
                     }});
    cases.push_back({32836, [](CCommandFixture&) { return std::vector<DialogStep>{}; }, false,
                     {"site_SmGrd.pts", "site_SmNonGrd.pts"}});
}

} // namespace qvtest
