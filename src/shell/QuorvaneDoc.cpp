#include "shell/QuorvaneDoc.h"

#include "platform/Interaction.h"

#include <cstdio>
#include <filesystem>

namespace qv {

CQuorvaneDoc::CQuorvaneDoc() : m_pTin(std::make_unique<CTin>()) {}
CQuorvaneDoc::~CQuorvaneDoc() = default;

void CQuorvaneDoc::DeleteContents()
{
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
    int nRead = 0;
    {
        CWaitCursor wait;
        nRead = m_pTin->ReadTIN(fp);
        if (nRead >= 0) {
            SetStatusText("Done reading TIN.");
            if (std::fseek(fp, 4, SEEK_SET) != 0 || m_pTin->StoreTriangle(fp) < 0)
                m_pTin = std::make_unique<CTin>(); // nothing to show: an empty TIN
        }
    }
    std::fclose(fp);
    // A file whose triangles cannot be read leaves no document behind (the
    // reader has said why): the window is not opened and start-up with such
    // a path ends.
    if (nRead < 0) {
        m_pTin = std::make_unique<CTin>();
        return false;
    }
    m_bModified = false;
    return true;
}

} // namespace qv
