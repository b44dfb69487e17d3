// A text file that replaces its target only once it has been written whole:
// the content goes to a temporary file beside the target, which is renamed
// over it by Commit(). Dropping the object without Commit() leaves the
// target as it was.
#pragma once

#include "platform/AtomicReplace.h"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

class CReplaceFile {
public:
    CReplaceFile() = default;
    ~CReplaceFile();
    CReplaceFile(const CReplaceFile&) = delete;
    CReplaceFile& operator=(const CReplaceFile&) = delete;

    // Creates the temporary file beside path; false when it cannot.
    bool Open(const char* path);
    bool IsOpen() const { return m_fp != nullptr; }

    void Write(std::string_view text);
    // Writes and empties the buffer once it has grown large.
    void WriteBuffered(std::string& buf)
    {
        if (buf.size() >= (1u << 16)) {
            Write(buf);
            buf.clear();
        }
    }

    // Flushes, closes and renames over the target; false (target kept)
    // when any write failed.
    bool Commit();
    // Closes and removes the temporary file.
    void Discard();

private:
    std::unique_ptr<qv::CAtomicReplace> m_pFile;
    std::FILE* m_fp = nullptr;
    bool m_bFailed = false;
};

// Appends v formatted as printf's "%.<prec>f" in the C locale.
void AppendFixed(std::string& out, double v, int prec);
