// TIN and points files made in code for the TIN document's tests.
#pragma once

#include "platform/ScriptedInteraction.h"

#include "QvTestSupport.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tindoc {

struct Vertex {
    std::int32_t id;
    double x, y, z, w;
};

inline void PutBytes(std::vector<std::uint8_t>& b, const void* p, std::size_t n)
{
    // Grown, then copied into (an insert of a range at -O3 draws a false
    // -Wstringop-overflow from GCC 12).
    const std::size_t at = b.size();
    b.resize(at + n);
    std::memcpy(b.data() + at, p, n);
}

// A TIN file: the triangle count, then three 36-byte corner records per triangle.
inline std::vector<std::uint8_t> TinFileBytes(const std::vector<Vertex>& v, const std::vector<std::array<int, 3>>& tris)
{
    std::vector<std::uint8_t> b;
    const auto n = static_cast<std::int32_t>(tris.size());
    PutBytes(b, &n, 4);
    for (const auto& t : tris)
        for (int k : t) {
            PutBytes(b, &v[static_cast<std::size_t>(k)].id, 4);
            const double xyzw[4] = {v[static_cast<std::size_t>(k)].x, v[static_cast<std::size_t>(k)].y,
                                    v[static_cast<std::size_t>(k)].z, v[static_cast<std::size_t>(k)].w};
            PutBytes(b, xyzw, sizeof xyzw);
        }
    return b;
}

// Four counter-clockwise triangles around a centre vertex of a 10 x 10 square.
inline const std::vector<Vertex> kSquare = {{0, 0.0, 0.0, 1.0, 0.5},
                                            {1, 10.0, 0.0, 2.0, 0.0},
                                            {2, 10.0, 10.0, 3.0, 0.0},
                                            {3, 0.0, 10.0, 4.0, 0.0},
                                            {4, 5.0, 5.0, 9.0, 0.25}};
inline const std::vector<std::array<int, 3>> kSquareTris = {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}};

inline double GetDouble(const std::vector<std::uint8_t>& b, std::size_t at)
{
    double v;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}

inline std::int32_t GetInt(const std::vector<std::uint8_t>& b, std::size_t at)
{
    std::int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The message boxes shown after the first `from` ones.
inline std::vector<std::string> MessagesFrom(const qv::CScriptedInteraction& ui, std::size_t from)
{
    const std::vector<std::string> all = ui.Messages();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
}

inline std::vector<std::string> StatusTexts(const qv::CScriptedInteraction& ui)
{
    std::vector<std::string> out;
    for (const auto& e : ui.EventsOf("status"))
        out.push_back(e.text);
    return out;
}

} // namespace tindoc
