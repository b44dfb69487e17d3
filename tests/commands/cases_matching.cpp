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

    // Commands that forward to the stereo pair

    // Region disparity and object points
    for (const int nId : {32900, 32901, 32907, 32912})
        cases.push_back({nId, [](CCommandFixture& fx) {
                             // One control pair in one square region of 4 x 4 pixels.
                             const std::string pairs = fx.TextFile("pairs.txt", "0, 1.5, 1.5, 1.5, 2.5, 0.9\n");
                             const std::string vec = fx.TextFile(
                                 "regions.vec", "1\n1, -1, 0, 5\n0, 0\n4, 0\n4, 4\n0, 4\n0, 0\n\n"
                                                "1, 0, 0, 4, 4\n0, 0, 0, 1\n1\n16, 16, 2, 2\n0, 0, 4, 4\n\n");
                             return std::vector<DialogStep>{FileStep(pairs, "match point pair"), FileStep(vec)};
                         }});

    // Transformation fits
    cases.push_back({32888, [](CCommandFixture& fx) {
                         return std::vector<DialogStep>{
                             FileStep(fx.TextFile("pairs.txt", "0, 1.5, 1.5, 1.5, 2.5, 0.9\n"), "match point pair")};
                     }});
    for (const int nId : {32892, 32894})
        cases.push_back({nId, [](CCommandFixture& fx) {
                             // The scale values are re-asked: Cancel does not end the command.
                             return std::vector<DialogStep>{
                                 FileStep(fx.IdPointsText("first.txt"), "FIRST feature point file"),
                                 FileStep(fx.IdPointsText("second.txt"), "SECOND feature point file"),
                                 ValueStep("Please input the min transform scale", "1.2", false),
                                 ValueStep("Please input the max transform scale", "1.3", false)};
                         }});
}

} // namespace qvtest
