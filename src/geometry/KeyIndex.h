// A sort record: a key and the index of the item it belongs to. Lists of
// them order merge costs, polygon areas and match candidates.
#pragma once

struct KeyIndex {
    double key = -1.0;
    int index = -1;

    constexpr KeyIndex() noexcept = default;
    constexpr KeyIndex(double dKey, int nIndex) noexcept : key(dKey), index(nIndex) {}

    // By key alone, ascending.
    constexpr bool operator<(const KeyIndex& o) const noexcept { return key < o.key; }
};
