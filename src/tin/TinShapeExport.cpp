// CTin::ExportShapefile: every triangle of a TIN read from its file as one
// polygon of a shapefile (through shapelib), with a table of one integer
// field "DD" holding the polygon's shape number.
//
// shapelib reaches the files through our own file hooks: every file of the
// set is written under a temporary name beside its target and renamed over
// it only when the whole set was written without a single failed write, so
// an existing shapefile is never truncated or left half replaced, and a full
// disk or the format's 4 GB limit is reported instead of passing unnoticed.
// The hooks also keep shapelib's many small writes and seeks in memory.

#include "tin/TIN.h"

#include "platform/AtomicReplace.h"
#include "platform/CLocale.h"
#include "platform/Interaction.h"
#include "platform/PathName.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>

#include <shapefil.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The files of one export, each under a temporary name until Commit.
class CShapeFileSet {
public:
    CShapeFileSet() = default;
    CShapeFileSet(const CShapeFileSet&) = delete;
    CShapeFileSet& operator=(const CShapeFileSet&) = delete;
    ~CShapeFileSet() { Abort(); }

    // An open file as shapelib holds it: a write-back buffer over one
    // stretch of the file, flushed when a write leaves that stretch.
    struct Handle {
        CShapeFileSet* pSet = nullptr;
        int fd = -1;
        std::vector<char> buffer;
        std::uint64_t nBufStart = 0; // file offset of buffer[0]
        std::size_t nBufLen = 0;     // bytes of the buffer holding data
        std::uint64_t nPos = 0;      // the file position shapelib sees
        std::uint64_t nSize = 0;     // the file's size as written so far

        // Writes n bytes at the file offset; false (the set failed) when that fails.
        bool WriteAt(const char* p, std::size_t n, std::uint64_t nOffset)
        {
            std::size_t nDone = 0;
            while (nDone < n) {
                const ssize_t k = ::pwrite(fd, p + nDone, n - nDone, static_cast<off_t>(nOffset + nDone));
                if (k < 0 && errno == EINTR)
                    continue;
                if (k <= 0)
                    return pSet->Fail("write failed");
                nDone += static_cast<std::size_t>(k);
            }
            return true;
        }

        bool FlushBuffer()
        {
            if (!WriteAt(buffer.data(), nBufLen, nBufStart))
                return false;
            nBufLen = 0;
            return true;
        }

        bool Write(const void* p, std::size_t n)
        {
            const std::size_t nCap = buffer.size();
            if (nBufLen == 0)
                nBufStart = nPos;
            if (nPos < nBufStart || nPos > nBufStart + nBufLen || nPos - nBufStart + n > nCap) {
                if (!FlushBuffer())
                    return false;
                nBufStart = nPos;
            }
            if (n > nCap) {
                // Larger than the buffer: straight to the file.
                if (!WriteAt(static_cast<const char*>(p), n, nPos))
                    return false;
            } else {
                const auto nAt = static_cast<std::size_t>(nPos - nBufStart);
                std::memcpy(buffer.data() + nAt, p, n);
                nBufLen = std::max(nBufLen, nAt + n);
            }
            nPos += n;
            nSize = std::max(nSize, nPos);
            return true;
        }

        std::size_t Read(void* p, std::size_t n)
        {
            if (!FlushBuffer())
                return 0;
            std::size_t nDone = 0;
            while (nDone < n) {
                const ssize_t k = ::pread(fd, static_cast<char*>(p) + nDone, n - nDone, static_cast<off_t>(nPos + nDone));
                if (k < 0 && errno == EINTR)
                    continue;
                if (k <= 0)
                    break;
                nDone += static_cast<std::size_t>(k);
            }
            nPos += nDone;
            return nDone;
        }
    };

    // Opens a file of the set. A file opened for writing with truncation
    // ("wb") joins the set; any other mode only reopens a file of the set.
    Handle* Open(const char* pszName, const char* pszAccess)
    {
        const bool bTruncate = std::strchr(pszAccess, 'w') != nullptr;
        const bool bWrite = bTruncate || std::strchr(pszAccess, '+') != nullptr || std::strchr(pszAccess, 'a') != nullptr;
        qv::CAtomicReplace* pFile = nullptr;
        for (auto& t : m_targets)
            if (t.strName == pszName)
                pFile = t.pFile.get();
        if (pFile == nullptr) {
            if (!bTruncate)
                return nullptr;
            auto pNew = std::make_unique<qv::CAtomicReplace>(pszName);
            if (!pNew->Create())
                return nullptr;
            pNew->ReleaseHandle();
            pFile = pNew.get();
            m_targets.push_back({pszName, std::move(pNew)});
        }
        const int fd = ::open(pFile->TempPath().c_str(), (bWrite ? O_RDWR : O_RDONLY) | (bTruncate ? O_TRUNC : 0) | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return nullptr;
        }
        auto* h = new Handle;
        h->pSet = this;
        h->fd = fd;
        h->buffer.resize(std::size_t{1} << 20);
        h->nSize = static_cast<std::uint64_t>(st.st_size);
        return h;
    }

