// The widget of a TIN window: renders the view's model (the TIN drawn into
// an image of the window's size, scroll bars, the graph window over the
// whole client area once a command plotted), forwards keys to it, binds the
// analysis commands registered for TIN windows and printing.
#pragma once

#include "qt/ScrollViewWidget.h"
#include "qt/ViewPrinting.h"
#include "shell/CommandRouter.h"
#include "shell/QuorvaneView.h"

#include <QImage>
#include <QPointer>

class QPainter;
class QPrinter;

namespace qv {

class CTinViewWidget : public CScrollViewWidget {
    Q_OBJECT
public:
    explicit CTinViewWidget(CQuorvaneDoc& doc, QWidget* parent = nullptr);
    ~CTinViewWidget() override;

    CQuorvaneDoc& GetDocument() { return m_doc; }
    // The view's model.
    CQuorvaneView& Model() { return m_view; }
    const CQuorvaneView& Model() const { return m_view; }
    // The view's commands: every registered analysis handler and printing.
    const CCommandMap& Commands() const;

    // The document changed: the scroll area follows, and the window is repainted.
    void OnUpdate();

    // File/Print: the print dialog (or, for a PDF file, its name), then the
    // page. File/Print direct: the page on the chosen printer at once.
    // File/Print Preview: the page as it will print.
    void OnFilePrint() { m_printing.Print(true); }
    void OnFilePrintDirect() { m_printing.Print(false); }
    void OnFilePrintPreview() { m_printing.Preview(); }
    // Prints the drawing on the printer (one page, the drawing's top-left
    // corner at the page's, one drawing pixel a printer pixel). False when
    // the printer cannot be started.
    bool PrintTo(QPrinter& printer) { return m_printing.PrintTo(printer); }
    // The page's drawing on any painter whose page (device pixels) is given.
    void PaintPage(QPainter& painter, const QSize& page);

    // The embedded graph window, null before the first plot.
    QWidget* GraphWidget() const { return m_pGraph.data(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void OnClientSize(int cx, int cy) override;

private:
    CQuorvaneDoc& m_doc;
    CQuorvaneView m_view;
    QImage m_buffer; // the drawing of the client area
    QPointer<QWidget> m_pGraph;
    CViewPrinting m_printing;
    mutable CCommandMap m_commands;
    mutable int m_nGeneration = -1; // of the handlers bound in m_commands
};

} // namespace qv
