// Rows of the command table test for the Vector commands (see CommandCases.h).
#include "CommandCases.h"

namespace qvtest {

void AddVectorCases([[maybe_unused]] std::vector<CommandCase>& cases)
{
    // Vector commands
}

} // namespace qvtest
