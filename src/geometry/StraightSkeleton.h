// The straight skeleton of a polygon, possibly with holes, given as closed
// contours of points. Every edge moves inwards at unit speed and the vertices
// move along their angle bisectors; the skeleton is the set of arcs traced by
// the vertices until the shrinking wavefront vanishes. The computation is
// event driven: an edge event where two neighbouring bisectors meet (an edge
// shrinks to nothing), a split event where a reflex vertex runs into an
// opposite edge (the wavefront splits in two).
//
// Orientation: the interior lies, at every point of a contour, in the angle
// swept counter-clockwise from the direction to the previous point to the
// direction to the next point. With the y axis up the outer contour (the
// first) runs clockwise and the holes run counter-clockwise.
//
// All decisions use the tolerant kernel of SkeletonKernel.h.
//
// Each active vertex keeps one event in the queue: the nearest along its
// bisector of the edge events with its two neighbours and, for a reflex
// vertex, the nearest split of an edge of the wavefront. An event is checked
// when it leaves the queue (its vertices still active and still neighbours,
// a split still where it was); one that no longer holds gives its vertices
// their events anew. When an event changes the edges at a new vertex, every
// reflex vertex that may now split one of them sooner than its own event
// gets its event anew, so splits follow the wavefront as it changes.
#pragma once

#include <cstdint>
#include <deque>
#include <istream>
#include <ostream>
#include <queue>
#include <vector>

#include "geometry/SkeletonKernel.h"

namespace straight_skeleton {

// An implicitly closed ring of points, and the outer ring with its holes.
using SkeletonContour = std::vector<Point>;
using SkeletonContourList = std::vector<SkeletonContour>;

struct SkeletonArc;

// One vertex of the moving wavefront.
struct SkeletonVertex {
    // Where the vertex starts, and the direction it moves in.
    Point point;
    Ray bisector;
    // The lines of the edges on its left (towards its previous point) and on
    // its right (towards its next point), kept from the contour's edges.
    Ray leftLine;
    Ray rightLine;
    // The vertices the two lines were inherited from (itself for a contour
    // vertex).
    SkeletonVertex* leftVertex = nullptr;
    SkeletonVertex* rightVertex = nullptr;
    // Neighbours in the current wavefront; each wavefront loop is a ring.
    SkeletonVertex* nextVertex = nullptr;
    SkeletonVertex* prevVertex = nullptr;
    // The vertex that took this one's place at an event.
    SkeletonVertex* replacedBy = nullptr;
    // The vertex has left the wavefront.
    bool finished = false;
    // Position in the vertex list; -1 until appended.
    int ID = -1;
    // The arcs arriving on its left and right (null for a contour vertex) and
    // the arc leaving it, set when it is finished.
    SkeletonArc* leftArc = nullptr;
    SkeletonArc* rightArc = nullptr;
    SkeletonArc* advancingArc = nullptr;
    // The distance the wavefront had travelled when the vertex was made: 0
    // for a contour vertex, the event's height otherwise.
    double height = 0.0;
};

// One end of an arc: its vertex and the neighbouring arcs around that end.
struct SkeletonArcEnd {
    SkeletonVertex* vertex = nullptr;
    SkeletonArc* left = nullptr;
    SkeletonArc* right = nullptr;
};

// One skeleton arc, from the vertex of its lower (earlier) end to that of its
// upper end.
struct SkeletonArc {
    SkeletonArcEnd lowerEnd;
    SkeletonArcEnd upperEnd;
    // Position in the arc list; -1 until appended.
    int ID = -1;
};

// Type 0: an edge event between leftVertex and rightVertex at point. Type 1:
// a split event of one vertex (leftVertex and rightVertex both name it).
// height is the distance the wavefront has travelled when it happens;
// Infinity means it never happens.
struct SkeletonEvent {
    Point point;
    SkeletonVertex* leftVertex = nullptr;
    SkeletonVertex* rightVertex = nullptr;
    TolerantDouble height;
    int type = 0;
};

// Vertices and arcs never move once appended, so pointers to them stay valid
// until the next run.
using SkeletonVertexList = std::deque<SkeletonVertex>;
using SkeletonArcList = std::deque<SkeletonArc>;

// The skeleton builder. It owns the vertex list, the event queue and the
// arc list, created once and reused by every run; the arcs of one run stay
// valid until the next.
class CStraightSkeleton {
public:
    // Computes the skeleton of the contours (the first is the outer boundary,
    // the others its holes) and returns the arc list. The contours are
    // cleaned in place: trailing points equal to the first and points equal
    // to the one before them are removed; an empty contour ends the list.
    // Contours that are not simple, cross or touch one another, have a hole
    // outside the outer contour or inside another hole, break the
    // orientation rule or hold a coordinate that is not finite give the
    // empty arc list, as do fewer than 3 vertices in all. So does a run whose
    // wavefront loses its way (far more vertices than a skeleton makes),
    // which is given up.
    const SkeletonArcList& MakeSkeleton(SkeletonContourList& contours);
    // MakeSkeleton of a list that holds this one contour.
    const SkeletonArcList& MakeSkeletonOfContour(SkeletonContour& points);

