// CErdasImage grid imports (raw float grids with a ".hdr" side file, ASCII
// grids) and the text export of every band.
//
// Both grid kinds describe themselves by keyword lines, taken by keyword in
// any case and in any order:
//   ncols n, nrows n             columns and rows (at least 1)
//   xllcorner x | xllcenter x    left edge of the grid, or centre of its first column
//   yllcorner y | yllcenter y    bottom edge, or centre of the bottom row
//   cellsize c | dx c, dy c      cell width and height (positive, finite)
//   NODATA_value v               the no-data value
//   byteorder o                  float grid only: M or MSBFIRST big-endian,
//                                I or LSBFIRST little-endian (in any case)
//   nbits 32, pixeltype float    float grid only: what the data hold; any
//                                other value refuses the grid
// Other keywords are skipped. An ASCII grid's header ends at the first line
// that starts with a number, where its values begin; a float grid's side file
// is read to its end, every keyword line counting wherever it stands and any
// other line (one that starts with a number among them) skipped. The rows
// run from the top, so the image's map origin (its upper-left corner) lies
// rows x cell size above the bottom edge. A grid that has a no-data value
// declares it as its band's (see CErdasImage::IsNoDataValue).

#include "erdasimg/ErdasImage.h"

#include "erdasimg/MatrixText.h"
#include "erdasimg/PixelConvert.h"
#include "numerics/ReplaceFile.h"
#include "platform/AtomicReplace.h"
#include "platform/CLocale.h"
#include "platform/Interaction.h"
#include "platform/PathName.h"
#include "platform/RegularFile.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

constexpr int kErrBadFile = -4;

// ---- text scanning ------------------------------------------------------------

constexpr std::array<bool, 256> kBlank = [] {
    std::array<bool, 256> t{};
    for (const unsigned char c : {' ', '\t', '\n', '\r', '\v', '\f'})
        t[c] = true;
    return t;
}();

inline bool IsBlank(char c)
{
    return kBlank[static_cast<unsigned char>(c)];
}

// True when the whole of [b, e) is one number as strtod reads it in the C
// locale; the value in *pOut. Plain integers and decimal numbers take fast
// roads that give the same correctly rounded value.
bool ParseNumber(const char* b, const char* e, double* pOut)
{
    if (b == e)
        return false;
    // Integers of up to 15 digits are exact in a double.
    const char* q = b;
    const bool bNeg = *q == '-';
    if (bNeg || *q == '+')
        ++q;
    if (q < e && e - q <= 15) {
        std::int64_t v = 0;
        const char* r = q;
        for (; r < e; ++r) {
            const auto d = static_cast<unsigned>(*r - '0');
            if (d > 9)
                break;
            v = v * 10 + d;
        }
        if (r == e) {
            *pOut = bNeg ? -static_cast<double>(v) : static_cast<double>(v);
            return true;
        }
    }
    double v = 0.0;
    if (*b != '+') {
        const auto res = std::from_chars(b, e, v);
        if (res.ptr == e && res.ec == std::errc()) {
            *pOut = v;
            return true;
        }
    }
    // A leading '+', hexadecimal, or a value beyond the double range: as strtod.
    const std::string text(b, e);
    const char* pEnd = nullptr;
    if (!qv::ParseDoubleC(text.c_str(), v, &pEnd) || pEnd != text.c_str() + text.size())
        return false;
    *pOut = v;
    return true;
}

// A count of the header: digits only, optionally signed.
bool ParseCount(std::string_view s, std::int64_t* pOut)
{
    const char* b = s.data();
    const char* e = b + s.size();
    if (b < e && *b == '+')
        ++b;
    std::int64_t v = 0;
    const auto res = std::from_chars(b, e, v);
    if (b == e || res.ptr != e || res.ec != std::errc())
        return false;
    *pOut = v;
    return true;
}

