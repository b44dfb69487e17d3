#include "qt/HelpWindow.h"

#include "qt/ScreenFit.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QSplitter>
#include <QStyle>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <functional>

namespace qv {

namespace {

constexpr int kRoleId = Qt::UserRole;
constexpr int kRoleMenu = Qt::UserRole + 1;
constexpr int kRoleHasPage = Qt::UserRole + 2;

void AddEntries(QTreeWidgetItem* parent, QTreeWidget* tree, const std::vector<HelpContentsEntry>& entries)
{
    for (const HelpContentsEntry& e : entries) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        item->setText(0, QString::fromStdString(e.strTitle));
        item->setData(0, kRoleHasPage, e.bHasPage);
        item->setData(0, kRoleId, e.page.nId);
        item->setData(0, kRoleMenu, e.page.nMenu);
        AddEntries(item, tree, e.children);
    }
}

HelpPageRef PageOf(const QTreeWidgetItem* item)
{
    return {item->data(0, kRoleId).toInt(), item->data(0, kRoleMenu).toInt()};
}

} // namespace

CHelpWindow::CHelpWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("helpWindow"));
    setWindowTitle(QStringLiteral("Quorvane Help"));

    m_pBack = new QToolButton(this);
    m_pBack->setText(QStringLiteral("Back"));
    m_pBack->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    m_pBack->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_pForward = new QToolButton(this);
    m_pForward->setText(QStringLiteral("Forward"));
    m_pForward->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    m_pForward->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto* pContentsButton = new QToolButton(this);
    pContentsButton->setText(QStringLiteral("Contents"));
    pContentsButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(m_pBack, &QToolButton::clicked, this, &CHelpWindow::Back);
    connect(m_pForward, &QToolButton::clicked, this, &CHelpWindow::Forward);
    connect(pContentsButton, &QToolButton::clicked, this, [this] { ShowPage({kHelpWelcome, 0}); });

    m_pContents = new QTreeWidget(this);
    m_pContents->setObjectName(QStringLiteral("helpContents"));
    m_pContents->setHeaderHidden(true);
    m_pContents->setColumnCount(1);
    AddEntries(nullptr, m_pContents, HelpContents());
    connect(m_pContents, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item && item->data(0, kRoleHasPage).toBool() && !(PageOf(item) == CurrentPage()))
            ShowPage(PageOf(item));
    });

    m_pBrowser = new QTextBrowser(this);
    m_pBrowser->setObjectName(QStringLiteral("helpPage"));
    m_pBrowser->setOpenLinks(false);
    m_pBrowser->document()->setDefaultStyleSheet(QStringLiteral(
        "h2 { color: #1e4f96; } h3 { color: #1e4f96; margin-top: 14px; } td { padding-right: 10px; }"));
    connect(m_pBrowser, &QTextBrowser::anchorClicked, this, &CHelpWindow::OnLink);

    auto* pSplitter = new QSplitter(this);
    pSplitter->addWidget(m_pContents);
    pSplitter->addWidget(m_pBrowser);
    pSplitter->setStretchFactor(0, 0);
    pSplitter->setStretchFactor(1, 1);
    pSplitter->setSizes({250, 510});

    auto* pButtons = new QHBoxLayout;
    pButtons->addWidget(pContentsButton);
    pButtons->addWidget(m_pBack);
    pButtons->addWidget(m_pForward);
    pButtons->addStretch(1);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pButtons);
    pLayout->addWidget(pSplitter, 1);
    FitToScreen(this, QSize(780, 540));

    Display(CurrentPage());
}

void CHelpWindow::ShowPage(const HelpPageRef& page)
{
    if (!(page == CurrentPage())) {
        m_history.resize(m_nPos + 1); // a new page drops the pages ahead
        m_history.push_back(page);
        ++m_nPos;
    }
    Display(page);
    // A minimised help window is restored, whatever state it had before.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void CHelpWindow::Back()
{
    if (!CanGoBack())
        return;
    --m_nPos;
    Display(CurrentPage());
}

void CHelpWindow::Forward()
{
    if (!CanGoForward())
        return;
    ++m_nPos;
    Display(CurrentPage());
}

void CHelpWindow::Display(const HelpPageRef& page)
{
    m_pBrowser->setHtml(QString::fromStdString(HelpPageHtml(page)));
    if (QTreeWidgetItem* item = FindItem(page)) {
        const QSignalBlocker block(m_pContents);
        m_pContents->setCurrentItem(item);
        m_pContents->scrollToItem(item);
    } else {
        const QSignalBlocker block(m_pContents);
        m_pContents->setCurrentItem(nullptr);
    }
    UpdateButtons();
}

void CHelpWindow::OnLink(const QUrl& url)
{
    HelpPageRef page;
    if (ParseHelpLink(url.toString().toStdString(), page))
        ShowPage(page);
}

void CHelpWindow::UpdateButtons()
{
    m_pBack->setEnabled(CanGoBack());
    m_pForward->setEnabled(CanGoForward());
}

QTreeWidgetItem* CHelpWindow::FindItem(const HelpPageRef& page) const
{
    // A page of the menu it was asked from; otherwise the first that shows
    // the same topic (a framework item stands in several menus).
    QTreeWidgetItem* pSameTopic = nullptr;
    const HelpTopic* pTopic = FindHelpTopic(page.nId, page.nMenu);
    std::function<QTreeWidgetItem*(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) -> QTreeWidgetItem* {
        if (item->data(0, kRoleHasPage).toBool()) {
            const HelpPageRef here = PageOf(item);
            if (here == page)
                return item;
            if (!pSameTopic && pTopic && FindHelpTopic(here.nId, here.nMenu) == pTopic)
                pSameTopic = item;
        }
        for (int i = 0; i < item->childCount(); ++i)
            if (QTreeWidgetItem* found = walk(item->child(i)))
                return found;
        return nullptr;
    };
    for (int i = 0; i < m_pContents->topLevelItemCount(); ++i)
        if (QTreeWidgetItem* found = walk(m_pContents->topLevelItem(i)))
            return found;
    return pSameTopic;
}

} // namespace qv
