// File/Print Setup: the printer set-up dialog. It shows the printer the
// program prints on, the paper size and the orientation, and on OK keeps the
// choice in the application's printer for every later print.
#pragma once

#include <QDialog>

class QButtonGroup;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QPrinter;

namespace qv {

class CPrintSetupDlg : public QDialog {
    Q_OBJECT
public:
    // The entry of the printer list that writes PDF files instead of printing.
    static constexpr const char* kPdfPrinter = "PDF file";

    CPrintSetupDlg(QPrinter& printer, QWidget* parent = nullptr);

    QComboBox* PrinterBox() const { return m_pPrinter; }
    QComboBox* PaperBox() const { return m_pPaper; }
    // 0 portrait, 1 landscape.
    QButtonGroup* OrientationGroup() const { return m_pOrientation; }
    QDialogButtonBox* Buttons() const { return m_pButtons; }

    // OK: the choice goes into the printer.
    void accept() override;

private:
    // The paper sizes the chosen printer offers (common sizes for a PDF file
    // or a printer that names none), the current one kept when it is offered.
    void FillPaperSizes();

    QPrinter& m_printer;
    QComboBox* m_pPrinter;
    QLabel* m_pWhere;
    QComboBox* m_pPaper;
    QButtonGroup* m_pOrientation;
    QDialogButtonBox* m_pButtons;
};

} // namespace qv
