#include "qt/MainFrame.h"

#include "dib/DibDoc.h"
#include "platform/FileDialog.h"
#include "platform/Interaction.h"
#include "qt/ChildFrame.h"
#include "qt/HelpWindow.h"
#include "qt/QtWindows.h"
#include "qt/QuorvaneApp.h"
#include "qt/ScreenFit.h"
#include "qt/ToolIcons.h"
#include "shell/CommandIds.h"
#include "shell/CommandTable.h"
#include "shell/StereoGram.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QStyleOptionTitleBar>
#include <QToolBar>
#include <QKeyEvent>
#include <QShowEvent>
#include <QMouseEvent>
#include <QToolButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace qv {

namespace {

constexpr const char* kIdProperty = "qvCommandId";

// The Window menu lists this many windows; "More Windows..." reaches the rest.
constexpr std::size_t kListedWindows = 9;

// A press of a mouse button anywhere in a document window of the area (its
// title bar, frame, view or scroll bars) puts the window on top, even when
// it is active already: the MDI area raises a window only as it becomes
// active, so an active window that another covers stayed under it. It goes
// on top as the area puts a window it activates: under the windows set to
// stay on top.
class CRaiseOnPress : public QObject {
public:
    CRaiseOnPress(QMdiArea* pArea, QObject* pParent) : QObject(pParent), m_pArea(pArea) {}

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        if (pEvent->type() != QEvent::MouseButtonPress || !pWatched->isWidgetType())
            return false;
        for (auto* w = static_cast<QWidget*>(pWatched); w && !w->isWindow(); w = w->parentWidget())
            if (auto* pWindow = qobject_cast<QMdiSubWindow*>(w)) {
                if (m_pArea && pWindow->mdiArea() == m_pArea)
                    RaiseWindow(pWindow);
                break;
            }
        return false;
    }

private:
    QPointer<QMdiArea> m_pArea;
};

// The menus' style: a disabled item can be highlighted like any other, so
// pointing at it shows its prompt and F1 opens its page.
class CMenuStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == QStyle::SH_Menu_AllowActiveAndDisabled)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    // A highlighted disabled item gets the highlight bar too, its text grey.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        const auto* pItem = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element == CE_MenuItem && pItem && (pItem->state & State_Selected) && !(pItem->state & State_Enabled)) {
            QStyleOptionMenuItem item(*pItem);
            item.state |= State_Enabled;
            const QColor grey = pItem->palette.color(QPalette::Disabled, QPalette::Text);
            item.palette.setCurrentColorGroup(QPalette::Active);
            item.palette.setColor(QPalette::Active, QPalette::HighlightedText, grey);
            QProxyStyle::drawControl(element, &item, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

// The document windows' style: a title bar shows its title from its left
// end, right after its icon, where the style would centre it, so that a
// window whose title bar another covers from the right (the staircases of
// Window > Cascade) still shows the start of its title.
class CTitleBarStyle : public QProxyStyle {
public:
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        const bool bWasDrawing = m_bDrawingTitleBar;
        m_bDrawingTitleBar = control == CC_TitleBar;
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        m_bDrawingTitleBar = bWasDrawing;
    }

    // While a title bar is drawn, its label is as wide as its text (and the
    // margins the style leaves around it), so centred in it the text stands
    // at the label's left end.
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override
    {
        QRect rect = QProxyStyle::subControlRect(control, option, sub, widget);
        if (m_bDrawingTitleBar && control == CC_TitleBar && sub == SC_TitleBarLabel)
            if (const auto* pBar = qstyleoption_cast<const QStyleOptionTitleBar*>(option)) {
                QFont bold = widget ? widget->font() : QApplication::font();
                bold.setBold(true);
                const int nText = std::max(pBar->fontMetrics.horizontalAdvance(pBar->text),
                                           QFontMetrics(bold).horizontalAdvance(pBar->text));
                rect.setWidth(std::min(rect.width(), nText + kLabelMargins));
            }
        return rect;
    }

private:
    static constexpr int kLabelMargins = 20; // the style elides the text 14 pixels short of the label
    mutable bool m_bDrawingTitleBar = false;
};

// Where Window > Cascade puts n windows in an area, and their one size.
struct CCascadeLayout {
    std::vector<QPoint> places;
    QSize size;
};

// Each window one title bar (nStep) right of and below the one before; the
// staircase takes at most a third of the area's height, and every window is
// as large as the area less the staircase. The windows beyond the last step
// start a new run of the staircase at the top, six title bars right of the
// last window of the run before (one step and a gap of five): the title
// bars of the run below stay visible from their icon over the start of
// their text. When the runs would
// leave the windows less than a third of the area's width, their offsets to
// the right are drawn closer together in proportion.
CCascadeLayout CascadeLayout(int nWindows, const QSize& area, int nStep)
{
    const int nSteps = std::max(area.height() / (3 * nStep), 1);
    const int nPerRun = nSteps + 1;
    const int nRunGap = 5 * nStep;
    CCascadeLayout layout;
    for (int i = 0; i < nWindows; ++i)
        layout.places.emplace_back(i * nStep + (i / nPerRun) * nRunGap, (i % nPerRun) * nStep);
    int nRight = nSteps * nStep;
    if (!layout.places.empty())
        nRight = std::max(nRight, layout.places.back().x());
    const int nRoom = std::max(area.width() - area.width() / 3, 0);
    if (nRight > nRoom && nRight > 0) {
        for (QPoint& p : layout.places)
            p.setX(static_cast<int>(static_cast<long long>(p.x()) * nRoom / nRight));
        nRight = nRoom;
    }
    layout.size = QSize(std::max(area.width() - nRight, 1), std::max(area.height() - nSteps * nStep, 1));
    return layout;
}

} // namespace

