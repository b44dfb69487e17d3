// qvrun: runs one command of the TIN window's analysis menus without a
// window system, answering its dialogs from the command line or a file, and
// prints what it showed and the files it wrote.
//
//   qvrun --list
//   qvrun [--tin FILE] [--save FILE] [--answers FILE] [--dir DIR] [--trace] COMMAND [ANSWER ...]
//
// COMMAND is an id (32833) or a menu place ("TIN > TIN Points Z Histgram").
// Exit status: 0 the command ran with every dialog answered and every
// answer used; 1 a usage error, or not enough memory to start the command
// (nothing was run); 2 a dialog had no answer left for it (a
// Save As shown again after overwrite=no among them; it is cancelled and
// the command goes on as Cancel makes it: a file dialog or a
// value asked once ends it, a value prompt whose Cancel keeps the value
// shown goes on with that value), an answer was not used, or an answer did
// not fit its dialog, was refused with no corrected answer after it, or was
// a value the command ends on without a word (these stop the run at their
// dialog, with nothing written after it, and are named with the texts the
// dialog held, those typed and refused; so does a re-asked prompt whose
// value shown is refused, left without an answer); 3 the command is not
// available; 4 the TIN file could not be opened; 5 the TIN could not be
// saved (--save); 6 the command showed a message reporting a failure
// (printed with the rest, then named again), or memory ran out after it
// had started. Memory that cannot be had never ends qvrun otherwise: it
// says so on standard error ("qvrun: not enough memory ...").
#include "commands/CommandDriver.h"
#include "platform/Interaction.h"
#include "platform/InterruptCleanup.h"

#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr const char kUsage[] =
    "usage: qvrun --list\n"
    "       qvrun [--tin FILE] [--save FILE] [--answers FILE] [--dir DIR] [--trace] COMMAND [ANSWER ...]\n"
    "\n"
    "COMMAND  an id (32833) or a menu place (\"TIN > TIN Points Z Histgram\")\n"
    "--list   prints the command table (id, state, guard, handler, menu place, prompt)\n"
    "--tin    opens FILE as the window's TIN first (guarded commands need one)\n"
    "--save   saves the window's TIN to FILE after the command (as File > Save As)\n"
    "--answers  reads answers from FILE, one a line ('#' starts a comment), before those given here\n"
    "--dir    runs in DIR (where commands write their fixed-name files)\n"
    "--trace  records the debug trace as well\n"
    "\n"
    "ANSWER, in the order the command asks:\n"
    "  file=PATH  files=PATH|PATH  value=NUMBER  dialog=LABEL=TEXT;LABEL=TEXT  dialog=ok\n"
    "  message=ok|cancel|yes|no  overwrite=yes|no  file=cancel  value=cancel  dialog=cancel\n"
    "  kind@MATCH=ANSWER also checks that the dialog's title (or the message) contains MATCH.\n"
    "  A question whether to replace a file, left without an overwrite= answer, is answered yes;\n"
    "  overwrite=no shows the Save As again, which takes the next file= answer (without one the run\n"
    "  stops there, status 2).\n"
    "\n"
    "value=NUMBER answers a value prompt only. Fields are named by their labels, never by control\n"
    "numbers; a list by its label, its items chosen by their numbers as listed: dialog=Models=2|4.\n"
    "An answer a dialog cannot take (a field it lacks, a control number, an item its list lacks, a title\n"
    "it does not have, an answer of another kind, as value=5 at a dialog with fields) stops the run at\n"
    "that dialog: it is cancelled and nothing after it runs or is written (no --save either). A refused\n"
    "value or text is asked again and takes the next answer (value=0 value=2); with none left, the run\n"
    "stops there too. So is a name of no file at an open dialog whose file must exist (and at one\n"
    "choosing several files): file=nothere.pj file=block/block.pj runs on with the second.\n"
    "\n"
    "Exit status: 0 ran as answered; 1 usage error, or not enough memory to start the command; 2 a\n"
    "dialog without an answer, an answer not used, not fitting or refused without a correction, or a\n"
    "value the command ends on without a word (as value=1 at Sample Image); 3 the command is not\n"
    "available; 4 the TIN could not be opened; 5 the TIN could not be saved; 6 the command reported a\n"
    "failure (an error or refusal message of its own), or memory ran out after it had started. Ended\n"
    "by SIGINT, SIGTERM or SIGHUP, qvrun removes the temporary files it was writing beside its outputs\n"
    "(the earlier files stay as they were) and ends by that signal.\n";

int Usage(const std::string& problem)
{
    if (!problem.empty())
        std::fprintf(stderr, "qvrun: %s\n", problem.c_str());
    std::fputs(kUsage, stderr);
    return 1;
}

// Set once the command has started: memory that runs out from then on ends
// the run with status 6, before it with 1.
bool g_bCommandStarted = false;

constexpr const char kNoMemoryBefore[] = "qvrun: not enough memory to start the command: nothing was run\n";
constexpr const char kNoMemoryAfter[] =
    "qvrun: not enough memory to finish the run: the command had started, and what it showed and wrote after "
    "that may not all be listed\n";

