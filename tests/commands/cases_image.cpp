// Rows of the command table test for the Image commands (see CommandCases.h).
#include "CommandCases.h"

namespace qvtest {

void AddImageCases([[maybe_unused]] std::vector<CommandCase>& cases)
{
    // Filters

    // Display

    // Photos

    // Classification and wavelets
    cases.push_back({32809, [](CCommandFixture& fx) {
                         return std::vector<DialogStep>{FileStep(fx.LanImage(), "Choose a Image.")};
                     }});
    cases.push_back({32819, [](CCommandFixture&) { return std::vector<DialogStep>{}; }});

    // Segmentation and vectorisation

    // Shape analysis
}

} // namespace qvtest
