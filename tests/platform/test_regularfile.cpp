// Opening a file the user named: only a regular file is opened.
#include "platform/RegularFile.h"

#include "QvTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using qvtest::Scratch;

// A regular file (and a link to one) opens in each reading mode and reads
// back; "r+b" can also write it.
TEST(RegularFile, ARegularFileOpensForReadingAndUpdate)
{
    Scratch dir;
    const std::string path = dir.File("data.txt");
    qvtest::WriteAllText(path, "abc");
    const std::string link = dir.File("link.txt");
    std::filesystem::create_symlink(path, link);
    for (const char* mode : {"r", "rb", "r+", "r+b", "rb+"}) {
        for (const std::string& name : {path, link}) {
            bool bNotRegular = true;
            std::FILE* fp = qv::OpenRegularFile(name, mode, &bNotRegular);
            ASSERT_NE(fp, nullptr) << mode << " " << name;
            EXPECT_FALSE(bNotRegular);
            char buf[4] = {};
            EXPECT_EQ(std::fread(buf, 1, 3, fp), 3u);
            EXPECT_EQ(std::string(buf), "abc");
            std::fclose(fp);
        }
    }
    std::FILE* fp = qv::OpenRegularFile(path, "r+b");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(std::fputs("x", fp), 1);
    std::fclose(fp);
    EXPECT_EQ(qvtest::ReadAllText(path), "xbc");
    EXPECT_TRUE(qv::IsRegularFile(path));
    EXPECT_TRUE(qv::IsRegularFile(link));
}

// What cannot be opened gives null: missing and empty names and modes that
// would create or truncate are not "not regular"; a folder, a device and a
// pipe are, and the pipe is never opened (its writer goes on waiting).
TEST(RegularFile, WhatIsNotARegularFileIsRefusedBeforeItIsOpened)
{
    Scratch dir;
    const std::string path = dir.File("data.txt");
    qvtest::WriteAllText(path, "abc");
    struct Case {
        std::string name;
        std::string path;
        const char* mode;
        bool bNotRegular;
    };
    const std::vector<Case> cases = {
        {"missing", dir.File("none.txt"), "rb", false},
        {"empty name", "", "rb", false},
        {"write mode", path, "wb", false},
        {"append mode", path, "a", false},
        {"folder", dir.Path().string(), "rb", true},
        {"device", "/dev/null", "rb", true},
    };
    for (const Case& c : cases) {
        bool bNotRegular = !c.bNotRegular;
        EXPECT_EQ(qv::OpenRegularFile(c.path, c.mode, &bNotRegular), nullptr) << c.name;
        EXPECT_EQ(bNotRegular, c.bNotRegular) << c.name;
        EXPECT_EQ(qv::IsRegularFile(c.path), c.path == path) << c.name;
    }
    EXPECT_EQ(qvtest::ReadAllText(path), "abc");

    for (const char* mode : {"rb", "r+b"}) {
        const std::string pipe = dir.File(std::string("pipe") + (mode[1] == '+' ? "_rw" : "_r"));
        bool bNotRegular = false;
        bool bOpened = true;
        std::FILE* fp = nullptr;
        qvtest::FeedPipeWhileReading(
            pipe, "abc\n", [&] { fp = qv::OpenRegularFile(pipe, mode, &bNotRegular); }, &bOpened, 10);
        EXPECT_EQ(fp, nullptr) << mode;
        EXPECT_TRUE(bNotRegular) << mode;
        EXPECT_FALSE(bOpened) << mode;
        EXPECT_FALSE(qv::IsRegularFile(pipe)) << mode;
    }
}
