#include "shell/MenuDefs.h"

#include "shell/CommandIds.h"
#include "shell/CommandTable.h"

namespace qv {

std::string MenuItemDef::Label() const
{
    const std::size_t tab = strText.find('\t');
    return tab == std::string::npos ? strText : strText.substr(0, tab);
}

std::string MenuItemDef::Shortcut() const
{
    const std::size_t tab = strText.find('\t');
    return tab == std::string::npos ? std::string() : strText.substr(tab + 1);
}

namespace {

MenuItemDef Item(const char* szText, int nId)
{
    MenuItemDef d;
    d.eKind = MenuItemDef::Kind::Command;
    d.strText = szText;
    d.nId = nId;
    return d;
}

MenuItemDef Separator()
{
    MenuItemDef d;
    d.eKind = MenuItemDef::Kind::Separator;
    return d;
}

MenuItemDef RecentFiles()
{
    MenuItemDef d;
    d.eKind = MenuItemDef::Kind::RecentFiles;
    d.strText = "Recent File";
    d.nId = ID_FILE_MRU_FILE1;
    return d;
}

MenuItemDef Popup(std::string strText, std::vector<MenuItemDef> children = {})
{
    MenuItemDef d;
    d.eKind = MenuItemDef::Kind::Popup;
    d.strText = std::move(strText);
    d.children = std::move(children);
    return d;
}

// File menu of the document windows (129 and 130).
MenuItemDef DocumentFileMenu()
{
    return Popup("&File", {
        Item("&New\tCtrl+N", ID_FILE_NEW),
        Item("&Open...\tCtrl+O", ID_FILE_OPEN),
        Item("&Close", ID_FILE_CLOSE),
        Item("&Save\tCtrl+S", ID_FILE_SAVE),
        Item("Save &As...", ID_FILE_SAVE_AS),
        Separator(),
        Item("&Print...\tCtrl+P", ID_FILE_PRINT),
        Item("Print Pre&view", ID_FILE_PRINT_PREVIEW),
        Item("P&rint Setup...", ID_FILE_PRINT_SETUP),
        Separator(),
        RecentFiles(),
        Separator(),
        Item("E&xit", ID_APP_EXIT),
    });
}

MenuItemDef EditMenu()
{
    return Popup("&Edit", {
        Item("&Undo\tCtrl+Z", ID_EDIT_UNDO),
        Separator(),
        Item("Cu&t\tCtrl+X", ID_EDIT_CUT),
        Item("&Copy\tCtrl+C", ID_EDIT_COPY),
        Item("&Paste\tCtrl+V", ID_EDIT_PASTE),
    });
}

MenuItemDef WindowMenu()
{
    return Popup("&Window", {
        Item("&New Window", ID_WINDOW_NEW),
        Item("&Cascade", ID_WINDOW_CASCADE),
        Item("&Tile", ID_WINDOW_TILE_HORZ),
        Item("&Arrange Icons", ID_WINDOW_ARRANGE),
    });
}

MenuItemDef HelpMenu(bool bTopics)
{
    MenuItemDef help = Popup("&Help");
    if (bTopics) {
        help.children.push_back(Item("&Help Topics", ID_HELP_FINDER));
        help.children.push_back(Separator());
    }
    help.children.push_back(Item("&About Quorvane...", ID_APP_ABOUT));
    return help;
}

// Finds or appends the popup with this text among the children.
MenuItemDef& ChildPopup(std::vector<MenuItemDef>& items, const std::string& strText)
{
    for (MenuItemDef& d : items)
        if (d.IsPopup() && d.strText == strText)
            return d;
    items.push_back(Popup(strText));
    return items.back();
}

// The six analysis popups, built from the command table in its order.
std::vector<MenuItemDef> AnalysisMenus()
{
    std::vector<MenuItemDef> tops;
    for (const CommandEntry& e : AnalysisCommands()) {
        const std::vector<std::string> levels = SplitMenuPlace(e.szPlace);
        std::vector<MenuItemDef>* pItems = &tops;
        for (std::size_t i = 0; i + 1 < levels.size(); ++i)
            pItems = &ChildPopup(*pItems, levels[i]).children;
        std::string strText = levels.back();
        if (e.nId == 32778) // the one analysis item with a mnemonic
            strText = "&" + strText;
        MenuItemDef item;
        item.strText = std::move(strText);
        item.nId = e.nId;
        pItems->push_back(std::move(item));
    }
    return tops;
}

} // namespace

std::vector<MenuItemDef> BuildMenu(int nMenuId)
{
    std::vector<MenuItemDef> menu;
    switch (nMenuId) {
    case IDR_MAINFRAME:
        menu.push_back(Popup("&File", {
            Item("&New\tCtrl+N", ID_FILE_NEW),
            Item("&Open...\tCtrl+O", ID_FILE_OPEN),
            Separator(),
            Item("P&rint Setup...", ID_FILE_PRINT_SETUP),
            Separator(),
            RecentFiles(),
            Separator(),
            Item("E&xit", ID_APP_EXIT),
        }));
        menu.push_back(Popup("&View", {Item("&Toolbar", ID_VIEW_TOOLBAR), Item("&Status Bar", ID_VIEW_STATUS_BAR)}));
        menu.push_back(Item("StereoGram", ID_STEREOGRAM));
        menu.push_back(Popup("LiDAR", {Item("Bare Earth", ID_LIDAR_BARE_EARTH)}));
        menu.push_back(HelpMenu(true));
        break;
    case IDR_QUORVANETYPE: {
        menu.push_back(DocumentFileMenu());
        menu.push_back(EditMenu());
        menu.push_back(Popup("&View", {Item("&Toolbar", ID_VIEW_TOOLBAR), Item("&Status Bar", ID_VIEW_STATUS_BAR)}));
        for (MenuItemDef& d : AnalysisMenus())
            menu.push_back(std::move(d));
        menu.push_back(WindowMenu());
        menu.push_back(HelpMenu(true));
        break;
    }
    case IDR_IMAGETYPE:
        menu.push_back(DocumentFileMenu());
        menu.push_back(EditMenu());
        menu.push_back(Popup("&View", {
            Item("Zoom &In", ID_VIEW_ZOOMIN),
            Item("Zoom &Out", ID_VIEW_ZOOMOUT),
            Item("Zoom 1:1", ID_VIEW_ZOOM1TO1),
            Item("Zoom 1:5", ID_VIEW_ZOOM1TO5),
            Separator(),
            Item("&Toolbar", ID_VIEW_TOOLBAR),
            Item("&Status Bar", ID_VIEW_STATUS_BAR),
        }));
        menu.push_back(WindowMenu());
        menu.push_back(HelpMenu(false));
        break;
    default:
        break;
    }
    return menu;
}

std::vector<AcceleratorDef> BuildAccelerators()
{
    return {
        {"Ctrl+N", ID_FILE_NEW},        {"Ctrl+O", ID_FILE_OPEN},         {"Ctrl+S", ID_FILE_SAVE},
        {"Ctrl+P", ID_FILE_PRINT},      {"Ctrl+Z", ID_EDIT_UNDO},         {"Alt+Backspace", ID_EDIT_UNDO},
        {"Ctrl+X", ID_EDIT_CUT},        {"Shift+Del", ID_EDIT_CUT},       {"Ctrl+C", ID_EDIT_COPY},
        {"Ctrl+Ins", ID_EDIT_COPY},     {"Ctrl+V", ID_EDIT_PASTE},        {"Shift+Ins", ID_EDIT_PASTE},
        {"F6", ID_NEXT_PANE},           {"Shift+F6", ID_PREV_PANE},       {"F1", ID_HELP},
        {"Shift+F1", ID_CONTEXT_HELP},
    };
}

std::vector<int> ToolBarButtonIds()
{
    return {ID_FILE_NEW, ID_FILE_OPEN,  ID_FILE_SAVE, 0, ID_EDIT_CUT,  ID_EDIT_COPY,
            ID_EDIT_PASTE, 0, ID_FILE_PRINT, 0, ID_APP_ABOUT, ID_CONTEXT_HELP};
}

namespace {

void CollectIds(const std::vector<MenuItemDef>& items, std::vector<int>& ids)
{
    for (const MenuItemDef& d : items) {
        if (d.eKind == MenuItemDef::Kind::Command)
            ids.push_back(d.nId);
        else if (d.IsPopup())
            CollectIds(d.children, ids);
    }
}

} // namespace

std::vector<int> MenuCommandIds(const std::vector<MenuItemDef>& menu)
{
    std::vector<int> ids;
    CollectIds(menu, ids);
    return ids;
}

const MenuItemDef* FindMenuItem(const std::vector<MenuItemDef>& menu, int nId)
{
    for (const MenuItemDef& d : menu) {
        if (d.eKind == MenuItemDef::Kind::Command && d.nId == nId)
            return &d;
        if (d.IsPopup())
            if (const MenuItemDef* p = FindMenuItem(d.children, nId))
                return p;
    }
    return nullptr;
}

const MenuItemDef* FindMenuPath(const std::vector<MenuItemDef>& menu, const std::vector<std::string>& path)
{
    const std::vector<MenuItemDef>* pItems = &menu;
    const MenuItemDef* pFound = nullptr;
    for (const std::string& level : path) {
        pFound = nullptr;
        for (const MenuItemDef& d : *pItems)
            if (d.eKind != MenuItemDef::Kind::Separator && StripMnemonic(d.Label()) == level) {
                pFound = &d;
                break;
            }
        if (!pFound)
            return nullptr;
        pItems = &pFound->children;
    }
    return pFound;
}

std::string StripMnemonic(const std::string& strText)
{
    std::string out;
    out.reserve(strText.size());
    for (std::size_t i = 0; i < strText.size(); ++i) {
        if (strText[i] == '&') {
            if (i + 1 < strText.size() && strText[i + 1] == '&')
                out += '&', ++i;
            continue;
        }
        out += strText[i];
    }
    return out;
}

} // namespace qv