    // Writes the path of v through the skeleton (x and y of each point, each
    // number followed by one space) and ends the line. A vertex without an
    // advancing arc, or arcs whose links do not lead on, give
    // "Integrity error !!!\n" on the standard error stream; the walk never
    // takes more steps than there are arcs.
    void WriteSkeletonPath(const SkeletonVertex& v, std::ostream& os) const;

    const SkeletonVertexList& Vertices() const { return m_vertices; }
    const SkeletonArcList& Arcs() const { return m_arcs; }

private:
    struct QueuedEvent {
        SkeletonEvent event;
        std::uint64_t order;
    };
    // Least height first by the exact value (the tolerant comparison is no
    // strict weak ordering); equal heights leave in the order they came.
    struct LaterEvent {
        bool operator()(const QueuedEvent& a, const QueuedEvent& b) const
        {
            if (a.event.height.value() != b.event.height.value())
                return a.event.height.value() > b.event.height.value();
            return a.order > b.order;
        }
    };
    // The nearest split of a vertex: its height, point and the edge (a, b).
    struct Split {
        TolerantDouble height = Infinity;
        Point point = NoPoint;
        SkeletonVertex* a = nullptr;
        SkeletonVertex* b = nullptr;
    };

    void Clear();
    void DropFinished();
    SkeletonVertex& AppendVertex(SkeletonVertex v);
    SkeletonArc& NewArc(SkeletonVertex& from, SkeletonVertex& to);
    SkeletonArc& AppendArc(SkeletonVertex& from, SkeletonVertex& to);
    static void LinkEnd(SkeletonArc& arc, SkeletonArcEnd& end, SkeletonVertex& x);
    void Queue(const SkeletonEvent& e);
    void QueueEventOf(SkeletonVertex& v);

    SkeletonEvent ComputeEvent(SkeletonVertex& v, TolerantDouble& travel) const;
    void RefreshSplitsNear(const SkeletonVertex& x);
    Split NearestSplit(const SkeletonVertex& v) const;

    void ApplyEdgeEvent(const SkeletonEvent& e);
    void ApplyLastTriangle(const SkeletonEvent& e);
    void ApplySplitEvent(const SkeletonEvent& e);
    void CloseTwoVertexLoop(SkeletonVertex& v);

    SkeletonVertexList m_vertices;
    // The vertices not known to be finished, in list order: the edges a
    // split may hit are looked for among them; and those of them that may
    // split an edge.
    std::vector<SkeletonVertex*> m_active;
    std::vector<SkeletonVertex*> m_splitters;
    // By vertex ID: the distance along its bisector to its latest event
    // (Infinity for none).
    std::vector<double> m_travel;
    std::priority_queue<QueuedEvent, std::vector<QueuedEvent>, LaterEvent> m_events;
    std::uint64_t m_nQueued = 0;
    SkeletonArcList m_arcs;
};

// Empties c, reads a point count n and then n pairs x y (white-space
// separated, C locale) and appends the points. Returns n; -1 when the stream
// has already failed, a read fails or the count is negative (points read
// before the failure stay in c).
int ReadContour(std::istream& is, SkeletonContour& c);
// Empties v, reads a contour count and fills one contour per count with
// ReadContour. Returns the sum of the ReadContour results (each contour left
// unread after a failed read counts -1 and is not appended); 0 when the
// stream has failed before the count or the count cannot be read.
int ReadPolygon(std::istream& is, SkeletonContourList& v);

// Whether r meets the bisector of a vertex along v's chain of right (left)
// line owners: false when r meets v's own bisector or the chain ends at v,
// true when r meets the bisector of v's right (left) vertex, otherwise the
// same test one step along.
bool RayMeetsRightChain(const Ray& r, const SkeletonVertex& v);
bool RayMeetsLeftChain(const Ray& r, const SkeletonVertex& v);

} // namespace straight_skeleton
