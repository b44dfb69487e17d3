/*
 * Qt widgets behind the seam's log, graph and image window handles. Each class builds its widget
 * in its constructor and holds it in a QPointer, so a widget deleted on close reads as null,
 * IsOpen turns false and later calls skip it. The log, graph and image window classes pass each
 * call to their model base first and then to the widget if it still exists. The log window
 * converts line breaks and appends at the end of the shown text, while the graph rebuilds every
 * chart series from the model's elements on each Update. The image windows share PlaceWindowFrame,
 * FramePlaceOf and RaiseWindow for placing and stacking their frames.
 */
#include "qt/QtWindows.h"

#include "qt/DibViewWidget.h"

#include <QApplication>
#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QColor>
#include <QLineSeries>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QScatterSeries>
#include <QTextCursor>
#include <QTextDocument>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr const char* kGraphName = "Data Graph";

// The channels come from the packed value; the alpha stays opaque.
QColor ToColor(unsigned long c) { return QColor(int(qv::ColorRed(c)), int(qv::ColorGreen(c)), int(qv::ColorBlue(c))); }

QWidget* MakeTopLevel(QWidget* owner, const QString& title, QSize size)
{
    // Qt::Window makes the widget a window of its own although owner is its parent, so deleting
    // the owner still deletes it.
    auto* w = new QWidget(owner, Qt::Window);
    w->setWindowTitle(title);
    w->resize(size);
    return w;
}

} // namespace

CQtLogWindow::CQtLogWindow(QWidget* owner)
{
    m_window = MakeTopLevel(owner, "Log Window", QSize(546, 284));
    // Closing deletes the widget, which nulls m_window, so SetText and AppendText do nothing
    // afterwards.
    m_window->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_edit = new QPlainTextEdit(m_window);
    m_edit->setObjectName("log_1015");
    // The user may type into the text (to annotate a trace, or to copy a
    // part of it); the program's appends still go to its end.
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    // With undo off, the appended log text builds up no undo history.
    m_edit->setUndoRedoEnabled(false);
    layout->addWidget(m_edit);
    // The user closed the window: its text goes with it.
    QObject::connect(m_window, &QObject::destroyed, [this] {
        m_strLog.clear();
        m_strLog.shrink_to_fit();
        m_edit = nullptr;
    });
    m_window->show();
    m_bVisible = true;
}

CQtLogWindow::~CQtLogWindow()
{
    if (m_window) {
        // Without this, deleting the window would run the lambda while this object is itself being
        // destroyed.
        QObject::disconnect(m_window, &QObject::destroyed, nullptr, nullptr);
        delete m_window.data();
    }
}

