/*
 * Reads and writes the document's TIN through CTin, and keeps the path, title and modified flag
 * around those calls. New and Open first replace the TIN with a fresh one through DeleteContents,
 * so m_pTin is never null. A failed open swaps in another empty TIN. Saving writes the TIN file
 * and then a points file beside it; each goes through a replace-file object that puts the new file
 * in place only on Commit.
 */
#include "shell/QuorvaneDoc.h"

#include "platform/Interaction.h"
#include "platform/PathName.h"
#include "shell/CommandTable.h"
#include "tin/TinFileIo.h"
#include "platform/RegularFile.h"

#include <cstdio>
#include <filesystem>

namespace qv {

CQuorvaneDoc::CQuorvaneDoc() : m_pTin(std::make_unique<CTin>()) {}
CQuorvaneDoc::~CQuorvaneDoc() = default;

void CQuorvaneDoc::DeleteContents()
{
    // The old TIN is freed here, and any pointer to it from GetTin becomes dangling.
    m_pTin = std::make_unique<CTin>();
}

bool CQuorvaneDoc::OnNewDocument()
{
    DeleteContents();
    m_strPathName.clear();
    m_bModified = false;
    return true;
}

void CQuorvaneDoc::SetPathName(const std::string& strPath)
{
    m_strPathName = strPath;
    // For example, "/data/site.tin" gives the title "site.tin".
    m_strTitle = std::filesystem::path(strPath).filename().string();
}

bool CQuorvaneDoc::OnOpenDocument(const std::string& strPath)
{
    DeleteContents();
    SetStatusText("Reading TIN from " + strPath);
    // A file that cannot be read or holds no triangle leaves no document
    // behind (the reader has said why): the window is not opened, start-up
    // with such a path ends, and pane 0 goes back to its idle text.
    auto fail = [this] {
        m_pTin = std::make_unique<CTin>();
        SetStatusText(kIdleMessage);
        return false;
    };
    std::FILE* fp = qv::OpenRegularFile(strPath, "rb");
    if (!fp) {
        AfxMessageBox("Open file " + strPath + " error!", MB_ICONEXCLAMATION);
        return fail();
    }
    int nRead = 0;
    int nStored = -1;
    {
        CWaitCursor wait;
        // Two passes over the same file: ReadTIN reads it first, and only when that succeeds does
        // StoreTriangle read again from offset 4. nStored stays -1 when either the read or the
        // seek fails, so the check below catches every failing step.
        nRead = m_pTin->ReadTIN(fp);
        if (nRead >= 0) {
            SetStatusText("Done reading TIN.");
            if (std::fseek(fp, 4, SEEK_SET) == 0)
                nStored = m_pTin->StoreTriangle(fp);
        }
    }
    std::fclose(fp);
    // The cursor and status text are set before this point, and the file is closed on every path
    // before fail runs.
    if (nRead < 0 || nStored < 0)
        return fail();
    m_bModified = false;
    return true;
}

bool CQuorvaneDoc::OnSaveDocument(const std::string& strPath)
{
    tinio::CReplaceBinaryFile tinFile;
    std::FILE* fp = tinFile.Open(strPath);
    if (!fp) {
        AfxMessageBox("Write file " + strPath + " error!", MB_ICONEXCLAMATION);
        return false;
    }
    SetStatusText("Writing TIN to " + strPath);
    bool bWritten;
    {
        CWaitCursor wait;
        // Commit runs only after WriteTinStream returns 0, so a partial write never replaces the
        // existing file.
        bWritten = m_pTin->WriteTinStream(fp) == 0 && tinFile.Commit();
    }
    if (!bWritten) {
        // The file stays as it was and the document still differs from it.
        tinFile.Discard();
        AfxMessageBox("Write file " + strPath + " error!", MB_ICONEXCLAMATION);
        return false;
    }
    SetStatusText("Done writing TIN.");
    // The flag is cleared before the points file is written, so a points failure below returns
    // false while the document already counts as saved.
    m_bModified = false;

    // For example, "data/site.v2.tin" gives "data/site.v2_filted.pts".
    const std::string strPts = CutAtLastDotInName(strPath) + "_filted.pts";
    tinio::CReplaceBinaryFile ptsFile;
    fp = ptsFile.Open(strPts);
    if (!fp) {
        AfxMessageBox("Write file " + strPts + " error!", MB_ICONEXCLAMATION);
        return false;
    }
    SetStatusText("Writing Pts to " + strPts);
    {
        CWaitCursor wait;
        bWritten = m_pTin->WritePoints(fp) >= 0 && ptsFile.Commit();
    }
    // Discard leaves any earlier points file untouched.
    if (!bWritten)
        ptsFile.Discard();
    SetStatusText("Done writing PTS.");
    if (!bWritten) {
        AfxMessageBox("Write file " + strPts + " error!", MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}

} // namespace qv
