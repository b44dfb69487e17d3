#include "qt/ToolIcons.h"

#include "shell/CommandIds.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygon>

#include <initializer_list>

namespace qv {

namespace {

constexpr int kWidth = 16;
constexpr int kHeight = 15;

const QColor kOutline(56, 56, 56);
const QColor kPaper(255, 255, 255);
const QColor kTextLine(110, 130, 170);

// A small picture given as rows of characters: 'X' is a set pixel.
void Pattern(QPainter& p, int x0, int y0, std::initializer_list<const char*> rows, const QColor& color)
{
    int y = y0;
    for (const char* row : rows) {
        for (int x = 0; row[x] != '\0'; ++x)
            if (row[x] == 'X')
                p.fillRect(x0 + x, y, 1, 1, color);
        ++y;
    }
}

void QuestionMark(QPainter& p, int x0, int y0, const QColor& color)
{
    Pattern(p, x0, y0,
            {".XXXX.", "XX..XX", "XX..XX", "...XX.", "..XX..", "..XX..", "......", "..XX..", "..XX.."}, color);
}

// A sheet of paper with a folded upper-right corner, outline included.
void Sheet(QPainter& p, int left, int top, int right, int bottom, int fold)
{
    const QPolygon sheet({QPoint(left, top), QPoint(right - fold, top), QPoint(right, top + fold),
                          QPoint(right, bottom), QPoint(left, bottom)});
    p.setPen(kOutline);
    p.setBrush(kPaper);
    p.drawPolygon(sheet);
    if (fold > 0)
        p.drawPolyline(QPolygon({QPoint(right - fold, top), QPoint(right - fold, top + fold),
                                 QPoint(right, top + fold)}));
}

void TextLines(QPainter& p, int left, int right, std::initializer_list<int> rows)
{
    p.setPen(kTextLine);
    for (int y : rows)
        p.drawLine(left, y, right, y);
}

void DrawNew(QPainter& p)
{
    Sheet(p, 3, 0, 12, 14, 3);
}

void DrawOpen(QPainter& p)
{
    const QColor back(214, 168, 48), front(250, 214, 96), edge(128, 88, 16);
    p.setPen(edge);
    p.setBrush(back);
    p.drawPolygon(QPolygon({QPoint(0, 3), QPoint(4, 3), QPoint(5, 4), QPoint(11, 4), QPoint(11, 12), QPoint(0, 12)}));
    p.setBrush(front);
    p.drawPolygon(QPolygon({QPoint(3, 7), QPoint(15, 7), QPoint(12, 12), QPoint(0, 12)}));
    // The arrow of an opening folder.
    p.setPen(QColor(0, 128, 0));
    p.drawLine(9, 1, 13, 1);
    p.drawLine(13, 1, 13, 4);
    p.drawLine(12, 3, 14, 3);
}

void DrawSave(QPainter& p)
{
    const QColor body(44, 70, 150);
    p.setPen(QColor(20, 30, 80));
    p.setBrush(body);
    p.drawPolygon(QPolygon({QPoint(1, 1), QPoint(13, 1), QPoint(14, 2), QPoint(14, 14), QPoint(1, 14)}));
    p.setPen(Qt::NoPen);
    p.fillRect(4, 1, 7, 5, QColor(210, 210, 215)); // shutter
    p.fillRect(8, 2, 2, 3, body);                  // its window
    p.fillRect(3, 8, 10, 6, kPaper);               // label
    TextLines(p, 4, 11, {10, 12});
}

void DrawCut(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(100, 100, 110), 1.2));
    p.drawLine(QPointF(5.5, 9.0), QPointF(10.5, 0.5)); // blades
    p.drawLine(QPointF(10.0, 9.0), QPointF(5.0, 0.5));
    p.setPen(QPen(QColor(170, 20, 20), 1.4));          // handles
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(4.0, 11.5), 2.4, 2.4);
    p.drawEllipse(QPointF(11.5, 11.5), 2.4, 2.4);
}

void DrawCopy(QPainter& p)
{
    Sheet(p, 1, 0, 9, 9, 2);
    TextLines(p, 3, 6, {3, 5, 7});
    Sheet(p, 6, 4, 14, 14, 2);
    TextLines(p, 8, 12, {7, 9, 11});
}

void DrawPaste(QPainter& p)
{
    p.setPen(QColor(90, 56, 20));
    p.setBrush(QColor(176, 120, 60));
    p.drawRect(1, 2, 10, 12); // board
    p.setPen(kOutline);
    p.setBrush(QColor(200, 200, 205));
    p.drawRect(4, 0, 4, 3); // clip
    Sheet(p, 6, 5, 14, 14, 2);
    TextLines(p, 8, 12, {8, 10, 12});
}

void DrawPrint(QPainter& p)
{
    Sheet(p, 4, 0, 11, 6, 0); // paper going in
    p.setPen(kOutline);
    p.setBrush(QColor(196, 196, 200));
    p.drawRect(0, 5, 15, 6); // body
    p.fillRect(12, 7, 2, 1, QColor(0, 170, 0)); // power light
    Sheet(p, 3, 10, 12, 14, 0);                 // printed page
    TextLines(p, 5, 10, {12});
}

void DrawAbout(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QColor(20, 50, 130));
    p.setBrush(QColor(40, 90, 190));
    p.drawEllipse(QRectF(0.5, 0.0, 14.0, 14.0));
    p.setRenderHint(QPainter::Antialiasing, false);
    QuestionMark(p, 5, 2, kPaper);
}

void DrawContextHelp(QPainter& p)
{
    // The arrow pointer with a question mark beside it.
    p.setPen(QColor(0, 0, 0));
    p.setBrush(kPaper);
    p.drawPolygon(QPolygon({QPoint(0, 0), QPoint(0, 11), QPoint(3, 8), QPoint(5, 12), QPoint(7, 11), QPoint(5, 7),
                            QPoint(8, 7)}));
    QuestionMark(p, 10, 3, QColor(30, 70, 170));
}

} // namespace

QIcon ToolBarIcon(int nId)
{
    void (*draw)(QPainter&) = nullptr;
    switch (nId) {
    case ID_FILE_NEW: draw = DrawNew; break;
    case ID_FILE_OPEN: draw = DrawOpen; break;
    case ID_FILE_SAVE: draw = DrawSave; break;
    case ID_EDIT_CUT: draw = DrawCut; break;
    case ID_EDIT_COPY: draw = DrawCopy; break;
    case ID_EDIT_PASTE: draw = DrawPaste; break;
    case ID_FILE_PRINT: draw = DrawPrint; break;
    case ID_APP_ABOUT: draw = DrawAbout; break;
    case ID_CONTEXT_HELP: draw = DrawContextHelp; break;
    default: return {};
    }
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        draw(p);
    }
    return QIcon(QPixmap::fromImage(image));
}

} // namespace qv
