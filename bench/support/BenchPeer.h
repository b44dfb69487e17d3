// Helpers of the benchmarks that compare with peers: peak memory of this
// process around one run, and a timed run of a Python peer (Debian's
// /usr/bin/python3) that reports its own time and peak memory.
#pragma once

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace qvbench {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when missing.
inline std::int64_t StatusKb(const std::string& key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, key.size() + 1, key + ":") == 0)
            return std::atoll(line.c_str() + key.size() + 1);
    return -1;
}

// Measures how far the resident size of this process rises above its level
// at construction: the kernel's peak mark is reset first.
class PeakMemory {
public:
    PeakMemory()
    {
        std::ofstream("/proc/self/clear_refs") << "5";
        m_nBaseKb = StatusKb("VmRSS");
    }
    // The rise in MB since construction.
    double RiseMb() const { return static_cast<double>(StatusKb("VmHWM") - m_nBaseKb) / 1024.0; }

private:
    std::int64_t m_nBaseKb = 0;
};

// Python code that a peer script calls around its measured work:
//   peak_start() before it, report(seconds) after it.
inline const char* PythonPeakHelpers()
{
    return "import time\n"
           "def _kb(key):\n"
           "    for l in open('/proc/self/status'):\n"
           "        if l.startswith(key + ':'): return int(l.split()[1])\n"
           "    return -1\n"
           "_base = 0\n"
           "def peak_start():\n"
           "    global _base\n"
           "    open('/proc/self/clear_refs', 'w').write('5')\n"
           "    _base = _kb('VmRSS')\n"
           "def report(seconds, **extra):\n"
           "    print('seconds', seconds)\n"
           "    print('peak_mb', (_kb('VmHWM') - _base) / 1024.0)\n"
           "    for k, v in extra.items(): print(k, v)\n";
}

// Runs a Python script (the helpers above come first) with its arguments and
// returns the "name value" lines it prints; "error" holds 1 when it failed.
inline std::map<std::string, double> RunPythonPeer(const std::string& script, const std::string& args)
{
    std::map<std::string, double> out;
    const std::string file = "/tmp/qvbench_peer_" + std::to_string(::getpid()) + ".py";
    std::ofstream(file) << PythonPeakHelpers() << script;
    FILE* p = ::popen(("/usr/bin/python3 " + file + " " + args + " 2>/dev/null").c_str(), "r");
    if (!p) {
        out["error"] = 1;
        return out;
    }
    std::string text;
    std::array<char, 4096> buf{};
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        text.append(buf.data(), n);
    const int status = ::pclose(p);
    std::remove(file.c_str());
    std::istringstream lines(text);
    std::string key;
    double v = 0;
    while (lines >> key >> v)
        out[key] = v;
    if (status != 0 || !out.count("seconds"))
        out["error"] = 1;
    return out;
}

} // namespace qvbench
