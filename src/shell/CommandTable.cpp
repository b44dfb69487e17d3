/*
 * Holds three static tables: the analysis menu entries, the hidden bindings and the prompt
 * strings, together with the lookups over them. AnalysisCommands and HiddenAnalysisCommands expose
 * two of the arrays as spans. FindAnalysisCommand and CommandString search linearly and return the
 * first match, so an id listed twice resolves to its earlier row. SplitMenuPlace turns an entry's
 * place into its menu levels. CommandPrompt and CommandTooltip split a command string at its first
 * newline.
 */
#include "shell/CommandTable.h"

#include "shell/CommandIds.h"

#include <iterator>

namespace qv {

namespace {

// Menu 129 in display order. Create TIN, Check Plate, Matching Exam, Exam Truth and Show Vector
// each stand twice, with the same id and handler. The ids 32783 to 32785 are also the image
// window's zoom ids in menu 130. Canny Edge carries nullptr as its handler, so it is listed in the
// menu but has no handler.
const CommandEntry kAnalysisCommands[] = {
    {"Features > Points", 32800, "OnFeaturesPoints"},
    {"Features > Harris Corner", 32876, "OnFeaturesHarris"},
    {"Features > Canny Edge", 32884, nullptr},
    {"Features > Structural Feature", 32885, "OnFeaturesStructural"},
    {"Features > Spiral Descriptor", 32891, "OnFeaturesSpiralDescriptor"},
    {"Matching > Create Epipolar Images", 32784, "OnMatchCreateEpipolar"},
    {"Matching > Exams > Check Plate", 32796, "OnExamCheckPlate"},
    {"Matching > Exams > Entropy Map", 32908, "OnExamEntropyMap"},
    {"Matching > Exams > Exam Truth", 32856, "OnExamTruth"},
    {"Matching > Exams > Matching Exam", 32806, "OnExamMatching"},
    {"Matching > Exams > Filter Object Pts", 32912, "OnExamFilterObjectPts"},
    {"Matching > Exams > Remove NonGround Object Pts", 32907, "OnExamRemoveNonGroundObjectPts"},
    {"Matching > Exams > Show Ground Pts", 32911, "OnExamShowGroundPoints"},
    {"Matching > Match Muiti-Models", 32810, "OnMatchMultiModels"},
    {"Matching > Area Matching > Area (Correlation Coeff)", 32860, "OnMatchAreaCorrelation"},
    {"Matching > Area Matching > Area (Difference)", 32861, "OnMatchAreaDifference"},
    {"Matching > Area Matching > Area (Feature Difference)", 32864, "OnMatchAreaFeatureDifference"},
    {"Matching > Area Matching > Area (Feature CC)", 32867, "OnMatchAreaFeatureCc"},
    {"Matching > Area Matching > Structural Descriptor CC", 32898, "OnMatchStructDescriptorCc"},
    {"Matching > Area Matching > Two-Way Match", 32906, "OnMatchTwoWay"},
    {"Matching > Dense Match > Area Correlation", 32904, "OnMatchDenseAreaCorrelation"},
    {"Matching > Dense Match > Dynamic Programming", 32820, "OnMatchDynamicProgramming"},
    {"Matching > Dense Match > Dynamic Programming Max", 32854, "OnMatchDynamicProgrammingMax"},
    {"Matching > Dense Match > Longest Common SubString", 32853, "OnMatchLcs"},
    {"Matching > Dense Match > Iterative", 32905, "OnMatchDenseIterative"},
    {"Matching > Relaxation Match", 32859, "OnMatchRelaxation"},
    {"Matching > Segments", 32816, "OnMatchSegments"},
    {"Matching > Template Matching", 32791, "OnMatchTemplateMatching"},
    {"Matching > Vertical Line Locus > Vertical Line Locus", 32804, "OnMatchVll"},
    {"Matching > Vertical Line Locus > VLL Test (Sequence Fnt)", 32811, "OnMatchVllTest"},
    {"Matching > Feature Point > One Image Points", 32878, "OnMatchOneImagePoints"},
    {"Matching > Feature Point > Two Image Points", 32879, "OnMatchTwoImagePoints"},
    {"Matching > Feature Point > Two Image Invariant", 32887, "OnMatchTwoImageInvariant"},
    {"Matching > Feature Point > Ground-Based Matching", 32805, "OnMatchGroundBased"},
    {"Matching > Feature Point > Wavelet Analysis Based", 32818, "OnMatchWaveletBased"},
    {"Matching > Feature Point > Zero_Crossing Point", 32862, "OnMatchZeroCrossingPoint"},
    {"Matching > Feature Point > Zero_Crossing Pt Invariant", 32893, "OnMatchZeroCrossingInvariant"},
    {"Matching > Feature Point > RANSAC", 32888, "OnMatchRansac"},
    {"Matching > Feature Point > Invariant Fit", 32892, "OnMatchInvariantFit"},
    {"Matching > Feature Point > Invariant Random Fit", 32894, "OnMatchInvariantRandomFit"},
    {"Matching > Structural Feature Point", 32890, "OnMatchStructuralFeaturePoint"},
    {"Matching > Struct Point Extract + Match", 32886, "OnMatchStructPointExtract"},
    {"Matching > Estimate Region Disparity > Transform", 32901, "OnMatchRegionDisparityTransform"},
    {"Matching > Estimate Region Disparity > Weighted Average", 32900, "OnMatchRegionDisparityAverage"},
    {"Matching > Feature Point + Object", 32863, "OnMatchFeaturePointObject"},
    {"Matching > Edges ( of Regions) ", 32870, "OnMatchEdgesOfRegions"},
    {"Matching > Edges (Fitted) ", 32874, "OnMatchEdgesFitted"},
    {"Matching > Regions", 32849, "OnMatchRegions"},
    {"Matching > Region Area", 32865, "OnMatchRegionArea"},
    {"Matching > Object", 32846, "OnMatchObject"},
    {"Matching > Multi-Scale", 32871, "OnMatchMultiScale"},
    {"TIN > Create TIN", 32781, "OnTinCreate"},
    {"TIN > Point Value Histgram", 32910, "OnTinPointValueHistogram"},
    {"TIN > Slope Filter", 32778, "OnTinSlopeFilter"},
    {"TIN > Smooth", 32779, "OnTinSmooth"},
    {"TIN > TIN/Points Comparing", 32773, "OnTinPointsComparing"},
    {"TIN > TIN/Points Comparing2", 32780, "OnTinPointsComparing2"},
    {"TIN > Filter (Batch)", 32788, "OnTinFilterBatch"},
    {"TIN > TIN/Pts Compare(Batch)", 32789, "OnTinPtsCompareBatch"},
    {"TIN > TIN Segmentation", 32834, "OnTinSegmentation"},
    {"TIN > TIN Classification", 32830, "OnTinClassification"},
    {"TIN > TIN Points Z Histgram", 32833, "OnTinZHistogram"},
    {"TIN > TIN Differential", 32831, "OnTinDifferential"},
    {"TIN > Surface Fitting (RBF)", 32832, "OnTinSurfaceFittingRbf"},
    {"TIN > Surface Reduction", 32835, "OnTinSurfaceReduction"},
    {"TIN > Surface Smooth", 32836, "OnTinSurfaceSmooth"},
    {"Image > Space Resection", 32875, "OnImageSpaceResection"},
    {"Image > Bundle Adjustment", 32915, "OnImageBundleAdjustment"},
    {"Image > Create Orthophoto", 32873, "OnImageCreateOrthophoto"},
    {"Image > Histogram", 32803, "OnImageHistogram"},
    {"Image > ISODATA", 32809, "OnImageIsodata"},
    {"Image > Wavelet Transform", 32819, "OnImageWaveletTransform"},
    {"Image > Segmention", 32822, "OnImageSegmentation"},
    {"Image > Vectorization", 32821, "OnImageVectorization"},
    {"Image > Shape Analysis", 32838, "OnImageShapeAnalysis"},
    {"Image > Shape Analysis (Test)", 32841, "OnImageShapeAnalysisTest"},
    {"Image > Zero Crossing", 32839, "OnImageZeroCrossing"},
    {"Image > Gaussian Smooth", 32881, "OnImageGaussianSmooth"},
    {"Image > Gradient Image", 32882, "OnImageGradient"},
    {"Image > Image Profile", 32883, "OnImageProfile"},
    {"Image > Show Image", 32868, "OnImageShowImage"},
    {"Image > Show Vector", 32850, "OnImageShowVector"},
    {"Image > Show Points", 32889, "OnImageShowPoints"},
    {"Image > I/O Test", 32777, "OnImageIoTest"},
    {"Vector > Douglas Poly Simplify", 32840, "OnVectorDouglasSimplify"},
    {"Vector > Rectangular Fitting", 32851, "OnVectorRectangularFitting"},
    {"Vector > Show Vector", 32850, "OnImageShowVector"},
    {"Utilities > Create TIN", 32781, "OnTinCreate"},
    {"Utilities > DEM > Create DEM", 32802, "OnDemCreate"},
    {"Utilities > DEM > Create DEM(from points)", 32845, "OnDemCreateFromPoints"},
    {"Utilities > DEM > Generate Flat DEM", 32842, "OnDemGenerateFlat"},
    {"Utilities > DEM > DEM to ASCII Grid", 32793, "OnDemToAsciiGrid"},
    {"Utilities > DEM > ASCII Grid to DEM", 32869, "OnDemAsciiGridToDem"},
    {"Utilities > DEM > ASCII Grid to TOPAZ", 32817, "OnDemAsciiGridToTopaz"},
    {"Utilities > DEM > DEM to Points(.pts)", 32798, "OnDemToPoints"},
    {"Utilities > DEM > Points(.pts) to DEM", 32799, "OnDemPointsToDem"},
    {"Utilities > Exams > Check Plate", 32796, "OnExamCheckPlate"},
    {"Utilities > Exams > Matching Exam", 32806, "OnExamMatching"},
    {"Utilities > Exams > Exam Truth", 32856, "OnExamTruth"},
    {"Utilities > Image > Difference Image", 32847, "OnImageDifference"},
    {"Utilities > Image > Sample Image", 32843, "OnImageSample"},
    {"Utilities > Image > Scale Pixel Value", 32903, "OnImageScalePixelValue"},
    {"Utilities > Image > Image conversion", 32852, "OnImageConversion"},
    {"Utilities > Image > Subset", 32815, "OnImageSubset"},
    {"Utilities > Image > Subset (to Text)", 32880, "OnImageSubsetToText"},
    {"Utilities > Points > Crop Out Points", 32782, "OnPointsCropOut"},
    {"Utilities > Points > Resample Points", 32775, "OnPointsResample"},
    {"Utilities > Points > Subset Points", 32783, "OnPointsSubset"},
    {"Utilities > Points > Subset Points 2", 32786, "OnPointsSubset2"},
    {"Utilities > Points > Text Points(XYZ) to Bin", 32787, "OnPointsTextXyzToBin"},
    {"Utilities > Points > Text Points(IDXYZ) to Bin", 32828, "OnPointsTextIdxyzToBin"},
    {"Utilities > Points > Merge Grid Points", 32812, "OnPointsMergeGrid"},
    {"Utilities > Points > Replace Grid Points", 32814, "OnPointsReplaceGrid"},
    {"Utilities > Space Intersection", 32913, "OnUtilSpaceIntersection"},
    {"Utilities > Generate Cross Template", 32790, "OnUtilGenerateCrossTemplate"},
    {"Utilities > Import Project", 32807, "OnUtilImportProject"},
    {"Utilities > Mask to Shape", 32785, "OnUtilMaskToShape"},
    {"Utilities > TIN to Shape", 32776, "OnUtilTinToShape"},
    {"Utilities > View/Change Points Head", 32813, "OnViewChangePointsHead"},
    {"Utilities > Test", 32837, "OnUtilTest"},
};

// Bound like a menu entry but kept out of AnalysisCommands and FindAnalysisCommand. Its szPlace is
// nullptr, so it must never be turned into a std::string or passed to SplitMenuPlace.
const CommandEntry kHiddenAnalysisCommands[] = {
    {nullptr, ID_MATCH_GROUND_BASED_GRID, "OnMatchGroundBased"},
};

// Pairs an id with its string resource; only this file uses the type.
struct CommandStringEntry {
    int nId;
    const char* szText;
};

// Searched in order by CommandString. Text before a newline is the status prompt and text after it
// the tooltip: 57600 gives the prompt "Create a new document" and the tooltip "New". 57616 to
// 57621 are the six recent-file slots, ID_FILE_MRU_FILE1 + 0 to + 5, matching kRecentFileCount 6.
// Ids without a row here, such as 57608 or the analysis id 32773, get an empty string.
const CommandStringEntry kCommandStrings[] = {
    {32794, "Create a random dots stereogram from a depth image."},
    {32797, "Matching based on a grid on ground."},
    {32801, "Extract Bare Earth from Raw LiDAR Data."},
    {32824, "Zoom in some times."},
    {32776, "Convet TIN file to shape files."},
    {32779, "smooth the whole TIN."},
    {32780, "Read compare area from a file."},
    {32781, "Create TIN from points (.pts)."},
    {32782, "Take out points located in given region."},
    {32783, "Export a subset of points in user defined area."},
    {32784, "Create Epipolar Images from a Stereo Photo Pair."},
    {32786, "Subset points in a polygon."},
    {32787, "Convert points in text(X, Y, Z) to binary."},
    {32788, "Do slope/smooth filtering in batch."},
    {32789, "Do TIN/Points comparison in batch."},
    {32791, "Looking for a specific template in a image."},
    {32796, "Check the plate orientation, ect."},
    {32798, "Convert (subset of ) DEM to points file (.pts)."},
    {32799, "Convert a regular grid points into DEM."},
    {32800, "Detect prominent points based on contrast."},
    {32802, "Create a DEM from TIN."},
    {32803, "Create hostogram for image."},
    {32804, "Do Vertical Line Locus Matching."},
    {32805, "Match on a virtual grid on ground using prominent feature points."},
    {32806, "Exam the steps of matching. Press \"g\" to start with a 3D point.Using arrow to change X,Y,Z."},
    {32807, "Read the project (.pj)."},
    {32809, "Do ISODATA classification (my own fast implement)."},
    {32810, "Match multi-model sequentially, and a points file for all models might be created."},
    {32811, "For test matching function(s)."},
    {32812, "Merge smaller regular grid points into a bigger file."},
    {32813, "View points file header and change spacing size."},
    {32814, "Replace points in the first file by points from second file."},
    {32815, "Extract part of the image."},
    {32816, "Match along epipolar line to find conjugate segments."},
    {32817, "Export the ASCII grid file to TOPAZ format which has only one column."},
    {32818, "Use wavelet to approximate the epipolar image profile and match on extrema or segments."},
    {32819, "Conduct one level 1-D wavelet decomposition/reconstruction(For Alg. Test)."},
    {32820, "Use dynamic programming technology for matching."},
    {32821, "Vectorize the classified image."},
    {32822, "Segment Classified Image Using Graph Cut."},
    {32828, "Convert points in text (ID X Y Z) to binary."},
    {32830, "Classify the TIN points into different object types (grnd,bldg, ...)."},
    {32831, "Create a differential TIN."},
    {32832, "Fit surface using Radial Basis Functions."},
    {32833, "Create and show the hist of points' elevation."},
    {32834, "Segment the TIN into groups by plane cut."},
    {32835, "Filtering non-ground points from TIN surface."},
    {32836, "Fitting a surface to points and then remove points above/below the  surface >threshold."},
    {32837, "This menu is dedicated for function test."},
    {32838, "Analyze the shape of vectorized segments."},
    {32839, "Apply Zero Crossing to Image."},
    {32842, "Generate a flat DEM."},
    {32843, "Sample Image By Taking Nth Row and Column Pixels. N is the skip factor."},
    {32845, "Create a DEM from text format points."},
    {32846, "Matching based on the segmented regions or recognized objects."},
    {32847, "Calculate the difference between two images."},
    {32849, "Matching by comparing the left regions' properies to the right regions' properties (e.g. area)."},
    {32850, "Display the vector (polygons)."},
    {32851, "Fit polygons with rectangles."},
    {32852, "Convert image from one format to another."},
    {32853, "Using Longest Common SubString algorithm for matching."},
    {32854, "Use dynamic programming technology for matching (max cost)."},
    {32856, "Given true disparity map, evaluate the matching score (CCC here) for each point."},
    {32859, "Relaxation match based on the probabilty of disparity (and matching score)."},
    {32860, "Match by searching for max Correlation Coeffecient."},
    {32861, "Match by searching for min difference of the sum of the pixels in windows."},
    {32862, "Match using detected point features."},
    {32863, "Match point features, with matched objects/points as control."},
    {32864, "Area Difference for Feature Image"},
    {32865, "Match segmented regions in left image to area in right image."},
    {32867, "Match zero-crossing feature point by correlation"},
    {32868, "Display an image."},
    {32870, "Match using the polygon edges."},
    {32871, "Match using regions and polyline, from the largest scale to the smallest scale"},
    {32873, "Create ortho photo."},
    {32874, "Match using the fitted region edges."},
    {32875, "Single Aerial Photo Space Resection."},
    {32876, "Detect Harris Corner."},
    {32878, "Match feature points in one image to that in another image"},
    {32880, "Export subset image to a text file."},
    {32881, "Gaussian smooth with given sigma."},
    {32882, "Create gradient image."},
    {32883, "Draw image profile along row or column."},
    {32884, "Extracr Canny egde"},
    {32885, "Extract and describe feature structurally"},
    {32886, "Extract structural feature from image and match the features"},
    {32887, "Match by computing the invariant value."},
    {32888, "Do RANdom SAmple Consensus."},
    {32889, "Display points (on image)"},
    {32890, "Match invariant feature read from files"},
    {32891, "Spiral arranged pixel value descriptor"},
    {32892, "Do invariant fit between two set of feature points."},
    {32893, "Match zero-crossing feature points directly from zero_crossing images."},
    {32894, "Randomly pick correspondent points and check consensus."},
    {32898, "Cross-correlation on structural descriptor."},
    {32900, "Calculate the average disparity using reliable points in the region."},
    {32901, "Calculate transform using reliable points in the region."},
    {32903, "Scale up or down the image pixel values."},
    {32904, "Area based correlation dense disparity match."},
    {32905, "Iterative"},
    {32906, "Match back and forth. Area based."},
    {32907, "Remove the match points lie in the non-ground object regions."},
    {32908, "Calculate the entropy map for the image."},
    {32910, "Show the histogram of the points values."},
    {32911, "Show the ground points (.pts)."},
    {32912, "Delete the points in objects and filter remain points."},
    {32913, "Convert match points pair to 3D points."},
    {32915, "Do Bundle Adjustment."},
    {57600, "Create a new document\nNew"},
    {57601, "Open an existing document\nOpen"},
    {57602, "Close the active document\nClose"},
    {57603, "Save the active document\nSave"},
    {57604, "Save the active document with a new name\nSave As"},
    {57606, "Change the printer and printing options\nPrint Setup"},
    {57607, "Print the active document\nPrint"},
    {57609, "Display full pages\nPrint Preview"},
    {57616, "Open this document"},
    {57617, "Open this document"},
    {57618, "Open this document"},
    {57619, "Open this document"},
    {57620, "Open this document"},
    {57621, "Open this document"},
    {57634, "Copy the selection and put it on the Clipboard\nCopy"},
    {57635, "Cut the selection and put it on the Clipboard\nCut"},
    {57637, "Insert Clipboard contents\nPaste"},
    {57643, "Undo the last action\nUndo"},
    {57648, "Open another window for the active document\nNew Window"},
    {57649, "Arrange icons at the bottom of the window\nArrange Icons"},
    {57650, "Arrange windows so they overlap\nCascade Windows"},
    {57651, "Arrange windows as non-overlapping tiles\nTile Windows"},
    {57664, "Display program information, version number and copyright\nAbout"},
    {57665, "Quit the application; prompts to save documents\nExit"},
    {57667, "List Help topics\nHelp Topics"},
    {57669, "Display help for clicked on buttons, menus and windows\nHelp"},
    {57670, "Display help for current task or command\nHelp"},
    {59392, "Show or hide the toolbar\nToggle ToolBar"},
    {59393, "Show or hide the status bar\nToggle StatusBar"},
};

} // namespace

std::span<const CommandEntry> AnalysisCommands()
{
    // The span covers the static array, so it stays valid for the whole run, and its size counts
    // every row as written, repeats included.
    return {std::begin(kAnalysisCommands), std::end(kAnalysisCommands)};
}

// Linear search in menu order, so a repeated id returns its first place: 32781 gives "TIN > Create
// TIN", not the Utilities copy. Hidden ids such as 32797 are not searched and give nullptr.
const CommandEntry* FindAnalysisCommand(int nId)
{
    for (const CommandEntry& e : kAnalysisCommands)
        if (e.nId == nId)
            return &e;
    // Reached for any id with no row, including the zoom ids of menu 130 that are not shared with
    // menu 129, such as 32824.
    return nullptr;
}

std::span<const CommandEntry> HiddenAnalysisCommands()
{
    // Covers only the hidden table, whose entries carry no place.
    return {std::begin(kHiddenAnalysisCommands), std::end(kHiddenAnalysisCommands)};
}

// Cuts at each " > " while a "/" or a lone ">" stays inside a level. For "Matching > Exams > Check
// Plate", the first separator is found at 8, giving "Matching" and start 11. The next is found at
// 16, giving "Exams" and start 19. There is none after that, so the rest, "Check Plate", closes
// the list. Blanks next to other text are kept, so "Edges ( of Regions) " keeps its trailing
// space.
std::vector<std::string> SplitMenuPlace(const std::string& strPlace)
{
    // Static, so the separator string is built once and shared by every call.
    static const std::string kSep = " > ";
    std::vector<std::string> levels;
    std::size_t start = 0;
    // Each pass either returns or moves start past a separator, so the loop ends, and the result
    // always holds at least one level.
    for (;;) {
        const std::size_t pos = strPlace.find(kSep, start);
        if (pos == std::string::npos) {
            // The tail after the last separator, or the whole string when there is none. An empty
            // place gives one empty level, and a trailing " > " gives an empty last level.
            levels.push_back(strPlace.substr(start));
            return levels;
        }
        // The level is the text between start and the separator; two adjacent separators give an
        // empty level.
        levels.push_back(strPlace.substr(start, pos - start));
        // Skips all three separator characters so the next level does not begin with "> ".
        start = pos + kSep.size();
    }
}

// Returns a copy of the first matching row, or an empty string for an id with no row.
std::string CommandString(int nId)
{
    for (const CommandStringEntry& e : kCommandStrings)
        if (e.nId == nId)
            return e.szText;
    return {};
}

std::string CommandPrompt(int nId)
{
    // An unknown id yields an empty string here, and so an empty prompt.
    std::string s = CommandString(nId);
    // Only the first newline counts; a string without one is all prompt.
    const std::size_t nl = s.find('\n');
    // 32781's string has no newline, so its whole text is the prompt; for 57603 the prompt stops
    // before "\nSave".
    return nl == std::string::npos ? s : s.substr(0, nl);
}

std::string CommandTooltip(int nId)
{
    const std::string s = CommandString(nId);
    const std::size_t nl = s.find('\n');
    // No newline means no tooltip: 32781 gives an empty string, and 57665 gives "Exit".
    return nl == std::string::npos ? std::string() : s.substr(nl + 1);
}

} // namespace qv
