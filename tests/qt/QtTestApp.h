// The one QApplication of a Qt test program (each test_*.cpp here is one
// program), made on first use.
#pragma once

#include <QApplication>
#include <QSettings>
#include <QString>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// Fontconfig keeps a few blocks of its first font lookup for the life of the
// process; that is the library's cache, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace qvtest {

// The settings of a test program (the program's own, and those Qt's file
// dialog keeps) live in a folder of the process's own under the temporary
// folder, removed at exit: no test reads or writes the user's settings, nor
// those of a test program running beside it. A fixture may still point the
// settings elsewhere (QSettings::setPath) for its own tests.
class CProcessSettings {
public:
    CProcessSettings()
        : m_path(std::filesystem::temp_directory_path() / ("qv_qtsettings_" + std::to_string(::getpid())))
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
        std::filesystem::create_directories(m_path, ec);
        ::setenv("XDG_CONFIG_HOME", m_path.c_str(), 1);
        const QString path = QString::fromStdString(m_path.string());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
    }
    ~CProcessSettings()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    CProcessSettings(const CProcessSettings&) = delete;
    CProcessSettings& operator=(const CProcessSettings&) = delete;

private:
    std::filesystem::path m_path;
};

inline QApplication& QtTestApp()
{
    static const CProcessSettings settings; // before anything reads a setting
    static int argc = 1;
    static char arg0[] = "qt_test";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

} // namespace qvtest