CMainFrame::CMainFrame(CQuorvaneApp& app) : m_app(app)
{
    setWindowTitle(QString::fromUtf8(kAppTitle));
    m_pMdiArea = new QMdiArea(this);
    m_pMdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pMdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_pMdiArea);
    connect(m_pMdiArea, &QMdiArea::subWindowActivated, this, &CMainFrame::OnSubWindowActivated);
    qApp->installEventFilter(new CRaiseOnPress(m_pMdiArea, this));
    // Paste is enabled by what the clipboard holds, which other programs change.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &CMainFrame::UpdateCommandUI);
    BindFrameCommands();
}

CMainFrame::~CMainFrame()
{
    m_pKeyWatch.reset();
    // The MDI area reports activations, and its windows their states and
    // titles, while they are destroyed.
    disconnect(m_pMdiArea, nullptr, this, nullptr);
    for (QMdiSubWindow* pWindow : m_pMdiArea->subWindowList())
        disconnect(pWindow, nullptr, this, nullptr);
    if (m_bContextHelp) {
        m_bContextHelp = false;
        qApp->removeEventFilter(this);
        QApplication::restoreOverrideCursor();
    }
}

bool CMainFrame::LoadFrame()
{
    if (!CreateToolBar()) {
        TraceText("Failed to create toolbar\n");
        return false;
    }
    if (!CreateStatusBar()) {
        TraceText("Failed to create status bar\n");
        return false;
    }
    for (int nMenu : {IDR_MAINFRAME, IDR_QUORVANETYPE, IDR_IMAGETYPE})
        BuildMenuSet(nMenu);
    CreateAccelerators();
    CreateWindowKeys();
    ShowMenu(IDR_MAINFRAME);
    FitToScreen(this, QSize(1024, 720));
    return true;
}

bool CMainFrame::CreateToolBar()
{
    m_wndToolBar = new QToolBar(QStringLiteral("Standard"), this);
    m_wndToolBar->setObjectName(QStringLiteral("toolbar59392"));
    m_wndToolBar->setIconSize(QSize(16, 15));
    m_wndToolBar->setMovable(true);
    m_wndToolBar->setAllowedAreas(Qt::AllToolBarAreas);
    for (int nId : ToolBarButtonIds()) {
        if (nId == 0) {
            m_wndToolBar->addSeparator();
            continue;
        }
        QAction* pAction = m_wndToolBar->addAction(ToolBarIcon(nId), QString::fromStdString(CommandTooltip(nId)));
        pAction->setProperty(kIdProperty, nId);
        pAction->setToolTip(QString::fromStdString(CommandTooltip(nId)));
        pAction->setStatusTip(QString::fromStdString(CommandPrompt(nId)));
        connect(pAction, &QAction::triggered, this, [this, nId] { OnCommand(nId); });
        m_toolActions[nId] = pAction;
    }
    addToolBar(Qt::TopToolBarArea, m_wndToolBar);
    return true;
}

bool CMainFrame::CreateStatusBar()
{
    QStatusBar* pBar = statusBar();
    pBar->setObjectName(QStringLiteral("statusbar59393"));
    m_pPanes[0] = new QLabel(QString::fromUtf8(kIdleMessage), pBar);
    m_pPanes[0]->setMinimumWidth(1);
    m_pPanes[0]->setTextFormat(Qt::PlainText);
    pBar->addWidget(m_pPanes[0], 1);
    const char* indicators[] = {"CAP", "NUM", "SCRL"};
    for (int i = 0; i < 3; ++i) {
        m_pPanes[i + 1] = new QLabel(QString::fromUtf8(indicators[i]), pBar);
        m_pPanes[i + 1]->setFrameShape(QFrame::Panel);
        m_pPanes[i + 1]->setFrameShadow(QFrame::Sunken);
        m_pPanes[i + 1]->setAlignment(Qt::AlignCenter);
        m_pPanes[i + 1]->setMinimumWidth(m_pPanes[i + 1]->fontMetrics().horizontalAdvance(QStringLiteral("SCRL")) + 10);
        pBar->addPermanentWidget(m_pPanes[i + 1]);
    }
    m_fnKeyState = QueryKeyLockState;
    m_pKeyWatch = std::make_unique<CKeyIndicatorWatch>([this] { UpdateKeyIndicators(); });
    UpdateKeyIndicators();
    return true;
}

void CMainFrame::UpdateKeyIndicators()
{
    static const char* const kNames[] = {"CAP", "NUM", "SCRL"};
    const std::optional<KeyLockState> keys = m_fnKeyState ? m_fnKeyState() : std::nullopt;
    m_bKeysKnown = keys.has_value();
    const bool on[] = {keys && keys->bCaps, keys && keys->bNum, keys && keys->bScroll};
    for (int i = 0; i < 3; ++i) {
        QLabel* pPane = m_pPanes[i + 1];
        if (!pPane)
            continue;
        pPane->setEnabled(m_bKeysKnown);
        pPane->setText(!m_bKeysKnown || on[i] ? QString::fromUtf8(kNames[i]) : QString());
    }
}

