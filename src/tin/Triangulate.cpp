/*
 * Answers the triangulate call of the header with a CGAL Delaunay triangulation. The input is
 * checked, the points are inserted in Hilbert order with each one's input index kept in its
 * vertex, and the finite faces are numbered in their own info. The output lists are then filled
 * from those two numbers. After out is reached, every failure leaves it cleared, with
 * numberofpoints taken from in and numberofcorners 3, and frees any list already made; trifree
 * releases each list with free, matching the malloc of AllocList.
 */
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
#include <vector>

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Point = Kernel::Point_2;
using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<int, Kernel>;
using FaceBase = CGAL::Triangulation_face_base_with_info_2<int, Kernel>;
using Tds = CGAL::Triangulation_data_structure_2<VertexBase, FaceBase>;
using Delaunay = CGAL::Delaunay_triangulation_2<Kernel, Tds>;

// The switches triangulate acts on; 'O', 'Q' and '-' are accepted by ParseSwitches and change
// nothing.
struct Switches {
    bool zeroBased = false;
    bool neighbours = false;
    bool noPoints = false;
    bool noMarkers = false;
};

// A null string means no switches. One unknown letter refuses the whole string: "zn" sets two
// flags, "zp" returns false.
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
    // Asks for at least one element, so a null result can only mean malloc failed, never a
    // zero-sized request.
    return static_cast<T*>(std::malloc(std::max<std::size_t>(n, 1) * sizeof(T)));
}

void ClearOutput(triangulateio* out)
{
    // Only the point count survives the wipe; every failure return after this call therefore hands
    // back an empty out.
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
    // Copied before ClearOutput, which keeps this one count.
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
    // Below three points no triangle can exist, so no triangulation is built.
    if (n < 3)
        return TRI_DEGENERATE;

    double* pointlist = nullptr;
    int* markers = nullptr;
    int* triangles = nullptr;
    int* neighbours = nullptr;
    try {
        Delaunay dt;
        {
            // Points travel with their input index through the spatial sort,
            // so that the sort reads them in place rather than through an
            // index (much kinder to the cache on large sets).
            using Entry = std::pair<Point, int>;
            std::vector<Entry> entries;
            entries.reserve(std::size_t(n));
            for (int i = 0; i < n; ++i)
                entries.emplace_back(Point(in->pointlist[2 * i], in->pointlist[2 * i + 1]), i);
            using SortTraits = CGAL::Spatial_sort_traits_adapter_2<Kernel, CGAL::First_of_pair_property_map<Entry>>;
            // The sequential Hilbert sort gives the same insertion order for the same input, which
            // keeps the vertex and face order, and so the triangle order, the same from run to
            // run.
            CGAL::spatial_sort<CGAL::Sequential_tag>(entries.begin(), entries.end(), SortTraits(),
                                                     CGAL::Hilbert_sort_middle_policy());

            // Insert in spatial order with the previous vertex as hint. A point
            // equal to one already in place gives back that vertex; it keeps
            // the smallest input index of all its copies.
            Delaunay::Face_handle hint;
            for (const Entry& e : entries) {
                const std::size_t before = dt.number_of_vertices();
                Delaunay::Vertex_handle v = dt.insert(e.first, hint);
                // An unchanged vertex count means the point copies an existing vertex: inputs 4
                // and 9 at one place end with info 4, whichever comes first in sorted order.
                if (dt.number_of_vertices() == before) {
                    if (e.second < v->info())
                        v->info() = e.second;
                } else {
                    v->info() = e.second;
                }
                hint = v->face();
            }
        }
        // Dimension 0 or 1 remains when all distinct points lie on one line or fewer than three
        // are distinct.
        if (dt.dimension() < 2)
            return TRI_DEGENERATE;

        const std::size_t nt = dt.number_of_faces();
        // Each list holds 3 nt ints, so nt is capped at INT_MAX / 3 to keep the counts within int.
        if (nt > std::size_t(INT_MAX / 3))
            return TRI_NO_MEMORY;
        // Number the finite faces; infinite ones get -1, which is then
        // exactly what a hull edge's neighbour entry must hold.
        const Delaunay::Vertex_handle infinite = dt.infinite_vertex();
        int t = 0;
        // all_face_handles also yields the faces around the infinite vertex; finite ones are
        // numbered 0, 1, 2 ... in iteration order, and the same order is used when filling the
        // lists.
        for (Delaunay::Face_handle f : dt.all_face_handles())
            f->info() = f->has_vertex(infinite) ? -1 : t++;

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
        for (Delaunay::Face_handle f : dt.all_face_handles()) {
            if (f->info() < 0)
                continue;
            // CGAL keeps finite faces counter-clockwise, so the corners come out in that order,
            // shifted by base.
            for (int k = 0; k < 3; ++k)
                *tp++ = f->vertex(k)->info() + base;
            if (np) {
                for (int k = 0; k < 3; ++k) {
                    // neighbor(k) is the face opposite vertex k; an infinite face's -1 stays -1
                    // instead of taking base.
                    const int g = f->neighbor(k)->info();
                    *np++ = g < 0 ? -1 : g + base;
                }
            }
        }
        if (pointlist)
            std::memcpy(pointlist, in->pointlist, 2 * std::size_t(n) * sizeof(double));
        if (markers) {
            for (int i = 0; i < n; ++i)
                markers[i] = in->pointmarkerlist ? in->pointmarkerlist[i] : 0;
            // The vertices around the infinite vertex are the convex hull; a nonzero input marker
            // is kept and only a 0 becomes 1.
            Delaunay::Vertex_circulator c = dt.incident_vertices(dt.infinite_vertex()), done = c;
            if (c != nullptr) {
                do {
                    // info holds the earliest input index of a point, so the hull marker lands on
                    // that copy alone.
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
        // free ignores null, so lists not yet made need no check.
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
