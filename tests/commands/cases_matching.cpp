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

    // Transformation fits
}

} // namespace qvtest
