#include "segmentation/SegmentImage.h"

#include "segmentation/SegmentFilter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

namespace qv {

namespace {

double Square(double v) { return v * v; }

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
        std::sort(edges, edges + nEdges);
        auto u = std::make_unique<CDisjointSet>(nVertices);
        std::vector<float> threshold(static_cast<std::size_t>(nVertices), c / 1.0f);
        for (int i = 0; i < nEdges; ++i) {
            const SegEdge& e = edges[i];
            int a = u->Find(e.a);
            const int b = u->Find(e.b);
            if (a != b && e.w <= threshold[static_cast<std::size_t>(a)] &&
                e.w <= threshold[static_cast<std::size_t>(b)]) {
                u->Join(a, b);
                a = u->Find(a);
                threshold[static_cast<std::size_t>(a)] = e.w + c / static_cast<float>(u->Size(a));
            }
        }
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
        // lightest edge first.
        for (const SegEdge& e : edges) {
            const int a = u->Find(e.a);
            const int bb = u->Find(e.b);
            if (a != bb && (u->Size(a) < minSize || u->Size(bb) < minSize))
                u->Join(a, bb);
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
        if (u->Find(k) == k)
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
