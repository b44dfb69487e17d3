// The widget of an image window: renders the image view's model (zoom,
// scrolling, the bitmap with its overlays), forwards mouse moves and keys
// to it, and binds the commands of menu 130 (zooms, copy and paste, and
// printing as the TIN window prints).
#pragma once

#include "dib/DibView.h"
#include "qt/ScrollViewWidget.h"
#include "qt/ViewPrinting.h"
#include "shell/CommandRouter.h"

#include <string>

namespace qv {

class CImageViewWidget : public CScrollViewWidget {
    Q_OBJECT
public:
    explicit CImageViewWidget(CDibDoc& doc, QWidget* parent = nullptr);
    ~CImageViewWidget() override;

    CDibDoc& GetDocument() { return m_doc; }
    // The view's model: flags, pane slot, zoom step, owner.
    CDibView& Model() { return m_view; }
    const CDibView& Model() const { return m_view; }
    const CCommandMap& Commands() const { return m_commands; }

    double GetZoom() const { return m_view.m_dZoom; }
    // Sets the zoom and the scroll area (1; 0 for a zoom outside the limits).
    int SetZoom(double dZoom) { return m_view.SetZoom(dZoom); }
    // The scroll area follows the document's size at the current zoom (after
    // a command changed the document's bitmap); repaints.
    void UpdateScrollSizes();
    void OnZoomIn() { m_view.OnZoomIn(); }
    void OnZoomOut() { m_view.OnZoomOut(); }
    void OnZoom1to1() { m_view.OnZoom1to1(); }
    void OnZoom1to5() { m_view.OnZoom1to5(); }
    void OnEditCopy() { m_view.OnEditCopy(); }
    void OnEditPaste() { m_view.OnEditPaste(); }

    // File/Print, the direct print and File/Print Preview: the whole picture
    // across the page's width, its height in proportion, then the overlays.
    void OnFilePrint() { m_printing.Print(true); }
    void OnFilePrintDirect() { m_printing.Print(false); }
    void OnFilePrintPreview() { m_printing.Preview(); }
    // The printer printing uses (the one chosen in File/Print Setup).
    QPrinter& Printer() { return m_printing.Printer(); }
    // Prints the page on the printer; false when it cannot be started.
    bool PrintTo(QPrinter& printer) { return m_printing.PrintTo(printer); }

    // The read-out text of the pixel under a point of the window's client area.
    std::string ReadOut(int nClientX, int nClientY) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    CDibDoc& m_doc;
    CDibView m_view;
    CViewPrinting m_printing;
    CCommandMap m_commands;
};

} // namespace qv
