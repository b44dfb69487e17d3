// Straight segments of a closed outline by bottom-up merging, the runs of
// points of the segments, and the diagnostic dumps of the merge costs.
//
// The merge costs wait in an order-statistics tree ordered by (cost, tie
// order). Costs that are equal keep the order a sorted list would give them:
// the initial costs by segment index, and a cost computed anew after a merge
// goes ahead of every pending cost equal to it. That order is encoded in the
// tie value (initial: the segment index; re-inserted: a counter running down
// from -1), so picking the j-th of the least costs, removing and inserting
// all take logarithmic time.
#include <cfloat>
#include <climits>
#include <cstdint>
#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>
#include <algorithm>
#include <new>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "geometry/Curve.h"
#include "geometry/DumpFormat.h"
#include "geometry/LineFitDetail.h"
#include "numerics/ReplaceFile.h"
#include "platform/CLocale.h"
#include "platform/Interaction.h"

namespace {

// Segments whose lines meet at more than this angle are not merged once both
// hold more than kAngleRuleMinPoints points.
constexpr double kMaxMergeAngle = std::numbers::pi / 6.0;
constexpr int kAngleRuleMinPoints = 20;

// Decides between equal least costs: the classic linear congruential
// generator, private to each extraction so runs repeat and the program's
// own generator is left alone.
class CTieGenerator {
public:
    explicit CTieGenerator(std::uint32_t seed) : m_nState(seed) {}
    unsigned Next()
    {
        m_nState = m_nState * 214013u + 2531011u;
        return (m_nState >> 16) & 32767u;
    }

private:
    std::uint32_t m_nState;
};

using CostKey = std::pair<double, long long>;   // (cost, tie order)
using CostTree = __gnu_pbds::tree<CostKey, int, std::less<CostKey>, __gnu_pbds::rb_tree_tag,
                                  __gnu_pbds::tree_order_statistics_node_update>;

struct Segment {
    int start = 0;
    int nPts = 0;   // 0 once merged into its predecessor
    int prev = -1;
    int next = -1;
    double line[3] = {0.0, 0.0, 0.0};
    double dev = 0.0;
    // The pending merge with the successor: its key and the merged fit.
    CostKey key{0.0, 0};
    double mergedLine[3] = {0.0, 0.0, 0.0};
    double mergedDev = 0.0;
};

void StableSortKeys(std::vector<KeyIndex>& keys)
{
    std::stable_sort(keys.begin(), keys.end(),
                     [](const KeyIndex& a, const KeyIndex& b) { return a.key < b.key; });
}

} // namespace

void CCurve::FitRun(int start, int count, double line[3], double* stdDev) const
{
    const int n1 = std::min(count, m_nPts - start);
    const qv::detail::PointRun run{m_pPts + start, n1, m_pPts, count - n1};
    qv::detail::FitLineRun(run, line);
    qv::detail::ResidualRun(run, line, stdDev);
}

double CCurve::Cost(const LineSegRecord* s1, const LineSegRecord* s2, double tolerance, bool angleRule) const
{
    if (!OnOutline(s1) || !OnOutline(s2) || static_cast<long long>(s1->nPts) + s2->nPts - 1 > m_nPts + 1LL)
        return DBL_MAX;
    if (angleRule && s1->nPts > kAngleRuleMinPoints && s2->nPts > kAngleRuleMinPoints &&
        SegmentAngle(s1, s2) > kMaxMergeAngle)
        return DBL_MAX;
    double line[3], dev;
    FitRun(s1->start, s1->nPts + s2->nPts - 1, line, &dev);
    if (!(dev <= tolerance))
        return DBL_MAX;
    const double cost = dev - (s1->stdDev + s2->stdDev);
    return cost == cost ? cost : DBL_MAX;
}

double CCurve::PairCost(const LineSegRecord* s1, const LineSegRecord* s2, double tolerance) const
{
    return Cost(s1, s2, tolerance, true);
}

double CCurve::PairCostPlain(const LineSegRecord* s1, const LineSegRecord* s2, double tolerance) const
{
    return Cost(s1, s2, tolerance, false);
}

int CCurve::KeysFromDeviations(const std::vector<LineSegRecord>& segments)
{
    m_keys.clear();
    for (std::size_t i = 0; i < segments.size(); ++i)
        m_keys.emplace_back(segments[i].stdDev, static_cast<int>(i));
    StableSortKeys(m_keys);
    return static_cast<int>(m_keys.size());
}

