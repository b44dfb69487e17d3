#include "shell/HelpTopics.h"

#include "shell/CommandIds.h"
#include "shell/CommandRouter.h"
#include "shell/CommandTable.h"
#include "shell/FormatHelp.h"
#include "shell/FrameworkHelp.h"
#include "shell/MenuDefs.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

namespace qv {

namespace {

using TopicKey = std::pair<int, int>; // id, menu

std::map<TopicKey, HelpTopic>& Registry()
{
    // The framework's own topics are there before anyone asks.
    static std::map<TopicKey, HelpTopic> topics = [] {
        std::map<TopicKey, HelpTopic> m;
        for (HelpTopic& t : FrameworkHelpTopics())
            m[{t.nId, t.nMenu}] = std::move(t);
        for (const FormatHelpPage& f : FormatHelpPages())
            m[{f.topic.nId, f.topic.nMenu}] = f.topic;
        return m;
    }();
    return topics;
}

constexpr int kMenuIds[] = {IDR_MAINFRAME, IDR_QUORVANETYPE, IDR_IMAGETYPE};

// The recent-file entries share one topic.
int TopicId(int nId)
{
    if (nId > ID_FILE_MRU_FILE1 && nId < ID_FILE_MRU_FILE1 + kRecentFileCount)
        return ID_FILE_MRU_FILE1;
    return nId;
}

void CollectPlaces(const std::vector<MenuItemDef>& items, int nId, std::vector<std::string>& levels,
                   std::vector<std::string>& places)
{
    for (const MenuItemDef& d : items) {
        if (d.IsPopup()) {
            levels.push_back(StripMnemonic(d.Label()));
            CollectPlaces(d.children, nId, levels, places);
            levels.pop_back();
            continue;
        }
        const bool bCommand = d.eKind == MenuItemDef::Kind::Command && d.nId == nId;
        const bool bRecent = d.eKind == MenuItemDef::Kind::RecentFiles && nId == ID_FILE_MRU_FILE1;
        if (!bCommand && !bRecent)
            continue;
        std::string place;
        for (const std::string& level : levels)
            place += level + " > ";
        place += bRecent ? std::string("Recent files") : StripMnemonic(d.Label());
        if (std::find(places.begin(), places.end(), place) == places.end())
            places.push_back(place);
    }
}

// The text after the last " > " of a place.
std::string LastLevel(const std::string& place)
{
    const std::size_t pos = place.rfind(" > ");
    return pos == std::string::npos ? place : place.substr(pos + 3);
}

// Escapes the text and turns [[id]] and [[id@menu]] into links to topics.
std::string InlineHtml(const std::string& text)
{
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t open = text.find("[[", i);
        const std::size_t close = open == std::string::npos ? std::string::npos : text.find("]]", open + 2);
        if (close == std::string::npos) {
            out += HtmlEscape(text.substr(i));
            break;
        }
        out += HtmlEscape(text.substr(i, open - i));
        const std::string ref = text.substr(open + 2, close - open - 2);
        HelpPageRef page;
        if (ref.size() > 1 && ref[0] == '.' && ref.size() <= 6) {
            if (const int nFormat = FormatPageOfSuffix(ref)) {
                page.nId = nFormat;
                out += "<a href=\"" + HelpLink(page) + "\">" + HtmlEscape(HelpPageTitle(page)) + "</a>";
            } else {
                out += HtmlEscape(text.substr(open, close + 2 - open));
            }
            i = close + 2;
            continue;
        }
        const std::size_t at = ref.find('@');
        bool bOk = !ref.empty() && std::all_of(ref.begin(), ref.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) || c == '@';
        });
        if (bOk) {
            try {
                page.nId = std::stoi(ref.substr(0, at));
                page.nMenu = at == std::string::npos ? 0 : std::stoi(ref.substr(at + 1));
            } catch (...) {
                bOk = false;
            }
        }
        if (bOk)
            out += "<a href=\"" + HelpLink(page) + "\">" + HtmlEscape(HelpPageTitle(page)) + "</a>";
        else
            out += HtmlEscape(text.substr(open, close + 2 - open));
        i = close + 2;
    }
    return out;
}

