// Rows of the command table test for the Matching commands (see CommandCases.h).
#include "CommandCases.h"
#include "FlatPhotos.h"

#include "TestBed.h"

namespace qvtest {

namespace {

// A project of one strip of two photos (geometry only: the rasters are not
// read before the last dialog), written once per process.
std::string MultiModelCaseProject()
{
    static const Scratch s_dir("qv_mm_case");
    static const std::string s_path = [] {
        CTestBedOptions o;
        o.m_nStrips = 1;
        o.m_nPhotosPerStrip = 2;
        o.m_nCutoutPhoto = -1;
        return CTestBed(o).MakeProject().Write(s_dir.Path().string(), "case").m_strProject;
    }();
    return s_path;
}

} // namespace

void AddMatchingCases([[maybe_unused]] std::vector<CommandCase>& cases)
{
    // Template matching and plate check
    for (const int nId : {32791, 32796})
        cases.push_back({nId, [](CCommandFixture& fx) {
                             fx.TextFile("image.txt", "3 9\n0 0 8 6\n1 0 9 6\n0 -1 8 7\n");
                             return std::vector<DialogStep>{FileStep(fx.LanImage(), "Open")};
                         }});

    // Epipolar images
    cases.push_back({32784, [](CCommandFixture& fx) {
                         CFlatPhoto left, right;
                         right.X = 20.0;
                         const std::string l = left.Write(fx.File("left"));
                         const std::string r = right.Write(fx.File("right"));
                         // The overlap is asked again until it is good: its Cancel goes on.
                         return std::vector<DialogStep>{
                             FileStep(l, "Choose the left image."), FileStep(r, "Choose the left image."),
                             ValueStep("Please input the overlap % of the stereo pair", "0.6", false)};
                     }});

    // Ground-based and vertical-line-locus matching; several models
    // Cancel at the matching inputs ends them (the overlap that follows is re-asked).
    for (const int id : {32804, 32805, 32797, 32811})
        cases.push_back({id, [](CCommandFixture& fx) {
                             return std::vector<DialogStep>{DialogOk(
                                 "Inputs for matching", {{"Left Image:", fx.LanImage("left.lan")},
                                                         {"Right Image:", fx.LanImage("right.lan")},
                                                         {"Matched Points:", fx.File("out.pts")}})};
                         }});
    // Match Muiti-Models: the project (a block of two photos), the models,
    // the first model's inputs. The project reader writes the photos'
    // orientation files beside their images, which lie outside the scratch
    // folder: Cancel at each dialog writes no points file.
    cases.push_back({32810, [](CCommandFixture& fx) {
                         const std::string pj = MultiModelCaseProject();
                         return std::vector<DialogStep>{
                             FileStep(pj, "Choose a Project."), DialogOk("Select Model(s) to Match"),
                             DialogOk("Inputs for matching", {{"Matched Points:", fx.File("merged.pts")}})};
                     }});

    // Ground points and feature-point matching
    cases.push_back({32911, [](CCommandFixture& fx) {
                         return std::vector<DialogStep>{FileStep(fx.PointsFile(), "Open")};
                     }});
    // The matcher asks everything; Cancel at its first dialog ends the command.
    for (const int id : {32818, 32862, 32893, 32878, 32879, 32887})
        cases.push_back({id, [](CCommandFixture& fx) {
                             return std::vector<DialogStep>{DialogOk(
                                 "Inputs for matching", {{"Left Image:", fx.LanImage("left.lan")},
                                                         {"Right Image:", fx.LanImage("right.lan")}})};
                         }});

    // The matching exam and the segments profile
    // Cancel at the matching inputs ends both (the log window stays).
    for (const int id : {32806, 32816})
        cases.push_back({id, [](CCommandFixture&) { return std::vector<DialogStep>{DialogOk("Inputs for matching")}; }});

    // Commands that forward to the stereo pair
    // The stereo pair's method asks everything; Cancel at its first dialog
    // ends the command (the dialogs after it are the method's own).
    for (const int id : {32820, 32853, 32854, 32904, 32905, 32860, 32861, 32864, 32867, 32898, 32906, 32859, 32863,
                         32865, 32886, 32870, 32874, 32849, 32846, 32871, 32856})
        cases.push_back({id, [](CCommandFixture& fx) {
                             return std::vector<DialogStep>{DialogOk(
                                 "Inputs for matching", {{"Left Image:", fx.LanImage("left.lan")},
                                                         {"Right Image:", fx.LanImage("right.lan")}})};
                         }});
    cases.push_back({32890, [](CCommandFixture& fx) {
                         const std::string list = fx.TextFile("features.txt", "1 2\n5.0 6.0 1.0 0.0\n 0.1 0.2\n");
                         return std::vector<DialogStep>{FileStep(list, "Please choose the FIRST feature point file"),
                                                        FileStep(list, "Please choose the SECOND feature point file")};
                     }});
    cases.push_back({32908, [](CCommandFixture& fx) {
                         return std::vector<DialogStep>{FileStep(fx.LanImage(), "Choose a Image.")};
                     }});

    // Region disparity and object points
    for (const int nId : {32900, 32901, 32907, 32912})
        cases.push_back({nId, [](CCommandFixture& fx) {
                             // One control pair in one square region of 4 x 4 pixels.
                             const std::string pairs = fx.TextFile("pairs.txt", "0, 1.5, 1.5, 1.5, 2.5, 0.9\n");
                             const std::string vec = fx.TextFile(
                                 "regions.vec", "1\n1, -1, 0, 5\n0, 0\n4, 0\n4, 4\n0, 4\n0, 0\n\n"
                                                "1, 0, 0, 4, 4\n0, 0, 0, 1\n1\n16, 16, 2, 2\n0, 0, 4, 4\n\n");
                             return std::vector<DialogStep>{FileStep(pairs, "match point pair"), FileStep(vec)};
                         }});

    // Transformation fits
    cases.push_back({32888, [](CCommandFixture& fx) {
                         return std::vector<DialogStep>{
                             FileStep(fx.TextFile("pairs.txt", "0, 1.5, 1.5, 1.5, 2.5, 0.9\n"), "match point pair")};
                     }});
    for (const int nId : {32892, 32894})
        cases.push_back({nId, [](CCommandFixture& fx) {
                             // The scale values are re-asked: Cancel does not end the command.
                             return std::vector<DialogStep>{
                                 FileStep(fx.IdPointsText("first.txt"), "FIRST feature point file"),
                                 FileStep(fx.IdPointsText("second.txt"), "SECOND feature point file"),
                                 ValueStep("Please input the min transform scale", "1.2", false),
                                 ValueStep("Please input the max transform scale", "1.3", false)};
                         }});
}

} // namespace qvtest
