// The help pages of the file formats the program reads and writes: what each
// file holds, field by field, which commands read and write it, and a short
// example. Their ids lie in a range of their own (kHelpFormatFirst ..
// kHelpFormatLast); each page names the suffixes it describes, so a command
// page links to the formats of the files it reads and writes.
#pragma once

#include "shell/HelpTopics.h"

#include <string>
#include <vector>

namespace qv {

struct FormatHelpPage {
    HelpTopic topic;                    // nId in the format range; strReads/strWrites: the commands
    std::vector<std::string> suffixes;  // lower case with the dot (".pts"); may be empty
};

const std::vector<FormatHelpPage>& FormatHelpPages();

} // namespace qv
