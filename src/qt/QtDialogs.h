// A parameter dialog model rendered as a Qt dialog: the model's caption, its
// edits in layout order with their labels, hints and Browse buttons, its
// list, and OK/Cancel (the value dialog has no buttons: Enter is OK, Escape
// Cancel). OK hands the texts to the model; a refusal shows the model's
// message and keeps the dialog open with the refused edit focused.
//
// Controls are named for tests: "edit_<id>", "label_<id>", "browse_<id>",
// "list_<id>", "buttons".
#pragma once

#include "platform/Dialogs.h"

#include <QDialog>

#include <map>

class QDialogButtonBox;
class QLineEdit;
class QListWidget;
class QPushButton;

class CQtDialog : public QDialog {
public:
    // The model must have had OnInitDialog() (DoModal does it).
    CQtDialog(qv::CDialogModel& model, QWidget* parent = nullptr);

    // The controls as they are now.
    qv::CDialogState State() const;
    QLineEdit* Edit(int nId) const;
    QPushButton* BrowseButton(int nBrowseId) const;
    QListWidget* List() const { return m_list; }
    QDialogButtonBox* Buttons() const { return m_buttons; }

    // What OK (or Enter) does.
    void TryAccept();

private:
    void Fill(const qv::CDialogState& state);
    void Browse(int nBrowseId);

    qv::CDialogModel& m_model;
    std::map<int, QLineEdit*> m_edits;
    std::map<int, QPushButton*> m_browse;
    QListWidget* m_list = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};
