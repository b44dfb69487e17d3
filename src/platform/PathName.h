// Path helpers for names derived from a path. Every cut happens inside the
// file-name part of a path (after its last '/'), never inside a folder name.
#pragma once

#include <string>

namespace qv {

// The part after the last '/', the whole path when there is none.
std::string FileNamePart(const std::string& path);
// The part up to and including the last '/', empty when there is none.
std::string FolderPart(const std::string& path);
// The path up to the first '.' of its file name; the whole path when the
// file name has no '.'.
std::string CutAtFirstDotInName(const std::string& path);
// The path up to the last '.' of its file name; the whole path when the
// file name has no '.'.
std::string CutAtLastDotInName(const std::string& path);
// The file name without folder and without the text from its last '.'.
std::string FileTitleOf(const std::string& path);
// The text after the last '.' of the file name, empty when there is none.
std::string FileExtOf(const std::string& path);

// True when two paths name the same file: the same text, or one existing
// file reached two ways ("./a.tin" and "a.tin", a link and its target).
bool IsSameFile(const std::string& a, const std::string& b);

// The path itself when it names an existing file; otherwise the one file in
// the same folder whose name equals the path's file name without regard to
// case (the first in name order when several do); empty when none exists.
std::string FindFileNoCase(const std::string& path);

} // namespace qv
