// What an image window shows of its overlays, read from the widget's own
// picture rather than from the document's lists: whether a label is drawn
// where the user can see it. Shared by the Qt tests and the screenshots tool,
// so that a picture promising labelled points is checked for them.
#pragma once

#include "dib/DibDoc.h"
#include "qt/DibViewWidget.h"

#include <QFontMetrics>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cmath>
#include <string>
#include <vector>

namespace qvtest {

// A pixel of the overlays' red (labels, points, crosses), told apart from
// the grey of a photo and from antialiasing's blend of the two.
inline bool IsOverlayRed(QRgb p)
{
    const int r = qRed(p), g = qGreen(p), b = qBlue(p);
    return r >= 150 && r >= 2 * g + 40 && r >= 2 * b + 40;
}

// The labels of an image window's document whose whole text box lies in the
// window's client area as it is scrolled and zoomed, each with at least
// nLeast red pixels drawn inside that box: the texts of the labels the user
// sees, in the document's order.
inline std::vector<std::string> LabelsInView(qv::CImageViewWidget& w, int nLeast = 3)
{
    std::vector<std::string> seen;
    QWidget* port = w.viewport();
    const QImage img = port->grab().toImage();
    const double zoom = w.GetZoom();
    const qv::CDibPoint scroll = w.Model().GetScrollPosition();
    const QFontMetrics fm(port->font());
    for (const qv::DibLabel& label : w.GetDocument().m_labels) {
        // Where CDibView::DrawLabels puts the text's top-left corner.
        const int x = static_cast<int>(std::trunc(label.x * zoom)) - scroll.x;
        const int y = static_cast<int>(std::trunc(label.y * zoom)) - scroll.y;
        const QRect text(x, y, fm.horizontalAdvance(QString::fromStdString(label.text)), fm.height());
        if (!port->rect().contains(text))
            continue;
        // The picture's pixels (more than the widget's at a scale factor).
        const qreal dpr = img.devicePixelRatio();
        const QRect box(QPoint(int(text.left() * dpr), int(text.top() * dpr)),
                        QPoint(int((text.right() + 1) * dpr) - 1, int((text.bottom() + 1) * dpr) - 1));
        if (!img.rect().contains(box))
            continue;
        int nRed = 0;
        for (int r = box.top(); r <= box.bottom(); ++r)
            for (int c = box.left(); c <= box.right(); ++c)
                nRed += IsOverlayRed(img.pixel(c, r));
        if (nRed >= nLeast)
            seen.push_back(label.text);
    }
    return seen;
}

} // namespace qvtest
