/*
 * Draws the program's paint calls with a QPainter and converts between the program's bottom-up
 * bitmaps and QImage. WrapPaintBitmap shares the bitmap's bytes where Qt accepts them and copies
 * or decodes them otherwise; PaintBitmapToQImage turns that into an upright deep copy, and
 * PackedDibFromQImage goes the other way for the clipboard. CQtPainter collects lines of one pen
 * in m_lines and hands them to Qt in one call. Every other drawing call starts by calling Flush,
 * so the drawing order stays the same.
 */
#include "qt/QtPainter.h"

#include "dib/Dib.h"

#include <QFontMetrics>
#include <QPaintDevice>
#include <QRectF>
#include <QString>

#include <cstring>
#include <limits>

namespace qv {

namespace {

QColor ToQColor(PaintColor c) { return QColor(c.red, c.green, c.blue); }

QPen ToQPen(const PaintPen& pen)
{
    QPen p(ToQColor(pen.color));
    // A width below 1 is drawn as a 1-pixel line. Square caps make a line cover its end points.
    p.setWidth(pen.width < 1 ? 1 : pen.width);
    p.setCapStyle(Qt::SquareCap);
    return p;
}

// The colour table as Qt wants it, padded with black to `count` entries so
// that every index a pixel can hold has a colour.
QList<QRgb> ColorTable(const PaintBitmap& bm, int count)
{
    QList<QRgb> table(count, qRgb(0, 0, 0));
    const int n = bm.m_pColors ? std::min(bm.m_nColors, count) : 0;
    for (int i = 0; i < n; ++i) {
        const std::uint8_t* e = bm.m_pColors + static_cast<std::size_t>(i) * bm.m_nColorEntrySize;
        // Table entries are stored blue, green, red; m_nColorEntrySize is the distance from one
        // entry to the next.
        table[i] = qRgb(e[2], e[1], e[0]);
    }
    // A 1-bit bitmap with no table is drawn as black and white.
    if (!bm.m_pColors && count == 2)
        table[1] = qRgb(255, 255, 255);
    return table;
}

bool Aligned(const void* p, std::size_t stride)
{
    // A QImage over foreign bytes needs the buffer and each row to start on a 4-byte boundary;
    // otherwise WrapPaintBitmap copies the rows.
    return (reinterpret_cast<std::uintptr_t>(p) % 4) == 0 && stride % 4 == 0;
}

} // namespace

namespace {

// The picture of a run-length stream as 8-bit indices with the colour table;
// pixels the stream skips take colour 0. Null when the stream is unsound or
// the image cannot be had.
QImage DecodeRunLength(const PaintBitmap& bm)
{
    if (!bm.m_pBits || bm.m_nWidth <= 0 || bm.m_nHeight <= 0)
        return {};
    QImage img(bm.m_nWidth, bm.m_nHeight, QImage::Format_Indexed8);
    if (img.isNull())
        return {};
    // Pixels the stream skips are never written, so this fill leaves them at index 0.
    img.fill(0u);
    // The decoder writes straight into the image's rows using Qt's own row length. Any result
    // other than 1 makes the whole image null.
    if (DibDecodeRle(bm.m_pBits, bm.m_nBitsSize, static_cast<std::uint32_t>(bm.m_nCompression),
                     static_cast<std::uint64_t>(bm.m_nWidth), static_cast<std::uint64_t>(bm.m_nHeight), img.bits(),
                     static_cast<std::size_t>(img.bytesPerLine())) != 1)
        return {};
    img.setColorTable(ColorTable(bm, 256));
    return img;
}

// 16-bit (5-5-5) and 32-bit (blue, green, red, unused) rows as opaque
// 32-bit colours: 5-bit channels scaled by 255 / 31, the unused byte dropped.
QImage ExpandTrueColour(const PaintBitmap& bm)
{
    QImage img(bm.m_nWidth, bm.m_nHeight, QImage::Format_RGB32);
    if (img.isNull())
        return {};
    for (int y = 0; y < bm.m_nHeight; ++y) {
        const std::uint8_t* in = bm.m_pBits + static_cast<std::size_t>(y) * bm.m_nStride;
        auto* out = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < bm.m_nWidth; ++x) {
            if (bm.m_nBitCount == 16) {
                // Pixels are little-endian: red in bits 10–14, green in 5–9, blue in 0–4. For
                // example, the bytes 0x1F, 0x00 give blue 31 and red and green 0, before scaling.
                const unsigned v = in[2 * x] | (in[2 * x + 1] << 8);
                out[x] = qRgb(DibScale5(v >> 10), DibScale5(v >> 5), DibScale5(v));
            } else {
                out[x] = qRgb(in[4 * x + 2], in[4 * x + 1], in[4 * x]);
            }
        }
    }
    return img;
}

} // namespace

