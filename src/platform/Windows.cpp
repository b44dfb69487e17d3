/*
 * Keeps window placements inside a client area and holds log and graph window contents in memory.
 * The log model keeps one string that SetText replaces and AppendText extends. The graph model
 * keeps elements by index, each with a color, a style and its points.
 */
#include "platform/Windows.h"

#include <algorithm>

namespace qv {

CFramePlace PlaceWithinArea(const CFramePlace& place, const CFramePlace& area)
{
    // Area sizes count as at least 1 so clamp's bounds never invert. The size is clamped first
    // because the largest x allowed depends on it: in a 1280-wide area, x 1200 with cx 200 becomes
    // x 1080.
    const int cxArea = std::max(area.cx, 1), cyArea = std::max(area.cy, 1);
    CFramePlace p;
    p.cx = std::clamp(place.cx, 1, cxArea);
    p.cy = std::clamp(place.cy, 1, cyArea);
    p.x = std::clamp(place.x, 0, cxArea - p.cx);
    p.y = std::clamp(place.y, 0, cyArea - p.cy);
    return p;
}

int CLogWindowModel::SetText(const std::string& text)
{
    m_strLog = text;
    return 1;
}

int CLogWindowModel::AppendText(const std::string& text)
{
    m_strLog += text;
    return 1;
}

int CGraphModel::AddElement()
{
    m_elements.emplace_back();
    // The returned index is the handle that the other element calls take.
    return static_cast<int>(m_elements.size()) - 1;
}

CGraphModel::Element* CGraphModel::At(int element)
{
    // An index out of range gives null, so the setters and AddPoint ignore it.
    if (element < 0 || element >= static_cast<int>(m_elements.size()))
        return nullptr;
    return &m_elements[static_cast<size_t>(element)];
}

void CGraphModel::SetElementColor(int element, unsigned long color)
{
    if (Element* e = At(element))
        e->nColor = color;
}

void CGraphModel::SetElementStyle(int element, long style)
{
    if (Element* e = At(element))
        e->nStyle = style;
}

void CGraphModel::AddPoint(int element, double x, double y)
{
    if (Element* e = At(element)) {
        // Points are stored flat, x then y, so point i sits at 2i and 2i+1.
        e->xy.push_back(x);
        e->xy.push_back(y);
    }
}

} // namespace qv
