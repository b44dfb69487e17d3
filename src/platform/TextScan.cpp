/*
 * Reads numbers and words from a FILE stream or an in-memory text the way scanf consumes them. Get
 * and Unget hand out and give back one character. Each reader first skips white space, then
 * converts, and ReadInt and ReadDouble leave the first unread character in c for the caller to
 * give back. m_nLineEnds grows only where a '\n' is actually consumed, so Line() names the line of
 * the next character. ScanLineRow reads one list row on top of the same conversions, and the free
 * functions check single lines and compose the messages shown when a list's reading stops.
 */
#include "platform/TextScan.h"

#include "platform/CLocale.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sys/types.h>
#include <utility>

namespace qv {
namespace {

// A number longer than this is none of the program's ("%f" of the largest
// double has 316 characters).
constexpr std::size_t kMaxNumber = 511;

bool IsSpace(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// White space that does not end a line.
bool IsBlankInLine(int c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool IsDigit(int c)
{
    return c >= '0' && c <= '9';
}

} // namespace

int CTextScanner::Get()
{
    if (m_fp)
        return getc_unlocked(m_fp);
    // Bytes come back as unsigned char, so a 0xFF byte is never mistaken for EOF. Unget's --m_nPos
    // is right only because the character given back is the one just read.
    return m_nPos < m_text.size() ? static_cast<unsigned char>(m_text[m_nPos++]) : EOF;
}

// Line ends are counted where they are consumed: only the white-space skips
// and SkipLine keep one; every other reader gives back the character that
// ends it.
void CTextScanner::Unget(int c)
{
    // EOF was never read as a character, so giving it back must change nothing; decrementing
    // m_nPos here would re-read the last character.
    if (c == EOF)
        return;
    if (m_fp)
        std::ungetc(c, m_fp);
    else
        --m_nPos;
}

void CTextScanner::SkipSpace()
{
    int c;
    // Each '\n' skipped here is counted, which is what moves Line() forward.
    while (IsSpace(c = Get()))
        m_nLineEnds += c == '\n';
    Unget(c);
}

bool CTextScanner::Literal(char ch)
{
    const int c = Get();
    if (c == static_cast<unsigned char>(ch))
        return true;
    Unget(c);
    return false;
}

bool CTextScanner::Word(std::string* pWord, std::size_t nMax)
{
    SkipSpace();
    std::string word;
    bool bBad = false;
    int c;
    for (c = Get(); c != EOF && !IsSpace(c); c = Get()) {
        // An overlong word, or one holding a NUL, still has all its characters consumed; only the
        // result is refused.
        if (c == '\0' || word.size() >= nMax)
            bBad = true;
        else
            word.push_back(static_cast<char>(c));
    }
    Unget(c);
    if (bBad || word.empty())
        return false;
    *pWord = std::move(word);
    return true;
}

void CTextScanner::SkipLine()
{
    int c;
    while ((c = Get()) != EOF && c != '\n')
        ;
    // Reaching EOF without a '\n' adds no line end.
    m_nLineEnds += c == '\n';
}

bool CTextScanner::SkipBlanksInLine()
{
    int c;
    // The '\n' test comes first, so a line end stops the loop and is given back uncounted, for
    // SkipLine or ScanLineRow to consume and count.
    while ((c = Get()) != '\n' && IsSpace(c))
        ;
    Unget(c);
    return c != '\n' && c != EOF;
}

bool CTextScanner::AtEnd()
{
    int c;
    while (IsSpace(c = Get()))
        m_nLineEnds += c == '\n';
    Unget(c);
    return c == EOF;
}

bool CTextScanner::NextIsEnd()
{
    // Unlike AtEnd, nothing is skipped, so a trailing blank makes this false.
    const int c = Get();
    if (c == EOF)
        return true;
    Unget(c);
    return false;
}

bool CTextScanner::Int(std::int32_t* pValue)
{
    SkipSpace();
    int c = Get();
    // After "-x" the sign stays consumed and only 'x' is given back.
    const bool ok = ReadInt(c, pValue);
    Unget(c);
    return ok;
}

bool CTextScanner::Double(double* pValue)
{
    SkipSpace();
    int c = Get();
    const bool ok = ReadDouble(c, pValue);
    Unget(c);
    return ok;
}

bool CTextScanner::ReadInt(int& c, std::int32_t* pValue)
{
    bool bNegative = false;
    if (c == '+' || c == '-') {
        bNegative = c == '-';
        c = Get();
    }
    if (!IsDigit(c))
        return false;
    std::int64_t v = 0;
    bool bOverflow = false;
    for (; IsDigit(c); c = Get()) {
        if (!bOverflow) {
            v = v * 10 + (c - '0');
            // Accumulation stops once v passes 2147483648, the magnitude of the int32 minimum, so
            // a long run of digits cannot overflow v; the rest are still consumed. "-2147483648"
            // is accepted, while "2147483648" fails the range check below.
            bOverflow = v > 2147483648LL;
        }
    }
    if (bNegative)
        v = -v;
    if (bOverflow || v > 2147483647LL || v < -2147483648LL)
        return false;
    *pValue = static_cast<std::int32_t>(v);
    return true;
}

bool CTextScanner::ReadDouble(int& c, double* pValue)
{
    char buf[kMaxNumber + 1];
    std::size_t n = 0;
    bool bTooLong = false;
    auto keep = [&](int ch) {
        // Characters past kMaxNumber are still consumed but not stored; bTooLong then refuses the
        // whole number.
        if (n < kMaxNumber)
            buf[n++] = static_cast<char>(ch);
        else
            bTooLong = true;
    };
    if (c == '+' || c == '-') {
        keep(c);
        c = Get();
    }
    int nDigits = 0;
    for (; IsDigit(c); c = Get(), ++nDigits)
        keep(c);
    if (c == '.') {
        keep(c);
        for (c = Get(); IsDigit(c); c = Get(), ++nDigits)
            keep(c);
    }
    // nDigits counts digits on both sides of the point, so "." or "-" alone is no number, while
    // ".5" and "5." are.
    if (nDigits == 0)
        return false;
    const std::size_t nMantissa = n;
    // For "2ex" the 'e' is consumed and 'x' is left in c, but the value read is 2, because n falls
    // back to nMantissa.
    if (c == 'e' || c == 'E') {
        keep(c);
        c = Get();
        if (c == '+' || c == '-') {
            keep(c);
            c = Get();
        }
        int nExponent = 0;
        for (; IsDigit(c); c = Get(), ++nExponent)
            keep(c);
        // An exponent mark without digits ends the number before it.
        if (nExponent == 0 && !bTooLong)
            n = nMantissa;
    }
    if (bTooLong)
        return false;
    // The text is a decimal number: from_chars reads it exactly (and in no
    // locale); values beyond the double range go through strtod, which
    // gives 0 or a denormal for a tiny one and infinity for a huge one.
    const char* pBegin = buf[0] == '+' ? buf + 1 : buf;
    double v = 0.0;
    // from_chars rejects a leading '+', hence pBegin skips it; the result must cover all n kept
    // characters.
    const auto r = std::from_chars(pBegin, buf + n, v);
    if (r.ec == std::errc::result_out_of_range) {
        // buf holds kMaxNumber + 1 bytes and n is at most kMaxNumber, so the terminator always
        // fits.
        buf[n] = '\0';
        const char* pEnd = nullptr;
        if (!ParseDoubleC(buf, v, &pEnd) || pEnd != buf + n)
            return false;
    } else if (r.ec != std::errc() || r.ptr != buf + n) {
        return false;
    }
    // An overflowing value comes back infinite from the fallback and fails here, while an
    // underflowing one is kept.
    if (!std::isfinite(v))
        return false;
    *pValue = v;
    return true;
}

CLineRow CTextScanner::ScanLineRow(ETextSeparator sep, int nWanted, std::int32_t* pId, double* pValues)
{
    CLineRow row;
    int c = Get();
    double* pNext = pValues;
    // Only the ReadDouble branch advances pNext, so after an id the first value still lands in
    // pValues[0].
    if (!(pId ? ReadInt(c, pId) : ReadDouble(c, pNext++))) {
        Unget(c);
        row.bRow = false;
        return row;
    }
    row.nValues = 1;
    for (;;) {
        // A number ends at a blank, a comma or the line's end.
        if (!IsBlankInLine(c) && c != ',' && c != '\n' && c != EOF) {
            Unget(c);
            row.bRow = false;
            return row;
        }
        // Blanks after a number are skipped before deciding, so trailing blanks before the line
        // end still leave a whole row.
        while (IsBlankInLine(c))
            c = Get();
        if (c == '\n' || c == EOF)
            break;
        // With nWanted 3, the line "1, 2, 3, 4" sets bMore at the '4', while "1,2,3 ," leaves it
        // false.
        if (row.nValues >= nWanted) {
            // The rest of the line is not read; separators alone end a
            // whole row.
            for (; c != '\n' && c != EOF; c = Get())
                row.bMore = row.bMore || (!IsBlankInLine(c) && c != ',');
            break;
        }
        if (sep == ETextSeparator::Comma) {
            // In comma mode the blank skip above already passed the blanks before the comma, so "1
            // , 2" reads. In blank mode a comma reaches ReadDouble and fails, so "1,2" is no row.
            if (c != ',') {
                Unget(c);
                row.bRow = false;
                return row;
            }
            for (c = Get(); IsBlankInLine(c);)
                c = Get();
            // A comma followed only by blanks ends the row, so a trailing separator is allowed.
            if (c == '\n' || c == EOF)
                break;
        }
        if (!ReadDouble(c, pNext++)) {
            Unget(c);
            row.bRow = false;
            return row;
        }
        ++row.nValues;
    }
    // Only this successful path counts the consumed '\n'; a line that is no row leaves the scanner
    // inside it with nothing counted.
    m_nLineEnds += c == '\n';
    return row;
}

bool ScansAsNumberCommaNumber(std::string_view line)
{
    CTextScanner in(line);
    double a = 0.0, b = 0.0;
    // Literal needs the comma right after the first number, while the second Double skips blanks,
    // so "1 ,2" fails and "1, 2" passes.
    return in.Double(&a) && in.Literal(',') && in.Double(&b);
}

bool ScansAsIntCommaNumber(std::string_view line)
{
    CTextScanner in(line);
    std::int32_t a = 0;
    double b = 0.0;
    return in.Int(&a) && in.Literal(',') && in.Double(&b);
}

bool ReadLine(std::FILE* fp, std::string* pLine, std::size_t nKeep)
{
    pLine->clear();
    int c = getc_unlocked(fp);
    if (c == EOF)
        return false;
    // Characters past nKeep are read and dropped, so the stream ends up after the line. An empty
    // line still returns true; only EOF at the start gives false.
    for (; c != EOF && c != '\n'; c = getc_unlocked(fp))
        if (pLine->size() < nKeep)
            pLine->push_back(static_cast<char>(c));
    return true;
}

std::string LineTextAt(std::FILE* fp, std::int64_t nStart, std::int64_t nLine, std::size_t nKeep)
{
    std::string line;
    if (nStart < 0 || nLine < 1 || ::fseeko(fp, static_cast<off_t>(nStart), SEEK_SET) != 0)
        return line;
    // The lines before nLine are read and dropped; running out of lines before nLine gives an
    // empty text.
    for (std::int64_t i = 1; i <= nLine; ++i)
        if (!ReadLine(fp, &line, nKeep))
            return std::string();
    // Every '\r' is removed, not only one ending the line.
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    return line;
}

std::string QuotedLine(const std::string& text)
{
    constexpr std::size_t kShown = 80;
    std::string q = "\"";
    for (std::size_t i = 0; i < text.size() && i < kShown; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Tabs are kept and other control bytes and DEL become '?'; bytes 0x80 and above pass
        // through unchanged.
        q += (c < 0x20 && c != '\t') || c == 0x7f ? '?' : static_cast<char>(c);
    }
    if (text.size() > kShown)
        q += "...";
    return q + "\"";
}

std::string ReadingStoppedText(const std::string& path, const CListStop& stop, const std::string& row)
{
    return "Reading " + path + " stopped at line " + std::to_string(stop.nLine) + ", which is not " + row + ": " +
           QuotedLine(stop.strText);
}

std::string IdListStoppedText(const std::string& path, const CListStop& stop, std::size_t nRead, const char* pszItem)
{
    const std::string row = std::string("a row of a whole-number id and numbers separated by ") +
                            (stop.sep == ETextSeparator::Comma ? "commas" : "blanks or tabs");
    std::string text = ReadingStoppedText(path, stop, row) + ".";
    // With nRead 3 and pszItem "pair" this ends "The 3 pairs read before it were used; ..."; with
    // nRead 1, "The 1 pair read before it was used; ...".
    if (nRead == 0)
        return text + " No " + pszItem + " was read before it.";
    return text + " The " + std::to_string(nRead) + " " + pszItem +
           (nRead == 1 ? " read before it was" : "s read before it were") + " used; the rest of the list was not read.";
}

} // namespace qv
