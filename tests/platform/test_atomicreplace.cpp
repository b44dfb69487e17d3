#include "platform/AtomicReplace.h"
#include "platform/InterruptCleanup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

fs::path ScratchDir(const char* name)
{
    fs::path dir = fs::temp_directory_path() / ("qv_atomic_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

} // namespace

TEST(AtomicReplace, CommitReplacesWholeAndKeepsPermissions)
{
    const fs::path dir = ScratchDir("commit");
    const fs::path target = dir / "out.txt";
    { std::ofstream(target) << "old content"; }
    ::chmod(target.c_str(), 0640);

    qv::CAtomicReplace file(target.string());
    ASSERT_TRUE(file.Create());
    std::fputs("new", file.Stream());
    EXPECT_EQ(ReadAll(target), "old content"); // untouched until the commit
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ReadAll(target), "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1); // no temporary left
    fs::remove_all(dir);
}

TEST(AtomicReplace, AbandonedWriteLeavesTargetAndNoTemporary)
{
    const fs::path dir = ScratchDir("abort");
    const fs::path target = dir / "keep.bin";
    { std::ofstream(target) << "precious"; }
    {
        qv::CAtomicReplace file(target.string());
        ASSERT_TRUE(file.Create());
        std::fputs("half", file.Stream());
    } // dropped without Commit
    EXPECT_EQ(ReadAll(target), "precious");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    qv::CAtomicReplace missingFolder((dir / "no" / "such" / "file").string());
    EXPECT_FALSE(missingFolder.Create());
    fs::remove_all(dir);
}

// A target's side file belongs to it alone: the temporary file's side file
// goes with it to the target's name, an earlier side file goes when the new
// file has none, and an abandoned write removes the temporary's side file
// and leaves the target's; the side file is marked while the temporary
// exists.
TEST(AtomicReplace, ASideFileTravelsWithItsFileAndNoOtherSurvives)
{
    struct Case {
        const char* szName;
        bool bEarlierSide; // the target has a side file before
        bool bNewSide;     // the writer makes the temporary's side file
        bool bCommit;
        const char* szSideAfter; // the target's side file after, or null for none
    } cases[] = {
        {"new side over an earlier one", true, true, true, "new side"},
        {"new side, none before", false, true, true, "new side"},
        {"no new side: the earlier one goes", true, false, true, nullptr},
        {"neither", false, false, true, nullptr},
        {"abandoned: the earlier one stays", true, true, false, "old side"},
        {"abandoned without an earlier one", false, true, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        const fs::path dir = ScratchDir("side");
        const fs::path target = dir / "out.tif";
        const fs::path side = dir / "out.tif.aux.xml";
        { std::ofstream(target) << "old"; }
        if (c.bEarlierSide)
            std::ofstream(side) << "old side";
        const std::size_t n0 = qv::MarkedTempFileCount();
        {
            qv::CAtomicReplace file(target.string());
            ASSERT_TRUE(file.Create());
            file.SetSideFileSuffix(".aux.xml");
            EXPECT_EQ(qv::MarkedTempFileCount(), n0 + 2);
            std::fputs("new", file.Stream());
            if (c.bNewSide)
                std::ofstream(file.TempPath() + ".aux.xml") << "new side";
            if (c.bCommit) {
                ASSERT_TRUE(file.Commit());
                EXPECT_EQ(qv::MarkedTempFileCount(), n0);
            }
        }
        EXPECT_EQ(qv::MarkedTempFileCount(), n0);
        EXPECT_EQ(ReadAll(target), c.bCommit ? "new" : "old");
        EXPECT_EQ(fs::exists(side), c.szSideAfter != nullptr);
        if (c.szSideAfter != nullptr) {
            EXPECT_EQ(ReadAll(side), c.szSideAfter);
        }
        // Nothing hidden is left beside them.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        std::vector<std::string> want{"out.tif"};
        if (c.szSideAfter != nullptr)
            want.push_back("out.tif.aux.xml");
        EXPECT_EQ(names, want);
        fs::remove_all(dir);
    }
}

// The side file's step can fail: the target's side name is a folder holding
// files of its own. Commit then reports the failure: the target is the new
// file, no side file of either file stands beside it, the folder is left as
// it was and nothing hidden is left.
TEST(AtomicReplace, ASideFileStepThatFailsIsReportedByCommit)
{
    for (const bool bNewSide : {true, false}) {
        SCOPED_TRACE(bNewSide ? "the new file has a side file" : "the new file has none");
        const fs::path dir = ScratchDir("side_folder");
        const fs::path target = dir / "out.tif";
        const fs::path side = dir / "out.tif.aux.xml";
        { std::ofstream(target) << "old"; }
        fs::create_directory(side);
        { std::ofstream(side / "notes.txt") << "someone's notes"; }
        const std::size_t n0 = qv::MarkedTempFileCount();
        {
            qv::CAtomicReplace file(target.string());
            ASSERT_TRUE(file.Create());
            file.SetSideFileSuffix(".aux.xml");
            std::fputs("new", file.Stream());
            if (bNewSide)
                std::ofstream(file.TempPath() + ".aux.xml") << "new side";
            EXPECT_FALSE(file.Commit());
        }
        EXPECT_EQ(qv::MarkedTempFileCount(), n0);
        EXPECT_EQ(ReadAll(target), "new");
        EXPECT_TRUE(fs::is_directory(side));
        EXPECT_EQ(ReadAll(side / "notes.txt"), "someone's notes");
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"out.tif", "out.tif.aux.xml"}));
        fs::remove_all(dir);
    }
}

