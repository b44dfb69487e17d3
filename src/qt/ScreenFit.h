// Top-level windows that fit the screen: every main window, help window,
// dialog and print preview is sized within the available area of its screen
// (the screen less its panels and docks), whatever the scale factor.
#pragma once

#include <QObject>
#include <QRect>
#include <QSize>

class QWidget;

namespace qv {

// The available area of the screen a widget is on (the primary screen when
// it is on none yet), in the widget's own (device-independent) pixels.
QRect AvailableScreenArea(const QWidget* pWidget);

// The room a window's frame (title bar and borders) takes beside its
// contents: what the window system reports once it is shown, an estimate
// from the style before.
QSize WindowFrameExtra(const QWidget* pWindow);

// Resizes a top-level window to the size wanted, as far as the available
// area has room for it and its frame, and moves it into that area.
void FitToScreen(QWidget* pWindow, const QSize& wanted);

// Applies FitToScreen to every top-level window (of type Qt::Window or
// Qt::Dialog) when it is shown by the program, before it appears. Installed
// on the application by CQuorvaneApp.
class CScreenFitFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
};

} // namespace qv
