// Rows of the command table test for the DEM commands (see CommandCases.h).
#include "CommandCases.h"

namespace qvtest {

void AddDemCases([[maybe_unused]] std::vector<CommandCase>& cases)
{
    // DEM and grid conversions
}

} // namespace qvtest