// The files of one run replaced together: each is written (here by a writer
// that itself replaces by rename, as the program's writers do) under a
// temporary name beside its target; the targets change only at Commit, all
// of them, and a set abandoned changes none and leaves no temporary file. A
// target named again gets the same temporary file; one dropped stays as it
// was.
TEST(AtomicReplace, ASetOfFilesIsReplacedTogetherOrNotAtAll)
{
    const fs::path dir = ScratchDir("set");
    const fs::path a = dir / "a.txt", b = dir / "b.txt", c = dir / "c.txt";
    for (const fs::path& p : {a, b, c})
        std::ofstream(p) << "earlier";
    auto write = [](const std::string& path, const char* szText) {
        qv::CAtomicReplace w(path);
        return w.Create() && std::fputs(szText, w.Stream()) >= 0 && w.Commit();
    };
    auto files = [&] { return std::distance(fs::directory_iterator(dir), fs::directory_iterator()); };
    {
        qv::CAtomicReplaceSet set;
        const std::string tempA = set.TempFor(a.string());
        ASSERT_FALSE(tempA.empty());
        EXPECT_EQ(fs::path(tempA).parent_path(), dir);
        EXPECT_EQ(set.TempFor(a.string()), tempA);
        ASSERT_TRUE(write(tempA, "new a"));
        ASSERT_TRUE(write(set.TempFor(b.string()), "new b"));
        const std::string tempC = set.TempFor(c.string());
        ASSERT_TRUE(fs::exists(tempC));
        set.Drop(c.string());
        EXPECT_FALSE(fs::exists(tempC));
        EXPECT_EQ(ReadAll(a), "earlier");
        EXPECT_EQ(ReadAll(b), "earlier");
        std::string failed;
        ASSERT_TRUE(set.Commit(&failed));
        EXPECT_EQ(failed, "");
    }
    EXPECT_EQ(ReadAll(a), "new a");
    EXPECT_EQ(ReadAll(b), "new b");
    EXPECT_EQ(ReadAll(c), "earlier");
    EXPECT_EQ(files(), 3);
    {
        qv::CAtomicReplaceSet set;
        ASSERT_TRUE(write(set.TempFor(a.string()), "lost a"));
        ASSERT_TRUE(write(set.TempFor(b.string()), "lost b"));
    } // abandoned
    EXPECT_EQ(ReadAll(a), "new a");
    EXPECT_EQ(ReadAll(b), "new b");
    EXPECT_EQ(files(), 3);
    // A target in a folder that does not exist has no temporary file.
    qv::CAtomicReplaceSet set;
    EXPECT_TRUE(set.TempFor((dir / "no" / "x.txt").string()).empty());
    fs::remove_all(dir);
}
