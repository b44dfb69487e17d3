// The command table of the TIN window's analysis menus and the string table
// of status-bar prompts. Both are plain data, so menus, prompts and routing can
// be checked without a window system.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace qv {

// One analysis item of menu 129, in menu order. szPlace names the menu levels
// separated by " > " (a "/" belongs to the item's own text). An item that
// stands in two places appears twice with the same id and handler.
struct CommandEntry {
    const char* szPlace;
    int nId;
    const char* szHandler; // member of the main view; nullptr: no handler anywhere
};

// Every analysis item of menu 129, in menu order.
std::span<const CommandEntry> AnalysisCommands();

// The entry of the first menu place of an id, or nullptr.
const CommandEntry* FindAnalysisCommand(int nId);

// The analysis ids that the main view binds although no menu, accelerator or
// toolbar offers them (szPlace is nullptr): 32797, bound to the handler of
// Ground-Based Matching.
std::span<const CommandEntry> HiddenAnalysisCommands();

// Splits a menu place at " > " into its levels.
std::vector<std::string> SplitMenuPlace(const std::string& strPlace);

// The string resource of a command id: the status-bar prompt, optionally
// followed by "\n" and the tooltip. Empty when the id has no string.
std::string CommandString(int nId);
// The first line of the command's string: what pane 0 shows while the item
// or button is highlighted.
std::string CommandPrompt(int nId);
// The second line of the command's string (toolbar tooltip), or empty.
std::string CommandTooltip(int nId);

// The idle text of pane 0.
inline constexpr const char* kIdleMessage = "For Help, press F1";

} // namespace qv
