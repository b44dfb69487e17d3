// The calibration plate's tick layout, its control point file, the affine
// transform from plate to image and the tick report.

#include "photogrammetry/PlateDetection.h"

#include "numerics/Geometry.h"
#include "photogrammetry/TransformEstimation.h"
#include "platform/AtomicReplace.h"
#include "platform/CLocale.h"
#include "platform/RegularFile.h"
#include "platform/TextScan.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Per frame: top side tick count, spacing, line width, first tick of the
// top side, left side tick count and its first tick.
struct CFrameLayout {
    int nTop;
    double dSpacing;
    double dLineWidth;
    double xTop, yTop;
    int nLeft;
    double xLeft, yLeft;
};

constexpr CFrameLayout kFrames[CPlateDetector::kLevels] = {
    {621, 0.1, 0.05, -31.0, 36.0, 691, -36.0, 34.5},
    {138, 0.45, 0.05, -31.0, 38.0, 154, -38.0, 34.5},
    {477, 0.13, 0.065, -31.0, 40.0, 531, -40.0, 34.5},
    {106, 0.585, 0.065, -31.0, 42.0, 118, -42.0, 34.5},
    {365, 0.17, 0.085, -31.0, 44.0, 406, -44.0, 34.5},
    {82, 0.765, 0.085, -31.0, 46.0, 91, -46.0, 34.5},
    {239, 0.26, 0.13, -31.0, 48.0, 266, -48.0, 34.5},
    {53, 1.17, 0.13, -31.0, 50.0, 59, -50.0, 34.5},
    {183, 0.34, 0.17, -31.0, 52.0, 203, -52.0, 34.5},
    {41, 1.53, 0.17, -31.0, 54.0, 46, -54.0, 34.5},
};

constexpr double kMarkLength = 1.0;
// Characters of a control file line that are read; a longer line is refused.
constexpr std::size_t kLineChars = 4096;

struct CFileClose {
    void operator()(std::FILE* fp) const { std::fclose(fp); }
};

// Reads the next line that holds more than white space; false at the end
// of the file or for a line too long to be one of this file's.
bool NextTextLine(std::FILE* fp, std::string* pLine)
{
    while (qv::ReadLine(fp, pLine, kLineChars)) {
        if (pLine->size() >= kLineChars)
            return false;
        qv::CTextScanner scan(*pLine);
        if (!scan.AtEnd())
            return true;
    }
    return false;
}

} // namespace

CPlateDetector::CPlateDetector() : m_vFrames(std::size_t(kLevels)) {}

CPlateDetector::~CPlateDetector() = default;

int CPlateDetector::InitPlateLayout()
{
    // The assign empties every side's nominal and detected lists, so calling this again rebuilds
    // the layout instead of appending a second copy of each tick list.
    m_vFrames.assign(std::size_t(kLevels), {});
    // Each frame's sides share that frame's line width and spacing, and the tick lists come from
    // its kFrames row.
    for (int f = 0; f < kLevels; ++f) {
        const CFrameLayout& L = kFrames[f];
        auto& sides = m_vFrames[std::size_t(f)];
        for (CPlateSideTicks& s : sides) {
            s.m_dMarkLength = kMarkLength;
            s.m_dLineWidth = L.dLineWidth;
            s.m_dMarkWidth = L.dLineWidth;
            s.m_dTickSpacing = L.dSpacing;
        }
        // Top and bottom have the same tick count, and so do left and right; the loops below
        // mirror the top row into the bottom row (y negated) and the left column into the right
        // column (x negated).
        sides[PLATE_TOP].m_nTicks = sides[PLATE_BOTTOM].m_nTicks = L.nTop;
        sides[PLATE_LEFT].m_nTicks = sides[PLATE_RIGHT].m_nTicks = L.nLeft;
        for (int i = 0; i < L.nTop; ++i) {
            // In frame 0, top ticks run from x = -31.0 to -31.0 + 620 * 0.1 = 31.0 at y = 36.0,
            // and bottom ticks sit at y = -36.0.
            const double x = L.xTop + i * L.dSpacing;
            sides[PLATE_TOP].m_vNominal.emplace_back(x, L.yTop);
            sides[PLATE_BOTTOM].m_vNominal.emplace_back(x, -L.yTop);
        }
        for (int i = 0; i < L.nLeft; ++i) {
            // Left ticks step downward from yLeft; in frame 0 they run from 34.5 to 34.5 - 690 *
            // 0.1 = -34.5 at x = -36.0.
            const double y = L.yLeft - i * L.dSpacing;
            sides[PLATE_LEFT].m_vNominal.emplace_back(L.xLeft, y);
            sides[PLATE_RIGHT].m_vNominal.emplace_back(-L.xLeft, y);
        }
    }
    return 0;
}

