// The MDI main window: menus 128, 129 and 130 (chosen by the active child
// window), the toolbar, the status bar with its panes, the three read-out
// parts joined into pane 0, and the commands of the no-document menu.
#pragma once

#include "qt/KeyIndicators.h"
#include "shell/CommandRouter.h"
#include "shell/HelpTopics.h"
#include "shell/MenuDefs.h"
#include "shell/StatusPaneText.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QKeySequence;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QStatusBar;
class QStyle;
class QToolBar;

namespace qv {

class CChildFrame;
class CHelpWindow;
class CQuorvaneApp;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit CMainFrame(CQuorvaneApp& app);
    ~CMainFrame() override;

    // Creates toolbar, status bar and menus; false when a bar cannot be made
    // (the frame is then not usable).
    bool LoadFrame();

    // The status bar; pane 0 is written with SetPaneText.
    QStatusBar* GetStatusBar();
    // Sets the text of a pane (0 to 3) and repaints it at once.
    void SetPaneText(int nPane, const std::string& text);
    std::string GetPaneText(int nPane) const;
    // The label of a pane (0 to 3), nullptr for any other number.
    QLabel* GetPane(int nPane) const { return nPane >= 0 && nPane <= 3 ? m_pPanes[nPane] : nullptr; }
    // The writable read-out part i (0 to 2), nullptr for any other index.
    std::string* GetPaneTextBuffer(int i) { return m_paneText.GetPaneTextBuffer(i); }
    // Joins the non-empty read-out parts into pane nPane; returns 1.
    int UpdateStatusPane(int nPane);
    // Panes 1 to 3 follow the lock keys: the name while the lock is on, empty
    // while it is off, the name in grey while the state is not known.
    void UpdateKeyIndicators();
    // Where the lock keys' state comes from (the window system unless set).
    void SetKeyStateSource(std::function<std::optional<KeyLockState>()> fnSource);
    // False when the panes are grey because the state is not known.
    bool KeyIndicatorsKnown() const { return m_bKeysKnown; }

    QMdiArea* MdiArea() { return m_pMdiArea; }
    // The size of the client area the document windows stand in (the MDI
    // area less its scroll bars); empty while the frame is not shown.
    QSize ClientAreaSize() const;
    QToolBar* ToolBar() { return m_wndToolBar; }
    // Adds a child window to the MDI area and shows it active.
    void AddChild(CChildFrame* pChild);
    // Sizes an image window so that its view shows the whole image at the
    // view's zoom, as far as the MDI area leaves room.
    void FitChildToImage(CChildFrame* pChild);
    // An image window a command opened (empty at first): it is sized to its
    // image once the command has filled it and set its zoom, that is when
    // the command returns (or, for one opened outside a command, when the
    // event loop next runs); a command that places the window itself
    // cancels this (CChildFrame::SetFitToImagePending).
    void FitToImageLater(CChildFrame* pChild);
    CChildFrame* ActiveChild() const;
    std::vector<CChildFrame*> Children() const;
    WindowKind ActiveKind() const;

    // The menu shown now (128, 129 or 130).
    int CurrentMenuId() const { return m_nCurrentMenu; }
    // The command route of the moment.
    CommandRoute CurrentRoute() const;
    // Runs a command by id as a menu choice would; false when nothing handles it.
    bool OnCommand(int nId);
    // Enables, disables and checks the actions of the menus shown and the toolbar.
    void UpdateCommandUI();
    // The actions of the menu shown now that carry this id (menu order).
    std::vector<QAction*> MenuActions(int nId) const;
    // The toolbar's action of this id, or nullptr.
    QAction* ToolBarAction(int nId) const;
    // The top-level menus of a menu resource, in order.
    std::vector<QMenu*> TopMenus(int nMenuId) const;
    // The command a key sends now (through the menu shown or the frame's own
    // accelerators); 0 when the key is no accelerator.
    int AcceleratorCommand(const QKeySequence& key) const;

