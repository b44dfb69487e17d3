#include "shell/QuorvaneDoc.h"

#include "platform/Interaction.h"

#include <filesystem>

namespace qv {

CQuorvaneDoc::CQuorvaneDoc() = default;
CQuorvaneDoc::~CQuorvaneDoc() = default;

void CQuorvaneDoc::DeleteContents()
{
    m_pTin.reset();
    m_nTriangles = 0;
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
    m_strTitle = std::filesystem::path(strPath).filename().string();
}

bool CQuorvaneDoc::OnOpenDocument(const std::string& strPath)
{
    DeleteContents();
    SetStatusText("Reading TIN from " + strPath);
    std::FILE* fp = std::fopen(strPath.c_str(), "rb");
    if (!fp) {
        AfxMessageBox("Open file " + strPath + " error!", MB_ICONEXCLAMATION);
        return false;
    }
    int nResult = 0;
    {
        CWaitCursor wait;
        std::shared_ptr<CTin> pTin;
        nResult = ReadTinDocumentFile(strPath, fp, pTin);
        if (nResult >= 0) {
            m_pTin = std::move(pTin);
            m_nTriangles = nResult;
        }
    }
    std::fclose(fp);
    // A file that could not be read leaves no document behind: the window
    // is not opened and start-up with such a path ends.
    if (nResult < 0)
        return false;
    m_bModified = false;
    return true;
}

} // namespace qv