// Reads a text file in large chunks; the unread bytes are m_buf[m_pos, m_end).
class CTextReader {
public:
    static constexpr std::size_t kChunk = std::size_t{1} << 20;
    // Longest token accepted; a longer one makes the file unreadable.
    static constexpr std::size_t kMaxToken = 4096;
    static constexpr std::size_t kBufferSize = kChunk + kMaxToken;

    explicit CTextReader(std::FILE* pFile)
        : m_pFile(pFile), m_buf(std::make_unique_for_overwrite<char[]>(kBufferSize))
    {
    }

    // Reads more bytes behind the unread ones; false at the end of the file,
    // on a read error, or when the unread bytes already fill the buffer.
    bool Fill()
    {
        if (m_bEof)
            return false;
        if (m_pos > 0) {
            std::memmove(m_buf.get(), m_buf.get() + m_pos, m_end - m_pos);
            m_end -= m_pos;
            m_pos = 0;
        }
        const std::size_t nRoom = kBufferSize - m_end;
        if (nRoom == 0)
            return false;
        const std::size_t n = std::fread(m_buf.get() + m_end, 1, nRoom, m_pFile);
        if (n == 0) {
            m_bEof = true;
            m_bError = std::ferror(m_pFile) != 0;
            return false;
        }
        m_end += n;
        return true;
    }

    bool Error() const { return m_bError; }
    bool AtEof() const { return m_bEof; }

    // The next byte, or -1 at the end of the file.
    int Peek()
    {
        if (m_pos == m_end && !Fill())
            return -1;
        return static_cast<unsigned char>(m_buf[m_pos]);
    }

    // Skips spaces, tabs and carriage returns, and line ends too when asked.
    void SkipBlanks(bool bLineEnds)
    {
        for (int c = Peek(); c >= 0 && IsBlank(static_cast<char>(c)) && (bLineEnds || c != '\n'); c = Peek())
            ++m_pos;
    }

    // Skips the rest of the line and its line end.
    void SkipLine()
    {
        for (;;) {
            const char* p = static_cast<const char*>(std::memchr(m_buf.get() + m_pos, '\n', m_end - m_pos));
            if (p != nullptr) {
                m_pos = static_cast<std::size_t>(p - m_buf.get()) + 1;
                return;
            }
            m_pos = m_end;
            if (!Fill())
                return;
        }
    }

    // The token at the read position (not consumed; valid until the next
    // read); false when it is longer than kMaxToken or the file fails.
    bool PeekToken(std::string_view* pToken)
    {
        std::size_t n = 0;
        for (;;) {
            while (m_pos + n < m_end && !IsBlank(m_buf[m_pos + n]))
                ++n;
            if (n > kMaxToken)
                return false;
            if (m_pos + n < m_end || !Fill())
                break;
        }
        if (m_bError)
            return false;
        *pToken = std::string_view(m_buf.get() + m_pos, n);
        return true;
    }

    void Advance(std::size_t n) { m_pos += n; }

    // Parses up to nCount numbers into pOut; *pDone receives how many were
    // read before the end of the file. False at a token that is no number,
    // a token too long, or a read error.
    bool ReadNumbers(double* pOut, std::int64_t nCount, std::int64_t* pDone)
    {
        std::int64_t n = 0;
        for (;;) {
            const bool bFinal = m_bEof;
            const char* b = m_buf.get() + m_pos;
            const char* e = m_buf.get() + m_end;
            // Only tokens known to be complete: up to the last blank, or all
            // at the end of the file.
            const char* pLimit = e;
            if (!bFinal) {
                while (pLimit > b && !IsBlank(pLimit[-1]))
                    --pLimit;
                if (static_cast<std::size_t>(e - pLimit) > kMaxToken)
                    return false;
            }
            const char* p = b;
            while (n < nCount) {
                while (p < pLimit && IsBlank(*p))
                    ++p;
                if (p >= pLimit)
                    break;
                const char* t = p;
                while (p < pLimit && !IsBlank(*p))
                    ++p;
                if (static_cast<std::size_t>(p - t) > kMaxToken || !ParseNumber(t, p, pOut + n))
                    return false;
                ++n;
            }
            m_pos = static_cast<std::size_t>(p - m_buf.get());
            if (n >= nCount || bFinal)
                break;
            if (!Fill() && m_bError)
                return false;
        }
        *pDone = n;
        return true;
    }

private:
    std::FILE* m_pFile;
    std::unique_ptr<char[]> m_buf;
    std::size_t m_pos = 0;
    std::size_t m_end = 0;
    bool m_bEof = false;
    bool m_bError = false;
};

