// The help topics of the program's own commands and windows (the File, Edit,
// View, Window and Help menus, the no-document menu's commands, the image
// window's zoom commands, and the pages on the windows). The help registry
// starts with them; analysis commands add theirs beside their handlers.
#pragma once

#include "shell/HelpTopics.h"

#include <vector>

namespace qv {

std::vector<HelpTopic> FrameworkHelpTopics();

} // namespace qv
