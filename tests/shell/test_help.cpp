// The help topics: every framework command has its page, a shared id gets
// the page of the command it names in each menu, the pages' HTML, links and
// the table of contents.
#include "shell/CommandIds.h"
#include "shell/CommandRouter.h"
#include "shell/CommandTable.h"
#include "shell/HelpTopics.h"
#include "shell/MenuDefs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The framework's items of a menu: everything but the analysis commands of
// the TIN window's menu.
std::vector<int> FrameworkIds(int nMenu)
{
    std::vector<int> ids;
    for (int nId : qv::MenuCommandIds(qv::BuildMenu(nMenu)))
        if (nMenu != qv::IDR_QUORVANETYPE || !qv::FindAnalysisCommand(nId))
            ids.push_back(nId);
    return ids;
}

TEST(HelpTopics, EveryFrameworkItemButtonAndHelpKeyHasAWrittenPage)
{
    for (int nMenu : {qv::IDR_MAINFRAME, qv::IDR_QUORVANETYPE, qv::IDR_IMAGETYPE}) {
        const std::vector<int> ids = FrameworkIds(nMenu);
        ASSERT_FALSE(ids.empty()) << nMenu;
        for (int nId : ids) {
            const qv::HelpTopic* pTopic = qv::FindHelpTopic(nId, nMenu);
            ASSERT_NE(pTopic, nullptr) << "menu " << nMenu << " id " << nId;
            EXPECT_FALSE(pTopic->strTitle.empty()) << nId;
            EXPECT_FALSE(pTopic->strText.empty()) << nId;
            // The page says where the item is.
            EXPECT_FALSE(qv::HelpMenuPlaces({nId, nMenu}).empty()) << nId;
        }
    }
    for (int nId : qv::ToolBarButtonIds()) {
        if (nId != 0) {
            EXPECT_NE(qv::FindHelpTopic(nId, qv::IDR_QUORVANETYPE), nullptr) << nId;
        }
    }
    for (int nId : {qv::ID_HELP, qv::ID_CONTEXT_HELP, qv::ID_DEFAULT_HELP, qv::kHelpWelcome, qv::IDR_MAINFRAME,
                    qv::IDR_QUORVANETYPE, qv::IDR_IMAGETYPE}) {
        EXPECT_NE(qv::FindHelpTopic(nId), nullptr) << nId;
    }
    // The six recent-file entries share one page.
    for (int i = 1; i < qv::kRecentFileCount; ++i) {
        EXPECT_EQ(qv::FindHelpTopic(qv::ID_FILE_MRU_FILE1 + i), qv::FindHelpTopic(qv::ID_FILE_MRU_FILE1));
    }
}

