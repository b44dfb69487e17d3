// Helpers shared by the test suites: scratch folders, whole-file bytes, and
// checks run by Debian's Python (numpy, GDAL, shapely, scipy ...) as an
// independent truth.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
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

// Whole files are read up to a bound: a file beyond it (a run that wrote on
// without end) fails the case with a message and gives its first bytes only,
// never all the machine's memory.
constexpr std::size_t kReadLimitBytes = std::size_t(256) << 20;

inline std::string ReadAllText(const std::filesystem::path& p, std::size_t nLimit = kReadLimitBytes)
{
    std::ifstream in(p, std::ios::binary);
    std::string text;
    std::vector<char> buf(std::size_t(1) << 16);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        if (n > nLimit - text.size()) {
            ADD_FAILURE() << p.string() << " holds more than " << nLimit << " bytes: only those were read";
            text.append(buf.data(), nLimit - text.size());
            break;
        }
        text.append(buf.data(), n);
    }
    return text;
}

inline std::vector<std::uint8_t> ReadAllBytes(const std::filesystem::path& p, std::size_t nLimit = kReadLimitBytes)
{
    const std::string text = ReadAllText(p, nLimit);
    return {text.begin(), text.end()};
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

// What tells whether a run wrote a file: its identity (device and inode: a
// file replaced by rename is another file), its size, its modification time
// and a hash of its bytes. The time alone cannot tell: a new file takes its
// time from a clock that may move in steps of several milliseconds, so a file
// made again within one step of the one it replaced keeps its size and its
// time; its identity and its bytes tell whatever the clock's step. Only a
// file rewritten in place with the very same bytes may be taken as
// unchanged.
struct FileStamp {
    std::uint64_t nDevice = 0;
    std::uint64_t nInode = 0;
    std::uint64_t nSize = 0;
    std::int64_t nTimeNs = 0;
    std::size_t nHash = 0;
    bool operator==(const FileStamp&) const = default;
};
// Every regular file under a folder (recursive, by its path relative to the
// folder) with its stamp.
using FileStamps = std::map<std::string, FileStamp>;

inline std::size_t HashOfFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::string chunk(std::size_t(1) << 20, '\0');
    std::size_t h = 0;
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        h = h * 1099511628211ull ^ std::hash<std::string_view>{}(std::string_view(chunk.data(), n));
    }
    return h;
}

inline FileStamps StampFiles(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    FileStamps stamps;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        struct stat st {};
        if (!it->is_regular_file(e2) || ::stat(it->path().c_str(), &st) != 0)
            continue;
        FileStamp& stamp = stamps[fs::relative(it->path(), folder, e2).string()];
        stamp.nDevice = static_cast<std::uint64_t>(st.st_dev);
        stamp.nInode = static_cast<std::uint64_t>(st.st_ino);
        stamp.nSize = static_cast<std::uint64_t>(st.st_size);
        stamp.nTimeNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        stamp.nHash = HashOfFile(it->path());
    }
    return stamps;
}

// Files created or changed between two stamps, sorted.
inline std::vector<std::string> ChangedFiles(const FileStamps& before, const FileStamps& after)
{
    std::vector<std::string> changed;
    for (const auto& [path, stamp] : after) {
        const auto it = before.find(path);
        if (it == before.end() || !(it->second == stamp))
            changed.push_back(path);
    }
    return changed;
}

// Other programs are started as children that take nothing of how the test
// was started: every signal has its default disposition and none is blocked
// in the child (a shell's background job starts with SIGINT ignored, nohup
// with SIGHUP ignored, a thread may block signals, and an ignored signal
// stays ignored across exec), and the test itself sees its children end
// (SIGCHLD ignored would reap them unseen). Every wait for a child and every
// read of its output is bounded: past the bound the case fails with a
// message and the child is ended, so that nothing waits without end or
// fills the memory. The bounds catch a hang, they measure no speed.

