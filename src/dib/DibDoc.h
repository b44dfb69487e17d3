// The document of an image window: one packed bitmap with its palette and
// size, read from and written to a bitmap file, and four overlay lists that
// the image view draws over the picture (cross markers, single points,
// polylines with pens, text labels). The overlay lists are plain data:
// whoever fills them appends values, the view reads them on every paint.
#pragma once

#include "dib/Dib.h"
#include "platform/Painter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

// One text label: top-left corner in image pixels and its text.
struct DibLabel {
    double x = 0.0;
    double y = 0.0;
    std::string text;
};

// Width and height in pixels.
struct CDibSize {
    int cx = 1;
    int cy = 1;
    friend bool operator==(const CDibSize&, const CDibSize&) = default;
};

// Texts of the document's own messages (shown in an information box).
inline constexpr const char* kDibCannotLoad = "\"Cannot load DIB\"";
inline constexpr const char* kDibCannotSave = "\"Cannot save DIB\"";
inline constexpr const char* kDibTooLarge = "\"DIB is too large\"";
// The framework's reports of file failures (exclamation icon).
inline constexpr const char* kFailedToOpenDocument = "Failed to open document.";
inline constexpr const char* kInvalidFilename = "Invalid filename.";
inline constexpr const char* kFailedToSaveDocument = "Failed to save document.";

// The four overlay pens, by index: 0 red, 1 green, 2 blue, 3 yellow.
inline constexpr int kOverlayPenCount = 4;
inline constexpr PaintPen g_overlayPens[kOverlayPenCount] = {
    {PaintRgb(255, 0, 0), 1}, {PaintRgb(0, 255, 0), 1}, {PaintRgb(0, 0, 255), 1}, {PaintRgb(255, 255, 0), 1}};

class CDibDoc {
public:
    CDibDoc() = default;
    virtual ~CDibDoc() = default;
    CDibDoc(const CDibDoc&) = delete;
    CDibDoc& operator=(const CDibDoc&) = delete;

    // Overlays, in image pixels (x column, y row from the top).
    std::vector<double> m_markerXY;               // cross markers as x, y pairs
    std::vector<double> m_pointXY;                // single points as x, y pairs
    std::vector<std::vector<double>> m_polylines; // {pen index, x0, y0, x1, y1, ...}
    std::vector<DibLabel> m_labels;

    // A new document: no bitmap.
    bool OnNewDocument();
    // Reads a bitmap file; false after telling the user why.
    bool OnOpenDocument(const std::string& path);
    // Writes the bitmap file; false after telling the user why. An existing
    // file is replaced only by a complete new one; the modified flag is
    // cleared only after a successful write.
    bool OnSaveDocument(const std::string& path);
    // Rebuilds palette and size from the bitmap; drops a bitmap with a
    // negative (top-down) or oversize width or height after telling the user.
    void InitDibData();

    // The bitmap block, or null.
    std::uint8_t* GetDib() { return m_pDib.empty() ? nullptr : m_pDib.data(); }
    const std::uint8_t* GetDib() const { return m_pDib.empty() ? nullptr : m_pDib.data(); }
    // The whole block (empty without a bitmap), e.g. for a byte-for-byte copy.
    const PackedDib& GetDibBlock() const { return m_pDib; }
    const CPalette* GetPalette() const { return m_pPalette.get(); }
    CDibSize GetDocSize() const { return m_sizeDoc; }
    void SetDocSize(int width, int height) { m_sizeDoc = CDibSize{width, height}; }

    // Takes ownership of a bitmap; palette and size are not rebuilt (call
    // InitDibData). A bitmap held before is released.
    void SetDib(PackedDib dib);
    // Releases the current bitmap and takes ownership of the new one.
    void ReplaceDib(PackedDib dib);

    // Builds an 8-bit grey bitmap from raw bands of rows x columns bytes
    // (top row first): width = columns rounded up to a multiple of 4 (the
    // padding columns are cleared), height = rows, upright. A block of the
    // same layout is reused. 1 when built, -1 for bad arguments, -2 when
    // memory is short (the document then holds no bitmap).
    int BuildDibFromBands(int bands, int rows, int columns, const std::uint8_t* const* bandRows);

    // The framework's document state.
    const std::string& GetPathName() const { return m_strPathName; }
    void SetPathName(const std::string& path) { m_strPathName = path; }
    const std::string& GetTitle() const { return m_strTitle; }
    void SetTitle(const std::string& title) { m_strTitle = title; }
    bool IsModified() const { return m_bModified; }
    void SetModifiedFlag(bool modified = true) { m_bModified = modified; }

    // The rasters the picture was made from (kept as absolute paths), which
    // a save of the document must never replace.
    void AddSourceFile(const std::string& path);
    const std::vector<std::string>& GetSourceFiles() const { return m_sourceFiles; }
    // The name a save dialog proposes for a document without a file: the
    // title's file name (no folder) with ".bmp" in place of its suffix
    // ("/data/scene.lan" gives "scene.bmp", "Image1" gives "Image1.bmp").
    std::string ProposedFileName() const;

protected:
    PackedDib m_pDib;                      // the picture (empty: none)
    std::unique_ptr<CPalette> m_pPalette;  // from the colour table; null without one
    CDibSize m_sizeDoc;                    // the picture's size in pixels

private:
    std::string m_strPathName;
    std::string m_strTitle;
    bool m_bModified = false;
    std::vector<std::string> m_sourceFiles;
};

} // namespace qv
