// Rows of the command table test for the Utilities commands (see CommandCases.h).
#include "CommandCases.h"

namespace qvtest {

void AddUtilitiesCases([[maybe_unused]] std::vector<CommandCase>& cases)
{
    // Image utilities
    cases.push_back({32847, [](CCommandFixture& fx) {
                         return std::vector<DialogStep>{FileStep(fx.LanImage(), "Choose an Image."),
                                                        FileStep(fx.LanImage("second.lan"), "Choose an Image."),
                                                        FileStep(fx.File("diff.lan"), "Choose an Image.")};
                     }});
    cases.push_back({32843, [](CCommandFixture& fx) {
                         return std::vector<DialogStep>{FileStep(fx.LanImage(), "Choose an Image."),
                                                        ValueStep("Please input a value.", "2")};
                     }});
    cases.push_back({32903, [](CCommandFixture& fx) {
                         return std::vector<DialogStep>{FileStep(fx.LanImage(), "Choose an Image."),
                                                        ValueStep("Input the scale factor", "2"),
                                                        FileStep(fx.File("scaled.lan"), "Choose an Image.")};
                     }});
    cases.push_back({32852, [](CCommandFixture& fx) {
                         return std::vector<DialogStep>{FileStep(fx.LanImage(), "Choose a Image."),
                                                        FileStep(fx.File("converted.tif"), "Choose a Image.")};
                     }});
    for (const auto& [nId, szOut] : {std::pair{32815, "subset.lan"}, std::pair{32880, "subset.txt"}})
        cases.push_back({nId, [out = std::string(szOut)](CCommandFixture& fx) {
                             return std::vector<DialogStep>{
                                 FileStep(fx.LanImage(), "Choose an Image to Subset"),
                                 FileStep(fx.File(out), "Choose the file to save to"),
                                 DialogOk("Input the extent for the image")};
                         }});

    // Shape, project and intersection utilities
    // The stereo pair asks everything; Cancel at its first dialog ends it.
    cases.push_back({32913, [](CCommandFixture& fx) {
                         return std::vector<DialogStep>{DialogOk(
                             "Inputs for matching",
                             {{"Left Image:", fx.LanImage("left.lan")}, {"Right Image:", fx.LanImage("right.lan")}})};
                     }});
    cases.push_back({32807, [](CCommandFixture& fx) {
                         return std::vector<DialogStep>{
                             FileStep(fx.TextFile("block1.pj", "1\n"), "Choose a Project File.")};
                     }});
    cases.push_back({32785, [](CCommandFixture& fx) {
                         return std::vector<DialogStep>{FileStep(fx.MaskFile(), "Open"),
                                                        FileStep(fx.File("area.shp"), "Choose a Shape File")};
                     }});
    // In an empty window: the TIN, then the shapefile (with a TIN, the
    // shapefile only: test_shape_project.cpp).
    cases.push_back({32776, [](CCommandFixture& fx) {
                         return std::vector<DialogStep>{FileStep(fx.TinFile(), "Open"),
                                                        FileStep(fx.File("site.shp"), "Choose a Shape File")};
                     }});
    cases.push_back({32837, [](CCommandFixture&) { return std::vector<DialogStep>{}; }});

    // Cross template
    cases.push_back({32790, [](CCommandFixture&) { return std::vector<DialogStep>{}; }, false,
                     {"crossTemplate.lan", "rotated.lan", "rotatedBk.lan"}});
}

} // namespace qvtest
