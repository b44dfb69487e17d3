// Helpers shared by the test suites: scratch folders, whole-file bytes, and
// checks run by Debian's Python (numpy, GDAL, shapely, scipy ...) as an
// independent truth.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace qvtest {

// A fresh folder under the system's temporary folder, named after the running
// test and the process, removed afterwards.
class Scratch {
public:
    explicit Scratch(const std::string& prefix = "qv")
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = prefix + "_" + std::to_string(::getpid()) + "_" +
                           (info ? std::string(info->test_suite_name()) + "_" + info->name() : std::string("x"));
        for (char& c : name)
            if (c == '/')
                c = '_';
        m_path = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~Scratch()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

inline std::vector<std::uint8_t> ReadAllBytes(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string ReadAllText(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAllBytes(const std::filesystem::path& p, const void* data, std::size_t n)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
}

inline void WriteAllText(const std::filesystem::path& p, const std::string& text)
{
    WriteAllBytes(p, text.data(), text.size());
}

struct ProcessResult {
    int exitCode = -1;
    std::string output; // standard output and standard error together
};

// Runs a shell command line and collects its output.
inline ProcessResult RunCommand(const std::string& commandLine)
{
    ProcessResult r;
    FILE* p = ::popen((commandLine + " 2>&1").c_str(), "r");
    if (!p)
        return r;
    std::array<char, 4096> buf{};
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        r.output.append(buf.data(), n);
    const int status = ::pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Runs a Python script with Debian's interpreter (/usr/bin/python3), which
// carries the peers the tests compare against. The script is written to the
// given folder; its arguments are passed quoted.
inline ProcessResult RunPython(const Scratch& dir, const std::string& script, const std::vector<std::string>& args = {})
{
    static int counter = 0;
    const std::string file = dir.File("check_" + std::to_string(counter++) + ".py");
    WriteAllText(file, script);
    std::string cmd = "/usr/bin/python3 '" + file + "'";
    for (const auto& a : args) {
        std::string q;
        for (char c : a)
            q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
        cmd += " '" + q + "'";
    }
    return RunCommand(cmd);
}

// Runs f in a child process in which no file may grow beyond nBytes (a write
// past it fails as on a full disk) and returns f's result (0..255), or -1
// when the child did not end normally. f must not use test assertions.
inline int RunWithFileSizeLimit(std::uint64_t nBytes, const std::function<int()>& f)
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl {};
        rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(nBytes);
        ::setrlimit(RLIMIT_FSIZE, &rl);
        ::_exit(f() & 0xff);
    }
    if (pid < 0)
        return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Makes a named pipe at path and runs read() while another thread feeds the
// pipe copies of line, up to 8 MiB. A reader that refuses the pipe ends the
// feeding early: the writer is cut off, or never finds a reader. Returns how
// many bytes went into the pipe; *pbOpened (when given) tells whether the
// reader opened the pipe at all (the writer found it there). A reader that
// opens the pipe waits for a writer: the feeder is that writer, so such a
// reader does not wait for ever.
inline std::size_t FeedPipeWhileReading(const std::string& path, const std::string& line,
                                        const std::function<void()>& read, bool* pbOpened = nullptr)
{
    if (pbOpened != nullptr)
        *pbOpened = false;
    if (::mkfifo(path.c_str(), 0600) != 0) {
        ADD_FAILURE() << "cannot make the pipe " << path;
        return 0;
    }
    const auto previous = ::signal(SIGPIPE, SIG_IGN);
    std::atomic<bool> bDone{false};
    std::size_t nWritten = 0;
    std::thread writer([&] {
        // Opening without a reader fails at once: try until the reader opens
        // the pipe, or has ended without opening it.
        int fd = -1;
        while (fd < 0 && !bDone) {
            fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (fd < 0)
            return;
        if (pbOpened != nullptr)
            *pbOpened = true;
        ::fcntl(fd, F_SETFL, 0);
        std::string chunk;
        while (chunk.size() < 4096)
            chunk += line;
        while (nWritten < (std::size_t(8) << 20)) {
            const ssize_t n = ::write(fd, chunk.data(), chunk.size());
            if (n <= 0)
                break;
            nWritten += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
    read();
    bDone = true;
    writer.join();
    ::signal(SIGPIPE, previous);
    return nWritten;
}

} // namespace qvtest
