// A disjoint-set forest with union by rank, as the graph-based segmentation
// merges its components.
#pragma once

#include <vector>

namespace qv {

struct DisjointSetElem {
    int rank = 0;
    int parent = 0;
    int size = 1;
};

class CDisjointSet {
public:
    // n single-element sets; throws std::bad_alloc when they cannot be had.
    explicit CDisjointSet(int n);
    virtual ~CDisjointSet() = default;

    // The root of x's set. Links the elements on the way straight to the
    // root, which changes no root.
    int Find(int x);
    // Joins the sets of the roots x and y: the root of lower rank goes under
    // the other; on equal ranks x goes under y, whose rank grows.
    void Join(int x, int y);
    // The element count of the set whose root is x.
    int Size(int x) const { return m_elts[static_cast<std::size_t>(x)].size; }
    int NumSets() const { return m_nNum; }

private:
    std::vector<DisjointSetElem> m_elts;
    int m_nNum;
};

} // namespace qv