int CPlateDetector::ReadControlPoints(const std::string& strPath)
{
    // CFileClose makes the unique_ptr close the file on each of the early -1 returns below.
    std::unique_ptr<std::FILE, CFileClose> fp(qv::OpenRegularFile(strPath, "r"));
    if (!fp)
        return -1;
    // The first line: the pair count and the frame whose ticks give the refit.
    std::int32_t nCount = 4, nFrame = 9;
    std::string line;
    // The header line is read with ReadLine, not NextTextLine, so a blank first line is not
    // skipped; its scan finds no numbers and the default count and frame are used.
    if (!qv::ReadLine(fp.get(), &line, kLineChars) || line.size() >= kLineChars)
        return -1;
    {
        qv::CTextScanner scan(line);
        std::int32_t v = 0;
        // The frame is read only after a count has been read; a line with one number changes only
        // the count.
        if (scan.Int(&v)) {
            nCount = v;
            if (scan.Int(&v))
                nFrame = v;
        }
    }
    // Both values are checked before any pair is read, so nCount can never overrun the 2 *
    // kMaxControl buffers below.
    if (nCount < kMinControl || nCount > kMaxControl || nFrame < 0 || nFrame >= kLevels)
        return -1;

    double xy[2 * kMaxControl], cr[2 * kMaxControl];
    for (int i = 0; i < nCount; ++i) {
        // Each pair comes from the next non-blank line, and running out of lines before nCount
        // pairs fails the whole read.
        if (!NextTextLine(fp.get(), &line))
            return -1;
        qv::CTextScanner scan(line);
        double v[4];
        for (double& d : v)
            if (!scan.Double(&d))
                return -1;
        // Text after the fourth number rejects the line.
        if (!scan.AtEnd())
            return -1;
        xy[2 * i] = v[0];
        xy[2 * i + 1] = v[1];
        cr[2 * i] = v[2];
        cr[2 * i + 1] = v[3];
    }
    double a[6];
    // The fit goes into a local array, and the members are written only after it succeeds, so a
    // failure leaves the previous control points and transform in place.
    if (FitAffinePoints(xy, cr, nCount, a) != 0)
        return -1;

    m_nControl = nCount;
    m_nFrameUsed = nFrame;
    for (int i = 0; i < kMaxControl; ++i) {
        // Slots past nCount are reset to default points, so no pairs from an earlier file survive.
        m_ptPlate[i] = i < nCount ? CPoint2D(xy[2 * i], xy[2 * i + 1]) : CPoint2D();
        m_ptImage[i] = i < nCount ? CPoint2D(cr[2 * i], cr[2 * i + 1]) : CPoint2D();
    }
    std::copy(a, a + 6, m_dAffine);
    return 1;
}