TEST(HelpTopics, ASharedIdShowsTheCommandItNamesInEachMenu)
{
    const int nId = qv::ID_VIEW_ZOOMIN; // Zoom In in an image window, Subset Points in a TIN window
    EXPECT_EQ(qv::HelpPageTitle({nId, qv::IDR_IMAGETYPE}), "Zoom In");
    EXPECT_EQ(qv::HelpMenuPlaces({nId, qv::IDR_IMAGETYPE}), (std::vector<std::string>{"View > Zoom In"}));
    // The id's one prompt is the analysis command's: the zoom page leaves it out.
    EXPECT_FALSE(Contains(qv::HelpPageHtml({nId, qv::IDR_IMAGETYPE}), "subset")) << qv::HelpPageHtml({nId, 130});
    EXPECT_TRUE(Contains(qv::HelpPageHtml({qv::ID_VIEW_ZOOM1TO5, qv::IDR_IMAGETYPE}), "<i>Zoom in some times.</i>"));

    // No topic written for the analysis command yet: a page of what the menus know.
    EXPECT_EQ(qv::FindHelpTopic(nId, qv::IDR_QUORVANETYPE), nullptr);
    EXPECT_EQ(qv::HelpPageTitle({nId, qv::IDR_QUORVANETYPE}), "Subset Points");
    EXPECT_EQ(qv::HelpMenuPlaces({nId, qv::IDR_QUORVANETYPE}),
              (std::vector<std::string>{"Utilities > Points > Subset Points"}));
    std::string html = qv::HelpPageHtml({nId, qv::IDR_QUORVANETYPE});
    EXPECT_TRUE(Contains(html, "Export a subset of points in user defined area.")) << html;
    EXPECT_TRUE(Contains(html, "No help has been written for this command yet.")) << html;
    EXPECT_TRUE(Contains(html, "not built yet")) << html;
    EXPECT_FALSE(Contains(html, "Zoom")) << html;

    // With its handler the page no longer calls it unbuilt; with its topic
    // (written for every menu) the TIN window shows it and the image window
    // still shows Zoom In.
    qv::RegisterTinViewHandler(nId, [](qv::CQuorvaneDoc&) {});
    EXPECT_FALSE(Contains(qv::HelpPageHtml({nId, qv::IDR_QUORVANETYPE}), "not built yet"));
    EXPECT_EQ(qv::TinViewHandlersWithoutHelp(), (std::vector<int>{nId}));
    qv::RegisterHelpTopic({nId, 0, "Subset Points", "Copies the points inside an area.", "", "A points file.", ""});
    EXPECT_TRUE(qv::TinViewHandlersWithoutHelp().empty());
    html = qv::HelpPageHtml({nId, qv::IDR_QUORVANETYPE});
    EXPECT_TRUE(Contains(html, "<h2>Subset Points</h2>")) << html;
    EXPECT_TRUE(Contains(html, "<p>Copies the points inside an area.</p>")) << html;
    EXPECT_TRUE(Contains(html, "<h3>Files it reads</h3>\n<p>A points file.</p>")) << html;
    EXPECT_FALSE(Contains(html, "Files it writes")) << html;
    EXPECT_EQ(qv::HelpMenuPlaces({nId, qv::IDR_QUORVANETYPE}),
              (std::vector<std::string>{"Utilities > Points > Subset Points"}));
    EXPECT_EQ(qv::HelpPageTitle({nId, qv::IDR_IMAGETYPE}), "Zoom In");
    qv::UnregisterHelpTopic(nId);
    qv::UnregisterTinViewHandler(nId);
    EXPECT_TRUE(qv::TinViewHandlersWithoutHelp().empty());
}

TEST(HelpTopics, APageAddsPlacesPromptKeysAndButtonToTheTopic)
{
    const std::string html = qv::HelpPageHtml({qv::ID_FILE_OPEN, qv::IDR_MAINFRAME});
    EXPECT_EQ(html.rfind("<h2>Open</h2>", 0), 0u) << html;
    EXPECT_TRUE(Contains(html, "<i>Open an existing document</i>")) << html;
    EXPECT_TRUE(Contains(html, "File &gt; Open...")) << html; // once, though it stands in three menus
    EXPECT_EQ(html.find("File &gt; Open..."), html.rfind("File &gt; Open...")) << html;
    EXPECT_TRUE(Contains(html, "<b>Keys:</b></td><td>Ctrl+O</td>")) << html;
    EXPECT_TRUE(Contains(html, "the Open button")) << html;
    EXPECT_TRUE(Contains(html, "&quot;Files(*.tin)&quot;")) << html;
    EXPECT_TRUE(Contains(html, "<h3>What it asks</h3>")) << html;
    EXPECT_TRUE(Contains(html, "<li>&quot;Open file &lt;path&gt; error!&quot;")) << html;

    // Two keys for one command; a command on the menu bar itself.
    EXPECT_TRUE(Contains(qv::HelpPageHtml({qv::ID_EDIT_PASTE, 0}), "Ctrl+V, Shift+Ins"));
    EXPECT_EQ(qv::HelpMenuPlaces({qv::ID_STEREOGRAM, 0}), (std::vector<std::string>{"StereoGram"}));
    EXPECT_EQ(qv::HelpMenuPlaces({qv::ID_FILE_MRU_FILE1 + 3, 0}), (std::vector<std::string>{"File > Recent files"}));
    // A window's page has no prompt, keys or places.
    const std::string window = qv::HelpPageHtml({qv::IDR_IMAGETYPE, 0});
    EXPECT_FALSE(Contains(window, "<table")) << window;
    EXPECT_TRUE(Contains(window, "<a href=\"qvhelp:130/32783\">Zoom In</a>")) << window;
}

