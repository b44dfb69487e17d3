// Rows of the command table test for the Features commands (see CommandCases.h).
#include "CommandCases.h"

namespace qvtest {

void AddFeaturesCases([[maybe_unused]] std::vector<CommandCase>& cases)
{
    // Feature extraction
}

} // namespace qvtest
