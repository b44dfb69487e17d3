// The three menus of the program as data: 128 (no document open), 129 (a TIN
// window is active) and 130 (an image window is active). The window layer
// builds its menu bars from these definitions.
#pragma once

#include <string>
#include <vector>

namespace qv {

struct MenuItemDef {
    enum class Kind { Command, Popup, Separator, RecentFiles };

    Kind eKind = Kind::Command;
    std::string strText; // with '&' before a mnemonic letter and "\t" before a shortcut
    int nId = 0;         // command id; 0 for popups and separators
    std::vector<MenuItemDef> children;

    bool IsPopup() const { return eKind == Kind::Popup; }
    // The text without the shortcut part after a tab.
    std::string Label() const;
    // The shortcut text after a tab ("Ctrl+N"), or empty.
    std::string Shortcut() const;
};

// The top-level entries of menu resource 128, 129 or 130; empty for any other id.
std::vector<MenuItemDef> BuildMenu(int nMenuId);

// One keyboard accelerator of the main frame: the key ("Ctrl+N",
// "Alt+Backspace", "Shift+F1") and the command it sends.
struct AcceleratorDef {
    std::string strKey;
    int nId = 0;
};

// The main frame's accelerator table (resource 128), active whatever menu is
// shown; a key whose command nothing handles at the moment does nothing.
std::vector<AcceleratorDef> BuildAccelerators();

// The toolbar's buttons, left to right; 0 stands for a separator.
std::vector<int> ToolBarButtonIds();

// Every command id of a menu, depth first, separators and the recent-file
// placeholder left out; an id that stands twice is listed twice.
std::vector<int> MenuCommandIds(const std::vector<MenuItemDef>& menu);

// Finds the item with this id (first in menu order), or nullptr.
const MenuItemDef* FindMenuItem(const std::vector<MenuItemDef>& menu, int nId);

// Finds an item by its path of labels ("Matching", "Exams", "Check Plate"),
// mnemonic ampersands ignored; nullptr when there is none.
const MenuItemDef* FindMenuPath(const std::vector<MenuItemDef>& menu, const std::vector<std::string>& path);

// The label with mnemonic ampersands removed ("&&" stays one '&').
std::string StripMnemonic(const std::string& strText);

} // namespace qv