TEST(HelpTopics, TopicTextBecomesParagraphsListsAndLinks)
{
    struct Case {
        const char* text;
        const char* html;
    };
    const Case cases[] = {
        {"One line.", "<p>One line.</p>\n"},
        {"Joined\nlines.\n\nNext one.", "<p>Joined lines.</p>\n<p>Next one.</p>\n"},
        {"Before:\n- first\n  goes on\n- second\nAfter.",
         "<p>Before:</p>\n<ul>\n<li>first goes on</li>\n<li>second After.</li>\n</ul>\n"},
        {"- a\n\nb", "<ul>\n<li>a</li>\n</ul>\n<p>b</p>\n"},
        {"<b> & \"x\"", "<p>&lt;b&gt; &amp; &quot;x&quot;</p>\n"},
        {"See [[57601]].", "<p>See <a href=\"qvhelp:0/57601\">Open</a>.</p>\n"},
        {"See [[32784@130]].", "<p>See <a href=\"qvhelp:130/32784\">Zoom Out</a>.</p>\n"},
        {"Not [[a link]] nor [[]] nor [[12", "<p>Not [[a link]] nor [[]] nor [[12</p>\n"},
        {"Huge [[99999999999999]].", "<p>Huge [[99999999999999]].</p>\n"},
        {"", ""},
    };
    const int nId = 60001;
    for (const Case& c : cases) {
        qv::RegisterHelpTopic({nId, 0, "T", c.text, "", "", ""});
        EXPECT_EQ(qv::HelpPageHtml({nId, 0}), std::string("<h2>T</h2>\n") + c.html) << c.text;
    }
    qv::UnregisterHelpTopic(nId);
    EXPECT_EQ(qv::FindHelpTopic(nId), nullptr);
    EXPECT_EQ(qv::HelpPageTitle({nId, 0}), "Command 60001");
}

TEST(HelpTopics, LinksRoundTripAndOddOnesAreRefused)
{
    for (const qv::HelpPageRef page : {qv::HelpPageRef{0, 0}, qv::HelpPageRef{32783, 130}, qv::HelpPageRef{57601, 0}}) {
        qv::HelpPageRef back{-1, -1};
        ASSERT_TRUE(qv::ParseHelpLink(qv::HelpLink(page), back)) << qv::HelpLink(page);
        EXPECT_EQ(back, page);
    }
    qv::HelpPageRef page;
    for (const char* bad : {"", "qvhelp:", "qvhelp:129", "qvhelp:/5", "qvhelp:129/", "qvhelp:1x/5", "qvhelp:1/-5",
                            "http://example.org/", "qvhelp:1/99999999999999"})
        EXPECT_FALSE(qv::ParseHelpLink(bad, page)) << bad;
}

// Finds an entry by its path of titles.
const qv::HelpContentsEntry* Find(const std::vector<qv::HelpContentsEntry>& entries,
                                  const std::vector<std::string>& path)
{
    const std::vector<qv::HelpContentsEntry>* level = &entries;
    const qv::HelpContentsEntry* found = nullptr;
    for (const std::string& title : path) {
        found = nullptr;
        for (const qv::HelpContentsEntry& e : *level)
            if (e.strTitle == title)
                found = &e;
        if (!found)
            return nullptr;
        level = &found->children;
    }
    return found;
}