// Paragraphs and "- " lists of a topic text as HTML.
std::string BlockHtml(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t nl = text.find('\n', start);
        lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    std::string out;
    std::string para;
    std::vector<std::string> items;
    auto flushPara = [&] {
        if (!para.empty())
            out += "<p>" + InlineHtml(para) + "</p>\n";
        para.clear();
    };
    auto flushList = [&] {
        if (items.empty())
            return;
        out += "<ul>\n";
        for (const std::string& item : items)
            out += "<li>" + InlineHtml(item) + "</li>\n";
        out += "</ul>\n";
        items.clear();
    };
    for (const std::string& raw : lines) {
        std::string line = raw;
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
            line.pop_back();
        line.erase(0, line.find_first_not_of(' '));
        if (line.empty()) {
            flushPara();
            flushList();
        } else if (line.rfind("- ", 0) == 0) {
            flushPara();
            items.push_back(line.substr(2));
        } else if (!items.empty()) {
            items.back() += " " + line; // an item's next line
        } else {
            para += para.empty() ? line : " " + line;
        }
    }
    flushPara();
    flushList();
    return out;
}

} // namespace

void RegisterHelpTopic(HelpTopic topic)
{
    const TopicKey key{topic.nId, topic.nMenu};
    Registry()[key] = std::move(topic);
}

void UnregisterHelpTopic(int nId, int nMenu)
{
    Registry().erase({nId, nMenu});
}

const HelpTopic* FindHelpTopic(int nId, int nMenu)
{
    const std::map<TopicKey, HelpTopic>& topics = Registry();
    nId = TopicId(nId);
    if (nMenu != 0) {
        const auto it = topics.find({nId, nMenu});
        if (it != topics.end())
            return &it->second;
    }
    const auto it = topics.find({nId, 0});
    return it == topics.end() ? nullptr : &it->second;
}

std::vector<const HelpTopic*> HelpTopics()
{
    std::vector<const HelpTopic*> all;
    for (const auto& [key, topic] : Registry())
        all.push_back(&topic);
    return all;
}

std::vector<int> TinViewHandlersWithoutHelp()
{
    std::vector<int> missing;
    for (const auto& [nId, fn] : TinViewHandlers())
        if (!FindHelpTopic(nId, IDR_QUORVANETYPE))
            missing.push_back(nId);
    return missing;
}

std::vector<std::string> FileSuffixesIn(const std::string& text)
{
    auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    auto alpha = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
    std::vector<std::string> suffixes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '.' || i + 1 >= text.size() || !alpha(text[i + 1]))
            continue;
        // A decimal number (0.5e) is no file name.
        if (i > 0 && std::isdigit(static_cast<unsigned char>(text[i - 1])) != 0) {
            std::size_t k = i;
            while (k > 0 && alnum(text[k - 1]))
                --k;
            if (std::isdigit(static_cast<unsigned char>(text[k])) != 0)
                continue;
        }
        std::size_t end = i + 1;
        while (end < text.size() && alnum(text[end]))
            ++end;
        const std::size_t n = end - i - 1;
        if (n < 1 || n > 4)
            continue;
        // An inner part of a dotted name ("scene.part.tif") is no suffix.
        if (end + 1 < text.size() && text[end] == '.' && alpha(text[end + 1]))
            continue;
        // A '.' inside a word ends a file name only before a suffix of two
        // letters or more ("Rect.vec", never "e.g." or "i.e.").
        if (i > 0 && alnum(text[i - 1]) && n < 2)
            continue;
        std::string suffix = text.substr(i, n + 1);
        for (char& c : suffix)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (std::find(suffixes.begin(), suffixes.end(), suffix) == suffixes.end())
            suffixes.push_back(suffix);
    }
    return suffixes;
}

int FormatPageOfSuffix(const std::string& suffix)
{
    std::string lower = suffix;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const FormatHelpPage& f : FormatHelpPages())
        if (std::find(f.suffixes.begin(), f.suffixes.end(), lower) != f.suffixes.end())
            return f.topic.nId;
    return 0;
}

std::vector<int> FormatPagesOfTopic(const HelpTopic& topic)
{
    std::vector<int> pages;
    for (const std::string& suffix : FileSuffixesIn(topic.strReads + "\n" + topic.strWrites))
        if (const int nFormat = FormatPageOfSuffix(suffix))
            if (std::find(pages.begin(), pages.end(), nFormat) == pages.end())
                pages.push_back(nFormat);
    return pages;
}

