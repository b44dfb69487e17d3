// A text file written through the replace-on-commit writer in blocks: an
// existing file of the name is only replaced once the whole text is out.
#pragma once

#include <string>
#include <string_view>

#include "platform/AtomicReplace.h"

namespace qv {

class CGeomTextWriter {
public:
    explicit CGeomTextWriter(const std::string& path);
    CGeomTextWriter(const CGeomTextWriter&) = delete;
    CGeomTextWriter& operator=(const CGeomTextWriter&) = delete;

    // False when the file cannot be created.
    bool Open();
    CGeomTextWriter& Put(std::string_view text);
    CGeomTextWriter& Put(char c);
    // An integer in decimal.
    CGeomTextWriter& Int(long long v);
    // A double with at most 15 significant digits in the general form
    // (12, -1, 0.5, 1e+20), as printf's "%.15g" in the C locale.
    CGeomTextWriter& Num(double v);
    // A double in the dump form: 15 significant digits, a whole number
    // keeping its decimal point ("3.").
    CGeomTextWriter& DumpNum(double v);
    // Writes what is left and replaces the file; false (the old file left
    // as it was) when anything failed.
    bool Commit();

private:
    void Flush();
    CAtomicReplace m_file;
    std::string m_buffer;
    bool m_bOk = false;
};

} // namespace qv
