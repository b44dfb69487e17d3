// Reading numbers from text the way a C scanf format reads them, in the C
// locale whatever the process locale, one directive at a time: a white-space
// directive, an ordinary character, "%d" and "%lf". The text lists of the
// program (match pairs, region matches, text points) are read with formats
// such as "%d, %lf, %lf"; CTextScanner gives the same consumption of the
// input without scanf's undefined cases:
//   - "%d" fails (nothing stored) for a value outside the 32-bit range;
//   - "%lf" takes decimal numbers only ([sign] digits [. digits] [e [sign]
//     digits]) and fails for one that is not finite ("1e999"), for "inf",
//     "nan" and hexadecimal forms, and for one longer than 511 characters.
// Each conversion looks ahead by one character, as scanf does, so a number
// stops at the first character that cannot continue it ("4.0" read by "%d"
// gives 4 and leaves ".0").
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace qv {

class CTextScanner {
public:
    // Reads from the stream's position; the stream stays open.
    explicit CTextScanner(std::FILE* fp) : m_fp(fp) {}
    // Reads a piece of text (kept by the caller while the scanner is used).
    explicit CTextScanner(std::string_view text) : m_text(text) {}

    // A white-space directive: skips blanks, tabs, line ends ('\r' too),
    // vertical tabs and form feeds.
    void SkipSpace();
    // An ordinary character of a format: consumed when it comes next; false
    // (nothing consumed) otherwise.
    bool Literal(char c);
    // "%d": white space, then an optional sign and decimal digits. False
    // when no integer in the int32 range could be read (the characters that
    // were looked at are consumed, as scanf consumes them).
    bool Int(std::int32_t* pValue);
    // "%lf": white space, then a finite decimal number; false otherwise.
    bool Double(double* pValue);
    // "%s": white space, then a word (the characters up to the next white
    // space). False, *pWord untouched, at the end of the input, for a word
    // longer than nMax characters or one holding a NUL byte; the word is
    // consumed all the same, as scanf consumes it.
    bool Word(std::string* pWord, std::size_t nMax);
    // Consumes the rest of the current line through its '\n' (or to the end).
    void SkipLine();
    // Skips white space other than '\n'; true when more of the line follows
    // (neither a line end nor the end of the input comes next). Readers of
    // line records use it to refuse a line that ends before its values.
    bool SkipBlanksInLine();
    // Skips white space; true when the input has ended.
    bool AtEnd();
    // True when the input has ended right here (nothing skipped).
    bool NextIsEnd();
    // The line of the next character, counted from 1 at the scanner's
    // start: the line ends read so far, plus one.
    std::int64_t Line() const { return m_nLineEnds + 1; }

private:
    int Get();
    void Unget(int c);

    std::FILE* m_fp = nullptr;
    std::string_view m_text;
    std::size_t m_nPos = 0;
    std::int64_t m_nLineEnds = 0;
};

// The separator conversion of a list read with a format built from its
// first line: ",%lf" (a comma right after the previous value, blanks allowed
// after it) or " %lf" (values separated by white space).
enum class ETextSeparator { Comma, Blank };

// One record of the format "%d" followed by nSeparators separator
// conversions. The first nStore of the numbers after the integer go to
// pValues; further ones are read into scratch and dropped. Returns the
// number of conversions made, the integer counted (0 when the integer could
// not be read; the reading then ends).
int ScanIdRecord(CTextScanner& in, ETextSeparator sep, int nSeparators, std::int32_t* pId, double* pValues, int nStore);
// One record of "%lf" followed by nSeparators separator conversions; the
// first nStore numbers go to pValues. The number of conversions made.
int ScanRecord(CTextScanner& in, ETextSeparator sep, int nSeparators, double* pValues, int nStore);

// Whether a line reads as "%lf,%lf" (two numbers joined by a comma right
// after the first; blanks may follow the comma).
bool ScansAsNumberCommaNumber(std::string_view line);
// Whether a line reads as "%d, %lf".
bool ScansAsIntCommaNumber(std::string_view line);

// Reads one line (through its '\n') and keeps its first nKeep characters,
// the '\n' not included; the rest of a longer line is read and dropped. False
// at the end of the stream (nothing read).
bool ReadLine(std::FILE* fp, std::string* pLine, std::size_t nKeep);

} // namespace qv