void CQtLogWindow::InsertAtEnd(const std::string& text)
{
    if (!m_window || !m_edit || text.empty())
        return;
    // A break split between two appends is one break only while nothing was
    // typed in between.
    if (m_edit->document()->characterCount() != m_nShownChars)
        m_bPendingCr = false;
    QString shown;
    shown.reserve(static_cast<qsizetype>(text.size()));
    const QString in = QString::fromStdString(text);
    for (qsizetype i = 0; i < in.size(); ++i) {
        const QChar c = in[i];
        // Example: appending "a\r" shows "a" and a break and sets the flag; appending "\nb" next
        // skips the '\n', so the result is "a", one break, "b".
        if (c == u'\n' && m_bPendingCr) { // the second half of a "\r\n" split between two appends
            m_bPendingCr = false;
            continue;
        }
        m_bPendingCr = false;
        // A lone '\r' becomes '\n'; in "\r\n" within one text, the '\n' is stepped over.
        if (c == u'\r') {
            shown += u'\n';
            if (i + 1 < in.size() && in[i + 1] == u'\n')
                ++i;
            else if (i + 1 == in.size())
                m_bPendingCr = true;
        } else {
            shown += c;
        }
    }
    // The insert uses a cursor of its own, so it goes to the end wherever the user's caret is.
    QTextCursor cursor(m_edit->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(shown);
    // This is recorded after the insert so that the next append can detect typing.
    m_nShownChars = m_edit->document()->characterCount();
    // The view follows the end, which also moves the user's caret there.
    m_edit->moveCursor(QTextCursor::End);
    m_edit->ensureCursorVisible();
}

int CQtLogWindow::SetText(const std::string& text)
{
    if (!m_window)
        return 1; // closed: nothing is kept
    // The model keeps the text even though the widget is rebuilt below.
    CLogWindowModel::SetText(text);
    if (m_edit) {
        m_edit->clear();
        // This is cleared after clear() so a leading '\n' in the new text is not dropped as the
        // tail of an old "\r\n".
        m_bPendingCr = false;
        InsertAtEnd(text);
    }
    return 1;
}

int CQtLogWindow::AppendText(const std::string& text)
{
    if (!m_window)
        return 1;
    CLogWindowModel::AppendText(text);
    InsertAtEnd(text);
    return 1;
}

void CQtLogWindow::Show(bool bShow)
{
    CLogWindowModel::Show(bShow);
    if (m_window)
        m_window->setVisible(bShow);
}

void CQtLogWindow::ShowMinimized()
{
    CLogWindowModel::ShowMinimized();
    if (m_window)
        m_window->showMinimized();
}

// The graph window does not delete itself on close, so closing only hides it and the chart, axes
// and m_window survive.
CQtGraphWindow::CQtGraphWindow(QWidget* owner)
{
    m_window = MakeTopLevel(owner, QString::fromUtf8(kGraphName), QSize(640, 420));
    m_window->setObjectName(QString::fromUtf8(kGraphName));
    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The view takes the chart, and the chart owns the axes added to it.
    m_view = new QChartView(new QChart(), m_window);
    m_view->setObjectName("graph");
    m_view->chart()->legend()->hide();
    m_axisX = new QValueAxis;
    m_axisY = new QValueAxis;
    m_view->chart()->addAxis(m_axisX, Qt::AlignBottom);
    m_view->chart()->addAxis(m_axisY, Qt::AlignLeft);
    layout->addWidget(m_view);
}

CQtGraphWindow::~CQtGraphWindow() { delete m_window.data(); }

void CQtGraphWindow::EmbedIn(QWidget* parent, const QRect& rect)
{
    if (!m_window)
        return;
    // setParent hides a widget, so visibility is read first; m_bVisible also counts a window that
    // Update has shown.
    const bool bVisible = m_window->isVisible() || m_bVisible;
    // Qt::Widget drops the window flag, which makes it a plain child.
    m_window->setParent(parent, Qt::Widget);
    m_window->setGeometry(rect);
    m_window->setVisible(bVisible);
}

namespace {

// The pen of a line style.
Qt::PenStyle LinePenStyle(long style)
{
    switch (style) {
    case 1: return Qt::DashLine;
    case 2: return Qt::DotLine;
    case 3: return Qt::DashDotLine;
    case 4: return Qt::DashDotDotLine;
    // Style 0 and any unlisted style give a solid line.
    default: return Qt::SolidLine;
    }
}

// The closest spacing of distinct x values (1 when there is none).
double BarWidth(const std::vector<double>& xy)
{
    std::vector<double> xs;
    xs.reserve(xy.size() / 2);
    // xy holds x,y pairs; an odd trailing value is ignored.
    for (size_t i = 0; i + 1 < xy.size(); i += 2)
        xs.push_back(xy[i]);
    std::sort(xs.begin(), xs.end());
    double w = std::numeric_limits<double>::infinity();
    // Equal x values are skipped. Example: x {3,1,2,2} sorts to {1,2,2,3}, the gaps are 1, 0
    // (skipped) and 1, so the width is 1. With one point, or all x equal, w stays infinite and 1
    // is returned.
    for (size_t i = 1; i < xs.size(); ++i)
        if (xs[i] > xs[i - 1])
            w = std::min(w, xs[i] - xs[i - 1]);
    return std::isfinite(w) ? w : 1.0;
}

struct CAxisRange {
    // The bounds start inverted (+inf/-inf), so the range stays Empty until one finite point is
    // added.
    double x0 = std::numeric_limits<double>::infinity(), x1 = -x0, y0 = x0, y1 = -x0;
    void Add(double x, double y)
    {
        // A NaN or infinite coordinate would make the axis range unusable, so such points leave
        // the bounds unchanged.
        if (!std::isfinite(x) || !std::isfinite(y))
            return;
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    bool Empty() const { return x0 > x1; }
};

} // namespace

void CQtGraphWindow::Update()
{
    // The model updates first; the chart is then rebuilt from its elements.
    CGraphModel::Update();
    if (!m_window)
        return;
    QChart* chart = m_view->chart();
    // removeAllSeries deletes the previous series, so each Update starts from an empty chart.
    chart->removeAllSeries();
    chart->setPlotAreaBackgroundBrush(ToColor(m_nPlotAreaColor));
    chart->setPlotAreaBackgroundVisible(true);
    // The axes stay; only their ranges follow the points.
    QValueAxis* ax = m_axisX;
    QValueAxis* ay = m_axisY;
    CAxisRange range;
    // A series must be in the chart before it can attach the chart's axes.
    auto attach = [&](QAbstractSeries* series) {
        chart->addSeries(series);
        series->attachAxis(ax);
        series->attachAxis(ay);
    };
    for (const auto& e : m_elements) {
        const QColor color = ToColor(e.nColor);
        QList<QPointF> pts;
        pts.reserve(static_cast<qsizetype>(e.xy.size() / 2));
        for (size_t i = 0; i + 1 < e.xy.size(); i += 2)
            pts.append(QPointF(e.xy[i], e.xy[i + 1]));
        // Each point becomes an outline from zero up to y and back, filled down to a baseline at
        // zero.
        if (e.nStyle == 8 || e.nStyle == 9) {
            // Bars (or sticks) standing on zero.
            const double half = e.nStyle == 8 ? BarWidth(e.xy) / 2.0 : 0.0;
            auto* upper = new QLineSeries;
            auto* lower = new QLineSeries;
            QList<QPointF> top, base;
            for (const QPointF& p : pts) {
                top << QPointF(p.x() - half, 0.0) << QPointF(p.x() - half, p.y()) << QPointF(p.x() + half, p.y())
                    << QPointF(p.x() + half, 0.0);
                range.Add(p.x() - half, p.y());
                // Adding y 0 keeps the zero baseline inside the y range.
                range.Add(p.x() + half, 0.0);
            }
            base.reserve(top.size());
            for (const QPointF& p : top)
                base << QPointF(p.x(), 0.0);
            upper->replace(top);
            lower->replace(base);
            auto* area = new QAreaSeries(upper, lower);
            upper->setParent(area); // the area series does not own its lines
            lower->setParent(area);
            QPen pen(color);
            pen.setWidth(1);
            area->setPen(pen);
            QColor fill = color;
            // Bars are translucent; sticks have no width, so only their opaque outline shows.
            fill.setAlpha(e.nStyle == 8 ? 110 : 255);
            area->setBrush(fill);
            attach(area);
            continue;
        }
        for (const QPointF& p : pts)
            range.Add(p.x(), p.y());
        if (e.nStyle == 5) {
            auto* s = new QScatterSeries;
            s->setColor(color);
            s->setBorderColor(color);
            s->setMarkerSize(4.0);
            s->replace(pts);
            attach(s);
            continue;
        }
        auto* s = new QLineSeries;
        // A horizontal run to each next x, then a vertical rise. Example: (0,1),(1,3),(2,2)
        // becomes (0,1),(1,1),(1,3),(2,3),(2,2).
        if (e.nStyle == 6) {
            QList<QPointF> steps;
            for (qsizetype i = 0; i < pts.size(); ++i) {
                if (i > 0)
                    steps << QPointF(pts[i].x(), pts[i - 1].y());
                steps << pts[i];
            }
            pts = steps;
        }
        QPen pen(color);
        pen.setWidth(1);
        // Steps (6) map to the solid default here.
        pen.setStyle(LinePenStyle(e.nStyle));
        s->setPen(pen);
        s->replace(pts);
        attach(s);
    }
    // With no finite point, the axes keep their previous ranges.
    if (!range.Empty()) {
        // A flat range is widened by 1: the single point (3,7) gives x 3..4 and y 7..8.
        ax->setRange(range.x0, range.x1 > range.x0 ? range.x1 : range.x0 + 1.0);
        ay->setRange(range.y0, range.y1 > range.y0 ? range.y1 : range.y0 + 1.0);
    }
    // Every Update shows the window, even one that the user closed.
    m_window->show();
    m_bVisible = true;
}

void CQtGraphWindow::Show(bool bShow)
{
    CGraphModel::Show(bShow);
    if (m_window)
        m_window->setVisible(bShow);
}

void PlaceWindowFrame(QWidget* pWindow, const qv::CFramePlace& place)
{
    if (!pWindow)
        return;
    // Never smaller than the window's minimum size (a document window's
    // title bar, frame and its view's scroll bars): the style would paint
    // over a smaller frame and the first drag would make it jump. A child
    // window grown so is moved up and left as far as it then reaches beyond
    // its parent's area, but not past the area's top-left corner; a place
    // asked beyond the area's right or lower edge (the area scrolls to it)
    // is kept as far as the grown window reaches no further than asked.
    const QSize asked(std::max(place.cx, 1), std::max(place.cy, 1));
    const QSize size = asked.expandedTo(pWindow->minimumSizeHint()).expandedTo(pWindow->minimumSize());
    QPoint at(place.x, place.y);
    // Only a child inside a visible parent is clamped; a top-level window goes where it was asked.
    if (const QWidget* pParent = pWindow->parentWidget(); pParent && !pWindow->isWindow() && pParent->isVisible()) {
        const int nRight = std::max(pParent->width(), at.x() + asked.width());
        const int nBottom = std::max(pParent->height(), at.y() + asked.height());
        // Example: parent 800x600, asked (700,500) 200x100, minimum 300x150. nRight = max(800,900)
        // = 900, so x = min(700,600) = 600. nBottom = max(600,600) = 600, so y = min(500,450) =
        // 450.
        at.setX(std::max(std::min(at.x(), nRight - size.width()), 0));
        at.setY(std::max(std::min(at.y(), nBottom - size.height()), 0));
    }
    pWindow->move(at);
    pWindow->resize(size);
    // The window is shown before it is raised, so the raise applies to a visible window.
    pWindow->show();
    RaiseWindow(pWindow);
}

qv::CFramePlace FramePlaceOf(const QWidget* pWindow)
{
    // A null window gives a default-constructed place.
    if (!pWindow)
        return {};
    return qv::CFramePlace{pWindow->x(), pWindow->y(), pWindow->width(), pWindow->height()};
}

void RaiseWindow(QWidget* pWindow)
{
    if (!pWindow)
        return;
    pWindow->raise();
    auto* pChild = qobject_cast<QMdiSubWindow*>(pWindow);
    const QMdiArea* pArea = pChild ? pChild->mdiArea() : nullptr;
    // A window outside an MDI area, or one that stays on top itself, is only raised.
    if (!pArea || pChild->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        return;
    // Bottom to top, so the windows on top keep their order among themselves.
    for (QMdiSubWindow* pOther : pArea->subWindowList(QMdiArea::StackingOrder))
        if (pOther != pChild && !pOther->isHidden() && pOther->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            pOther->raise();
}

void CQtImageWindow::PlaceFrame(const qv::CFramePlace& place)
{
    // The model records the place; the widget then follows it if it still exists.
    CImageWindowModel::PlaceFrame(place);
    PlaceWindowFrame(m_window.data(), place);
}

void CQtImageFrame::PlaceFrame(const qv::CFramePlace& place)
{
    // The asked place is kept, so GetFramePlace still answers after the frame is closed.
    m_place = place;
    PlaceWindowFrame(m_window.data(), place);
}

qv::CFramePlace CQtImageWindow::GetShownFramePlace() const
{
    // The shown place while open; once closed, the last place the model recorded.
    return m_window ? FramePlaceOf(m_window.data()) : GetFramePlace();
}

qv::CFramePlace CQtImageFrame::GetShownFramePlace() const
{
    return m_window ? FramePlaceOf(m_window.data()) : m_place;
}

CQtImageWindow::CQtImageWindow(const std::string& title, QWidget* owner) : CImageWindowModel(title)
{
    m_window = MakeTopLevel(owner, QString::fromStdString(title), QSize(320, 240));
    // Closing deletes the window, which nulls m_window, so IsOpen turns false.
    m_window->setAttribute(Qt::WA_DeleteOnClose);
    m_window->show();
}

CQtImageWindow::~CQtImageWindow() { delete m_window.data(); }

void CQtImageWindow::SetTitle(const std::string& title)
{
    CImageWindowModel::SetTitle(title);
    if (m_window)
        m_window->setWindowTitle(QString::fromStdString(title));
}

void CQtImageWindow::Invalidate()
{
    CImageWindowModel::Invalidate();
    if (m_window)
        m_window->update();
}

void CQtImageWindow::Close()
{
    // close() deletes the widget through WA_DeleteOnClose.
    CImageWindowModel::Close();
    if (m_window)
        m_window->close();
}

// ---------------------------------------------------------------------------

// The frame: its document, and the image view over it.
class CQtImageFrame::CFrame : public QWidget {
public:
    // The document is created in the initializer list, so it exists before the view that is given
    // a reference to it at 424.
    CFrame(const std::string& title, QWidget* owner) : QWidget(owner, Qt::Window), m_doc(std::make_unique<qv::CDibDoc>())
    {
        setAttribute(Qt::WA_DeleteOnClose);
        m_doc->OnNewDocument();
        m_doc->SetTitle(title);
        setWindowTitle(QString::fromStdString(title));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_view = new qv::CImageViewWidget(*m_doc, this);
        layout->addWidget(m_view);
        resize(480, 360);
        show();
    }
    // The view goes before the document it shows.
    ~CFrame() override { delete m_view; }
    qv::CDibDoc& Doc() { return *m_doc; }
    qv::CImageViewWidget& View() { return *m_view; }

private:
    std::unique_ptr<qv::CDibDoc> m_doc;
    qv::CImageViewWidget* m_view = nullptr;
};

// The frame is shown at once and belongs to its owner as a Qt child.
CQtImageFrame::CQtImageFrame(const std::string& title, QWidget* owner) : m_window(new CFrame(title, owner)) {}

CQtImageFrame::~CQtImageFrame() { delete m_window.data(); }

// m_window only ever receives a CFrame, in the constructor, so the cast holds; the result is null
// once the frame is closed.
CQtImageFrame::CFrame* CQtImageFrame::Frame() const { return static_cast<CFrame*>(m_window.data()); }

void CQtImageFrame::SetTitle(const std::string& title)
{
    if (CFrame* f = Frame()) {
        f->Doc().SetTitle(title);
        f->setWindowTitle(QString::fromStdString(title));
    }
}

std::string CQtImageFrame::GetTitle() const { return Frame() ? Frame()->Doc().GetTitle() : std::string(); }

void CQtImageFrame::Invalidate()
{
    if (CFrame* f = Frame())
        f->View().viewport()->update();
}

// Closing deletes the frame and, with it, its document and view.
void CQtImageFrame::Close()
{
    if (m_window)
        m_window->close();
}

std::vector<const qv::CDibDoc*> CQtImageFrame::OpenDocuments()
{
    std::vector<const qv::CDibDoc*> docs;
    // Hidden frames are skipped.
    for (QWidget* pWidget : QApplication::topLevelWidgets())
        if (auto* pFrame = dynamic_cast<CFrame*>(pWidget); pFrame && pFrame->isVisible())
            docs.push_back(&pFrame->Doc());
    return docs;
}

qv::CDibDoc* CQtImageFrame::GetDibDoc() { return Frame() ? &Frame()->Doc() : nullptr; }

qv::CDibView* CQtImageFrame::GetDibView() { return Frame() ? &Frame()->View().Model() : nullptr; }
