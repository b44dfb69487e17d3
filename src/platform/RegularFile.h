// Opening a file the user named for reading. Only a regular file is opened:
// opening a named pipe waits for its writer, and a pipe or a device could
// feed data without end, so both are refused before they are opened.
#pragma once

#include <cstdio>
#include <string>

namespace qv {

// True when the path names a regular file (a link is followed).
bool IsRegularFile(const std::string& strPath);

// Opens a regular file with the fopen mode "r", "rb", "r+" or "r+b" (any
// other mode is refused). Null for a missing or unreadable file, and for
// anything that is not a regular file, which is never opened: a pipe, a
// device, a socket or a folder (*pbNotRegular is then set, when given). What
// was opened is checked again, in case the name was replaced in between.
std::FILE* OpenRegularFile(const std::string& strPath, const char* szMode, bool* pbNotRegular = nullptr);

} // namespace qv
