// Rows of the command table test for the TIN commands (see CommandCases.h).
#include "CommandCases.h"

namespace qvtest {

void AddTinCases([[maybe_unused]] std::vector<CommandCase>& cases)
{
    // Creating, filtering and smoothing TINs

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
