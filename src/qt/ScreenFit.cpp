#include "qt/ScreenFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace qv {

QRect AvailableScreenArea(const QWidget* pWidget)
{
    const QScreen* pScreen = pWidget ? pWidget->screen() : nullptr;
    if (!pScreen)
        pScreen = QGuiApplication::primaryScreen();
    return pScreen ? pScreen->availableGeometry() : QRect();
}

QSize WindowFrameExtra(const QWidget* pWindow)
{
    if (pWindow->isVisible()) {
        const QSize extra = pWindow->frameGeometry().size() - pWindow->geometry().size();
        if (extra.width() > 0 || extra.height() > 0)
            return extra;
    }
    // Not shown yet: a title bar and thin borders.
    const int nBorder = 4;
    const int nTitle = pWindow->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, pWindow);
    return QSize(2 * nBorder, nTitle + 2 * nBorder);
}

void FitToScreen(QWidget* pWindow, const QSize& wanted)
{
    if (!pWindow)
        return;
    const QRect area = AvailableScreenArea(pWindow);
    if (area.isEmpty()) {
        pWindow->resize(wanted);
        return;
    }
    const QSize extra = WindowFrameExtra(pWindow);
    const QSize room(std::max(area.width() - extra.width(), 1), std::max(area.height() - extra.height(), 1));
    const QSize size = wanted.boundedTo(room);
    if (size != pWindow->size())
        pWindow->resize(size);
    // Keep the whole frame inside the area (a frame larger than the area,
    // whose contents cannot shrink further, keeps its top-left corner there).
    const QRect frame(pWindow->pos(), pWindow->size() + extra);
    const int x = std::max(std::min(frame.x(), area.right() + 1 - frame.width()), area.left());
    const int y = std::max(std::min(frame.y(), area.bottom() + 1 - frame.height()), area.top());
    if (x != frame.x() || y != frame.y())
        pWindow->move(x, y);
}

bool CScreenFitFilter::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pEvent->type() == QEvent::Show && !pEvent->spontaneous() && pWatched->isWidgetType()) {
        auto* pWidget = static_cast<QWidget*>(pWatched);
        const Qt::WindowType type = pWidget->windowType();
        if (pWidget->isWindow() && (type == Qt::Window || type == Qt::Dialog))
            FitToScreen(pWidget, pWidget->size());
    }
    return QObject::eventFilter(pWatched, pEvent);
}

} // namespace qv
