#include "platform/FileDialog.h"
#include "platform/PathName.h"
#include "platform/ScriptedInteraction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace qv;
namespace fs = std::filesystem;

TEST(FileFilter, ParsesPipeFilters)
{
    const auto img = ParseFileFilter("Image Files|*.tif;*.jpeg;*.lan;|All Files (*.*)|*.*||");
    ASSERT_EQ(img.size(), 2u);
    EXPECT_EQ(img[0].strDescription, "Image Files");
    EXPECT_EQ(img[0].patterns, (std::vector<std::string>{"*.tif", "*.jpeg", "*.lan"}));
    EXPECT_EQ(img[1].strDescription, "All Files (*.*)");
    EXPECT_EQ(img[1].patterns, std::vector<std::string>{"*.*"});

    const auto joined = ParseFileFilter(std::string("Batch Files (*.txt)|*.txt|") + "All Files (*.*)|*.*|");
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_EQ(joined[0].patterns, std::vector<std::string>{"*.txt"});
    EXPECT_TRUE(ParseFileFilter("").empty());
    EXPECT_TRUE(ParseFileFilter("dangling").empty());
}

TEST(FileDialog, DefaultExtensionIsAppendedOnlyToANameWithoutDot)
{
    EXPECT_EQ(ApplyDefaultExtension("/a/b.c/name", "pts"), "/a/b.c/name.pts");
    EXPECT_EQ(ApplyDefaultExtension("/a/b.c/name", ".pts"), "/a/b.c/name.pts");
    EXPECT_EQ(ApplyDefaultExtension("/a/site.tin", "pts"), "/a/site.tin");
    EXPECT_EQ(ApplyDefaultExtension("/a/name", ""), "/a/name");
}

TEST(FileDialog, TitlesPromptsAndResults)
{
    CScriptedUiGuard g;
    g->ExpectFile("Open", "/data/points.v1/site.pts");
    g->ExpectFile("Choose a Points Set.", "/data/x");
    g->ExpectFile("Save As", "/data/out");
    g->ExpectFile("Save As", "", IDCANCEL);

    CFileDialog open(true, "pts", {}, OFN_OVERWRITEPROMPT, "Points Files (*.pts)|*.pts|All Files (*.*)|*.*|");
    ASSERT_EQ(open.DoModal(), IDOK);
    EXPECT_EQ(open.GetPathName(), "/data/points.v1/site.pts");
    EXPECT_EQ(open.GetFileName(), "site.pts");
    EXPECT_EQ(open.GetFileTitle(), "site");
    EXPECT_EQ(open.GetFileExt(), "pts");

    // A prompt in the place of the extension is the title, and no extension is added.
    CFileDialog prompt(true, "Choose a Points Set.", {}, OFN_HIDEREADONLY, "");
    ASSERT_EQ(prompt.DoModal(), IDOK);
    EXPECT_EQ(prompt.GetPathName(), "/data/x");

    std::string saved = "unchanged";
    EXPECT_TRUE(AskSaveFile(saved, "TIN Files (*.tin)|*.tin|All Files (*.*)|*.*|", {}, ".tin"));
    EXPECT_EQ(saved, "/data/out.tin");
    EXPECT_FALSE(AskSaveFile(saved, "", {}, ".tin"));
    EXPECT_EQ(saved, "/data/out.tin");

    const auto files = g->EventsOf("file");
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0].title, "Open");
    EXPECT_EQ(files[1].title, "Choose a Points Set.");
    EXPECT_EQ(files[2].title, "Save As");
    EXPECT_EQ(files[2].text, "/data/out.tin");
    EXPECT_EQ(files[3].answer, IDCANCEL);
    EXPECT_TRUE(g->Failures().empty());
}

