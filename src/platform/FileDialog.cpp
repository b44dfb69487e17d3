/*
 * Wraps a backend file dialog behind a CFileDialog object and three short calls, and parses the
 * "description|pattern|...|" filter text. CFileDialog stores its constructor arguments, builds a
 * CFileDialogRequest, hands it to the active backend through Ui().FileDialog, then trims and
 * normalises the paths that come back. Callers must run DoModal() before reading any path: the
 * getters read m_paths, which only a confirmed dialog fills.
 */
#include "platform/FileDialog.h"

#include "platform/Interaction.h"
#include "platform/PathName.h"

namespace qv {

std::vector<CFileFilterEntry> ParseFileFilter(const std::string& filter)
{
    // The text is split at every '|'. "A|*.a;*.b|B|*.c||" gives A, "*.a;*.b", B, "*.c" and one
    // empty part; the loop stops once start reaches the end, so a final '|' adds no further empty
    // part.
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < filter.size()) {
        const size_t bar = filter.find('|', start);
        if (bar == std::string::npos) {
            parts.push_back(filter.substr(start));
            break;
        }
        parts.push_back(filter.substr(start, bar - start));
        start = bar + 1;
    }
    std::vector<CFileFilterEntry> out;
    // Parts are read in description/pattern pairs, so an odd part left at the end is ignored.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty())
            break; // "||" ends the list
        CFileFilterEntry e;
        e.strDescription = parts[i];
        const std::string& pat = parts[i + 1];
        size_t p = 0;
        // The bound is "<=" so the text after the last ';' is still read. For "*.tif;" the second
        // pass takes the empty text at position 6, drops it, and then stops at p == 7.
        while (p <= pat.size()) {
            size_t semi = pat.find(';', p);
            if (semi == std::string::npos)
                semi = pat.size();
            std::string one = pat.substr(p, semi - p);
            while (!one.empty() && one.front() == ' ')
                one.erase(one.begin());
            while (!one.empty() && one.back() == ' ')
                one.pop_back();
            if (!one.empty())
                e.patterns.push_back(one);
            p = semi + 1;
        }
        if (!e.patterns.empty())
            out.push_back(std::move(e));
    }
    return out;
}

std::string ApplyDefaultExtension(const std::string& path, const std::string& defExt)
{
    std::string ext = defExt;
    while (!ext.empty() && ext.front() == '.')
        ext.erase(ext.begin());
    // A path that is empty or ends in '/' names a folder, not a file, so no extension is added to
    // it.
    if (ext.empty() || path.empty() || path.back() == '/')
        return path;
    if (FileNamePart(path).find('.') != std::string::npos)
        return path;
    return path + "." + ext;
}

std::string FileNotFoundText(const std::string& path)
{
    return FileNamePart(path) + "\nFile not found.\nPlease verify the correct file name was given.";
}

CFileDialog::CFileDialog(bool bOpenFileDialog, const std::string& defExt, const std::string& fileName, unsigned flags,
                         const std::string& filter)
    : m_bOpen(bOpenFileDialog), m_strFileName(fileName), m_nFlags(flags), m_strFilter(filter)
{
    // For example, "Choose a Image." contains a blank, so it becomes the prompt and the dialog
    // gets no default extension.
    if (defExt.find(' ') != std::string::npos)
        m_strPrompt = defExt; // a prompt given in the place of an extension
    else
        m_strDefExt = defExt;
    // Leading dots are stripped, so ".tif" and "tif" both give "tif".
    while (!m_strDefExt.empty() && m_strDefExt.front() == '.')
        m_strDefExt.erase(m_strDefExt.begin());
}

CFileDialogRequest CFileDialog::Request() const
{
    CFileDialogRequest s;
    s.bOpen = m_bOpen;
    // The title is chosen in this order: the explicit title, then the prompt, then "Open" or "Save
    // As" depending on the dialog kind.
    s.strTitle = !m_strTitle.empty() ? m_strTitle : !m_strPrompt.empty() ? m_strPrompt : (m_bOpen ? "Open" : "Save As");
    s.strDefExt = m_strDefExt;
    s.strFileName = m_strFileName;
    s.nFlags = m_nFlags;
    s.strFilter = m_strFilter;
    // The name check is passed on only for save dialogs, so an open dialog never gets one.
    if (!m_bOpen)
        s.fnRefuse = m_fnRefuse;
    return s;
}

int CFileDialog::DoModal()
{
    const CFileDialogRequest req = Request();
    std::vector<std::string> paths;
    const int result = Ui().FileDialog(req, paths);
    // On cancel, m_paths is left as it was, so the getters still return the result of any earlier
    // confirmed run.
    if (result != IDOK || paths.empty())
        return IDCANCEL;
    // If the backend returns several paths but multiple selection was not asked for, only the
    // first is kept.
    if (!req.MultiSelect())
        paths.resize(1);
    for (auto& p : paths)
        p = ApplyDefaultExtension(p, m_strDefExt);
    m_paths = std::move(paths);
    return IDOK;
}

std::string CFileDialog::GetPathName() const { return m_paths.empty() ? std::string() : m_paths.front(); }
std::string CFileDialog::GetFileName() const { return FileNamePart(GetPathName()); }
std::string CFileDialog::GetFileTitle() const { return FileTitleOf(GetPathName()); }
std::string CFileDialog::GetFileExt() const { return FileExtOf(GetPathName()); }

bool AskOpenFile(std::string& path, const std::string& filter, const std::string& title, const std::string& defExt,
                 unsigned flags)
{
    // The multi-select bit is cleared so this call always gets a single path.
    CFileDialog dlg(true, defExt, {}, flags & ~OFN_ALLOWMULTISELECT, filter);
    dlg.m_strTitle = title;
    if (dlg.DoModal() != IDOK)
        return false;
    path = dlg.GetPathName();
    return true;
}

bool AskSaveFile(std::string& path, const std::string& filter, const std::string& title, const std::string& defExt,
                 unsigned flags, const std::string& initialName)
{
    CFileDialog dlg(false, defExt, initialName, flags, filter);
    dlg.m_strTitle = title;
    if (dlg.DoModal() != IDOK)
        return false;
    path = dlg.GetPathName();
    return true;
}

bool AskOpenFiles(std::vector<std::string>& paths, const std::string& filter, const std::string& title, unsigned flags)
{
    // No default extension is passed, so the chosen paths come back unchanged.
    CFileDialog dlg(true, {}, {}, flags | OFN_ALLOWMULTISELECT, filter);
    dlg.m_strTitle = title;
    if (dlg.DoModal() != IDOK)
        return false;
    paths = dlg.GetPathNames();
    return true;
}

} // namespace qv
