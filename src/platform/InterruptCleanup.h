// Temporary files a process holds beside its outputs, removed when the
// process is interrupted. A writer marks the name of each temporary file it
// is about to make (CTempFileMark) and clears the mark once the file has been
// renamed or removed; the handler installed by InstallInterruptCleanup
// removes every marked file when SIGINT, SIGTERM or SIGHUP arrives and then
// lets the signal end the process as it would have (killed by that signal).
//
// The marks live in a fixed table of atomically claimed slots: marking and
// clearing are safe from any thread, and the handler reads the table without
// allocating or locking. A name too long for a slot, or a mark beyond the
// table's size, is not held (that file is then only removed by its writer).
#pragma once

#include <cstddef>
#include <string>

namespace qv {

class CTempFileMark {
public:
    CTempFileMark() = default;
    ~CTempFileMark() { Clear(); }
    CTempFileMark(const CTempFileMark&) = delete;
    CTempFileMark& operator=(const CTempFileMark&) = delete;

    // Marks the file of this name (relative names are taken from the working
    // folder of now) for removal at an interruption, in place of any file
    // this object marked before; false when it cannot be held.
    bool Mark(const std::string& path);
    // Gives up the mark (the file itself is left alone).
    void Clear();
    bool IsHeld() const { return m_nSlot >= 0; }

private:
    int m_nSlot = -1;
};

// Installs the handler for SIGINT, SIGTERM and SIGHUP, but for a signal the
// process was started ignoring, which stays ignored. The window program and
// qvrun call it at start-up; calling it again changes nothing.
void InstallInterruptCleanup();

// The names marked now, for tests.
std::size_t MarkedTempFileCount();

} // namespace qv