void CMainFrame::SetKeyStateSource(std::function<std::optional<KeyLockState>()> fnSource)
{
    m_fnKeyState = std::move(fnSource);
    UpdateKeyIndicators();
}

void CMainFrame::changeEvent(QEvent* event)
{
    // A lock key pressed while another program had the keyboard.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        UpdateKeyIndicators();
    QMainWindow::changeEvent(event);
}

QStatusBar* CMainFrame::GetStatusBar() { return statusBar(); }

void CMainFrame::SetPaneText(int nPane, const std::string& text)
{
    if (nPane < 0 || nPane > 3 || !m_pPanes[nPane])
        return;
    m_pPanes[nPane]->setText(QString::fromStdString(text));
    m_pPanes[nPane]->repaint();
}

std::string CMainFrame::GetPaneText(int nPane) const
{
    if (nPane < 0 || nPane > 3 || !m_pPanes[nPane])
        return {};
    return m_pPanes[nPane]->text().toStdString();
}

int CMainFrame::UpdateStatusPane(int nPane)
{
    SetPaneText(nPane, m_paneText.Join());
    return 1;
}

// ---------------------------------------------------------------------------
// Menus

QAction* CMainFrame::MakeCommandAction(const MenuItemDef& def, QObject* parent)
{
    auto* pAction = new QAction(QString::fromStdString(def.Label()), parent);
    const int nId = def.nId;
    pAction->setProperty(kIdProperty, nId);
    // The key shown in the menu first, then the other keys of the
    // accelerator table that send the same command.
    QList<QKeySequence> keys;
    const std::string shortcut = def.Shortcut();
    if (!shortcut.empty())
        keys << QKeySequence(QString::fromStdString(shortcut));
    for (const AcceleratorDef& accel : BuildAccelerators()) {
        const QKeySequence key(QString::fromStdString(accel.strKey));
        if (accel.nId == nId && !keys.contains(key))
            keys << key;
    }
    if (!keys.isEmpty())
        pAction->setShortcuts(keys);
    pAction->setStatusTip(QString::fromStdString(CommandPrompt(nId)));
    if (nId == ID_VIEW_TOOLBAR || nId == ID_VIEW_STATUS_BAR)
        pAction->setCheckable(true);
    connect(pAction, &QAction::triggered, this, [this, nId] { OnCommand(nId); });
    return pAction;
}

QMenu* CMainFrame::BuildPopup(const MenuItemDef& def, MenuSet& set)
{
    auto* pMenu = new QMenu(QString::fromStdString(def.Label()), this);
    if (!m_pMenuStyle) {
        m_pMenuStyle = new CMenuStyle;
        m_pMenuStyle->setParent(this);
    }
    pMenu->setStyle(m_pMenuStyle);
    for (const MenuItemDef& child : def.children) {
        switch (child.eKind) {
        case MenuItemDef::Kind::Separator:
            pMenu->addSeparator();
            break;
        case MenuItemDef::Kind::Popup:
            pMenu->addMenu(BuildPopup(child, set));
            break;
        case MenuItemDef::Kind::RecentFiles: {
            // A marker: the recent files are inserted before it when the menu opens.
            QAction* pMarker = pMenu->addSeparator();
            pMarker->setObjectName(QStringLiteral("recentFilesEnd"));
            pMarker->setVisible(false);
            set.recentHosts.push_back(pMenu);
            break;
        }
        case MenuItemDef::Kind::Command: {
            QAction* pAction = MakeCommandAction(child, pMenu);
            pMenu->addAction(pAction);
            set.actions.emplace(child.nId, pAction);
            break;
        }
        }
    }
    // Pane 0 shows the prompt of the highlighted item; an item without one (a
    // popup, or a command that has no prompt) leaves the pane empty.
    connect(pMenu, &QMenu::hovered, this, [this](QAction* pAction) {
        const QVariant id = pAction->property(kIdProperty);
        SetPaneText(0, id.isValid() ? CommandPrompt(id.toInt()) : std::string());
    });
    // F1 on a highlighted item opens its page.
    pMenu->installEventFilter(this);
    const bool bWindowMenu = def.Label() == "&Window";
    connect(pMenu, &QMenu::aboutToShow, this, [this, pMenu, &set, bWindowMenu] {
        if (std::find(set.recentHosts.begin(), set.recentHosts.end(), pMenu) != set.recentHosts.end())
            FillRecentFiles(pMenu);
        if (bWindowMenu)
            FillWindowList(pMenu);
        const CommandRoute route = CurrentRoute();
        for (QAction* pAction : pMenu->actions())
            UpdateActionState(pAction, route);
    });
    return pMenu;
}

void CMainFrame::BuildMenuSet(int nMenuId)
{
    MenuSet& set = m_menus[nMenuId];
    set.defs = BuildMenu(nMenuId);
    for (const MenuItemDef& def : set.defs) {
        if (def.IsPopup()) {
            QMenu* pMenu = BuildPopup(def, set);
            // Leaving the menus puts the idle text back.
            connect(pMenu, &QMenu::aboutToHide, this, [this] { SetPaneText(0, kIdleMessage); });
            set.tops.push_back(pMenu);
            set.barActions.push_back(pMenu->menuAction());
        } else {
            QAction* pAction = MakeCommandAction(def, this);
            set.tops.push_back(nullptr);
            set.barActions.push_back(pAction);
            set.actions.emplace(def.nId, pAction);
        }
    }
}