    static int Close(Handle* h)
    {
        bool bOk = h->FlushBuffer();
        bOk = ::close(h->fd) == 0 && bOk;
        if (!bOk)
            h->pSet->Fail("close failed");
        delete h;
        return bOk ? 0 : EOF;
    }

    // A file shapelib removes (a stale code-page file beside the table) goes
    // only when the set is committed.
    void Remove(const char* pszName) { m_removals.emplace_back(pszName); }

    bool Fail(const char* pszWhat)
    {
        if (!m_bFailed && qv::TraceEnabled())
            qv::TraceText(std::string("Shapefile export: ") + pszWhat + "\n");
        m_bFailed = true;
        return false;
    }
    bool Failed() const { return m_bFailed; }

    // Renames every file over its target; false (all temporary files
    // removed where still possible) when anything failed.
    bool Commit()
    {
        if (m_bFailed)
            return false;
        for (auto& t : m_targets)
            if (!t.pFile->Commit())
                return Fail("rename failed");
        for (const auto& strName : m_removals) {
            const bool bOurs = std::any_of(m_targets.begin(), m_targets.end(),
                                           [&](const Target& t) { return t.strName == strName; });
            if (!bOurs)
                std::remove(strName.c_str());
        }
        m_targets.clear();
        return true;
    }

    void Abort()
    {
        for (auto& t : m_targets)
            t.pFile->Abort();
        m_targets.clear();
    }

private:
    struct Target {
        std::string strName;
        std::unique_ptr<qv::CAtomicReplace> pFile;
    };
    std::vector<Target> m_targets;
    std::vector<std::string> m_removals;
    bool m_bFailed = false;
};

// The set of the export running on this thread (shapelib's hooks carry no
// context of their own).
thread_local CShapeFileSet* t_pSet = nullptr;

CShapeFileSet::Handle* AsHandle(SAFile f)
{
    return reinterpret_cast<CShapeFileSet::Handle*>(f);
}

SAFile HookOpen(const char* pszName, const char* pszAccess)
{
    return t_pSet != nullptr ? reinterpret_cast<SAFile>(t_pSet->Open(pszName, pszAccess)) : nullptr;
}

SAOffset HookRead(void* p, SAOffset nSize, SAOffset nCount, SAFile f)
{
    if (nSize == 0 || nCount == 0)
        return 0;
    std::size_t nBytes = 0;
    if (__builtin_mul_overflow(nSize, nCount, &nBytes))
        return 0;
    return AsHandle(f)->Read(p, nBytes) / nSize;
}

SAOffset HookWrite(void* p, SAOffset nSize, SAOffset nCount, SAFile f)
{
    std::size_t nBytes = 0;
    if (__builtin_mul_overflow(nSize, nCount, &nBytes)) {
        AsHandle(f)->pSet->Fail("write too large");
        return 0;
    }
    return AsHandle(f)->Write(p, nBytes) ? nCount : 0;
}

SAOffset HookSeek(SAFile f, SAOffset nOffset, int nWhence)
{
    CShapeFileSet::Handle* h = AsHandle(f);
    // The offset is unsigned: a relative move back arrives wrapped around.
    std::uint64_t nBase = 0;
    if (nWhence == SEEK_CUR)
        nBase = h->nPos;
    else if (nWhence == SEEK_END)
        nBase = h->nSize;
    h->nPos = nBase + static_cast<std::uint64_t>(nOffset);
    return 0;
}

SAOffset HookTell(SAFile f)
{
    return static_cast<SAOffset>(AsHandle(f)->nPos);
}

int HookFlush(SAFile f)
{
    return AsHandle(f)->FlushBuffer() ? 0 : EOF;
}

int HookClose(SAFile f)
{
    return CShapeFileSet::Close(AsHandle(f));
}

int HookRemove(const char* pszName)
{
    if (t_pSet != nullptr)
        t_pSet->Remove(pszName);
    return 0;
}

void HookError(const char* pszMessage)
{
    // shapelib reports failed writes and the 4 GB limit here.
    if (t_pSet != nullptr)
        t_pSet->Fail(pszMessage);
}

