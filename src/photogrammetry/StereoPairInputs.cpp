// What the matchers can use of their inputs: the rules that "Inputs for
// matching" holds a matcher's answers to at OK (CheckMatchFields), and the
// column offset's rule at its prompt (ColumnOffsetRule), so that a value a
// matcher cannot use is refused where it is asked.

#include "photogrammetry/StereoPair.h"

#include "platform/CLocale.h"
#include "platform/Dialogs.h"
#include "platform/Interaction.h"
#include "tin/TinFileIo.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// The columns and rows of an image's header, read without a message; false
// when it cannot be read (LoadPair reports it after the dialog).
bool ImageSize(const std::string& strPath, std::int64_t* pCols, std::int64_t* pRows)
{
    // An empty path is refused before any header is opened, so the outputs are written only on
    // success.
    if (strPath.empty())
        return false;
    CErdasImage image;
    if (image.OpenHeader(strPath, false) < 0)
        return false;
    const CImageSize sz = image.GetSize();
    // A size below 1 on either axis counts as unreadable, so the callers only ever compare against
    // sizes of at least 1.
    if (sz.cx < 1 || sz.cy < 1)
        return false;
    *pCols = sz.cx;
    *pRows = sz.cy;
    return true;
}

// An upper limit as the shortest text (of six digits or more) that, typed
// back, is not above it; a size as read (six digits).
std::string Number(double v)
{
    // The precision grows from 6 to 16 significant digits until the printed text parses back to a
    // value not above v, so a limit the user copies from the message still passes a check of the
    // form s <= v. If no such precision is found, 17 digits are used.
    for (int nDigits = 6; nDigits < 17; ++nDigits) {
        std::string text = qv::FormatC("%.*g", nDigits, v);
        double typed = 0.0;
        if (qv::ParseDoubleC(text.c_str(), typed) && typed <= v)
            return text;
    }
    return qv::FormatC("%.17g", v);
}
// %g keeps six significant digits, so 1234567 shows as 1.23457e+06; it is used only for values
// that are reported, never typed back.
std::string Size(double v) { return qv::FormatC("%g", v); }

} // namespace

