// Qt renderings of the window handles of the seam: the log window, the graph
// window and a plain image window. Each keeps its in-memory model and shows it.
#pragma once

#include "dib/DibWindow.h"
#include "platform/Windows.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <vector>

class QPlainTextEdit;
class QChartView;
class QValueAxis;

// "Log Window": a resizable window whose text fills it. The user can type
// into the text (Enter starts a new line); appending adds the new text at
// the end of what is shown, after anything typed (the shown text is never
// rebuilt), and the window follows the end. Closing the window frees it and
// its text.
class CQtLogWindow : public qv::CLogWindowModel {
public:
    explicit CQtLogWindow(QWidget* owner);
    ~CQtLogWindow() override;
    int SetText(const std::string& text) override;
    int AppendText(const std::string& text) override;
    void Show(bool bShow) override;
    void ShowMinimized() override;
    bool IsOpen() const override { return !m_window.isNull(); }
    QWidget* Widget() const { return m_window.data(); }

private:
    // Adds text at the end of the shown text, line breaks as the program
    // writes them ("\r\n", "\n" or "\r") shown as one break each.
    void InsertAtEnd(const std::string& text);
    QPointer<QWidget> m_window;
    QPlainTextEdit* m_edit = nullptr;
    bool m_bPendingCr = false; // the shown text ends with a '\r' already shown as a break
    int m_nShownChars = 0;     // the shown text's length after the last append
};

// "Data Graph": every element drawn in its colour after its style:
//   0 solid line, 1 dashed, 2 dotted, 3 dash-dot, 4 dash-dot-dot;
//   5 the points alone; 6 steps from point to point; 8 bars from zero
//   (a histogram), each as wide as the closest spacing of the element's x;
//   9 sticks from zero; any other style a solid line.
// A top-level window at first; the main view embeds it in its own window.
class CQtGraphWindow : public qv::CGraphModel {
public:
    explicit CQtGraphWindow(QWidget* owner);
    ~CQtGraphWindow() override;
    void Update() override;
    void Show(bool bShow) override;
    QWidget* Widget() const { return m_window.data(); }
    // Makes the window a child of parent covering rect (parent coordinates).
    void EmbedIn(QWidget* parent, const QRect& rect);
    QChartView* ChartView() const { return m_view; }

private:
    QPointer<QWidget> m_window;
    QChartView* m_view = nullptr;
    QValueAxis* m_axisX = nullptr; // owned by the chart
    QValueAxis* m_axisY = nullptr;
};

// Moves a window's frame to the place and size, raises and shows it; the
// size is at least the window's minimum size (a child window so grown stays
// within its parent's area, or within the place asked where that reached
// beyond the area, as far as it fits).
void PlaceWindowFrame(QWidget* pWindow, const qv::CFramePlace& place);

// Where a window's frame stands: its position and size (for a child window,
// in its parent's area).
qv::CFramePlace FramePlaceOf(const QWidget* pWindow);

// Puts a window on top of its siblings. A document window of an MDI area
// goes on top of the windows that are not set to stay on top (the system
// menu's "Stay on Top"), and those stay above it in their order, as the area
// raises a window it activates; a window set to stay on top goes on top.
void RaiseWindow(QWidget* pWindow);

// A plain image window; closing it ends it (IsOpen turns false).
class CQtImageWindow : public qv::CImageWindowModel {
public:
    CQtImageWindow(const std::string& title, QWidget* owner);
    ~CQtImageWindow() override;
    bool IsOpen() const override { return !m_window.isNull(); }
    void SetTitle(const std::string& title) override;
    void Invalidate() override;
    void Close() override;
    void PlaceFrame(const qv::CFramePlace& place) override;
    qv::CFramePlace GetShownFramePlace() const override;
    QWidget* Widget() const { return m_window.data(); }

private:
    QPointer<QWidget> m_window;
};

namespace qv {
class CDibDoc;
class CImageViewWidget;
} // namespace qv

// An image window in a top-level frame of its own (the view's own image
// templates): the frame holds the document and shows it in an image view.
// Closing the frame ends it.
class CQtImageFrame : public qv::IImageWindow, public qv::IDibWindow {
public:
    CQtImageFrame(const std::string& title, QWidget* owner);
    ~CQtImageFrame() override;
    bool IsOpen() const override { return !m_window.isNull(); }
    void SetTitle(const std::string& title) override;
    std::string GetTitle() const override;
    void Invalidate() override;
    void Close() override;
    void PlaceFrame(const qv::CFramePlace& place) override;
    qv::CFramePlace GetFramePlace() const override { return m_place; }
    qv::CFramePlace GetShownFramePlace() const override;
    qv::CDibDoc* GetDibDoc() override;
    qv::CDibView* GetDibView() override;
    QWidget* Widget() const { return m_window.data(); }
    // The documents of every such frame still open.
    static std::vector<const qv::CDibDoc*> OpenDocuments();

private:
    class CFrame;
    // The frame while it is open, else null.
    CFrame* Frame() const;
    QPointer<QWidget> m_window;
    qv::CFramePlace m_place;
};
