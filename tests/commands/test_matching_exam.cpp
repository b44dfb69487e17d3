// The matching exam and the segments profile: the exam's window places
// (the photos below the patches as tall as those stand), its patches against
// numpy's slice of the raster, the labelled pairs, the failures that stop it
// or leave its windows; the segments profile's marks against numpy's second
// differences on rasters with known steps (bytes and floats), its two
// curves, an image without row 960, an existing graph.
#include "CommandTestSupport.h"

#include "commands/MatchingExam.h"
#include "dib/Dib.h"
#include "dib/DibDoc.h"
#include "dib/DibView.h"
#include "photogrammetry/StereoPair.h"

#include "TestBed.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace qvtest;

namespace qv {
// A window place in failure messages: "x,y cx x cy".
static void PrintTo(const CFramePlace& p, std::ostream* os)
{
    *os << p.x << "," << p.y << " " << p.cx << " x " << p.cy;
}
} // namespace qv

namespace {

// A byte image of random texture with its orientation file ("<stem>.ORN",
// a photo of the test bed's block).
std::string WriteTexturedImage(CCommandFixture& fx, const std::string& stem, int cols, int rows, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> bytes(std::size_t(cols) * std::size_t(rows));
    for (std::uint8_t& b : bytes)
        b = static_cast<std::uint8_t>(rng() % 256);
    const std::string path = fx.File(stem + ".lan");
    EXPECT_TRUE(WriteLanBytes(path, bytes, cols, rows));
    static const CTestBed bed;
    EXPECT_TRUE(bed.WriteOrientation(0, fx.File(stem + ".ORN"), path));
    return path;
}

qv::Expectation MatchInputs(const std::string& left, const std::string& right)
{
    return {"dialog", "Inputs for matching", qv::IDOK, {{"Left Image:", left}, {"Right Image:", right}}};
}

std::vector<std::string> Messages(const std::vector<qv::ShownEvent>& events)
{
    std::vector<std::string> out;
    for (const qv::ShownEvent& e : events)
        if (e.kind == "message")
            out.push_back(e.text);
    return out;
}

// The 8-bit bitmap of a window's document, top row first.
std::vector<std::uint8_t> DocPixels(qv::CDibDoc* pDoc, int* pCols, int* pRows)
{
    std::vector<std::uint8_t> out;
    const std::uint8_t* dib = pDoc ? pDoc->GetDib() : nullptr;
    if (!dib)
        return out;
    *pCols = qv::DibWidth(dib);
    *pRows = std::abs(qv::DibHeight(dib));
    const bool bBottomUp = qv::DibHeight(dib) > 0;
    for (int r = 0; r < *pRows; ++r)
        for (int c = 0; c < *pCols; ++c) {
            std::uint8_t p[3] = {};
            EXPECT_EQ(qv::DibGetPixel(dib, c, bBottomUp ? *pRows - 1 - r : r, p), 1);
            out.push_back(p[0]);
        }
    return out;
}

// numpy's slice [30:51, 20:41] of band 0 of a byte LAN file, as text.
std::string NumpyPatch(const Scratch& dir, const std::string& lan)
{
    const ProcessResult pr = RunPython(dir, R"(
import sys, numpy as np
raw = open(sys.argv[1], 'rb').read()
cols = int.from_bytes(raw[16:20], 'little'); rows = int.from_bytes(raw[20:24], 'little')
img = np.frombuffer(raw[128:128 + cols * rows], np.uint8).reshape(rows, cols)
p = img[30:51, 20:41]
print(p.shape[1], p.shape[0], ' '.join(str(v) for v in p.ravel()))
)",
                                       {lan});
    EXPECT_EQ(pr.exitCode, 0) << pr.output;
    return pr.output;
}

// The patch window's bitmap as NumpyPatch prints it: the bitmap is as wide
// as the patch rounded up to a multiple of 4, its padding columns 0.
std::string PatchText(qv::CDibDoc* pDoc, int nPatchCols)
{
    int cols = 0, rows = 0;
    const std::vector<std::uint8_t> px = DocPixels(pDoc, &cols, &rows);
    EXPECT_EQ(cols, (nPatchCols + 3) / 4 * 4);
    std::ostringstream os;
    os << nPatchCols << ' ' << rows;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const std::uint8_t v = px[std::size_t(r) * std::size_t(cols) + std::size_t(c)];
            if (c < nPatchCols)
                os << ' ' << int(v);
            else
                EXPECT_EQ(v, 0) << "padding column " << c;
        }
    os << '\n';
    return os.str();
}

} // namespace

