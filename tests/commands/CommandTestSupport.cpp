#include "CommandCases.h"
#include "CommandTestSupport.h"
#include "TestBed.h"
#include "ViewTestSupport.h"

#include "platform/CLocale.h"

#include <cstdio>
#include <cstring>

namespace qvtest {

void WritePointsFile(const std::string& path, const std::vector<TinPoint>& points, double dx, double dy)
{
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const TinPoint& p = points[i];
        if (i == 0 || p.x < xmin)
            xmin = p.x;
        if (i == 0 || p.x > xmax)
            xmax = p.x;
        if (i == 0 || p.y < ymin)
            ymin = p.y;
        if (i == 0 || p.y > ymax)
            ymax = p.y;
    }
    std::string bytes;
    auto put = [&bytes](const void* p, std::size_t n) { bytes.append(static_cast<const char*>(p), n); };
    const std::int32_t n = static_cast<std::int32_t>(points.size());
    put(&n, 4);
    for (double v : {xmin, ymax, xmax, ymin, dx, dy})
        put(&v, 8);
    for (const TinPoint& p : points)
        for (double v : {p.x, p.y, p.z, p.w})
            put(&v, 8);
    WriteAllText(path, bytes);
}

CCommandFixture::CCommandFixture()
{
    std::error_code ec;
    m_previousFolder = std::filesystem::current_path(ec);
    std::filesystem::current_path(m_dir.Path(), ec);
    qv::RegisterAnalysisCommands();
    m_pView = std::make_unique<qv::CQuorvaneView>(m_doc);
    m_pView->OnInitialUpdate();
}

CCommandFixture::~CCommandFixture()
{
    m_pView.reset();
    std::error_code ec;
    std::filesystem::current_path(m_previousFolder, ec);
}

std::string CCommandFixture::TinFile(const std::string& name)
{
    auto& path = m_made[name];
    if (path.empty()) {
        path = File(name);
        WriteTinFile(path, JitteredGridTin(4, 3, 10.0, 100.0, 200.0));
    }
    return path;
}

namespace {

std::vector<TinPoint> GridPoints()
{
    std::vector<TinPoint> pts;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) {
            const int k = j * 5 + i;
            pts.push_back(TinPoint{k, 2.0 * i, 2.0 * j, 2.0 * (i + j), 0.1 * k});
        }
    return pts;
}

} // namespace

std::string CCommandFixture::PointsFile(const std::string& name)
{
    auto& path = m_made[name];
    if (path.empty()) {
        path = File(name);
        WritePointsFile(path, GridPoints(), 2.0, 2.0);
    }
    return path;
}

std::string CCommandFixture::IdPointsText(const std::string& name)
{
    auto& path = m_made[name];
    if (path.empty()) {
        std::string text;
        for (const TinPoint& p : GridPoints())
            text += qv::FormatC("%d, %.17g, %.17g, %.17g, %.17g\n", p.id, p.x, p.y, p.z, p.w);
        path = TextFile(name, text);
    }
    return path;
}

std::string CCommandFixture::MaskFile(const std::string& name)
{
    auto& path = m_made[name];
    if (path.empty())
        path = TextFile(name, "1\n0\n2\n-1 -1\n4.5 4.5\n");
    return path;
}

std::string CCommandFixture::LanImage(const std::string& name)
{
    auto& path = m_made[name];
    if (path.empty()) {
        std::vector<std::uint8_t> px(16 * 12);
        for (int r = 0; r < 12; ++r)
            for (int c = 0; c < 16; ++c)
                px[std::size_t(r * 16 + c)] = static_cast<std::uint8_t>((3 * c + 5 * r) % 256);
        path = File(name);
        EXPECT_TRUE(WriteLanBytes(path, px, 16, 12));
    }
    return path;
}

std::string CCommandFixture::TextFile(const std::string& name, const std::string& text)
{
    const std::string path = File(name);
    WriteAllText(path, text);
    m_made[name] = path;
    return path;
}

bool CCommandFixture::OpenTin(const std::string& path)
{
    if (!m_doc.OnOpenDocument(path))
        return false;
    m_doc.SetPathName(path);
    m_pView->OnInitialUpdate();
    return true;
}

qv::ECommandRun CCommandFixture::Run(int nId)
{
    m_nCommandStart = Ui().Transcript().size();
    qv::ECommandRun eRun = qv::ECommandRun::Ran;
    Watch([&] { eRun = qv::RunAnalysisCommand(*m_pView, nId); });
    return eRun;
}

void CCommandFixture::Watch(const std::function<void()>& f)
{
    const FileStamps before = StampFiles(m_dir.Path());
    f();
    m_written = ChangedFiles(before, StampFiles(m_dir.Path()));
}

std::vector<qv::ShownEvent> CCommandFixture::CommandEvents() const
{
    const auto& t = const_cast<CCommandFixture*>(this)->Ui().Transcript();
    return {t.begin() + static_cast<std::ptrdiff_t>(std::min(m_nCommandStart, t.size())), t.end()};
}

// ---------------------------------------------------------------------------
// Rows of the table test

DialogStep FileStep(const std::string& path, const std::string& titleMatch)
{
    DialogStep s;
    s.answer = qv::Expectation{"file", titleMatch, qv::IDOK};
    s.answer.paths = {path};
    return s;
}

DialogStep ValueStep(const std::string& prompt, const std::string& value, bool bCancelEnds)
{
    DialogStep s;
    s.answer = qv::Expectation{"dialog", prompt, qv::IDOK};
    s.answer.fields = {{"1010", value}};
    s.bCancelEnds = bCancelEnds;
    return s;
}

DialogStep DialogOk(const std::string& caption, std::vector<std::pair<std::string, std::string>> fields,
                    bool bCancelEnds)
{
    DialogStep s;
    s.answer = qv::Expectation{"dialog", caption, qv::IDOK};
    s.answer.fields = std::move(fields);
    s.bCancelEnds = bCancelEnds;
    return s;
}

std::vector<CommandCase> AllCommandCases()
{
    std::vector<CommandCase> cases;
    AddFeaturesCases(cases);
    AddMatchingCases(cases);
    AddTinCases(cases);
    AddImageCases(cases);
    AddVectorCases(cases);
    AddDemCases(cases);
    AddPointsCases(cases);
    AddUtilitiesCases(cases);
    return cases;
}

} // namespace qvtest
