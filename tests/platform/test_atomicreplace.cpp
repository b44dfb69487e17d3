#include "platform/AtomicReplace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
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
