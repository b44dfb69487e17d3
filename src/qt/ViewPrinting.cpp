#include "qt/ViewPrinting.h"

#include "platform/AtomicReplace.h"
#include "platform/FileDialog.h"
#include "platform/Interaction.h"
#include "platform/PathName.h"
#include "qt/QuorvaneApp.h"
#include "qt/ScreenFit.h"
#include "shell/CommandIds.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QStyle>
#include <QToolBar>
#include <QWidget>

#include <algorithm>

namespace qv {

namespace {

constexpr const char* kPdfFilter = "PDF Files (*.pdf)|*.pdf|All Files (*.*)|*.*||";
constexpr const char* kPrintFailed = "The page could not be printed.";

} // namespace

std::string PdfNameForTitle(const std::string& title)
{
    const std::string name = CutAtLastDotInName(FileNamePart(title));
    return (name.empty() ? std::string("untitled") : name) + ".pdf";
}

CViewPrinting::CViewPrinting(QWidget& view, PaintPageFn fnPaintPage, TitleFn fnTitle)
    : m_view(view), m_fnPaintPage(std::move(fnPaintPage)), m_fnTitle(std::move(fnTitle))
{
}

CViewPrinting::~CViewPrinting() = default;

void CViewPrinting::Bind(CCommandMap& commands)
{
    commands.Bind(ID_FILE_PRINT, [this] { Print(true); });
    commands.Bind(ID_FILE_PRINT_DIRECT, [this] { Print(false); });
    commands.Bind(ID_FILE_PRINT_PREVIEW, [this] { Preview(); });
}

QPrinter& CViewPrinting::Printer()
{
    if (CQuorvaneApp* app = CQuorvaneApp::Instance())
        return *app->GetPrinter();
    if (!m_pOwnPrinter)
        m_pOwnPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *m_pOwnPrinter;
}

bool CViewPrinting::PrintTo(QPrinter& printer)
{
    // The job, and a PDF file's title, carry the document's title.
    printer.setDocName(QString::fromStdString(m_fnTitle ? m_fnTitle() : std::string()));
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    m_fnPaintPage(painter, QSize(printer.width(), printer.height()));
    return painter.end();
}

void CViewPrinting::Print(bool bDialog)
{
    QPrinter& printer = Printer();
    if (printer.outputFormat() == QPrinter::PdfFormat || printer.printerName().isEmpty()) {
        // A PDF file: its name is asked, and an existing file is replaced
        // only by a whole new one.
        std::string path;
        if (!AskSaveFile(path, kPdfFilter, "Print to File", "pdf", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                         PdfNameForTitle(m_fnTitle ? m_fnTitle() : std::string())))
            return;
        CAtomicReplace out(path);
        if (!out.Create()) {
            AfxMessageBox("Write file " + path + " error!", MB_ICONEXCLAMATION);
            return;
        }
        out.ReleaseHandle();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(out.TempPath()));
        const bool bPrinted = PrintTo(printer);
        printer.setOutputFileName(QString());
        if (!bPrinted || !out.Commit()) {
            out.Abort();
            AfxMessageBox("Write file " + path + " error!", MB_ICONEXCLAMATION);
        }
        return;
    }
    if (bDialog) {
        QPrintDialog dlg(&printer, &m_view);
        if (dlg.exec() != QDialog::Accepted)
            return;
    }
    if (!PrintTo(printer))
        AfxMessageBox(kPrintFailed, MB_ICONEXCLAMATION);
}

void CViewPrinting::Preview()
{
    QPrintPreviewDialog dlg(&Printer(), m_view.window());
    dlg.setWindowTitle(QStringLiteral("Print Preview"));
    // As large as the main window, and wide enough for every button of the
    // toolbar (smaller icons where the screen is narrow), within the screen.
    QSize wanted = m_view.window()->size();
    if (auto* pBar = dlg.findChild<QToolBar*>()) {
        const int nRoom = AvailableScreenArea(&dlg).width() - WindowFrameExtra(&dlg).width();
        const int nMargins = 2 * dlg.style()->pixelMetric(QStyle::PM_LayoutLeftMargin) + 8;
        if (pBar->sizeHint().width() + nMargins > nRoom)
            pBar->setIconSize(QSize(16, 16));
        wanted.setWidth(std::max(wanted.width(), pBar->sizeHint().width() + nMargins));
    }
    FitToScreen(&dlg, wanted);
    QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &m_view,
                     [this](QPrinter* printer) { PrintTo(*printer); });
    dlg.exec();
}

} // namespace qv