void CMainFrame::CreateAccelerators()
{
    for (const AcceleratorDef& accel : BuildAccelerators()) {
        bool bInMenu = false;
        for (const auto& [nMenu, set] : m_menus)
            bInMenu = bInMenu || set.actions.count(accel.nId) != 0;
        if (bInMenu)
            continue; // the menu item carries the key
        auto* pAction = new QAction(this);
        const int nId = accel.nId;
        pAction->setProperty(kIdProperty, nId);
        pAction->setShortcut(QKeySequence(QString::fromStdString(accel.strKey)));
        connect(pAction, &QAction::triggered, this, [this, nId] { OnCommand(nId); });
        addAction(pAction);
        m_accelActions.push_back(pAction);
    }
}

void CMainFrame::CreateWindowKeys()
{
    const std::pair<QKeySequence, std::function<void()>> keys[] = {
        // Closing asks about unsaved changes as File > Close does (CChildFrame::closeEvent).
        {QKeySequence(Qt::CTRL | Qt::Key_F4),
         [this] {
             if (CChildFrame* pChild = ActiveChild())
                 pChild->close();
         }},
        {QKeySequence(Qt::CTRL | Qt::Key_F6), [this] { m_pMdiArea->activateNextSubWindow(); }},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F6), [this] { m_pMdiArea->activatePreviousSubWindow(); }},
    };
    for (const auto& [key, fn] : keys) {
        auto* pAction = new QAction(this);
        pAction->setShortcut(key);
        pAction->setShortcutContext(Qt::WindowShortcut);
        connect(pAction, &QAction::triggered, this, fn);
        addAction(pAction);
    }
}

QSize CMainFrame::ClientAreaSize() const
{
    return m_pMdiArea->isVisible() ? m_pMdiArea->viewport()->size() : QSize();
}

int CMainFrame::AcceleratorCommand(const QKeySequence& key) const
{
    const auto it = m_menus.find(m_nCurrentMenu);
    if (it != m_menus.end())
        for (const auto& [nId, pAction] : it->second.actions)
            if (pAction->shortcuts().contains(key))
                return nId;
    for (const QAction* pAction : m_accelActions)
        if (pAction->shortcuts().contains(key))
            return pAction->property(kIdProperty).toInt();
    return 0;
}

void CMainFrame::ShowMenu(int nMenuId)
{
    if (nMenuId == m_nCurrentMenu)
        return;
    QMenuBar* pBar = menuBar();
    pBar->clear(); // the menus belong to the frame and survive
    for (QAction* pAction : m_menus[nMenuId].barActions)
        pBar->addAction(pAction);
    m_nCurrentMenu = nMenuId;
}

void CMainFrame::FillRecentFiles(QMenu* pMenu)
{
    QAction* pMarker = nullptr;
    for (QAction* pAction : pMenu->actions()) {
        if (pAction->property("qvRecent").toBool()) {
            pMenu->removeAction(pAction);
            pAction->deleteLater();
        } else if (pAction->objectName() == QStringLiteral("recentFilesEnd")) {
            pMarker = pAction;
        }
    }
    if (!pMarker)
        return;
    const CRecentFileList& list = m_app.RecentFiles();
    const int nCount = static_cast<int>(list.Entries().size());
    for (int i = 0; i < std::max(nCount, 1); ++i) {
        const int nId = ID_FILE_MRU_FILE1 + i;
        auto* pAction = new QAction(nCount == 0 ? QStringLiteral("Recent File")
                                                : QString::fromStdString(list.MenuText(i)),
                                    pMenu);
        pAction->setProperty(kIdProperty, nId);
        pAction->setProperty("qvRecent", true);
        pAction->setStatusTip(QString::fromStdString(CommandPrompt(nId)));
        connect(pAction, &QAction::triggered, this, [this, nId] { OnCommand(nId); });
        pMenu->insertAction(pMarker, pAction);
    }
}

void CMainFrame::FillWindowList(QMenu* pMenu)
{
    for (QAction* pAction : pMenu->actions())
        if (pAction->property("qvWindowItem").toBool()) {
            pMenu->removeAction(pAction);
            pAction->deleteLater();
        }
    const std::vector<CChildFrame*> children = Children();
    if (children.empty())
        return;
    QAction* pSeparator = pMenu->addSeparator();
    pSeparator->setProperty("qvWindowItem", true);
    CChildFrame* pActive = ActiveChild();
    const std::size_t nListed = std::min(children.size(), kListedWindows);
    std::vector<CChildFrame*> listed(children.begin(), children.begin() + static_cast<std::ptrdiff_t>(nListed));
    if (pActive && std::find(listed.begin(), listed.end(), pActive) == listed.end())
        listed.back() = pActive; // the active window is always listed
    for (std::size_t i = 0; i < listed.size(); ++i) {
        CChildFrame* pChild = listed[i];
        QString title = pChild->windowTitle();
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* pAction = pMenu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(title));
        pAction->setProperty("qvWindowItem", true);
        pAction->setCheckable(true);
        pAction->setChecked(pChild == pActive);
        QPointer<CChildFrame> pTarget(pChild);
        connect(pAction, &QAction::triggered, this, [this, pTarget] {
            if (pTarget)
                m_pMdiArea->setActiveSubWindow(pTarget);
        });
    }
    if (children.size() > kListedWindows) {
        QAction* pMore = pMenu->addAction(QStringLiteral("&More Windows..."));
        pMore->setProperty("qvWindowItem", true);
        connect(pMore, &QAction::triggered, this, [this] { OnWindowMore(); });
    }
}