// ---- the header ---------------------------------------------------------------------

struct CGridHeader {
    std::int64_t nCols = -1;
    std::int64_t nRows = -1;
    bool bHasX = false, bXCenter = false;
    bool bHasY = false, bYCenter = false;
    double dX = 0.0, dY = 0.0;
    double dCell = std::numeric_limits<double>::quiet_NaN();
    double dDx = std::numeric_limits<double>::quiet_NaN();
    double dDy = std::numeric_limits<double>::quiet_NaN();
    double dNoData = -9999.0;
    bool bHasNoData = false;
    // The float grid's side file: its byte order, and whether it names one
    // the reader does not know or data other than 32-bit floats.
    bool bMsbFirst = false;
    bool bBadByteOrder = false;
    bool bBadBits = false;
    bool bBadPixelType = false;
};

std::string LowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool IsLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Stores one keyword's value; false for a known keyword whose value is bad.
bool ApplyKeyword(const std::string& key, std::string_view value, CGridHeader* g)
{
    double v = 0.0;
    const bool bNumber = ParseNumber(value.data(), value.data() + value.size(), &v);
    if (key == "ncols")
        return ParseCount(value, &g->nCols);
    if (key == "nrows")
        return ParseCount(value, &g->nRows);
    if (key == "byteorder") {
        const std::string order = LowerAscii(value);
        g->bMsbFirst = order == "m" || order == "msbfirst";
        g->bBadByteOrder = !g->bMsbFirst && order != "i" && order != "lsbfirst";
        return true;
    }
    if (key == "nbits") {
        g->bBadBits = !bNumber || v != 32.0;
        return true;
    }
    if (key == "pixeltype") {
        g->bBadPixelType = LowerAscii(value) != "float";
        return true;
    }
    double* pTarget = nullptr;
    if (key == "xllcorner" || key == "xllcenter") {
        g->bHasX = true;
        g->bXCenter = key == "xllcenter";
        pTarget = &g->dX;
    } else if (key == "yllcorner" || key == "yllcenter") {
        g->bHasY = true;
        g->bYCenter = key == "yllcenter";
        pTarget = &g->dY;
    } else if (key == "cellsize") {
        pTarget = &g->dCell;
    } else if (key == "dx") {
        pTarget = &g->dDx;
    } else if (key == "dy") {
        pTarget = &g->dDy;
    } else if (key == "nodata_value" || key == "nodata") {
        g->bHasNoData = true;
        pTarget = &g->dNoData;
    } else {
        return true;
    }
    if (!bNumber)
        return false;
    *pTarget = v;
    return true;
}

// Where the keyword lines end: at the first line that starts with a number
// (an ASCII grid's values follow), or at the end of the file (a float grid's
// side file, in which such a line is skipped like any other it does not know).
enum class EHeaderEnd { FirstNumber, FileEnd };

