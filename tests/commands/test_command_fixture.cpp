// The command fixture's own check: what a run wrote is told whatever the
// step of the clock that stamps new files.
#include "CommandTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

using qvtest::CCommandFixture;

namespace {

struct timespec ModifiedAt(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mtim;
}

// Stamps a file with a time, as a clock that moves in coarse steps stamps a
// write made within the step of the earlier one.
void StampAt(const std::string& path, const struct timespec& when)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, when};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A run replaces one file by rename (a new file of the very same bytes, as a
// second run writes the same empty log again) and rewrites another in place
// with other bytes of the same count; each new state gets the time the file
// had before the run. Both count as written; a file the run left alone does
// not.
TEST(CommandFixture, SeesFilesReplacedOrRewrittenWithinOneStepOfTheClock)
{
    CCommandFixture fx;
    const std::string replaced = fx.TextFile("isoDataLog.txt", "");
    const std::string rewritten = fx.TextFile("result.txt", "first run\n");
    fx.TextFile("input.txt", "an input\n");
    fx.Watch([&] {
        const struct timespec replacedAt = ModifiedAt(replaced), rewrittenAt = ModifiedAt(rewritten);

        const std::string temp = fx.File(".isoDataLog.txt.tmp");
        qvtest::WriteAllText(temp, "");
        ASSERT_EQ(std::rename(temp.c_str(), replaced.c_str()), 0);

        const int fd = ::open(rewritten.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const std::string again = "again run\n";
        EXPECT_EQ(::pwrite(fd, again.data(), again.size(), 0), static_cast<ssize_t>(again.size()));
        ::close(fd);

        StampAt(replaced, replacedAt);
        StampAt(rewritten, rewrittenAt);
    });
    EXPECT_EQ(fx.Written(), (std::vector<std::string>{"isoDataLog.txt", "result.txt"}));
    EXPECT_EQ(qvtest::ReadAllText(rewritten), "again run\n");
}

} // namespace
