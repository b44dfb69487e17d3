// Rows of the command table test for the Features commands (see CommandCases.h).
#include "CommandCases.h"

namespace qvtest {

void AddFeaturesCases([[maybe_unused]] std::vector<CommandCase>& cases)
{
    // Feature extraction
    cases.push_back({32800, [](CCommandFixture& fx) {
                         return std::vector<DialogStep>{FileStep(fx.LanImage(), "Open")};
                     }});
    // The values' results are not consulted: Cancel goes on with the value shown.
    cases.push_back({32876, [](CCommandFixture& fx) {
                         return std::vector<DialogStep>{FileStep(fx.LanImage(), "Open"),
                                                        ValueStep("Input the sigma value", "1", false),
                                                        ValueStep("Input corner strength thresh", "10", false)};
                     }});
    for (const auto& [nId, szWindow] : {std::pair{32885, "7"}, std::pair{32891, "8"}})
        cases.push_back({nId, [w = std::string(szWindow)](CCommandFixture& fx) {
                             return std::vector<DialogStep>{
                                 FileStep(fx.LanImage(), "Open"),
                                 ValueStep("Input corner strength thresh", "10", false),
                                 ValueStep("Input feature descriptor window size", w, false)};
                         }});
}

} // namespace qvtest