// Reads keyword lines up to the header's end; a line that starts with a
// number is left unread when it ends the header. False for a bad value or an
// unreadable file.
bool ParseGridHeader(CTextReader& rd, EHeaderEnd eEnd, CGridHeader* g)
{
    for (;;) {
        rd.SkipBlanks(true);
        std::string_view token;
        if (rd.Peek() < 0)
            break;
        if (!rd.PeekToken(&token)) {
            // A word too long for any keyword begins a line the side file's
            // reader does not know.
            if (eEnd == EHeaderEnd::FileEnd && !rd.Error()) {
                rd.SkipLine();
                continue;
            }
            return false;
        }
        double v = 0.0;
        if (!IsLetter(token.front()) || ParseNumber(token.data(), token.data() + token.size(), &v)) {
            if (eEnd == EHeaderEnd::FirstNumber)
                break;
            rd.SkipLine();
            continue;
        }
        const std::string key = LowerAscii(token);
        rd.Advance(token.size());
        rd.SkipBlanks(false);
        std::string value;
        const int c = rd.Peek();
        if (c >= 0 && c != '\n') {
            if (!rd.PeekToken(&token))
                return false;
            value.assign(token);
            rd.Advance(token.size());
        }
        rd.SkipLine();
        if (!ApplyKeyword(key, value, g))
            return false;
    }
    return !rd.Error();
}

// Where a grid lies: the outer corner of its top-left cell and its cells.
CMapGeometry GridGeometry(const CGridHeader& g)
{
    const double dx = std::isnan(g.dDx) ? g.dCell : g.dDx;
    const double dy = std::isnan(g.dDy) ? g.dCell : g.dDy;
    const double dLeft = g.bXCenter ? g.dX - 0.5 * dx : g.dX;
    const double dTop = (g.bYCenter ? g.dY - 0.5 * dy : g.dY) + static_cast<double>(g.nRows) * dy;
    return {dLeft, dTop, dx, -dy};
}

// The one-band image header of a grid; false when its sizes or placement
// are unusable.
bool GridToLanHeader(const CGridHeader& g, int nPack, LanHeader* h)
{
    if (g.nCols < 1 || g.nRows < 1 || g.nCols > std::numeric_limits<std::int32_t>::max()
        || g.nRows > std::numeric_limits<std::int32_t>::max() || !g.bHasX || !g.bHasY)
        return false;
    const CMapGeometry geometry = GridGeometry(g);
    const double dx = geometry.dXCell, dy = -geometry.dYCell;
    if (!(dx > 0.0) || !(dy > 0.0) || !std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(g.dX)
        || !std::isfinite(g.dY))
        return false;
    const double dLeft = geometry.dXMap;
    const double dTop = geometry.dYMap;
    const float fCellX = qv::DoubleToFloat(dx);
    const float fCellY = qv::DoubleToFloat(dy);
    if (!(fCellX > 0.0f) || !(fCellY > 0.0f) || !std::isfinite(fCellX) || !std::isfinite(fCellY) || !std::isfinite(dLeft)
        || !std::isfinite(dTop))
        return false;
    h->SetLanMagic();
    h->IPACK = static_cast<std::uint16_t>(nPack);
    h->NBANDS = 1;
    h->ICOLS = static_cast<std::int32_t>(g.nCols);
    h->IROWS = static_cast<std::int32_t>(g.nRows);
    h->XSTART = 0;
    h->YSTART = 0;
    h->MAPTYP = 1;
    h->XMAP = qv::DoubleToFloat(dLeft);
    h->YMAP = qv::DoubleToFloat(dTop);
    h->XCELL = fCellX;
    h->YCELL = -fCellY;
    return true;
}

struct CFileCloser {
    void operator()(std::FILE* p) const { std::fclose(p); }
};
using FilePtr = std::unique_ptr<std::FILE, CFileCloser>;

// Opens a regular file for reading. A pipe, a device or a folder is refused
// before it is opened (*pbNotRegular set): opening a pipe waits for its
// writer, and a pipe or a device could feed lines without end.
FilePtr OpenRegularFile(const std::string& strPath, bool* pbNotRegular)
{
    return FilePtr(qv::OpenRegularFile(strPath, "rb", pbNotRegular));
}

// ---- text output ---------------------------------------------------------------------