TEST(HelpTopics, ContentsListTheWindowsThenEveryMenuItem)
{
    const std::vector<qv::HelpContentsEntry> contents = qv::HelpContents();
    ASSERT_FALSE(contents.empty());
    EXPECT_EQ(contents.front().strTitle, "Quorvane Help");
    EXPECT_EQ(contents.front().page, (qv::HelpPageRef{qv::kHelpWelcome, 0}));

    const qv::HelpContentsEntry* tinWindow = Find(contents, {"Windows", "TIN windows"});
    ASSERT_NE(tinWindow, nullptr);
    EXPECT_EQ(tinWindow->page, (qv::HelpPageRef{qv::IDR_QUORVANETYPE, 0}));
    const qv::HelpContentsEntry* subset =
        Find(contents, {"Menus of a TIN window", "Utilities", "Points", "Subset Points"});
    ASSERT_NE(subset, nullptr);
    EXPECT_EQ(subset->page, (qv::HelpPageRef{qv::ID_VIEW_ZOOMIN, qv::IDR_QUORVANETYPE}));
    const qv::HelpContentsEntry* zoom = Find(contents, {"Menus of an image window", "View", "Zoom In"});
    ASSERT_NE(zoom, nullptr);
    EXPECT_EQ(zoom->page, (qv::HelpPageRef{qv::ID_VIEW_ZOOMIN, qv::IDR_IMAGETYPE}));
    const qv::HelpContentsEntry* recent = Find(contents, {"Menus with no document open", "File", "Recent files"});
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(recent->page.nId, qv::ID_FILE_MRU_FILE1);
    const qv::HelpContentsEntry* popup = Find(contents, {"Menus of a TIN window", "Matching"});
    ASSERT_NE(popup, nullptr);
    EXPECT_FALSE(popup->bHasPage);

    // Every entry with a page has a title, and every menu item of the TIN
    // window stands in the contents.
    std::vector<int> listed;
    std::vector<const std::vector<qv::HelpContentsEntry>*> todo{&Find(contents, {"Menus of a TIN window"})->children};
    while (!todo.empty()) {
        const auto* level = todo.back();
        todo.pop_back();
        for (const qv::HelpContentsEntry& e : *level) {
            if (e.bHasPage) {
                EXPECT_FALSE(e.strTitle.empty());
                listed.push_back(e.page.nId);
            }
            todo.push_back(&e.children);
        }
    }
    for (int nId : qv::MenuCommandIds(qv::BuildMenu(qv::IDR_QUORVANETYPE))) {
        EXPECT_NE(std::find(listed.begin(), listed.end(), nId), listed.end()) << nId;
    }
}

} // namespace

