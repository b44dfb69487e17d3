// The three read-out text parts that image windows fill and the main frame
// joins into one status pane.
#pragma once

#include <array>
#include <string>

namespace qv {

class CStatusPaneText {
public:
    static constexpr int kParts = 3;

    // The writable part i for 0 <= i < 3; nullptr for any other index.
    std::string* GetPaneTextBuffer(int i);
    const std::string* GetPaneTextBuffer(int i) const;

    // The non-empty parts appended one after the other, part 0 first, with no
    // separator.
    std::string Join() const;

private:
    std::array<std::string, kParts> m_szPaneText{};
};

} // namespace qv
