/*
 * Opens only regular files, refusing pipes, devices, sockets and folders both before and after the
 * open. The path is checked with stat and then opened non-blocking, so a name that has since
 * become a pipe cannot stall the open. The descriptor is checked again with fstat, switched back
 * to blocking mode and only then wrapped in a stdio stream with the caller's mode.
 */
#include "platform/RegularFile.h"

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

bool IsRegularFile(const std::string& strPath)
{
    struct stat st {};
    return !strPath.empty() && ::stat(strPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::FILE* OpenRegularFile(const std::string& strPath, const char* szMode, bool* pbNotRegular)
{
    if (pbNotRegular != nullptr)
        *pbNotRegular = false;
    if (szMode == nullptr || strPath.empty())
        return nullptr;
    int nAccess = 0;
    // The mode is mapped to open flags by hand. Modes that would create or truncate, such as "w"
    // or "a", are refused rather than opened.
    if (std::strcmp(szMode, "r") == 0 || std::strcmp(szMode, "rb") == 0)
        nAccess = O_RDONLY;
    else if (std::strcmp(szMode, "r+") == 0 || std::strcmp(szMode, "r+b") == 0 || std::strcmp(szMode, "rb+") == 0)
        nAccess = O_RDWR;
    else
        return nullptr;
    struct stat st {};
    if (::stat(strPath.c_str(), &st) != 0)
        return nullptr;
    if (!S_ISREG(st.st_mode)) {
        if (pbNotRegular != nullptr)
            *pbNotRegular = true;
        return nullptr;
    }
    // Should the name have become a pipe since, the open does not wait.
    const int fd = ::open(strPath.c_str(), nAccess | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    const bool bRegular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const int nFlags = ::fcntl(fd, F_GETFL);
    // O_NONBLOCK is cleared so later reads on the stream block as usual. If the descriptor is not
    // regular, or the flags cannot be read or set, it is closed.
    if (!bRegular || nFlags < 0 || ::fcntl(fd, F_SETFL, nFlags & ~O_NONBLOCK) != 0) {
        if (pbNotRegular != nullptr)
            *pbNotRegular = !bRegular;
        ::close(fd);
        return nullptr;
    }
    std::FILE* pFile = ::fdopen(fd, szMode);
    if (pFile == nullptr)
        ::close(fd);
    return pFile;
}

} // namespace qv
