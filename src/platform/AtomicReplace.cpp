#include "platform/AtomicReplace.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace qv {

namespace {

std::atomic<unsigned> s_nCounter{0};

} // namespace

CAtomicReplace::CAtomicReplace(std::string strTarget)
    : m_strTarget(std::move(strTarget))
{
}

CAtomicReplace::~CAtomicReplace()
{
    Abort();
}

bool CAtomicReplace::Create()
{
    Abort();
    if (m_strTarget.empty())
        return false;
    // An existing target is replaced only when it could have been written in
    // place; a symbolic link keeps pointing at the file it names, which is
    // the one replaced.
    struct stat st {};
    bool bExists = false;
    mode_t mode = 0;
    if (::lstat(m_strTarget.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            char* pszReal = ::realpath(m_strTarget.c_str(), nullptr);
            if (pszReal != nullptr) {
                m_strTarget = pszReal;
                std::free(pszReal);
            }
        }
        if (::access(m_strTarget.c_str(), W_OK) != 0 && errno != ENOENT)
            return false;
        struct stat stTarget {};
        if (::stat(m_strTarget.c_str(), &stTarget) == 0) {
            bExists = true;
            mode = stTarget.st_mode & 07777;
        }
    }
    // The temporary name lies in the target's folder (so the rename stays on
    // one file system) and is hidden: "." + file name + a unique tail.
    const std::size_t nSlash = m_strTarget.rfind('/');
    const std::string strDir = nSlash == std::string::npos ? std::string() : m_strTarget.substr(0, nSlash + 1);
    const std::string strName = nSlash == std::string::npos ? m_strTarget : m_strTarget.substr(nSlash + 1);
    if (strName.empty())
        return false;
    for (int nTry = 0; nTry < 100; ++nTry) {
        std::string strTemp = strDir + "." + strName + ".qvtmp" + std::to_string(static_cast<long>(getpid())) + "-"
                              + std::to_string(s_nCounter.fetch_add(1));
        // Marked before it exists, so that no interruption finds it unmarked.
        m_mark.Mark(strTemp);
        const int fd = ::open(strTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // The new file keeps the permissions of the one it replaces.
            if (bExists)
                (void)::fchmod(fd, mode);
            m_fd = fd;
            m_strTemp = std::move(strTemp);
            m_bPending = true;
            MarkSideFile();
            return true;
        }
        const int nError = errno;
        m_mark.Clear();
        if (nError != EEXIST)
            return false;
    }
    return false;
}

std::FILE* CAtomicReplace::Stream()
{
    if (m_pFile == nullptr && m_fd >= 0) {
        m_pFile = ::fdopen(m_fd, "wb");
        if (m_pFile != nullptr)
            m_fd = -1;
    }
    return m_pFile;
}

void CAtomicReplace::ReleaseHandle()
{
    if (m_pFile != nullptr) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void CAtomicReplace::SetSideFileSuffix(std::string strSuffix)
{
    m_strSideSuffix = std::move(strSuffix);
    MarkSideFile();
}

void CAtomicReplace::MarkSideFile()
{
    // Marked before another writer can make it.
    if (m_bPending && !m_strSideSuffix.empty())
        m_sideMark.Mark(m_strTemp + m_strSideSuffix);
    else
        m_sideMark.Clear();
}

bool CAtomicReplace::CommitSideFile()
{
    const std::string strTempSide = m_strTemp + m_strSideSuffix;
    const std::string strTargetSide = m_strTarget + m_strSideSuffix;
    struct stat st {};
    if (::lstat(strTempSide.c_str(), &st) == 0) {
        if (std::rename(strTempSide.c_str(), strTargetSide.c_str()) == 0)
            return true;
        // The new file's side file could not follow it; the earlier file's
        // must not describe it instead.
        std::remove(strTempSide.c_str());
        (void)::unlink(strTargetSide.c_str());
        return false;
    }
    // The new file has none: the earlier file's goes with that file.
    return ::unlink(strTargetSide.c_str()) == 0 || errno == ENOENT;
}

bool CAtomicReplace::Commit()
{
    if (!m_bPending)
        return false;
    bool bOk = true;
    if (m_pFile != nullptr) {
        bOk = std::fflush(m_pFile) == 0 && std::ferror(m_pFile) == 0;
        bOk = std::fclose(m_pFile) == 0 && bOk;
        m_pFile = nullptr;
    }
    if (m_fd >= 0) {
        bOk = ::close(m_fd) == 0 && bOk;
        m_fd = -1;
    }
    // A target and its side file are replaced together: an interruption
    // that comes meanwhile is held until both are in place (the handler
    // would remove the temporary side file and leave the new file with the
    // earlier one's).
    const bool bSide = !m_strSideSuffix.empty();
    sigset_t held, previous;
    bool bHeld = false;
    if (bOk && bSide) {
        sigemptyset(&held);
        for (const int nSignal : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&held, nSignal);
        bHeld = ::pthread_sigmask(SIG_BLOCK, &held, &previous) == 0;
    }
    if (bOk)
        bOk = std::rename(m_strTemp.c_str(), m_strTarget.c_str()) == 0;
    if (bOk) {
        m_bPending = false;
        m_mark.Clear();
        if (bSide)
            bOk = CommitSideFile();
        m_sideMark.Clear();
        m_strTemp.clear();
    } else {
        Abort();
    }
    if (bHeld)
        (void)::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return bOk;
}

void CAtomicReplace::Abort()
{
    ReleaseHandle();
    if (m_bPending) {
        std::remove(m_strTemp.c_str());
        if (!m_strSideSuffix.empty())
            std::remove((m_strTemp + m_strSideSuffix).c_str());
        m_bPending = false;
    }
    m_mark.Clear();
    m_sideMark.Clear();
    m_strTemp.clear();
}

std::string CAtomicReplaceSet::TempFor(const std::string& strTarget)
{
    for (const CFile& f : m_files)
        if (f.strTarget == strTarget)
            return f.pFile->TempPath();
    auto pFile = std::make_unique<CAtomicReplace>(strTarget);
    if (!pFile->Create())
        return {};
    pFile->ReleaseHandle();
    m_files.push_back({strTarget, std::move(pFile)});
    return m_files.back().pFile->TempPath();
}

void CAtomicReplaceSet::Drop(const std::string& strTarget)
{
    for (auto it = m_files.begin(); it != m_files.end(); ++it) {
        if (it->strTarget == strTarget) {
            it->pFile->Abort();
            m_files.erase(it);
            return;
        }
    }
}

bool CAtomicReplaceSet::Commit(std::string* pFailed)
{
    for (CFile& f : m_files) {
        if (!f.pFile->Commit()) {
            if (pFailed != nullptr)
                *pFailed = f.strTarget;
            Abort();
            return false;
        }
    }
    m_files.clear();
    return true;
}

void CAtomicReplaceSet::Abort()
{
    for (CFile& f : m_files)
        f.pFile->Abort();
    m_files.clear();
}

} // namespace qv
