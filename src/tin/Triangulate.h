// The two-dimensional Delaunay triangulator behind the point set: a small
// exchange structure in the classic list layout and one call that fills it,
// computed with CGAL's Delaunay triangulation (exact predicates).
//
// What the point set relies on:
// - triangle corners are indices into the input point list (zero-based with
//   the switch 'z', one-based without), every triangle counter-clockwise;
// - with 'n', neighborlist[3t + k] is the triangle opposite corner k of
//   triangle t, -1 on the hull;
// - among input points with equal x and y the earliest one is used and the
//   later ones belong to no triangle;
// - the triangle order is the same from run to run;
// - where a triangulation cannot be made (fewer than three distinct points,
//   all points on one line, a coordinate that is not finite, memory runs
//   out) triangulate returns a negative code and leaves out empty; nothing
//   is ever printed and the process never ends.
#pragma once

struct triangulateio {
    double* pointlist;
    double* pointattributelist;
    int* pointmarkerlist;
    int numberofpoints;
    int numberofpointattributes;

    int* trianglelist;
    double* triangleattributelist;
    double* trianglearealist;
    int* neighborlist;
    int numberoftriangles;
    int numberofcorners;
    int numberoftriangleattributes;

    int* segmentlist;
    int* segmentmarkerlist;
    int numberofsegments;

    double* holelist;
    int numberofholes;

    double* regionlist;
    int numberofregions;

    int* edgelist;
    int* edgemarkerlist;
    double* normlist;
    int numberofedges;
};

// Result codes of triangulate.
enum : int {
    TRI_OK = 0,
    TRI_BAD_INPUT = -1,   // missing lists, unsupported switch, non-finite coordinate
    TRI_DEGENERATE = -2,  // fewer than three distinct points, or all on one line
    TRI_NO_MEMORY = -3,
};

// Switches: 'z' zero-based indices, 'n' neighbour list, 'O' no holes (there
// are none anyway), 'Q' quiet (always), 'N' no output point list, 'B' no
// point markers. Any other switch is refused (TRI_BAD_INPUT).
//
// Output (allocated with malloc, freed with trifree): pointlist (a copy of
// the input points), pointmarkerlist (1 for points on the convex hull, the
// input marker or 0 otherwise), trianglelist, neighborlist (with 'n'),
// numberofpoints, numberoftriangles, numberofcorners = 3. vorout must be
// null (no Voronoi output).
int triangulate(const char* switches, triangulateio* in, triangulateio* out, triangulateio* vorout);

// Frees a list returned by triangulate.
void trifree(void* memptr);
