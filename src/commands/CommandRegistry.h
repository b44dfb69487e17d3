// The main view's message map for the analysis menus: which member of
// CQuorvaneView handles which command id, whether the handler begins with the
// document-TIN guard, and the command's help topic.
//
// Each menu group's file (CommandsTin.cpp, CommandsMatching.cpp ...) defines
// its handlers and binds them in its Register...Commands function:
//
//     r.Add(QV_HANDLER(OnTinZHistogram), ECommandGuard::DocumentTin, kZHistogramHelp);
//
// The registrar finds the ids from the command table by the handler's name,
// so a handler that stands in two places, or behind a hidden id (32797 runs
// OnMatchGroundBased), is bound to all of them at once. A handler of the
// table that no group binds is "not built yet": its menu item stays disabled
// and running its id reports that it is not available.
#pragma once

#include "shell/CommandTable.h"
#include "shell/HelpTopics.h"
#include "shell/QuorvaneView.h"

#include <functional>
#include <string>
#include <vector>

namespace qv {

// Whether a handler begins with the document-TIN guard (CheckDocumentTin):
// on a window without a TIN it shows "No TIN Read! Please load a TIN first!"
// and nothing else.
enum class ECommandGuard { None, DocumentTin };

using CommandMember = void (CQuorvaneView::*)();

// The member and its name, for CCommandRegistrar::Add.
#define QV_HANDLER(name) &::qv::CQuorvaneView::name, #name

struct RegisteredCommand {
    int nId = 0;
    std::string strHandler; // "OnTinZHistogram"
    CommandMember pfn = nullptr;
    ECommandGuard eGuard = ECommandGuard::None;
};

class CCommandRegistrar {
public:
    // Binds the handler to every id the command table gives it (menu places
    // and hidden ids) and registers its help topic for those ids (the
    // topic's id is filled in). A name the table does not know is recorded
    // in CommandRegistrationErrors() and bound nowhere.
    void Add(CommandMember pfn, const char* szHandler, ECommandGuard eGuard, HelpTopic topic);
};

// Binds the handlers of every menu group; later calls do nothing. The
// program calls it at start-up; qvrun and the tests call it too.
void RegisterAnalysisCommands();

// Every bound id, in order of id.
std::vector<RegisteredCommand> RegisteredCommands();
// The binding of an id, or nullptr when its handler is not built.
const RegisteredCommand* FindRegisteredCommand(int nId);
// Bindings that could not be made (a handler name the table does not know,
// a handler bound twice).
const std::vector<std::string>& CommandRegistrationErrors();

// The table entry of an id (a menu place, or a hidden id), or nullptr.
const CommandEntry* FindCommandEntry(int nId);
// A command by its id ("32781") or by its menu place with its levels
// separated by '>' ("TIN > Create TIN", blanks around the levels and case
// do not matter); nullptr when the table has no such command.
const CommandEntry* FindCommandEntry(const std::string& idOrPlace);

enum class ECommandRun {
    Ran,          // the handler ran
    NotAvailable, // the table has the command, its handler is not built yet
    NoHandler,    // the command has no handler at all (Features > Canny Edge)
    Unknown,      // not an analysis id
};

// Runs a command of the analysis menus on the view as its menu item would:
// the handler bound to the id in the TIN window's map (TinViewHandlers), if
// any. No exception leaves a handler bound by CCommandRegistrar: one that
// escapes is reported in a message box (MB_ICONEXCLAMATION) and the command
// ends.
ECommandRun RunAnalysisCommand(CQuorvaneView& view, int nId);

// Runs a handler so that no exception leaves it: std::bad_alloc shows "Not
// enough memory to finish the command.", another exception "The command
// stopped: " and its text (MB_ICONEXCLAMATION). Every bound handler runs
// this way.
void RunHandlerSafely(const std::function<void()>& fn);

// One line that says why a command cannot run (not built, no handler,
// unknown), naming the command; empty for ECommandRun::Ran.
std::string DescribeCommandRun(int nId, ECommandRun eRun);

} // namespace qv
