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
    for (const int id : {32820, 32853, 32854, 32904, 32905, 32860, 32861, 32864, 32867, 32906, 32859, 32863, 32865,
                         32849, 32846, 32871, 32856})
        cases.push_back({id, [](CCommandFixture& fx) {
                             return std::vector<DialogStep>{DialogOk(
                                 "Inputs for matching", {{"Left Image:", fx.LanImage("left.lan")},
                                                         {"Right Image:", fx.LanImage("right.lan")}})};
                         }});
    cases.push_back({32908, [](CCommandFixture& fx) {
                         return std::vector<DialogStep>{FileStep(fx.LanImage(), "Choose a Image.")};
                     }});

    // Region disparity and object points

    // Transformation fits
}

} // namespace qvtest