TEST(MatchingExam, WindowPlacesInTheClientArea)
{
    const qv::CExamPlaces p = qv::ExamWindowPlaces(1280, 1024);
    EXPECT_EQ(p.leftPhoto, (qv::CFramePlace{10, 160, 426, 512}));
    EXPECT_EQ(p.rightPhoto, (qv::CFramePlace{446, 160, 426, 512}));
    EXPECT_EQ(p.leftPatch, (qv::CFramePlace{20, 10, 320, 100}));
    EXPECT_EQ(p.rightPatch, (qv::CFramePlace{446, 10, 320, 100}));
    // Whole-number division drops the remainder.
    const qv::CExamPlaces q = qv::ExamWindowPlaces(1366, 769);
    EXPECT_EQ(q.rightPhoto, (qv::CFramePlace{475, 160, 455, 384}));
    EXPECT_EQ(q.leftPatch.cx, 341);

    // Client areas too small for the places above (a main window at a
    // display scale of 2, a small main window): every window stands within
    // the area, moved up or left and shrunk only as far as needed. Below 48
    // pixels of width the right patch and the right photo are moved left.
    const struct {
        int W, H;
        qv::CFramePlace leftPatch, rightPatch, leftPhoto, rightPhoto;
    } small[] = {
        {790, 300, {20, 10, 197, 100}, {283, 10, 197, 100}, {10, 150, 263, 150}, {283, 150, 263, 150}},
        {400, 150, {20, 10, 100, 100}, {153, 10, 100, 100}, {10, 75, 133, 75}, {153, 75, 133, 75}},
        {60, 40, {20, 0, 15, 40}, {40, 0, 15, 40}, {10, 20, 20, 20}, {40, 20, 20, 20}},
        {30, 40, {20, 0, 7, 40}, {23, 0, 7, 40}, {10, 20, 10, 20}, {20, 20, 10, 20}},
    };
    for (const auto& c : small) {
        SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H));
        const qv::CExamPlaces e = qv::ExamWindowPlaces(c.W, c.H);
        EXPECT_EQ(e.leftPatch, c.leftPatch);
        EXPECT_EQ(e.rightPatch, c.rightPatch);
        EXPECT_EQ(e.leftPhoto, c.leftPhoto);
        EXPECT_EQ(e.rightPhoto, c.rightPhoto);
    }
}

// Patch windows that stand taller than asked (a backend keeps a window at
// least at its minimum size): the photos move down to stand 10 pixels below
// them, as tall as before where the area has room, else down to its lower
// edge, and 1 pixel high below the area where the patches reach its edge
// (the area scrolls); the patches keep their places, and patches that end
// 10 pixels or more above the photos leave the photos where they were.
TEST(MatchingExam, PhotoPlacesBelowPatchesTallerThanAsked)
{
    const struct {
        int W, H, nPatchesBottom;
        qv::CFramePlace leftPhoto, rightPhoto;
    } cases[] = {
        {1280, 1024, 150, {10, 160, 426, 512}, {446, 160, 426, 512}},
        {1280, 1024, 151, {10, 161, 426, 512}, {446, 161, 426, 512}},
        {1024, 649, 188, {10, 198, 341, 324}, {361, 198, 341, 324}},
        {792, 397, 188, {10, 198, 264, 198}, {284, 198, 264, 198}},
        {800, 400, 300, {10, 310, 266, 90}, {286, 310, 266, 90}},
        {800, 400, 389, {10, 399, 266, 1}, {286, 399, 266, 1}},
        {800, 400, 450, {10, 460, 266, 1}, {286, 460, 266, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H) + ", patches down to " +
                     std::to_string(c.nPatchesBottom));
        const qv::CExamPlaces asked = qv::ExamWindowPlaces(c.W, c.H);
        const qv::CExamPlaces e = qv::ExamWindowPlaces(c.W, c.H, {.nPatchesBottom = c.nPatchesBottom});
        EXPECT_EQ(e.leftPatch, asked.leftPatch);
        EXPECT_EQ(e.rightPatch, asked.rightPatch);
        EXPECT_EQ(e.leftPhoto, c.leftPhoto);
        EXPECT_EQ(e.rightPhoto, c.rightPhoto);
    }
}