    // Window/New Window: a second window on the active window's document.
    void OnWindowNew();
    // Window/Cascade: the windows overlap from the top-left corner, each one
    // title bar below and right of the one before, each most of the area.
    void OnWindowCascade();
    // Window/Arrange Icons: the minimised windows in rows along the bottom.
    void OnWindowArrange();
    // Window/More Windows... (listed after the first nine windows): the
    // "Select Window" dialog lists every window's title, the active one
    // selected; OK or a double click activates the one chosen.
    void OnWindowMore();

    // Menu 128 commands.
    void OnStereoGram();
    void OnLidarBareEarth() {}

    // Shows the active document's title in the frame's title ("Quorvane -
    // site.tin"); a maximised window's title in brackets ("Quorvane -
    // [site.tin]").
    void UpdateFrameTitle();

    // Help: the help window (made on first use) opened on a page.
    void ShowHelp(const HelpPageRef& page);
    // The help window, or nullptr before any help was asked.
    CHelpWindow* GetHelpWindow() const;
    // Help Topics: the guide's first page with its contents.
    void OnHelpFinder();
    // F1: the page of the highlighted menu item (handled by the menus
    // themselves), otherwise the page of the active window.
    void OnHelp();
    // Shift+F1 and the toolbar's help button: the next click on a menu item,
    // toolbar button or window opens its page instead of using it.
    void OnContextHelp();
    bool InContextHelp() const { return m_bContextHelp; }
    void LeaveContextHelp();
    // The page of the window that holds a widget: a TIN or image window, the
    // toolbar, the status bar, or the main window itself.
    HelpPageRef ContextPageAt(const QWidget* pWidget) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    struct MenuSet {
        std::vector<MenuItemDef> defs;
        std::vector<QMenu*> tops;           // popups, in order (null for a command on the bar)
        std::vector<QAction*> barActions;   // what stands on the menu bar, in order
        std::multimap<int, QAction*> actions;
        std::vector<QMenu*> recentHosts;    // popups holding the recent-file list
    };

    bool CreateToolBar();
    bool CreateStatusBar();
    void BuildMenuSet(int nMenuId);
    // Frame actions for the accelerators whose commands stand in no menu.
    void CreateAccelerators();
    // The document windows' keys: Ctrl+F4 closes the active one, Ctrl+F6
    // and Ctrl+Shift+F6 activate the next and the previous one.
    void CreateWindowKeys();
    QMenu* BuildPopup(const MenuItemDef& def, MenuSet& set);
    QAction* MakeCommandAction(const MenuItemDef& def, QObject* parent);
    void ShowMenu(int nMenuId);
    void FillRecentFiles(QMenu* pMenu);
    // The Window menu ends with the first nine open windows in the order
    // they were opened, the active one checked (standing ninth when it comes
    // later), and "More Windows..." when there are more than nine.
    void FillWindowList(QMenu* pMenu);
    void OnSubWindowActivated(QMdiSubWindow* pWindow);
    void BindFrameCommands();
    void UpdateActionState(QAction* pAction, const CommandRoute& route);

    CQuorvaneApp& m_app;
    QMdiArea* m_pMdiArea = nullptr;
    QToolBar* m_wndToolBar = nullptr;
    QLabel* m_pPanes[4] = {nullptr, nullptr, nullptr, nullptr};
    CStatusPaneText m_paneText;
    std::map<int, MenuSet> m_menus;
    int m_nCurrentMenu = 0;
    std::map<int, QAction*> m_toolActions;
    std::vector<QAction*> m_accelActions;
    CCommandMap m_frameCommands;
    QPointer<CHelpWindow> m_pHelpWnd;
    QStyle* m_pMenuStyle = nullptr; // of every menu, owned by the frame
    QStyle* m_pTitleBarStyle = nullptr; // of every document window, owned by the frame
    std::function<std::optional<KeyLockState>()> m_fnKeyState;
    std::unique_ptr<CKeyIndicatorWatch> m_pKeyWatch;
    bool m_bKeysKnown = false;
    bool m_bContextHelp = false;
    int m_nCommandDepth = 0; // commands running (OnCommand)

    // Shrinks a child window that reaches beyond the MDI area's right or
    // bottom edge (nothing while the area is not shown).
    void KeepChildInArea(QMdiSubWindow* pChild);
    // Sizes the image windows waiting for it (FitToImageLater).
    void FitPendingImageWindows();
};

} // namespace qv
