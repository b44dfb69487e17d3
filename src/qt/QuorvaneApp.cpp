/*
 * This is the application object: a single instance, reachable through s_pApp, which binds the
 * menu commands and owns the main frame, the TIN and image document templates, the interaction
 * layer and the recent-file list. InitInstance sets the numeric locale and the interrupt cleanup,
 * loads the saved recent files, builds the templates and the main frame, wires the interaction
 * sinks and then opens the document named on the command line. A template turns a path, or no
 * path, into a document inside a new child frame of the main frame. CChildImageWindow wraps such a
 * child for the seam's image-window interface, and ExitInstance saves the list before the
 * destructor tears down the windows and then the interaction layer.
 */
#include "qt/QuorvaneApp.h"

#include "commands/CommandRegistry.h"
#include "dib/DibWindow.h"

#include "dib/DibDoc.h"
#include "platform/CLocale.h"
#include "platform/FileDialog.h"
#include "platform/InterruptCleanup.h"
#include "platform/Interaction.h"
#include "qt/ChildFrame.h"
#include "qt/MainFrame.h"
#include "qt/QtWindows.h"
#include "qt/PrintSetup.h"
#include "qt/QtInteraction.h"
#include "qt/ScreenFit.h"
#include "shell/CommandIds.h"
#include "shell/QuorvaneDoc.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPrinter>
#include <QSettings>
#include <QStyle>
#include <QVBoxLayout>

#include <filesystem>

namespace qv {

// This is set by the constructor and cleared by the destructor only while it still points at that
// instance.
CQuorvaneApp* CQuorvaneApp::s_pApp = nullptr;

namespace {

// The program's icon: a small triangle mesh.
QIcon ProgramIcon()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(QColor(30, 90, 160));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 5, 5);
    p.setPen(QPen(QColor(255, 255, 255), 1.6));
    const QPointF v[] = {{6, 25}, {16, 6}, {26, 24}, {15, 17}};
    p.drawLine(v[0], v[1]);
    p.drawLine(v[1], v[2]);
    p.drawLine(v[2], v[0]);
    // The fourth vertex lies inside the triangle and is joined to each corner.
    for (int i = 0; i < 3; ++i)
        p.drawLine(v[3], v[i]);
    return QIcon(pm);
}

// A path as documents keep it: made absolute against the current folder and
// normal ("a/./b/../c" is "a/c"), so that it still names the same file after
// the current folder changed.
std::string FullPath(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(path), ec);
    // On error the path is returned unchanged. Example: "a/./b/../c" with the current folder /w
    // gives "/w/a/c".
    return ec ? path : p.lexically_normal().string();
}

std::string SameFileKey(const std::string& path)
{
    std::error_code ec;
    // weakly_canonical resolves the part of the path that exists, so two spellings of one file
    // give the same key; on error the path itself serves as the key.
    const std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
    return ec ? path : p.string();
}

// The seam's handle of an image window that the main frame holds as a child.
class CChildImageWindow : public IImageWindow, public IDibWindow {
public:
    // The QPointer nulls when the child frame is deleted, so every method checks it first.
    explicit CChildImageWindow(CChildFrame* pChild) : m_pChild(pChild) {}
    bool IsOpen() const override { return !m_pChild.isNull(); }
    void SetTitle(const std::string& title) override
    {
        if (m_pChild && m_pChild->GetDibDoc()) {
            // The title lives in the document; the frame then repaints its own title from it.
            m_pChild->GetDibDoc()->SetTitle(title);
            m_pChild->UpdateTitle();
        }
    }
    std::string GetTitle() const override { return m_pChild ? m_pChild->GetDocTitle() : std::string(); }
    void Invalidate() override
    {
        if (m_pChild && m_pChild->GetImageView())
            m_pChild->GetImageView()->UpdateScrollSizes();
    }
    void Close() override
    {
        if (m_pChild)
            m_pChild->close();
    }
    void PlaceFrame(const CFramePlace& place) override
    {
        m_place = place;
        if (m_pChild)
            m_pChild->SetFitToImagePending(false); // the command places it itself
        // PlaceWindowFrame accepts a null window, so a closed child only records the place.
        PlaceWindowFrame(m_pChild.data(), place);
        // The active window stays on top of the windows placed after it (a
        // command places the windows it opened, the last opened active).
        if (QMdiArea* pArea = m_pChild ? m_pChild->mdiArea() : nullptr)
            if (QMdiSubWindow* pActive = pArea->activeSubWindow(); pActive && pActive != m_pChild)
                RaiseWindow(pActive);
    }
    CFramePlace GetFramePlace() const override { return m_place; }
    CFramePlace GetShownFramePlace() const override { return m_pChild ? FramePlaceOf(m_pChild.data()) : m_place; }
    CDibDoc* GetDibDoc() override { return m_pChild ? m_pChild->GetDibDoc() : nullptr; }
    CDibView* GetDibView() override
    {
        return m_pChild && m_pChild->GetImageView() ? &m_pChild->GetImageView()->Model() : nullptr;
    }

private:
    QPointer<CChildFrame> m_pChild;
    CFramePlace m_place;
};

} // namespace