// Left windows that stand wider than asked: the right patch and the right
// photo move right to stand 10 pixels beside the left patch and the left
// photo, as wide as before (beyond the area's right edge where they must);
// left windows that end 10 pixels or more before them leave them where
// they were.
TEST(MatchingExam, RightWindowsStandBesideLeftWindowsWiderThanAsked)
{
    const struct {
        int W, H;
        qv::CExamShown shown;
        int nRightPatchX, nRightPhotoX;
    } cases[] = {
        {1280, 1024, {0, 436, 436}, 446, 446},
        {1280, 1024, {0, 437, 437}, 447, 447},
        {556, 330, {188, 228, 218}, 238, 228},
        {556, 330, {188, 600, 560}, 610, 570},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H) + ", left windows to " +
                     std::to_string(c.shown.nLeftPatchRight) + " and " + std::to_string(c.shown.nLeftPhotoRight));
        const qv::CExamPlaces asked = qv::ExamWindowPlaces(c.W, c.H, {.nPatchesBottom = c.shown.nPatchesBottom});
        const qv::CExamPlaces e = qv::ExamWindowPlaces(c.W, c.H, c.shown);
        EXPECT_EQ(e.leftPatch, asked.leftPatch);
        EXPECT_EQ(e.leftPhoto, asked.leftPhoto);
        EXPECT_EQ(e.rightPatch, (qv::CFramePlace{c.nRightPatchX, asked.rightPatch.y, asked.rightPatch.cx,
                                                 asked.rightPatch.cy}));
        EXPECT_EQ(e.rightPhoto, (qv::CFramePlace{c.nRightPhotoX, asked.rightPhoto.y, asked.rightPhoto.cx,
                                                 asked.rightPhoto.cy}));
    }
}

// The pair loaded and owned by the view's stereo pair, four windows titled
// and placed, the patches equal to numpy's slice, three pairs labelled 0, 1
// and 2 in both photos, the right photo's read-out in part 1.
TEST(MatchingExam, OpensFourWindowsAndLabelsThePairs)
{
    CCommandFixture fx;
    const std::string left = WriteTexturedImage(fx, "127epi_part", 64, 56, 1);
    const std::string right = WriteTexturedImage(fx, "128epi_part", 64, 56, 2);
    const std::string pairs =
        fx.TextFile("pairs.txt", "0, 10.0, 12.0, 10.5, 8.0, 0.9\n1, 20.0, 30.0, 20.0, 25.5, 0.8\n"
                                 "2, 40.0, 50.0, 41.0, 44.0, 0.7\n");
    fx.Ui().SetClientArea(1280, 1024);
    // The presets are the bare sample names, found in the current folder.
    fx.Ui().ExpectDialog("Inputs for matching");
    fx.Ui().ExpectFile("Please choose an match point pair file", pairs);
    ASSERT_EQ(fx.Run(32806), qv::ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
    EXPECT_TRUE(Messages(fx.CommandEvents()).empty());
    const qv::ShownEvent* dlg = fx.Ui().LastDialog();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->Field("Left Image:"), "127epi_part.lan");
    EXPECT_EQ(dlg->Field("Right Image:"), "128epi_part.lan");
    EXPECT_EQ(dlg->Field("Max Disparity:"), "5");
    EXPECT_EQ(dlg->Field("Target Window Width:"), "21");

    qv::CQuorvaneView& v = fx.View();
    EXPECT_TRUE(v.m_stereo.m_bOwnPhotos);
    ASSERT_TRUE(v.m_stereo.m_pLeftPhoto.IsOwned());
    EXPECT_EQ(v.m_stereo.m_nSearchRange, 5);
    EXPECT_EQ(v.m_stereo.m_dMatchThresh, 0.0);
    EXPECT_EQ(v.m_stereo.m_nWinWidth, 21);
    ASSERT_NE(v.m_pLogWnd, nullptr);
    EXPECT_EQ(v.m_pLogWnd->GetText(), "Hello\nVelkin");

    const qv::CExamPlaces places = qv::ExamWindowPlaces(1280, 1024);
    struct Win {
        const qv::CImageWindowRef* ref;
        const char* title;
        qv::CFramePlace place;
    };
    for (const Win& w : {Win{&v.m_pLeftView, "Left Photo", places.leftPhoto},
                         Win{&v.m_pRightView, "Right Photo", places.rightPhoto},
                         Win{&v.m_pLeftPatchView, "Left Sub-Photo", places.leftPatch},
                         Win{&v.m_pRightPatchView, "Right Sub-Photo", places.rightPatch}}) {
        SCOPED_TRACE(w.title);
        ASSERT_TRUE(*w.ref);
        EXPECT_EQ(w.ref->Window()->GetTitle(), w.title);
        EXPECT_EQ(w.ref->Window()->GetFramePlace(), w.place);
    }
    EXPECT_EQ(v.m_pRightView.View()->m_nPaneSlot, 1);
    EXPECT_EQ(v.m_pLeftView.View()->m_nPaneSlot, 0);
    EXPECT_TRUE(v.m_pLeftView.View()->m_bShowMarkers);
    EXPECT_TRUE(v.m_pRightView.View()->m_bShowMarkers);

    for (const auto& [ref, lan] : {std::pair{&v.m_pLeftPatchView, left}, std::pair{&v.m_pRightPatchView, right}}) {
        EXPECT_EQ(PatchText(ref->Doc(), 21), NumpyPatch(fx.Dir(), lan)) << lan;
    }

    const std::vector<double> leftXY{12, 10, 30, 20, 50, 40}, rightXY{8, 10.5, 25.5, 20, 44, 41};
    for (const auto& [ref, xy] : {std::pair{&v.m_pLeftView, leftXY}, std::pair{&v.m_pRightView, rightXY}}) {
        const qv::CDibDoc* doc = ref->Doc();
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->m_pointXY, xy);
        ASSERT_EQ(doc->m_labels.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(doc->m_labels[i].text, std::to_string(i));
            EXPECT_EQ(doc->m_labels[i].x, xy[2 * i]);
            EXPECT_EQ(doc->m_labels[i].y, xy[2 * i + 1]);
        }
    }
}