std::vector<std::string> HelpSuffixesWithoutFormatPage()
{
    std::vector<std::string> missing;
    for (const auto& [key, topic] : Registry()) {
        if (IsHelpFormatPage(topic.nId))
            continue;
        for (const std::string& suffix : FileSuffixesIn(topic.strReads + "\n" + topic.strWrites))
            if (FormatPageOfSuffix(suffix) == 0)
                missing.push_back(std::to_string(topic.nId) + " " + topic.strTitle + ": " + suffix);
    }
    return missing;
}

std::vector<std::string> HelpMenuPlaces(const HelpPageRef& page)
{
    const int nId = TopicId(page.nId);
    const HelpTopic* pTopic = FindHelpTopic(nId, page.nMenu);
    std::vector<std::string> places;
    for (int nMenu : kMenuIds) {
        // A menu whose item of this id is another command does not count.
        if (FindHelpTopic(nId, nMenu) != pTopic)
            continue;
        if (!pTopic && page.nMenu != 0 && nMenu != page.nMenu)
            continue;
        std::vector<std::string> levels;
        CollectPlaces(BuildMenu(nMenu), nId, levels, places);
    }
    return places;
}

std::string HelpPageTitle(const HelpPageRef& page)
{
    if (const HelpTopic* pTopic = FindHelpTopic(page.nId, page.nMenu))
        return pTopic->strTitle;
    const std::vector<std::string> places = HelpMenuPlaces(page);
    if (!places.empty())
        return LastLevel(places.front());
    return "Command " + std::to_string(page.nId);
}

std::string HelpPageHtml(const HelpPageRef& page)
{
    const int nId = TopicId(page.nId);
    const HelpTopic* pTopic = FindHelpTopic(nId, page.nMenu);
    std::string html = "<h2>" + HtmlEscape(HelpPageTitle(page)) + "</h2>\n";

    // The string table has one prompt per id; an image-window command whose
    // id is also an analysis command's (32783 to 32785) shows that
    // command's prompt in the status bar, which its page leaves out.
    const bool bSharedId = pTopic && pTopic->nMenu == IDR_IMAGETYPE && FindAnalysisCommand(nId);
    const std::string prompt = nId > IDR_IMAGETYPE && !bSharedId ? CommandPrompt(nId) : std::string();
    if (!prompt.empty())
        html += "<p><i>" + HtmlEscape(prompt) + "</i></p>\n";

    std::string facts;
    const std::vector<std::string> places = HelpMenuPlaces(page);
    if (!places.empty()) {
        facts += "<tr><td><b>Menu:</b></td><td>";
        for (std::size_t i = 0; i < places.size(); ++i)
            facts += (i ? "<br>" : "") + HtmlEscape(places[i]);
        facts += "</td></tr>\n";
    }
    std::string keys;
    for (const AcceleratorDef& a : BuildAccelerators())
        if (a.nId == nId)
            keys += (keys.empty() ? "" : ", ") + HtmlEscape(a.strKey);
    if (!keys.empty())
        facts += "<tr><td><b>Keys:</b></td><td>" + keys + "</td></tr>\n";
    const std::vector<int> buttons = ToolBarButtonIds();
    if (nId != 0 && std::find(buttons.begin(), buttons.end(), nId) != buttons.end())
        facts += "<tr><td><b>Toolbar:</b></td><td>the " + HtmlEscape(CommandTooltip(nId)) + " button</td></tr>\n";
    if (!facts.empty())
        html += "<table cellspacing=\"2\">\n" + facts + "</table>\n";

    if (!pTopic) {
        html += "<p>No help has been written for this command yet.</p>\n";
        if (FindAnalysisCommand(nId) && TinViewHandlers().count(nId) == 0)
            html += "<p>The command is not built yet: its menu item is shown disabled.</p>\n";
        return html;
    }
    html += BlockHtml(pTopic->strText);
    // A format page's reads and writes name the commands.
    const bool bFormat = IsHelpFormatPage(nId);
    const std::pair<const char*, const std::string*> sections[] = {
        {"What it asks", &pTopic->strDialogs},
        {bFormat ? "Commands that read it" : "Files it reads", &pTopic->strReads},
        {bFormat ? "Commands that write it" : "Files it writes", &pTopic->strWrites},
    };
    for (const auto& [szHeading, pText] : sections)
        if (!pText->empty())
            html += std::string("<h3>") + szHeading + "</h3>\n" + BlockHtml(*pText);
    if (!bFormat) {
        std::string links;
        for (int nFormat : FormatPagesOfTopic(*pTopic))
            links += (links.empty() ? "" : ", ") + std::string("[[") + std::to_string(nFormat) + "]]";
        if (!links.empty())
            html += "<h3>File formats</h3>\n" + BlockHtml(links + ".");
    }
    return html;
}

