// FeaturePoint and the feature-point file: a text file of a header line
// (feature count, descriptor length) and per feature a line of x, y, scale
// and response followed by its descriptor values, twenty to a line.

#include "imaging/FeaturePoint.h"

#include "imaging/ImgProcess.h"
#include "platform/AtomicReplace.h"
#include "platform/CLocale.h"
#include "platform/Interaction.h"
#include "platform/RegularFile.h"

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/types.h>

namespace {

// A token longer than this is no number of the file ("%f" of the largest
// double has 316 characters).
constexpr std::size_t kMaxToken = 512;

// "%f" as the C library writes it in the C locale: fixed notation, six decimals.
void AppendFixed6(std::string& s, double v)
{
    char buf[kMaxToken];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    s.append(buf, res.ptr);
}

bool IsBlank(int ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// The next white-space separated token of the stream; false at the end of
// the stream or for a token too long to be a number.
bool NextToken(std::FILE* pFile, char (&buf)[kMaxToken])
{
    int ch = 0;
    do {
        ch = getc_unlocked(pFile);
    } while (ch != EOF && IsBlank(ch));
    if (ch == EOF)
        return false;
    std::size_t n = 0;
    while (ch != EOF && !IsBlank(ch)) {
        if (n + 1 >= kMaxToken)
            return false;
        buf[n++] = static_cast<char>(ch);
        ch = getc_unlocked(pFile);
    }
    buf[n] = '\0';
    return true;
}

bool ReadDouble(std::FILE* pFile, double* pValue)
{
    char buf[kMaxToken];
    const char* pEnd = nullptr;
    return NextToken(pFile, buf) && qv::ParseDoubleC(buf, *pValue, &pEnd) && *pEnd == '\0';
}

bool ReadInt(std::FILE* pFile, int* pValue)
{
    char buf[kMaxToken];
    if (!NextToken(pFile, buf))
        return false;
    errno = 0;
    char* pEnd = nullptr;
    const long v = std::strtol(buf, &pEnd, 10);
    if (pEnd == buf || *pEnd != '\0' || errno != 0 || v < INT_MIN || v > INT_MAX)
        return false;
    *pValue = static_cast<int>(v);
    return true;
}

// Bytes from the stream's position to its end, or -1 when it cannot tell.
std::int64_t RemainingBytes(std::FILE* pFile)
{
    const off_t nPos = ::ftello(pFile);
    if (nPos < 0 || ::fseeko(pFile, 0, SEEK_END) != 0)
        return -1;
    const off_t nEnd = ::ftello(pFile);
    if (::fseeko(pFile, nPos, SEEK_SET) != 0 || nEnd < nPos)
        return -1;
    return static_cast<std::int64_t>(nEnd - nPos);
}

std::string FeatureText(const FeaturePoint& f)
{
    std::string s;
    s.reserve(64 + 12 * f.m_descriptor.size());
    AppendFixed6(s, f.m_dX);
    s += ' ';
    AppendFixed6(s, f.m_dY);
    s += ' ';
    AppendFixed6(s, f.m_dScale);
    s += ' ';
    AppendFixed6(s, f.m_dResponse);
    s += '\n';
    const std::size_t n = f.m_descriptor.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && i % 20 == 0 && i != n - 1)
            s += '\n';
        s += ' ';
        AppendFixed6(s, f.m_descriptor[i]);
    }
    if (n > 0)
        s += '\n';
    return s;
}

// The header's descriptor length can describe the list: every descriptor
// holds the same number of values, at least one.
bool UniformDescriptors(const std::vector<FeaturePoint>& list)
{
    const std::size_t n = list.front().m_descriptor.size();
    if (n == 0 || n > static_cast<std::size_t>(INT_MAX) || list.size() > static_cast<std::size_t>(INT_MAX))
        return false;
    for (const FeaturePoint& f : list)
        if (f.m_descriptor.size() != n)
            return false;
    return true;
}

void ShowFileError(const char* pszWhat, const std::string& strPath)
{
    qv::AfxMessageBox(std::string(pszWhat) + strPath + " error!", qv::MB_ICONEXCLAMATION);
}

} // namespace

// ---- FeaturePoint ------------------------------------------------------------------------

double FeaturePoint::DescriptorDistance(const FeaturePoint* pOther) const
{
    if (pOther == nullptr)
        return 0.0;
    const std::size_t n = pOther->m_descriptor.size();
    if (m_descriptor.size() < n)
        return DBL_MAX;
    double d = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double e = m_descriptor[i] - pOther->m_descriptor[i];
        d += e * e;
    }
    return d;
}