// Collects text and writes it in large blocks, remembering a failed write.
class CTextSink {
public:
    explicit CTextSink(std::FILE* pFile)
        : m_pFile(pFile)
    {
        m_text.reserve(kBlock + 512);
    }
    std::string& Text() { return m_text; }
    void MaybeFlush()
    {
        if (m_text.size() >= kBlock)
            Flush();
    }
    bool Flush()
    {
        if (!m_text.empty() && std::fwrite(m_text.data(), 1, m_text.size(), m_pFile) != m_text.size())
            m_bFailed = true;
        m_text.clear();
        return !m_bFailed;
    }

private:
    static constexpr std::size_t kBlock = std::size_t{1} << 18;
    std::FILE* m_pFile;
    std::string m_text;
    bool m_bFailed = false;
};

template <class T> void AppendInteger(std::string& out, T v)
{
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

// Appends one value with a general printf format in the C locale.
template <class T> void AppendFormatted(std::string& out, const char* pszFormat, T v)
{
    if constexpr (std::is_floating_point_v<T>)
        out += qv::FormatC(pszFormat, static_cast<double>(v));
    else if constexpr (std::is_signed_v<T>)
        out += qv::FormatC(pszFormat, static_cast<int>(v));
    else
        out += qv::FormatC(pszFormat, static_cast<unsigned>(v));
}

template <class T> int WriteBandText(const unsigned char* pBand, int nRows, int nCols, const char* pszFormat, std::FILE* pFile)
{
    if (reinterpret_cast<std::uintptr_t>(pBand) % alignof(T) == 0)
        return WriteMatrixText(reinterpret_cast<const T*>(pBand), nRows, nCols, pszFormat, pFile);
    // A borrowed band need not be aligned for its type: write an aligned copy.
    std::vector<T> copy(static_cast<std::size_t>(nRows) * static_cast<std::size_t>(nCols));
    std::memcpy(copy.data(), pBand, copy.size() * sizeof(T));
    return WriteMatrixText(copy.data(), nRows, nCols, pszFormat, pFile);
}

} // namespace

// ---- WriteMatrixText ---------------------------------------------------------------------

template <class T> int WriteMatrixText(const T* pValues, int nRows, int nCols, const char* pszFormat, std::FILE* pFile)
{
    if (pFile == nullptr)
        return -2;
    enum class Road { Unsigned, Signed, Fixed, General };
    Road road = Road::General;
    if (std::strcmp(pszFormat, "%u ") == 0 && std::is_unsigned_v<T>)
        road = Road::Unsigned;
    else if (std::strcmp(pszFormat, "%d ") == 0 && std::is_integral_v<T> && std::is_signed_v<T>)
        road = Road::Signed;
    else if (std::strcmp(pszFormat, "%f ") == 0)
        road = Road::Fixed;
    CTextSink sink(pFile);
    std::string& out = sink.Text();
    const T* p = pValues;
    for (int r = 0; r < nRows; ++r) {
        for (int c = 0; c < nCols; ++c, ++p) {
            switch (road) {
            case Road::Unsigned:
                AppendInteger(out, static_cast<std::uint32_t>(*p));
                out += ' ';
                break;
            case Road::Signed:
                AppendInteger(out, static_cast<std::int32_t>(*p));
                out += ' ';
                break;
            case Road::Fixed:
                AppendFixed(out, static_cast<double>(*p), 6);
                out += ' ';
                break;
            case Road::General:
                AppendFormatted(out, pszFormat, *p);
                break;
            }
            sink.MaybeFlush();
        }
        out += '\n';
    }
    return sink.Flush() ? 1 : -2;
}

template int WriteMatrixText<std::uint8_t>(const std::uint8_t*, int, int, const char*, std::FILE*);
template int WriteMatrixText<std::uint16_t>(const std::uint16_t*, int, int, const char*, std::FILE*);
template int WriteMatrixText<std::int16_t>(const std::int16_t*, int, int, const char*, std::FILE*);
template int WriteMatrixText<std::uint32_t>(const std::uint32_t*, int, int, const char*, std::FILE*);
template int WriteMatrixText<std::int32_t>(const std::int32_t*, int, int, const char*, std::FILE*);
template int WriteMatrixText<float>(const float*, int, int, const char*, std::FILE*);
template int WriteMatrixText<double>(const double*, int, int, const char*, std::FILE*);