// ---------------------------------------------------------------------------

CDocTemplate::CDocTemplate(CQuorvaneApp& app, WindowKind eKind, std::string strDocString)
    : m_app(app), m_eKind(eKind), m_strDocString(std::move(strDocString))
{
}

std::string CDocTemplate::GetDocString(int i) const
{
    std::size_t start = 0;
    // This walks i newlines, then returns the text up to the next one. Example: "A\nB\nC" gives
    // "B" for i 1, and "A\nB" gives "" for i 2.
    for (int k = 0; k < i; ++k) {
        start = m_strDocString.find('\n', start);
        if (start == std::string::npos)
            return {};
        ++start;
    }
    const std::size_t end = m_strDocString.find('\n', start);
    return m_strDocString.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

template <class TDoc>
std::unique_ptr<TDoc> CDocTemplate::MakeDocument(const std::string& strPath)
{
    auto pDoc = std::make_unique<TDoc>();
    if (strPath.empty()) {
        pDoc->OnNewDocument();
        // Untitled documents are named by field 2 plus a per-template counter that only grows: if
        // field 2 is "Tin", the names run "Tin1", "Tin2", and so on.
        pDoc->SetTitle(GetDocString(2) + std::to_string(++m_nUntitledCount));
        return pDoc;
    }
    if (!pDoc->OnOpenDocument(strPath))
        return nullptr; // the document has told the user why
    pDoc->SetPathName(strPath);
    // An opened document is titled by its file name alone.
    pDoc->SetTitle(std::filesystem::path(strPath).filename().string());
    return pDoc;
}

CChildFrame* CDocTemplate::OpenDocumentFile(const std::string& strGivenPath)
{
    // An empty path stays empty and means a new, untitled document.
    const std::string strPath = strGivenPath.empty() ? strGivenPath : FullPath(strGivenPath);
    CMainFrame* pFrame = m_app.GetMainWnd();
    if (!pFrame)
        return nullptr;
    CChildFrame* pChild = nullptr;
    if (m_eKind == WindowKind::Tin) {
        if (!strPath.empty()) {
            // Untitled TIN documents have no path and are never matched; a matching open file is
            // activated rather than loaded a second time.
            const std::string key = SameFileKey(strPath);
            for (CChildFrame* pOpen : pFrame->Children())
                if (pOpen->GetTinDoc() && !pOpen->GetTinDoc()->GetPathName().empty() &&
                    SameFileKey(pOpen->GetTinDoc()->GetPathName()) == key) {
                    pFrame->MdiArea()->setActiveSubWindow(pOpen);
                    return pOpen;
                }
        }
        auto pDoc = MakeDocument<CQuorvaneDoc>(strPath);
        if (!pDoc)
            return nullptr;
        pChild = new CChildFrame(std::move(pDoc));
    } else {
        auto pDoc = MakeDocument<CDibDoc>(strPath);
        if (!pDoc)
            return nullptr;
        pChild = new CChildFrame(std::move(pDoc), pFrame);
    }
    pFrame->AddChild(pChild);
    return pChild;
}

// ---------------------------------------------------------------------------

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dialog100"));
    setWindowTitle(QStringLiteral("About Quorvane"));
    setModal(true);
    auto* pIcon = new QLabel(this);
    // The style's computer icon is used when no program icon is set.
    pIcon->setPixmap(QApplication::windowIcon().isNull()
                         ? style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32)
                         : QApplication::windowIcon().pixmap(32, 32));
    auto* pText = new QLabel(AboutText(), this);
    // Plain text, so the text is shown as written and never read as markup.
    pText->setTextFormat(Qt::PlainText);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* pRow = new QHBoxLayout;
    pRow->addWidget(pIcon, 0, Qt::AlignTop);
    pRow->addWidget(pText, 1);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pRow);
    pLayout->addWidget(pButtons);
}

QString CAboutDlg::AboutText()
{
    return QStringLiteral("Quorvane Version 1.0\n"
                          "A workbench for photogrammetry, airborne laser scanning\n"
                          "and image analysis research.\n"
                          "Copyright (C) The Quorvane developers");
}

// ---------------------------------------------------------------------------

