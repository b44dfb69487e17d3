// Rows of the command table test for the Utilities commands (see CommandCases.h).
#include "CommandCases.h"

namespace qvtest {

void AddUtilitiesCases([[maybe_unused]] std::vector<CommandCase>& cases)
{
    // Image utilities

    // Shape, project and intersection utilities

    // Cross template
    cases.push_back({32790, [](CCommandFixture&) { return std::vector<DialogStep>{}; }});
}

} // namespace qvtest
