#include "tin/Triangulate.h"

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Spatial_sort_traits_adapter_2.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <CGAL/property_map.h>
#include <CGAL/spatial_sort.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>
#include <vector>

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Point = Kernel::Point_2;
using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<int, Kernel>;
using FaceBase = CGAL::Triangulation_face_base_with_info_2<int, Kernel>;
using Tds = CGAL::Triangulation_data_structure_2<VertexBase, FaceBase>;
using Delaunay = CGAL::Delaunay_triangulation_2<Kernel, Tds>;

struct Switches {
    bool zeroBased = false;
    bool neighbours = false;
    bool noPoints = false;
    bool noMarkers = false;
};

bool ParseSwitches(const char* text, Switches& s)
{
    if (!text)
        return true;
    for (const char* p = text; *p; ++p) {
        switch (*p) {
        case 'z': s.zeroBased = true; break;
        case 'n': s.neighbours = true; break;
        case 'N': s.noPoints = true; break;
        case 'B': s.noMarkers = true; break;
        case 'O':
        case 'Q':
        case '-': break;
        default: return false;
        }
    }
    return true;
}

template <class T> T* AllocList(std::size_t n)
{
    return static_cast<T*>(std::malloc(std::max<std::size_t>(n, 1) * sizeof(T)));
}

void ClearOutput(triangulateio* out)
{
    const int n = out->numberofpoints;
    std::memset(out, 0, sizeof *out);
    out->numberofpoints = n;
    out->numberofcorners = 3;
}

} // namespace

void trifree(void* memptr)
{
    std::free(memptr);
}

int triangulate(const char* switches, triangulateio* in, triangulateio* out, triangulateio* vorout)
{
    if (!in || !out || vorout)
        return TRI_BAD_INPUT;
    out->numberofpoints = in->numberofpoints;
    ClearOutput(out);
    Switches sw;
    if (!ParseSwitches(switches, sw))
        return TRI_BAD_INPUT;
    const int n = in->numberofpoints;
    if (n < 0 || (n > 0 && !in->pointlist))
        return TRI_BAD_INPUT;
    for (std::size_t i = 0; i < 2 * std::size_t(n); ++i)
        if (!std::isfinite(in->pointlist[i]))
            return TRI_BAD_INPUT;
    if (n < 3)
        return TRI_DEGENERATE;

    double* pointlist = nullptr;
    int* markers = nullptr;
    int* triangles = nullptr;
    int* neighbours = nullptr;
    try {
        Delaunay dt;
        {
            std::vector<Point> points;
            points.reserve(std::size_t(n));
            for (int i = 0; i < n; ++i)
                points.emplace_back(in->pointlist[2 * i], in->pointlist[2 * i + 1]);
            std::vector<std::size_t> order(static_cast<std::size_t>(n));
            std::iota(order.begin(), order.end(), std::size_t(0));
            using SortTraits = CGAL::Spatial_sort_traits_adapter_2<Kernel, CGAL::Pointer_property_map<Point>::type>;
            CGAL::spatial_sort(order.begin(), order.end(), SortTraits(CGAL::make_property_map(points)));

            // Insert in spatial order with the previous vertex as hint. A point
            // equal to one already in place gives back that vertex; it keeps
            // the smallest input index of all its copies.
            Delaunay::Face_handle hint;
            for (std::size_t k : order) {
                const int i = static_cast<int>(k);
                const std::size_t before = dt.number_of_vertices();
                Delaunay::Vertex_handle v = dt.insert(points[k], hint);
                if (dt.number_of_vertices() == before) {
                    if (i < v->info())
                        v->info() = i;
                } else {
                    v->info() = i;
                }
                hint = v->face();
            }
        }
        if (dt.dimension() < 2)
            return TRI_DEGENERATE;

        const std::size_t nt = dt.number_of_faces();
        if (nt > std::size_t(INT_MAX / 3))
            return TRI_NO_MEMORY;
        int t = 0;
        for (Delaunay::Face_handle f : dt.finite_face_handles())
            f->info() = t++;

        triangles = AllocList<int>(3 * nt);
        if (sw.neighbours)
            neighbours = AllocList<int>(3 * nt);
        if (!sw.noPoints)
            pointlist = AllocList<double>(2 * std::size_t(n));
        if (!sw.noMarkers)
            markers = AllocList<int>(std::size_t(n));
        if (!triangles || (sw.neighbours && !neighbours) || (!sw.noPoints && !pointlist) || (!sw.noMarkers && !markers))
            throw std::bad_alloc();

        const int base = sw.zeroBased ? 0 : 1;
        int* tp = triangles;
        int* np = neighbours;
        for (Delaunay::Face_handle f : dt.finite_face_handles()) {
            for (int k = 0; k < 3; ++k)
                *tp++ = f->vertex(k)->info() + base;
            if (np) {
                for (int k = 0; k < 3; ++k) {
                    Delaunay::Face_handle g = f->neighbor(k);
                    *np++ = dt.is_infinite(g) ? -1 : g->info() + base;
                }
            }
        }
        if (pointlist)
            std::memcpy(pointlist, in->pointlist, 2 * std::size_t(n) * sizeof(double));
        if (markers) {
            for (int i = 0; i < n; ++i)
                markers[i] = in->pointmarkerlist ? in->pointmarkerlist[i] : 0;
            Delaunay::Vertex_circulator c = dt.incident_vertices(dt.infinite_vertex()), done = c;
            if (c != nullptr) {
                do {
                    int& m = markers[c->info()];
                    if (m == 0)
                        m = 1;
                } while (++c != done);
            }
        }
        out->pointlist = pointlist;
        out->pointmarkerlist = markers;
        out->trianglelist = triangles;
        out->neighborlist = neighbours;
        out->numberoftriangles = static_cast<int>(nt);
        return TRI_OK;
    } catch (const std::bad_alloc&) {
        std::free(pointlist);
        std::free(markers);
        std::free(triangles);
        std::free(neighbours);
        ClearOutput(out);
        return TRI_NO_MEMORY;
    } catch (...) {
        std::free(pointlist);
        std::free(markers);
        std::free(triangles);
        std::free(neighbours);
        ClearOutput(out);
        return TRI_BAD_INPUT;
    }
}
