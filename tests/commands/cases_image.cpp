// Rows of the command table test for the Image commands (see CommandCases.h).
#include "CommandCases.h"

namespace qvtest {

void AddImageCases([[maybe_unused]] std::vector<CommandCase>& cases)
{
    // Filters

    // Display

    // Photos

    // Classification and wavelets

    // Segmentation and vectorisation

    // Shape analysis
}

} // namespace qvtest
