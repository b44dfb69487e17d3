#include "qt/QtWindows.h"

#include <QChart>
#include <QChartView>
#include <QColor>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QScatterSeries>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

QColor ToColor(unsigned long c) { return QColor(int(qv::ColorRed(c)), int(qv::ColorGreen(c)), int(qv::ColorBlue(c))); }

QWidget* MakeTopLevel(QWidget* owner, const QString& title, QSize size)
{
    auto* w = new QWidget(owner, Qt::Window);
    w->setWindowTitle(title);
    w->resize(size);
    return w;
}

} // namespace

CQtLogWindow::CQtLogWindow(QWidget* owner)
{
    m_window = MakeTopLevel(owner, "Log Window", QSize(546, 284));
    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_edit = new QPlainTextEdit(m_window);
    m_edit->setObjectName("log_1015");
    m_edit->setReadOnly(true);
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(m_edit);
    m_window->show();
    m_bVisible = true;
}

CQtLogWindow::~CQtLogWindow() { delete m_window.data(); }

void CQtLogWindow::ShowText()
{
    if (!m_window)
        return;
    m_edit->setPlainText(QString::fromStdString(m_strLog));
    m_edit->moveCursor(QTextCursor::End);
}

int CQtLogWindow::SetText(const std::string& text)
{
    CLogWindowModel::SetText(text);
    ShowText();
    return 1;
}

int CQtLogWindow::AppendText(const std::string& text)
{
    CLogWindowModel::AppendText(text);
    ShowText();
    return 1;
}

void CQtLogWindow::Show(bool bShow)
{
    CLogWindowModel::Show(bShow);
    if (m_window)
        m_window->setVisible(bShow);
}

CQtGraphWindow::CQtGraphWindow(QWidget* owner)
{
    m_window = MakeTopLevel(owner, "Data Graph", QSize(640, 420));
    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new QChartView(new QChart(), m_window);
    m_view->setObjectName("graph");
    m_view->chart()->legend()->hide();
    layout->addWidget(m_view);
}

CQtGraphWindow::~CQtGraphWindow() { delete m_window.data(); }

void CQtGraphWindow::Update()
{
    CGraphModel::Update();
    if (!m_window)
        return;
    QChart* chart = m_view->chart();
    chart->removeAllSeries();
    for (QAbstractAxis* a : chart->axes())
        chart->removeAxis(a);
    chart->setPlotAreaBackgroundBrush(ToColor(m_nPlotAreaColor));
    chart->setPlotAreaBackgroundVisible(true);
    double x0 = std::numeric_limits<double>::max(), x1 = -x0, y0 = x0, y1 = -x0;
    auto* ax = new QValueAxis;
    auto* ay = new QValueAxis;
    chart->addAxis(ax, Qt::AlignBottom);
    chart->addAxis(ay, Qt::AlignLeft);
    for (const auto& e : m_elements) {
        QXYSeries* s = e.nStyle == 0 ? static_cast<QXYSeries*>(new QLineSeries)
                                     : static_cast<QXYSeries*>(new QScatterSeries);
        s->setColor(ToColor(e.nColor));
        if (auto* sc = qobject_cast<QScatterSeries*>(s))
            sc->setMarkerSize(4.0);
        QList<QPointF> pts;
        pts.reserve(static_cast<qsizetype>(e.xy.size() / 2));
        for (size_t i = 0; i + 1 < e.xy.size(); i += 2) {
            pts.append(QPointF(e.xy[i], e.xy[i + 1]));
            x0 = std::min(x0, e.xy[i]);
            x1 = std::max(x1, e.xy[i]);
            y0 = std::min(y0, e.xy[i + 1]);
            y1 = std::max(y1, e.xy[i + 1]);
        }
        s->replace(pts);
        chart->addSeries(s);
        s->attachAxis(ax);
        s->attachAxis(ay);
    }
    if (x0 <= x1) {
        ax->setRange(x0, x1 > x0 ? x1 : x0 + 1.0);
        ay->setRange(y0, y1 > y0 ? y1 : y0 + 1.0);
    }
    m_window->show();
    m_bVisible = true;
}

void CQtGraphWindow::Show(bool bShow)
{
    CGraphModel::Show(bShow);
    if (m_window)
        m_window->setVisible(bShow);
}

CQtImageWindow::CQtImageWindow(const std::string& title, QWidget* owner) : CImageWindowModel(title)
{
    m_window = MakeTopLevel(owner, QString::fromStdString(title), QSize(320, 240));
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
    CImageWindowModel::Close();
    if (m_window)
        m_window->close();
}
