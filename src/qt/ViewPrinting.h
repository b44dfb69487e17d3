// Printing of a document window's view, shared by the TIN window and the
// image window: File/Print (the print dialog, or the name of the PDF file
// when the chosen printer writes one), the direct print of the toolbar, and
// File/Print Preview, all on the printer chosen in File/Print Setup.
#pragma once

#include "shell/CommandRouter.h"

#include <QSize>

#include <functional>
#include <memory>
#include <string>

class QPainter;
class QPrinter;
class QWidget;

namespace qv {

// The name the "Print to File" dialog offers for a document's title: the
// title's file name (no folder) with ".pdf" in place of the text from its
// last '.' ("/data/scene.lan" gives "scene.pdf", "Quorvane1" gives
// "Quorvane1.pdf"), "untitled.pdf" when that leaves no name. The dialog
// opens in the folder of the last file chosen.
std::string PdfNameForTitle(const std::string& title);

class CViewPrinting {
public:
    // Draws the page on a painter whose page (device pixels) is given.
    using PaintPageFn = std::function<void(QPainter& painter, const QSize& page)>;
    // The document's title: the PDF file's name is offered from it, and
    // the print job and a PDF file carry it as their title.
    using TitleFn = std::function<std::string()>;

    CViewPrinting(QWidget& view, PaintPageFn fnPaintPage, TitleFn fnTitle);
    ~CViewPrinting();
    CViewPrinting(const CViewPrinting&) = delete;
    CViewPrinting& operator=(const CViewPrinting&) = delete;

    // Binds File/Print, the direct print and File/Print Preview.
    void Bind(CCommandMap& commands);

    // The application's printer (one of the view's own when there is no application).
    QPrinter& Printer();
    // Prints the page on the printer; false when it cannot be started.
    bool PrintTo(QPrinter& printer);
    // File/Print (bDialog) and the direct print (no print dialog).
    void Print(bool bDialog);
    // File/Print Preview: the page as it will print.
    void Preview();

private:
    QWidget& m_view;
    PaintPageFn m_fnPaintPage;
    TitleFn m_fnTitle;
    std::unique_ptr<QPrinter> m_pOwnPrinter;
};

} // namespace qv
