// The application object: start-up, the two document types, the recent-file
// list, the About box and what happens at exit.
#pragma once

#include "platform/Windows.h"
#include "shell/CommandRouter.h"
#include "shell/RecentFileList.h"

#include <QDialog>
#include <QStringList>

#include <memory>
#include <string>

class CQtInteraction;
class QPrinter;

namespace qv {

class CChildFrame;
class CScreenFitFilter;
class CMainFrame;
class CQuorvaneApp;

// A document type: makes documents of its kind, each in a new MDI child
// window of the main frame.
class CDocTemplate {
public:
    CDocTemplate(CQuorvaneApp& app, WindowKind eKind, std::string strDocString);

    WindowKind Kind() const { return m_eKind; }
    // Field i of the document string (window title, document name, new-file
    // name, filter name, filter extension, type id, type name).
    std::string GetDocString(int i) const;

    // With a path: opens that file in a new window (an already open document
    // of the path is activated instead); null after the document reported
    // why it could not be opened. The document keeps the full path. Without
    // a path: a new, empty document.
    CChildFrame* OpenDocumentFile(const std::string& strPath);

private:
    // A new document (titled with the new-file name and a number) or one
    // read from the path; null when it could not be read.
    template <class TDoc>
    std::unique_ptr<TDoc> MakeDocument(const std::string& strPath);

    CQuorvaneApp& m_app;
    WindowKind m_eKind;
    std::string m_strDocString;
    int m_nUntitledCount = 0;
};

// The About box: dialog 100, "About Quorvane".
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    // The text block shown beside the icon.
    static QString AboutText();
};

class CQuorvaneApp {
public:
    // The settings key under which the recent-file list is kept.
    static constexpr const char* kRegistryKey = "Local AppWizard-Generated Applications";
    static constexpr const char* kProfileName = "Quorvane";
    static constexpr const char* kTinDocString =
        "\nQuorvane\nQuorvane\nFiles(*.tin)\n.TIN\nQuorvane.Document\nQuorvane Document";
    static constexpr const char* kImageDocString =
        "\nImage\nImage\nBitmap Files (*.bmp)\n.bmp\nImageType\nImage File Type\nDIB \nDevice-Independent Bitmap\n";

    // bInstallUi: install the Qt backend of the interaction seam at start-up
    // (tests keep their own backend).
    explicit CQuorvaneApp(bool bInstallUi = true);
    ~CQuorvaneApp();
    CQuorvaneApp(const CQuorvaneApp&) = delete;
    CQuorvaneApp& operator=(const CQuorvaneApp&) = delete;

    // The one application object while it lives.
    static CQuorvaneApp* Instance() { return s_pApp; }

    // Start-up with the command-line arguments (program name left out): no
    // argument opens a new empty TIN window, a path opens that TIN. False
    // ends the program.
    bool InitInstance(const QStringList& args);
    // Deletes the image document type and saves the recent-file list.
    int ExitInstance();

    CMainFrame* GetMainWnd() { return m_pMainWnd.get(); }
    CRecentFileList& RecentFiles() { return m_recentFiles; }
    const CCommandMap& Commands() const { return m_commands; }

    void OnFileNew();
    void OnFileOpen();
    void OnAppAbout();
    // File/Print Setup: the printer set-up dialog; OK keeps its choice.
    void OnFilePrintSetup();
    // The printer every print uses, as File/Print Setup last set it.
    QPrinter* GetPrinter();
    // A new image window through the image template (an MDI child), titled
    // when a title is given; null when none can be had. The interaction
    // seam opens image windows with it.
    std::unique_ptr<IImageWindow> NewImageWindow(const std::string& title);
    // Opens a file as a TIN document; null when it could not be opened.
    CChildFrame* OpenDocumentFile(const std::string& strPath);
    // Adds a path to the recent-file list and stores the list.
    void AddToRecentFileList(const std::string& strPath);

    // The image document type: not offered by File/New or File/Open; the
    // program opens image windows through it.
    std::unique_ptr<CDocTemplate> m_pDibTemplate;

private:
    void LoadStdProfileSettings();
    void SaveStdProfileSettings() const;
    void OnOpenRecentFile(int nIndex);
    void BindCommands();

    static CQuorvaneApp* s_pApp;
    std::unique_ptr<CDocTemplate> m_pTinTemplate;
    std::unique_ptr<CMainFrame> m_pMainWnd;
    std::unique_ptr<CQtInteraction> m_pUi;
    bool m_bInstallUi;
    CRecentFileList m_recentFiles;
    CCommandMap m_commands;
    std::unique_ptr<QPrinter> m_pPrinter;
    // Keeps every top-level window within the screen (installed on the application).
    std::unique_ptr<CScreenFitFilter> m_pScreenFit;
};

} // namespace qv
