/*
 * Finds which command map handles an id along the route, and keeps the process-wide registry of
 * TIN-view analysis handlers. Dispatch has three steps: find the owning map, ask its enabler, then
 * run the handler. Each registry change bumps a counter, so a view can compare counters to tell
 * when it must bind again.
 */
#include "shell/CommandRouter.h"

#include "shell/CommandIds.h"
#include "shell/QuorvaneView.h"

namespace qv {

int MenuIdForWindow(WindowKind eKind)
{
    // WindowKind::None, like any value outside the enum, falls through to the no-document menu
    // 128.
    switch (eKind) {
    case WindowKind::Tin:
        return IDR_QUORVANETYPE;
    case WindowKind::Image:
        return IDR_IMAGETYPE;
    case WindowKind::None:
        break;
    }
    return IDR_MAINFRAME;
}

void CCommandMap::Bind(int nId, Handler fn, Enabler fnEnabled)
{
    // A second Bind for the same id replaces both the earlier handler and the earlier enabler.
    m_map[nId] = Entry{std::move(fn), std::move(fnEnabled)};
}

bool CCommandMap::IsEnabled(int nId) const
{
    const auto it = m_map.find(nId);
    if (it == m_map.end())
        return false;
    // An empty enabler counts as always enabled.
    return !it->second.fnEnabled || it->second.fnEnabled();
}

bool CCommandMap::Invoke(int nId) const
{
    const auto it = m_map.find(nId);
    if (it == m_map.end())
        return false;
    if (it->second.fn) {
        // A handler may rebuild the maps (closing a window, say): run a copy.
        const Handler fn = it->second.fn;
        fn();
    }
    // True even when the bound handler is empty, because the id still counts as handled here.
    return true;
}

const CCommandMap* FindCommandTarget(const CommandRoute& route, int nId)
{
    // The main frame is asked before the active child, and null maps are skipped.
    for (const CCommandMap* p : {route.pMainFrame, route.pChildFrame, route.pView, route.pDocument, route.pApp})
        if (p && p->Handles(nId))
            return p;
    return nullptr;
}

bool DispatchCommand(const CommandRoute& route, int nId)
{
    const CCommandMap* p = FindCommandTarget(route, nId);
    // A bound but disabled command stops here, and later maps on the route are not tried.
    if (!p || !p->IsEnabled(nId))
        return false;
    return p->Invoke(nId);
}

bool IsCommandEnabled(const CommandRoute& route, int nId)
{
    const CCommandMap* p = FindCommandTarget(route, nId);
    return p && p->IsEnabled(nId);
}

namespace {

std::map<int, TinViewHandler>& HandlerRegistry()
{
    // Function-local, so registrations made during other units' static initialisation find it
    // already built.
    static std::map<int, TinViewHandler> handlers;
    return handlers;
}

int g_nHandlersGeneration = 0;

} // namespace

const std::map<int, TinViewHandler>& TinViewHandlers()
{
    return HandlerRegistry();
}

void RegisterTinViewHandler(int nId, TinViewHandler fn)
{
    HandlerRegistry()[nId] = std::move(fn);
    ++g_nHandlersGeneration;
}

void RegisterTinViewHandler(int nId, std::function<void(CQuorvaneDoc& doc)> fn)
{
    // The view's GetDocument must return a valid document whenever the wrapped handler runs.
    RegisterTinViewHandler(nId, [fn = std::move(fn)](CQuorvaneView& view) { fn(*view.GetDocument()); });
}

void UnregisterTinViewHandler(int nId)
{
    HandlerRegistry().erase(nId);
    ++g_nHandlersGeneration;
}

int TinViewHandlersGeneration()
{
    return g_nHandlersGeneration;
}

} // namespace qv
