// Writing a file so that an existing file of that name is only replaced once
// the new content is complete: the content goes to a temporary file beside
// the target, which is renamed over the target on Commit. Without Commit the
// temporary file is removed and the target is left as it was. The temporary
// file is marked for removal should the process be interrupted meanwhile
// (InterruptCleanup.h).
//
// A target may have a side file that belongs to it alone (GDAL keeps what a
// GeoTIFF's own keys cannot hold in "<name>.aux.xml"): the temporary file's
// side file, made by whoever writes the temporary file, is marked for
// removal too, goes with the temporary file to the target's name on Commit,
// and replaces the target's earlier side file, which is removed when the
// new file comes without one.
#pragma once

#include "platform/InterruptCleanup.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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
    // Names the target's side file: the target's path plus strSuffix
    // (".aux.xml"). From then on (or from Create) the temporary file's side
    // file, TempPath() + strSuffix, is marked for removal at an
    // interruption. Commit renames it over the target's side file after the
    // target is in place, or removes the target's side file when there is no
    // such file, so that an earlier file's side file never outlives it;
    // Abort removes it and leaves the target's side file alone.
    void SetSideFileSuffix(std::string strSuffix);

    // Flushes and closes the stream (when one was opened), then renames the
    // temporary file over the target, and its side file as told above.
    // False, with the temporary file removed, when any of that fails (when
    // only the side file's step fails, the target is the new file and has
    // no side file). With a side file named, the interruption signals are
    // held on this thread until the target and its side file are in place.
    bool Commit();
    // Removes the temporary file (and its side file).
    void Abort();

private:
    // Marks the temporary file's side file while the temporary file exists.
    void MarkSideFile();
    // The side file's step of Commit, once the target is in place.
    bool CommitSideFile();

    std::string m_strTarget;
    std::string m_strTemp;
    int m_fd = -1;
    std::FILE* m_pFile = nullptr;
    bool m_bPending = false;
    CTempFileMark m_mark;
    std::string m_strSideSuffix;
    CTempFileMark m_sideMark;
};

// Files replaced together, the outputs of one run: each is written under a
// temporary name beside its target (TempFor; a writer may itself replace
// that file by rename), and Commit renames them over their targets at the
// end. Without Commit every temporary file is removed and every target is
// left as it was.
class CAtomicReplaceSet {
public:
    CAtomicReplaceSet() = default;
    ~CAtomicReplaceSet() { Abort(); }
    CAtomicReplaceSet(const CAtomicReplaceSet&) = delete;
    CAtomicReplaceSet& operator=(const CAtomicReplaceSet&) = delete;

    // The temporary file that stands for strTarget until Commit, made empty
    // (the same one for a target named again); empty when it cannot be made.
    std::string TempFor(const std::string& strTarget);
    // Removes the temporary file of strTarget, which then stays as it was.
    void Drop(const std::string& strTarget);
    // Renames every temporary file over its target, in the order first
    // named. False when one cannot be: *pFailed (when given) names its
    // target, the targets renamed before it stay replaced and the other
    // temporary files are removed.
    bool Commit(std::string* pFailed = nullptr);
    // Removes every temporary file.
    void Abort();

private:
    struct CFile {
        std::string strTarget;
        std::unique_ptr<CAtomicReplace> pFile;
    };
    std::vector<CFile> m_files;
};

} // namespace qv