QImage WrapPaintBitmap(const PaintBitmap& bm)
{
    // Run-length streams are always decoded into a new 8-bit image, whatever their bit count.
    if (bm.m_nCompression == static_cast<int>(kDibRle8) || bm.m_nCompression == static_cast<int>(kDibRle4))
        return DecodeRunLength(bm);
    if (bm.m_nCompression != 0)
        return {};
    if (!bm.m_pBits || bm.m_nWidth <= 0 || bm.m_nHeight <= 0 || bm.m_nStride == 0 ||
        bm.m_nStride > static_cast<std::size_t>(std::numeric_limits<qsizetype>::max()))
        return {};
    // The conversion is safe because the line above rejects a stride larger than qsizetype can
    // hold.
    const auto stride = static_cast<qsizetype>(bm.m_nStride);
    QImage::Format format;
    switch (bm.m_nBitCount) {
    case 1: format = QImage::Format_Mono; break;
    case 8: format = QImage::Format_Indexed8; break;
    case 24: format = QImage::Format_BGR888; break;
    case 16:
    case 32: return ExpandTrueColour(bm);
    case 4: {
        // No 4-bit format in Qt: spread the nibbles into an 8-bit copy.
        QImage img(bm.m_nWidth, bm.m_nHeight, QImage::Format_Indexed8);
        if (img.isNull())
            return {};
        for (int y = 0; y < bm.m_nHeight; ++y) {
            const std::uint8_t* in = bm.m_pBits + static_cast<std::size_t>(y) * bm.m_nStride;
            uchar* out = img.scanLine(y);
            for (int x = 0; x < bm.m_nWidth; ++x)
                out[x] = (x & 1) ? (in[x / 2] & 0x0F) : (in[x / 2] >> 4);
        }
        img.setColorTable(ColorTable(bm, 16));
        return img;
    }
    default: return {};
    }
    QImage img;
    if (Aligned(bm.m_pBits, bm.m_nStride)) {
        // The image shares the bitmap's bytes without copying them, so the bitmap must outlive the
        // image and anything drawn from it.
        img = QImage(bm.m_pBits, bm.m_nWidth, bm.m_nHeight, stride, format);
    } else {
        img = QImage(bm.m_nWidth, bm.m_nHeight, format);
        if (img.isNull())
            return {};
        // Only the bytes both rows hold are copied, so a longer stride's padding never spills past
        // Qt's row.
        const std::size_t n = std::min(bm.m_nStride, static_cast<std::size_t>(img.bytesPerLine()));
        for (int y = 0; y < bm.m_nHeight; ++y)
            std::memcpy(img.scanLine(y), bm.m_pBits + static_cast<std::size_t>(y) * bm.m_nStride, n);
    }
    if (format == QImage::Format_Indexed8)
        img.setColorTable(ColorTable(bm, 256));
    else if (format == QImage::Format_Mono)
        img.setColorTable(ColorTable(bm, 2));
    return img;
}

QImage PaintBitmapToQImage(const PaintBitmap& bm)
{
    QImage img = WrapPaintBitmap(bm);
    if (img.isNull())
        return {};
    // mirrored returns a new image, so the result no longer depends on the bitmap's bytes.
    return img.mirrored(false, true); // a deep, upright copy
}

std::vector<std::uint8_t> PackedDibFromQImage(const QImage& image)
{
    if (image.isNull())
        return {};
    // Indexed images with a usable table keep their indices. Everything else, including indexed
    // images without colours, is converted to 24-bit.
    const bool indexed = image.format() == QImage::Format_Indexed8 && image.colorCount() > 0 &&
                         image.colorCount() <= 256;
    const QImage src = indexed ? image : image.convertToFormat(QImage::Format_BGR888);
    const int bits = indexed ? 8 : 24;
    const int colors = indexed ? static_cast<int>(src.colorCount()) : 0;
    const std::uint64_t stride = DibRowStride(src.width(), static_cast<unsigned>(bits));
    const std::uint64_t rows = stride * static_cast<std::uint64_t>(src.height());
    // Limits the pixel data so that biSizeImage and the whole block, with header and a full table,
    // stay within 32 bits.
    if (rows > 0xFFFFFFFFu - 2048)
        return {};
    std::vector<std::uint8_t> dib;
    try {
        // The zero fill leaves each table entry's fourth byte and each row's padding at 0.
        dib.assign(kDibInfoHeaderSize + 4u * static_cast<unsigned>(colors) + rows, 0);
    } catch (const std::bad_alloc&) {
        return {};
    }
    DibInfoHeader h;
    h.biWidth = src.width();
    h.biHeight = src.height();
    h.biBitCount = static_cast<std::uint16_t>(bits);
    h.biSizeImage = static_cast<std::uint32_t>(rows);
    h.biClrUsed = static_cast<std::uint32_t>(colors);
    DibPutInfoHeader(dib.data(), h);
    std::uint8_t* table = dib.data() + kDibInfoHeaderSize;
    for (int i = 0; i < colors; ++i) {
        const QRgb c = src.color(i);
        // Table entries are written blue, green, red, the order ColorTable reads them in.
        table[4 * i] = static_cast<std::uint8_t>(qBlue(c));
        table[4 * i + 1] = static_cast<std::uint8_t>(qGreen(c));
        table[4 * i + 2] = static_cast<std::uint8_t>(qRed(c));
    }
    std::uint8_t* out = table + 4 * colors;
    const std::size_t rowBytes = static_cast<std::size_t>(src.width()) * (bits / 8);
    for (int y = 0; y < src.height(); ++y)
        std::memcpy(out + static_cast<std::size_t>(src.height() - 1 - y) * stride, src.constScanLine(y), rowBytes);
    return dib;
}

