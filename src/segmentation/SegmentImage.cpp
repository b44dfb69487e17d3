#include "segmentation/SegmentImage.h"

#include "segmentation/SegmentFilter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace qv {

namespace {

double Square(double v) { return v * v; }

// The merges walk edges whose endpoints lie anywhere in the image: they
// fetch the links of the endpoints kAhead2 edges ahead, and what those
// links point to kAhead1 edges ahead.
constexpr std::size_t kAhead1 = 16;
constexpr std::size_t kAhead2 = 48;

template <typename F>
void WalkEdgesPrefetched(const SegEdge* edges, std::size_t n, CDisjointSet& u, const F& fn)
{
    for (std::size_t i = 0; i < n; ++i) {
        if (i + kAhead2 < n) {
            u.Prefetch(edges[i + kAhead2].a);
            u.Prefetch(edges[i + kAhead2].b);
        }
        if (i + kAhead1 < n) {
            // Links lead mostly straight to the root.
            u.Prefetch(u.Parent(edges[i + kAhead1].a));
            u.Prefetch(u.Parent(edges[i + kAhead1].b));
        }
        fn(edges[i]);
    }
}

// Weights ordered as unsigned integers: the float's bits with the sign bit
// set for non-negative values, all bits flipped for negative ones.
inline std::uint32_t SortKey(float w)
{
    std::uint32_t u;
    std::memcpy(&u, &w, sizeof u);
    return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

// Sorts records whose keys agree above the low 16 bits: two stable passes,
// a byte each, through a buffer of their size.
void SortLow16(SegEdge* e, std::size_t n, std::vector<SegEdge>& buf)
{
    std::size_t count[2][256] = {};
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t k = SortKey(e[i].w);
        ++count[0][k & 255u];
        ++count[1][(k >> 8) & 255u];
    }
    buf.resize(n);
    SegEdge* src = e;
    SegEdge* dst = buf.data();
    for (int pass = 0; pass < 2; ++pass) {
        std::size_t pos = 0;
        for (std::size_t& c : count[pass]) {
            const std::size_t nb = c;
            c = pos;
            pos += nb;
        }
        for (std::size_t i = 0; i < n; ++i)
            dst[count[pass][(SortKey(src[i].w) >> (8 * pass)) & 255u]++] = src[i];
        std::swap(src, dst);
    }
    // Two passes bring the records back to e.
}

// In-place most-significant-digit radix sort on the weight's key: a pass on
// the top 16 bits (sign, exponent and the first mantissa bits, which spread
// an image's weights over hundreds of buckets), which moves the records
// between buckets filled front to back, so every access runs along the few
// streams of the buckets in use; then each bucket by its low 16 bits, through
// a buffer of the bucket's size while that stays small, in place a byte at a
// time otherwise.
void RadixSortEdges(SegEdge* e, std::size_t n, int shift, int bits, std::vector<SegEdge>& buf)
{
    constexpr std::size_t kBufferedMax = std::size_t(1) << 20;
    if (n <= 256) {
        std::sort(e, e + n);
        return;
    }
    if (shift == 0 && bits == 16 && n <= kBufferedMax) {
        SortLow16(e, n, buf);
        return;
    }
    const std::size_t nBuckets = std::size_t(1) << bits;
    const std::uint32_t mask = static_cast<std::uint32_t>(nBuckets - 1);
    std::vector<std::size_t> head(nBuckets, 0), end(nBuckets);
    for (std::size_t i = 0; i < n; ++i)
        ++head[(SortKey(e[i].w) >> shift) & mask];
    std::size_t pos = 0;
    for (std::size_t b = 0; b < nBuckets; ++b) {
        const std::size_t nb = head[b];
        head[b] = pos;
        pos += nb;
        end[b] = pos;
    }
    for (std::size_t b = 0; b < nBuckets; ++b) {
        while (head[b] < end[b]) {
            SegEdge v = e[head[b]];
            std::size_t d = (SortKey(v.w) >> shift) & mask;
            while (d != b) {
                std::swap(v, e[head[d]++]);
                d = (SortKey(v.w) >> shift) & mask;
            }
            e[head[b]++] = v;
        }
    }
    if (shift == 0)
        return;
    std::size_t start = 0;
    for (std::size_t b = 0; b < nBuckets; ++b) {
        const std::size_t nb = end[b] - start;
        if (nb > 1) {
            if (shift == 16 && nb <= kBufferedMax)
                RadixSortEdges(e + start, nb, 0, 16, buf);
            else
                RadixSortEdges(e + start, nb, shift - 8, 8, buf);
        }
        start = end[b];
    }
}

// The smoothed float planes of the input: one for grey, three for colour.
bool SmoothedPlanes(const SegImageBase* in, float sigma, std::unique_ptr<SegImage<float>> planes[3])
{
    const int w = in->GetWidth();
    const int h = in->GetHeight();
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    const auto* pBytes = static_cast<const std::uint8_t*>(in->Bytes());
    const int nPlanes = in->m_nType == 3 ? 3 : 1;
    for (int p = 0; p < nPlanes; ++p) {
        // One unsmoothed plane at a time.
        SegImage<float> raw(w, h, false);
        if (!raw.IsValid())
            return false;
        for (std::size_t i = 0; i < n; ++i)
            raw.m_pData[i] = pBytes[i * static_cast<std::size_t>(nPlanes) + static_cast<std::size_t>(p)];
        planes[p] = SmoothImage(&raw, sigma);
        if (!planes[p])
            return false;
    }
    return true;
}

} // namespace