// Returns an empty string when every check that uUses selects passes, or when a check cannot be
// made. Otherwise it returns the message and sets *pFocusId to the id of the field to correct. The
// threshold and disparity checks run first and need no image; the size checks follow only when
// both headers can be read.
std::string CStereoPair::CheckMatchFields(const qv::CMatchInput& a, const std::string& strLeftOrn, unsigned uUses,
                                          int* pFocusId, std::uint64_t nAreaNodeBytes)
{
    // Every refusal goes through here, so a message never leaves without its field id.
    auto refuse = [&](int nId, std::string text) {
        *pFocusId = nId;
        return text;
    };
    // Written as !(x < 1) so that a NaN threshold is refused as well.
    if ((uUses & kCorrelationThreshold) && !(a.m_dMatchThreshold < 1.0))
        return refuse(1015, "A correlation is at most 1: the Match Threshold must be below 1!");
    if ((uUses & kDisparityRange) && a.m_nMaxDisparity < 1)
        return refuse(1014, "The maximum disparity must be at least 1!");
    const bool bSizes = (uUses & (kUsesWindow | kAreaGrid | kPixelGrid | kRowStretchWindow | kGroundGridWindow)) != 0;
    std::int64_t lc = 0, lr = 0, rc = 0, rr = 0;
    // Without a size-using bit, or without both image sizes, every remaining check is skipped and
    // the answers are accepted.
    if (!bSizes || !ImageSize(a.m_strLeftImage, &lc, &lr) || !ImageSize(a.m_strRightImage, &rc, &rr))
        return {};
    const std::int64_t W = a.m_nTargetWidth, H = a.m_nTargetHeight;
    if (uUses & kUsesWindow) {
        // The window must fit the smaller image on each axis. When both sides are too large, the
        // width field (1010) takes the focus.
        const std::int64_t nCols = std::min(lc, rc), nRows = std::min(lr, rr);
        if (W > nCols || H > nRows)
            return refuse(W > nCols ? 1010 : 1011,
                          "The target window must fit in both images: a width of at most " + std::to_string(nCols)
                              + " and a height of at most " + std::to_string(nRows) + "!");
    }
    if (uUses & kGroundGridWindow) {
        // Room for a window w: 2 (w / 2) <= size - 2 margin.
        const std::int64_t m = kGroundGridEdgeMargin;
        // This gives the largest odd w with 2 (w / 2) <= size - 2m. For example, a room of 40
        // gives 41, since 41 / 2 = 20 and 2 * 20 = 40. A negative room gives -1, so every window
        // is refused.
        auto largest = [&](std::int64_t size) { return size - 2 * m < 0 ? std::int64_t(-1) : (size - 2 * m) / 2 * 2 + 1; };
        const std::int64_t w = largest(std::min(lc, rc)), h = largest(std::min(lr, rr));
        if (W > w || H > h) {
            const std::string margin = std::to_string(m) + " pixels off their edges";
            // A limit below 3 on either axis gets the message that the photos themselves are too
            // small, not a width and height to type.
            if (w < 3 || h < 3)
                return refuse(W > w ? 1010 : 1011,
                              "The photos are too small to match: the matching keeps " + margin + "!");
            return refuse(W > w ? 1010 : 1011, "The target window must leave room in both photos, which keep "
                                                   + margin + ": a width of at most " + std::to_string(w)
                                                   + " and a height of at most " + std::to_string(h) + "!");
        }
    }
    if (uUses & kRowStretchWindow) {
        // The half window kept off both ends of the rows; the offset 0 leaves
        // the most columns.
        auto leaves = [&](std::int64_t w) {
            // The sizes are clamped to INT_MAX for the int parameters. The offset is 0 and the
            // output pointer is null, so only the yes-or-no answer is used.
            return ComputeDPStretch(static_cast<int>(std::min<std::int64_t>(lc, INT_MAX)),
                                    static_cast<int>(std::min<std::int64_t>(rc, INT_MAX)), 0, nullptr,
                                    static_cast<int>(w / 2));
        };
        if (!leaves(W)) {
            std::int64_t w = std::min<std::int64_t>(W, std::min(lc, rc));
            // Walks down from the smaller of W and the narrower image until a width leaves
            // columns. It stops at 1 even when 1 also fails, so the message may offer 1. Each step
            // costs one ComputeDPStretch call.
            while (w > 1 && !leaves(w))
                --w;
            return refuse(1010, "The target window leaves no columns of the rows to match: a width of at most "
                                    + std::to_string(w) + "!");
        }
    }
    if (uUses & kPixelGrid) {
        // The spacing is the grid's step in pixels.
        const double dMax = static_cast<double>(std::max(lc, lr));
        // Only the left image's larger side bounds the step. A spacing is refused from that side
        // plus one pixel up.
        if (a.m_dGroundSpacing >= dMax + 1.0)
            return refuse(1012, "The ground spacing is the grid's step in pixels here, at most " + Number(dMax)
                                    + ": the left image is " + std::to_string(lc) + " x " + std::to_string(lr)
                                    + " pixels!");
    }
    if (uUses & kAreaGrid) {
        CAerialPhoto left;
        // An orientation that cannot be loaded skips the ground checks rather than refusing the
        // answers.
        if (left.LoadOrientation(strLeftOrn) != 1)
            return {};
        const double gx = left.m_dGroundPixelX, gy = left.m_dGroundPixelY, s = a.m_dGroundSpacing;
        // The negated comparisons also treat NaN pixel sizes or a NaN spacing as unusable.
        if (!(gx > 0.0) || !(gy > 0.0) || !std::isfinite(gx) || !std::isfinite(gy) || !(s > 0.0))
            return {};   // GridSteps says so in the run
        // The left image's extent on the ground. For example, 1000 columns at 0.5 units a pixel
        // give a width of 500.
        const double dWidth = static_cast<double>(lc) * gx, dHeight = static_cast<double>(lr) * gy;
        const double dMax = std::max(dWidth, dHeight);
        if (!(s <= dMax))
            return refuse(1012, "The ground spacing must be at most " + Number(dMax) + ": the left image is "
                                    + Size(dWidth) + " x " + Size(dHeight) + " on the ground!");
        // The nodes the matchers visit: VisitAreaGrid's rows keep the row
        // band off the image's ends, Relaxation's rows do not (the larger
        // count, counted here); each node holds the matcher's bytes.
        const double nCols = std::trunc((static_cast<double>(lc) - static_cast<double>(W)) / (s / gx) + 1.0);
        const double nRows = std::trunc((static_cast<double>(lr) - static_cast<double>(H)) / (s / gy) + 1.0);
        // The byte count per node comes from the caller, so each matcher's own record size is the
        // one checked.
        if (!tinio::GridNodesFit(nCols, nRows, nAreaNodeBytes))
            return refuse(1012, tinio::kMsgNoMemoryForPoints);
    }
    return {};
}

// The typed value is truncated toward zero before the inclusive comparison, so 2.9 counts as 2 and
// -0.5 as 0. When lo > hi, every value is refused.
qv::CValueRule CStereoPair::OffsetRangeRule(std::int64_t lo, std::int64_t hi, const std::string& strWhy)
{
    return qv::ValueRule(
        [lo, hi](double v) {
            const double t = std::trunc(v);
            return t >= static_cast<double>(lo) && t <= static_cast<double>(hi);
        },
        "Please enter an integer between " + std::to_string(lo) + " and " + std::to_string(hi) + ": " + strWhy);
}

qv::CValueRule CStereoPair::ColumnOffsetRule() const
{
    // A missing photo counts as 0 columns, which turns the range into 1..-1 and refuses
    // everything. For example, images 1000 and 800 wide allow -999..799.
    const std::int64_t lc = m_pLeftPhoto ? m_pLeftPhoto->m_image.GetSize().cx : 0;
    const std::int64_t rc = m_pRightPhoto ? m_pRightPhoto->m_image.GetSize().cx : 0;
    return OffsetRangeRule(1 - lc, rc - 1, "a left column plus the column offset must fall in the right image.");
}