int CCurve::BuildMergeKeysPlain(const std::vector<LineSegRecord>& segments, double tolerance)
{
    m_keys.clear();
    const std::size_t count = segments.size();
    for (std::size_t i = 0; i < count; ++i)
        m_keys.emplace_back(PairCostPlain(&segments[i], &segments[(i + 1) % count], tolerance), static_cast<int>(i));
    StableSortKeys(m_keys);
    return static_cast<int>(m_keys.size());
}

int CCurve::ExtractLineSegments(int n, CPoint2D* closedPoints, std::vector<LineSegRecord>* out, double tolerance)
{
    if (out == nullptr)
        return -1;
    out->clear();
    m_keys.clear();
    m_nDumpNo = 0;
    if (n < 3 || closedPoints == nullptr)
        return -1;
    m_nPts = n;
    m_pPts = closedPoints;

    try {
        delete[] m_pWrap;
        m_pWrap = nullptr;
        m_pWrap = new CPoint2D[2]{closedPoints[n - 1], closedPoints[0]};

        std::vector<Segment> seg(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            Segment& s = seg[i];
            s.start = i;
            s.nPts = 2;
            s.prev = (i + n - 1) % n;
            s.next = (i + 1) % n;
            FitRun(i, 2, s.line, &s.dev);
        }

        auto asRecord = [](const Segment& s) {
            LineSegRecord r(s.nPts, s.start, s.line, s.dev);
            return r;
        };
        // The cost of merging segment id with its successor; keeps the
        // merged fit for the merge itself.
        auto pairCost = [&](int id) {
            Segment& s = seg[id];
            const Segment& t = seg[s.next];
            const LineSegRecord r1 = asRecord(s), r2 = asRecord(t);
            if (s.nPts > kAngleRuleMinPoints && t.nPts > kAngleRuleMinPoints &&
                SegmentAngle(&r1, &r2) > kMaxMergeAngle)
                return DBL_MAX;
            FitRun(s.start, s.nPts + t.nPts - 1, s.mergedLine, &s.mergedDev);
            if (!(s.mergedDev <= tolerance))
                return DBL_MAX;
            const double cost = s.mergedDev - (s.dev + t.dev);
            return cost == cost ? cost : DBL_MAX;
        };

        CostTree tree;
        for (int i = 0; i < n; ++i) {
            seg[i].key = CostKey(pairCost(i), i);
            tree.insert({seg[i].key, i});
        }

        // Position of every remaining segment in outline order (the order of
        // ids), for the dumps and the keys left at the end.
        auto positions = [&]() {
            std::vector<int> pos(static_cast<std::size_t>(n), -1);
            int k = 0;
            for (int i = 0; i < n; ++i)
                if (seg[i].nPts > 0)
                    pos[i] = k++;
            return pos;
        };
        auto keysInOrder = [&](int idA, double costA, int idB, double costB) {
            const std::vector<int> pos = positions();
            m_keys.clear();
            for (const auto& [key, id] : tree)
                m_keys.emplace_back(id == idA ? costA : id == idB ? costB : key.first, pos[id]);
        };

        long long frontTie = 0;
        int alive = n;
        CTieGenerator gen(1);
        for (;;) {
            ++m_nDumpNo;
            if (alive < 2)
                break;
            auto it = tree.begin();
            if (m_nDumpNo > 1) {
                const std::size_t ties = tree.order_of_key(CostKey(it->first.first, LLONG_MAX));
                it = tree.find_by_order(gen.Next() % ties);
            }
            const double cost = it->first.first;
            if (cost == DBL_MAX || !(cost <= tolerance))
                break;
            const int k = it->second;
            Segment& sk = seg[k];
            const int s = sk.next;

            if (alive == 2) {
                // The last two become one segment of the whole outline.
                seg[s].nPts = 0;
                sk.start = 0;
                sk.nPts = n;
                sk.prev = sk.next = k;
                FitRun(0, n, sk.line, &sk.dev);
                tree.clear();
                alive = 1;
                continue;
            }

            // k takes over its successor's points and the merged fit.
            sk.nPts += seg[s].nPts - 1;
            std::copy(sk.mergedLine, sk.mergedLine + 3, sk.line);
            sk.dev = sk.mergedDev;
            tree.erase(seg[s].key);
            sk.next = seg[s].next;
            seg[sk.next].prev = k;
            seg[s].nPts = 0;
            --alive;

            const int p = sk.prev;
            const double costP = pairCost(p);
            const double costK = pairCost(k);
            const bool dump = m_nDumpNo == 1 && qv::TraceEnabled();
            if (dump) {
                keysInOrder(p, costP, k, costK);
                DumpKeys(qv::FormatC("lineSeg_BF_Ordered%d.txt", m_nDumpNo));
            }
            tree.erase(seg[p].key);
            tree.erase(sk.key);
            seg[p].key = CostKey(costP, --frontTie);
            tree.insert({seg[p].key, p});
            sk.key = CostKey(costK, --frontTie);
            tree.insert({sk.key, k});
            if (dump) {
                keysInOrder(-1, 0.0, -1, 0.0);
                DumpKeys(qv::FormatC("lineSeg_Ordered%d.txt", m_nDumpNo));
            }
        }

        keysInOrder(-1, 0.0, -1, 0.0);
        out->reserve(static_cast<std::size_t>(alive));
        for (const Segment& s : seg)
            if (s.nPts > 0)
                out->push_back(asRecord(s));
    } catch (const std::bad_alloc&) {
        out->clear();
        m_keys.clear();
        return -2;
    }
    return 1;
}

