// The Qt log window (appends at the end, line breaks, closing frees it) and
// the Qt graph window (drawing styles, embedding in the TIN window), under
// the offscreen platform.
#include "qt/QtInteraction.h"
#include "qt/QtWindows.h"
#include "shell/LogWnd.h"

#include "QtTestApp.h"

#include <gtest/gtest.h>

#include <QAbstractSeries>
#include <QApplication>
#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QKeyEvent>
#include <QValueAxis>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QScatterSeries>
#include <QTextDocument>

#include <memory>
#include <vector>

using namespace qv;

namespace {

class LogAndGraphTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qvtest::QtTestApp();
        SetUi(&m_ui);
    }
    void TearDown() override { SetUi(nullptr); }
    CQtInteraction m_ui;
};

QPlainTextEdit* EditOf(const CLogWnd& log)
{
    auto* q = dynamic_cast<CQtLogWindow*>(log.Window());
    return q && q->Widget() ? q->Widget()->findChild<QPlainTextEdit*>() : nullptr;
}

} // namespace

TEST_F(LogAndGraphTest, AppendsGoAtTheEndWithoutRebuildingTheText)
{
    CLogWnd log;
    log.SetText("Matching exam\r\n");
    ASSERT_TRUE(log.Create()); // shows the text kept so far
    QPlainTextEdit* edit = EditOf(log);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->window()->windowTitle(), "Log Window");
    EXPECT_EQ(edit->toPlainText(), "Matching exam\n");

    struct Change {
        int at, removed, added;
    };
    std::vector<Change> changes;
    QObject::connect(edit->document(), &QTextDocument::contentsChange,
                     [&](int at, int removed, int added) { changes.push_back({at, removed, added}); });
    const std::vector<std::string> parts = {"row 1: 0.93", "\r", "\nrow 2: 0.88\n", "end"};
    std::string all = "Matching exam\r\n";
    for (const std::string& p : parts) {
        const int before = edit->document()->characterCount() - 1;
        log.AppendText(p);
        all += p;
        ASSERT_FALSE(changes.empty());
        // Only the new text was added, after what was shown.
        EXPECT_EQ(changes.back().at, before);
        EXPECT_EQ(changes.back().removed, 0);
    }
    EXPECT_EQ(log.GetText(), all);
    // Every break the program writes ("\r\n", even split between two appends) is one line break.
    EXPECT_EQ(edit->toPlainText(), "Matching exam\nrow 1: 0.93\nrow 2: 0.88\nend");
    // The window follows the end.
    EXPECT_EQ(edit->textCursor().position(), edit->document()->characterCount() - 1);

    log.SetText("");
    EXPECT_EQ(edit->toPlainText(), "");
}

TEST_F(LogAndGraphTest, TheUserTypesIntoTheTextAndAppendsStillGoAtTheEnd)
{
    CLogWnd log;
    ASSERT_TRUE(log.Create());
    log.AppendText("Matching exam\r\n");
    QPlainTextEdit* edit = EditOf(log);
    ASSERT_NE(edit, nullptr);
    EXPECT_FALSE(edit->isReadOnly());
    auto type = [edit](const QString& keys) {
        for (const QChar c : keys) {
            const int key = c == u'\n' ? int(Qt::Key_Return) : int(c.toUpper().unicode());
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, c == u'\n' ? QString("\r") : QString(c));
            QApplication::sendEvent(edit, &press);
        }
    };
    // A note after the first line (Enter stays in the text), then one at
    // the very start: a command's next append goes after everything.
    type("looks right\n");
    edit->moveCursor(QTextCursor::Start);
    type("A: ");
    log.AppendText("row 1: 0.93\r");
    log.AppendText("\nend");
    EXPECT_EQ(edit->toPlainText(), "A: Matching exam\nlooks right\nrow 1: 0.93\nend");
    // The kept text is the program's own.
    EXPECT_EQ(log.GetText(), "Matching exam\r\nrow 1: 0.93\r\nend");
}

TEST_F(LogAndGraphTest, TheTextFillsTheWindowAndClosingFreesIt)
{
    CLogWnd log;
    ASSERT_TRUE(log.Create());
    log.AppendText("some text\n");
    QPlainTextEdit* edit = EditOf(log);
    QWidget* window = edit->window();
    window->resize(700, 400);
    QApplication::processEvents();
    EXPECT_EQ(edit->geometry(), window->rect());
    window->resize(300, 150);
    QApplication::processEvents();
    EXPECT_EQ(edit->geometry(), window->rect());

    QPointer<QWidget> alive(window);
    window->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
    EXPECT_FALSE(log.IsWindowOpen());
    log.AppendText("after close");
    EXPECT_EQ(log.GetText(), "");
    EXPECT_EQ(log.Window()->GetText(), "");
}

