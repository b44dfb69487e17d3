// Rows of the command table test for the Image commands (see CommandCases.h).
#include "CommandCases.h"
#include "FlatPhotos.h"
#include "RegionImages.h"

namespace qvtest {

void AddImageCases([[maybe_unused]] std::vector<CommandCase>& cases)
{
    // Filters
    cases.push_back({32839, [](CCommandFixture& fx) {
                         return std::vector<DialogStep>{FileStep(fx.LanImage(), "Choose an Image."),
                                                        ValueStep("Zero-crossing smoothing sigma:", "1"),
                                                        ValueStep("Zero-crossing threshold is:", "0")};
                     }});
    cases.push_back({32881, [](CCommandFixture& fx) {
                         // The sigma's result is not consulted: Cancel goes on with 2.
                         return std::vector<DialogStep>{
                             FileStep(fx.LanImage(), "Choose an Image to Gaussian Smooth"),
                             ValueStep("Please input Sigma value of Gaussian", "1", false),
                             FileStep(fx.File("smooth.lan"), "Choose the file to save to")};
                     }});
    cases.push_back({32882, [](CCommandFixture& fx) {
                         return std::vector<DialogStep>{
                             FileStep(fx.LanImage(), "Choose an Image to calculate gradient"),
                             FileStep(fx.File("gradient.lan"), "Choose the file to save to")};
                     }});

    // Display
    cases.push_back({32803, [](CCommandFixture& fx) {
                         return std::vector<DialogStep>{FileStep(fx.LanImage(), "Choose a Image.")};
                     }});
    cases.push_back({32883, [](CCommandFixture& fx) {
                         return std::vector<DialogStep>{FileStep(fx.LanImage(), "Please choose an image"),
                                                        ValueStep("Input the row#(0-11)", "3", false)};
                     }});
    cases.push_back({32868, [](CCommandFixture& fx) {
                         return std::vector<DialogStep>{FileStep(fx.LanImage(), "Please choose an image")};
                     }});
    cases.push_back({32889, [](CCommandFixture& fx) {
                         return std::vector<DialogStep>{FileStep(fx.IdPointsText(), "Open")};
                     }});
    cases.push_back({32777, [](CCommandFixture& fx) {
                         return std::vector<DialogStep>{FileStep(fx.LanImage(), "Choose a Image.")};
                     }});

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
