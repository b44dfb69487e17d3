// Rows of the command table test for the Image commands (see CommandCases.h).
#include "CommandCases.h"
#include "RegionImages.h"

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
    cases.push_back({32822, [](CCommandFixture& fx) {
                         return std::vector<DialogStep>{DialogOk(
                             "Segmentation Parameters",
                             {{"Input Image", fx.LanImage()}, {"Output Image", fx.File("segments.lan")}})};
                     }});
    cases.push_back({32821, [](CCommandFixture& fx) {
                         const std::string lan = WriteRegionImage(fx.File("regions.lan"), 48, 32, TwoBlocks());
                         return std::vector<DialogStep>{FileStep(lan, "Choose a Image.")};
                     }});

    // Shape analysis
    cases.push_back({32838, [](CCommandFixture& fx) {
                         const std::string lan = WriteRegionImage(fx.File("regions.lan"), 48, 32, TwoBlocks());
                         return std::vector<DialogStep>{FileStep(WriteVectorFile(lan, fx.File("regions.vec")))};
                     }});
    cases.push_back({32841, [](CCommandFixture& fx) {
                         const std::string lan = WriteRegionImage(fx.File("regions.lan"), 48, 32, TwoBlocks());
                         return std::vector<DialogStep>{FileStep(WriteVectorFile(lan, fx.File("regions.vec"))),
                                                        ValueStep("Please input a value.", "1")};
                     }});
}

} // namespace qvtest
