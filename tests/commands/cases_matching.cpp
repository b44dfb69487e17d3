// Rows of the command table test for the Matching commands (see CommandCases.h).
#include "CommandCases.h"

namespace qvtest {

void AddMatchingCases([[maybe_unused]] std::vector<CommandCase>& cases)
{
    // Template matching and plate check
    for (const int nId : {32791, 32796})
        cases.push_back({nId, [](CCommandFixture& fx) {
                             fx.TextFile("image.txt", "3 9\n0 0 8 6\n1 0 9 6\n0 -1 8 7\n");
                             return std::vector<DialogStep>{FileStep(fx.LanImage(), "Open")};
                         }});

    // Epipolar images

    // Ground-based and vertical-line-locus matching; several models

    // Ground points and feature-point matching

    // The matching exam and the segments profile

    // Commands that forward to the stereo pair

    // Region disparity and object points

    // Transformation fits
}

} // namespace qvtest
