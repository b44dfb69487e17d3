// Answers Qt's own file dialog with a file, the way a user does: open the
// file's folder, type its name into the name box, press Open or Save.
#pragma once

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>

#include <gtest/gtest.h>

#include <string>

namespace qvtest {

// Chooses path in the dialog and accepts it, as its Open or Save button
// does. QFileDialog::selectFile is no way to choose here: it leaves the name
// box as it is while the box has the keyboard focus, which the box takes
// when the dialog becomes active, early or late as the machine's speed has
// it, so the dialog would go on with the name it proposed. The name is
// typed instead, and the dialog is accepted only once it holds the file;
// when it does not, the test fails and the dialog is cancelled.
inline void ChooseFileAndAccept(QFileDialog* fd, const std::string& path)
{
    const QFileInfo file(QString::fromStdString(path));
    auto* name = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name) {
        ADD_FAILURE() << "the file dialog has no name box";
        fd->reject();
        return;
    }
    fd->setDirectory(file.absolutePath());
    // A file the dialog selected in its list (the name it proposed, when that
    // file exists) would stay chosen beside the typed one while the name box
    // has no focus.
    if (auto* list = fd->findChild<QListView*>(QStringLiteral("listView")))
        list->selectionModel()->clear();
    name->setText(file.fileName());
    const QStringList chosen = fd->selectedFiles();
    const QFileInfo held(chosen.value(0));
    if (chosen.size() != 1 || held.fileName() != file.fileName()
        || QDir(held.absolutePath()).canonicalPath() != QDir(file.absolutePath()).canonicalPath()) {
        ADD_FAILURE() << "the file dialog holds " << chosen.join(QStringLiteral(", ")).toStdString() << ", not "
                      << path;
        fd->reject();
        return;
    }
    static_cast<QDialog*>(fd)->accept();
}

} // namespace qvtest
