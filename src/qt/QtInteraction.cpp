/*
 * Bridges the program's interaction calls to Qt: message boxes, status and trace sinks, the wait
 * cursor, file dialogs, parameter dialogs, child windows and the system clipboard. Every box,
 * dialog and window is parented through Owner(), which prefers the window set with SetParentWindow
 * and falls back to the active window. File dialogs go through CCheckedFileDialog so that a save
 * name can be refused before Qt asks about replacing a file, and the folder of the last chosen
 * file is kept for the next dialog. Clipboard bitmaps are written both as a QImage and as a bitmap
 * file image built by BitmapFileImage.
 */
#include "qt/QtInteraction.h"

#include "dib/Dib.h"
#include "platform/Dialogs.h"
#include "qt/QtDialogs.h"
#include "qt/QtPainter.h"
#include "qt/QtWindows.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QMessageBox>
#include <QMimeData>

#include <cstdio>

namespace {

QString ToQ(const std::string& s) { return QString::fromStdString(s); }

// Gives the pattern with its extension in upper case, or an empty string when nothing would
// change. For example "*.bmp" gives "*.BMP", while "*.BMP", "*.*", "*.123" and "README" (no dot)
// all give an empty string.
QString UpperPattern(const QString& p)
{
    const int dot = p.lastIndexOf('.');
    if (dot < 0)
        return {};
    const QString ext = p.mid(dot + 1);
    if (ext.isEmpty() || ext.contains('*') || ext.toUpper() == ext)
        return {};
    return p.left(dot + 1) + ext.toUpper();
}

// The clipboard format of a bitmap file.
constexpr const char* kBmpMime = "image/bmp";

// A bitmap file image of a sound packed bitmap block: the 14-byte file header
// (pixel rows right after the colour table), then the block.
QByteArray BitmapFileImage(const std::vector<std::uint8_t>& block)
{
    // The first four bytes, little-endian, are the size of the block's own header. The only caller
    // checks the block with DibCheck before this runs.
    const std::uint32_t headerSize = block[0] | (block[1] << 8) | (block[2] << 16) | (static_cast<std::uint32_t>(block[3]) << 24);
    const std::uint64_t fileSize = qv::kDibFileHeaderSize + std::uint64_t{block.size()};
    const std::uint64_t offBits = qv::kDibFileHeaderSize + std::uint64_t{headerSize} + qv::DibPaletteSize(block.data());
    QByteArray file(static_cast<qsizetype>(qv::kDibFileHeaderSize), '\0');
    auto put32 = [&file](int at, std::uint64_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    file[0] = 'B';
    file[1] = 'M';
    // The file header's size field has 32 bits, so a total that does not fit is written as 0.
    put32(2, fileSize > 0xFFFFFFFFu ? 0u : fileSize);
    // The pixel rows start after the file header, the block's header and its colour table.
    put32(10, offBits);
    file.append(reinterpret_cast<const char*>(block.data()), static_cast<qsizetype>(block.size()));
    return file;
}

// Qt's file dialog with the program's check of a name chosen to save under,
// made before Qt asks whether to replace an existing file. A refused name
// ends the dialog as cancelled.
class CCheckedFileDialog : public QFileDialog {
public:
    CCheckedFileDialog(QWidget* parent, const QString& caption, qv::FileNameRefusal fnRefuse)
        : QFileDialog(parent, caption), m_fnRefuse(std::move(fnRefuse))
    {
    }

    void accept() override
    {
        // The check runs only for saving; FileDialog also hands an open dialog an empty refusal.
        if (m_fnRefuse && acceptMode() == QFileDialog::AcceptSave) {
            const QStringList files = selectedFiles();
            // A selected folder is not checked and falls through to Qt's accept. A callback that
            // returns true refuses the name.
            if (!files.isEmpty() && !QFileInfo(files.front()).isDir()
                && m_fnRefuse(QFile::encodeName(files.front()).toStdString())) {
                reject();
                return;
            }
        }
        QFileDialog::accept();
    }

private:
    qv::FileNameRefusal m_fnRefuse;
};

} // namespace

QStringList QtNameFilters(const std::string& filter)
{
    QStringList out;
    for (const auto& entry : qv::ParseFileFilter(filter)) {
        QStringList patterns;
        for (const auto& p : entry.patterns) {
            const QString q = ToQ(p);
            // Qt's "*.*" would match only names with a dot, so "*" is used instead.
            if (q == "*.*") {
                patterns << "*";
                continue;
            }
            patterns << q;
            const QString up = UpperPattern(q);
            if (!up.isEmpty())
                patterns << up;
        }
        // Adding upper-case forms can repeat a pattern the entry already lists. For example "*.bmp
        // *.BMP" would become "*.bmp *.BMP *.BMP", and this step brings it back to two.
        patterns.removeDuplicates();
        out << ToQ(entry.strDescription) + " (" + patterns.join(' ') + ")";
    }
    return out;
}

CQtInteraction::CQtInteraction() = default;
CQtInteraction::~CQtInteraction() = default;

bool CQtInteraction::SetClipboardDib(const std::vector<std::uint8_t>& block)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Only a block that DibCheck accepts is put on the clipboard; anything else returns false and
    // leaves the clipboard as it was.
    if (!clipboard || block.empty() || qv::DibCheck(block.data(), block.size()) != 1)
        return false;
    auto* mime = new QMimeData;
    const QImage image = qv::PaintBitmapToQImage(qv::DibPaintBitmap(block.data()));
    // The bitmap file form is stored even when no picture could be made from the block.
    if (!image.isNull())
        mime->setImageData(image);
    mime->setData(QString::fromLatin1(kBmpMime), BitmapFileImage(block));
    // The clipboard takes ownership of the QMimeData.
    clipboard->setMimeData(mime);
    return true;
}