qv::CValueRule CStereoPair::IterativeOffsetRule() const
{
    const std::int64_t lc = m_pLeftPhoto ? m_pLeftPhoto->m_image.GetSize().cx : 0;
    const std::int64_t rc = m_pRightPhoto ? m_pRightPhoto->m_image.GetSize().cx : 0;
    // The range is the intersection of three limits: the image columns, the disparity bound R
    // (exclusive) and the 16-bit range. The reason names the disparity bound first whenever it
    // binds. For example, R 64 with 1000-column images gives -63..63.
    const std::int64_t R = m_nSearchRange, k16 = 32767;
    const std::int64_t lo = std::max({1 - lc, 1 - R, -k16}), hi = std::min({rc - 1, R - 1, k16});
    std::string why = "a left column plus the column offset must fall in the right image.";
    if (lo == 1 - R || hi == R - 1)
        why = "Max Disparity (" + std::to_string(R) + ") bounds the disparities, the column offset's among them.";
    else if (lo == -k16 || hi == k16)
        why = "the disparities are held in 16 bits.";
    return OffsetRangeRule(lo, hi, why);
}

qv::CValueRule CStereoPair::RowOffsetRule(int nMargin) const
{
    // Unlike the other rules, the sizes are held as int here, which is what ComputeDPStretch
    // takes.
    const int lc = m_pLeftPhoto ? m_pLeftPhoto->m_image.GetSize().cx : 0;
    const int rc = m_pRightPhoto ? m_pRightPhoto->m_image.GetSize().cx : 0;
    auto leaves = [&](std::int64_t o) { return ComputeDPStretch(lc, rc, static_cast<int>(o), nullptr, nMargin); };
    // The offsets that leave columns form one run around 0 (the most
    // columns); none when 0 leaves none.
    std::int64_t lo = 0, hi = -1;
    // The run is widened one offset at a time in each direction, within -lc and rc. Each step
    // costs one ComputeDPStretch call, and the search relies on the offsets forming a single run.
    if (leaves(0)) {
        lo = hi = 0;
        while (lo > -std::int64_t(lc) && leaves(lo - 1))
            --lo;
        while (hi < std::int64_t(rc) && leaves(hi + 1))
            ++hi;
    }
    return OffsetRangeRule(lo, hi, "the column offset must leave columns of the rows to match.");
}

std::optional<int> CStereoPair::AskColumnOffsetOrPreset(const std::string& strPrompt, double dPreset,
                                                        const qv::CValueRule& rule)
{
    // The value is checked against the rule again, and one the rule refuses gives nullopt rather
    // than an offset.
    const double v = qv::AskValueOrPreset(strPrompt, dPreset, rule);
    if (!rule.Takes(v))
        return std::nullopt;
    return qv::TruncateToInt(v);
}

std::optional<int> CStereoPair::AskColumnOffsetOrPreset(const std::string& strPrompt, double dPreset) const
{
    return AskColumnOffsetOrPreset(strPrompt, dPreset, ColumnOffsetRule());
}

std::optional<int> CStereoPair::AskColumnOffset(const qv::CValueRule& rule)
{
    double dOffset = -10.0;
    // A false return from AskValue gives nullopt; otherwise the entered value is truncated to int.
    if (!qv::AskValue("Please input a value.", dOffset, rule))
        return std::nullopt;
    return qv::TruncateToInt(dOffset);
}

std::optional<int> CStereoPair::AskColumnOffset() const { return AskColumnOffset(ColumnOffsetRule()); }

int CStereoPair::NoMatchFound()
{
    qv::AfxMessageBox(kMsgNoMatchFound, qv::MB_ICONEXCLAMATION);
    // Returns -5 so that a caller can return this result directly as its own.
    return -5;
}

std::string CStereoPair::SharedAreaNodeRefusal(double bx, double by, double p, double s, bool bOverlapAsked)
{
    // A spacing that is not positive, or not finite, is left for other checks and gives no refusal
    // here.
    if (!(s > 0.0) || !std::isfinite(s))
        return {};
    double box[4];
    SharedAreaBox(bx, by, p, box);
    const double w = box[2] - box[0], h = box[3] - box[1];
    // Refused only when one axis of the shared box holds no whole spacing. For example, a box of
    // 300 x 120 with s 150 gives 2 and 0 steps, so the limit offered is min(w, h) = 120.
    if (std::trunc(w / s) >= 1.0 && std::trunc(h / s) >= 1.0)
        return {};
    const std::string area = "the area the two photos share at the overlap " + Size(p) + " is " + Size(w) + " x "
                             + Size(h) + ", and the ground spacing " + Size(s) + " lays out no grid node in it!";
    // The flag chooses which field the message asks the user to change.
    if (bOverlapAsked)
        return "Please enter a larger overlap: " + area;
    return "The ground spacing must be at most " + Number(std::min(w, h)) + ": " + area;
}