CQuorvaneApp::CQuorvaneApp(bool bInstallUi) : m_bInstallUi(bInstallUi), m_recentFiles(kRecentFileCount)
{
    s_pApp = this;
    // Commands are bound at construction, before InitInstance runs.
    BindCommands();
}

CQuorvaneApp::~CQuorvaneApp()
{
    // Windows first: their documents may still talk to the seam.
    m_pMainWnd.reset();
    // The filter is removed only while qApp still exists.
    if (m_pScreenFit && qApp)
        qApp->removeEventFilter(m_pScreenFit.get());
    m_pScreenFit.reset();
    if (m_pUi) {
        // The seam drops its pointer before the interaction object it points to is deleted.
        SetUi(nullptr);
        m_pUi.reset();
    }
    if (s_pApp == this)
        s_pApp = nullptr;
}

void CQuorvaneApp::BindCommands()
{
    m_commands.Bind(ID_FILE_NEW, [this] { OnFileNew(); });
    m_commands.Bind(ID_FILE_OPEN, [this] { OnFileOpen(); });
    m_commands.Bind(ID_APP_ABOUT, [this] { OnAppAbout(); });
    m_commands.Bind(ID_FILE_PRINT_SETUP, [this] { OnFilePrintSetup(); });
    m_commands.Bind(ID_APP_EXIT, [this] {
        if (m_pMainWnd)
            m_pMainWnd->close();
    });
    // Recent-file commands take the consecutive ids from ID_FILE_MRU_FILE1; the second lambda
    // enables only those with an entry, so with 2 entries only i 0 and 1 are enabled.
    for (int i = 0; i < kRecentFileCount; ++i)
        m_commands.Bind(
            ID_FILE_MRU_FILE1 + i, [this, i] { OnOpenRecentFile(i); },
            [this, i] { return i < static_cast<int>(m_recentFiles.Entries().size()); });
}

bool CQuorvaneApp::InitInstance(const QStringList& args)
{
    // QApplication has set the process locale from the environment; numbers
    // in our text files are always read and written in the C locale.
    ForceCNumericLocale();
    // An interrupted program (SIGINT, SIGTERM, SIGHUP) removes the temporary
    // files it holds beside its outputs before it ends.
    InstallInterruptCleanup();
    QApplication::setApplicationName(QString::fromUtf8(kProfileName));
    QApplication::setOrganizationName(QString::fromUtf8(kRegistryKey));
    QApplication::setWindowIcon(ProgramIcon());
    // The saved recent files are read before any document can add to the list.
    LoadStdProfileSettings();
    m_pScreenFit = std::make_unique<CScreenFitFilter>();
    // The screen-fit filter sees the events of every object in the application.
    qApp->installEventFilter(m_pScreenFit.get());
    // A command that opens a TIN into its window adds it to the list, and
    // the window takes the document's new title.
    SetRecentFileSink([this](const std::string& strPath) {
        AddToRecentFileList(strPath);
        if (m_pMainWnd) {
            for (CChildFrame* pChild : m_pMainWnd->Children())
                pChild->UpdateDocumentTitles();
            m_pMainWnd->UpdateFrameTitle();
        }
    });

    m_pTinTemplate = std::make_unique<CDocTemplate>(*this, WindowKind::Tin, kTinDocString);
    m_pDibTemplate = std::make_unique<CDocTemplate>(*this, WindowKind::Image, kImageDocString);

    m_pMainWnd = std::make_unique<CMainFrame>(*this);
    // A frame that fails to load is released, and InitInstance fails.
    if (!m_pMainWnd->LoadFrame()) {
        m_pMainWnd.reset();
        return false;
    }
    if (m_bInstallUi) {
        m_pUi = std::make_unique<CQtInteraction>();
        CMainFrame* pFrame = m_pMainWnd.get();
        m_pUi->SetParentWindow(pFrame);
        m_pUi->SetStatusSink([pFrame](const std::string& text) { pFrame->SetPaneText(0, text); });
        // The text goes into the pane's part buffer, and pane 0 is redrawn; a slot with no buffer
        // is ignored.
        m_pUi->SetStatusPartSink([pFrame](int nSlot, const std::string& text) {
            if (std::string* part = pFrame->GetPaneTextBuffer(nSlot)) {
                *part = text;
                pFrame->UpdateStatusPane(0);
            }
        });
        m_pUi->SetImageWindowFactory([this](const std::string& title) { return NewImageWindow(title); });
        // Image windows are the main window's children: they are placed in its client area.
        m_pUi->SetClientAreaSource([pFrame] { return pFrame->ClientAreaSize(); });
        SetUi(m_pUi.get());
    }

    // The analysis menus' handlers are bound before the first TIN window.
    RegisterAnalysisCommands();

    // The command line: nothing opens a new TIN window, a path opens that TIN.
    if (args.isEmpty()) {
        OnFileNew();
    } else if (!OpenDocumentFile(args.front().toStdString())) {
        return false;
    }
    // The frame is shown only after its first document exists.
    m_pMainWnd->show();
    m_pMainWnd->UpdateCommandUI();
    return true;
}

