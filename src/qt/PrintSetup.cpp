/*
 * A modal dialog that edits a QPrinter it holds by reference. The printer list has the system's
 * printer names and then one last PDF entry, and the paper list is refilled from the printer
 * chosen. The constructor first selects the printer's present choice and fills the paper list
 * once. Only then does it connect the printer box, so a later change of printer refills the paper
 * sizes. Nothing reaches the printer until accept copies the printer, paper size and orientation
 * into it.
 */
#include "qt/PrintSetup.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qv {

namespace {

// The fallback paper list, in this order. FillPaperSizes uses it when the PDF entry is chosen or
// when a printer reports no supported sizes.
QList<QPageSize> CommonPageSizes()
{
    QList<QPageSize> sizes;
    for (QPageSize::PageSizeId id : {QPageSize::A3, QPageSize::A4, QPageSize::A5, QPageSize::B5, QPageSize::Letter,
                                     QPageSize::Legal, QPageSize::Executive, QPageSize::Tabloid})
        sizes.push_back(QPageSize(id));
    return sizes;
}

} // namespace

CPrintSetupDlg::CPrintSetupDlg(QPrinter& printer, QWidget* parent) : QDialog(parent), m_printer(printer)
{
    setObjectName(QStringLiteral("printSetupDialog"));
    setWindowTitle(QStringLiteral("Print Setup"));
    setModal(true);

    auto* pPrinterGroup = new QGroupBox(QStringLiteral("Printer"), this);
    m_pPrinter = new QComboBox(pPrinterGroup);
    m_pPrinter->setObjectName(QStringLiteral("printerName"));
    for (const QString& name : QPrinterInfo::availablePrinterNames())
        m_pPrinter->addItem(name, name);
    // The PDF entry carries an empty string as its data, while each real printer carries its own
    // name. FillPaperSizes and accept test for empty data to recognise this entry.
    m_pPrinter->addItem(QString::fromUtf8(kPdfPrinter), QString());
    m_pWhere = new QLabel(pPrinterGroup);
    auto* pPrinterForm = new QFormLayout(pPrinterGroup);
    pPrinterForm->addRow(QStringLiteral("&Name:"), m_pPrinter);
    pPrinterForm->addRow(QStringLiteral("Where:"), m_pWhere);

    auto* pPaperGroup = new QGroupBox(QStringLiteral("Paper"), this);
    m_pPaper = new QComboBox(pPaperGroup);
    m_pPaper->setObjectName(QStringLiteral("paperSize"));
    auto* pPaperForm = new QFormLayout(pPaperGroup);
    pPaperForm->addRow(QStringLiteral("Si&ze:"), m_pPaper);

    auto* pOrientationGroup = new QGroupBox(QStringLiteral("Orientation"), this);
    auto* pPortrait = new QRadioButton(QStringLiteral("P&ortrait"), pOrientationGroup);
    auto* pLandscape = new QRadioButton(QStringLiteral("L&andscape"), pOrientationGroup);
    m_pOrientation = new QButtonGroup(this);
    m_pOrientation->addButton(pPortrait, 0);
    m_pOrientation->addButton(pLandscape, 1);
    auto* pOrientationBox = new QVBoxLayout(pOrientationGroup);
    pOrientationBox->addWidget(pPortrait);
    pOrientationBox->addWidget(pLandscape);

    m_pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(m_pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* pRow = new QHBoxLayout;
    pRow->addWidget(pPaperGroup, 1);
    pRow->addWidget(pOrientationGroup);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(pPrinterGroup);
    pLayout->addLayout(pRow);
    pLayout->addWidget(m_pButtons);

    // The printer's present choice.
    const bool bPdf = printer.outputFormat() == QPrinter::PdfFormat || printer.printerName().isEmpty();
    // PDF output, or a printer with no name, selects the last entry. Otherwise the printer's name
    // is looked up among the entries' data. A name that is not in the list gives -1, and the next
    // line then falls back to the PDF entry.
    const int nPrinter = bPdf ? m_pPrinter->count() - 1 : m_pPrinter->findData(printer.printerName());
    m_pPrinter->setCurrentIndex(nPrinter >= 0 ? nPrinter : m_pPrinter->count() - 1);
    FillPaperSizes();
    // Button id 1 is landscape. Any other orientation checks portrait (id 0).
    m_pOrientation->button(printer.pageLayout().orientation() == QPageLayout::Landscape ? 1 : 0)->setChecked(true);
    // Connected after the first selection and fill, so the constructor's own setCurrentIndex does
    // not fill the paper list a second time.
    connect(m_pPrinter, &QComboBox::currentIndexChanged, this, [this] { FillPaperSizes(); });
}

void CPrintSetupDlg::FillPaperSizes()
{
    const QString name = m_pPrinter->currentData().toString();
    QList<QPageSize> sizes;
    if (!name.isEmpty()) {
        const QPrinterInfo info = QPrinterInfo::printerInfo(name);
        sizes = info.supportedPageSizes();
        // The Where line shows the printer's location, or its description when no location is set.
        m_pWhere->setText(info.location().isEmpty() ? info.description() : info.location());
    } else {
        m_pWhere->setText(QStringLiteral("a file chosen when printing"));
    }
    if (sizes.isEmpty())
        sizes = CommonPageSizes();
    // On the first fill the paper box is still empty, so the printer's own page size name is the
    // one to keep. Later fills keep the entry selected before. It is matched by name below. For
    // example, with A4 selected and a switch to a printer that offers only Letter and Legal, A4 is
    // not found and Letter, the first entry, is selected.
    const QString current = m_pPaper->count() > 0 ? m_pPaper->currentText() : m_printer.pageLayout().pageSize().name();
    m_pPaper->clear();
    for (const QPageSize& size : sizes)
        m_pPaper->addItem(size.name(), QVariant::fromValue(size));
    const int nCurrent = m_pPaper->findText(current);
    m_pPaper->setCurrentIndex(nCurrent >= 0 ? nCurrent : 0);
}

void CPrintSetupDlg::accept()
{
    const QString name = m_pPrinter->currentData().toString();
    if (name.isEmpty()) {
        // For the PDF entry only the output format is set. The printer name is left as it was.
        m_printer.setOutputFormat(QPrinter::PdfFormat);
    } else {
        m_printer.setOutputFormat(QPrinter::NativeFormat);
        m_printer.setPrinterName(name);
    }
    const QVariant paper = m_pPaper->currentData();
    // When no paper entry is current, the data is an invalid variant, and the printer's page size
    // is then left unchanged.
    if (paper.canConvert<QPageSize>())
        m_printer.setPageSize(paper.value<QPageSize>());
    m_printer.setPageOrientation(m_pOrientation->checkedId() == 1 ? QPageLayout::Landscape : QPageLayout::Portrait);
    QDialog::accept();
}

} // namespace qv