bool CQtInteraction::ClipboardHasDib() const
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* mime = clipboard ? clipboard->mimeData() : nullptr;
    return mime && (mime->hasImage() || mime->hasFormat(QString::fromLatin1(kBmpMime)));
}

std::vector<std::uint8_t> CQtInteraction::GetClipboardDib()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* mime = clipboard ? clipboard->mimeData() : nullptr;
    if (!mime)
        return {};
    // The bitmap file form is tried first. If it does not read as a packed bitmap, the picture
    // form is used instead.
    if (mime->hasFormat(QString::fromLatin1(kBmpMime))) {
        const QByteArray file = mime->data(QString::fromLatin1(kBmpMime));
        qv::PackedDib dib = qv::DibReadMemory(reinterpret_cast<const std::uint8_t*>(file.constData()),
                                              static_cast<std::size_t>(file.size()));
        if (!dib.empty())
            return dib;
    }
    if (mime->hasImage())
        return qv::PackedDibFromQImage(qvariant_cast<QImage>(mime->imageData()));
    return {};
}

QWidget* CQtInteraction::Owner() const
{
    if (m_parent)
        return m_parent.data();
    return QApplication::activeWindow();
}

int CQtInteraction::MessageBox(const std::string& text, const std::string& caption, unsigned type)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (type & qv::MB_ICONMASK) {
    case qv::MB_ICONHAND:
        icon = QMessageBox::Critical;
        break;
    case qv::MB_ICONQUESTION:
        icon = QMessageBox::Question;
        break;
    case qv::MB_ICONEXCLAMATION:
        icon = QMessageBox::Warning;
        break;
    case qv::MB_ICONINFORMATION:
        icon = QMessageBox::Information;
        break;
    default:
        break;
    }
    // Escape gives the most cautious answer in each box: Cancel where there is one, No in a Yes/No
    // box, and otherwise OK.
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton escape = QMessageBox::Ok;
    switch (type & qv::MB_TYPEMASK) {
    case qv::MB_OKCANCEL:
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
        escape = QMessageBox::Cancel;
        break;
    case qv::MB_YESNO:
        buttons = QMessageBox::Yes | QMessageBox::No;
        escape = QMessageBox::No;
        break;
    case qv::MB_YESNOCANCEL:
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        escape = QMessageBox::Cancel;
        break;
    default:
        break;
    }
    // An empty caption is replaced by the program's title.
    QMessageBox box(icon, ToQ(caption.empty() ? std::string(qv::kAppTitle) : caption), ToQ(text), buttons, Owner());
    box.setEscapeButton(escape);
    switch (box.exec()) {
    case QMessageBox::Cancel:
        return qv::IDCANCEL;
    case QMessageBox::Yes:
        return qv::IDYES;
    case QMessageBox::No:
        return qv::IDNO;
    // Ok, and any other result such as a closed window, counts as OK.
    default:
        return qv::IDOK;
    }
}

void CQtInteraction::SetStatusText(const std::string& text)
{
    if (m_statusSink)
        m_statusSink(text);
}

void CQtInteraction::SetStatusPart(int nSlot, const std::string& text)
{
    if (m_partSink)
        m_partSink(nSlot, text);
}

