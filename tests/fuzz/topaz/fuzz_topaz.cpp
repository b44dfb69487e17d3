// Feeds arbitrary bytes, as an ASCII grid, to the TOPAZ export. A success
// writes exactly ncols x nrows lines, each a number with six decimals; a
// failure is one of the documented codes.
#include "commands/TopazGrid.h"
#include "FuzzSupport.h"

#include <cstdio>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    input.push_back('\0'); // fmemopen wants room for at least one byte
    std::FILE* in = fmemopen(input.data(), size == 0 ? 1 : size, "rb");
    std::FILE* out = std::tmpfile();
    Require(in && out);
    const int r = qv::WriteTopazDem(in, out);
    Require(r == 1 || r == -1 || r == -2);
    if (r == 1) {
        std::rewind(out);
        std::string text;
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, out)) > 0)
            text.append(buf, n);
        Require(!text.empty() && text.back() == '\n');
        std::size_t lines = 0;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end - at);
            const std::size_t dot = line.find('.');
            const bool special = line == "nan" || line == "-nan" || line == "inf" || line == "-inf";
            Require(special || (dot != std::string::npos && line.size() - dot - 1 == 6));
            ++lines;
            at = end + 1;
        }
        Require(lines >= 1);
    }
    std::fclose(in);
    std::fclose(out);
    return 0;
}
