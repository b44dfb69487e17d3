// The help window's content: a user guide built into the program, one topic
// per menu command plus a few pages on the windows themselves. Topics are
// plain data kept in a registry, so a command's topic is written and
// registered beside its handler, and the pages are put together here as
// HTML without any window system; the Qt help window only shows them.
//
// A command module registers its topic where it registers its handler:
//
//     RegisterTinViewHandler(32781, OnTinCreate);
//     RegisterHelpTopic({32781, 0, "Create TIN",
//                        "Triangulates a points file into a TIN file ...",
//                        "A file dialog asks the points file (.pts) ...",
//                        "A points file (.pts).", "A TIN file (.tin)."});
//
// Topic texts are plain text: a blank line separates paragraphs, a line
// beginning with "- " is an item of a list, [[57601]] links to the topic of
// that id (shown with its title), [[32783@129]] to the topic of the id as
// shown in that menu, and [[.pts]] to the page of the file format of that
// suffix. The menu places, the status-bar
// prompt, the keys and the toolbar button of a command are added to its page
// from the menus and the string table, so a topic does not repeat them.
#pragma once

#include <string>
#include <vector>

namespace qv {

// Pages that are not commands: the welcome page; the windows use the ids of
// their menu resources (128 the main window with no document open, 129 a TIN
// window, 130 an image window).
inline constexpr int kHelpWelcome = 0;

// The file formats' pages have ids of their own, kHelpFormatFirst to
// kHelpFormatLast (src/shell/FormatHelp.cpp); a topic links to one by id
// ([[64001]]) or by a suffix it describes ([[.pts]]).
inline constexpr int kHelpFormatFirst = 64000;
inline constexpr int kHelpFormatLast = 64999;
enum EHelpFormatPage : int {
    kHelpFormatPoints = kHelpFormatFirst + 1,
    kHelpFormatTin,
    kHelpFormatLan,
    kHelpFormatDem,
    kHelpFormatOrientation,
    kHelpFormatProject,
    kHelpFormatGroundPoints,
    kHelpFormatCamera,
    kHelpFormatMatchPairs,
    kHelpFormatRegionMatch,
    kHelpFormatVector,
    kHelpFormatPoly,
    kHelpFormatNodes,
    kHelpFormatFeatures,
    kHelpFormatMask,
    kHelpFormatAsciiGrid,
    kHelpFormatTopaz,
    kHelpFormatRasters,
    kHelpFormatShape,
    kHelpFormatText,
};
inline bool IsHelpFormatPage(int nId) { return nId >= kHelpFormatFirst && nId <= kHelpFormatLast; }

struct HelpTopic {
    int nId = 0;    // command id, kHelpWelcome or a window's menu id
    int nMenu = 0;  // 0: the topic of the id in every menu; 128, 129 or 130:
                    // only in that menu (for an id that names different
                    // commands in two menus, such as 32783)
    std::string strTitle;
    std::string strText;    // what the command does and how it is used
    std::string strDialogs; // what it asks, dialog by dialog, and its messages
    std::string strReads;   // the files it reads
    std::string strWrites;  // the files it writes
};

// Adds a topic; it replaces one registered before for the same id and menu.
void RegisterHelpTopic(HelpTopic topic);
// Removes the topic registered for this id and menu, if any.
void UnregisterHelpTopic(int nId, int nMenu = 0);
// The topic of an id as shown in a menu: the one registered for that menu,
// otherwise the one for every menu; nullptr when none is written.
const HelpTopic* FindHelpTopic(int nId, int nMenu = 0);
// Every registered topic, in order of id.
std::vector<const HelpTopic*> HelpTopics();
// Ids of registered TIN-window handlers that have no topic (a command whose
// topic was not written with it).
std::vector<int> TinViewHandlersWithoutHelp();

// The file suffixes a text names, lower case with their dot, each once in
// order of first mention: a '.' that follows no letter or digit ("(.pts)",
// "*.tin", "<name>.vec") or ends a file name ("Rect.vec"), then a letter and
// at most three more letters or digits, then no letter or digit.
std::vector<std::string> FileSuffixesIn(const std::string& text);
// The id of the format page describing a suffix (".pts", any case); 0 for none.
int FormatPageOfSuffix(const std::string& suffix);
// The format pages of the suffixes a topic's files read and written name,
// each once, in order of first mention.
std::vector<int> FormatPagesOfTopic(const HelpTopic& topic);
// "<id> <title>: .xyz" for every suffix a command's files read or written
// name that no format page describes (a format page missing for a file a
// command uses).
std::vector<std::string> HelpSuffixesWithoutFormatPage();

// One help page: the topic of an id as shown in a menu.
struct HelpPageRef {
    int nId = kHelpWelcome;
    int nMenu = 0;
    bool operator==(const HelpPageRef&) const = default;
};

// The title of a page: the topic's title, or the item's label in its menu
// for a command whose topic is not written yet.
std::string HelpPageTitle(const HelpPageRef& page);
// The page as HTML: title, menu places, prompt, keys and toolbar button,
// then the topic's text, dialogs, files read and files written, and links
// to the formats of those files. A command without a topic gets a page of
// what the menus know of it.
std::string HelpPageHtml(const HelpPageRef& page);
// Every menu place of the page's command, levels joined by " > ", mnemonics
// and shortcuts left out ("File > Print Setup..."); each place once.
std::vector<std::string> HelpMenuPlaces(const HelpPageRef& page);

// The link of a page inside the help window ("qvhelp:129/32781") and back.
std::string HelpLink(const HelpPageRef& page);
bool ParseHelpLink(const std::string& link, HelpPageRef& page);

// The table of contents: the welcome page, the windows, the file formats,
// then the menus of the three windows item by item. A popup is an entry
// without a page.
struct HelpContentsEntry {
    std::string strTitle;
    bool bHasPage = false;
    HelpPageRef page;
    std::vector<HelpContentsEntry> children;
};
std::vector<HelpContentsEntry> HelpContents();

// Text made safe for HTML (&, <, > and ").
std::string HtmlEscape(const std::string& text);

} // namespace qv