int Run(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return Usage("");

    std::string strTin, strSave, strAnswersFile, strDir, strCommand;
    std::vector<std::string> answerTexts;
    bool bList = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        if (!strCommand.empty()) {
            answerTexts.push_back(a);
        } else if (a == "--list") {
            bList = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--trace") {
            qv::EnableTrace(true);
        } else if (a == "--tin") {
            if (!value(strTin))
                return Usage("--tin needs a file");
        } else if (a == "--save") {
            if (!value(strSave))
                return Usage("--save needs a file");
        } else if (a == "--answers") {
            if (!value(strAnswersFile))
                return Usage("--answers needs a file");
        } else if (a == "--dir") {
            if (!value(strDir))
                return Usage("--dir needs a folder");
        } else if (a.rfind("--", 0) == 0) {
            return Usage("unknown option " + a);
        } else {
            strCommand = a;
        }
    }

    if (bList) {
        std::fputs(qv::FormatCommandTable().c_str(), stdout);
        return 0;
    }
    if (strCommand.empty())
        return Usage("no command given");

    const qv::CommandEntry* pEntry = qv::FindCommandEntry(strCommand);
    if (!pEntry) {
        std::fprintf(stderr, "qvrun: \"%s\" is no command of the TIN window's menus (qvrun --list shows them)\n",
                     strCommand.c_str());
        return 1;
    }

    std::vector<std::string> all;
    std::string error;
    if (!strAnswersFile.empty() && !qv::ReadCommandAnswers(strAnswersFile, all, error))
        return Usage(error);
    all.insert(all.end(), answerTexts.begin(), answerTexts.end());

    qv::HeadlessRun run;
    run.nId = pEntry->nId;
    for (const std::string& text : all) {
        qv::Expectation e;
        if (!qv::ParseCommandAnswer(text, e, error))
            return Usage(error);
        run.answers.push_back(std::move(e));
    }
    if (!strDir.empty()) {
        std::error_code ec;
        std::filesystem::current_path(strDir, ec);
        if (ec) {
            std::fprintf(stderr, "qvrun: cannot run in %s: %s\n", strDir.c_str(), ec.message().c_str());
            return 1;
        }
    }
    run.strTinPath = strTin;
    run.strSavePath = strSave;

    const qv::HeadlessResult result = qv::RunCommandHeadless(run);
    g_bCommandStarted = result.bCommandStarted;
    if (result.bOutOfMemory && !result.bCommandStarted) {
        std::fputs(kNoMemoryBefore, stderr);
        return 1;
    }
    for (std::size_t i = 0; i < result.transcript.size(); ++i) {
        if (i == result.nCommandStart && result.bTinOpened)
            std::printf("run %d %s\n", pEntry->nId, pEntry->szPlace ? pEntry->szPlace : "(no menu)");
        std::printf("%s\n", qv::FormatShownEvent(result.transcript[i]).c_str());
    }
    if (result.nCommandStart == result.transcript.size() && result.bTinOpened)
        std::printf("run %d %s\n", pEntry->nId, pEntry->szPlace ? pEntry->szPlace : "(no menu)");
    for (const std::string& path : result.written)
        std::printf("written %s\n", path.c_str());
    std::fflush(stdout);

    if (!result.bTinOpened) {
        std::fprintf(stderr, "qvrun: the TIN %s could not be opened\n", strTin.c_str());
        return 4;
    }
    // A run that memory ended after the command started is told below.
    if (result.eRun != qv::ECommandRun::Ran && !result.bOutOfMemory) {
        std::fprintf(stderr, "qvrun: %s\n", qv::DescribeCommandRun(pEntry->nId, result.eRun).c_str());
        return 3;
    }
    int status = 0;
    if (result.bSaveFailed) {
        std::fprintf(stderr, "qvrun: the TIN could not be saved to %s\n", strSave.c_str());
        status = 5;
    }
    if (!result.strUnanswered.empty()) {
        std::fprintf(stderr, "qvrun: no answer for %s; it was cancelled\n", result.strUnanswered.c_str());
        status = 2;
    }
    for (const std::string& p : result.problems) {
        std::fprintf(stderr, "qvrun: %s\n", p.c_str());
        status = 2;
    }
    if (!result.strStopped.empty()) {
        std::fprintf(stderr, "qvrun: the run stopped at %s: nothing after it was run or written\n",
                     result.strStopped.c_str());
        status = 2;
    }
    for (std::size_t k = all.size() - result.nUnusedAnswers; k < all.size(); ++k) {
        std::fprintf(stderr, "qvrun: answer %zu (%s) was not used: %s\n", k + 1, all[k].c_str(),
                     result.strStopped.empty() ? "the command asked nothing more of that kind"
                                               : "the run stopped before it");
        status = 2;
    }
    // A failure the command reported outranks the answers it never came to.
    for (const std::string& text : result.failures) {
        std::string shown = text;
        while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r'))
            shown.pop_back();
        std::fprintf(stderr, "qvrun: the command reported a failure: %s\n", shown.c_str());
        status = 6;
    }
    if (result.bOutOfMemory) {
        std::fputs(kNoMemoryAfter, stderr);
        status = 6;
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    // Interrupted (SIGINT, SIGTERM, SIGHUP), the run removes the temporary
    // files it holds beside its outputs and ends killed by that signal.
    qv::InstallInterruptCleanup();
    // Memory that cannot be had is a message and a status, never a crash.
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fputs(g_bCommandStarted ? kNoMemoryAfter : kNoMemoryBefore, stderr);
        return g_bCommandStarted ? 6 : 1;
    }
}
