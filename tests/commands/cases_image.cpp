// Rows of the command table test for the Image commands (see CommandCases.h).
#include "CommandCases.h"
#include "FlatPhotos.h"
#include "RegionImages.h"

namespace qvtest {

void AddImageCases([[maybe_unused]] std::vector<CommandCase>& cases)
{
    // Filters

    // Display

    // Photos
    cases.push_back({32875, [](CCommandFixture& fx) {
                         const std::string lan = CFlatPhoto{}.Write(fx.File("photo"), ".ini");
                         return std::vector<DialogStep>{
                             FileStep(lan, "Please select a image"),
                             FileStep(fx.TextFile("gcp.txt", "gcp\n0\n0\n"), "Please choose a Ground Control Point file")};
                     }});
    cases.push_back({32915, [](CCommandFixture& fx) {
                         return std::vector<DialogStep>{FileStep(fx.TextFile("block.pj", "x\n"), "Choose a Project File.")};
                     }});
    cases.push_back({32873, [](CCommandFixture& fx) {
                         const std::string dem = WriteFlatDem(fx.File("flat.dem"), -100.0, 100.0, 100, 100, 2.0);
                         const std::string lan = CFlatPhoto{}.Write(fx.File("photo"));
                         return std::vector<DialogStep>{FileStep(dem, "Please select a DEM"),
                                                        FileStep(lan, "Please select images to create ortho"),
                                                        DialogOk("Input the extent for the image"),
                                                        FileStep(fx.File("ortho.lan"), "Please input the ortho photo name")};
                     }});

    // Classification and wavelets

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