// ---- CErdasImage -----------------------------------------------------------------------------

void CErdasImage::TakeBandsFrom(CErdasImage& src)
{
    ReleaseBands();
    m_Header = src.m_Header;
    m_bExactGeometry = src.m_bExactGeometry;
    m_exactGeometry = src.m_exactGeometry;
    m_vNoData = src.m_vNoData;
    m_nBytesPerPixel = src.m_nBytesPerPixel;
    m_ppBands = std::exchange(src.m_ppBands, nullptr);
    m_ppOwnedBands = std::exchange(src.m_ppOwnedBands, nullptr);
    m_nOwnedBandCount = std::exchange(src.m_nOwnedBandCount, 0);
    m_nOwnedBandBytes = std::exchange(src.m_nOwnedBandBytes, 0);
    m_bContiguous = src.m_bContiguous;
}

int CErdasImage::ReadFloatGrid(const std::string& strPath)
{
    bool bNotRegular = false;
    FilePtr pHdr = OpenRegularFile(strPath.empty() ? std::string() : qv::CutAtLastDotInName(strPath) + ".hdr",
                                   &bNotRegular);
    if (!pHdr)
        return bNotRegular ? kErrBadFile : -1;
    CGridHeader grid;
    {
        // The side file holds nothing but keyword lines: every one counts.
        CTextReader rd(pHdr.get());
        if (!ParseGridHeader(rd, EHeaderEnd::FileEnd, &grid))
            return kErrBadFile;
    }
    pHdr.reset();
    // Only 32-bit floats in a byte order the side file names plainly are read.
    if (grid.bBadByteOrder || grid.bBadBits || grid.bBadPixelType)
        return kErrBadFile;
    LanHeader header = m_Header;
    if (!GridToLanHeader(grid, LAN_F32, &header))
        return kErrBadFile;

    FilePtr pData = OpenRegularFile(strPath, &bNotRegular);
    if (!pData)
        return bNotRegular ? kErrBadFile : -2;
    // The data file must hold every float before anything is allocated.
    std::uint64_t nBytes = 0;
    struct stat st {};
    if (!qv::ImageBytes(header.IROWS, header.ICOLS, 4, &nBytes) || ::fstat(::fileno(pData.get()), &st) != 0
        || static_cast<std::uint64_t>(st.st_size) < nBytes)
        return kErrBadFile;

    CErdasImage grid32;
    if (grid32.CreateFromHeader(&header, false) != 1)
        return -3;
    unsigned char* pBand = grid32.m_ppBands[0];
    if (std::fread(pBand, 1, static_cast<std::size_t>(nBytes), pData.get()) != nBytes)
        return kErrBadFile;
    if (grid.bMsbFirst) {
        for (std::uint64_t i = 0; i < nBytes; i += 4) {
            std::uint32_t v;
            std::memcpy(&v, pBand + i, 4);
            v = __builtin_bswap32(v);
            std::memcpy(pBand + i, &v, 4);
        }
    }
    TakeBandsFrom(grid32);
    SetMapGeometry(GridGeometry(grid));
    // The band declares the side file's no-data value (a GeoTIFF written
    // from it keeps it).
    if (grid.bHasNoData)
        m_vNoData.assign(1, {true, grid.dNoData});
    return 1;
}

