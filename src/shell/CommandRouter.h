// Command routing by id. A command travels main frame, active child frame,
// its view, its document, then the application; the first command map on
// that route that binds the id runs it. A command that no map binds is shown
// disabled, so an item whose handler does not exist can never be chosen.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace qv {

// The kind of the active MDI child window.
enum class WindowKind { None, Tin, Image };

// The menu resource shown for a kind of active window (128, 129 or 130).
int MenuIdForWindow(WindowKind eKind);

class CCommandMap {
public:
    using Handler = std::function<void()>;
    using Enabler = std::function<bool()>;

    // Binds a handler; an enabler, when given, decides whether the command
    // can be chosen now (otherwise it always can).
    void Bind(int nId, Handler fn, Enabler fnEnabled = {});
    void Unbind(int nId) { m_map.erase(nId); }
    bool Handles(int nId) const { return m_map.count(nId) != 0; }
    bool IsEnabled(int nId) const;
    // Runs the handler; false when the id is not bound here.
    bool Invoke(int nId) const;

private:
    struct Entry {
        Handler fn;
        Enabler fnEnabled;
    };
    std::map<int, Entry> m_map;
};

// The maps along the route of the moment; any of them may be missing.
struct CommandRoute {
    const CCommandMap* pMainFrame = nullptr;
    const CCommandMap* pChildFrame = nullptr;
    const CCommandMap* pView = nullptr;
    const CCommandMap* pDocument = nullptr;
    const CCommandMap* pApp = nullptr;
};

// The first map on the route that binds the id, or nullptr.
const CCommandMap* FindCommandTarget(const CommandRoute& route, int nId);
// Runs the command; false when nothing on the route binds it.
bool DispatchCommand(const CommandRoute& route, int nId);
// True when a map on the route binds the id and its enabler allows it.
bool IsCommandEnabled(const CommandRoute& route, int nId);

class CQuorvaneDoc;
class CQuorvaneView;

// Handlers of the TIN window's analysis commands, by id. The command modules
// register theirs (src/commands, through CCommandRegistrar); every TIN view
// binds what is registered (also handlers registered after the view was
// made) and runs a handler on itself. An analysis item without a registered
// handler is shown disabled.
using TinViewHandler = std::function<void(CQuorvaneView& view)>;
const std::map<int, TinViewHandler>& TinViewHandlers();
void RegisterTinViewHandler(int nId, TinViewHandler fn);
// A handler that needs only the window's document.
void RegisterTinViewHandler(int nId, std::function<void(CQuorvaneDoc& doc)> fn);
void UnregisterTinViewHandler(int nId);
// Changes whenever a handler is registered or unregistered.
int TinViewHandlersGeneration();

} // namespace qv