void CMainFrame::OnWindowMore()
{
    const std::vector<CChildFrame*> children = Children();
    if (children.empty())
        return;
    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("selectWindow"));
    dlg.setWindowTitle(QStringLiteral("Select Window"));
    auto* pLayout = new QVBoxLayout(&dlg);
    auto* pList = new QListWidget(&dlg);
    pList->setObjectName(QStringLiteral("windowList"));
    pLayout->addWidget(pList);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    pLayout->addWidget(pButtons);
    connect(pButtons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    connect(pList, &QListWidget::itemActivated, &dlg, &QDialog::accept);
    const CChildFrame* pActive = ActiveChild();
    // Each window once, in the order they were opened, kept by a guarded
    // pointer: a window may close while the dialog is open.
    std::vector<QPointer<CChildFrame>> windows;
    for (CChildFrame* pChild : children) {
        pList->addItem(pChild->windowTitle());
        windows.emplace_back(pChild);
        if (pChild == pActive)
            pList->setCurrentRow(pList->count() - 1);
    }
    if (dlg.exec() != QDialog::Accepted)
        return;
    const int nRow = pList->currentRow();
    if (nRow < 0 || nRow >= static_cast<int>(windows.size()) || !windows[static_cast<std::size_t>(nRow)])
        return;
    m_pMdiArea->setActiveSubWindow(windows[static_cast<std::size_t>(nRow)]);
}

std::vector<QAction*> CMainFrame::MenuActions(int nId) const
{
    std::vector<QAction*> found;
    const auto it = m_menus.find(m_nCurrentMenu);
    if (it == m_menus.end())
        return found;
    auto range = it->second.actions.equal_range(nId);
    for (auto a = range.first; a != range.second; ++a)
        found.push_back(a->second);
    return found;
}

QAction* CMainFrame::ToolBarAction(int nId) const
{
    const auto it = m_toolActions.find(nId);
    return it == m_toolActions.end() ? nullptr : it->second;
}

std::vector<QMenu*> CMainFrame::TopMenus(int nMenuId) const
{
    const auto it = m_menus.find(nMenuId);
    return it == m_menus.end() ? std::vector<QMenu*>{} : it->second.tops;
}

// ---------------------------------------------------------------------------
// Commands

void CMainFrame::BindFrameCommands()
{
    m_frameCommands.Bind(ID_STEREOGRAM, [this] { OnStereoGram(); });
    m_frameCommands.Bind(ID_LIDAR_BARE_EARTH, [this] { OnLidarBareEarth(); });
    m_frameCommands.Bind(ID_VIEW_TOOLBAR, [this] { m_wndToolBar->setVisible(!m_wndToolBar->isVisible()); });
    m_frameCommands.Bind(ID_VIEW_STATUS_BAR, [this] { statusBar()->setVisible(!statusBar()->isVisible()); });
    auto hasChildren = [this] { return !m_pMdiArea->subWindowList().isEmpty(); };
    m_frameCommands.Bind(ID_WINDOW_CASCADE, [this] { OnWindowCascade(); }, hasChildren);
    m_frameCommands.Bind(ID_WINDOW_TILE_HORZ, [this] { m_pMdiArea->tileSubWindows(); }, hasChildren);
    m_frameCommands.Bind(ID_WINDOW_ARRANGE, [this] { OnWindowArrange(); }, hasChildren);
    m_frameCommands.Bind(ID_WINDOW_NEW, [this] { OnWindowNew(); }, [this] { return ActiveChild() != nullptr; });
    m_frameCommands.Bind(ID_CONTEXT_HELP, [this] { OnContextHelp(); });
    m_frameCommands.Bind(ID_HELP, [this] { OnHelp(); });
    m_frameCommands.Bind(ID_HELP_FINDER, [this] { OnHelpFinder(); });
    m_frameCommands.Bind(ID_DEFAULT_HELP, [this] { OnHelpFinder(); });
}

CommandRoute CMainFrame::CurrentRoute() const
{
    CommandRoute route;
    route.pMainFrame = &m_frameCommands;
    if (CChildFrame* pChild = ActiveChild()) {
        route.pChildFrame = &pChild->FrameCommands();
        route.pView = pChild->ViewCommands();
        route.pDocument = &pChild->DocCommands();
    }
    route.pApp = &m_app.Commands();
    return route;
}

bool CMainFrame::OnCommand(int nId)
{
    if (m_bContextHelp) {
        // A command chosen in context-help mode shows its page instead.
        LeaveContextHelp();
        ShowHelp({nId, m_nCurrentMenu});
        return true;
    }
    ++m_nCommandDepth;
    const bool bHandled = DispatchCommand(CurrentRoute(), nId);
    --m_nCommandDepth;
    FitPendingImageWindows();
    UpdateCommandUI();
    return bHandled;
}