int CErdasImage::ReadAsciiGrid(const std::string& strPath)
{
    // Only a regular file has a size to check the header against; a pipe or
    // a device is refused before it is opened.
    bool bNotRegular = false;
    FilePtr pFile = OpenRegularFile(strPath, &bNotRegular);
    if (!pFile)
        return bNotRegular ? kErrBadFile : -1;
    struct stat st {};
    if (::fstat(::fileno(pFile.get()), &st) != 0)
        return kErrBadFile;
    CTextReader rd(pFile.get());
    CGridHeader grid;
    LanHeader header = m_Header;
    if (!ParseGridHeader(rd, EHeaderEnd::FirstNumber, &grid) || !GridToLanHeader(grid, LAN_F64, &header))
        return kErrBadFile;
    // A grid may end early (its missing cells take the no-data value), but it
    // cannot claim more cells than its file could hold: every cell takes at
    // least two bytes of text, a digit and a blank or line end.
    const std::int64_t nCells = std::int64_t{header.ICOLS} * header.IROWS;
    if (nCells > st.st_size / 2)
        return kErrBadFile;

    CErdasImage grid64;
    if (grid64.CreateFromHeader(&header, false) != 1)
        return -3;
    auto* pValues = reinterpret_cast<double*>(grid64.m_ppBands[0]);
    const std::int64_t nCount = std::int64_t{header.ICOLS} * header.IROWS;
    std::int64_t nRead = 0;
    if (!rd.ReadNumbers(pValues, nCount, &nRead))
        return kErrBadFile;
    // A grid that ends early keeps the no-data value in its missing cells.
    std::fill(pValues + nRead, pValues + nCount, grid.dNoData);
    TakeBandsFrom(grid64);
    SetMapGeometry(GridGeometry(grid));
    // The band declares the grid's no-data value (a GeoTIFF written from it
    // keeps it), or the value its missing cells took when the grid has none.
    if (grid.bHasNoData || nRead < nCount)
        m_vNoData.assign(1, {true, grid.dNoData});
    return 1;
}

int CErdasImage::WriteTextTo(std::FILE* pFile) const
{
    const int nPack = m_Header.IPACK;
    if (nPack == LAN_U4 || nPack > LAN_F64 || !HasPixels() || !BandsCoverHeader()
        || m_nBytesPerPixel != BytesPerPixelForPack(nPack))
        return -1;
    if (pFile == nullptr)
        return -2;
    const int nRows = m_Header.IROWS;
    const int nCols = m_Header.ICOLS;
    for (int b = 0; b < m_Header.NBANDS; ++b) {
        const unsigned char* pBand = m_ppBands[b];
        int r = -2;
        switch (nPack) {
        case LAN_U8:
            r = WriteBandText<std::uint8_t>(pBand, nRows, nCols, "%u ", pFile);
            break;
        case LAN_U16:
            r = WriteBandText<std::uint16_t>(pBand, nRows, nCols, "%u ", pFile);
            break;
        case LAN_I16:
            r = WriteBandText<std::int16_t>(pBand, nRows, nCols, "%d ", pFile);
            break;
        case LAN_U32:
            r = WriteBandText<std::uint32_t>(pBand, nRows, nCols, "%u ", pFile);
            break;
        case LAN_I32:
            r = WriteBandText<std::int32_t>(pBand, nRows, nCols, "%d ", pFile);
            break;
        case LAN_F32:
            r = WriteBandText<float>(pBand, nRows, nCols, "%f ", pFile);
            break;
        default:
            r = WriteBandText<double>(pBand, nRows, nCols, "%f ", pFile);
            break;
        }
        if (r != 1 || std::fputc('\n', pFile) == EOF)
            return -2;
    }
    return 1;
}

int CErdasImage::WriteText(const std::string& strPath) const
{
    const std::string strMessage = "Write file " + strPath + " error!";
    qv::CAtomicReplace file(strPath);
    std::FILE* pFile = file.Create() ? file.Stream() : nullptr;
    if (pFile == nullptr) {
        qv::AfxMessageBox(strMessage, qv::MB_ICONEXCLAMATION);
        return -1;
    }
    const int r = WriteTextTo(pFile);
    if (r == 1 && file.Commit())
        return 1;
    file.Abort();
    if (r == -1)
        return -1; // nothing to write: an existing file stays as it was
    qv::AfxMessageBox(strMessage, qv::MB_ICONEXCLAMATION);
    return -2;
}
