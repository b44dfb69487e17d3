#include "platform/ScriptedInteraction.h"

namespace qv {

CScriptedInteraction::CScriptedInteraction() = default;
CScriptedInteraction::~CScriptedInteraction() = default;

bool CScriptedInteraction::TakeExpectation(const std::string& kind, const std::string& shown, Expectation& out,
                                           bool required)
{
    if (!m_queue.empty() && m_queue.front().kind == kind) {
        Expectation e = m_queue.front();
        if (!e.match.empty() && shown.find(e.match) == std::string::npos) {
            if (!required)
                return false; // an unqueued message box; the expectation waits for its own
            Fail("expected " + kind + " matching \"" + e.match + "\" but was shown \"" + shown + "\"");
            m_queue.pop_front();
            return false;
        }
        m_queue.pop_front();
        out = std::move(e);
        return true;
    }
    if (required) {
        std::string want = m_queue.empty() ? std::string("nothing")
                                           : m_queue.front().kind + " \"" + m_queue.front().match + "\"";
        Fail("unexpected " + kind + " \"" + shown + "\" (expected " + want + ")");
    }
    return false;
}

int CScriptedInteraction::MessageBox(const std::string& text, const std::string& caption, unsigned type)
{
    Expectation e;
    int answer;
    if (TakeExpectation("message", text, e, m_bStrictMessages)) {
        answer = e.button;
    } else {
        const unsigned buttons = type & MB_TYPEMASK;
        answer = (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) ? IDYES : IDOK;
    }
    Record({"message", caption, text, type, answer});
    return answer;
}

void CScriptedInteraction::SetStatusText(const std::string& text) { Record({"status", {}, text, 0, 0}); }

void CScriptedInteraction::SetWaitCursor(bool on) { Record({"wait", {}, on ? "on" : "off", 0, 0}); }

void CScriptedInteraction::Trace(std::string_view text) { Record({"trace", {}, std::string(text), 0, 0}); }

std::vector<std::string> CScriptedInteraction::Messages() const
{
    std::vector<std::string> out;
    for (const auto& e : m_transcript)
        if (e.kind == "message")
            out.push_back(e.text);
    return out;
}

std::string CScriptedInteraction::LastStatus() const
{
    for (auto it = m_transcript.rbegin(); it != m_transcript.rend(); ++it)
        if (it->kind == "status")
            return it->text;
    return {};
}

std::vector<std::string> CScriptedInteraction::Failures() const
{
    std::vector<std::string> out = m_failures;
    for (const auto& e : m_queue)
        out.push_back("expected " + e.kind + " \"" + e.match + "\" was never shown");
    return out;
}

} // namespace qv
