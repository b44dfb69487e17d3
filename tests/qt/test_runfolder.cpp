// scripts/run starts the program in the folder it was called from, with the
// caller's arguments: a TIN named relative to that folder opens, and a result
// a command writes under a fixed name lands in that folder, not in the
// repository. The program is a probe (runfolder_probe.cpp: the program's
// start-up, then Image > Gradient Image run from the menu) that scripts/run
// starts in its place (QV_RUN_PROGRAM); without a display the script says how
// to start the program, with the caller's arguments.
#include "QvTestSupport.h"
#include "ViewTestSupport.h"

#include "erdasimg/ErdasImage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string Quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

TEST(RunFolder, TheProgramStartsInTheCallersFolderWithARelativeTinName)
{
    qvtest::Scratch dir;
    const fs::path folder = dir.Path() / "site data";
    fs::create_directories(folder);
    qvtest::WriteTinFile((folder / "site.tin").string(), qvtest::JitteredGridTin(4, 3, 10.0, 100.0, 200.0));
    CErdasImage photo;
    ASSERT_TRUE(qvtest::MakeByteImage(photo, 24, 16, 1, [](int, int r, int c) { return (r * 7 + c * c) % 200; }));
    ASSERT_EQ(photo.WriteImage((folder / "photo.lan").string()), ERDAS_WRITE_LAN_OK);

    const fs::path repo = QV_SOURCE_DIR;
    const bool bRepoHadGradient = fs::exists(repo / "GradientX.lan");
    const qvtest::ProcessResult r = qvtest::RunCommand(
        "cd " + Quoted(folder.string()) + " && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "
        "QV_RUN_PROGRAM=" + Quoted(QV_RUNFOLDER_PROBE) + " timeout 120 " + Quoted((repo / "scripts/run").string()) +
        " site.tin");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("folder " + fs::canonical(folder).string() + "\n"), std::string::npos) << r.output;
    // The TIN of the caller's folder, in the window made at start-up.
    EXPECT_NE(r.output.find("tin " + (fs::canonical(folder) / "site.tin").string() + " 24\n"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("messages 0\n"), std::string::npos) << r.output;
    // The fixed-name results and the chosen output, in the caller's folder.
    for (const char* name : {"GradientX.lan", "GradientY.lan", "photo_Gradient.lan"}) {
        EXPECT_TRUE(fs::exists(folder / name)) << name;
        CErdasImage back;
        EXPECT_EQ(back.Open((folder / name).string()), ERDAS_OK) << name;
        EXPECT_EQ(back.GetHeader()->ICOLS, 24) << name;
    }
    if (!bRepoHadGradient) {
        EXPECT_FALSE(fs::exists(repo / "GradientX.lan"));
    }
}

TEST(RunFolder, WithoutADisplayTheHintStartsTheProgramWithTheCallersArguments)
{
    qvtest::Scratch dir;
    const qvtest::ProcessResult r = qvtest::RunCommand(
        "cd " + Quoted(dir.Path().string()) + " && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "
        "QV_RUN_PROGRAM='/opt/q v/quorvane' " + Quoted(std::string(QV_SOURCE_DIR) + "/scripts/run") +
        " 'my site.tin'");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The program given (QV_RUN_PROGRAM) is not built by the script: the hint does not say it was.
    EXPECT_NE(r.output.find("No display was found, so the program was not started.\n"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("built"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("xvfb-run -a -s \"-screen 0 1600x1000x24\" /opt/q\\ v/quorvane my\\ site.tin\n"),
              std::string::npos)
        << r.output;
    std::string inParentheses = "("; // not "(" + ...: GCC 12 warns of an overlap there at -O3 (-Wrestrict)
    inParentheses += fs::canonical(dir.Path()).string() + ")";
    EXPECT_NE(r.output.find(inParentheses), std::string::npos) << r.output;
}

} // namespace
