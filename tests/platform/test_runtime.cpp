/*
 * Tests the platform runtime through the scripted UI backend, which CScriptedUiGuard installs for
 * one scope and which records message boxes, log, plot, window and status events as a transcript.
 * The clock and random sources can be replaced by test functions, and an empty function restores
 * the default. FormatElapsedTime and ShowElapsedTime turn seconds into text, and SRand, Rand and
 * CRandSequence produce repeatable sequences. Windows made from the backend must stay usable after
 * the guard ends.
 */
#include "platform/Runtime.h"
#include "platform/ScriptedInteraction.h"

#include <gtest/gtest.h>

#include <set>

using namespace qv;

TEST(ElapsedTime, FormatsHoursMinutesSecondsWithoutDays)
{
    EXPECT_EQ(FormatElapsedTime(3 * 60 + 7), "Total hrs: 00 mins: 03, secs: 07");
    // Days are dropped, so 25 hours shows as 01 hours; a negative count shows as all zeros.
    EXPECT_EQ(FormatElapsedTime(25 * 3600), "Total hrs: 01 mins: 00, secs: 00");
    EXPECT_EQ(FormatElapsedTime(23 * 3600 + 59 * 60 + 59), "Total hrs: 23 mins: 59, secs: 59");
    EXPECT_EQ(FormatElapsedTime(-5), "Total hrs: 00 mins: 00, secs: 00");
}

TEST(ElapsedTime, TimedRunWithAFixedClockShowsAPlainBox)
{
    CScriptedUiGuard g;
    std::int64_t now = 1000;
    // now is captured by reference, so adding 187 (3 min 7 s) moves the clock without resetting
    // it.
    SetClock([&now] { return now; });
    const std::int64_t start = CurrentTime();
    now += 187;
    ShowElapsedTime(start, CurrentTime());
    // An empty function restores the real clock, which must no longer return the fixed value.
    SetClock({});
    EXPECT_GT(CurrentTime(), 1600000000);
    ASSERT_EQ(g->Transcript().size(), 1u);
    EXPECT_EQ(g->Transcript()[0].text, "Total hrs: 00 mins: 03, secs: 07");
    EXPECT_EQ(g->Transcript()[0].type, MB_OK);
}

TEST(Random, SeededSequenceRepeatsAndStaysInRange)
{
    SRand(1);
    std::vector<int> first;
    for (int i = 0; i < 1000; ++i) {
        const int r = Rand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, QV_RAND_MAX);
        first.push_back(r);
    }
    SRand(1);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(Rand(), first[static_cast<size_t>(i)]);
    // The generator covers its range, not a few values.
    EXPECT_GT(std::set<int>(first.begin(), first.end()).size(), 900u);

    int k = 0;
    // k counts the calls, so the source returns 0, 1, 2 and Rand passes its values through
    // unchanged.
    SetRandSource([&k] { return k++ % 3; });
    EXPECT_EQ(Rand(), 0);
    EXPECT_EQ(Rand(), 1);
    // After the source is cleared, reseeding gives back the seeded sequence.
    SetRandSource({});
    SRand(1);
    EXPECT_EQ(Rand(), first[0]);
}

TEST(Random, PrivateSequenceRepeatsTheSeededOneWithoutDisturbingIt)
{
    SRand(55);
    std::vector<int> seeded;
    for (int i = 0; i < 300; ++i)
        seeded.push_back(Rand());
    // The program generator half way through its own sequence, and replaced.
    SRand(7);
    const int nNext7 = Rand();
    SRand(7);
    CRandSequence seq(55);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(seq.Next(), seeded[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(Rand(), nNext7);
    // A replaced source does not reach a CRandSequence, which keeps its own seeded state.
    SetRandSource([] { return 0; });
    CRandSequence seq2(55);
    EXPECT_EQ(seq2.Next(), seeded[0]);
    SetRandSource({});
}

TEST(Windows, ScriptedWindowsRecordTheirCallsAndOutliveTheBackendSafely)
{
    // Declared outside the guard's scope so that the calls at the end reach windows whose backend
    // is gone.
    std::unique_ptr<ILogWindow> log;
    std::unique_ptr<IGraphWindow> graph;
    {
        CScriptedUiGuard g;
        log = CreateLogWindow();
        log->AppendText("first\n");
        log->AppendText("second");
        EXPECT_EQ(log->GetText(), "first\nsecond");
        log->SetText("");
        EXPECT_EQ(log->GetText(), "");

        graph = CreateGraphWindow();
        ASSERT_NE(graph, nullptr);
        const int e = graph->AddElement();
        graph->SetElementColor(e, MakeColor(255, 0, 0));
        graph->SetElementStyle(e, 1);
        for (int i = 0; i < 256; ++i)
            graph->AddPoint(e, i, i * 2.0);
        graph->AddPoint(7, 0, 0); // no such element: ignored
        graph->Update();

        auto img = CreateImageWindow("Left Photo");
        EXPECT_TRUE(img->IsOpen());
        img->Close();
        EXPECT_FALSE(img->IsOpen());

        std::vector<std::string> plots;
        // The 256 points show up as one update event carrying their count, not one event per
        // point.
        for (const auto& ev : g->EventsOf("plot"))
            plots.push_back(ev.text);
        EXPECT_EQ(plots, (std::vector<std::string>{"add element 0", "element 0 color 0x0000ff", "element 0 style 1",
                                                    "update points: 256"}));
        const auto logs = g->EventsOf("log");
        ASSERT_EQ(logs.size(), 3u);
        EXPECT_EQ(logs[1].text, "second");
        const auto windows = g->EventsOf("window");
        ASSERT_EQ(windows.size(), 4u);
        EXPECT_EQ(windows[2].title, "Left Photo");
        EXPECT_EQ(windows[3].text, "close");
    }
    log->AppendText("after the backend is gone");
    graph->Reset();
    EXPECT_EQ(graph->GetElementCount(), 0);
}

TEST(StatusParts, ReachTheBackendForSlotsZeroToTwoOnly)
{
    CScriptedUiGuard g;
    // Only slot 1 is recorded; 3 and -1 are dropped, and an event's type holds its slot.
    SetStatusPart(1, "(col: 3, row: 4)");
    SetStatusPart(3, "ignored");
    SetStatusPart(-1, "ignored");
    const auto parts = g->EventsOf("statuspart");
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].type, 1u);
}