double HookAtof(const char* psz)
{
    double v = 0.0;
    return qv::ParseDoubleC(psz, v) ? v : 0.0;
}

// Makes the set current for the hooks while alive.
class CSetScope {
public:
    explicit CSetScope(CShapeFileSet* pSet)
        : m_pPrevious(t_pSet)
    {
        t_pSet = pSet;
    }
    ~CSetScope() { t_pSet = m_pPrevious; }
    CSetScope(const CSetScope&) = delete;
    CSetScope& operator=(const CSetScope&) = delete;

private:
    CShapeFileSet* m_pPrevious;
};

SAHooks MakeHooks()
{
    SAHooks hooks{};
    hooks.FOpen = HookOpen;
    hooks.FRead = HookRead;
    hooks.FWrite = HookWrite;
    hooks.FSeek = HookSeek;
    hooks.FTell = HookTell;
    hooks.FFlush = HookFlush;
    hooks.FClose = HookClose;
    hooks.Remove = HookRemove;
    hooks.Error = HookError;
    hooks.Atof = HookAtof;
    return hooks;
}

// Width of the "DD" field: the digits of the largest shape number, at least 5.
int ShapeNumberWidth(std::int64_t nTriangles)
{
    int nWidth = 1;
    for (std::int64_t v = std::max<std::int64_t>(nTriangles - 1, 0); v >= 10; v /= 10)
        ++nWidth;
    return std::max(nWidth, 5);
}

void ShowError(const std::string& strText)
{
    qv::AfxMessageBox(strText, qv::MB_ICONEXCLAMATION);
}

} // namespace

int CTin::ExportShapefile(const std::string& path)
{
    const std::int64_t nTriangles = std::max<std::int32_t>(m_nTriangles, 0);
    if (nTriangles > 0 && !m_pRecords) {
        // Storing the TIN consumed the corner records that are exported.
        ShowError("No TIN records to export! Please read the TIN file again without indexing it.");
        return -5;
    }

    CShapeFileSet files;
    CSetScope scope(&files);
    SAHooks hooks = MakeHooks();

    SHPHandle hShape = SHPCreateLL(path.c_str(), SHPT_POLYGON, &hooks);
    if (hShape == nullptr) {
        files.Abort();
        ShowError(qv::FormatC("Unable to create:%s.", path.c_str()));
        return -1;
    }
    // The table is named after the shape file's own name, whatever the folder holds.
    const std::string strTable = qv::CutAtLastDotInName(path) + ".dbf";
    DBFHandle hTable = DBFCreateLL(strTable.c_str(), "LDID/87", &hooks);
    if (hTable == nullptr) {
        SHPClose(hShape);
        files.Abort();
        ShowError(qv::FormatC("DBFCreate(%s) failed.", strTable.c_str()));
        return -2;
    }
    const int nWidth = ShapeNumberWidth(nTriangles);
    if (DBFAddField(hTable, "DD", FTInteger, nWidth, 0) < 0) {
        SHPClose(hShape);
        DBFClose(hTable);
        files.Abort();
        ShowError(qv::FormatC("DBFAddField(%s,FTInteger,%d,0) failed.", "DD", nWidth));
        return -3;
    }

    using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
    const int anPartStart[1] = {0};
    bool bOk = true;
    for (std::int64_t t = 0; t < nTriangles && bOk; ++t) {
        const TinPoint* c = m_pRecords.get() + 3 * t;
        double x[4] = {c[0].x, c[1].x, c[2].x, c[0].x};
        double y[4] = {c[0].y, c[1].y, c[2].y, c[0].y};
        // A shapefile's outer ring runs clockwise.
        if (CGAL::orientation(Kernel::Point_2(x[0], y[0]), Kernel::Point_2(x[1], y[1]), Kernel::Point_2(x[2], y[2]))
            == CGAL::LEFT_TURN) {
            std::swap(x[1], x[2]);
            std::swap(y[1], y[2]);
        }
        SHPObject* pObject = SHPCreateObject(SHPT_POLYGON, -1, 1, anPartStart, nullptr, 4, x, y, nullptr, nullptr);
        const int nShape = pObject != nullptr ? SHPWriteObject(hShape, -1, pObject) : -1;
        SHPDestroyObject(pObject);
        bOk = nShape >= 0 && DBFWriteIntegerAttribute(hTable, DBFGetRecordCount(hTable), 0, nShape) != 0
              && !files.Failed();
    }
    SHPClose(hShape);
    DBFClose(hTable);
    if (!bOk || !files.Commit()) {
        files.Abort();
        ShowError("Write file " + path + " error!");
        return -4;
    }
    return 0;
}