void CMainFrame::UpdateActionState(QAction* pAction, const CommandRoute& route)
{
    const QVariant id = pAction->property(kIdProperty);
    if (!id.isValid())
        return;
    const int nId = id.toInt();
    // In context-help mode every item can be clicked, for its page.
    pAction->setEnabled(m_bContextHelp || IsCommandEnabled(route, nId));
    if (nId == ID_VIEW_TOOLBAR)
        pAction->setChecked(m_wndToolBar && !m_wndToolBar->isHidden());
    else if (nId == ID_VIEW_STATUS_BAR)
        pAction->setChecked(!statusBar()->isHidden());
}

void CMainFrame::UpdateCommandUI()
{
    const CommandRoute route = CurrentRoute();
    const auto it = m_menus.find(m_nCurrentMenu);
    if (it != m_menus.end())
        for (const auto& [nId, pAction] : it->second.actions)
            UpdateActionState(pAction, route);
    for (const auto& [nId, pAction] : m_toolActions)
        UpdateActionState(pAction, route);
}

void CMainFrame::OnWindowNew()
{
    CChildFrame* pActive = ActiveChild();
    if (!pActive)
        return;
    CChildFrame* pNew = pActive->MakeNewWindow(this);
    AddChild(pNew);
    if (pNew->Kind() == WindowKind::Image)
        pNew->resize(pActive->size());
}

void CMainFrame::OnWindowCascade()
{
    // The windows that are not minimised, in their stacking order, the
    // active one moved last: it takes the last place and ends on top, even
    // when another window was raised above it without being activated. The
    // windows set to stay on top come after the others (the active one last
    // among those it stands with), so the staircase ends as they stand.
    std::vector<QMdiSubWindow*> windows;
    for (QMdiSubWindow* pWindow : m_pMdiArea->subWindowList(QMdiArea::StackingOrder))
        if (pWindow->isVisible() && !pWindow->isMinimized())
            windows.push_back(pWindow);
    if (windows.empty())
        return;
    const auto itOnTop = std::stable_partition(windows.begin(), windows.end(), [](const QMdiSubWindow* w) {
        return !w->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    });
    QMdiSubWindow* pActive = m_pMdiArea->activeSubWindow();
    const auto itActive = std::find(windows.begin(), windows.end(), pActive);
    if (itActive != windows.end())
        std::rotate(itActive, itActive + 1, itActive < itOnTop ? itOnTop : windows.end());
    const CCascadeLayout layout = CascadeLayout(static_cast<int>(windows.size()), m_pMdiArea->viewport()->size(),
                                                std::max(windows.front()->contentsMargins().top(), 1));
    for (std::size_t i = 0; i < windows.size(); ++i) {
        QMdiSubWindow* pWindow = windows[i];
        if (pWindow->isMaximized())
            pWindow->showNormal();
        pWindow->setGeometry(QRect(layout.places[i], layout.size.expandedTo(pWindow->minimumSizeHint())));
        pWindow->raise();
    }
    if (pActive && !pActive->isMinimized())
        m_pMdiArea->setActiveSubWindow(pActive);
}

void CMainFrame::OnWindowArrange()
{
    // The minimised windows line up along the bottom of the MDI area, left
    // to right in the order they were made, a new row above when one is full.
    const QSize area = m_pMdiArea->viewport()->size();
    int x = 0;
    int nBottom = area.height();
    int nRowHeight = 0;
    for (QMdiSubWindow* pWindow : m_pMdiArea->subWindowList(QMdiArea::CreationOrder)) {
        if (!pWindow->isMinimized())
            continue;
        const QSize icon = pWindow->size();
        if (x > 0 && x + icon.width() > area.width()) {
            x = 0;
            nBottom -= nRowHeight;
            nRowHeight = 0;
        }
        nRowHeight = std::max(nRowHeight, icon.height());
        pWindow->move(x, nBottom - icon.height());
        x += icon.width();
    }
}

// ---------------------------------------------------------------------------
// Child windows

void CMainFrame::AddChild(CChildFrame* pChild)
{
    m_pMdiArea->addSubWindow(pChild);
    if (!m_pTitleBarStyle) {
        m_pTitleBarStyle = new CTitleBarStyle;
        m_pTitleBarStyle->setParent(this);
    }
    pChild->setStyle(m_pTitleBarStyle);
    // The frame's title follows the active window's title as soon as it changes.
    connect(pChild, &QWidget::windowTitleChanged, this, [this] { UpdateFrameTitle(); });
    // and whether it is maximised (its title then stands in brackets).
    connect(pChild, &QMdiSubWindow::windowStateChanged, this, [this] { UpdateFrameTitle(); });
    // New windows cascade from the top-left corner, as the framework places
    // them, within the MDI area.
    const int nStep = static_cast<int>(m_pMdiArea->subWindowList().size() - 1) % 8;
    pChild->resize(640, 440);
    pChild->move(nStep * 26, nStep * 26);
    KeepChildInArea(pChild);
    pChild->show();
    pChild->UpdateDocumentTitles();
    if (pChild->Kind() == WindowKind::Image)
        FitChildToImage(pChild);
    m_pMdiArea->setActiveSubWindow(pChild);
    OnSubWindowActivated(pChild);
}

