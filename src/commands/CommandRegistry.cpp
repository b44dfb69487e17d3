/*
 * Keeps the bindings of analysis commands in a map keyed by id. RegisterAnalysisCommands fills it
 * once through the group functions, each of which calls CCommandRegistrar::Add. Add looks up the
 * handler's ids in the visible and hidden command tables, binds each id into the TIN view's
 * handler map wrapped in RunHandlerSafely, and registers a help topic for it. Bindings that fail
 * are collected as error texts. Lookups turn an id or a menu place into a table entry, and
 * RunAnalysisCommand dispatches through the view's handler map, returning why a command could not
 * run.
 */
#include "commands/CommandRegistry.h"

#include "commands/CommandGroups.h"
#include "platform/Interaction.h"
#include "shell/CommandRouter.h"
#include "shell/CommandTable.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <map>
#include <new>

namespace qv {

namespace {

// A function-local static, so the map exists on first use whatever order static initialisation
// takes.
std::map<int, RegisteredCommand>& Bindings()
{
    static std::map<int, RegisteredCommand> bindings;
    return bindings;
}

std::vector<std::string>& Errors()
{
    static std::vector<std::string> errors;
    return errors;
}

// Lower case, runs of blanks made one, blanks around '>' dropped.
std::string NormalisePlace(const std::string& text)
{
    // Example: "  TIN  >  Create   TIN " gives "tin>create tin": the pending blank is written only
    // before a character other than '>' that follows text not ending in '>'.
    std::string out;
    bool bBlank = false;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            bBlank = true;
            continue;
        }
        if (c == '>') {
            out += '>';
            bBlank = false;
            continue;
        }
        if (bBlank && !out.empty() && out.back() != '>')
            out += ' ';
        bBlank = false;
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

} // namespace

void CCommandRegistrar::Add(CommandMember pfn, const char* szHandler, ECommandGuard eGuard, HelpTopic topic)
{
    const std::string strHandler = szHandler ? szHandler : "";
    std::vector<int> ids;
    // The find check binds an id once even when it appears in both tables.
    for (auto table : {AnalysisCommands(), HiddenAnalysisCommands()})
        for (const CommandEntry& e : table)
            if (e.szHandler && strHandler == e.szHandler && std::find(ids.begin(), ids.end(), e.nId) == ids.end())
                ids.push_back(e.nId);
    // A null member or a name no table entry has binds nothing; only an error is recorded.
    if (ids.empty() || !pfn) {
        Errors().push_back("no command of the table has the handler " + strHandler);
        return;
    }
    for (int nId : ids) {
        // A second binding of an id keeps the first and records the clash; the handler's other ids
        // still bind.
        if (Bindings().count(nId) != 0) {
            Errors().push_back("the handler of " + std::to_string(nId) + " is bound twice (" + strHandler + ")");
            continue;
        }
        Bindings()[nId] = RegisteredCommand{nId, strHandler, pfn, eGuard};
        // The member pointer is captured by value, and every call goes through RunHandlerSafely,
        // so an exception becomes a message box.
        RegisterTinViewHandler(nId, [pfn](CQuorvaneView& view) { RunHandlerSafely([&view, pfn] { (view.*pfn)(); }); });
        // The topic is copied for each id, so each registered topic carries its own nId.
        HelpTopic t = topic;
        t.nId = nId;
        RegisterHelpTopic(std::move(t));
    }
}

void RegisterAnalysisCommands()
{
    static bool s_bDone = false;
    if (s_bDone)
        return;
    // The flag is set before the groups run, so a call made during registration also returns at
    // once.
    s_bDone = true;
    CCommandRegistrar r;
    RegisterFeaturesCommands(r);
    RegisterMatchingCommands(r);
    RegisterTinCommands(r);
    RegisterImageCommands(r);
    RegisterVectorCommands(r);
    RegisterDemCommands(r);
    RegisterPointsCommands(r);
    RegisterUtilitiesCommands(r);
}

std::vector<RegisteredCommand> RegisteredCommands()
{
    std::vector<RegisteredCommand> all;
    for (const auto& [nId, c] : Bindings())
        all.push_back(c);
    return all;
}

const RegisteredCommand* FindRegisteredCommand(int nId)
{
    const auto it = Bindings().find(nId);
    return it == Bindings().end() ? nullptr : &it->second;
}

const std::vector<std::string>& CommandRegistrationErrors() { return Errors(); }

const CommandEntry* FindCommandEntry(int nId)
{
    if (const CommandEntry* e = FindAnalysisCommand(nId))
        return e;
    for (const CommandEntry& e : HiddenAnalysisCommands())
        if (e.nId == nId)
            return &e;
    return nullptr;
}

const CommandEntry* FindCommandEntry(const std::string& idOrPlace)
{
    // Only digits count as an id; more than six digits returns nullptr, so std::stoi cannot
    // overflow. "" and "-5" are matched as places.
    const bool bDigits = !idOrPlace.empty() && idOrPlace.find_first_not_of("0123456789") == std::string::npos;
    if (bDigits)
        return idOrPlace.size() <= 6 ? FindCommandEntry(std::stoi(idOrPlace)) : nullptr;
    const std::string want = NormalisePlace(idOrPlace);
    // Places are searched in the visible table only; a hidden id is found only by its number.
    for (const CommandEntry& e : AnalysisCommands())
        if (NormalisePlace(e.szPlace) == want)
            return &e;
    return nullptr;
}

void RunHandlerSafely(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const std::bad_alloc&) {
        AfxMessageBox("Not enough memory to finish the command.", MB_ICONEXCLAMATION);
    } catch (const std::exception& e) {
        AfxMessageBox(std::string("The command stopped: ") + e.what(), MB_ICONEXCLAMATION);
    }
}

ECommandRun RunAnalysisCommand(CQuorvaneView& view, int nId)
{
    const CommandEntry* e = FindCommandEntry(nId);
    if (!e)
        return ECommandRun::Unknown;
    if (!e->szHandler)
        return ECommandRun::NoHandler;
    const auto it = TinViewHandlers().find(nId);
    if (it == TinViewHandlers().end())
        return ECommandRun::NotAvailable;
    // The handler is copied, so the call does not use the map's element while it runs.
    const TinViewHandler fn = it->second;
    fn(view);
    return ECommandRun::Ran;
}

std::string DescribeCommandRun(int nId, ECommandRun eRun)
{
    const CommandEntry* e = FindCommandEntry(nId);
    // Example: "TIN > Create TIN (32781)"; an id with no table entry is named by its number alone.
    const std::string name = e ? std::string(e->szPlace ? e->szPlace : "(no menu)") + " (" + std::to_string(nId) + ")"
                               : std::to_string(nId);
    switch (eRun) {
    case ECommandRun::Ran:
        return {};
    case ECommandRun::NotAvailable:
        return name + " is not available: its handler CQuorvaneView::" + e->szHandler + " is not built yet.";
    case ECommandRun::NoHandler:
        return name + " has no handler; its menu item is disabled.";
    case ECommandRun::Unknown:
        break;
    }
    // ECommandRun::Unknown breaks out of the switch to here.
    return name + " is not a command of the TIN window's analysis menus.";
}

} // namespace qv
