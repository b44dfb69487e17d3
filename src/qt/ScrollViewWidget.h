// A scroll area rendering a toolkit-free scrolling view (CScrollView): the
// scroll bars follow the view's scroll area and position, the user's
// scrolling goes back to the view, the view learns the client size, and the
// view's repaint requests reach the viewport.
#pragma once

#include "dib/ScrollView.h"

#include <QAbstractScrollArea>

namespace qv {

class CScrollViewWidget : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit CScrollViewWidget(QWidget* parent = nullptr);
    ~CScrollViewWidget() override;

protected:
    // Connects the view (which must outlive the connection; the destructor
    // of the derived widget calls Detach).
    void Attach(CScrollView& view);
    void Detach();
    // The scroll bars follow the view.
    void SyncScrollBars();
    // The logical rectangle (drawing coordinates) of a viewport rectangle.
    PaintRect LogicalRect(const QRect& r) const;

    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    // The new client size; the default tells the view.
    virtual void OnClientSize(int cx, int cy);

    CScrollView* m_pScrollView = nullptr;

private:
    bool m_bSyncing = false;
};

} // namespace qv
