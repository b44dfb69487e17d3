// The help window: the program's user guide, with its contents on the left
// and the page on the right. The pages come from the help registry
// (shell/HelpTopics.h); the window only shows them.
#pragma once

#include "shell/HelpTopics.h"

#include <QWidget>

#include <vector>

class QTextBrowser;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QUrl;

namespace qv {

class CHelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit CHelpWindow(QWidget* parent = nullptr);

    // Shows the page, brings the window to the front (restored when it was
    // minimised, raised and active) and remembers the page for Back.
    void ShowPage(const HelpPageRef& page);
    const HelpPageRef& CurrentPage() const { return m_history[m_nPos]; }

    void Back();
    void Forward();
    bool CanGoBack() const { return m_nPos > 0; }
    bool CanGoForward() const { return m_nPos + 1 < m_history.size(); }

    QTextBrowser* Browser() const { return m_pBrowser; }
    QTreeWidget* Contents() const { return m_pContents; }

private:
    void Display(const HelpPageRef& page);
    void OnLink(const QUrl& url);
    void UpdateButtons();
    QTreeWidgetItem* FindItem(const HelpPageRef& page) const;

    QTreeWidget* m_pContents;
    QTextBrowser* m_pBrowser;
    QToolButton* m_pBack;
    QToolButton* m_pForward;
    std::vector<HelpPageRef> m_history{HelpPageRef{}};
    std::size_t m_nPos = 0;
};

} // namespace qv
