// The Qt backend of the interaction seam: message boxes, status texts, the
// wait cursor, the debug trace, Qt's file dialogs, the parameter dialogs
// (rendered by CQtDialog) and the log, graph and image windows.
#pragma once

#include "platform/Interaction.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class CQtInteraction : public qv::IInteraction {
public:
    CQtInteraction();
    ~CQtInteraction() override;

    // Where status pane 0 texts go; the sink shows the text and repaints the
    // pane at once. Without a sink, status texts are dropped.
    void SetStatusSink(std::function<void(const std::string&)> sink) { m_statusSink = std::move(sink); }
    // Where the read-out parts (slot 0 to 2) go; without a sink they are dropped.
    void SetStatusPartSink(std::function<void(int, const std::string&)> sink) { m_partSink = std::move(sink); }
    // Where the debug trace goes; standard error when none is set.
    void SetTraceSink(std::function<void(std::string_view)> sink) { m_traceSink = std::move(sink); }
    // The owner of boxes, dialogs and windows; the active window when none is set.
    void SetParentWindow(QWidget* parent) { m_parent = parent; }
    // Makes image windows (the main frame opens them as its children); a
    // plain top-level window when none is set.
    void SetImageWindowFactory(std::function<std::unique_ptr<qv::IImageWindow>(const std::string&)> factory)
    {
        m_imageFactory = std::move(factory);
    }

    int MessageBox(const std::string& text, const std::string& caption, unsigned type) override;
    void SetStatusText(const std::string& text) override;
    void SetWaitCursor(bool on) override;
    void Trace(std::string_view text) override;
    void SetStatusPart(int nSlot, const std::string& text) override;
    // Opens in the folder of the last file chosen in a file dialog of this
    // backend (the working folder for the first); an initial name with a
    // folder of its own opens there. A save dialog's check of the chosen
    // name runs when the user accepts it, before Qt asks whether to replace
    // an existing file.
    int FileDialog(const qv::CFileDialogRequest& req, std::vector<std::string>& paths) override;
    int DoModal(qv::CDialogModel& dialog) override;
    bool CanAnswerDialog() const override { return true; }
    std::unique_ptr<qv::ILogWindow> CreateLogWindow() override;
    std::unique_ptr<qv::IGraphWindow> CreateGraphWindow() override;
    std::unique_ptr<qv::IImageWindow> CreateImageWindow(const std::string& title) override;
    // A top-level frame holding its own image document.
    std::unique_ptr<qv::IImageWindow> CreateFrameImageWindow(const std::string& title) override;
    // The size of the client area the source gives (the main window's,
    // where image windows are its children); without a source, or while the
    // source gives an empty area, the available area of the primary screen.
    qv::CFramePlace GetClientArea() const override;
    void SetClientAreaSource(std::function<QSize()> source) { m_clientArea = std::move(source); }
    // The system clipboard. A bitmap goes there both as a picture and as a
    // bitmap file ("image/bmp", so that colour tables survive); taking one
    // prefers the bitmap file and falls back to the picture other programs offer.
    bool SetClipboardDib(const std::vector<std::uint8_t>& block) override;
    bool ClipboardHasDib() const override;
    std::vector<std::uint8_t> GetClipboardDib() override;

    QWidget* Owner() const;

private:
    std::function<void(const std::string&)> m_statusSink;
    std::function<void(int, const std::string&)> m_partSink;
    std::function<void(std::string_view)> m_traceSink;
    std::function<std::unique_ptr<qv::IImageWindow>(const std::string&)> m_imageFactory;
    std::function<QSize()> m_clientArea;
    QPointer<QWidget> m_parent;
    // The folder of the last file chosen in a file dialog; empty before the first.
    QString m_strLastFolder;
};

// The Qt name filters of a "description|pattern|...|" filter: each entry as
// "description (patterns)", patterns blank-separated, "*.*" as "*" (every
// file, with or without extension) and each extension also in upper case.
QStringList QtNameFilters(const std::string& filter);

// Marks a widget's painting: while one lives, showing the wait cursor paints
// nothing that waits (painting from inside a paint would run other events,
// other paints among them, in the middle of this one).
class CPaintingScope {
public:
    CPaintingScope() { ++s_nDepth; }
    ~CPaintingScope() { --s_nDepth; }
    CPaintingScope(const CPaintingScope&) = delete;
    CPaintingScope& operator=(const CPaintingScope&) = delete;
    static bool Active() { return s_nDepth > 0; }

private:
    static inline int s_nDepth = 0;
};
