#include "commands/PlateTicks.h"

#include "geometry/DumpFormat.h"
#include "numerics/Geometry.h"
#include "photogrammetry/CrossTemplate.h"
#include "photogrammetry/LeastSquaresMatch.h"
#include "platform/CLocale.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace qv {

namespace {

constexpr int kFirstLevel = 8;
constexpr int kLastLevel = 9;
constexpr int kMaxHalfWindow = 5;
constexpr int kBackground = 215;
constexpr int kMark = 0;
// The background the profile refinement is told about (its estimate uses the
// bar profiles only).
constexpr int kRefineBackground = 250;

// trunc(v) as an int; a position far off the image (or not a number) is
// held at a bound far outside any raster, so a window there stays small.
int TruncPos(double v)
{
    constexpr double kFar = 1.0e9;
    if (!(v > -kFar))
        return -int(kFar);
    if (v > kFar)
        return int(kFar);
    return int(std::trunc(v));
}

void Append(std::vector<double>* pList, const CPoint2D& pt)
{
    if (pList != nullptr) {
        pList->push_back(pt.x);
        pList->push_back(pt.y);
    }
}

void Log(std::FILE* pLog, const std::string& text)
{
    if (pLog != nullptr)
        std::fputs(text.c_str(), pLog);
}

// The level's template and its quarter-turned copy, their sums computed and
// both written; false when either cannot be made.
bool MakeLevelTemplates(int nLevel, const CCrossTemplateParams& mark, double p, CErdasImage* pT, CErdasImage* pT90)
{
    if (CreateTemplateImage(mark, p, pT) < 0 || DrawCrossTemplate(mark, pT) < 0)
        return false;
    pT->ComputeSums();
    pT->WriteImage(FormatC("%s%d%s", "crossTemplate", nLevel, ".lan"));
    if (RotateImageAboutCentre(pT, pT90, std::numbers::pi / 2.0) < 0)
        return false;
    pT90->ComputeSums();
    pT90->WriteImage(FormatC("%s%d%s", "crossTemplate_r", nLevel, ".lan"));
    return true;
}

} // namespace

int SearchPlateTicks(const CErdasImage& image, CPlateDetector& plate, std::FILE* pLog, const CTickOverlays& out)
{
    const double p = double(image.m_Header.XCELL);
    if (!(p > 0.0 && std::isfinite(p)))
        return 0;
    // The plate's x runs along the columns or against them.
    const bool bForward = plate.m_dAffine[0] >= 0.0;
    const double f1 = bForward ? 0.5 : -0.5;
    const double f2 = bForward ? 0.0 : -2.0;

    int nSearched = 0;
    for (int L = kFirstLevel; L <= kLastLevel && L < int(plate.m_vFrames.size()); ++L) {
        auto& sides = plate.m_vFrames[std::size_t(L)];
        const double sx = sides[0].m_dMarkWidth, ht = sides[0].m_dMarkLength;
        const double wd = sides[0].m_dTickSpacing, sy = sides[0].m_dLineWidth;
        if (!(0.7 * (wd - sx) > p))
            continue;

        const double sxp = sx / p, syp = sy / p;
        const double htp = std::trunc(ht / p - 1.0), wdp = std::trunc(wd / p);
        const int hx = int(std::min(double(kMaxHalfWindow), std::trunc(wd / p / 2.0 + 0.5)));
        const int hy = int(std::min(double(kMaxHalfWindow), std::trunc(sy / p / 2.0 + 1.5)));

        CErdasImage T, T90;
        if (!MakeLevelTemplates(L, CCrossTemplateParams(sx, ht, sy, wd, kBackground, kMark), p, &T, &T90))
            continue;
        ++nSearched;

        // Small marks are refined from their bar profiles.
        const bool bRefine = sxp < 3.0 && wdp < 7.0;
        for (int S = 0; S < CPlateDetector::kSides; ++S) {
            CPlateSideTicks& side = sides[std::size_t(S)];
            // The left and right sides carry the mark turned a quarter.
            const bool bTurned = S >= 2;
            CErdasImage* pT = bTurned ? &T90 : &T;
            const CCrossTemplateParams mark =
                bTurned ? CCrossTemplateParams(syp, wdp, sxp, htp, kRefineBackground, kMark)
                        : CCrossTemplateParams(sxp, htp, syp, wdp, kRefineBackground, kMark);
            const int shx = bTurned ? hy : hx;
            const int shy = bTurned ? hx : hy;

            CPoint2D prev(0.0, 0.0);
            const int nTicks = std::min(side.m_nTicks, int(side.m_vNominal.size()));
            for (int k = 0; k < nTicks; ++k) {
                Log(pLog, FormatC("\nlevel = %d side = %d:%d\n", L, S, k));
                CPoint2D q;
                AffineApply(side.m_vNominal[std::size_t(k)].x, side.m_vNominal[std::size_t(k)].y, &q,
                            plate.m_dAffine);

                int left = TruncPos(q.x - shx), right = TruncPos(q.x + shx);
                int top = TruncPos(q.y - shy), bottom = TruncPos(q.y + shy);
                if (bRefine && k > 0) {
                    // The next tick lies one spacing on from the previous one.
                    if (!bTurned) {
                        left = TruncPos(prev.x + (wdp + 1.0) * f1 + shx * f2);
                        right = left + 2 * shx - 1;
                    } else {
                        top = TruncPos(prev.y + wdp - 1.0);
                        bottom = top + 2 * shy - 1;
                    }
                }

                // Without a candidate the tick starts from its prediction.
                CPoint2D pos = q;
                const double score = SearchDarkCandidatesCC(&image, pT, left, top, right, bottom, &pos);
                std::string line = FormatC("max: %d, %d, ", TruncPos(pos.x), TruncPos(pos.y));
                AppendDumpDouble(line, score);
                line += '\n';
                Log(pLog, line);
                Append(out.pCandidates, pos);

                if (!bRefine) {
                    pos.x += 0.5;
                    pos.y += 0.5;
                    double params[8] = {0.0, 1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
                    std::string trace;
                    LeastSquaresMatch(&image, pT, &pos, params, &trace);
                    Log(pLog, trace);
                } else {
                    if (RefineMatch(&image, &pos, mark) < 0) {
                        SearchMaxCorrelation(&image, pT, left, top, right, bottom, &pos);
                        if (RefineMatch(&image, &pos, mark) < 0) {
                            pos.x += 0.5;
                            pos.y += 0.5;
                        }
                    }
                    prev = CPoint2D(TruncPos(pos.x), TruncPos(pos.y));
                }
                side.m_vDetected.push_back(pos);
                Append(out.pTicks, pos);
            }
        }
    }
    return nSearched;
}

} // namespace qv
