/*
 * Builds the help topics of the stereo matching commands. Each HelpTopic holds a title, a
 * description, the dialogs and messages the command shows, what it reads and what it writes, all
 * assembled by Topic. Lines that several commands share are kept once as namespace-scope strings
 * and concatenated into each topic, so commands with the same check share its wording; these
 * include the input dialog, the window, threshold, range and grid rules, the offset prompts and
 * the endings. A few of these lines are also returned by public functions. All the strings are
 * built during static initialization, in the order they are defined here.
 */
#include "commands/MatchingForwarderHelp.h"

#include "commands/CommandSupport.h"

#include <string>

namespace qv {

// Each rule function returns one help line ending in a newline, so results can be concatenated
// directly; this file stores them in kWindowRule, kThresholdRule and kRangeRule.
std::string MatchWindowRuleHelp()
{
    return "- The target window must fit in both images: OK refuses a wider or higher one with \"The target window "
           "must fit in both images: a width of at most <columns> and a height of at most <rows>!\" and the dialog "
           "stays open.\n";
}

std::string MatchThresholdRuleHelp()
{
    return "- The match threshold is compared with a correlation, which is at most 1: OK refuses one of 1 or more "
           "with \"A correlation is at most 1: the Match Threshold must be below 1!\" and the dialog stays open.\n";
}

// Included by LCS, Dynamic Programming Max, Dense Match Iterative, Area (Feature Difference),
// Feature Point + Object, Region Area, Struct Point Extract + Match, both Edges topics and
// Multi-Scale.
std::string MatchRangeRuleHelp()
{
    return "- Max Disparity is the number of columns searched on each side of the start: OK refuses 0 with \"The "
           "maximum disparity must be at least 1!\" and the dialog stays open.\n";
}

// Builds the offset prompt's line from the prompt text and the preset as written, for example
// "-10". bCancelEnds picks the Cancel sentence: true gives "Cancel ends the command.", and false
// repeats the preset. So OffsetLine("Please input a value.", "-10", false) reads "... (-10): ...
// Cancel goes on with the preset (-10), also after a refusal." The range sentence after it is the
// same in both cases.
std::string MatchOffsetHelp(const char* szPrompt, const char* szPreset, bool bCancelEnds)
{
    // The chain starts with a std::string so that every + appends to a string; adding two string
    // literals or pointers would not compile. The parenthesised conditional makes both branches
    // one operand.
    return std::string("- \"") + szPrompt + "\" asks the initial column offset (" + szPreset
           + "): the right column is the left column plus the offset. "
           + (bCancelEnds ? std::string("Cancel ends the command.")
                          : std::string("Cancel goes on with the preset (") + szPreset + "), also after a refusal.")
           + " It takes the whole numbers (the value truncated) that put some left column on the right image, "
             "-(left columns - 1) to right columns - 1; another is refused with \"Please enter an integer between "
             "<lo> and <hi>: a left column plus the column offset must fall in the right image.\" and asked again "
             "(in qvrun a refusal with no answer left ends with status 2).\n";
}

// Stored in kNoMatch, which kAreaEnd and several topics append as a whole line.
std::string MatchNothingHelp()
{
    return "- \"No match was found: no result is written!\" when the run matches nothing with the inputs given: the "
           "command ends as a failure (qvrun status 6), writes nothing, and earlier files of its names stay as "
           "they were.\n";
}

// Stored in kNoPointsMemory. In every topic that uses it, it comes right after a no-match line.
std::string MatchPointsMemoryHelp()
{
    return "- \"Can not allocate memory for points!\" when the ground points of the run cannot be held (those kept "
           "from the earlier commands count too): the command ends as a failure (qvrun status 6) and writes "
           "nothing; the stereo pair's ground points are those of the earlier runs, none of this one's.\n";
}

namespace {

// What every command of the stereo pair's matching run asks and may say.
const std::string kRun =
    "- \"Inputs for matching\" asks the left and right image, the DEM (optional), the output points file "
    "(Matched Points), the target window width and height, the ground spacing, the DEM accuracy, the maximum "
    "disparity and the match threshold, with the command's own presets. Cancel ends the command: nothing is "
    "loaded or written.\n"
    "- The orientation files are found beside the images (the image path up to the last '.' of its file name, "
    "plus \".ORN\" or \".orn\").\n"
    "- \"Open Left Orientation Parameters File error!\", \"Open Right Orientation Parameters File error!\", "
    "\"Open Left Image error!\", \"Open Right Image error!\" or \"Open DEM File error!\" when an input cannot "
    "be read.\n"
    "- The ground spacing must be greater than 0: OK refuses another with \"Please enter a number greater than "
    "0.\" and the dialog stays open.\n";

// These copies of the shared rule lines are built from the public functions, so the topics here
// use the same words those functions return. They must stay above every topic: within this file,
// namespace-scope strings are initialized in definition order, so a topic reading a line defined
// after it would read an unconstructed string.
const std::string kWindowRule = MatchWindowRuleHelp();
const std::string kThresholdRule = MatchThresholdRuleHelp();
const std::string kRangeRule = MatchRangeRuleHelp();
// Used by the five grid matchers that step in ground units, the same five whose node sizes it
// lists: Area (Correlation Coeff), Area (Difference), Structural Descriptor CC, Two-Way Match and
// Relaxation Match.
const std::string kAreaGridRule =
    "- The ground spacing steps the grid in left pixels (the spacing over the left photo's ground pixel size, "
    "from its orientation file). OK refuses a spacing above the left image's larger side on the ground, whose "
    "grid would be the one corner node whatever its size (\"The ground spacing must be at most <m>: the left "
    "image is <w> x <h> on the ground!\"), and one whose grid has more than 2,147,483,647 nodes or more than the "
    "memory the run can have holds as the matcher keeps them, every node counted as matched (\"Can not allocate "
    "memory for points!\\n\"; the memory: the least of what the process's limits leave and what the machine has "
    "available; a node: 234 bytes for Area (Correlation Coeff), 90 for Area (Difference) and Structural "
    "Descriptor CC, 282 for Two-Way Match and Relaxation Match); the dialog stays open. A spacing below the "
    "ground pixel size visits left pixels more than once.\n";
// Used instead by the two dense matchers, whose grid step is in pixels: Dense Match Area
// Correlation and Dense Match Iterative.
const std::string kPixelGridRule =
    "- The ground spacing, truncated and at least 1, is the grid's step in pixels: OK refuses one above the left "
    "image's larger side (\"The ground spacing is the grid's step in pixels here, at most <n>: the left image is "
    "<columns> x <rows> pixels!\") and the dialog stays open.\n";

// Forwards to MatchOffsetHelp; Region Area calls it directly with its own prompt, "Please input
// initial column offset".
std::string OffsetLine(const char* szPrompt, const char* szPreset, bool bCancelEnds)
{
    return MatchOffsetHelp(szPrompt, szPreset, bCancelEnds);
}

// The two offset lines differ only in the Cancel sentence. kOffset, where Cancel keeps -10, goes
// to the grid, feature and edge topics. kOffsetEnds, where Cancel ends the command, goes to Dense
// Match Area Correlation and Multi-Scale.
const std::string kOffset = OffsetLine("Please input a value.", "-10", false);
const std::string kOffsetEnds = OffsetLine("Please input a value.", "-10", true);

// A run that matches nothing.
const std::string kNoMatch = MatchNothingHelp();

// A run whose ground points the memory cannot hold.
const std::string kNoPointsMemory = MatchPointsMemoryHelp();

// The area matchers' files, put in place together.
const std::string kFilesTogether =
    "- The files of a run are put in place together at its end: when one of them cannot be written (\"Write "
    "file <path> error!\"), none is, and the earlier files of their names stay as they were.\n";
// The ending of the area topics, in the order no match, no memory, files written together. Area
// (Correlation Coeff), Area (Difference), Area (Feature Difference), Structural Descriptor CC and
// Relaxation Match end their dialogs with it. It concatenates three strings defined just above, so
// it must stay below them.
const std::string kAreaEnd = kNoMatch + kNoPointsMemory + kFilesTogether;

// A plain sentence with no leading dash or trailing newline. It fills a topic's reads field on its
// own, and kRegionReads and several topics append further sentences that each begin with a space.
const std::string kPairReads = "The left and right image (LAN), their orientation files, the DEM when named.";
// Two lines, the second without a trailing newline. Every topic that includes it appends "\n"
// right after it, before the next line.
const std::string kRegionFiles =
    "- \"Read Regions Error!\" when a region file cannot be read.\n"
    "- \"Reading <path> stopped at line <n>, which is not a region match of the left regions: \"<line>\". The "
    "region matches before it were read; the rest of the file was not.\" when a line of the left image's "
    "\"_MatchRegion.txt\" names no left region, or not its centroid, or ends before its values; the command goes "
    "on.";
// Starts with a space so it can follow another sentence; appended in kRegionReads and in the reads
// of Object and Multi-Scale.
const std::string kRegionMatches =
    " The left image's \"_MatchRegion.txt\", when it exists: region matches found before, read into the left "
    "regions, one a line.";
// The reads of Region Area, both Edges topics and Regions: the pair's inputs, then the region
// files, then the earlier region matches, each a sentence after the last.
const std::string kRegionReads =
    kPairReads + std::string(" The region files beside the images (\".vec\").") + kRegionMatches;
// Starts with a space because it follows a writes sentence that ends with a full stop. It is used
// in Area (Difference), Area (Feature Difference), Area (Feature CC), Structural Descriptor CC,
// Relaxation Match and Feature Point + Object.
const std::string kGroundLog =
    " \"GroundPts.log\" in the working folder: the stereo pair's ground points (x y z w, one point a line).";

// The row matchers' offset and what they may say after it.
std::string RowOffsetLine(const char* szPreset, const char* szKept)
{
    // szKept is spliced in right after "rows to match": "" ends the phrase there, and Dynamic
    // Programming Max's ", with half the window kept off both row ends" extends it. The preset
    // appears twice, in the prompt and in the Cancel sentence; the three row topics pass "-10",
    // "-5" and "-10".
    return std::string("- \"Please input a value.\" asks the column offset (") + szPreset
           + "): the right column is the left column plus the offset. Cancel goes on with the preset ("
           + szPreset
           + "), also after a refusal. It takes the whole numbers (the value truncated) that leave columns of the "
             "rows to match"
           + szKept
           + "; another is refused with \"Please enter an integer between <lo> and <hi>: the column offset must "
             "leave columns of the rows to match.\" and asked again (in qvrun a refusal with no answer left ends "
             "with status 2).\n";
}
// The last line of the three row topics' dialogs, so it has no trailing newline; it follows their
// offset line.
const std::string kRowMatcherEnd =
    "- \"Output file <path> would replace an input file!\" when a fixed-name result is one of the pair's "
    "inputs; \"Out of memory.\" when the matrix or the raster cannot be had; \"No match was found: no result is "
    "written!\" when the rows give no ground point (the command ends as a failure). Nothing is written then.";
// Included by the two dense topics, right after their offset line.
const std::string kDemSize =
    "- \"The DEM must have the size of the left image!\" when a DEM of another size is given; nothing is "
    "written.\n";

// Builds a HelpTopic with its first two members set to 0 and the five texts in the order title,
// description, dialogs, reads, writes. The strings are taken by value and moved in, so the
// temporaries each topic concatenates are not copied again.
HelpTopic Topic(const char* szTitle, std::string strText, std::string strDialogs, std::string strReads,
                std::string strWrites)
{
    return HelpTopic{0, 0, szTitle, std::move(strText), std::move(strDialogs), std::move(strReads),
                     std::move(strWrites)};
}

} // namespace

// A row matcher topic: the shared input dialog, the row offset with preset -10 and no kept-columns
// clause, then the row ending. It lists no window, threshold or range rule.
const HelpTopic kDynamicProgrammingHelp = Topic(
    "Dynamic Programming",
    "Dense matching of the epipolar pair row by row: each left row is matched against the right row above it "
    "through a banded cost matrix, the cheapest path gives the row's disparities and ground points.",
    kRun + RowOffsetLine("-10", "") + kRowMatcherEnd, kPairReads,
    "\"DisparityMap.lan\" and \"DP_GroundPts.log\" (every 30th ground point) in the working folder.");

// As Dynamic Programming, but with the range rule before the offset, whose preset here is -5.
const HelpTopic kLcsHelp = Topic(
    "Longest Common SubString",
    "Dense matching of the epipolar pair row by row as the longest common substring of the two rows: grey values "
    "equal within the threshold (15) match; 0 is a pixel of no data.",
    kRun + kRangeRule + RowOffsetLine("-5", "") + kRowMatcherEnd,
    kPairReads, "\"DisparityMap.lan\" and \"DP_GroundPts.log\" (every 30th ground point) in the working folder.");

// The only row topic with a window and a threshold rule. Its window line is its own, about columns
// left inside the rows rather than fitting both images, and its offset line carries the
// kept-columns clause. The adjacent literals after kRun are joined into one literal before the +
// chain appends them.
const HelpTopic kDPMaxHelp = Topic(
    "Dynamic Programming Max",
    "Dense matching of the epipolar pair row by row along the path of the highest total score. Every step of "
    "the path earns its cell's window correlation (0 below the match threshold, preset 0.5) times the left "
    "pixel's grey value, the side steps that pass over a left or a right pixel as well as the diagonal steps, "
    "and only diagonal steps give matches. Where neighbouring windows correlate too (smooth texture), two "
    "side steps outscore one diagonal step, so such rows keep few matches, often a single one at the start "
    "of the row. Disparities are filled between matches.",
    kRun
        + "- Half the target window is kept off both ends of the rows: OK refuses a window that leaves no columns "
          "to match with \"The target window leaves no columns of the rows to match: a width of at most <n>!\" "
          "and the dialog stays open.\n"
        + kThresholdRule + kRangeRule + RowOffsetLine("-10", ", with half the window kept off both row ends")
        + kRowMatcherEnd,
    kPairReads, "\"DisparityMap.lan\" and \"DP_GroundPts.log\" (every 30th ground point) in the working folder.");

// A pixel-grid dense topic: the window, threshold and pixel-grid rules, the offset whose Cancel
// ends the command, and the DEM size line. Its own no-match line comes last and has no trailing
// newline.
const HelpTopic kDenseCorrelationHelp = Topic(
    "Dense Match Area Correlation",
    "Searches every grid pixel of the left image (the ground spacing, truncated and at least 1, as the grid's "
    "step in pixels) along its epipolar row of the right image by window correlation: within the DEM accuracy "
    "around the DEM's disparity when a DEM is given, else within Max Disparity around the column offset. A grid "
    "pixel whose best correlation stays below the threshold (0.75), or that has no right window to search, "
    "gets the disparity -128; pixels off the grid keep 0. Progress is shown in the status bar.",
    kRun + kWindowRule + kThresholdRule + kPixelGridRule + kOffsetEnds + kDemSize
        + "- \"No match was found: no result is written!\" when no grid pixel gets a disparity (the command ends "
          "as a failure, nothing is written).",
    kPairReads,
    "The left image's name with \"_DispMap.lan\" (column disparities) and \"_MeasureMap.lan\" (correlations), "
    "beside the left image.");

// Has its own offset line instead of kOffset or kOffsetEnds, because its accepted range is also
// bound by Max Disparity and the 16-bit rasters. The range rule and the pixel-grid rule both come
// before it, and the DEM size line follows it.
const HelpTopic kDenseIterativeHelp = Topic(
    "Dense Match Iterative",
    "Five passes of window least-squares matching over the disparity raster (the DEM when given, else the "
    "column offset), each pass starting from the last. Max Disparity bounds the disparity itself, not a "
    "search around the offset: a window whose disparity grows beyond it in size is given up, so it must "
    "exceed the pair's largest disparity. Progress is shown in the status bar.",
    kRun + kWindowRule + kThresholdRule + kRangeRule + kPixelGridRule
        + "- \"Please input a value.\" asks the column offset (-10), the starting disparity's negative. Cancel "
          "ends the command. It takes the whole numbers (the value truncated) that put some left column on the "
          "right image and whose size is below Max Disparity (16), which bounds every disparity, the offset's "
          "among them, and at most 32767 (the rasters hold 16 bits); another is refused with \"Please enter an "
          "integer between <lo> and <hi>: <why>\" (why naming the bound that holds) and asked again.\n"
        + kDemSize
        + "- Max Disparity must exceed the size of every disparity of the pair; a window whose disparity grows "
          "beyond it is given up. \"No match was found: no result is written!\" when the first pass gives every "
          "window up (every later pass would start from the same disparities): the command ends as a failure "
          "and writes no raster.\n"
          "- \"Can not allocate memory for points!\" when the ground points of the last pass cannot be held: the "
          "command ends as a failure, and the stereo pair's ground points are those of the earlier runs (the "
          "passes' rasters are written by then).",
    kPairReads,
    "The left image's name with \"_DispMap0.lan\" to \"_DispMap4.lan\", beside the left image.");

// The first of the five grid topics that share kAreaGridRule. Its dialogs are exactly those of
// Area (Difference), Structural Descriptor CC and Relaxation Match; only its description, reads of
// the pair and writes to the pairs file and GroundPts.log set it apart.
const HelpTopic kAreaCorrelationHelp = Topic(
    "Area (Correlation Coeff)",
    "Matches a grid of left pixels (steps of the ground spacing) by correlation coefficient along the epipolar "
    "rows of the right image; pairs above the threshold (0.75) are kept and intersected into ground points. "
    "Progress is shown in the status bar. The pairs and points of the run are only written to files: the "
    "stereo pair's own ground points are not changed.",
    kRun + kWindowRule + kThresholdRule + kAreaGridRule + kOffset + kAreaEnd,
    kPairReads,
    "The pairs to the left image's name up to its last '.' with \"_GridMatchPair.txt\"; "
    "the ground points to the Matched Points file when one is named and to \"GroundPts.log\" in the working "
    "folder (x y z w, one point a line).");

// The writes sentence ends with a full stop, so kGroundLog, which starts with a space, follows it
// as a second sentence.
const HelpTopic kAreaDifferenceHelp = Topic(
    "Area (Difference)",
    "Matches the grid of Area (Correlation Coeff) by the smallest sum of absolute differences; a cell matches "
    "when the correlation there exceeds the threshold (0.5). The ground points join the stereo pair's.",
    kRun + kWindowRule + kThresholdRule + kAreaGridRule + kOffset + kAreaEnd, kPairReads,
    "The ground points to the Matched Points file." + kGroundLog);

// Lists no threshold rule and no grid rule. Its own line saying the Match Threshold is unused
// stands before the offset.
const HelpTopic kFeatureDifferenceHelp = Topic(
    "Area (Feature Difference)",
    "Matches the features of two zero-crossing rasters row by row: a left feature's window finds, among the "
    "right features of the same row within the maximum disparity of its column plus the column offset, the "
    "window sharing the most feature pixels; a share above 0.75 gives a ground point. The start column (the "
    "left column plus the offset) is held where a whole window fits in the right raster: near the left edge "
    "at half a window (the window width / 2) from the border, near the right edge at the last column whose "
    "window ends at the border; the search runs around that start, within the maximum disparity of it.",
    kRun + kWindowRule + kRangeRule
        + "- The Match Threshold is not used (the share needed is 0.75).\n" + kOffset + kAreaEnd,
    "Two zero-crossing rasters chosen as the images, their orientation files.",
    "The ground points to the Matched Points file." + kGroundLog);

// Ends its dialogs with kNoMatch and kNoPointsMemory but not kFilesTogether. The zero-crossing
// read error is the last line, without a trailing newline.
const HelpTopic kFeatureCcHelp = Topic(
    "Area (Feature CC)",
    "Matches the features of every 10th row of the left image's zero-crossing raster by window correlation in "
    "the right image; matches above the threshold become ground points.",
    kRun + kWindowRule + kThresholdRule + kOffset + kNoMatch + kNoPointsMemory
        + "- \"Open file Zero-crossing file(s) error!\" when a zero-crossing raster cannot be read.",
    kPairReads + std::string(" The left image's zero-crossing raster beside it: its name up to the last '.' with "
                             "\"_0X.lan\", of the left image's size (the right image's is not read)."),
    "The ground points to the Matched Points file." + kGroundLog);

// Same dialogs, reads and writes as Area (Difference); only the title and the description differ.
const HelpTopic kStructDescriptorCcHelp = Topic(
    "Structural Descriptor CC",
    "Matches the grid of Area (Correlation Coeff) by the correlation of ring descriptors of the two windows "
    "instead of their grey values; a score above the threshold (0.5) gives a ground point, which joins the "
    "stereo pair's.",
    kRun + kWindowRule + kThresholdRule + kAreaGridRule + kOffset + kAreaEnd,
    kPairReads, "The ground points to the Matched Points file." + kGroundLog);

// Replaces kAreaEnd with its own no-match line followed by kNoPointsMemory and kFilesTogether,
// because its no-match case also covers a run whose pairs are all unconfirmed.
const HelpTopic kTwoWayHelp = Topic(
    "Two-Way Match",
    "Area (Correlation Coeff), then every matched right point searched back in the left image; a pair is "
    "confirmed when the search back lands within one pixel of its left point. A pair whose left window has "
    "low entropy (below 3) is not searched back. The confirmed pairs are intersected into the stereo pair's "
    "ground points. Progress is shown in the status bar.",
    kRun + kWindowRule + kThresholdRule + kAreaGridRule + kOffset
        + "- \"No match was found: no result is written!\" when the forward matching finds no pair or no pair is "
          "confirmed: the command ends as a failure (qvrun status 6) and writes nothing, the forward pairs' file "
          "neither.\n"
        + kNoPointsMemory + kFilesTogether,
    kPairReads,
    "The forward pairs to the left image's name up to its last '.' with \"_GridMatchPair.txt\", the confirmed "
    "ones with \"_GridMatchPair2Way.txt\"; the ground points to the Matched Points file, or to the left image's "
    "name with \"_TwoWay.pts\" when none is named.");

// Same dialogs, reads and writes as Area (Difference) and Structural Descriptor CC.
const HelpTopic kRelaxationHelp = Topic(
    "Relaxation Match",
    "Every grid pixel collects the right positions of its row whose correlation passes the threshold; each "
    "then takes the candidate whose disparity is the most frequent over the pair. The ground points join the "
    "stereo pair's.",
    kRun + kWindowRule + kThresholdRule + kAreaGridRule + kOffset + kAreaEnd, kPairReads,
    "The ground points to the Matched Points file." + kGroundLog);

// Its own no-match line comes first, then kNoPointsMemory and the zero-crossing error. The line
// HelpIdListStopped builds for "_MatchPair.txt" closes the dialogs text.
const HelpTopic kFeaturePointObjectHelp = Topic(
    "Feature Point + Object",
    "Matches the zero-crossing features of every 10th row between the control pairs of the left image's "
    "\"_MatchPair.txt\", which are intersected into ground points first.",
    kRun + kWindowRule + kThresholdRule + kRangeRule + kOffset
        + "- \"No match was found: no result is written!\" when no feature of the rows is matched (the control "
          "pairs alone are no result): the command ends as a failure and writes nothing.\n"
        + kNoPointsMemory + "- \"Open file Zero-crossing file(s) error!\" when a zero-crossing raster cannot be read.\n"
        + HelpIdListStopped("\"_MatchPair.txt\"", "control pair", "the matching goes on with the pairs read before it."),
    kPairReads + std::string(" The zero-crossing rasters (\"_0X.lan\") and \"_MatchPair.txt\" beside the left "
                             "image (one pair a line; a line of fewer than five numbers is skipped)."),
    "The ground points to the Matched Points file, or to the left image's name with \"_PtObj_Match.pts\"."
        + kGroundLog);

// The only topic that calls OffsetLine with another prompt. It states that the target window is
// unused in place of kWindowRule, and it follows kRegionFiles with "\n" because that string lacks
// a trailing newline.
const HelpTopic kRegionAreaHelp = Topic(
    "Region Area",
    "Matches every region of the left region file, in the file's order, as an area in the right image, "
    "seeded by the regions matched before. Progress is shown in the status bar.",
    kRun + kThresholdRule + kRangeRule
        + "- The target window is not used: each region's window is its own extent.\n" + kRegionFiles + "\n"
        + OffsetLine("Please input initial column offset", "-10", false)
        + "- \"No match was found: no result is written!\" when no region is matched: the command ends as a "
          "failure and writes nothing.\n"
        + kNoPointsMemory,
    kRegionReads,
    "The disparity raster (\"_DispMap.lan\" beside the left image), the ground points to the Matched Points "
    "file (the left image's name with \"_region.pts\" when none is named) and to \"DP_GroundPts.log\" in the "
    "working folder (x y z w, one point a line), the pairs to \"1.txt\" to \"5.txt\" in the working folder.");

// After the window and range rules, its dialogs are its own: the threshold's meaning as a distance
// ratio, the two extra prompts and the corner errors. It has no offset line.
const HelpTopic kStructPointExtractHelp = Topic(
    "Struct Point Extract + Match",
    "Finds Harris corners in both images, describes each by a ring descriptor of the window width and matches "
    "the descriptors by distance within the maximum disparity and the row range.",
    kRun + kWindowRule + kRangeRule
        + "- The Match Threshold (preset 0.9) bounds the ratio of a corner's nearest descriptor distance to its "
          "second nearest (a pair is kept when the ratio is below it); it is not a correlation.\n"
          "- \"Input the max y-disparity\" asks the largest row difference (1, 0 or more).\n"
          "- \"Input corner strength thresh\" asks the weakest corner kept (1200; a corner's response must exceed "
          "it), its whole part taken: one whose whole part lies beyond -2147483647 to 2147483647 is refused with "
          "\"Please enter a number whose whole part is between -2147483647 and 2147483647.\" and asked again. "
          "Cancel at either prompt goes on with its preset (1, 1200), also after a refusal.\n"
          "- \"No corner of <image> exceeds the corner strength threshold <t>!\" when an image has no corner "
          "stronger than the threshold (a threshold above the image's strongest corner response), \"No corner of "
          "<image> lies far enough inside it to be described with the window width <w>!\" when no corner of an "
          "image lies half a window inside it, and \"No match was found: no result is written!\" when no "
          "descriptor pair is matched: the command ends as a failure, and no descriptor or pair file is written "
          "(\"cornerResponse.lan\" is, by the corner search).",
    kPairReads,
    "\"Descriptor_L.txt\" and \"Descriptor_R.txt\" (the corners with their descriptors) in the working folder; "
    "the pairs to the left image's name with \"_FtPointPair.txt\"; \"cornerResponse.lan\" in the working "
    "folder (the corner response of the image searched last).");
// Like Entropy Map, not built on kRun: it asks for two files instead of the matching inputs and
// ends its dialogs with kNoMatch.
const HelpTopic kStructuralFeaturePointHelp = Topic(
    "Structural Feature Point",
    "Matches two feature point files with descriptors (as Struct Point Extract + Match writes them) by the "
    "correlation of their descriptors, a pair kept when its best score beats the second best by the ratio.",
    "- Open dialogs \"Please choose the FIRST feature point file\" and \"Please choose the SECOND feature point "
    "file\" (Invariant Feature Point Files (*.txt)). Cancel ends the command.\n"
    "- \"Open file <path> error!\" when a file cannot be opened (the second file is asked after the first is "
    "read); \"The descriptors of <first> and <second> differ in length!\" when the two files' descriptors "
    "differ in length. The command ends then.\n"
    "- \"Input the max x-disparity\" (100), \"Input the max y-disparity\" (100) and \"Input the match "
    "threshold\" (0.6). Cancel at each goes on with its preset, also after a refusal.\n"
    "- \"Output file <path> would replace an input file!\" or \"Write file <path> error!\" when the pairs "
    "cannot be written.\n" + kNoMatch,
    "The two feature point files.",
    "The pairs to the first file's name up to its last '.' with \"_FtPointPair.txt\".");
// The writes shared by both Edges topics; Edges ( of Regions) appends its "Polylines.txt"
// sentence, which starts with a space.
const std::string kEdgeWrites =
    "The ground points to the Matched Points file (the left image's name with \"_Edge_Match.pts\" when none is "
    "named); the pairs beside the left image as \"_MatchPair.txt\".";

// Its dialogs are identical to those of Edges (Fitted): the shared rules, the region file lines
// closed by "\n", kOffset, kNoMatch and kNoPointsMemory.
const HelpTopic kEdgesOfRegionsHelp = Topic(
    "Edges ( of Regions)",
    "Matches the arcs between the regions of the left region file along the epipolar rows by the correlation "
    "of a window around each arc; what the regions on an arc's sides already know centres the search. An "
    "accepted edge gives a pair and ground points along the arc.",
    kRun + kWindowRule + kThresholdRule + kRangeRule + kRegionFiles + "\n" + kOffset + kNoMatch + kNoPointsMemory,
    kRegionReads,
    kEdgeWrites
        + " When an arc was matched, \"Polylines.txt\" in the working folder: per arc of the left region file its number (from 0), the "
          "centre of its bounding box and its left and right region.");
// Differs from Edges ( of Regions) only in its description and in writing kEdgeWrites alone.
const HelpTopic kEdgesFittedHelp = Topic(
    "Edges (Fitted)",
    "As Edges ( of Regions), with straight segments fitted to the regions' outlines in place of the arcs.",
    kRun + kWindowRule + kThresholdRule + kRangeRule + kRegionFiles + "\n" + kOffset + kNoMatch + kNoPointsMemory,
    kRegionReads,
    kEdgeWrites);

// What the region and object matchers make of a left region and its first candidate.
const std::string kFirstCandidate =
    " Each left region is paired with the first right region on the row of its centroid that passes the tests "
    "of size and shape (vertical overlap, extent, area, perimeter), whatever its disparity; no other "
    "candidate is tried. The ends of the rows the two regions share give ground points where their "
    "disparity lies within one deviation of its mean, a plane is fitted to these row points, and the rays "
    "of the left outline's vertices are cut with that plane: these outline points are the result. When the "
    "first candidate is not the true one, the plane fitted to the row points is wrong and so are the outline "
    "points: they can lie far from the terrain, even above the cameras, and the pairs Object makes from them "
    "can place their right point beyond the right image.";

// The description is its own sentence followed by kFirstCandidate, whose leading space separates
// the two. Its dialogs have no rule lines, only kRun, the region file lines and the two endings.
const HelpTopic kRegionsHelp = Topic(
    "Regions",
    "Matches the regions of the left region file with those of the right one by their properties; matched "
    "regions give ground points." + kFirstCandidate,
    kRun + kRegionFiles + "\n" + kNoMatch + kNoPointsMemory, kRegionReads,
    "The ground points to \"RegionMatch_Pt.pts\" in the working folder.");

// Appends kFirstCandidate and then a DEM sentence to the description, and puts the DEM geometry
// line right after kRun. Its reads are kPairReads with the object region files and kRegionMatches,
// not kRegionReads.
const HelpTopic kObjectHelp = Topic(
    "Object",
    "Matches the objects of the left object region file with those of the right one by their properties; the "
    "left regions keep their shape classes." + kFirstCandidate
        + " An object's height above the DEM is taken at its outline points, each against the DEM cell it lies "
          "in (0 where the DEM has none); a point less than a cell west of or north of the DEM counts in the "
          "DEM's first column or row (the cell is found by truncating toward zero).",
    kRun
        + "- \"<path> has no north-up map geometry (<cause>)!\" when the DEM named has a geotransform with "
          "rotation terms, rows running north, columns running west or a cell size that is zero or not a "
          "number, the cause naming which (see [[.tif]]): the objects' heights above it cannot be had; nothing "
          "is read or written.\n"
        + kRegionFiles + "\n" + kNoMatch + kNoPointsMemory,
    kPairReads + std::string(" The object region files beside the images (\"_obj.vec\").") + kRegionMatches,
    "Beside the left image: the ground points (\"_Obj_Match.pts\"), the pairs (\"_MatchPair.txt\") and the "
    "left regions with their classes (\"_Obj_Match.vec\").");

// The offset whose Cancel ends the command comes before the region file lines. The literal after
// HelpIdListStopped starts with its own "\n", just as "\n" follows kRegionFiles, so each of these
// lines stays on its own.
const HelpTopic kMultiScaleHelp = Topic(
    "Multi-Scale",
    "Matches the regions of the left region file at several scales, seeded by the control pairs of the feature "
    "and grid pair files beside the left image. Progress is shown in the status bar.",
    kRun + kThresholdRule + kRangeRule + kOffsetEnds + kRegionFiles + "\n"
        + HelpIdListStopped("\"_FtPointPair.txt\" or \"_GridPointPair.txt\"", "control pair",
                            "the list is damaged (the matchers write whole lists), and the matching goes on with the "
                            "pairs read before it.")
        + "\n- \"No match was found: no result is written!\" when the first scale level matches no region: the "
          "command ends as a failure and writes nothing.\n"
        + kNoPointsMemory,
    kPairReads + std::string(" The region files (\".vec\"); \"_FtPointPair.txt\" and \"_GridPointPair.txt\" "
                             "beside the left image when they exist.") + kRegionMatches,
    "The ground points to the Matched Points file (the left image's name with \"_MultiScale.pts\" when none "
    "is named); the pairs to the left image's file title with \"_MultiScale.txt\" in the working folder; the "
    "region matches of each scale level that matched, beside the left image: its name up to the last '.' with "
    "\"_MatchRegion_L0.txt\", \"_MatchRegion_L1.txt\" and so on.");

// kRun plus one line of its own: it has no window, threshold, range or offset line.
const HelpTopic kExamTruthHelp = Topic(
    "Exam Truth",
    "Examines a true disparity raster, given as the DEM: every pixel is searched around its true disparity "
    "within the DEM accuracy, then improved from its neighbours' disparities until a pass changes nothing "
    "(at most 1000 passes). "
    "Progress is shown in the status bar.",
    kRun
        + "- \"Open DEM file error!\" when no DEM is given; \"The true disparity raster must have the size of the "
          "left image!\" when it has another size; \"Output file <path> would replace an input file!\" when a "
          "result would be an input; \"Out of memory.\" when the rasters cannot be had. Nothing is written then.",
    kPairReads,
    "\"MeasureMap.lan\", \"DispTrueNew.lan\" and \"MeasureMap_Disp.lan\" in the working folder; after every "
    "200th pass \"MeasureMap<k>.lan\" and \"DispTrueNew<k>.lan\", k the pass counted from 0 (199, 399, ...).");

// Not built on kRun: it asks for an image and a window size of its own, and its dialogs text
// states the refusals.
const HelpTopic kEntropyMapHelp = Topic(
    "Entropy Map",
    "The grey-value entropy of every pixel's window of an image (band 0), as a raster of 64-bit floats. Pixels "
    "whose window reaches past the image keep 0.",
    "- An open dialog \"Choose a Image.\" asks the image (Image Files (*.lan)). Cancel ends the command.\n"
    "- The image's own message when it cannot be read; the command ends.\n"
    "- \"Please input the window size\" asks the window size (17), after the image is read. Cancel ends the "
    "command. A window below 1, or wider or higher than the image (no pixel's window would lie inside it), is "
    "refused there with \"The window size must be from 1 to <the image's smaller side>: a window may not be "
    "wider or higher than the image!\"; on an image wider and higher than 46340 pixels, one above 46340 (its "
    "pixels would overflow a count) with \"The window size must be from 1 to 46340: a window may hold at most "
    "2147483647 pixels!\". Either is asked again.\n"
    "- \"Output file <path> would replace an input file!\" when the result would be the image; \"Out of "
    "memory.\" when the raster cannot be had. Nothing is written then.",
    "The image chosen.", "The image's name up to its last '.' with \"_EntropyMap.lan\".");

} // namespace qv
