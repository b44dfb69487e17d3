// A disjoint-set forest with union by rank, as the graph-based segmentation
// merges its components.
#pragma once

#include <cstddef>
#include <vector>

namespace qv {

// One element: its rank and size (meaningful for roots), the element it links
// to (itself for a root), and a value its user keeps for a root. Sixteen
// bytes, so one cache line holds each element whole.
struct alignas(16) DisjointSetElem {
    int rank = 0;
    int parent = 0;
    int size = 1;
    float value = 0.0f;
};

class CDisjointSet {
public:
    // n single-element sets; throws std::bad_alloc when they cannot be had.
    explicit CDisjointSet(int n);
    virtual ~CDisjointSet() = default;

    // The root of x's set. Links the elements on the way straight to the
    // root, which changes no root.
    int Find(int x)
    {
        int root = x;
        while (m_elts[static_cast<std::size_t>(root)].parent != root)
            root = m_elts[static_cast<std::size_t>(root)].parent;
        while (x != root) {
            int& parent = m_elts[static_cast<std::size_t>(x)].parent;
            x = parent;
            parent = root;
        }
        return root;
    }
    // Joins the sets of the roots x and y: the root of lower rank goes under
    // the other; on equal ranks x goes under y, whose rank grows.
    void Join(int x, int y);
    // The element count of the set whose root is x.
    int Size(int x) const { return m_elts[static_cast<std::size_t>(x)].size; }
    int NumSets() const { return m_nNum; }
    bool IsRoot(int x) const { return m_elts[static_cast<std::size_t>(x)].parent == x; }
    // The element x links to (x itself for a root).
    int Parent(int x) const { return m_elts[static_cast<std::size_t>(x)].parent; }
    // The value kept for x (every element starts with 0).
    float& Value(int x) { return m_elts[static_cast<std::size_t>(x)].value; }
    // Asks the processor to fetch x's element ahead of its use.
    void Prefetch(int x) const { __builtin_prefetch(&m_elts[static_cast<std::size_t>(x)]); }

private:
    std::vector<DisjointSetElem> m_elts;
    int m_nNum;
};

} // namespace qv
