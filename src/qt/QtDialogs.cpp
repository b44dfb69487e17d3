/*
 * Builds a Qt dialog from a CDialogModel and passes its contents back and forth as a CDialogState.
 * Each field of the model gets one grid row with an optional label, a line edit, and either a
 * Browse button or a hint. An optional multi-select list and OK/Cancel buttons are added when the
 * model has them. Line edits are kept by field id: State reads them and the list's selected rows,
 * and Fill writes a state back into them. Browse and TryAccept send the current state through the
 * model and put the result back or close the dialog.
 */
#include "qt/QtDialogs.h"

#include "qt/ScreenFit.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {
QString ToQ(const std::string& s) { return QString::fromStdString(s); }
} // namespace

CQtDialog::CQtDialog(qv::CDialogModel& model, QWidget* parent) : QDialog(parent), m_model(model)
{
    setWindowTitle(ToQ(model.GetCaption()));
    setObjectName(QString("dialog_%1").arg(model.GetDialogId()));
    auto* outer = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    outer->addLayout(grid);

    int row = 0;
    for (const auto& f : model.Fields()) {
        if (!f.strLabel.empty()) {
            auto* label = new QLabel(ToQ(f.strLabel), this);
            label->setObjectName(QString("label_%1").arg(f.nId));
            grid->addWidget(label, row, 0);
        }
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString("edit_%1").arg(f.nId));
        edit->setEnabled(f.bEnabled);
        if (f.bDigitsOnly)
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
        edit->setMinimumWidth(f.Type() == qv::EFieldType::String ? 320 : 120);
        // Without buttons, Return in an edit is the only way to ask the model to accept. The
        // caption then serves as the prompt, so the edit is widened to the caption's text width
        // plus 80, and to at least 280.
        if (!model.HasButtons()) {
            // Wide enough that the prompt in the caption can be read.
            edit->setMinimumWidth(std::max(280, fontMetrics().horizontalAdvance(ToQ(model.GetCaption())) + 80));
            connect(edit, &QLineEdit::returnPressed, this, [this] { TryAccept(); });
        }
        grid->addWidget(edit, row, 1);
        // A second field with the same id would replace the first one's edit here, so State and
        // Fill would reach only the later edit.
        m_edits[f.nId] = edit;
        if (f.nBrowseId != 0) {
            auto* browse = new QPushButton("Browse", this);
            browse->setObjectName(QString("browse_%1").arg(f.nBrowseId));
            browse->setEnabled(f.bEnabled);
            // Not an auto-default button, so a focused Browse button does not take over the Return
            // key from OK.
            browse->setAutoDefault(false);
            const int id = f.nBrowseId;
            connect(browse, &QPushButton::clicked, this, [this, id] { Browse(id); });
            grid->addWidget(browse, row, 2);
            m_browse[f.nBrowseId] = browse;
        } else if (!f.strHint.empty()) {
            grid->addWidget(new QLabel(ToQ(f.strHint), this), row, 2);
        }
        ++row;
    }
    if (model.ListId() != 0) {
        m_list = new QListWidget(this);
        m_list->setObjectName(QString("list_%1").arg(model.ListId()));
        // Several rows can be selected, and State reports them as row indexes.
        m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        for (const auto& item : model.ListItems())
            m_list->addItem(ToQ(item));
        outer->addWidget(m_list);
    }
    if (model.HasButtons()) {
        m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        m_buttons->setObjectName("buttons");
        connect(m_buttons, &QDialogButtonBox::accepted, this, [this] { TryAccept(); });
        connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        outer->addWidget(m_buttons);
    }
    // The model's starting state is filled in only after every edit and the list exist.
    Fill(model.GetState());

    // Wide enough for the caption in the title bar beside the bar's icon and
    // buttons (the bar's font is taken as bold), as far as the screen has room.
    QFont titleFont = font();
    titleFont.setBold(true);
    const int nTitleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    const int nCaption = QFontMetrics(titleFont).horizontalAdvance(ToQ(model.GetCaption())) + 4 * nTitleBar;
    const int nRoom = qv::AvailableScreenArea(this).width() - qv::WindowFrameExtra(this).width();
    // For example, with a 20 px title bar and a caption 200 px wide in bold, nCaption is 280. With
    // 1000 px of room and a layout hint of 350 px, the dialog's minimum width is 350.
    const int nWidth = std::max(minimumSizeHint().width(), std::min(nCaption, nRoom));
    setMinimumWidth(nWidth);
}

QLineEdit* CQtDialog::Edit(int nId) const
{
    const auto it = m_edits.find(nId);
    return it == m_edits.end() ? nullptr : it->second;
}

QPushButton* CQtDialog::BrowseButton(int nBrowseId) const
{
    const auto it = m_browse.find(nBrowseId);
    return it == m_browse.end() ? nullptr : it->second;
}

qv::CDialogState CQtDialog::State() const
{
    qv::CDialogState s;
    // The map yields the fields in ascending id order, and the selection rows are pushed in
    // ascending row order.
    for (const auto& [id, edit] : m_edits)
        s.texts[id] = edit->text().toStdString();
    if (m_list)
        for (int i = 0; i < m_list->count(); ++i)
            if (m_list->item(i)->isSelected())
                s.selection.push_back(i);
    return s;
}

void CQtDialog::Fill(const qv::CDialogState& state)
{
    for (const auto& [id, edit] : m_edits) {
        const auto it = state.texts.find(id);
        // A field missing from the state gets an empty text rather than keeping its old one.
        edit->setText(it == state.texts.end() ? QString() : ToQ(it->second));
    }
    if (m_list) {
        m_list->clearSelection();
        // Selection indexes outside the list are skipped.
        for (int i : state.selection)
            if (i >= 0 && i < m_list->count())
                m_list->item(i)->setSelected(true);
    }
}

void CQtDialog::Browse(int nBrowseId)
{
    // When the model reports that the browse did nothing, the controls are left untouched.
    if (!m_model.OnBrowse(nBrowseId))
        return;
    // Every member goes back into its control, as the dialog always did.
    qv::CDialogState s = State();
    m_model.RefreshTexts(s);
    Fill(s);
}

void CQtDialog::TryAccept()
{
    std::string message;
    int failId = 0;
    // On failure the model supplies the message and the id of the field at fault. That field gets
    // the focus with its text selected. An id of 0, or any id with no edit, leaves the focus where
    // it was.
    if (m_model.OnOK(State(), message, failId)) {
        accept();
        return;
    }
    qv::MessageBox(message, qv::kAppTitle, qv::MB_ICONEXCLAMATION);
    if (QLineEdit* e = Edit(failId)) {
        e->setFocus();
        e->selectAll();
    }
}