int CPlateDetector::FitAffineFromTicks()
{
    if (m_nFrameUsed < 0 || m_nFrameUsed >= static_cast<int>(m_vFrames.size()) || m_nControl < kMinControl
        || m_nControl > kMaxControl)
        return -1;
    // The checks and the fit work on copies, so a side that fails the check partway through the
    // loop leaves the members untouched.
    CPoint2D plate[kMaxControl], image[kMaxControl];
    std::copy(m_ptPlate, m_ptPlate + kMaxControl, plate);
    std::copy(m_ptImage, m_ptImage + kMaxControl, image);
    int k = 0;
    // Sides 3 to 0 fill pairs 0 to 7. Pairs 8 and later keep the points from the control file, and
    // only the first m_nControl pairs enter the fit; with m_nControl = 4, for example, just the
    // two right-side pairs and the two left-side pairs are used.
    for (int side = kSides - 1; side >= 0; --side) {
        const CPlateSideTicks& s = m_vFrames[std::size_t(m_nFrameUsed)][std::size_t(side)];
        if (s.m_vNominal.empty() || s.m_nTicks < 1 || s.m_vNominal.size() < std::size_t(s.m_nTicks)
            || s.m_vDetected.size() < std::size_t(s.m_nTicks))
            return -1;
        // Indexing with last is in range because the check above requires both lists to hold at
        // least m_nTicks points.
        const std::size_t last = std::size_t(s.m_nTicks) - 1;
        plate[k] = s.m_vNominal.front();
        image[k++] = s.m_vDetected.front();
        plate[k] = s.m_vNominal[last];
        image[k++] = s.m_vDetected[last];
    }
    double xy[2 * kMaxControl], cr[2 * kMaxControl];
    for (int i = 0; i < m_nControl; ++i) {
        xy[2 * i] = plate[i].x;
        xy[2 * i + 1] = plate[i].y;
        cr[2 * i] = image[i].x;
        cr[2 * i + 1] = image[i].y;
    }
    double a[6];
    if (FitAffinePoints(xy, cr, m_nControl, a) != 0)
        return -1;
    std::copy(plate, plate + kMaxControl, m_ptPlate);
    std::copy(image, image + kMaxControl, m_ptImage);
    std::copy(a, a + 6, m_dAffine);
    return 1;
}

int CPlateDetector::WriteTickReport(const std::string& strPath) const
{
    std::string s;
    for (std::size_t f = 0; f < m_vFrames.size(); ++f)
        for (int side = 0; side < kSides; ++side) {
            const CPlateSideTicks& t = m_vFrames[f][std::size_t(side)];
            // A side with no detections is left out of the report entirely.
            if (t.m_vDetected.empty())
                continue;
            s += qv::FormatC("Level: %d Side: %d #Ticks: %d\n", int(f), side, t.m_nTicks);
            s += "Nominal (x,y),  Detected(col, row),  AffineTrans\n";
            // n is the shortest of the two lists and the tick count, so lists of different lengths
            // are never overrun; a negative count clamps to zero lines.
            const std::size_t n = std::min({t.m_vNominal.size(), t.m_vDetected.size(),
                                            std::size_t(std::max(0, t.m_nTicks))});
            for (std::size_t i = 0; i < n; ++i) {
                const CPoint2D& p = t.m_vNominal[i];
                const CPoint2D& d = t.m_vDetected[i];
                CPoint2D a;
                AffineApply(p.x, p.y, &a, m_dAffine);
                s += qv::FormatC("%f, %f, %10.3lf, %10.3lf, %10.3lf, %10.3lf\n", p.x, p.y, d.x, d.y, a.x, a.y);
            }
            s += "\n";
        }
    qv::CAtomicReplace file(strPath);
    if (!file.Create() || !file.Stream())
        return -1;
    // When no side has detections, nothing is written, but the commit still replaces the target
    // with an empty file.
    if (!s.empty() && std::fwrite(s.data(), 1, s.size(), file.Stream()) != s.size())
        return -1;
    return file.Commit() ? 1 : -1;
}

int CPlateDetector::TickToImage(CPoint2D* pOut) const
{
    // The cursor fields are not checked here; the overload below rejects out-of-range values.
    return TickToImage(m_nCurFrame, m_nCurSide, m_nCurTick, pOut);
}

int CPlateDetector::TickToImage(int nFrame, int nSide, int nTick, CPoint2D* pOut) const
{
    if (pOut == nullptr || nFrame < 0 || nFrame >= static_cast<int>(m_vFrames.size()) || nSide < 0 || nSide >= kSides
        || nTick < 0)
        return -1;
    const CPlateSideTicks& s = m_vFrames[std::size_t(nFrame)][std::size_t(nSide)];
    // The tick index is checked against the nominal list rather than m_nTicks, so before
    // InitPlateLayout every request returns -1.
    if (std::size_t(nTick) >= s.m_vNominal.size())
        return -1;
    const CPoint2D& p = s.m_vNominal[std::size_t(nTick)];
    AffineApply(p.x, p.y, pOut, m_dAffine);
    return 1;
}