int FeaturePoint::WriteText(std::FILE* pFile) const
{
    if (pFile == nullptr)
        return -1;
    const std::string s = FeatureText(*this);
    return std::fwrite(s.data(), 1, s.size(), pFile) == s.size() ? 1 : -1;
}

int FeaturePoint::ReadText(std::FILE* pFile, int nLength)
{
    if (pFile == nullptr || nLength < 0)
        return -1;
    double v[4];
    for (double& x : v)
        if (!ReadDouble(pFile, &x))
            return -1;
    m_dX = v[0];
    m_dY = v[1];
    m_dScale = v[2];
    m_dResponse = v[3];
    for (int i = 0; i < nLength; ++i) {
        double x = 0.0;
        if (!ReadDouble(pFile, &x))
            return -1;
        m_descriptor.push_back(x);
    }
    return 1;
}

// ---- the feature file ----------------------------------------------------------------------

int CImgProcess::WriteFeatureStream(std::FILE* pFile, const std::vector<FeaturePoint>* pList)
{
    if (pFile == nullptr || pList == nullptr)
        return -1;
    if (pList->empty())
        return 0;
    if (!UniformDescriptors(*pList))
        return -1;
    std::string s = std::to_string(pList->size()) + ' ' + std::to_string(pList->front().m_descriptor.size()) + '\n';
    if (std::fwrite(s.data(), 1, s.size(), pFile) != s.size())
        return -1;
    for (const FeaturePoint& f : *pList)
        if (f.WriteText(pFile) != 1)
            return -1;
    return 1;
}

int CImgProcess::WriteFeatures(const std::string& strPath, const std::vector<FeaturePoint>* pList)
{
    if (pList == nullptr)
        return -1;
    // A list the header cannot describe is refused before the file is touched.
    if (!pList->empty() && !UniformDescriptors(*pList)) {
        ShowFileError("Write file ", strPath);
        return -1;
    }
    qv::CAtomicReplace file(strPath);
    std::FILE* pFile = file.Create() ? file.Stream() : nullptr;
    if (pFile == nullptr) {
        ShowFileError("Open file ", strPath);
        return -1;
    }
    const int r = WriteFeatureStream(pFile, pList);
    if (r < 0 || !file.Commit()) {
        file.Abort();
        ShowFileError("Write file ", strPath);
        return -1;
    }
    return r;
}

int CImgProcess::ReadFeatureStream(std::FILE* pFile, std::vector<FeaturePoint>* pList)
{
    if (pFile == nullptr || pList == nullptr)
        return -1;
    int nCount = 0;
    int nLength = 0;
    if (!ReadInt(pFile, &nCount) || !ReadInt(pFile, &nLength) || nCount < 1 || nLength < 1)
        return -1;
    // Every feature holds 4 + length numbers of at least one character and
    // a separator: a header promising more than the file can hold is refused
    // before anything is allocated.
    const std::int64_t nRemaining = RemainingBytes(pFile);
    const bool bSized = nRemaining >= 0;
    if (bSized) {
        const std::int64_t nNumbers = static_cast<std::int64_t>(nCount) * (static_cast<std::int64_t>(nLength) + 4);
        if (nNumbers > (nRemaining + 1) / 2)
            return -1;
    }
    std::vector<FeaturePoint> read;
    if (bSized)
        read.reserve(static_cast<std::size_t>(nCount));
    for (int i = 0; i < nCount; ++i) {
        FeaturePoint f;
        f.m_nId = i;
        if (bSized)
            f.m_descriptor.reserve(static_cast<std::size_t>(nLength));
        if (f.ReadText(pFile, nLength) != 1)
            return -1;
        read.push_back(std::move(f));
    }
    pList->insert(pList->end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
    return 1;
}

int CImgProcess::ReadFeatures(const std::string& strPath, std::vector<FeaturePoint>* pList)
{
    if (pList == nullptr)
        return -1;
    std::FILE* pFile = qv::OpenRegularFile(strPath, "rb");
    if (pFile == nullptr) {
        ShowFileError("Open file ", strPath);
        return -1;
    }
    const int r = ReadFeatureStream(pFile, pList);
    std::fclose(pFile);
    return r;
}

int CImgProcess::FindNearestFeature(const FeaturePoint* pQuery, const std::vector<FeaturePoint>* pList)
{
    if (pQuery == nullptr || pList == nullptr || pList->empty())
        return -1;
    double dBest = DBL_MAX;
    int nBest = -1;
    for (std::size_t i = 0; i < pList->size(); ++i) {
        const double d = pQuery->DescriptorDistance(&(*pList)[i]);
        if (d < dBest) {
            dBest = d;
            nBest = static_cast<int>(i);
        }
    }
    return nBest;
}
