// Helpers shared by the test suites: scratch folders, whole-file bytes, and
// checks run by Debian's Python (numpy, GDAL, shapely, scipy ...) as an
// independent truth.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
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

inline void WakeFromPipeOpen(int) {}

// Whether a thread sleeps (waits in the kernel): state 'S' in its stat line.
// False when that cannot be told.
inline bool ThreadSleeps(pid_t tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(in, line);
    const std::size_t n = line.rfind(')');
    return n != std::string::npos && n + 2 < line.size() && line[n + 2] == 'S';
}

// Makes a named pipe at path and runs read() while another thread is the
// pipe's writer: it waits in a blocking open until a reader opens the pipe,
// then feeds it copies of line, up to 8 MiB, and closes it. A reader that
// refuses the pipe before opening it never ends that wait, which is broken
// off once read() has returned (a signal interrupts the open, which the
// kernel lets succeed instead when the pipe was opened for reading in the
// meantime, so that opening is never missed). Returns how many bytes went
// into the pipe; *pbOpened (when given) tells whether the reader opened the
// pipe at all. A reader that opens the pipe waits for a writer: the feeder
// is that writer, so such a reader does not wait for ever.
//
// read() runs on a thread of its own: if it has not returned within
// nLimitSeconds (a reader that hangs; no measure of speed), the case fails
// and a reader waiting in an open of its own is let go; the run is ended
// should it still not return after as long again.
inline std::size_t FeedPipeWhileReading(const std::string& path, const std::string& line,
                                        const std::function<void()>& read, bool* pbOpened = nullptr,
                                        int nLimitSeconds = 30)
{
    if (pbOpened != nullptr)
        *pbOpened = false;
    if (::mkfifo(path.c_str(), 0600) != 0) {
        ADD_FAILURE() << "cannot make the pipe " << path;
        return 0;
    }
    const auto previous = ::signal(SIGPIPE, SIG_IGN);
    // No SA_RESTART: the signal ends the writer's open with EINTR.
    struct sigaction wake {}, previousWake {};
    wake.sa_handler = &WakeFromPipeOpen;
    sigemptyset(&wake.sa_mask);
    ::sigaction(SIGUSR1, &wake, &previousWake);
    std::atomic<pid_t> writerTid{0};
    std::atomic<bool> bOpenEnded{false};
    std::atomic<bool> bOpened{false};
    std::size_t nWritten = 0;
    std::thread writer([&] {
        writerTid = static_cast<pid_t>(::syscall(SYS_gettid));
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        bOpenEnded = true;
        if (fd < 0)
            return;
        bOpened = true;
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
    // The reader starts once the writer waits in its open (for at most a
    // second: without the process's task list, it starts at once).
    for (int i = 0; i < 1000 && (writerTid == 0 || !ThreadSleeps(writerTid)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto reading = std::async(std::launch::async, read);
    if (reading.wait_for(std::chrono::seconds(nLimitSeconds)) != std::future_status::ready) {
        ADD_FAILURE() << "the reader of the pipe " << path << " has not ended within " << nLimitSeconds << " s";
        // A reader that waits in an open of its own for a writer is let go:
        // a writer comes and goes at once, and the reader finds the pipe empty.
        for (int i = 0; i < 10 * nLimitSeconds; ++i) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
            if (reading.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready)
                break;
        }
        if (reading.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            std::fprintf(stderr, "the reader of the pipe %s hangs: run ended\n", path.c_str());
            std::fflush(nullptr);
            std::_Exit(1);
        }
    }
    reading.get();
    while (!bOpenEnded) {
        ::pthread_kill(writer.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    writer.join();
    ::sigaction(SIGUSR1, &previousWake, nullptr);
    ::signal(SIGPIPE, previous);
    if (pbOpened != nullptr)
        *pbOpened = bOpened;
    return nWritten;
}

// How a process ended that was interrupted once a file appeared.
struct InterruptedRun {
    bool bSeen = false;       // a file of the name looked for appeared while the process ran
    std::string strSeen;      // its path
    int nWaitStatus = 0;      // the process's end, as waitpid tells it
    bool bKilledBy(int nSignal) const { return WIFSIGNALED(nWaitStatus) && WTERMSIG(nWaitStatus) == nSignal; }
};

// Starts a shell command line (as the process itself, its output to
// outputFile), waits until a file whose name starts with prefix exists in
// folder, then sends the process the signal and waits for its end. When the
// process ends before such a file appears, bSeen is false and no signal is
// sent. Nothing is timed: the wait ends on the file, or on the process.
inline InterruptedRun InterruptWhenFileAppears(const std::string& commandLine, const std::string& folder,
                                               const std::string& prefix, int nSignal,
                                               const std::string& outputFile = "/dev/null")
{
    InterruptedRun r;
    std::fflush(nullptr);
    const std::string line = "exec " + commandLine + " >'" + outputFile + "' 2>&1";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid < 0)
        return r;
    for (;;) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) == 0) {
                r.bSeen = true;
                r.strSeen = entry.path().string();
                break;
            }
        }
        if (r.bSeen)
            break;
        if (::waitpid(pid, &r.nWaitStatus, WNOHANG) == pid)
            return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(pid, nSignal);
    while (::waitpid(pid, &r.nWaitStatus, 0) != pid) {
        if (errno != EINTR)
            break;
    }
    return r;
}

// The names in a folder (not its subfolders), sorted.
inline std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace qvtest