std::unique_ptr<IImageWindow> CQuorvaneApp::NewImageWindow(const std::string& title)
{
    // An empty path makes an untitled image document in a new child of the main frame.
    CChildFrame* pChild = m_pDibTemplate ? m_pDibTemplate->OpenDocumentFile({}) : nullptr;
    if (!pChild)
        return nullptr;
    auto handle = std::make_unique<CChildImageWindow>(pChild);
    if (!title.empty())
        handle->SetTitle(title);
    // The command fills the window after this: it is sized to its image then.
    if (m_pMainWnd)
        m_pMainWnd->FitToImageLater(pChild);
    return handle;
}

int CQuorvaneApp::ExitInstance()
{
    m_pDibTemplate.reset();
    // The sink is cleared so that nothing adds to the list after the final save.
    SetRecentFileSink({});
    SaveStdProfileSettings();
    return 0;
}

void CQuorvaneApp::LoadStdProfileSettings()
{
    // These are the same organization and application names that SaveStdProfileSettings writes
    // under.
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QString::fromUtf8(kRegistryKey),
                       QString::fromUtf8(kProfileName));
    settings.beginGroup(QString::fromUtf8(CRecentFileList::kSection));
    m_recentFiles.ReadList([&settings](const std::string& key) -> std::optional<std::string> {
        const QVariant v = settings.value(QString::fromStdString(key));
        // A key with no value reads as absent.
        if (!v.isValid())
            return std::nullopt;
        return v.toString().toStdString();
    });
}

void CQuorvaneApp::SaveStdProfileSettings() const
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QString::fromUtf8(kRegistryKey),
                       QString::fromUtf8(kProfileName));
    settings.beginGroup(QString::fromUtf8(CRecentFileList::kSection));
    // The list writes the entries it has and removes the keys of any slots that are now empty.
    m_recentFiles.WriteList(
        [&settings](const std::string& key, const std::string& value) {
            settings.setValue(QString::fromStdString(key), QString::fromStdString(value));
        },
        [&settings](const std::string& key) { settings.remove(QString::fromStdString(key)); });
    settings.endGroup();
    // sync writes the settings out now, not when settings is destroyed.
    settings.sync();
}

void CQuorvaneApp::AddToRecentFileList(const std::string& strPath)
{
    m_recentFiles.Add(strPath);
    // The list is saved on every change, so it survives a program that ends without ExitInstance.
    SaveStdProfileSettings();
}

void CQuorvaneApp::OnFileNew()
{
    if (m_pTinTemplate)
        m_pTinTemplate->OpenDocumentFile({});
}

void CQuorvaneApp::OnFileOpen()
{
    std::string path;
    // The filter alternates a label and a pattern, separated by '|'; a cancelled dialog opens
    // nothing.
    if (!AskOpenFile(path, "Files(*.tin)|*.tin|All Files (*.*)|*.*||", {}, {}, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST))
        return;
    OpenDocumentFile(path);
}

CChildFrame* CQuorvaneApp::OpenDocumentFile(const std::string& strPath)
{
    if (!m_pTinTemplate)
        return nullptr;
    CChildFrame* pChild = m_pTinTemplate->OpenDocumentFile(strPath);
    if (pChild)
        AddToRecentFileList(pChild->GetTinDoc()->GetPathName());
    return pChild;
}

void CQuorvaneApp::OnOpenRecentFile(int nIndex)
{
    if (nIndex < 0 || nIndex >= static_cast<int>(m_recentFiles.Entries().size()))
        return;
    // This is a copy: opening the file changes the list, so a reference into it could go stale.
    const std::string path = m_recentFiles.Entries()[static_cast<std::size_t>(nIndex)];
    if (!OpenDocumentFile(path)) {
        // A file that can no longer be opened leaves the list.
        m_recentFiles.Remove(nIndex);
        SaveStdProfileSettings();
    }
}

QPrinter* CQuorvaneApp::GetPrinter()
{
    if (!m_pPrinter)
        m_pPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return m_pPrinter.get();
}

void CQuorvaneApp::OnFilePrintSetup()
{
    CPrintSetupDlg dlg(*GetPrinter(), m_pMainWnd.get());
    // The dialog is modal and changes the shared printer in place.
    dlg.exec();
}

void CQuorvaneApp::OnAppAbout()
{
    CAboutDlg dlg(m_pMainWnd.get());
    // The dialog is modal over the main frame.
    dlg.exec();
}

} // namespace qv
