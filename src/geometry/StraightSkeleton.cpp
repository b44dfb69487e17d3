// The event-driven straight skeleton, the contour text reader and the path
// writer.
#include "geometry/StraightSkeleton.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <locale>

#include "geometry/SkeletonInputCheck.h"

namespace straight_skeleton {

namespace {

bool IsInfinite(TolerantDouble d) { return !(d.value() < Infinity); }

// A reflex vertex whose lines do not meet ahead of it may split an edge.
bool MaySplit(const SkeletonVertex& v)
{
    if (!(NormalizeAngle(v.leftLine.angle().value() - v.rightLine.angle().value()) > 0.0))
        return false;
    const Point x = RayIntersection(v.leftLine, v.rightLine);
    return IsNoPoint(x) || x == v.point;
}

// A contour vertex at c with its previous and next points.
SkeletonVertex ContourVertex(const Point& c, const Point& previous, const Point& next)
{
    SkeletonVertex v;
    v.point = c;
    v.bisector = AngleBisector(c, previous, next);
    v.leftLine = Ray(c, previous);
    v.rightLine = Ray(c, next);
    return v;
}

// A vertex made at the event point p from a left vertex L and a right
// vertex R: it keeps L's left line and R's right line and moves towards
// where they meet (away from it when only the lines meet, behind the rays'
// origins; along the left line when they are parallel).
SkeletonVertex VertexAtEvent(const Point& p, SkeletonVertex& L, SkeletonVertex& R, TolerantDouble height)
{
    SkeletonVertex v;
    v.point = p;
    v.leftLine = L.leftLine;
    v.rightLine = R.rightLine;
    v.leftVertex = &L;
    v.rightVertex = &R;
    v.height = height.value();
    const Point q = RayIntersection(v.leftLine, v.rightLine);
    if (!IsNoPoint(q)) {
        v.bisector = Ray(p, q);
    } else {
        const Point ql = LineIntersection(v.leftLine, v.rightLine);
        if (!IsNoPoint(ql))
            v.bisector = Ray(p, AngleTo(p, ql).value() + Pi);
        else
            v.bisector = Ray(p, v.leftLine.angle());
    }
    return v;
}

// The vertex that holds x's place now: x followed along replacedBy.
SkeletonVertex* Latest(SkeletonVertex* x)
{
    while (x->replacedBy)
        x = x->replacedBy;
    return x;
}

// The split point B of v against the edge (a, b): on v's bisector, equally
// far from v's two lines and the edge's line; NoPoint when there is none.
Point SplitPoint(const SkeletonVertex& v, const SkeletonVertex& a, const SkeletonVertex& b)
{
    const Point i1 = LineIntersection(v.rightLine, b.leftLine);
    const Point i2 = LineIntersection(v.leftLine, a.rightLine);
    if (IsNoPoint(i1) || IsNoPoint(i2)) {
        // One of v's edges is parallel to the edge.
        const Point q = LineIntersection(a.rightLine, v.bisector);
        if (IsNoPoint(q))
            return NoPoint;
        return {(q.x.value() + v.point.x.value()) / 2.0, (q.y.value() + v.point.y.value()) / 2.0};
    }
    if (PointOnRay(i1, v.rightLine) || PointOnRay(i2, v.leftLine))
        return NoPoint;
    return LineIntersection(AngleBisector(i1, i2, v.point), v.bisector);
}

// The split point of v against the edge (a, b) when it lies in the region
// the edge sweeps, between the bisectors of its two end vertices.
Point SplitCandidate(const SkeletonVertex& v, const SkeletonVertex& a, const SkeletonVertex& b)
{
    if (IsNoPoint(RayIntersection(v.bisector, a.rightLine)) && IsNoPoint(RayIntersection(v.bisector, b.leftLine)))
        return NoPoint;
    const Point B = SplitPoint(v, a, b);
    if (IsNoPoint(B))
        return NoPoint;
    const TolerantDouble al = NormalizeAngle(a.bisector.angle().value() - a.rightLine.angle().value());
    const TolerantDouble ar = NormalizeAngle(b.bisector.angle().value() - b.leftLine.angle().value());
    const TolerantDouble alp = NormalizeAngle(AngleTo(a.point, B).value() - a.rightLine.angle().value());
    const TolerantDouble arp = NormalizeAngle(AngleTo(b.point, B).value() - b.leftLine.angle().value());
    if ((alp > 0.0 || alp < al) && alp != 0.0 && alp != al)
        return NoPoint;
    if ((arp < 0.0 || arp > ar) && arp != 0.0 && arp != ar)
        return NoPoint;
    return B;
}

// Sine of an angle well beyond the tolerance, and a distance beyond the
// rounding of coordinates: the margins of the quick test below.
constexpr double kSinClearAngle = 4.0 * Tolerance;
constexpr double kClearDistance = 1e-6;

// Whether p lies clearly to the right (side -1) or left (side +1) of the
// line through apex in the direction (c, s), by an angle well beyond the
// tolerance as seen from apex and by more than margin. The points that do
// form a convex set.
bool ClearlyOnSide(const Point& p, const Point& apex, double c, double s, int side, double margin)
{
    const double dx = p.x.value() - apex.x.value(), dy = p.y.value() - apex.y.value();
    const double across = side * (c * dy - s * dx);
    return across - kSinClearAngle * std::sqrt(dx * dx + dy * dy) > margin;
}

// False when the split candidate of v against the edge (a, b) surely does
// not exist within reach of v's point, where a quick look suffices: the
// split point lies on v's bisector line, so it is out of reach unless it
// lies on the segment of that line within reach of v's point; when both
// ends of that segment are clearly outside the angle between an end
// vertex's line and its bisector, the whole segment is, and the candidate
// test would reject the point. True otherwise.
bool SplitMayLieWithin(const SkeletonVertex& v, double reach, const SkeletonVertex& a, const SkeletonVertex& b)
{
    if (!(reach < 1e12))
        return true;
    const double c = v.bisector.cosine(), s = v.bisector.sine();
    const Point ends[2] = {{v.point.x.value() - reach * c, v.point.y.value() - reach * s},
                           {v.point.x.value() + reach * c, v.point.y.value() + reach * s}};
    // The split point is found on v's bisector within the tolerance of the
    // intersections, as an angle seen from v's point.
    const double margin = kClearDistance * (1.0 + reach);
    auto bothOutside = [&](const Point& apex, const Ray& r, int side) {
        return ClearlyOnSide(ends[0], apex, r.cosine(), r.sine(), side, margin) &&
               ClearlyOnSide(ends[1], apex, r.cosine(), r.sine(), side, margin);
    };
    // The test below holds where the end's bisector turns from its line by
    // an angle clear of a half turn, and in the right sense.
    const double al = NormalizeAngle(a.bisector.angle().value() - a.rightLine.angle().value()).value();
    if (al <= Tolerance && al >= -Pi + 1e-3) {
        if (bothOutside(a.point, a.bisector, -1) || bothOutside(a.point, a.rightLine, +1))
            return false;
    }
    const double ar = NormalizeAngle(b.bisector.angle().value() - b.leftLine.angle().value()).value();
    if (ar >= -Tolerance && ar <= Pi - 1e-3) {
        if (bothOutside(b.point, b.bisector, +1) || bothOutside(b.point, b.leftLine, -1))
            return false;
    }
    return true;
}

// Restores a stream's locale when it goes out of scope.
class ClassicLocale {
public:
    explicit ClassicLocale(std::ios& s) : m_stream(s), m_saved(s.imbue(std::locale::classic())) {}
    ~ClassicLocale() { m_stream.imbue(m_saved); }
    ClassicLocale(const ClassicLocale&) = delete;
    ClassicLocale& operator=(const ClassicLocale&) = delete;

private:
    std::ios& m_stream;
    std::locale m_saved;
};

} // namespace

// ---- the skeleton ---------------------------------------------------------

void CStraightSkeleton::Clear()
{
    m_events = {};
    m_nQueued = 0;
    m_vertices.clear();
    m_active.clear();
    m_splitters.clear();
    m_travel.clear();
    m_arcs.clear();
}

void CStraightSkeleton::DropFinished()
{
    auto finished = [](const SkeletonVertex* v) { return v->finished; };
    std::erase_if(m_active, finished);
    std::erase_if(m_splitters, finished);
}

SkeletonVertex& CStraightSkeleton::AppendVertex(SkeletonVertex v)
{
    v.ID = static_cast<int>(m_vertices.size());
    m_vertices.push_back(v);
    m_travel.push_back(Infinity);
    SkeletonVertex& added = m_vertices.back();
    if (!added.finished) {
        m_active.push_back(&added);
        if (MaySplit(added))
            m_splitters.push_back(&added);
    }
    return added;
}

// A new arc from one vertex to another, appended, with no links yet.
SkeletonArc& CStraightSkeleton::NewArc(SkeletonVertex& from, SkeletonVertex& to)
{
    SkeletonArc arc;
    arc.ID = static_cast<int>(m_arcs.size());
    arc.lowerEnd.vertex = &from;
    arc.upperEnd.vertex = &to;
    m_arcs.push_back(arc);
    return m_arcs.back();
}

// A new arc from one vertex to another, its lower end linked with the arcs
// arriving at from, which are linked back to it; it becomes from's advancing
// arc.
SkeletonArc& CStraightSkeleton::AppendArc(SkeletonVertex& from, SkeletonVertex& to)
{
    SkeletonArc& a = NewArc(from, to);
    LinkEnd(a, a.lowerEnd, from);
    from.advancingArc = &a;
    return a;
}

// Links the end of arc at vertex x with the arcs arriving at x (its right
// arc on the end's left, its left arc on the end's right), and those arcs'
// upper ends back to it.
void CStraightSkeleton::LinkEnd(SkeletonArc& arc, SkeletonArcEnd& end, SkeletonVertex& x)
{
    end.left = x.rightArc;
    end.right = x.leftArc;
    if (x.leftArc)
        x.leftArc->upperEnd.left = &arc;
    if (x.rightArc)
        x.rightArc->upperEnd.right = &arc;
}

void CStraightSkeleton::Queue(const SkeletonEvent& e) { m_events.push({e, m_nQueued++}); }

void CStraightSkeleton::QueueEventOf(SkeletonVertex& v)
{
    TolerantDouble travel = Infinity;
    SkeletonEvent e = ComputeEvent(v, travel);
    // A vertex whose neighbour has left the wavefront has no event.
    if (e.leftVertex->finished || e.rightVertex->finished)
        e.height = Infinity;
    m_travel[static_cast<std::size_t>(v.ID)] = IsInfinite(e.height) ? Infinity : travel.value();
    if (!IsInfinite(e.height))
        Queue(e);
}

// An event has made x and changed the two edges at it. A vertex that may
// split an edge computed its nearest split against the edges as they were;
// where one of x's edges now offers a split nearer than the vertex's event,
// its event is computed anew.
void CStraightSkeleton::RefreshSplitsNear(const SkeletonVertex& x)
{
    const SkeletonVertex* const edges[2][2] = {{x.prevVertex, &x}, {&x, x.nextVertex}};
    for (SkeletonVertex* w : m_splitters) {
        if (w->finished || w == &x)
            continue;
        const double reach = m_travel[static_cast<std::size_t>(w->ID)];
        for (const auto& edge : edges) {
            const SkeletonVertex& a = *edge[0];
            const SkeletonVertex& b = *edge[1];
            if (&a == w || a.nextVertex == w || !SplitMayLieWithin(*w, reach, a, b))
                continue;
            const Point B = SplitCandidate(*w, a, b);
            if (!IsNoPoint(B) && Dist(w->point, B) < reach) {
                QueueEventOf(*w);
                break;
            }
        }
    }
}

const SkeletonArcList& CStraightSkeleton::MakeSkeletonOfContour(SkeletonContour& points)
{
    SkeletonContourList list(1, points);
    const SkeletonArcList& arcs = MakeSkeleton(list);
    points = list.front();
    return arcs;
}

const SkeletonArcList& CStraightSkeleton::MakeSkeleton(SkeletonContourList& contours)
{
    Clear();

    // Clean the contours; an empty one ends the list.
    std::size_t used = 0;
    std::size_t points = 0;
    for (SkeletonContour& c : contours) {
        while (!c.empty() && c.front() == c.back())
            c.pop_back();
        if (c.empty())
            break;
        c.erase(std::unique(c.begin(), c.end()), c.end());
        ++used;
        points += c.size();
    }
    if (points < 3 || !ContoursFormPolygon(contours, used))
        return m_arcs;

    // One ring of contour vertices per contour.
    for (std::size_t k = 0; k < used; ++k) {
        const SkeletonContour& c = contours[k];
        const std::size_t n = c.size();
        const std::size_t first = m_vertices.size();
        for (std::size_t i = 0; i < n; ++i)
            AppendVertex(ContourVertex(c[i], c[(n - 1 + i) % n], c[(n + 1 + i) % n]));
        for (std::size_t i = 0; i < n; ++i) {
            SkeletonVertex& v = m_vertices[first + i];
            v.prevVertex = &m_vertices[first + (n - 1 + i) % n];
            v.nextVertex = &m_vertices[first + (i + 1) % n];
            v.leftVertex = &v;
            v.rightVertex = &v;
        }
    }

    for (SkeletonVertex& v : m_vertices)
        if (!v.finished)
            QueueEventOf(v);

    // A skeleton makes a few vertices per contour vertex; far more means the
    // wavefront has lost its way, and the run is given up.
    const std::size_t vertexLimit = 16 * m_vertices.size() + 64;
    std::size_t applied = 0;
    while (!m_events.empty()) {
        if (m_vertices.size() > vertexLimit) {
            Clear();
            return m_arcs;
        }
        if (++applied > m_active.size() / 4 + 16) {
            DropFinished();
            applied = 0;
        }
        const SkeletonEvent e = m_events.top().event;
        m_events.pop();
        SkeletonVertex* L = e.leftVertex;
        SkeletonVertex* R = e.rightVertex;
        if (L->finished && R->finished)
            continue;
        if (L->finished || R->finished) {
            QueueEventOf(L->finished ? *R : *L);
            continue;
        }
        if (e.type == 0 && L->nextVertex != R) {
            // An edge between them was split meanwhile: they are no longer
            // neighbours, and each waits for its event as it is now.
            QueueEventOf(*L);
            QueueEventOf(*R);
            continue;
        }
        if (e.type == 0) {
            if (L->prevVertex->prevVertex == R || R->nextVertex->nextVertex == L)
                ApplyLastTriangle(e);
            else
                ApplyEdgeEvent(e);
        } else {
            ApplySplitEvent(e);
        }
    }
    return m_arcs;
}

SkeletonEvent CStraightSkeleton::ComputeEvent(SkeletonVertex& v, TolerantDouble& travel) const
{
    SkeletonVertex* p = v.prevVertex;
    SkeletonVertex* n = v.nextVertex;
    const Point i1 = facingTowards(v.bisector, p->bisector) ? NoPoint : RayIntersection(v.bisector, p->bisector);
    const TolerantDouble d1 = Dist(v.point, i1);
    const Point i2 = facingTowards(v.bisector, n->bisector) ? NoPoint : RayIntersection(v.bisector, n->bisector);
    const TolerantDouble d2 = Dist(v.point, i2);

    // Like d1 and d2, d3 is the distance v travels to the event: v moves at
    // one speed along its bisector, so the nearest of the three is the
    // earliest (a split's height would be a distance of another kind).
    Split split;
    TolerantDouble d3 = Infinity;
    if (MaySplit(v)) {
        split = NearestSplit(v);
        if (!IsInfinite(split.height))
            d3 = Dist(v.point, split.point);
    }

    SkeletonEvent e;
    if (d1 <= d2 && d1 <= d3) {
        e.type = 0;
        e.point = i1;
        e.leftVertex = p;
        e.rightVertex = &v;
        e.height = dist(i1, v.leftLine);
        travel = d1;
    } else if (d2 <= d1 && d2 <= d3) {
        e.type = 0;
        e.point = i2;
        e.leftVertex = &v;
        e.rightVertex = n;
        e.height = dist(i2, v.rightLine);
        travel = d2;
    } else {
        e.type = 1;
        e.point = split.point;
        e.leftVertex = &v;
        e.rightVertex = &v;
        e.height = split.height;
        travel = d3;
    }
    if (IsNoPoint(e.point))
        e.height = Infinity;
    return e;
}

CStraightSkeleton::Split CStraightSkeleton::NearestSplit(const SkeletonVertex& v) const
{
    Split best;
    TolerantDouble bestDist = Infinity;
    for (SkeletonVertex* a : m_active) {
        if (a->finished || !a->nextVertex || !a->prevVertex || a == &v || a->nextVertex == &v)
            continue;
        if (best.a && !SplitMayLieWithin(v, bestDist.value(), *a, *a->nextVertex))
            continue;
        const Point B = SplitCandidate(v, *a, *a->nextVertex);
        if (IsNoPoint(B))
            continue;
        const TolerantDouble d = Dist(v.point, B);
        if (!best.a || d < bestDist) {
            bestDist = d;
            best.point = B;
            best.a = a;
            best.b = a->nextVertex;
        }
    }
    if (best.a)
        best.height = dist(best.point, v.leftLine);
    return best;
}

void CStraightSkeleton::ApplyEdgeEvent(const SkeletonEvent& e)
{
    SkeletonVertex& L = *e.leftVertex;
    SkeletonVertex& R = *e.rightVertex;
    SkeletonVertex made = VertexAtEvent(e.point, L, R, e.height);
    made.prevVertex = L.prevVertex;
    made.nextVertex = R.nextVertex;
    SkeletonVertex& N = AppendVertex(made);
    L.prevVertex->nextVertex = &N;
    R.nextVertex->prevVertex = &N;
    L.replacedBy = &N;
    R.replacedBy = &N;
    L.finished = true;
    R.finished = true;

    QueueEventOf(N);
    RefreshSplitsNear(N);

    SkeletonArc& A = AppendArc(L, N);
    SkeletonArc& B = AppendArc(R, N);
    A.upperEnd.right = &B;
    B.upperEnd.left = &A;
    N.leftArc = &A;
    N.rightArc = &B;
}

void CStraightSkeleton::ApplyLastTriangle(const SkeletonEvent& e)
{
    SkeletonVertex& L = *e.leftVertex;
    SkeletonVertex& R = *e.rightVertex;
    SkeletonVertex& T = *L.prevVertex;
    L.finished = true;
    R.finished = true;
    T.finished = true;

    SkeletonVertex made = ContourVertex(e.point, Point(), Point());
    made.finished = true;
    made.height = e.height.value();
    SkeletonVertex& N = AppendVertex(made);

    SkeletonArc& AL = AppendArc(L, N);
    SkeletonArc& AR = AppendArc(R, N);
    SkeletonArc& AT = AppendArc(T, N);
    AL.upperEnd.right = &AR;
    AR.upperEnd.right = &AT;
    AT.upperEnd.right = &AL;
    AL.upperEnd.left = &AT;
    AR.upperEnd.left = &AL;
    AT.upperEnd.left = &AR;
}

void CStraightSkeleton::ApplySplitEvent(const SkeletonEvent& e)
{
    SkeletonVertex& v = *e.leftVertex;
    const Split split = NearestSplit(v);
    if (IsInfinite(split.height) || split.point != e.point) {
        // The split moved or vanished: v waits for its event as it is now.
        QueueEventOf(v);
        return;
    }
    SkeletonVertex* a = split.a;
    SkeletonVertex* b = split.b;

    SkeletonVertex made1 = VertexAtEvent(e.point, *b, v, e.height);
    SkeletonVertex made2 = VertexAtEvent(e.point, v, *a, e.height);
    v.finished = true;

    SkeletonVertex* aNow = Latest(a);
    made1.nextVertex = v.nextVertex;
    made1.prevVertex = aNow;
    SkeletonVertex& V1 = AppendVertex(made1);
    aNow->nextVertex = &V1;
    v.nextVertex->prevVertex = &V1;
    v.replacedBy = &V1;

    SkeletonVertex* bNow = Latest(b);
    made2.prevVertex = v.prevVertex;
    made2.nextVertex = bNow;
    SkeletonVertex& V2 = AppendVertex(made2);
    v.prevVertex->nextVertex = &V2;
    bNow->prevVertex = &V2;
    v.replacedBy = &V2;

    SkeletonArc& C1 = AppendArc(v, V1);
    V1.rightArc = &C1;
    V2.leftArc = &C1;

    // Two arcs of length zero between the two new vertices.
    SkeletonArc& C2 = NewArc(V1, V2);
    SkeletonArc& C3 = NewArc(V2, V1);
    V1.leftArc = &C2;
    V2.rightArc = &C3;
    C2.lowerEnd.right = &C3;
    C3.lowerEnd.left = &C2;

    CloseTwoVertexLoop(V1);
    CloseTwoVertexLoop(V2);
}

// When v's loop has shrunk to v and one other vertex W, both leave the
// wavefront joined by one arc; otherwise v's event is queued.
void CStraightSkeleton::CloseTwoVertexLoop(SkeletonVertex& v)
{
    if (v.nextVertex != v.prevVertex) {
        QueueEventOf(v);
        RefreshSplitsNear(v);
        return;
    }
    SkeletonVertex& W = *v.nextVertex;
    v.finished = true;
    W.finished = true;
    SkeletonArc& arc = AppendArc(v, W);
    LinkEnd(arc, arc.upperEnd, W);
}

void CStraightSkeleton::WriteSkeletonPath(const SkeletonVertex& v, std::ostream& os) const
{
    const SkeletonArc* a = v.advancingArc;
    if (!a) {
        std::cerr << "Integrity error !!!\n";
        return;
    }
    ClassicLocale classic(os);
    auto put = [&](const Point& p) { os << p.x.value() << ' ' << p.y.value() << ' '; };
    Point p = a->lowerEnd.vertex->point;
    put(p);
    const SkeletonArc* next = a->upperEnd.right;
    bool fault = false;
    for (std::size_t steps = 0;; ++steps) {
        if (a->lowerEnd.vertex->point != p) {
            p = a->lowerEnd.vertex->point;
            put(p);
        } else if (a->upperEnd.vertex->point != p) {
            p = a->upperEnd.vertex->point;
            put(p);
        }
        if (!next)
            break;
        if (steps >= m_arcs.size()) {
            fault = true;
            break;
        }
        if (next->lowerEnd.left == a) {
            a = next;
            next = a->upperEnd.right;
        } else if (next->upperEnd.left == a) {
            a = next;
            next = a->lowerEnd.right;
        } else {
            fault = true;
            break;
        }
    }
    os << '\n';
    if (fault)
        std::cerr << "Integrity error !!!\n";
}

// ---- contour text ---------------------------------------------------------

int ReadContour(std::istream& is, SkeletonContour& c)
{
    c.clear();
    if (!is)
        return -1;
    ClassicLocale classic(is);
    int n = 0;
    if (!(is >> n) || n < 0)
        return -1;
    for (int i = 0; i < n; ++i) {
        double x = 0.0, y = 0.0;
        if (!(is >> x >> y))
            return -1;
        c.emplace_back(x, y);
    }
    return n;
}

int ReadPolygon(std::istream& is, SkeletonContourList& v)
{
    v.clear();
    if (!is)
        return 0;
    int n = 0;
    {
        ClassicLocale classic(is);
        if (!(is >> n))
            return 0;
    }
    std::int64_t sum = 0;
    for (int i = 0; i < n; ++i) {
        v.emplace_back();
        const int got = ReadContour(is, v.back());
        sum += got;
        if (got < 0) {
            // Every later read fails too and counts -1; none is appended.
            sum -= static_cast<std::int64_t>(n) - i - 1;
            break;
        }
    }
    const std::int64_t lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp(sum, lo, hi));
}

// ---- chain tests ----------------------------------------------------------

namespace {

template <typename Step>
bool RayMeetsChain(const Ray& r, const SkeletonVertex& start, Step step)
{
    const SkeletonVertex* v = &start;
    for (;;) {
        const SkeletonVertex* owner = step(*v);
        if (!IsNoPoint(RayIntersection(r, v->bisector)) || !owner || owner == v)
            return false;
        if (!IsNoPoint(RayIntersection(r, owner->bisector)))
            return true;
        v = owner;
    }
}

} // namespace

bool RayMeetsRightChain(const Ray& r, const SkeletonVertex& v)
{
    return RayMeetsChain(r, v, [](const SkeletonVertex& x) { return x.rightVertex; });
}

bool RayMeetsLeftChain(const Ray& r, const SkeletonVertex& v)
{
    return RayMeetsChain(r, v, [](const SkeletonVertex& x) { return x.leftVertex; });
}

} // namespace straight_skeleton
