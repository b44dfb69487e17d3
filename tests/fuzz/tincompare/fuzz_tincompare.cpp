// Feeds arbitrary bytes to the TIN document's comparisons with check points.
// The first byte picks the comparison:
//  - even: the bytes are a points file compared with a small TIN inside the
//    TIN's own extent;
//  - odd: the next two bytes give the length of a points file, then its
//    bytes, then the rest is a mask file; the comparison inside the mask.
// Every result must be one of the documented codes; a finished comparison
// writes a log ending in a summary line, without "nan" anywhere, and shows
// its statistics box last; one that compared no point writes no log.
#include "FuzzSupport.h"
#include "platform/Interaction.h"
#include "shell/QuorvaneDoc.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Answers every dialog with OK (the extent dialog keeps what it offers),
// the mask file dialog with the mask file, and keeps the last box's text.
class CFuzzUi : public qv::IInteraction {
public:
    int MessageBox(const std::string& text, const std::string&, unsigned) override
    {
        m_strLast = text;
        return qv::IDOK;
    }
    void SetStatusText(const std::string&) override {}
    void SetWaitCursor(bool) override {}
    void Trace(std::string_view) override {}
    int DoModal(qv::CDialogModel&) override { return qv::IDOK; }
    int FileDialog(const qv::CFileDialogRequest&, std::vector<std::string>& paths) override
    {
        paths = {m_strMask};
        return qv::IDOK;
    }
    std::string m_strMask;
    std::string m_strLast;
};

std::string Shm(const char* what) { return qvfuzz::ScratchPath(what); }

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    Require(qvfuzz::WriteFile(path, data, size));
}

// A TIN of four triangles around the centre of a 10 x 10 square.
qv::CQuorvaneDoc& Document()
{
    static qv::CQuorvaneDoc* s_pDoc = [] {
        std::vector<std::uint8_t> b;
        auto put = [&b](const void* p, std::size_t n) {
            b.insert(b.end(), static_cast<const std::uint8_t*>(p), static_cast<const std::uint8_t*>(p) + n);
        };
        const double v[5][3] = {{0, 0, 1}, {10, 0, 2}, {10, 10, 3}, {0, 10, 4}, {5, 5, 9}};
        const int tris[4][3] = {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}};
        const std::int32_t n = 4;
        put(&n, 4);
        for (const auto& t : tris)
            for (int k : t) {
                const std::int32_t id = k;
                const double xyzw[4] = {v[k][0], v[k][1], v[k][2], 0.0};
                put(&id, 4);
                put(xyzw, sizeof xyzw);
            }
        const std::string path = Shm(".tin");
        WriteFile(path, b.data(), b.size());
        auto* pDoc = new qv::CQuorvaneDoc;
        Require(pDoc->OnOpenDocument(path));
        pDoc->SetPathName(path);
        ::unlink(path.c_str());
        return pDoc;
    }();
    return *s_pDoc;
}

void CheckLog(const std::string& log)
{
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Require(!text.empty() && text.back() == '\n');
    // Differences so large that their squares overflow may give "inf"; a
    // NaN is never shown.
    Require(text.find("nan") == std::string::npos);
    ::unlink(log.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static CFuzzUi s_ui;
    qv::SetUi(&s_ui);
    qv::CQuorvaneDoc& doc = Document();
    const std::string pts = Shm(".pts");
    const std::string log = doc.GetCompareLogPath();
    s_ui.m_strLast.clear();
    if (data[0] % 2 == 0) {
        WriteFile(pts, data + 1, size - 1);
        const int r = doc.CompareTinWithPoints(pts);
        Require(r == 0 || r == -1 || r == -3 || r == -4 || r == -5);
        if (r == 0) {
            Require(s_ui.m_strLast.rfind("mean: ", 0) == 0);
            Require(s_ui.m_strLast.find("nan") == std::string::npos);
            CheckLog(log);
        }
        // No point compared: said, and no log.
        if (r == -5)
            Require(::access(log.c_str(), F_OK) != 0);
    } else {
        if (size < 3)
            return 0;
        const std::size_t nPts = std::min<std::size_t>(size - 3, data[1] | (std::size_t{data[2]} << 8));
        WriteFile(pts, data + 3, nPts);
        s_ui.m_strMask = Shm(".msk");
        WriteFile(s_ui.m_strMask, data + 3 + nPts, size - 3 - nPts);
        const int r = doc.CompareTinWithPointsInMask(pts);
        Require(r >= -5 && r <= 0);
        if (r == 0) {
            Require(s_ui.m_strLast.rfind("mean: ", 0) == 0);
            Require(s_ui.m_strLast.find("nan") == std::string::npos);
            CheckLog(log);
        }
        ::unlink(s_ui.m_strMask.c_str());
    }
    ::unlink(pts.c_str());
    qv::SetUi(nullptr);
    return 0;
}
