// Rows of the command table test for the Vector commands (see CommandCases.h).
#include "CommandCases.h"
#include "RegionImages.h"

namespace qvtest {

void AddVectorCases([[maybe_unused]] std::vector<CommandCase>& cases)
{
    // Vector commands
    cases.push_back({32850, [](CCommandFixture& fx) {
                         const std::string lan = WriteRegionImage(fx.File("regions.lan"), 48, 32, TwoBlocks());
                         return std::vector<DialogStep>{FileStep(WriteVectorFile(lan, fx.File("regions.vec")))};
                     }});
    cases.push_back({32840, [](CCommandFixture& fx) {
                         // The command asks only with a polygon set in the window.
                         const std::string lan = WriteRegionImage(fx.File("regions.lan"), 48, 32, TwoBlocks());
                         fx.View().m_pVectorizer = BuildPolygonSet(lan);
                         return std::vector<DialogStep>{ValueStep("Please input a value.", "1")};
                     }});
    cases.push_back({32851, [](CCommandFixture& fx) {
                         const std::string lan = WriteRegionImage(fx.File("regions.lan"), 48, 32, TwoBlocks());
                         return std::vector<DialogStep>{FileStep(WriteVectorFile(lan, fx.File("regions.vec")))};
                     }});
}

} // namespace qvtest
