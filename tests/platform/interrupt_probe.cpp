// A writing process to interrupt: installs the interruption handler as the
// programs do, writes through the replace-on-commit writer to TARGET, and
// waits with its temporary file beside TARGET for a signal that ends it.
//
//   interrupt_probe TARGET [thread]
//
// With "thread" the writing and the waiting happen on a second thread while
// the first waits for it. The probe never commits: it ends only by a signal
// (or with status 1 when the temporary file cannot be made).
#include "platform/AtomicReplace.h"
#include "platform/InterruptCleanup.h"

#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

int WriteAndWait(const std::string& target)
{
    qv::CAtomicReplace file(target);
    if (!file.Create() || file.Stream() == nullptr)
        return 1;
    const std::vector<char> block(1 << 20, 'n');
    for (int i = 0; i < 4; ++i)
        std::fwrite(block.data(), 1, block.size(), file.Stream());
    std::fflush(file.Stream());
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
    return WriteAndWait(target);
}