namespace {
// The largest number of lines held before they are drawn, so a long run of same-pen lines does not
// keep growing the buffer.
constexpr std::size_t kLineBatch = 4096;
}

void CQtPainter::Flush()
{
    if (m_lines.empty())
        return;
    m_painter.setPen(ToQPen(m_linePen));
    m_painter.drawLines(m_lines.data(), static_cast<int>(m_lines.size()));
    m_lines.clear();
}

void CQtPainter::Line(int x0, int y0, int x1, int y1, const PaintPen& pen)
{
    // A new pen first draws the lines of the old one, so lines keep their order.
    if (!m_lines.empty() && !(pen == m_linePen))
        Flush();
    m_linePen = pen;
    m_lines.emplace_back(x0, y0, x1, y1);
    if (m_lines.size() >= kLineBatch)
        Flush();
}

void CQtPainter::Pixel(int x, int y, PaintColor color)
{
    // Waiting lines are drawn first so they stay under this pixel, as drawing each line at once
    // would leave them.
    Flush();
    m_painter.fillRect(x, y, 1, 1, ToQColor(color));
}

void CQtPainter::Marker(int x, int y, int half, const PaintPen& pen)
{
    Flush();
    m_painter.setPen(ToQPen(pen));
    m_painter.drawLine(x - half, y, x + half, y);
    m_painter.drawLine(x, y - half, x, y + half);
}

void CQtPainter::Text(int x, int y, std::string_view text, PaintColor color, bool transparent)
{
    Flush();
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // save and restore keep this text's pen and background mode from carrying into later drawing.
    m_painter.save();
    m_painter.setPen(ToQColor(color));
    m_painter.setBackgroundMode(transparent ? Qt::TransparentMode : Qt::OpaqueMode);
    if (!transparent)
        m_painter.setBackground(QBrush(Qt::white));
    const QFontMetrics fm = m_painter.fontMetrics();
    // y is the top of the text, but Qt places text by its baseline, so the ascent is added.
    m_painter.drawText(x, y + fm.ascent(), s);
    m_painter.restore();
}

bool CQtPainter::DrawImage(const PaintRect& dst, const PaintBitmap& bitmap, const PaintRect& src)
{
    Flush();
    if (dst.Width() <= 0 || dst.Height() <= 0 || src.Width() <= 0 || src.Height() <= 0)
        return false;
    const QImage img = WrapPaintBitmap(bitmap);
    if (img.isNull())
        return false;
    // The rows are stored bottom-up: draw the stored image mirrored, so that
    // picture rows [top, bottom) are stored rows [H - bottom, H - top).
    const int height = bitmap.m_nHeight;
    m_painter.save();
    // Without smoothing, a stretched image repeats or drops whole pixels.
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    m_painter.translate(dst.left, dst.bottom);
    m_painter.scale(1.0, -1.0);
    m_painter.drawImage(QRectF(0, 0, dst.Width(), dst.Height()), img,
                        QRectF(src.left, static_cast<double>(height) - src.bottom, src.Width(), src.Height()));
    m_painter.restore();
    return true;
}

PaintDeviceCaps CQtPainter::DeviceCaps() const
{
    PaintDeviceCaps caps;
    const QPaintDevice* dev = m_painter.device();
    // With no device, as when the painter is not active, the default caps are returned.
    if (!dev)
        return caps;
    caps.m_nWidth = dev->width();
    caps.m_nHeight = dev->height();
    caps.m_nDpiX = dev->logicalDpiX();
    caps.m_nDpiY = dev->logicalDpiY();
    caps.m_bPrinting = dev->devType() == QInternal::Printer;
    return caps;
}

} // namespace qv
