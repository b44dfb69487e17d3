/*
 * Forwards the graph operations to the window that CreateGraphWindow supplies, and each does
 * nothing until Create has one. SetElement stores the current element number, and Create resets it
 * to 0; the colour and style setters act on that number, while point plotting names its own
 * element. Colour, style and point calls grow the element list through EnsureElement, AddElement
 * appends a single element, and the array helpers feed PlotXY one point at a time.
 */
#include "shell/NTGraph.h"

#include "platform/Interaction.h"

namespace qv {

CNTGraph::CNTGraph() = default;
CNTGraph::~CNTGraph() = default;

bool CNTGraph::Create(const std::string& strWindowName, const PaintRect& rect, int nId)
{
    // An existing window is kept as it is, together with its name, rectangle and id.
    if (m_pWnd)
        return true;
    m_pWnd = CreateGraphWindow();
    if (!m_pWnd)
        return false;
    m_strName = strWindowName;
    m_rcWindow = rect;
    m_nId = nId;
    m_nElement = 0;
    return true;
}

void CNTGraph::ShowWindow(bool bShow)
{
    if (!m_pWnd)
        return;
    m_bVisible = bShow;
    m_pWnd->Show(bShow);
}

bool CNTGraph::EnsureElement(int element)
{
    // Grows the list up to and including the number. For example, element 2 on an empty graph adds
    // elements 0, 1 and 2, so three calls to AddElement.
    if (!m_pWnd || element < 0 || element > kMaxElements)
        return false;
    while (m_pWnd->GetElementCount() <= element)
        m_pWnd->AddElement();
    return true;
}

void CNTGraph::SetElementColor(long color)
{
    if (EnsureElement(m_nElement))
        m_pWnd->SetElementColor(m_nElement, static_cast<unsigned long>(color) & 0xFFFFFFu);
}

void CNTGraph::SetElementStyle(long style)
{
    if (EnsureElement(m_nElement))
        m_pWnd->SetElementStyle(m_nElement, style);
}

void CNTGraph::SetAreaColor(long color)
{
    if (m_pWnd)
        m_pWnd->SetPlotAreaColor(static_cast<unsigned long>(color) & 0xFFFFFFu);
}

// The number is stored without any check; EnsureElement judges it later, when it is used.
void CNTGraph::SetElement(short element) { m_nElement = element; }

int CNTGraph::GetElementCount() const { return m_pWnd ? m_pWnd->GetElementCount() : 0; }

void CNTGraph::UpdatePlot()
{
    if (m_pWnd)
        m_pWnd->Update();
}

void CNTGraph::AddElement()
{
    // Stops adding once the count passes kMaxElements.
    if (m_pWnd && m_pWnd->GetElementCount() <= kMaxElements)
        m_pWnd->AddElement();
}

void CNTGraph::ResetPlot()
{
    if (m_pWnd)
        m_pWnd->Reset();
}

void CNTGraph::PlotXY(double x, double y, short element)
{
    if (EnsureElement(element))
        m_pWnd->AddPoint(element, x, y);
}

int CNTGraph::PlotXYArrays(short element, int n, const double* x, const int* y)
{
    for (int i = 0; i < n; ++i)
        PlotXY(x[i], y[i], element);
    return 1;
}

int CNTGraph::PlotIntArray(short element, int n, const int* y)
{
    for (int i = 0; i < n; ++i)
        PlotXY(i, y[i], element);
    return 1;
}

int CNTGraph::PlotFloatArray(short element, int n, const float* y)
{
    for (int i = 0; i < n; ++i)
        PlotXY(i, y[i], element);
    return 1;
}

int CNTGraph::PlotDoubleArray(short element, int n, const double* y)
{
    // The stride is 2, so the second double of every pair is skipped.
    for (int i = 0; i < n; ++i)
        PlotXY(i, y[2 * static_cast<long long>(i)], element);
    return 1;
}

} // namespace qv