void CQtInteraction::SetWaitCursor(bool on)
{
    if (!qApp)
        return;
    if (on) {
        // Qt keeps override cursors on a stack, so each call with true needs a matching call with
        // false.
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        // Long work follows and holds the event loop: paint what is waiting
        // first (the area a closed dialog uncovered, texts just written), so
        // the screen shows no leftovers while the work runs. Input waits.
        if (!CPaintingScope::Active())
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void CQtInteraction::Trace(std::string_view text)
{
    if (m_traceSink) {
        m_traceSink(text);
        return;
    }
    // Without a sink, the text goes to standard error unchanged, with no newline added.
    std::fwrite(text.data(), 1, text.size(), stderr);
}

int CQtInteraction::FileDialog(const qv::CFileDialogRequest& req, std::vector<std::string>& paths)
{
    paths.clear();
    // Open dialogs get an empty refusal, so names are checked only when saving.
    CCheckedFileDialog dlg(Owner(), ToQ(req.strTitle), req.bOpen ? qv::FileNameRefusal() : req.fnRefuse);
    // The check of a saved name is made in CCheckedFileDialog's accept, which belongs to Qt's own
    // widget dialog.
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    // The filter list shows only the descriptions, not the patterns.
    dlg.setOption(QFileDialog::HideNameFilterDetails, true);
    dlg.setAcceptMode(req.bOpen ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // Qt's dialog in these modes refuses a name of no existing file (its own
    // "File not found." box) and opens a folder, staying open either way.
    if (req.MultiSelect())
        dlg.setFileMode(QFileDialog::ExistingFiles);
    else if (req.ChosenFilesMustExist())
        dlg.setFileMode(QFileDialog::ExistingFile);
    else
        dlg.setFileMode(QFileDialog::AnyFile);
    if (!req.bOpen && !req.OverwritePrompt())
        dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!req.strDefExt.empty())
        dlg.setDefaultSuffix(ToQ(req.strDefExt));
    const QStringList filters = QtNameFilters(req.strFilter);
    if (!filters.isEmpty())
        dlg.setNameFilters(filters);
    // The first dialog opens in the current working folder; later ones open where the last file
    // was chosen.
    dlg.setDirectory(m_strLastFolder.isEmpty() ? QDir::currentPath() : m_strLastFolder);
    if (!req.strFileName.empty())
        dlg.selectFile(ToQ(req.strFileName));
    if (dlg.exec() != QDialog::Accepted)
        return qv::IDCANCEL;
    const QStringList chosen = dlg.selectedFiles();
    for (const QString& f : chosen)
        paths.push_back(QFile::encodeName(f).toStdString());
    // The folder is remembered only after the dialog is accepted, and it is taken from the first
    // chosen file.
    if (!chosen.isEmpty())
        m_strLastFolder = QFileInfo(chosen.front()).absolutePath();
    // An accepted dialog that returns no file name is reported as cancelled.
    return paths.empty() ? qv::IDCANCEL : qv::IDOK;
}

int CQtInteraction::DoModal(qv::CDialogModel& dialog)
{
    CQtDialog dlg(dialog, Owner());
    return dlg.exec() == QDialog::Accepted ? qv::IDOK : qv::IDCANCEL;
}

std::unique_ptr<qv::ILogWindow> CQtInteraction::CreateLogWindow()
{
    return std::make_unique<CQtLogWindow>(Owner());
}

std::unique_ptr<qv::IGraphWindow> CQtInteraction::CreateGraphWindow()
{
    return std::make_unique<CQtGraphWindow>(Owner());
}

std::unique_ptr<qv::IImageWindow> CQtInteraction::CreateFrameImageWindow(const std::string& title)
{
    return std::make_unique<CQtImageFrame>(title, Owner());
}

qv::CFramePlace CQtInteraction::GetClientArea() const
{
    if (m_clientArea) {
        const QSize size = m_clientArea();
        // The origin is always 0,0. An empty size from the source falls through to the primary
        // screen.
        if (!size.isEmpty())
            return qv::CFramePlace{0, 0, size.width(), size.height()};
    }
    const QScreen* pScreen = QGuiApplication::primaryScreen();
    // With no screen at all, the base interface decides the area.
    if (!pScreen)
        return IInteraction::GetClientArea();
    const QSize size = pScreen->availableGeometry().size();
    return qv::CFramePlace{0, 0, size.width(), size.height()};
}

std::unique_ptr<qv::IImageWindow> CQtInteraction::CreateImageWindow(const std::string& title)
{
    // When a factory is set, it replaces the plain top-level window.
    if (m_imageFactory)
        return m_imageFactory(title);
    return std::make_unique<CQtImageWindow>(title, Owner());
}
