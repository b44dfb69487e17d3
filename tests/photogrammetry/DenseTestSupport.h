// Small helpers of the dense matching suites: a pixel of band 0, a row
// profile as the row matchers' fills read it, and the messages a scripted
// command showed.
#pragma once

#include "erdasimg/ErdasImage.h"
#include "platform/ScriptedInteraction.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace qvtest {

// Band 0 at (row, col); -9999 outside the raster.
inline double Pixel(const CErdasImage& img, int row, int col)
{
    double v = -9999.0;
    img.GetPixel(0, row, col, &v);
    return v;
}

// Pixel profiles addressed from 1, as the fills read them.
inline std::vector<unsigned char> Profile(std::initializer_list<int> values)
{
    std::vector<unsigned char> p(1, 0);
    for (int v : values)
        p.push_back(static_cast<unsigned char>(v));
    return p;
}

// The command showed exactly this message (none for null) and met every
// scripted interaction as expected.
inline void ExpectOnlyMessage(qv::CScriptedUiGuard& g, const char* message)
{
    EXPECT_TRUE(g->Failures().empty()) << ::testing::PrintToString(g->Failures());
    if (message) {
        ASSERT_EQ(g->Messages().size(), 1u);
        EXPECT_EQ(g->Messages()[0], message);
    } else {
        EXPECT_TRUE(g->Messages().empty()) << ::testing::PrintToString(g->Messages());
    }
}

} // namespace qvtest
