// Qt renderings of the window handles of the seam: the log window, the graph
// window and a plain image window. Each keeps its in-memory model and shows it.
#pragma once

#include "platform/Windows.h"

#include <QPointer>
#include <QWidget>

class QPlainTextEdit;
class QChartView;

// "Log Window": a resizable window whose text fills it.
class CQtLogWindow : public qv::CLogWindowModel {
public:
    explicit CQtLogWindow(QWidget* owner);
    ~CQtLogWindow() override;
    int SetText(const std::string& text) override;
    int AppendText(const std::string& text) override;
    void Show(bool bShow) override;
    QWidget* Widget() const { return m_window.data(); }

private:
    void ShowText();
    QPointer<QWidget> m_window;
    QPlainTextEdit* m_edit = nullptr;
};

// "Data Graph": every element drawn as a line (style 0) or as points.
class CQtGraphWindow : public qv::CGraphModel {
public:
    explicit CQtGraphWindow(QWidget* owner);
    ~CQtGraphWindow() override;
    void Update() override;
    void Show(bool bShow) override;
    QWidget* Widget() const { return m_window.data(); }

private:
    QPointer<QWidget> m_window;
    QChartView* m_view = nullptr;
};

// A plain image window; closing it ends it (IsOpen turns false).
class CQtImageWindow : public qv::CImageWindowModel {
public:
    CQtImageWindow(const std::string& title, QWidget* owner);
    ~CQtImageWindow() override;
    bool IsOpen() const override { return !m_window.isNull(); }
    void SetTitle(const std::string& title) override;
    void Invalidate() override;
    void Close() override;
    QWidget* Widget() const { return m_window.data(); }

private:
    QPointer<QWidget> m_window;
};
