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
// gives 4 and leaves ".0"). The point and match-pair lists are read a line
// a row (ScanLineRow): their separators never cross a line end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace qv {

// The separator of a list, chosen from its first row: a comma (blanks
// allowed around it) or blanks and tabs.
enum class ETextSeparator { Comma, Blank };

// What one line of a list gave as a row (CTextScanner::ScanLineRow).
struct CLineRow {
    int nValues = 0;    // the numbers read, an id counted
    bool bMore = false; // more followed the numbers wanted: not read
    bool bRow = true;   // false: the line is not a row of numbers
};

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
    // One line as a row of a list: a number ("%d" into *pId when pId is
    // given, else "%lf"), then further numbers, each after the separator
    // (a comma, or blanks and tabs), until nWanted numbers are read (the id
    // counted) or the line ends (a separator may end it). The "%lf" numbers
    // go to pValues in order, nWanted at most (nWanted - 1 after an id);
    // those of a line that is no row may be partly stored. A number must
    // end at a blank, a tab, a comma or the line end. What follows the
    // numbers wanted is not read: anything but blanks and commas there
    // sets bMore.
    // The line is consumed through its '\n'. A line that does not begin
    // with a number, or holds anything else where a number or a separator
    // stands ("nan", ";", "2.5" as an id), is no row: bRow false, the
    // scanner left inside it. It never reads past the line's end, so a
    // short or long row leaves the next line whole. Starts at the
    // scanner's position (after AtEnd, a line's first character).
    CLineRow ScanLineRow(ETextSeparator sep, int nWanted, std::int32_t* pId, double* pValues);
    // The line of the next character, counted from 1 at the scanner's
    // start: the line ends read so far, plus one.
    std::int64_t Line() const { return m_nLineEnds + 1; }

private:
    int Get();
    void Unget(int c);
    // A conversion from the character c on; c is left holding the first
    // character after what was read (not given back).
    bool ReadInt(int& c, std::int32_t* pValue);
    bool ReadDouble(int& c, double* pValue);

    std::FILE* m_fp = nullptr;
    std::string_view m_text;
    std::size_t m_nPos = 0;
    std::int64_t m_nLineEnds = 0;
};

// Whether a line reads as "%lf,%lf" (two numbers joined by a comma right
// after the first; blanks may follow the comma).
bool ScansAsNumberCommaNumber(std::string_view line);
// Whether a line reads as "%d, %lf".
bool ScansAsIntCommaNumber(std::string_view line);

// Where the reading of a list ended before the list's end: the line (from
// 1 at the reading's start; 0 when the list was read to its end), its first
// 255 characters ('\r' removed) and the separator the list was read with.
struct CListStop {
    std::int64_t nLine = 0;
    std::string strText;
    ETextSeparator sep = ETextSeparator::Comma;
};

// The first nKeep characters of line nLine (from 1) counted from the stream
// position nStart, '\r' removed; empty when the stream cannot go there.
// The stream is left after that line.
std::string LineTextAt(std::FILE* fp, std::int64_t nStart, std::int64_t nLine, std::size_t nKeep);

// A line of a list as a message quotes it: in double quotes, control
// characters as '?', at most 80 characters ("..." after a longer one).
std::string QuotedLine(const std::string& text);

// What a list whose reading ended early says first: "Reading <path> stopped
// at line <n>, which is not <row>: "<line>"" (row: "a row of numbers
// separated by commas" ...).
std::string ReadingStoppedText(const std::string& path, const CListStop& stop, const std::string& row);

// What a command says of a list of rows that begin with a whole-number id
// (match pairs, id points) whose reading stopped at stop, nRead items read
// before it: "Reading <path> stopped at line <n>, which is not a row of a
// whole-number id and numbers separated by commas: "<line>". The 3 points
// read before it were used; the rest of the list was not read.", or "... No
// point was read before it." (pszItem names one item: "point", "pair",
// "control pair"; "s" makes it plural).
std::string IdListStoppedText(const std::string& path, const CListStop& stop, std::size_t nRead,
                              const char* pszItem);

// Reads one line (through its '\n') and keeps its first nKeep characters,
// the '\n' not included; the rest of a longer line is read and dropped. False
// at the end of the stream (nothing read).
bool ReadLine(std::FILE* fp, std::string* pLine, std::size_t nKeep);

} // namespace qv
