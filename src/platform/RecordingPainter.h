// A painter that draws nothing and records every call, for tests of the
// drawing code of documents and views.
#pragma once

#include "platform/Painter.h"

#include <string>
#include <vector>

namespace qv {

struct PaintCall {
    enum Kind { kLine, kPixel, kMarker, kText, kImage, kPalette };
    Kind kind = kLine;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // line ends; pixel, marker and text position in x0, y0; marker half in x1
    PaintPen pen;                       // line and marker pen
    PaintColor color;                   // pixel and text colour
    bool transparent = false;           // text background
    std::string text;
    PaintRect dst, src;                 // image rectangles
    PaintBitmap bitmap;                 // image as handed over (pointers only valid during the paint)
    const CPalette* palette = nullptr;  // palette selection
};

class CRecordingPainter : public IPainter {
public:
    CRecordingPainter() = default;
    explicit CRecordingPainter(PaintDeviceCaps caps) : m_caps(caps) {}

    void Line(int x0, int y0, int x1, int y1, const PaintPen& pen) override
    {
        PaintCall c;
        c.kind = PaintCall::kLine;
        c.x0 = x0, c.y0 = y0, c.x1 = x1, c.y1 = y1, c.pen = pen;
        m_calls.push_back(std::move(c));
    }
    void Pixel(int x, int y, PaintColor color) override
    {
        PaintCall c;
        c.kind = PaintCall::kPixel;
        c.x0 = x, c.y0 = y, c.color = color;
        m_calls.push_back(std::move(c));
    }
    void Marker(int x, int y, int half, const PaintPen& pen) override
    {
        PaintCall c;
        c.kind = PaintCall::kMarker;
        c.x0 = x, c.y0 = y, c.x1 = half, c.pen = pen;
        m_calls.push_back(std::move(c));
    }
    void Text(int x, int y, std::string_view text, PaintColor color, bool transparent) override
    {
        PaintCall c;
        c.kind = PaintCall::kText;
        c.x0 = x, c.y0 = y, c.color = color, c.transparent = transparent, c.text = std::string(text);
        m_calls.push_back(std::move(c));
    }
    bool DrawImage(const PaintRect& dst, const PaintBitmap& bitmap, const PaintRect& src) override
    {
        PaintCall c;
        c.kind = PaintCall::kImage;
        c.dst = dst, c.src = src, c.bitmap = bitmap;
        m_calls.push_back(std::move(c));
        return m_bImageResult;
    }
    void SelectPalette(const CPalette* palette, bool background) override
    {
        PaintCall c;
        c.kind = PaintCall::kPalette;
        c.palette = palette, c.transparent = background;
        m_calls.push_back(std::move(c));
    }
    PaintDeviceCaps DeviceCaps() const override { return m_caps; }

    // What DrawImage answers (true unless a test asks otherwise).
    void SetImageResult(bool ok) { m_bImageResult = ok; }

    const std::vector<PaintCall>& Calls() const { return m_calls; }
    std::vector<PaintCall> CallsOf(PaintCall::Kind kind) const
    {
        std::vector<PaintCall> out;
        for (const auto& c : m_calls)
            if (c.kind == kind)
                out.push_back(c);
        return out;
    }
    void Clear() { m_calls.clear(); }

private:
    std::vector<PaintCall> m_calls;
    PaintDeviceCaps m_caps;
    bool m_bImageResult = true;
};

} // namespace qv