int CCurve::GetClosedRun(const LineSegRecord* segment, CPoint2D** run, bool* copied)
{
    if (run == nullptr || copied == nullptr)
        return -1;
    *run = nullptr;
    *copied = false;
    if (!OnOutline(segment))
        return -1;
    const int start = segment->start, count = segment->nPts;
    if (static_cast<long long>(start) + count <= m_nPts) {
        *run = m_pPts + start;
        return 1;
    }
    CPoint2D* p = new (std::nothrow) CPoint2D[static_cast<std::size_t>(count)];
    if (p == nullptr)
        return -2;
    const int n1 = m_nPts - start;
    std::copy(m_pPts + start, m_pPts + m_nPts, p);
    std::copy(m_pPts, m_pPts + (count - n1), p + n1);
    *run = p;
    *copied = true;
    return 1;
}

int CCurve::PutClosedRun(const LineSegRecord* segment, const CPoint2D* run)
{
    if (run == nullptr || !OnOutline(segment))
        return -1;
    const int start = segment->start, count = segment->nPts;
    const int n1 = std::min(count, m_nPts - start);
    if (run != m_pPts + start)
        std::copy(run, run + n1, m_pPts + start);
    std::copy(run + n1, run + count, m_pPts);
    return 1;
}

int CCurve::DumpKeys(const std::string& path)
{
    CReplaceFile file;
    if (!file.Open(path.c_str())) {
        qv::TraceText("Unable to open file for dump\n");
        return -1;
    }
    std::string buf;
    for (const KeyIndex& k : m_keys) {
        buf += std::to_string(k.index);
        buf += ", ";
        qv::AppendDumpDouble(buf, k.key);
        buf += '\n';
        file.WriteBuffered(buf);
    }
    file.Write(buf);
    return file.Commit() ? 1 : -1;
}

int CCurve::DumpLineSegments(const std::string& path, const std::vector<LineSegRecord>& segments)
{
    CReplaceFile file;
    if (!file.Open(path.c_str()))
        return -1;
    std::string buf = "line#, startPos, nPts, line param, stdDev\n";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const LineSegRecord& s = segments[i];
        buf += std::to_string(i) + ", " + std::to_string(s.start) + ", " + std::to_string(s.nPts);
        for (double v : {s.line[0], s.line[1], s.line[2], s.stdDev}) {
            buf += ", ";
            qv::AppendDumpDouble(buf, v);
        }
        buf += '\n';
        file.WriteBuffered(buf);
    }
    file.Write(buf);
    return file.Commit() ? 1 : -1;
}

int CCurve::DumpKeysToDebug()
{
    const int count = static_cast<int>(m_keys.size());
    if (!qv::TraceEnabled())
        return count;
    std::string text = "nLines = " + std::to_string(count) + "\n";
    for (int i = 0; i < count; ++i) {
        text += std::to_string(i) + ", ";
        qv::AppendDumpDouble(text, m_keys[i].key);
        text += ", " + std::to_string(m_keys[i].index) + "\n";
    }
    qv::TraceText(text);
    return count;
}