TEST(FileDialog, MultipleSelectionReturnsEveryName)
{
    // The names of a multiple selection must name files.
    const fs::path dir = fs::temp_directory_path() / ("qv_fdmulti_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<std::string> names;
    for (const char* name : {"a.pts", "b.pts", "c.pts"}) {
        names.push_back((dir / name).string());
        std::ofstream(names.back()) << "x";
    }
    CScriptedUiGuard g;
    g->ExpectFiles("Open", names);
    g->ExpectFiles("Open", {names[0], names[1]});
    std::vector<std::string> paths;
    ASSERT_TRUE(AskOpenFiles(paths, "Points Files (*.pts)|*.pts|"));
    EXPECT_EQ(paths, names);
    fs::remove_all(dir);
    EXPECT_EQ(g->EventsOf("file")[0].type, OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT);
    // A single-selection dialog cannot be answered with two names.
    std::string one;
    EXPECT_FALSE(AskOpenFile(one, ""));
    EXPECT_EQ(g->Failures().size(), 1u);
}

// A save dialog asks before replacing an existing file; answered No, it
// stays open for another name, as the window's dialog does (Qt's, the same:
// QtDialogsTest.AnswerNoToReplacingAFileKeepsTheSaveDialogOpen). Left
// without an answer there, it is an unexpected dialog and ends cancelled.
TEST(FileDialog, OverwritePromptOnlyForExistingFilesAndNoAsksAgain)
{
    const fs::path dir = fs::temp_directory_path() / ("qv_fd_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string exists = (dir / "exists.tin").string(), other = (dir / "other.tin").string();
    std::ofstream(exists) << "x";
    std::ofstream(other) << "x";
    {
        CScriptedUiGuard g;
        g->ExpectFile("Save As", exists);
        g->Expect({"overwrite", "exists.tin", IDNO});
        g->ExpectFile("Save As", other);
        g->Expect({"overwrite", "other.tin", IDNO});
        g->ExpectFile("Save As", (dir / "new.tin").string());
        g->ExpectFile("Open", exists);
        std::string path;
        ASSERT_TRUE(AskSaveFile(path, ""));
        EXPECT_EQ(path, (dir / "new.tin").string());
        EXPECT_TRUE(AskOpenFile(path, "")); // an open dialog never asks
        const auto asked = g->EventsOf("overwrite");
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[0].text, exists);
        EXPECT_EQ(asked[1].text, other);
        EXPECT_EQ(g->EventsOf("file").size(), 2u); // one save dialog, closed once
        EXPECT_TRUE(g->Failures().empty());
    }
    CScriptedUiGuard g;
    g->ExpectFile("Save As", exists);
    g->Expect({"overwrite", "exists.tin", IDNO});
    std::string path = "unchanged";
    EXPECT_FALSE(AskSaveFile(path, ""));
    EXPECT_EQ(path, "unchanged");
    ASSERT_EQ(g->Failures().size(), 1u);
    EXPECT_NE(g->Failures()[0].find("unexpected file \"Save As\""), std::string::npos) << g->Failures()[0];
    fs::remove_all(dir);
}

// A save dialog's check sees the chosen name with the default extension;
// a refused name ends the dialog as cancelled before any question whether to
// replace the file, an accepted one goes on to that question.
TEST(FileDialog, RefusedNameEndsTheSaveDialogBeforeTheReplaceQuestion)
{
    const fs::path dir = fs::temp_directory_path() / ("qv_fdr_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string raster = (dir / "photo.bmp").string(), other = (dir / "other.bmp").string();
    std::ofstream(raster) << "x";
    std::ofstream(other) << "x";
    const struct {
        std::string answer;
        bool bRefused;
    } cases[] = {{(dir / "photo").string(), true}, {raster, true}, {other, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        CScriptedUiGuard g;
        g->ExpectFile("Save As", c.answer);
        std::vector<std::string> checked;
        CFileDialog dlg(false, "bmp", {}, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "Bitmap Files (*.bmp)|*.bmp||");
        dlg.m_fnRefuse = [&](const std::string& path) {
            checked.push_back(path);
            return IsSameFile(path, raster);
        };
        EXPECT_EQ(dlg.DoModal(), c.bRefused ? IDCANCEL : IDOK);
        EXPECT_EQ(checked, std::vector<std::string>{c.bRefused ? raster : other});
        EXPECT_EQ(g->EventsOf("overwrite").size(), c.bRefused ? 0u : 1u);
        EXPECT_TRUE(g->Failures().empty());
    }
    // An open dialog never checks.
    CScriptedUiGuard g;
    g->ExpectFile("Open", raster);
    CFileDialog open(true);
    open.m_fnRefuse = [](const std::string&) { return true; };
    EXPECT_EQ(open.DoModal(), IDOK);
    fs::remove_all(dir);
}

TEST(FileDialog, UnexpectedDialogIsAFailureAndCancels)
{
    CScriptedUiGuard g;
    std::string path = "kept";
    EXPECT_FALSE(AskOpenFile(path, "", "Choose an Image."));
    EXPECT_EQ(path, "kept");
    ASSERT_EQ(g->Failures().size(), 1u);
    EXPECT_NE(g->Failures()[0].find("Choose an Image."), std::string::npos);
}

TEST(PathName, CutsOnlyInsideTheFileName)
{
    EXPECT_EQ(CutAtFirstDotInName("/data.old/site.tin"), "/data.old/site");
    EXPECT_EQ(CutAtFirstDotInName("/data.old/site.v2.tin"), "/data.old/site");
    EXPECT_EQ(CutAtLastDotInName("/data.old/site.v2.tin"), "/data.old/site.v2");
    EXPECT_EQ(CutAtFirstDotInName("/data.old/site"), "/data.old/site");
    EXPECT_EQ(CutAtLastDotInName("/data.old/site"), "/data.old/site");
    EXPECT_EQ(CutAtLastDotInName("site"), "site");
    EXPECT_EQ(FileTitleOf("/data.old/site.v2.tin"), "site.v2");
    EXPECT_EQ(FileExtOf("/data.old/site"), "");
    EXPECT_EQ(FolderPart("/data.old/site"), "/data.old/");
    EXPECT_EQ(FileNamePart("site.tin"), "site.tin");
}

TEST(PathName, FindsAFileWithoutRegardToCase)
{
    const fs::path dir = fs::temp_directory_path() / ("qv_nc_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream((dir / "Photo.orn").string()) << "x";
    EXPECT_EQ(FindFileNoCase((dir / "PHOTO.ORN").string()), (dir / "Photo.orn").string());
    EXPECT_EQ(FindFileNoCase((dir / "Photo.orn").string()), (dir / "Photo.orn").string());
    EXPECT_EQ(FindFileNoCase((dir / "other.orn").string()), "");
    EXPECT_EQ(FindFileNoCase((dir / "nofolder/x.orn").string()), "");
    fs::remove_all(dir);
}

// An open dialog whose files must exist (OFN_FILEMUSTEXIST, and every
// multi-selection open dialog, as Qt's ExistingFile and ExistingFiles modes)
// refuses a name of no file, checked with the default extension applied,
// with the message Qt's dialog shows, and takes the next answer; every other
// dialog passes the name on. No dialog takes a folder: it opens it and takes
// the next answer, without a message.
TEST(FileDialog, AFileThatMustExistIsCheckedAtItsDialog)
{
    const fs::path dir = fs::temp_directory_path() / ("qv_fdm_" + std::to_string(::getpid()));
    fs::create_directories(dir / "sub");
    const std::string good = (dir / "a.pts").string();
    std::ofstream(good) << "x";
    // "site" exists without the extension, "site.pts" (what is chosen) does not.
    std::ofstream((dir / "site").string()) << "x";
    const std::string missing = (dir / "site").string(), chosenMissing = (dir / "site.pts").string();
    const std::string notFound = "site.pts\nFile not found.\nPlease verify the correct file name was given.";
    const struct {
        const char* szName;
        bool bOpen;
        unsigned nFlags;
        bool bChecked;
    } cases[] = {
        {"open, file must exist", true, OFN_FILEMUSTEXIST, true},
        {"open, file must exist among others", true, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, true},
        {"open, several files", true, OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT, true},
        {"open, several files without the flag", true, OFN_ALLOWMULTISELECT, true},
        {"open, no flag", true, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, false},
        {"open, only the path must exist", true, OFN_PATHMUSTEXIST, false},
        {"save, with the flag", false, OFN_FILEMUSTEXIST | OFN_OVERWRITEPROMPT, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        CScriptedUiGuard g;
        g->SetStrictMessages(true);
        g->ExpectFile("Pick", missing);
        if (c.bChecked)
            g->ExpectMessage("File not found.");
        g->ExpectFile("Pick", good);
        CFileDialog dlg(c.bOpen, "pts", {}, c.nFlags, "Points Files (*.pts)|*.pts|");
        dlg.m_strTitle = "Pick";
        EXPECT_EQ(dlg.Request().ChosenFilesMustExist(), c.bChecked);
        ASSERT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(dlg.GetPathName(), c.bChecked ? good : chosenMissing);
        const auto files = g->EventsOf("file");
        const auto messages = g->EventsOf("message");
        if (c.bChecked) {
            ASSERT_EQ(files.size(), 2u);
            EXPECT_EQ(files[0].text, chosenMissing);
            EXPECT_EQ(files[1].text, good);
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, notFound);
            EXPECT_EQ(messages[0].title, "Pick");
            EXPECT_EQ(messages[0].Field("refused"), chosenMissing);
            EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
            // The transcript in order: the refused name, its message, the next name.
            std::vector<std::string> kinds;
            for (const ShownEvent& e : g->Transcript())
                kinds.push_back(e.kind);
            EXPECT_EQ(kinds, (std::vector<std::string>{"file", "message", "file"}));
        } else {
            ASSERT_EQ(files.size(), 1u);
            EXPECT_TRUE(messages.empty());
            EXPECT_EQ(g->Failures(), std::vector<std::string>{"expected file \"Pick\" was never shown"});
        }

        // With no answer left, the dialog is cancelled, named with the name it refused.
        CScriptedUiGuard alone;
        alone->ExpectFile("Pick", missing);
        CFileDialog once(c.bOpen, "pts", {}, c.nFlags, "Points Files (*.pts)|*.pts|");
        once.m_strTitle = "Pick";
        EXPECT_EQ(once.DoModal(), c.bChecked ? IDCANCEL : IDOK);
        if (c.bChecked) {
            ASSERT_EQ(alone->Failures().size(), 1u);
            EXPECT_EQ(alone->Failures()[0], "file dialog \"Pick\" refused " + chosenMissing +
                                                " (File not found.), and no answer is left to correct it");
        } else {
            EXPECT_TRUE(alone->Failures().empty());
        }
        // So too when the answer left is of another kind: it is no name to
        // correct the refused one with, and waits for its own dialog.
        if (c.bChecked) {
            CScriptedUiGuard other;
            other->ExpectFile("Pick", missing);
            other->ExpectValue("Next", "2");
            CFileDialog then(c.bOpen, "pts", {}, c.nFlags, "Points Files (*.pts)|*.pts|");
            then.m_strTitle = "Pick";
            EXPECT_EQ(then.DoModal(), IDCANCEL);
            ASSERT_FALSE(other->Failures().empty());
            EXPECT_EQ(other->Failures()[0], "file dialog \"Pick\" refused " + chosenMissing +
                                                " (File not found.), and no answer is left to correct it");
        }

        // A folder is opened, never chosen, and takes no default extension.
        CScriptedUiGuard folder;
        folder->SetStrictMessages(true);
        folder->ExpectFile("Pick", (dir / "sub").string());
        folder->ExpectFile("Pick", good);
        CFileDialog open(c.bOpen, "pts", {}, c.nFlags, "Points Files (*.pts)|*.pts|");
        open.m_strTitle = "Pick";
        ASSERT_EQ(open.DoModal(), IDOK);
        EXPECT_EQ(open.GetPathName(), good);
        ASSERT_EQ(folder->EventsOf("file").size(), 2u);
        EXPECT_EQ(folder->EventsOf("file")[0].text, (dir / "sub").string());
        EXPECT_TRUE(folder->Failures().empty()) << ::testing::PrintToString(folder->Failures());
    }
    // A multiple selection that holds one name of no file is refused whole.
    CScriptedUiGuard g;
    g->ExpectFiles("Open", {good, (dir / "gone.pts").string()});
    g->ExpectFiles("Open", {good});
    std::vector<std::string> paths;
    ASSERT_TRUE(AskOpenFiles(paths, "Points Files (*.pts)|*.pts|"));
    EXPECT_EQ(paths, std::vector<std::string>{good});
    ASSERT_EQ(g->Messages().size(), 1u);
    EXPECT_EQ(g->Messages()[0], "gone.pts\nFile not found.\nPlease verify the correct file name was given.");
    fs::remove_all(dir);
}
