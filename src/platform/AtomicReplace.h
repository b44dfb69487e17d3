// Writing a file so that an existing file of that name is only replaced once
// the new content is complete: the content goes to a temporary file beside
// the target, which is renamed over the target on Commit. Without Commit the
// temporary file is removed and the target is left as it was. The temporary
// file is marked for removal should the process be interrupted meanwhile
// (InterruptCleanup.h).
#pragma once

#include "platform/InterruptCleanup.h"

#include <cstdio>
#include <string>

namespace qv {

class CAtomicReplace {
public:
    explicit CAtomicReplace(std::string strTarget);
    ~CAtomicReplace();
    CAtomicReplace(const CAtomicReplace&) = delete;
    CAtomicReplace& operator=(const CAtomicReplace&) = delete;

    // Reserves a new temporary file in the target's folder; false when it
    // cannot be created (no such folder, no permission ...).
    bool Create();
    // A binary stream on the temporary file (owned by this object), or null.
    std::FILE* Stream();
    // Closes this object's handle without removing the file, so another
    // writer (GDAL) can write the temporary file by its path.
    void ReleaseHandle();
    const std::string& TempPath() const { return m_strTemp; }

    // Flushes and closes the stream (when one was opened), then renames the
    // temporary file over the target. False, with the temporary file
    // removed, when any of that fails.
    bool Commit();
    // Removes the temporary file.
    void Abort();

private:
    std::string m_strTarget;
    std::string m_strTemp;
    int m_fd = -1;
    std::FILE* m_pFile = nullptr;
    bool m_bPending = false;
    CTempFileMark m_mark;
};

} // namespace qv