// Windows kept at least 208 x 178 pixels (a document window's title bar,
// frame and scroll bars in the program): in a client area of 792 x 397 the
// patch windows, grown to that size, stand in their places; the photos
// stand 10 pixels below them, a third of the area wide and half its height
// high, so that no window covers another's title bar. Without a left patch
// window the photos stand below the right one. In a low area (683 x 290, a
// 1366 x 768 screen at scale 2; 556 x 150, lower than a patch window) the
// windows, kept at that least size, still stand below and beside each other
// and reach beyond the area, which scrolls to them, never up over the
// patches; in a narrow one (556 x 330, a main window of 560 x 420) the
// right windows stand beside the left ones as wide as they have grown.
TEST(MatchingExam, PhotosStandBelowPatchWindowsKeptAtTheirLeastSize)
{
    const struct {
        const char* what;
        int W, H;
        int nLeftCols; // of the left image: 20 or fewer, no left patch
        qv::CFramePlace leftPatch, rightPatch, leftPhoto, rightPhoto;
    } cases[] = {
        {"both patches", 792, 397, 64, {20, 10, 208, 178}, {284, 10, 208, 178}, {10, 198, 264, 198},
         {284, 198, 264, 198}},
        {"no left patch", 792, 397, 16, {}, {284, 10, 208, 178}, {10, 198, 264, 198}, {284, 198, 264, 198}},
        {"low area", 683, 290, 64, {20, 10, 208, 178}, {247, 10, 208, 178}, {10, 198, 227, 178},
         {247, 198, 227, 178}},
        {"area lower than a patch", 556, 150, 64, {20, 10, 208, 178}, {238, 10, 208, 178}, {10, 198, 208, 178},
         {228, 198, 208, 178}},
        {"narrow area", 556, 330, 64, {20, 10, 208, 178}, {238, 10, 208, 178}, {10, 198, 208, 178},
         {228, 198, 208, 178}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CCommandFixture fx;
        WriteTexturedImage(fx, "127epi_part", c.nLeftCols, 56, 1);
        WriteTexturedImage(fx, "128epi_part", 64, 56, 2);
        fx.Ui().SetClientArea(c.W, c.H);
        fx.Ui().SetLeastFrameSize(208, 178);
        fx.Ui().ExpectDialog("Inputs for matching");
        fx.Ui().ExpectFile("Please choose an match point pair file", "", qv::IDCANCEL);
        ASSERT_EQ(fx.Run(32806), qv::ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        qv::CQuorvaneView& v = fx.View();
        auto shown = [](const qv::CImageWindowRef& w) {
            return w.Window() ? w.Window()->GetShownFramePlace() : qv::CFramePlace{};
        };
        EXPECT_EQ(shown(v.m_pLeftPatchView), c.leftPatch);
        EXPECT_EQ(shown(v.m_pRightPatchView), c.rightPatch);
        EXPECT_EQ(shown(v.m_pLeftView), c.leftPhoto);
        EXPECT_EQ(shown(v.m_pRightView), c.rightPhoto);
    }
}

// What stops the exam before its windows, and what leaves them: a missing
// orientation file, an image smaller than the patch (clipped, or no patch
// window at all), a pair file that cannot be read.
TEST(MatchingExam, FailuresAndSmallImages)
{
    {
        CCommandFixture fx;
        const std::string left = WriteTexturedImage(fx, "a", 64, 56, 3);
        const std::string right = fx.File("no_orientation.lan");
        ASSERT_TRUE(WriteLanBytes(right, std::vector<std::uint8_t>(64 * 56, 7), 64, 56));
        fx.Ui().Expect(MatchInputs(left, right));
        ASSERT_EQ(fx.Run(32806), qv::ECommandRun::Ran);
        EXPECT_EQ(Messages(fx.CommandEvents()),
                  std::vector<std::string>{"Open Right Orientation Parameters File error!"});
        EXPECT_FALSE(fx.View().m_pLeftView);
        EXPECT_EQ(qv::WaitCursorDepth(), 0);
    }
    {
        // A '.' in a folder name does not cut the orientation path.
        CCommandFixture fx;
        std::filesystem::create_directories(fx.File("data.v2"));
        const std::string left = WriteTexturedImage(fx, "data.v2/left", 64, 56, 6);
        const std::string right = WriteTexturedImage(fx, "data.v2/right", 64, 56, 7);
        fx.Ui().Expect(MatchInputs(left, right));
        fx.Ui().ExpectFile("Please choose an match point pair file", "", qv::IDCANCEL);
        ASSERT_EQ(fx.Run(32806), qv::ECommandRun::Ran);
        EXPECT_TRUE(Messages(fx.CommandEvents()).empty()) << ::testing::PrintToString(Messages(fx.CommandEvents()));
        EXPECT_TRUE(fx.View().m_pRightView);
        EXPECT_TRUE(fx.View().m_pRightView.Doc()->m_pointXY.empty());
    }
    {
        CCommandFixture fx;
        const std::string left = WriteTexturedImage(fx, "small", 30, 40, 4);  // patch clipped to 10 x 10
        const std::string right = WriteTexturedImage(fx, "tiny", 15, 20, 5);  // no pixel of the patch
        fx.Ui().Expect(MatchInputs(left, right));
        fx.Ui().ExpectFile("Please choose an match point pair file", fx.File("missing.txt"));
        ASSERT_EQ(fx.Run(32806), qv::ECommandRun::Ran);
        EXPECT_EQ(Messages(fx.CommandEvents()),
                  std::vector<std::string>{"Open match point file " + fx.File("missing.txt") + " error!"});
        EXPECT_EQ(PatchText(fx.View().m_pLeftPatchView.Doc(), 10), NumpyPatch(fx.Dir(), left));
        EXPECT_FALSE(fx.View().m_pRightPatchView);
        EXPECT_TRUE(fx.View().m_pLeftView);
        EXPECT_TRUE(fx.View().m_pRightView);
        EXPECT_TRUE(fx.View().m_pLeftView.Doc()->m_labels.empty());
    }
}

// A line of the pair file that is no row of numbers ends its reading: the
// exam says where, with the pairs read before it, and labels exactly those
// in both photos; the windows stay open whatever was read.
TEST(MatchingExam, APairFileWhoseReadingStoppedIsToldAndItsPairsBeforeTheStopAreShown)
{
    struct Case {
        const char* szName;
        std::string text;
        std::string stopped; // the message after "Reading <path> stopped at line "
        std::vector<double> leftXY, rightXY;
    };
    const Case cases[] = {
        {"a comment, commas",
         "0, 10.0, 12.0, 10.5, 8.0, 0.9\n1, 20.0, 30.0, 20.0, 25.5, 0.8\n# strip 2\n2, 40.0, 50.0, 41.0, 44.0, 0.7\n",
         "3, which is not a row of a whole-number id and numbers separated by commas: \"# strip 2\". The 2 pairs read "
         "before it were used; the rest of the list was not read.",
         {12, 10, 30, 20}, {8, 10.5, 25.5, 20}},
        {"a decimal id after a short row, tabs", "0\t10\t12\t10.5\t8\n1\t20\t30\n2.5\t40\t50\t41\t44\n",
         "3, which is not a row of a whole-number id and numbers separated by blanks or tabs: \"2.5\t40\t50\t41\t44\"."
         " The 1 pair read before it was used; the rest of the list was not read.",
         {12, 10}, {8, 10.5}},
        {"a header", "id lrow lcol rrow rcol\n0 10 12 10.5 8\n",
         "1, which is not a row of a whole-number id and numbers separated by blanks or tabs: \"id lrow lcol rrow "
         "rcol\". No pair was read before it.",
         {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CCommandFixture fx;
        WriteTexturedImage(fx, "127epi_part", 64, 56, 1);
        WriteTexturedImage(fx, "128epi_part", 64, 56, 2);
        const std::string pairs = fx.TextFile("pairs.txt", c.text);
        fx.Ui().ExpectDialog("Inputs for matching");
        fx.Ui().ExpectFile("Please choose an match point pair file", pairs);
        ASSERT_EQ(fx.Run(32806), qv::ECommandRun::Ran);
        EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
        EXPECT_EQ(Messages(fx.CommandEvents()), std::vector<std::string>{"Reading " + pairs + " stopped at line " +
                                                                         c.stopped});
        for (const qv::ShownEvent& e : fx.CommandEvents())
            if (e.kind == "message") {
                EXPECT_EQ(e.type, unsigned(qv::MB_ICONEXCLAMATION));
            }
        qv::CQuorvaneView& v = fx.View();
        for (const auto& [ref, xy] : {std::pair{&v.m_pLeftView, c.leftXY}, std::pair{&v.m_pRightView, c.rightXY}}) {
            const qv::CDibDoc* doc = ref->Doc();
            ASSERT_NE(doc, nullptr);
            EXPECT_EQ(doc->m_pointXY, xy);
            EXPECT_EQ(doc->m_labels.size(), xy.size() / 2);
        }
        EXPECT_TRUE(v.m_pLeftPatchView);
        EXPECT_TRUE(v.m_pRightPatchView);
    }
}

// ---------------------------------------------------------------------------
// Segments

// The profile of the Part's small rows: v, v + 5, v + 20 marks the middle
// column; v, v + 5, v + 19 marks nothing; neither end is ever marked.
TEST(Segments, RowProfileCases)
{
    struct Case {
        std::vector<double> v;
        std::vector<int> marks;
    };
    const Case cases[] = {
        {{100, 105, 120}, {1}},
        {{100, 105, 119}, {}},
        {{120, 105, 100}, {1}},
        {{0, 255, 0, 255}, {1, 2}},
        {{7}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        const qv::CRowProfile p = qv::SegmentRowProfile(c.v);
        EXPECT_EQ(p.marks, c.marks) << ::testing::PrintToString(c.v);
        EXPECT_EQ(p.xy.size(), c.v.empty() ? 0 : 2 * (c.v.size() - 1));
    }
    const qv::CRowProfile p = qv::SegmentRowProfile({100, 105, 120});
    EXPECT_EQ(p.xy, (std::vector<double>{0, 5, 1, 15}));
}

namespace {

// A raster of rows x cols whose row 960 holds the values; the other rows
// are random bytes.
std::vector<double> StepRow(int cols, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<double> v;
    double level = 100;
    while (int(v.size()) < cols) {
        // Flat runs joined by steps of 9, 10, 15, 20 or 40 (some within 1 of the threshold).
        const double steps[] = {9, 10, 15, 20, 40, -9, -10, -19, -20};
        for (int k = 0, n = 2 + int(rng() % 4); k < n && int(v.size()) < cols; ++k)
            v.push_back(level);
        level += steps[rng() % 9];
        if (int(v.size()) < cols) {
            v.push_back(level);
            level += 5;
        }
    }
    return v;
}

std::vector<int> NumpyMarks(const Scratch& dir, const std::string& lan, const char* dtype)
{
    const ProcessResult pr = RunPython(dir, R"(
import sys, numpy as np
raw = open(sys.argv[1], 'rb').read()
cols = int.from_bytes(raw[16:20], 'little'); rows = int.from_bytes(raw[20:24], 'little')
img = np.frombuffer(raw[128:], np.dtype(sys.argv[2]))[:cols * rows].reshape(rows, cols)
v = img[960].astype(np.float64)
d2 = v[2:] - 2 * v[1:-1] + v[:-2]
print(' '.join(str(i + 1) for i in np.nonzero(np.abs(d2) > 9)[0]))
)",
                                       {lan, dtype});
    EXPECT_EQ(pr.exitCode, 0) << pr.output;
    std::istringstream is(pr.output);
    std::vector<int> out;
    for (int i; is >> i;)
        out.push_back(i);
    return out;
}

std::vector<int> MarksOf(const qv::CDibDoc* doc)
{
    std::vector<int> out;
    for (std::size_t i = 0; doc && i + 1 < doc->m_pointXY.size(); i += 2) {
        EXPECT_EQ(doc->m_pointXY[i + 1], 960.0);
        out.push_back(int(doc->m_pointXY[i]));
    }
    return out;
}

const qv::CGraphModel* Graph(qv::CQuorvaneView& v) { return dynamic_cast<const qv::CGraphModel*>(v.m_graph.Window()); }

} // namespace

// A byte image and a float image (values beyond a byte) with known steps in
// row 960: the marks are numpy's, the curves have columns - 1 points, red
// for the left image and blue for the right.
TEST(Segments, MarksAndCurvesAgainstNumpy)
{
    CCommandFixture fx;
    const int cols = 120, rows = 961;
    const std::vector<double> lrow = StepRow(cols, 11), rrow = StepRow(cols, 12);
    std::mt19937 rng(13);
    std::vector<std::uint8_t> lbytes(std::size_t(cols) * rows);
    for (std::uint8_t& b : lbytes)
        b = std::uint8_t(rng() % 256);
    std::vector<float> rfloats(lbytes.begin(), lbytes.end());
    for (int c = 0; c < cols; ++c) {
        lbytes[std::size_t(960) * cols + std::size_t(c)] = std::uint8_t(std::fmod(lrow[std::size_t(c)], 256.0));
        rfloats[std::size_t(960) * cols + std::size_t(c)] = float(rrow[std::size_t(c)] * 7.0);   // up to thousands
    }
    const std::string left = fx.File("left.lan"), right = fx.File("right.lan");
    ASSERT_TRUE(WriteLanBytes(left, lbytes, cols, rows));
    ASSERT_TRUE(WriteLanFloats(right, rfloats, cols, rows));
    static const CTestBed bed;
    ASSERT_TRUE(bed.WriteOrientation(0, fx.File("left.orn"), left));
    ASSERT_TRUE(bed.WriteOrientation(1, fx.File("right.orn"), right));

    fx.Ui().Expect(MatchInputs(left, right));
    ASSERT_EQ(fx.Run(32816), qv::ECommandRun::Ran);
    EXPECT_TRUE(fx.Ui().Failures().empty()) << ::testing::PrintToString(fx.Ui().Failures());
    EXPECT_TRUE(Messages(fx.CommandEvents()).empty()) << ::testing::PrintToString(Messages(fx.CommandEvents()));

    qv::CQuorvaneView& v = fx.View();
    EXPECT_TRUE(v.m_stereo.m_pLeftPhoto.IsOwned());
    ASSERT_NE(v.m_pLeftTemplate, nullptr);
    ASSERT_NE(v.m_pRightTemplate, nullptr);
    EXPECT_EQ(v.m_pLeftView.Window()->GetTitle(), "Left Photo");
    EXPECT_EQ(v.m_pRightView.Window()->GetTitle(), "Right Photo");
    const std::vector<int> lmarks = MarksOf(v.m_pLeftView.Doc()), rmarks = MarksOf(v.m_pRightView.Doc());
    EXPECT_EQ(lmarks, NumpyMarks(fx.Dir(), left, "uint8"));
    EXPECT_EQ(rmarks, NumpyMarks(fx.Dir(), right, "float32"));
    EXPECT_FALSE(lmarks.empty());
    EXPECT_FALSE(rmarks.empty());

    EXPECT_EQ(v.m_graph.GetWindowName(), "Epipolar Line Profile");
    const qv::CGraphModel* g = Graph(v);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->Elements().size(), 2u);
    EXPECT_EQ(g->Elements()[0].nColor, qv::MakeColor(255, 0, 0));
    EXPECT_EQ(g->Elements()[1].nColor, qv::MakeColor(0, 0, 255));
    for (std::size_t e = 0; e < 2; ++e) {
        const std::vector<double>& xy = g->Elements()[e].xy;
        ASSERT_EQ(xy.size(), 2u * (cols - 1));
        for (int i = 0; i + 1 < cols; ++i) {
            const std::size_t k = std::size_t(960) * cols + std::size_t(i);
            const double d = e == 0 ? double(lbytes[k + 1]) - double(lbytes[k]) : double(rfloats[k + 1]) - double(rfloats[k]);
            EXPECT_EQ(xy[2 * std::size_t(i)], i);
            EXPECT_EQ(xy[2 * std::size_t(i) + 1], std::fabs(d));
        }
    }
}

// An image of 900 rows has no row 960: it gets neither curve nor marks, and
// the message names it; the other image is still profiled, into the graph
// the view already shows.
TEST(Segments, ImageWithoutRow960)
{
    CCommandFixture fx;
    const int cols = 50;
    std::vector<std::uint8_t> tall(std::size_t(cols) * 961, 0), shortImg(std::size_t(cols) * 900, 0);
    for (int c = 0; c < cols; ++c)
        tall[std::size_t(960) * cols + std::size_t(c)] = std::uint8_t(c % 2 ? 200 : 10);
    const std::string left = fx.File("short.lan"), right = fx.File("tall.lan");
    ASSERT_TRUE(WriteLanBytes(left, shortImg, cols, 900));
    ASSERT_TRUE(WriteLanBytes(right, tall, cols, 961));
    static const CTestBed bed;
    ASSERT_TRUE(bed.WriteOrientation(0, fx.File("short.orn"), left));
    ASSERT_TRUE(bed.WriteOrientation(1, fx.File("tall.orn"), right));
    const double xy[] = {0, 1, 1, 2};
    ASSERT_EQ(fx.View().PlotXY(-1, 0, 2, xy, 0, false, 0.0), 1);   // the graph exists already

    fx.Ui().Expect(MatchInputs(left, right));
    ASSERT_EQ(fx.Run(32816), qv::ECommandRun::Ran);
    EXPECT_EQ(Messages(fx.CommandEvents()), std::vector<std::string>{"Row 960 is outside " + left});
    EXPECT_TRUE(MarksOf(fx.View().m_pLeftView.Doc()).empty());
    EXPECT_EQ(MarksOf(fx.View().m_pRightView.Doc()).size(), std::size_t(cols - 2));
    const qv::CGraphModel* g = Graph(fx.View());
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->Elements().size(), 2u);   // the earlier curve and the right image's
    EXPECT_EQ(g->Elements()[1].nColor, qv::MakeColor(0, 0, 255));
    EXPECT_EQ(g->Elements()[1].xy.size(), 2u * (cols - 1));
    EXPECT_EQ(qv::WaitCursorDepth(), 0);
}

// Accepting the preset names without Browse takes the orientation files
// Browse would have set: with none beside the images, the left one's
// message ends the command.
TEST(Segments, PresetImagesWithoutOrientationFiles)
{
    CCommandFixture fx;
    ASSERT_TRUE(WriteLanBytes(fx.File("127epi_part.lan"), std::vector<std::uint8_t>(100, 1), 10, 10));
    fx.Ui().ExpectDialog("Inputs for matching");
    ASSERT_EQ(fx.Run(32816), qv::ECommandRun::Ran);
    EXPECT_EQ(Messages(fx.CommandEvents()), std::vector<std::string>{"Open Left Orientation Parameters File error!"});
    EXPECT_FALSE(fx.View().m_pLeftView);
    EXPECT_FALSE(fx.View().m_graph.IsCreated());
}
