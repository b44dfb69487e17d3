// The graph window of the main view ("Data Graph"): numbered curves
// ("elements", from 0) of points, each with a colour and a drawing style,
// over a plot area of one colour. The wrapper offers the nine operations the
// plotting code has always used (reset, element count, add element, current
// element, its colour and style, the plot area's colour, add a point, update)
// and four array helpers; the window itself comes from the interaction seam.
//
// Elements a call names but that do not exist yet are made, up to that
// number, when a colour, a style or a point is given to them (so a histogram
// plotted into element 0 of an empty graph shows). Negative element numbers
// name nothing: calls on them change nothing.
#pragma once

#include "platform/Painter.h"
#include "platform/Windows.h"

#include <memory>
#include <string>

namespace qv {

class CNTGraph {
public:
    // The child id and the window name the main view gives its graph.
    static constexpr int kChildId = 100;
    static constexpr const char* kWindowName = "Data Graph";
    // The most elements a graph holds (element numbers are 16-bit).
    static constexpr int kMaxElements = 32767;

    CNTGraph();
    ~CNTGraph();
    CNTGraph(const CNTGraph&) = delete;
    CNTGraph& operator=(const CNTGraph&) = delete;

    // Creates the graph window with the name, covering the rectangle of its
    // parent, with the child id. False when the window cannot be had (the
    // graph then stays without window). A second call changes nothing.
    bool Create(const std::string& strWindowName, const PaintRect& rect, int nId);
    // True once the window exists.
    bool IsCreated() const { return m_pWnd != nullptr; }
    void ShowWindow(bool bShow);
    bool IsVisible() const { return m_bVisible; }
    // The rectangle the window covers in its parent.
    void MoveWindow(const PaintRect& rect) { m_rcWindow = rect; }
    PaintRect GetWindowRect() const { return m_rcWindow; }
    int GetDlgCtrlID() const { return m_nId; }
    const std::string& GetWindowName() const { return m_strName; }

    // ---- the control's operations (no effect without a window)
    // Colour (0x00BBGGRR) and drawing style of the current element.
    void SetElementColor(long color);
    void SetElementStyle(long style);
    // The plot area's colour.
    void SetAreaColor(long color);
    // Makes the element current (nothing is added).
    void SetElement(short element);
    short GetElement() const { return m_nElement; }
    int GetElementCount() const;
    // Shows every point added so far.
    void UpdatePlot();
    // Adds an element; it gets the next number.
    void AddElement();
    // Removes every element.
    void ResetPlot();
    // Appends the point to the element.
    void PlotXY(double x, double y, short element);

    // ---- array helpers: point i of n; each returns 1
    int PlotXYArrays(short element, int n, const double* x, const int* y); // (x[i], y[i])
    int PlotIntArray(short element, int n, const int* y);                  // (i, y[i])
    int PlotFloatArray(short element, int n, const float* y);              // (i, y[i])
    // y holds 2n doubles; the first of every pair is plotted: (i, y[2i]).
    int PlotDoubleArray(short element, int n, const double* y);

    // The window's handle (null before Create).
    IGraphWindow* Window() const { return m_pWnd.get(); }

private:
    // Makes elements up to the number; false for a negative number or
    // without a window.
    bool EnsureElement(int element);

    std::unique_ptr<IGraphWindow> m_pWnd;
    std::string m_strName;
    PaintRect m_rcWindow;
    int m_nId = 0;
    short m_nElement = 0;
    bool m_bVisible = false;
};

} // namespace qv
