// Handles of the windows that commands open: the log window, the graph window
// and image windows. Commands talk to these handles only; the backend decides
// how they look. The in-memory models below keep what was sent to them and
// serve the quiet backend, the scripted backend and the Qt widgets alike.
#pragma once

#include <string>
#include <vector>

namespace qv {

// A colour value 0x00BBGGRR, as the program has always passed colours.
constexpr unsigned long MakeColor(unsigned r, unsigned g, unsigned b)
{
    return (r & 0xFFu) | ((g & 0xFFu) << 8) | ((b & 0xFFu) << 16);
}
constexpr unsigned ColorRed(unsigned long c) { return static_cast<unsigned>(c & 0xFFu); }
constexpr unsigned ColorGreen(unsigned long c) { return static_cast<unsigned>((c >> 8) & 0xFFu); }
constexpr unsigned ColorBlue(unsigned long c) { return static_cast<unsigned>((c >> 16) & 0xFFu); }

// The modeless, resizable text window of long-running commands ("Log Window").
class ILogWindow {
public:
    virtual ~ILogWindow() = default;
    // Replaces the whole text; returns 1.
    virtual int SetText(const std::string& text) = 0;
    // Appends to the text (no separator added); returns 1.
    virtual int AppendText(const std::string& text) = 0;
    virtual const std::string& GetText() const = 0;
    virtual void Show(bool bShow) = 0;
    // False once the user closed the window (its text is then dropped).
    virtual bool IsOpen() const { return true; }
    // Shows the window minimised.
    virtual void ShowMinimized() { Show(true); }
};

// The graph window ("Data Graph"): elements of points, each with a colour
// and a style, redrawn on Update().
class IGraphWindow {
public:
    virtual ~IGraphWindow() = default;
    // Removes every element.
    virtual void Reset() = 0;
    virtual int GetElementCount() const = 0;
    // Adds an empty element and returns its index.
    virtual int AddElement() = 0;
    virtual void SetElementColor(int element, unsigned long color) = 0;
    virtual void SetElementStyle(int element, long style) = 0;
    virtual void AddPoint(int element, double x, double y) = 0;
    virtual void SetPlotAreaColor(unsigned long color) = 0;
    // Redraws with every point added so far.
    virtual void Update() = 0;
    virtual void Show(bool bShow) = 0;
};

// Where a window's frame stands: top-left corner and size in pixels (of the
// screen for a top-level frame, of the main window's client area for a child).
struct CFramePlace {
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    friend bool operator==(const CFramePlace&, const CFramePlace&) = default;
};

// A place kept within an area of cx x cy pixels (its x and y are ignored: the
// place is relative to the area's top-left corner): no larger than the area,
// and moved up and left as far as it reached beyond the right or bottom edge.
CFramePlace PlaceWithinArea(const CFramePlace& place, const CFramePlace& area);

// An image window. Later work adds the image document and its view; the
// handle itself only knows whether the window still exists.
class IImageWindow {
public:
    virtual ~IImageWindow() = default;
    // False once the user closed the window.
    virtual bool IsOpen() const = 0;
    virtual void SetTitle(const std::string& title) = 0;
    virtual std::string GetTitle() const = 0;
    // Repaints the window.
    virtual void Invalidate() = 0;
    virtual void Close() = 0;
    // Moves and sizes the window's frame, puts it on top and shows it. A
    // window manager may still place it otherwise.
    virtual void PlaceFrame(const CFramePlace& /*place*/) {}
    // Where PlaceFrame last asked the frame to stand (all 0 before).
    virtual CFramePlace GetFramePlace() const { return {}; }
    // Where the frame stands now: where PlaceFrame asked, unless the backend
    // placed it otherwise (it keeps a window at least at its minimum size,
    // its title bar, frame and scroll bars, moved to stay within the area,
    // or within the place asked where that reached beyond the area's right
    // or lower edge: the area scrolls).
    virtual CFramePlace GetShownFramePlace() const { return GetFramePlace(); }
};

// In-memory log window: keeps the text.
class CLogWindowModel : public ILogWindow {
public:
    int SetText(const std::string& text) override;
    int AppendText(const std::string& text) override;
    const std::string& GetText() const override { return m_strLog; }
    void Show(bool bShow) override
    {
        m_bVisible = bShow;
        m_bMinimized = false;
    }
    void ShowMinimized() override
    {
        m_bVisible = true;
        m_bMinimized = true;
    }
    bool IsVisible() const { return m_bVisible; }
    bool IsMinimized() const { return m_bMinimized; }

protected:
    std::string m_strLog;
    bool m_bVisible = false;
    bool m_bMinimized = false;
};

// In-memory graph: keeps the elements and their points.
class CGraphModel : public IGraphWindow {
public:
    struct Element {
        unsigned long nColor = 0;
        long nStyle = 0;
        std::vector<double> xy; // x0, y0, x1, y1, ...
    };

    void Reset() override { m_elements.clear(); }
    int GetElementCount() const override { return static_cast<int>(m_elements.size()); }
    int AddElement() override;
    void SetElementColor(int element, unsigned long color) override;
    void SetElementStyle(int element, long style) override;
    void AddPoint(int element, double x, double y) override;
    void SetPlotAreaColor(unsigned long color) override { m_nPlotAreaColor = color; }
    void Update() override { ++m_nUpdates; }
    void Show(bool bShow) override { m_bVisible = bShow; }

    const std::vector<Element>& Elements() const { return m_elements; }
    unsigned long PlotAreaColor() const { return m_nPlotAreaColor; }
    int UpdateCount() const { return m_nUpdates; }
    bool IsVisible() const { return m_bVisible; }

protected:
    // Null for an index that names no element (calls on it are ignored).
    Element* At(int element);

    std::vector<Element> m_elements;
    unsigned long m_nPlotAreaColor = MakeColor(255, 255, 255);
    int m_nUpdates = 0;
    bool m_bVisible = false;
};

// In-memory image window: open until closed.
class CImageWindowModel : public IImageWindow {
public:
    explicit CImageWindowModel(std::string title) : m_strTitle(std::move(title)) {}
    bool IsOpen() const override { return m_bOpen; }
    void SetTitle(const std::string& title) override { m_strTitle = title; }
    std::string GetTitle() const override { return m_strTitle; }
    void Invalidate() override { ++m_nPaints; }
    void Close() override { m_bOpen = false; }
    void PlaceFrame(const CFramePlace& place) override { m_place = place; }
    CFramePlace GetFramePlace() const override { return m_place; }
    int PaintCount() const { return m_nPaints; }

protected:
    std::string m_strTitle;
    bool m_bOpen = true;
    int m_nPaints = 0;
    CFramePlace m_place;
};

} // namespace qv
