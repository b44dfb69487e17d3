/*
 * Builds the forest with each element its own root and joins two roots by rank, counting the sets
 * that remain.
 */
#include "segmentation/DisjointSet.h"

namespace qv {

CDisjointSet::CDisjointSet(int n) : m_elts(static_cast<std::size_t>(n > 0 ? n : 0)), m_nNum(n > 0 ? n : 0)
{
    for (int i = 0; i < m_nNum; ++i)
        m_elts[static_cast<std::size_t>(i)].parent = i;
}

void CDisjointSet::Join(int x, int y)
{
    DisjointSetElem& ex = m_elts[static_cast<std::size_t>(x)];
    DisjointSetElem& ey = m_elts[static_cast<std::size_t>(y)];
    if (ex.rank > ey.rank) {
        ey.parent = x;
        ex.size += ey.size;
    } else {
        ex.parent = y;
        ey.size += ex.size;
        if (ex.rank == ey.rank)
            ++ey.rank;
    }
    // Each join merges two sets into one, so x and y must be distinct roots.
    --m_nNum;
}

} // namespace qv