void CMainFrame::KeepChildInArea(QMdiSubWindow* pChild)
{
    if (!m_pMdiArea->isVisible())
        return; // the area has no size yet: done when the frame is shown
    const QSize area = m_pMdiArea->viewport()->size();
    const QPoint at = pChild->pos();
    const QSize room(std::max(area.width() - at.x(), 1), std::max(area.height() - at.y(), 1));
    if (pChild->width() > room.width() || pChild->height() > room.height())
        pChild->resize(pChild->size().boundedTo(room).expandedTo(pChild->minimumSizeHint()));
}

void CMainFrame::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The windows opened before the frame first showed (the command line's).
    if (!event->spontaneous())
        for (CChildFrame* pChild : Children())
            KeepChildInArea(pChild);
}

void CMainFrame::FitChildToImage(CChildFrame* pChild)
{
    CImageViewWidget* pView = pChild ? pChild->GetImageView() : nullptr;
    if (!pView)
        return;
    // The view's frame and the window's title bar and borders around the
    // image at the view's zoom.
    const CDibSize total = pView->Model().GetTotalSize();
    const QSize image(std::max(total.cx, 1), std::max(total.cy, 1));
    const QMargins m = pChild->contentsMargins();
    const int nFrame = 2 * pView->frameWidth();
    QSize size(image.width() + nFrame + m.left() + m.right(), image.height() + nFrame + m.top() + m.bottom());
    if (m_pMdiArea->isVisible()) {
        // Within the free part of the MDI area below and right of the window.
        const QSize area = m_pMdiArea->viewport()->size();
        const QPoint at = pChild->pos();
        size = size.boundedTo(QSize(std::max(area.width() - at.x(), 1), std::max(area.height() - at.y(), 1)));
    }
    pChild->resize(size.expandedTo(pChild->minimumSizeHint()));
}

void CMainFrame::FitToImageLater(CChildFrame* pChild)
{
    if (!pChild)
        return;
    pChild->SetFitToImagePending(true);
    // A command's wait cursor lets the event loop run: the window is sized
    // only once no command is running.
    QTimer::singleShot(0, this, [this] {
        if (m_nCommandDepth == 0)
            FitPendingImageWindows();
    });
}

void CMainFrame::FitPendingImageWindows()
{
    for (CChildFrame* pChild : Children())
        if (pChild->FitToImagePending()) {
            pChild->SetFitToImagePending(false);
            FitChildToImage(pChild);
        }
}

CChildFrame* CMainFrame::ActiveChild() const
{
    QMdiSubWindow* pWindow = m_pMdiArea->activeSubWindow();
    if (!pWindow) {
        // Without focus (an offscreen or minimised frame) the MDI area has no
        // active window; the top-most child stands in for it.
        const QList<QMdiSubWindow*> list = m_pMdiArea->subWindowList(QMdiArea::StackingOrder);
        if (!list.isEmpty())
            pWindow = list.back();
    }
    return qobject_cast<CChildFrame*>(pWindow);
}

std::vector<CChildFrame*> CMainFrame::Children() const
{
    std::vector<CChildFrame*> children;
    for (QMdiSubWindow* pWindow : m_pMdiArea->subWindowList())
        if (auto* pChild = qobject_cast<CChildFrame*>(pWindow))
            children.push_back(pChild);
    return children;
}

WindowKind CMainFrame::ActiveKind() const
{
    const CChildFrame* pChild = ActiveChild();
    return pChild ? pChild->Kind() : WindowKind::None;
}

void CMainFrame::OnSubWindowActivated(QMdiSubWindow* /*pWindow*/)
{
    ShowMenu(MenuIdForWindow(ActiveKind()));
    UpdateFrameTitle();
    UpdateCommandUI();
}

void CMainFrame::UpdateFrameTitle()
{
    const QString app = QString::fromUtf8(kAppTitle);
    const CChildFrame* pChild = ActiveChild();
    if (pChild && pChild->isMaximized()) {
        // A maximised window's title stands in brackets after the program's
        // name ("Quorvane - [site.tin]"), once. The MDI area adds it itself
        // while the window's buttons stand in the menu bar; it adds it to
        // whatever title the frame has, so the frame gives the bare name.
        const QString framed = app + QStringLiteral(" - [") + pChild->windowTitle() + QLatin1Char(']');
        if (windowTitle() != framed)
            setWindowTitle(app);
        if (windowTitle() != framed)
            setWindowTitle(framed);
        return;
    }
    setWindowTitle(pChild ? app + QStringLiteral(" - ") + QString::fromStdString(pChild->GetDocTitle()) : app);
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // Each document is asked about once, whatever number of windows show it.
    std::vector<CChildFrame*> asked;
    for (CChildFrame* pChild : Children()) {
        if (std::any_of(asked.begin(), asked.end(), [pChild](CChildFrame* p) { return p->SameDocument(*pChild); }))
            continue;
        asked.push_back(pChild);
        if (!pChild->SaveModified(true)) {
            event->ignore();
            return;
        }
    }
    QMainWindow::closeEvent(event);
    // The help window goes with the program.
    if (event->isAccepted() && m_pHelpWnd)
        m_pHelpWnd->close();
}

// ---------------------------------------------------------------------------
// Help

