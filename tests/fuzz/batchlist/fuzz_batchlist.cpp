// Feeds arbitrary bytes to the batch list reader of TIN > Filter (Batch).
// The pairs are the list's white-space separated names taken two by two, in
// order, whole (no length limit), a last name without partner dropped.
#include "commands/TinCreation.h"
#include "FuzzSupport.h"

#include <string>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = qvfuzz::ScratchPath(".txt");
    Require(qvfuzz::WriteFile(path, data, size));
    std::vector<std::pair<std::string, std::string>> pairs;
    Require(qv::ReadBatchPairs(path, pairs));

    // The names as the C locale's white space separates them.
    std::vector<std::string> names;
    std::string name;
    for (std::size_t i = 0; i <= size; ++i) {
        const bool blank = i == size || data[i] == ' ' || (data[i] >= '\t' && data[i] <= '\r');
        if (!blank) {
            name += char(data[i]);
        } else if (!name.empty()) {
            names.push_back(name);
            name.clear();
        }
    }
    Require(pairs.size() == names.size() / 2);
    for (std::size_t k = 0; k < pairs.size(); ++k)
        Require(pairs[k].first == names[2 * k] && pairs[k].second == names[2 * k + 1]);
    return 0;
}
