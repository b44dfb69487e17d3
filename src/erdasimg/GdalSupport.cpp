/*
 * Registers the GDAL drivers once per process and routes GDAL messages to the CGdalErrorScope that
 * is alive. Each scope pushes ScopeHandler with itself as user data. The handler reads that
 * pointer back and calls Add, which counts failures and keeps a text. Nested scopes must end in
 * reverse order, because the destructor pops whatever handler is on top.
 */
#include "erdasimg/GdalSupport.h"

#include "platform/Interaction.h"

#include <cpl_error.h>
#include <gdal.h>

#include <mutex>

namespace qv {

namespace {

void CPL_STDCALL ScopeHandler(CPLErr eClass, CPLErrorNum nCode, const char* pszText)
{
    auto* pScope = static_cast<CGdalErrorScope*>(CPLGetErrorHandlerUserData());
    if (pScope != nullptr)
        pScope->Add(static_cast<int>(eClass), static_cast<int>(nCode), pszText);
}

} // namespace

void EnsureGdalRegistered()
{
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        // The scope keeps messages raised during registration off standard error.
        CGdalErrorScope scope;
        GDALAllRegister();
    });
}

CGdalErrorScope::CGdalErrorScope()
{
    CPLPushErrorHandlerEx(ScopeHandler, this);
}

CGdalErrorScope::~CGdalErrorScope()
{
    CPLPopErrorHandler();
}

void CGdalErrorScope::Add(int eClass, int nCode, const char* pszText)
{
    const bool bFailure = eClass >= CE_Failure;
    // Debug-level messages only reach the trace and change neither the count nor the text.
    if (eClass < CE_Warning) {
        if (TraceEnabled())
            TraceText(std::string("GDAL: ") + (pszText != nullptr ? pszText : "") + "\n");
        return;
    }
    // A failure always replaces the text, but a warning replaces it only while no failure has been
    // seen, so later warnings never hide a failure.
    if (bFailure || m_nFailures == 0)
        m_strLast = pszText != nullptr ? pszText : "";
    if (bFailure)
        ++m_nFailures;
    if (TraceEnabled()) {
        std::string s = "GDAL";
        s += bFailure ? " error " : " warning ";
        s += std::to_string(nCode);
        s += ": ";
        s += pszText != nullptr ? pszText : "";
        s += '\n';
        TraceText(s);
    }
}

} // namespace qv
