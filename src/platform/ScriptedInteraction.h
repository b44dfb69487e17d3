// The scripted backend: answers interactions from a queue of expectations and
// records everything shown, so that commands run end to end in tests.
#pragma once

#include "platform/Interaction.h"

#include <deque>
#include <string>
#include <vector>

namespace qv {

// One thing shown to the user, as recorded in the transcript.
struct ShownEvent {
    std::string kind;    // "message", "status", "wait", "trace", ...
    std::string title;   // caption or dialog title
    std::string text;    // message text, status text, "on"/"off" for the wait cursor
    unsigned type = 0;   // message-box type bits
    int answer = 0;      // what the script answered
};

// One expected interaction: its kind, a text it must contain (title or
// message; empty matches any) and the answer to give.
struct Expectation {
    std::string kind;
    std::string match;
    int button = IDOK;
};

class CScriptedInteraction : public IInteraction {
public:
    CScriptedInteraction();
    ~CScriptedInteraction() override;

    // Queues the answer for the next interaction of this kind.
    void Expect(Expectation e) { m_queue.push_back(std::move(e)); }
    void ExpectMessage(const std::string& match, int button = IDOK) { Expect({"message", match, button}); }

    // Message boxes that nobody queued are answered with OK (or Yes) and
    // recorded; set strict to count them as failures instead.
    void SetStrictMessages(bool strict) { m_bStrictMessages = strict; }

    const std::vector<ShownEvent>& Transcript() const { return m_transcript; }
    // Texts of every message box shown, in order.
    std::vector<std::string> Messages() const;
    // The last status text, empty when none was set.
    std::string LastStatus() const;
    // Unexpected or mismatched interactions, and expectations never used.
    std::vector<std::string> Failures() const;
    bool QueueEmpty() const { return m_queue.empty(); }

    int MessageBox(const std::string& text, const std::string& caption, unsigned type) override;
    void SetStatusText(const std::string& text) override;
    void SetWaitCursor(bool on) override;
    void Trace(std::string_view text) override;

protected:
    // Takes the front expectation when it is of this kind; records a failure
    // naming what was shown otherwise. Returns false when nothing matched.
    bool TakeExpectation(const std::string& kind, const std::string& shown, Expectation& out, bool required);
    void Record(ShownEvent e) { m_transcript.push_back(std::move(e)); }
    void Fail(std::string what) { m_failures.push_back(std::move(what)); }

private:
    std::deque<Expectation> m_queue;
    std::vector<ShownEvent> m_transcript;
    std::vector<std::string> m_failures;
    bool m_bStrictMessages = false;
};

// Installs a scripted backend for the life of the guard.
class CScriptedUiGuard {
public:
    CScriptedUiGuard() { SetUi(&m_ui); }
    ~CScriptedUiGuard() { SetUi(nullptr); }
    CScriptedInteraction& ui() { return m_ui; }
    CScriptedInteraction* operator->() { return &m_ui; }

private:
    CScriptedInteraction m_ui;
};

} // namespace qv
