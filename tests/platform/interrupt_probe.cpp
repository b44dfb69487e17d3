// A writing process to interrupt: installs the interruption handler as the
// programs do, writes through the replace-on-commit writer to TARGET, and
// waits with its temporary file beside TARGET for a signal that ends it.
//
//   interrupt_probe TARGET [thread]
//   interrupt_probe TARGET side READY
//
// With "thread" the writing and the waiting happen on a second thread while
// the first waits for it. With "side" the target has a side file
// (".aux.xml"): the probe makes the temporary file's side file as GDAL
// would, then the file READY, and waits. The probe never commits: it ends
// only by a signal (or with status 1 when a file cannot be made).
#include "platform/AtomicReplace.h"
#include "platform/InterruptCleanup.h"

#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

bool MakeFile(const std::string& path, const char* szText)
{
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    return fp != nullptr && std::fputs(szText, fp) >= 0 && std::fclose(fp) == 0;
}

int WriteAndWait(const std::string& target, const std::string& ready = {})
{
    qv::CAtomicReplace file(target);
    if (!ready.empty())
        file.SetSideFileSuffix(".aux.xml");
    if (!file.Create() || file.Stream() == nullptr)
        return 1;
    const std::vector<char> block(1 << 20, 'n');
    for (int i = 0; i < 4; ++i)
        std::fwrite(block.data(), 1, block.size(), file.Stream());
    std::fflush(file.Stream());
    if (!ready.empty()
        && (!MakeFile(file.TempPath() + ".aux.xml", "<PAMDataset/>\n") || !MakeFile(ready, "ready\n")))
        return 1;
    for (;;)
        ::pause();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    qv::InstallInterruptCleanup();
    const std::string target = argv[1];
    if (argc > 2 && std::string(argv[2]) == "thread") {
        int status = 0;
        std::thread writer([&] { status = WriteAndWait(target); });
        writer.join();
        return status;
    }
    if (argc > 3 && std::string(argv[2]) == "side")
        return WriteAndWait(target, argv[3]);
    return WriteAndWait(target);
}