// In the test, before fork.
inline void PrepareForChild()
{
    struct sigaction old {};
    if (::sigaction(SIGCHLD, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
        ::signal(SIGCHLD, SIG_DFL);
    std::fflush(nullptr);
}

// In the child, between fork and exec (async-signal-safe calls only).
inline void ResetSignalsInChild()
{
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int nSignal = 1; nSignal < NSIG; ++nSignal)
        if (nSignal != SIGKILL && nSignal != SIGSTOP)
            (void)::sigaction(nSignal, &dfl, nullptr); // the C library's own signals refuse: left alone
    sigset_t none;
    sigemptyset(&none);
    (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Waits for a child's end for at most nSeconds: true with its wait status
// once it ended, false while it still runs.
inline bool WaitForChild(pid_t pid, int& nWaitStatus, double nSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(nSeconds);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        const pid_t r = ::waitpid(pid, &nWaitStatus, WNOHANG);
        if (r == pid)
            return true;
        if (r < 0 && errno != EINTR) {
            ADD_FAILURE() << "the end of process " << pid << " cannot be waited for: " << std::strerror(errno);
            nWaitStatus = 0x7f00; // exited with 127
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

// Ends a child (its process group too when it leads one) and waits for it.
inline int KillChild(pid_t pid, bool bGroup = false)
{
    if (bGroup)
        ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int nWaitStatus = 0;
    while (::waitpid(pid, &nWaitStatus, 0) < 0 && errno == EINTR) {
    }
    return nWaitStatus;
}

struct ProcessResult {
    int exitCode = -1;
    std::string output; // standard output and standard error together
};

// Runs a shell command line, its standard input empty, and collects its
// output. A run that has not ended within nLimitSeconds, or whose output
// passes nOutputLimit bytes, fails the case and is ended with its whole
// process group (exit code -1).
inline ProcessResult RunCommand(const std::string& commandLine, int nLimitSeconds = 600,
                                std::size_t nOutputLimit = std::size_t(64) << 20)
{
    ProcessResult r;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe for " << commandLine;
        return r;
    }
    PrepareForChild();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ResetSignalsInChild();
        ::setpgid(0, 0);
        const int nNull = ::open("/dev/null", O_RDONLY);
        if (nNull >= 0)
            ::dup2(nNull, 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::execl("/bin/sh", "sh", "-c", commandLine.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        ADD_FAILURE() << "cannot start " << commandLine;
        return r;
    }
    ::setpgid(pid, pid); // before the first kill, whichever of the two runs first
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(nLimitSeconds);
    std::string overrun;
    std::array<char, 65536> buf{};
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            overrun = "has not ended within " + std::to_string(nLimitSeconds) + " s";
            break;
        }
        struct pollfd pfd {out[0], POLLIN, 0};
        const int nReady = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (nReady < 0 && errno != EINTR)
            break;
        if (nReady <= 0)
            continue;
        const ssize_t n = ::read(out[0], buf.data(), buf.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break; // the output's end
        if (r.output.size() + static_cast<std::size_t>(n) > nOutputLimit) {
            overrun = "wrote more than " + std::to_string(nOutputLimit) + " bytes of output";
            break;
        }
        r.output.append(buf.data(), static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    if (overrun.empty() && !WaitForChild(pid, status, std::max(1.0, std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count())))
        overrun = "has not ended within " + std::to_string(nLimitSeconds) + " s";
    if (!overrun.empty()) {
        ADD_FAILURE() << commandLine << " " << overrun << ": ended";
        KillChild(pid, true);
        return r;
    }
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

// Runs f in a child process and returns f's result (0..255), or -1 when the
// child did not end normally. f must not use test assertions. A child that
// has not ended within nLimitSeconds fails the case and is ended.
inline int RunInChild(const std::function<int()>& f, int nLimitSeconds = 300)
{
    PrepareForChild();
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(f() & 0xff);
    if (pid < 0)
        return -1;
    int status = 0;
    if (!WaitForChild(pid, status, nLimitSeconds)) {
        ADD_FAILURE() << "the child process has not ended within " << nLimitSeconds << " s: ended";
        KillChild(pid);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// RunInChild in a child in which no file may grow beyond nBytes (a write
// past it fails as on a full disk).
inline int RunWithFileSizeLimit(std::uint64_t nBytes, const std::function<int()>& f, int nLimitSeconds = 300)
{
    return RunInChild(
        [&] {
            ::signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl {};
            rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(nBytes);
            ::setrlimit(RLIMIT_FSIZE, &rl);
            return f();
        },
        nLimitSeconds);
}

// For a child of RunInChild: limits this process's address space
// (RLIMIT_AS) to nRoom bytes beyond what it holds now (VmSize), so that a
// block larger than nRoom cannot be had while smaller work fits; the hard
// limit stays open, so that UnlimitAddressSpace can lift it again. False
// when it cannot be set. Not under AddressSanitizer, whose shadow memory
// does not fit in a limited address space.
inline bool LimitAddressSpace(std::uint64_t nRoom)
{
    std::uint64_t nSize = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0)
            nSize = std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
    const rlimit rl{static_cast<rlim_t>(nSize + nRoom), RLIM_INFINITY};
    return nSize > 0 && ::setrlimit(RLIMIT_AS, &rl) == 0;
}

inline bool UnlimitAddressSpace()
{
    const rlimit rl{RLIM_INFINITY, RLIM_INFINITY};
    return ::setrlimit(RLIMIT_AS, &rl) == 0;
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
// outputFile, every signal at its default disposition and none blocked,
// however the test was started), waits until a file whose name starts with
// prefix exists in folder, then sends the process the signal and waits for
// its end. When the process ends before such a file appears, bSeen is false
// and no signal is sent. The waits end on the file or on the process; as a
// bound on a hang only, a process that neither makes the file within
// nLimitSeconds nor ends within nLimitSeconds of the signal fails the case
// and is ended with SIGKILL.
inline InterruptedRun InterruptWhenFileAppears(const std::string& commandLine, const std::string& folder,
                                               const std::string& prefix, int nSignal,
                                               const std::string& outputFile = "/dev/null", int nLimitSeconds = 300)
{
    InterruptedRun r;
    const std::string line = "exec " + commandLine + " >'" + outputFile + "' 2>&1";
    PrepareForChild();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ResetSignalsInChild();
        ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid < 0) {
        ADD_FAILURE() << "cannot start " << commandLine;
        return r;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(nLimitSeconds);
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
        if (WaitForChild(pid, r.nWaitStatus, 0.001))
            return r;
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << "no file " << prefix << "* in " << folder << " within " << nLimitSeconds
                          << " s, and the process has not ended: ended";
            r.nWaitStatus = KillChild(pid);
            return r;
        }
    }
    ::kill(pid, nSignal);
    if (!WaitForChild(pid, r.nWaitStatus, nLimitSeconds)) {
        ADD_FAILURE() << "the process has not ended within " << nLimitSeconds << " s of signal " << nSignal
                      << " (" << strsignal(nSignal) << "): ended";
        r.nWaitStatus = KillChild(pid);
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
