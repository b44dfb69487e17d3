// File dialogs of the interaction seam: open, save (with the overwrite
// prompt) and multi-selection open. Handlers build a CFileDialog the way the
// program always has (open or save, default extension, initial name, flags,
// filter in the "description|pattern|...|" form) and read the chosen path
// after DoModal() returned IDOK.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qv {

// Dialog flags, with the values the program has always used.
inline constexpr unsigned OFN_READONLY = 0x00000001;
inline constexpr unsigned OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr unsigned OFN_HIDEREADONLY = 0x00000004;
inline constexpr unsigned OFN_NOCHANGEDIR = 0x00000008;
inline constexpr unsigned OFN_ALLOWMULTISELECT = 0x00000200;
inline constexpr unsigned OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr unsigned OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr unsigned OFN_EXPLORER = 0x00080000;

// One entry of a filter: its description and its patterns ("*.tif", "*.lan").
struct CFileFilterEntry {
    std::string strDescription;
    std::vector<std::string> patterns;
};

// Splits "Image Files|*.tif;*.jpeg;*.lan;|All Files (*.*)|*.*||" into
// {"Image Files", {"*.tif", "*.jpeg", "*.lan"}}, {"All Files (*.*)", {"*.*"}}.
// Empty patterns are dropped; a description without patterns is dropped.
std::vector<CFileFilterEntry> ParseFileFilter(const std::string& filter);

// Appends "." + extension to a path whose file name has no '.'; a leading
// '.' of the extension is ignored; an empty extension changes nothing.
std::string ApplyDefaultExtension(const std::string& path, const std::string& defExt);

// A check of the name chosen in a save dialog, made before the dialog asks
// whether to replace an existing file: true refuses the name, after the
// check has told the user why; the dialog then ends as cancelled.
using FileNameRefusal = std::function<bool(const std::string& path)>;

// What a backend is asked to show.
struct CFileDialogRequest {
    bool bOpen = true;
    std::string strTitle;    // the title to show ("Open" / "Save As" when none was given)
    std::string strDefExt;   // default extension without its '.', empty for none
    std::string strFileName; // initial file name, empty for none
    unsigned nFlags = 0;
    std::string strFilter;   // "description|pattern|...|"
    FileNameRefusal fnRefuse; // save dialogs: the check of the chosen name, or none

    bool MultiSelect() const { return bOpen && (nFlags & OFN_ALLOWMULTISELECT) != 0; }
    bool OverwritePrompt() const { return !bOpen && (nFlags & OFN_OVERWRITEPROMPT) != 0; }
    bool FileMustExist() const { return bOpen && (nFlags & OFN_FILEMUSTEXIST) != 0; }
    // Whether the dialog takes only files that exist: an open dialog with
    // OFN_FILEMUSTEXIST, and every multi-selection open dialog. It refuses a
    // chosen name (default extension applied) that names no existing file
    // and stays open: a missing file is told (FileNotFoundText), a folder is
    // opened in the dialog.
    bool ChosenFilesMustExist() const { return MultiSelect() || FileMustExist(); }
};

// The refusal an open dialog whose files must exist shows for a chosen name
// that names no file: "<file name>\nFile not found.\nPlease verify the
// correct file name was given."
std::string FileNotFoundText(const std::string& path);

class CFileDialog {
public:
    // A default extension that holds a blank is a prompt ("Choose a Image."):
    // it becomes the title when no title is set, and the dialog then has no
    // default extension.
    explicit CFileDialog(bool bOpenFileDialog, const std::string& defExt = {}, const std::string& fileName = {},
                         unsigned flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const std::string& filter = {});

    // The dialog's title; empty: the prompt given as default extension, else
    // "Open" or "Save As".
    std::string m_strTitle;
    // A save dialog's check of the chosen name (default extension applied),
    // made before the question whether to replace an existing file.
    FileNameRefusal m_fnRefuse;

    // IDOK when a file was chosen, IDCANCEL otherwise.
    int DoModal();

    // The chosen file (the first of a multiple selection).
    std::string GetPathName() const;
    // Its name with extension, without folder.
    std::string GetFileName() const;
    // Its name without folder and without the text from its last '.'.
    std::string GetFileTitle() const;
    // The text after the last '.' of its name, empty when it has none.
    std::string GetFileExt() const;
    // Every chosen file, in the order the user chose them.
    const std::vector<std::string>& GetPathNames() const { return m_paths; }

    // The request as handed to the backend.
    CFileDialogRequest Request() const;

private:
    bool m_bOpen;
    std::string m_strDefExt;
    std::string m_strPrompt;
    std::string m_strFileName;
    unsigned m_nFlags;
    std::string m_strFilter;
    std::vector<std::string> m_paths;
};

// Short forms for handlers. Each returns true with the chosen path(s), false
// when the dialog was cancelled (the outputs are then left unchanged).
bool AskOpenFile(std::string& path, const std::string& filter, const std::string& title = {},
                 const std::string& defExt = {}, unsigned flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
bool AskSaveFile(std::string& path, const std::string& filter, const std::string& title = {},
                 const std::string& defExt = {}, unsigned flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                 const std::string& initialName = {});
bool AskOpenFiles(std::vector<std::string>& paths, const std::string& filter, const std::string& title = {},
                  unsigned flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT);

} // namespace qv
