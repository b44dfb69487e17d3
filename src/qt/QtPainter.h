// The Qt painter: draws the models' lines, pixels, markers, texts and
// bitmaps with a QPainter on any paint device (widget, image, printer).
#pragma once

#include "platform/Painter.h"

#include <QImage>
#include <QLine>
#include <QPainter>

#include <cstdint>
#include <vector>

namespace qv {

// Lines of one pen are handed to Qt together (in the order they came), the
// pen being set once for them; any other drawing call, a pen change, Flush
// and the destructor hand over what waits, so the picture is the one
// line-by-line drawing gives. Draw on the QPainter itself only after Flush.
class CQtPainter : public IPainter {
public:
    explicit CQtPainter(QPainter& painter) : m_painter(painter) {}
    ~CQtPainter() override { Flush(); }
    CQtPainter(const CQtPainter&) = delete;
    CQtPainter& operator=(const CQtPainter&) = delete;
    // Draws the lines that wait.
    void Flush();

    void Line(int x0, int y0, int x1, int y1, const PaintPen& pen) override;
    void Pixel(int x, int y, PaintColor color) override;
    void Marker(int x, int y, int half, const PaintPen& pen) override;
    void Text(int x, int y, std::string_view text, PaintColor color, bool transparent) override;
    // The bitmap's own bytes are shown through a QImage over them (8-bit
    // indexed, 1-bit and 24-bit rows); 4-bit, 5-5-5 and 32-bit rows, rows
    // that are not 32-bit aligned and run-length streams are converted
    // first. Stretching repeats or drops whole pixels.
    bool DrawImage(const PaintRect& dst, const PaintBitmap& bitmap, const PaintRect& src) override;
    // Qt paints in true colour: palettes change nothing.
    void SelectPalette(const CPalette*, bool) override {}
    PaintDeviceCaps DeviceCaps() const override;

private:
    QPainter& m_painter;
    std::vector<QLine> m_lines; // waiting, all of m_linePen
    PaintPen m_linePen;
};

// A QImage over the bitmap's rows in storage order (bottom-up: the picture
// upside down) with its colour table; shares the bytes where Qt can, copies
// or decodes them otherwise. A null image for a format Qt cannot show or a
// run-length stream that leaves its picture.
QImage WrapPaintBitmap(const PaintBitmap& bitmap);
// An upright deep copy of a bitmap, e.g. for the clipboard.
QImage PaintBitmapToQImage(const PaintBitmap& bitmap);
// A packed bitmap block (40-byte header) from a QImage: indexed images with up
// to 256 colours give 8 bits a pixel with their colour table, all others 24.
// Empty when the image is null or too large.
std::vector<std::uint8_t> PackedDibFromQImage(const QImage& image);

} // namespace qv