float EdgeDiff(const SegImage<float>* r, const SegImage<float>* g, const SegImage<float>* b, int x1, int y1, int x2,
               int y2)
{
    return static_cast<float>(std::sqrt(Square(r->At(x1, y1) - r->At(x2, y2)) + Square(g->At(x1, y1) - g->At(x2, y2)) +
                                        Square(b->At(x1, y1) - b->At(x2, y2))));
}

SegRgb RandomRgb(CRandSequence& gen)
{
    SegRgb c;
    c.r = static_cast<std::uint8_t>(gen.Next());
    c.g = static_cast<std::uint8_t>(gen.Next());
    c.b = static_cast<std::uint8_t>(gen.Next());
    return c;
}

std::unique_ptr<CDisjointSet> SegmentGraph(int nVertices, int nEdges, SegEdge* edges, float c)
{
    if (nVertices < 0 || nEdges < 0 || (nEdges > 0 && !edges))
        return nullptr;
    try {
        std::vector<SegEdge> buf;
        RadixSortEdges(edges, static_cast<std::size_t>(nEdges), 16, 16, buf);
        auto u = std::make_unique<CDisjointSet>(nVertices);
        // Every component's threshold is kept as its root's value.
        for (int i = 0; i < nVertices; ++i)
            u->Value(i) = c / 1.0f;
        WalkEdgesPrefetched(edges, static_cast<std::size_t>(nEdges), *u, [&](const SegEdge& e) {
            int a = u->Find(e.a);
            const int b = u->Find(e.b);
            if (a != b && e.w <= u->Value(a) && e.w <= u->Value(b)) {
                u->Join(a, b);
                a = u->Find(a);
                u->Value(a) = e.w + c / static_cast<float>(u->Size(a));
            }
        });
        return u;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::unique_ptr<CDisjointSet> SegmentRegions(const SegImageBase* in, float sigma, float c, int minSize)
{
    if (!in || !in->Bytes() || !std::isfinite(sigma))
        return nullptr;
    if (!((in->m_nType == 1 && in->PixelBytes() == 1) || (in->m_nType == 3 && in->PixelBytes() == 3)))
        return nullptr;
    const int w = in->GetWidth();
    const int h = in->GetHeight();
    const std::int64_t nPixels = static_cast<std::int64_t>(w) * h;
    if (w < 1 || h < 1 || 4 * nPixels > INT_MAX)
        return nullptr;
    try {
        std::unique_ptr<SegImage<float>> planes[3];
        if (!SmoothedPlanes(in, sigma, planes))
            return nullptr;
        // A grey image's one plane serves as all three.
        const SegImage<float>* r = planes[0].get();
        const SegImage<float>* g = planes[1] ? planes[1].get() : r;
        const SegImage<float>* b = planes[2] ? planes[2].get() : r;

        const std::int64_t nEdges64 = static_cast<std::int64_t>(w - 1) * h + static_cast<std::int64_t>(w) * (h - 1) +
                                      2 * static_cast<std::int64_t>(w - 1) * (h - 1);
        std::vector<SegEdge> edges;
        edges.reserve(static_cast<std::size_t>(nEdges64));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int i = y * w + x;
                if (x < w - 1)
                    edges.push_back({EdgeDiff(r, g, b, x, y, x + 1, y), i, i + 1});
                if (y < h - 1)
                    edges.push_back({EdgeDiff(r, g, b, x, y, x, y + 1), i, i + w});
                if (x < w - 1 && y < h - 1)
                    edges.push_back({EdgeDiff(r, g, b, x, y, x + 1, y + 1), i, i + w + 1});
                if (x < w - 1 && y > 0)
                    edges.push_back({EdgeDiff(r, g, b, x, y, x + 1, y - 1), i, i - w + 1});
            }
        }
        for (auto& p : planes)
            p.reset();

        const int nEdges = static_cast<int>(edges.size());
        std::unique_ptr<CDisjointSet> u = SegmentGraph(static_cast<int>(nPixels), nEdges, edges.data(), c);
        if (!u)
            return nullptr;
        // Components below the minimum size join their neighbour across the
        // lightest edge first. Sizes only grow, so an edge between two
        // components that are large enough already never joins anything:
        // only edges that touch a pixel of a small component are looked at.
        std::vector<std::uint8_t> inSmall(static_cast<std::size_t>(nPixels), 0);
        bool bAnySmall = false;
        for (int k = 0; k < static_cast<int>(nPixels); ++k)
            if (u->Size(u->Find(k)) < minSize) {
                inSmall[static_cast<std::size_t>(k)] = 1;
                bAnySmall = true;
            }
        if (bAnySmall) {
            for (const SegEdge& e : edges) {
                if (!inSmall[static_cast<std::size_t>(e.a)] && !inSmall[static_cast<std::size_t>(e.b)])
                    continue;
                const int a = u->Find(e.a);
                const int b2 = u->Find(e.b);
                if (a != b2 && (u->Size(a) < minSize || u->Size(b2) < minSize))
                    u->Join(a, b2);
            }
        }
        return u;
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::length_error&) {
        return nullptr;
    }
}

std::unique_ptr<SegImage<SegRgb>> SegmentImage(const SegImageBase* in, float sigma, float c, int minSize,
                                               int* numComponents)
{
    std::unique_ptr<CDisjointSet> u = SegmentRegions(in, sigma, c, minSize);
    if (!u)
        return nullptr;
    const int w = in->GetWidth();
    const int h = in->GetHeight();
    std::unique_ptr<SegImage<SegRgb>> out(new (std::nothrow) SegImage<SegRgb>(w, h, true));
    if (!out || !out->IsValid())
        return nullptr;
    // Colour k belongs to index k; a region shows the colour of its root.
    // The roots keep their own colours in the result, the other pixels then
    // copy their root's.
    const int n = w * h;
    CRandSequence gen(55);
    for (int k = 0; k < n; ++k) {
        const SegRgb colour = RandomRgb(gen);
        if (u->IsRoot(k))
            out->m_pData[k] = colour;
    }
    for (int k = 0; k < n; ++k) {
        const int root = u->Find(k);
        if (root != k)
            out->m_pData[k] = out->m_pData[root];
    }
    if (numComponents)
        *numComponents = u->NumSets();
    return out;
}

} // namespace qv
