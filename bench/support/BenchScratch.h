// A scratch working folder for a benchmark whose operations leave
// fixed-name files in the working folder: made under the system's temporary
// folder, entered for the life of the object, then left and removed.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace qvbench {

class CScratchFolder {
public:
    explicit CScratchFolder(const std::string& prefix)
        : m_old(std::filesystem::current_path())
        , m_dir(std::filesystem::temp_directory_path() / (prefix + "_" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_dir);
        std::filesystem::current_path(m_dir);
    }
    ~CScratchFolder()
    {
        std::filesystem::current_path(m_old);
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    CScratchFolder(const CScratchFolder&) = delete;
    CScratchFolder& operator=(const CScratchFolder&) = delete;
    const std::filesystem::path& Dir() const { return m_dir; }

private:
    std::filesystem::path m_old;
    std::filesystem::path m_dir;
};

} // namespace qvbench
