#include "platform/Windows.h"

namespace qv {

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
    return static_cast<int>(m_elements.size()) - 1;
}

CGraphModel::Element* CGraphModel::At(int element)
{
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
        e->xy.push_back(x);
        e->xy.push_back(y);
    }
}

void IImageWindow::SetPlacement(int, int, int, int) {}

bool IImageWindow::GetPlacement(int*, int*, int*, int*) const { return false; }

void CImageWindowModel::SetPlacement(int x, int y, int cx, int cy)
{
    m_place[0] = x;
    m_place[1] = y;
    m_place[2] = cx;
    m_place[3] = cy;
    m_bPlaced = true;
}

bool CImageWindowModel::GetPlacement(int* px, int* py, int* pcx, int* pcy) const
{
    if (!m_bPlaced)
        return false;
    *px = m_place[0];
    *py = m_place[1];
    *pcx = m_place[2];
    *pcy = m_place[3];
    return true;
}

} // namespace qv
