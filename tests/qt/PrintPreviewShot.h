// What a print preview dialog showed: the test opens it through a command,
// and a timer grabs the page fitted in view and closes the dialog.
#pragma once

#include <QApplication>
#include <QImage>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QString>
#include <QTimer>

#include <functional>

namespace qvtest {

struct PrintPreviewShot {
    bool bOpened = false; // what open returned
    QString title;
    int nPages = -1;
    QImage image; // RGB32
};

// Runs open, which must show a print preview dialog, and returns what it showed.
inline PrintPreviewShot GrabPrintPreview(const std::function<bool()>& open)
{
    PrintPreviewShot shot;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        timer.stop();
        shot.title = dlg->windowTitle();
        auto* preview = dlg->findChild<QPrintPreviewWidget*>();
        preview->setZoomMode(QPrintPreviewWidget::FitInView);
        QApplication::processEvents();
        shot.nPages = preview->pageCount();
        shot.image = preview->grab().toImage().convertToFormat(QImage::Format_RGB32);
        dlg->reject();
    });
    timer.start();
    shot.bOpened = open();
    return shot;
}

} // namespace qvtest