namespace {

// The file formats' pages: suffixes named in a topic's files, the format
// page each one has, links to them and their place in the contents.
TEST(HelpFormats, SuffixesAreFoundInFileNamesNotInNumbersOrAbbreviations)
{
    struct Case {
        const char* text;
        std::vector<std::string> suffixes;
    };
    const Case cases[] = {
        {"A points file (.pts).", {".pts"}},
        {"\"Files(*.tin)\" and \"*.TIN\"", {".tin"}},
        {"<name>.vec and <name>_obj.vec, Rect.vec, DEDNM.INP", {".vec", ".inp"}},
        {"The image (.lan); its .ORN or .orn file.", {".lan", ".orn"}},
        {"0.5 of 1.0e3, 2.5m, e.g. i.e. etc. Done.", {}},
        {"Too long .abcdef, end.", {}},
        {"a.b.c", {}},
        {"for scene.part.tif the file scene_cls.lan", {".tif", ".lan"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qv::FileSuffixesIn(c.text), c.suffixes) << c.text;
}

TEST(HelpFormats, EveryFormatPageIsWrittenAndListedInTheContentsGroup)
{
    const std::vector<qv::HelpContentsEntry> contents = qv::HelpContents();
    const qv::HelpContentsEntry* group = Find(contents, {"File formats"});
    ASSERT_NE(group, nullptr);
    EXPECT_FALSE(group->bHasPage);
    std::vector<int> listed;
    for (const qv::HelpContentsEntry& e : group->children) {
        ASSERT_TRUE(e.bHasPage) << e.strTitle;
        EXPECT_TRUE(qv::IsHelpFormatPage(e.page.nId)) << e.strTitle;
        const qv::HelpTopic* pTopic = qv::FindHelpTopic(e.page.nId);
        ASSERT_NE(pTopic, nullptr) << e.strTitle;
        EXPECT_EQ(e.strTitle, pTopic->strTitle);
        EXPECT_TRUE(Contains(pTopic->strText, "Example:")) << e.strTitle;
        EXPECT_FALSE(pTopic->strReads.empty()) << e.strTitle;
        EXPECT_FALSE(pTopic->strWrites.empty()) << e.strTitle;
        listed.push_back(e.page.nId);
    }
    // The files a user meets in the photogrammetry, matching, LiDAR and
    // image roads each have a page, reached by suffix where they have one.
    for (const char* suffix : {".pts", ".tin", ".lan", ".orn", ".pj", ".gpt", ".cam", ".vec", ".poly", ".nod",
                               ".msk", ".asc", ".inp", ".dem"}) {
        const int nPage = qv::FormatPageOfSuffix(suffix);
        EXPECT_NE(std::find(listed.begin(), listed.end(), nPage), listed.end()) << suffix;
    }
    EXPECT_EQ(qv::FormatPageOfSuffix(".ORN"), qv::FormatPageOfSuffix(".orn"));
    EXPECT_EQ(qv::FormatPageOfSuffix(".xyz"), 0);
    for (int nId : {qv::kHelpFormatMatchPairs, qv::kHelpFormatRegionMatch, qv::kHelpFormatFeatures,
                    qv::kHelpFormatTopaz}) {
        EXPECT_NE(std::find(listed.begin(), listed.end(), nId), listed.end()) << nId;
    }
    // Formats come before the menus in the contents.
    const auto at = [&](const std::string& title) {
        return std::find_if(contents.begin(), contents.end(),
                            [&](const qv::HelpContentsEntry& e) { return e.strTitle == title; }) -
               contents.begin();
    };
    EXPECT_LT(at("File formats"), at("Menus with no document open"));
}

TEST(HelpFormats, CommandPagesLinkToTheFormatsOfTheirFiles)
{
    // The suffix link syntax.
    qv::RegisterHelpTopic({60002, 0, "T", "See [[.pts]] and [[.ZZZ]].", "", "", ""});
    EXPECT_EQ(qv::HelpPageHtml({60002, 0}),
              "<h2>T</h2>\n<p>See <a href=\"qvhelp:0/64001\">Points file</a> and [[.ZZZ]].</p>\n");

    // A command page gets links to the pages of the files it reads and writes.
    qv::RegisterHelpTopic({60002, 0, "T", "Text.", "", "A points file (.pts) and photos with their .ORN files.",
                           "The TIN file (.tin)."});
    const std::string html = qv::HelpPageHtml({60002, 0});
    EXPECT_TRUE(Contains(html,
                         "<h3>File formats</h3>\n<p><a href=\"qvhelp:0/64001\">Points file</a>, "
                         "<a href=\"qvhelp:0/64005\">Orientation file</a>, "
                         "<a href=\"qvhelp:0/64002\">TIN file</a>.</p>\n"))
        << html;
    EXPECT_TRUE(qv::HelpSuffixesWithoutFormatPage().empty());

    // A suffix without a format page is reported until it has one.
    qv::RegisterHelpTopic({60002, 0, "Survey Import", "Text.", "", "A survey file (.xyz).", ""});
    EXPECT_EQ(qv::HelpSuffixesWithoutFormatPage(), (std::vector<std::string>{"60002 Survey Import: .xyz"}));
    EXPECT_FALSE(Contains(qv::HelpPageHtml({60002, 0}), "File formats"));
    qv::UnregisterHelpTopic(60002);
    EXPECT_TRUE(qv::HelpSuffixesWithoutFormatPage().empty());

    // A format page lists its commands, not formats of its own.
    const std::string points = qv::HelpPageHtml({qv::kHelpFormatPoints, 0});
    EXPECT_TRUE(Contains(points, "<h3>Commands that read it</h3>")) << points;
    EXPECT_TRUE(Contains(points, "<a href=\"qvhelp:0/32781\">")) << points;
    EXPECT_FALSE(Contains(points, "<h3>File formats</h3>")) << points;
}

} // namespace
