/*
 * Turns an ESRI ASCII grid stream into one number per line. CTokenReader splits the stream into
 * white-space separated tokens out of a block buffer that grows when needed. WriteTopazDem takes
 * keyword/value pairs until it meets a token that begins like a number, then reads ncols × nrows
 * values. Header numbers and grid values go through the same strict parser. Output is gathered in
 * a string and flushed in blocks of about 64 KiB, so blocks written before a failure stay in the
 * output.
 */
#include "commands/TopazGrid.h"

#include "platform/CLocale.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

namespace {

// White-space separated tokens of a stream, read in blocks.
class CTokenReader {
public:
    // The buffer starts at 64 KiB. Refill doubles it only when one token fills all of it.
    explicit CTokenReader(std::FILE* fp) : m_fp(fp), m_buffer(1 << 16) {}

    // The next token; false at the end of the stream. The view stays valid
    // until the next call.
    bool Next(std::string_view& token)
    {
        for (;;) {
            while (m_pos < m_end && IsSpace(m_buffer[m_pos]))
                ++m_pos;
            if (m_pos < m_end) {
                std::size_t stop = m_pos;
                while (stop < m_end && !IsSpace(m_buffer[stop]))
                    ++stop;
                // A token that reaches the end of the buffered bytes may go on in the next block.
                // It is returned only when white space follows it or the stream has ended;
                // otherwise it is kept and the buffer is refilled.
                if (stop < m_end || m_bEof) {
                    token = std::string_view(m_buffer.data() + m_pos, stop - m_pos);
                    m_pos = stop;
                    return true;
                }
            } else if (m_bEof) {
                return false;
            }
            if (!Refill())
                return false;
        }
    }

private:
    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

    // Keeps the unread part, reads more; false when nothing is left at all.
    bool Refill()
    {
        const std::size_t keep = m_end - m_pos;
        // keep equal to the buffer size means one unfinished token fills the whole buffer, so
        // doubling leaves room to read the rest of it.
        if (keep == m_buffer.size())
            m_buffer.resize(m_buffer.size() * 2); // a token longer than the block
        std::memmove(m_buffer.data(), m_buffer.data() + m_pos, keep);
        m_pos = 0;
        m_end = keep;
        const std::size_t n = std::fread(m_buffer.data() + m_end, 1, m_buffer.size() - m_end, m_fp);
        m_end += n;
        if (n == 0)
            m_bEof = true;
        // After end of stream, kept bytes still count: Next then returns them as the last token.
        // Only an empty buffer at end of stream reports false.
        return m_end > 0 || !m_bEof;
    }

    std::FILE* m_fp;
    std::vector<char> m_buffer;
    std::size_t m_pos = 0;
    std::size_t m_end = 0;
    bool m_bEof = false;
};

bool ParseNumber(std::string_view t, double& v)
{
    // std::from_chars rejects a leading '+', so it is stripped here. The ptr check rejects any
    // trailing character, e.g. "12a".
    if (!t.empty() && t.front() == '+')
        t.remove_prefix(1);
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

bool ParseCount(std::string_view t, std::int64_t& n)
{
    double v = 0.0;
    // The count must be a whole number from 1 to 2147483647. "!(v >= 1.0)" also rejects NaN. "1e3"
    // gives 1000, and "2.5" is rejected.
    if (!ParseNumber(t, v) || !(v >= 1.0) || !(v <= 2147483647.0) || v != static_cast<double>(std::int64_t(v)))
        return false;
    n = static_cast<std::int64_t>(v);
    return true;
}

bool StartsNumber(std::string_view t)
{
    // Tokens from CTokenReader are never empty, so front() is safe.
    const char c = t.front();
    return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.';
}

std::string Lower(std::string_view t)
{
    std::string s(t);
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

int WriteTopazDem(std::FILE* grid, std::FILE* out)
{
    CTokenReader rd(grid);
    std::int64_t nCols = -1, nRows = -1;
    std::string_view token;
    bool bHaveValue = false;
    while (rd.Next(token)) {
        // The token that starts the values stays in token and is used as value 0 below.
        if (StartsNumber(token)) {
            bHaveValue = true;
            break;
        }
        const std::string key = Lower(token);
        std::string_view value;
        if (!rd.Next(value))
            return -1;
        double v = 0.0;
        if (key == "ncols") {
            if (!ParseCount(value, nCols))
                return -1;
        } else if (key == "nrows") {
            if (!ParseCount(value, nRows))
                return -1;
        } else if (key == "xllcorner" || key == "xllcenter" || key == "yllcorner" || key == "yllcenter" ||
                   key == "cellsize" || key == "nodata_value") {
            if (!ParseNumber(value, v))
                return -1;
        } else {
            // Any keyword not listed ends the read with -1.
            return -1;
        }
    }
    if (nCols < 1 || nRows < 1)
        return -1;

    std::string buffer;
    buffer.reserve((1 << 16) + 400);
    // Both counts are capped at 2147483647, so their product stays well inside int64.
    const std::int64_t total = nCols * nRows;
    for (std::int64_t i = 0; i < total; ++i) {
        if (i > 0 && !rd.Next(token))
            return -2;
        // With no value token seen, the header ran to the end of the stream: there are no values.
        if (i == 0 && !bHaveValue)
            return -2;
        double v = 0.0;
        if (!ParseNumber(token, v))
            return -2;
        AppendFixedC(buffer, v, 6);
        buffer += '\n';
        // The buffer is flushed once it passes 64 KiB, so its reserve of 64 KiB plus 400 bytes
        // covers the last line appended.
        if (buffer.size() >= (1 << 16)) {
            if (std::fwrite(buffer.data(), 1, buffer.size(), out) != buffer.size())
                return -3;
            buffer.clear();
        }
    }
    if (std::fwrite(buffer.data(), 1, buffer.size(), out) != buffer.size())
        return -3;
    return 1;
}

} // namespace qv