void CMainFrame::ShowHelp(const HelpPageRef& page)
{
    if (!m_pHelpWnd)
        m_pHelpWnd = new CHelpWindow(this);
    m_pHelpWnd->ShowPage(page);
}

CHelpWindow* CMainFrame::GetHelpWindow() const
{
    return m_pHelpWnd.data();
}

void CMainFrame::OnHelpFinder()
{
    ShowHelp({kHelpWelcome, 0});
}

void CMainFrame::OnHelp()
{
    ShowHelp(ContextPageAt(ActiveChild()));
}

void CMainFrame::OnContextHelp()
{
    if (m_bContextHelp)
        return;
    m_bContextHelp = true;
    QApplication::setOverrideCursor(QCursor(Qt::WhatsThisCursor));
    qApp->installEventFilter(this);
    UpdateCommandUI();
}

void CMainFrame::LeaveContextHelp()
{
    if (!m_bContextHelp)
        return;
    m_bContextHelp = false;
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
    UpdateCommandUI();
}

HelpPageRef CMainFrame::ContextPageAt(const QWidget* pWidget) const
{
    for (const QWidget* w = pWidget; w && w != this; w = w->parentWidget()) {
        if (const auto* pChild = qobject_cast<const CChildFrame*>(w))
            return {MenuIdForWindow(pChild->Kind()), 0};
        if (w == m_wndToolBar)
            return {ID_VIEW_TOOLBAR, 0};
        if (qobject_cast<const QStatusBar*>(w))
            return {ID_VIEW_STATUS_BAR, 0};
    }
    return {IDR_MAINFRAME, 0};
}

bool CMainFrame::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // F1 in an open menu: the page of the highlighted item, whether or not
    // it can be chosen now.
    if (pEvent->type() == QEvent::KeyPress) {
        auto* pKey = static_cast<QKeyEvent*>(pEvent);
        auto* pMenu = qobject_cast<QMenu*>(pWatched);
        if (pMenu && pKey->key() == Qt::Key_F1 && pKey->modifiers() == Qt::NoModifier) {
            const QAction* pItem = pMenu->activeAction();
            const QVariant id = pItem ? pItem->property(kIdProperty) : QVariant();
            // Close every open menu first, then show the page.
            while (QWidget* pPopup = QApplication::activePopupWidget())
                pPopup->close();
            ShowHelp(id.isValid() ? HelpPageRef{id.toInt(), m_nCurrentMenu} : ContextPageAt(ActiveChild()));
            return true;
        }
        if (m_bContextHelp && !pMenu && pKey->key() == Qt::Key_Escape) {
            LeaveContextHelp();
            return true;
        }
    }
    // Context-help mode: menus and toolbar buttons work as usual and their
    // command shows its page (OnCommand); a click anywhere else in the main
    // window shows the page of what was clicked.
    if (m_bContextHelp && pEvent->type() == QEvent::MouseButtonPress) {
        auto* pWidget = qobject_cast<QWidget*>(pWatched);
        if (!pWidget || !pWidget->isWidgetType())
            return false;
        if (qobject_cast<QMenu*>(pWidget) || qobject_cast<QMenuBar*>(pWidget))
            return false;
        if (auto* pButton = qobject_cast<QToolButton*>(pWidget))
            if (pButton->defaultAction() && pButton->defaultAction()->property(kIdProperty).isValid())
                return false;
        if (pWidget->window() != this) {
            LeaveContextHelp(); // a click in another window ends the mode
            return false;
        }
        LeaveContextHelp();
        ShowHelp(ContextPageAt(pWidget));
        return true;
    }
    return QMainWindow::eventFilter(pWatched, pEvent);
}

// ---------------------------------------------------------------------------
// StereoGram

void CMainFrame::OnStereoGram()
{
    std::string path;
    if (!AskOpenFile(path, kStereoGramFilter, {}, "BMP", 0))
        return;
    CChildFrame* pDepthWindow = m_app.m_pDibTemplate->OpenDocumentFile(path);
    if (!pDepthWindow || !pDepthWindow->GetDibDoc() || !pDepthWindow->GetDibDoc()->GetDib())
        return; // the document has told the user why

    PackedDib stereo;
    if (MakeStereoGramDib(pDepthWindow->GetDibDoc()->GetDibBlock(), stereo) < 0) {
        AfxMessageBox(kStereoGramDepthNot8Bit, MB_ICONEXCLAMATION);
        return;
    }
    const std::string outName = StereoGramOutputName(path);
    if (DibWrite(outName, stereo.data()) < 0) {
        AfxMessageBox("Write file " + outName + " error!", MB_ICONEXCLAMATION);
        return;
    }

    CChildFrame* pOutWindow = m_app.m_pDibTemplate->OpenDocumentFile({});
    if (!pOutWindow)
        return;
    CDibDoc* pDoc = pOutWindow->GetDibDoc();
    pDoc->SetDib(std::move(stereo));
    pDoc->InitDibData();
    pDoc->AddSourceFile(path); // a save of the stereogram never replaces its depth image
    pDoc->SetTitle(outName);
    pDoc->SetModifiedFlag(true);
    pOutWindow->UpdateTitle();
    pOutWindow->GetImageView()->UpdateScrollSizes();
    FitChildToImage(pOutWindow); // it was made before it had its bitmap
    UpdateFrameTitle();
}

} // namespace qv
