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
    cases.push_back({32831, [](CCommandFixture&) { return std::vector<DialogStep>{}; }});

    // Comparing TINs with points

    // Surface analysis
    cases.push_back({32910, [](CCommandFixture& fx) {
                         // The bin interval's result is not consulted: Cancel goes on.
                         return std::vector<DialogStep>{
                             FileStep(fx.IdPointsText(), "Open"),
                             ValueStep("Please input the histogram bin interval", "0.5", false)};
                     }});
    cases.push_back({32833, [](CCommandFixture&) { return std::vector<DialogStep>{}; }});
}

} // namespace qvtest
