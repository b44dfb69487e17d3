/*
 * Keeps one active IInteraction behind a global pointer, and routes every free function here
 * through it. When no backend is installed, a quiet backend answers instead. Optional operations
 * have defaults that show nothing, cancel dialogs and keep windows in memory. The module also owns
 * the trace switch and the nesting depth of the wait cursor, both shared by all callers.
 */
#include "platform/Interaction.h"

namespace qv {

void IInteraction::SetStatusPart(int, const std::string&) {}

int IInteraction::FileDialog(const CFileDialogRequest&, std::vector<std::string>& paths)
{
    // Paths are cleared so a caller never sees stale entries next to an IDCANCEL.
    paths.clear();
    return IDCANCEL;
}

int IInteraction::DoModal(CDialogModel&) { return IDCANCEL; }

std::unique_ptr<ILogWindow> IInteraction::CreateLogWindow() { return std::make_unique<CLogWindowModel>(); }

std::unique_ptr<IGraphWindow> IInteraction::CreateGraphWindow() { return std::make_unique<CGraphModel>(); }

std::unique_ptr<IImageWindow> IInteraction::CreateImageWindow(const std::string& title)
{
    return std::make_unique<CImageWindowModel>(title);
}

std::unique_ptr<IImageWindow> IInteraction::CreateFrameImageWindow(const std::string& title)
{
    return CreateImageWindow(title);
}

bool IInteraction::SetClipboardDib(const std::vector<std::uint8_t>&) { return false; }

bool IInteraction::ClipboardHasDib() const { return false; }

std::vector<std::uint8_t> IInteraction::GetClipboardDib() { return {}; }

namespace {

class CQuietInteraction final : public IInteraction {
public:
    int MessageBox(const std::string&, const std::string&, unsigned type) override
    {
        // Only the button bits count. MB_YESNOCANCEL | MB_ICONQUESTION is 0x23, masked to 0x3, so
        // the answer is IDYES; every other button set is answered IDOK.
        const unsigned buttons = type & MB_TYPEMASK;
        return (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) ? IDYES : IDOK;
    }
    void SetStatusText(const std::string&) override {}
    void SetWaitCursor(bool) override {}
    void Trace(std::string_view) override {}
};

CQuietInteraction g_quiet;
IInteraction* g_active = &g_quiet;
bool g_traceOn = false;
int g_waitDepth = 0;

} // namespace

IInteraction& Ui() { return *g_active; }

void SetUi(IInteraction* backend)
{
    g_active = backend ? backend : &g_quiet;
    // The depth count is reset because it belonged to the previous backend's cursor. The new
    // backend starts with the cursor off, and a later EndWaitCursor from an old guard does nothing
    // once the depth is 0.
    g_waitDepth = 0;
}

int AfxMessageBox(const std::string& text, unsigned type) { return g_active->MessageBox(text, kAppTitle, type); }

int MessageBox(const std::string& text, const std::string& caption, unsigned type)
{
    // An empty caption falls back to the program title, just as AfxMessageBox does.
    return g_active->MessageBox(text, caption.empty() ? std::string(kAppTitle) : caption, type);
}

void SetStatusText(const std::string& text) { g_active->SetStatusText(text); }

void SetStatusPart(int nSlot, const std::string& text)
{
    // Slots outside 0 to 2 are dropped here, so backends never receive them.
    if (nSlot >= 0 && nSlot < 3)
        g_active->SetStatusPart(nSlot, text);
}

std::unique_ptr<ILogWindow> CreateLogWindow() { return g_active->CreateLogWindow(); }
std::unique_ptr<IGraphWindow> CreateGraphWindow() { return g_active->CreateGraphWindow(); }
std::unique_ptr<IImageWindow> CreateImageWindow(const std::string& title) { return g_active->CreateImageWindow(title); }
std::unique_ptr<IImageWindow> CreateFrameImageWindow(const std::string& title)
{
    return g_active->CreateFrameImageWindow(title);
}

CFramePlace GetClientArea() { return g_active->GetClientArea(); }

bool SetClipboardDib(const std::vector<std::uint8_t>& block) { return g_active->SetClipboardDib(block); }
bool ClipboardHasDib() { return g_active->ClipboardHasDib(); }
std::vector<std::uint8_t> GetClipboardDib() { return g_active->GetClipboardDib(); }

bool TraceEnabled() { return g_traceOn; }
void EnableTrace(bool on) { g_traceOn = on; }
void TraceText(std::string_view text)
{
    // The text is passed on only while tracing is on; the caller still pays for building it.
    if (g_traceOn)
        g_active->Trace(text);
}

void BeginWaitCursor()
{
    // The backend is called only on the 0 to 1 change, so nested guards do not switch the cursor
    // again.
    if (g_waitDepth++ == 0)
        g_active->SetWaitCursor(true);
}

void EndWaitCursor()
{
    // An unbalanced End is ignored, so the depth never goes below 0.
    if (g_waitDepth <= 0)
        return;
    if (--g_waitDepth == 0)
        g_active->SetWaitCursor(false);
}

int WaitCursorDepth() { return g_waitDepth; }

} // namespace qv
