/*
 * Gives bounds-checked access to the three status text parts and concatenates them in order; an
 * out-of-range index yields nullptr.
 */
#include "shell/StatusPaneText.h"

namespace qv {

std::string* CStatusPaneText::GetPaneTextBuffer(int i)
{
    return (i >= 0 && i < kParts) ? &m_szPaneText[static_cast<std::size_t>(i)] : nullptr;
}

const std::string* CStatusPaneText::GetPaneTextBuffer(int i) const
{
    return (i >= 0 && i < kParts) ? &m_szPaneText[static_cast<std::size_t>(i)] : nullptr;
}

std::string CStatusPaneText::Join() const
{
    std::string text;
    for (const std::string& part : m_szPaneText)
        text += part;
    return text;
}

} // namespace qv
