// Rows of the command table test for the Matching commands (see CommandCases.h).
#include "CommandCases.h"

namespace qvtest {

void AddMatchingCases([[maybe_unused]] std::vector<CommandCase>& cases)
{
    // Template matching and plate check

    // Epipolar images

    // Ground-based and vertical-line-locus matching; several models

    // Ground points and feature-point matching

    // The matching exam and the segments profile
    // Cancel at the matching inputs ends both (the log window stays).
    for (const int id : {32806, 32816})
        cases.push_back({id, [](CCommandFixture&) { return std::vector<DialogStep>{DialogOk("Inputs for matching")}; }});

    // Commands that forward to the stereo pair
    // The stereo pair's method asks everything; Cancel at its first dialog
    // ends the command (the dialogs after it are the method's own).
    for (const int id : {32820, 32853, 32854, 32904, 32905, 32860, 32861, 32864, 32867, 32898, 32906, 32859, 32863,
                         32865, 32886, 32870, 32874, 32849, 32846, 32871, 32856})
        cases.push_back({id, [](CCommandFixture& fx) {
                             return std::vector<DialogStep>{DialogOk(
                                 "Inputs for matching", {{"Left Image:", fx.LanImage("left.lan")},
                                                         {"Right Image:", fx.LanImage("right.lan")}})};
                         }});
    cases.push_back({32890, [](CCommandFixture& fx) {
                         const std::string list = fx.TextFile("features.txt", "1 2\n5.0 6.0 1.0 0.0\n 0.1 0.2\n");
                         return std::vector<DialogStep>{FileStep(list, "Please choose the FIRST feature point file"),
                                                        FileStep(list, "Please choose the SECOND feature point file")};
                     }});
    cases.push_back({32908, [](CCommandFixture& fx) {
                         return std::vector<DialogStep>{FileStep(fx.LanImage(), "Choose a Image.")};
                     }});

    // Region disparity and object points

    // Transformation fits
}

} // namespace qvtest
