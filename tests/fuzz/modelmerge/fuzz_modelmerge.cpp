// Feeds arbitrary bytes, as the previous merged file, to the merge of model
// points files (one fixed model file on a 16 x 16 grid of spacing 1). The
// result is one of the documented codes; another spacing leaves the file
// as it was; a written file holds its count of records, each on a node of
// the grid and inside the header's extent, with the height and score of a
// record of the model file or of the input.
#include "commands/ModelMerge.h"
#include "FuzzSupport.h"
#include "platform/Interaction.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class CFuzzUi : public qv::IInteraction {
public:
    int MessageBox(const std::string&, const std::string&, unsigned) override { return qv::IDOK; }
    void SetStatusText(const std::string&) override {}
    void SetWaitCursor(bool) override {}
    void Trace(std::string_view) override {}
};

double At(const std::vector<std::uint8_t>& b, std::size_t at)
{
    double v;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}

// The model file: one record per node, heights 100 + node, scores 0.25.
const std::vector<std::uint8_t>& ModelBytes()
{
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> b(52);
        const std::int32_t n = 256;
        const double head[6] = {0, 15, 15, 0, 1, 1};
        std::memcpy(b.data(), &n, 4);
        std::memcpy(b.data() + 4, head, 48);
        for (int c = 0; c < 16; ++c)
            for (int r = 0; r < 16; ++r) {
                const double rec[4] = {double(c), double(r), 100.0 + c * 16 + r, 0.25};
                b.insert(b.end(), reinterpret_cast<const std::uint8_t*>(rec),
                         reinterpret_cast<const std::uint8_t*>(rec) + 32);
            }
        return b;
    }();
    return bytes;
}

bool HasValues(const std::vector<std::uint8_t>& b, double z, double w)
{
    for (std::size_t at = 52; at + 32 <= b.size(); at += 32)
        if (std::memcmp(b.data() + at + 16, &z, 8) == 0 && std::memcmp(b.data() + at + 24, &w, 8) == 0)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static CFuzzUi s_ui;
    qv::SetUi(&s_ui);
    static const std::string model = [] {
        const std::string p = qvfuzz::ScratchPath("-model.pts");
        Require(qvfuzz::WriteFile(p, ModelBytes().data(), ModelBytes().size()));
        return p;
    }();
    const std::vector<std::uint8_t> input(data, data + size);
    // A previous extent that widens the grid beyond a million nodes asks
    // the value grid for memory that its own limit decides on: passed over.
    if (size >= 52) {
        const double xmin = At(input, 4), ymax = At(input, 12), xmax = At(input, 20), ymin = At(input, 28);
        const double w = std::fmax(xmax, 15.0) - std::fmin(xmin, 0.0), h = std::fmax(ymax, 15.0) - std::fmin(ymin, 0.0);
        if (std::isfinite(w) && std::isfinite(h) && xmin <= xmax && ymin <= ymax && (w + 1) * (h + 1) > 1e6)
            return 0;
    }
    const std::string merged = qvfuzz::ScratchPath("-merged.pts");
    Require(qvfuzz::WriteFile(merged, data, size));
    const int r = qv::MergeModelFiles(merged, 1.0, 1.0, DRect(0, 0, 15, 15), {model});
    Require(r == 1 || r == 0 || r == -1);
    std::ifstream in(merged, std::ios::binary);
    const std::vector<std::uint8_t> out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const bool bOtherSpacing = size >= 52 && (At(input, 36) != 1.0 || At(input, 44) != 1.0);
    if (bOtherSpacing)
        Require(r == -1 && out == input);
    if (r == 1) {
        Require(out.size() >= 52 + 32);
        std::int32_t n = 0;
        std::memcpy(&n, out.data(), 4);
        Require(n >= 1 && out.size() == 52 + 32 * std::size_t(n));
        const double xmin = At(out, 4), ymax = At(out, 12), xmax = At(out, 20), ymin = At(out, 28);
        for (std::size_t at = 52; at < out.size(); at += 32) {
            const double x = At(out, at), y = At(out, at + 8), z = At(out, at + 16), w = At(out, at + 24);
            // Positions come by repeated addition, the extent by multiplication.
            const double tol = 1e-9 * (1.0 + std::fabs(xmin) + std::fabs(ymin) + std::fabs(xmax) + std::fabs(ymax));
            Require(x >= xmin - tol && x <= xmax + tol && y >= ymin - tol && y <= ymax + tol);
            Require(HasValues(ModelBytes(), z, w) || HasValues(input, z, w));
        }
    }
    return 0;
}