std::string HelpLink(const HelpPageRef& page)
{
    return "qvhelp:" + std::to_string(page.nMenu) + "/" + std::to_string(page.nId);
}

bool ParseHelpLink(const std::string& link, HelpPageRef& page)
{
    static const std::string kScheme = "qvhelp:";
    if (link.rfind(kScheme, 0) != 0)
        return false;
    const std::string rest = link.substr(kScheme.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 >= rest.size())
        return false;
    auto digits = [](const std::string& s) {
        return s.size() <= 9 && std::all_of(s.begin(), s.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) != 0;
        });
    };
    const std::string menu = rest.substr(0, slash);
    const std::string id = rest.substr(slash + 1);
    if (!digits(menu) || !digits(id))
        return false;
    page.nMenu = std::stoi(menu);
    page.nId = std::stoi(id);
    return true;
}

namespace {

std::vector<HelpContentsEntry> MenuEntries(const std::vector<MenuItemDef>& items, int nMenu)
{
    std::vector<HelpContentsEntry> entries;
    for (const MenuItemDef& d : items) {
        HelpContentsEntry e;
        switch (d.eKind) {
        case MenuItemDef::Kind::Separator:
            continue;
        case MenuItemDef::Kind::Popup:
            e.strTitle = StripMnemonic(d.Label());
            e.children = MenuEntries(d.children, nMenu);
            break;
        case MenuItemDef::Kind::RecentFiles:
            e.strTitle = "Recent files";
            e.bHasPage = true;
            e.page = {ID_FILE_MRU_FILE1, nMenu};
            break;
        case MenuItemDef::Kind::Command:
            e.strTitle = StripMnemonic(d.Label());
            e.bHasPage = true;
            e.page = {d.nId, nMenu};
            break;
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

HelpContentsEntry PageEntry(const HelpPageRef& page)
{
    HelpContentsEntry e;
    e.strTitle = HelpPageTitle(page);
    e.bHasPage = true;
    e.page = page;
    return e;
}

} // namespace

std::vector<HelpContentsEntry> HelpContents()
{
    std::vector<HelpContentsEntry> contents;
    contents.push_back(PageEntry({kHelpWelcome, 0}));
    HelpContentsEntry windows;
    windows.strTitle = "Windows";
    for (int nMenu : kMenuIds)
        windows.children.push_back(PageEntry({nMenu, 0}));
    windows.children.push_back(PageEntry({ID_VIEW_TOOLBAR, 0}));
    windows.children.push_back(PageEntry({ID_VIEW_STATUS_BAR, 0}));
    windows.children.push_back(PageEntry({ID_HELP, 0}));
    contents.push_back(std::move(windows));
    HelpContentsEntry formats;
    formats.strTitle = "File formats";
    for (const FormatHelpPage& f : FormatHelpPages())
        formats.children.push_back(PageEntry({f.topic.nId, 0}));
    contents.push_back(std::move(formats));
    const std::pair<int, const char*> menus[] = {
        {IDR_MAINFRAME, "Menus with no document open"},
        {IDR_QUORVANETYPE, "Menus of a TIN window"},
        {IDR_IMAGETYPE, "Menus of an image window"},
    };
    for (const auto& [nMenu, szTitle] : menus) {
        HelpContentsEntry e;
        e.strTitle = szTitle;
        e.children = MenuEntries(BuildMenu(nMenu), nMenu);
        contents.push_back(std::move(e));
    }
    return contents;
}

std::string HtmlEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c; break;
        }
    }
    return out;
}

} // namespace qv
