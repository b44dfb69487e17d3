// Rows of the command table test for the Points commands (see CommandCases.h).
#include "CommandCases.h"

namespace qvtest {

void AddPointsCases([[maybe_unused]] std::vector<CommandCase>& cases)
{
    // Point-set utilities
}

} // namespace qvtest