TEST_F(LogAndGraphTest, GraphStylesAndEmbedding)
{
    auto graph = CreateGraphWindow();
    auto* q = dynamic_cast<CQtGraphWindow*>(graph.get());
    ASSERT_NE(q, nullptr);
    struct Case {
        long style;
        const char* series; // class of the series drawn
        Qt::PenStyle pen;
    } cases[] = {{0, "QLineSeries", Qt::SolidLine},     {2, "QLineSeries", Qt::DotLine},
                 {5, "QScatterSeries", Qt::SolidLine},  {8, "QAreaSeries", Qt::SolidLine},
                 {9, "QAreaSeries", Qt::SolidLine},     {6, "QLineSeries", Qt::SolidLine}};
    for (const Case& c : cases) {
        const int e = graph->AddElement();
        graph->SetElementColor(e, MakeColor(10, 20, 30));
        graph->SetElementStyle(e, c.style);
        for (int i = 0; i < 4; ++i)
            graph->AddPoint(e, i * 2.0, 1.0 + i);
    }
    graph->SetPlotAreaColor(MakeColor(255, 255, 255));
    graph->Update();
    const auto series = q->ChartView()->chart()->series();
    ASSERT_EQ(series.size(), static_cast<qsizetype>(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_STREQ(series[static_cast<qsizetype>(i)]->metaObject()->className(), cases[i].series) << cases[i].style;
        if (auto* line = qobject_cast<QLineSeries*>(series[static_cast<qsizetype>(i)])) {
            EXPECT_EQ(line->pen().style(), cases[i].pen);
            EXPECT_EQ(line->color(), QColor(10, 20, 30));
        }
    }
    // Bars: each as wide as the spacing of x (2), standing on zero.
    auto* bars = qobject_cast<QAreaSeries*>(series[3]);
    const QList<QPointF> top = bars->upperSeries()->points();
    ASSERT_EQ(top.size(), 16);
    EXPECT_EQ(top[0], QPointF(-1.0, 0.0));
    EXPECT_EQ(top[1], QPointF(-1.0, 1.0));
    EXPECT_EQ(top[2], QPointF(1.0, 1.0));
    // Steps: from each point level to the next x.
    auto* steps = qobject_cast<QLineSeries*>(series[5]);
    EXPECT_EQ(steps->count(), 7);
    EXPECT_EQ(steps->at(1), QPointF(2.0, 1.0));
    EXPECT_EQ(q->ChartView()->chart()->plotAreaBackgroundBrush().color(), QColor(255, 255, 255));

    // Embedded, it is a child covering the rectangle, no longer a window.
    QWidget host;
    host.resize(400, 300);
    q->EmbedIn(&host, QRect(0, 0, 400, 300));
    EXPECT_EQ(q->Widget()->parentWidget(), &host);
    EXPECT_FALSE(q->Widget()->isWindow());
    EXPECT_EQ(q->Widget()->geometry(), QRect(0, 0, 400, 300));
    EXPECT_EQ(q->Widget()->objectName(), "Data Graph");
}

TEST_F(LogAndGraphTest, ARedrawShowsOnlyTheNewAxes)
{
    auto graph = CreateGraphWindow();
    auto* q = dynamic_cast<CQtGraphWindow*>(graph.get());
    q->Widget()->resize(400, 300);
    q->Widget()->show();
    const int e = graph->AddElement();
    graph->AddPoint(e, 150.0, 3.0);
    graph->AddPoint(e, 200.0, 80.0);
    graph->Update();
    QApplication::processEvents();
    graph->Reset();
    const int f = graph->AddElement();
    graph->AddPoint(f, 0.0, 10.0);
    graph->AddPoint(f, 400.0, 250.0);
    graph->Update();
    QApplication::processEvents();
    // Two axes, showing the new ranges; no label of the old ones is left.
    const auto axes = q->ChartView()->chart()->axes();
    ASSERT_EQ(axes.size(), 2);
    for (QAbstractAxis* a : axes) {
        auto* v = qobject_cast<QValueAxis*>(a);
        ASSERT_NE(v, nullptr);
        if (a->orientation() == Qt::Horizontal)
            EXPECT_EQ(std::make_pair(v->min(), v->max()), std::make_pair(0.0, 400.0));
        else
            EXPECT_EQ(std::make_pair(v->min(), v->max()), std::make_pair(10.0, 250.0));
    }
    int nOldLabels = 0;
    for (QGraphicsItem* item : q->ChartView()->scene()->items())
        if (auto* text = dynamic_cast<QGraphicsTextItem*>(item); text && text->isVisible())
            nOldLabels += text->toPlainText() == "150.0" || text->toPlainText() == "80.0";
    EXPECT_EQ(nOldLabels, 0);
}
