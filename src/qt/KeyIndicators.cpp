#include "qt/KeyIndicators.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdint>

#if defined(QV_HAVE_X11)
#include <QtGui/qguiapplication_platform.h>
// Last: the X headers define macros that clash with Qt's names.
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#endif

namespace qv {

#if defined(QV_HAVE_X11)

namespace {

// The program's own connection to the X server; null on any other platform.
Display* XDisplay()
{
    auto* pApp = qGuiApp;
    if (!pApp)
        return nullptr;
    auto* pX11 = pApp->nativeInterface<QNativeInterface::QX11Application>();
    return pX11 ? pX11->display() : nullptr;
}

} // namespace

std::optional<KeyLockState> QueryKeyLockState()
{
    Display* pDisplay = XDisplay();
    if (!pDisplay)
        return std::nullopt;
    // Caps Lock and Num Lock from the locked modifiers (what the keys do);
    // Scroll Lock, which is no modifier, from its indicator.
    XkbStateRec state{};
    if (XkbGetState(pDisplay, XkbUseCoreKbd, &state) != Success)
        return std::nullopt;
    KeyLockState keys;
    keys.bCaps = (state.locked_mods & LockMask) != 0;
    const unsigned nNumMask = XkbKeysymToModifiers(pDisplay, XK_Num_Lock);
    keys.bNum = nNumMask != 0 && (state.locked_mods & nNumMask) != 0;
    const Atom scroll = XInternAtom(pDisplay, "Scroll Lock", True);
    Bool bOn = False;
    if (scroll != 0 && XkbGetNamedIndicator(pDisplay, scroll, nullptr, &bOn, nullptr, nullptr))
        keys.bScroll = bOn != False;
    return keys;
}

CKeyIndicatorWatch::CKeyIndicatorWatch(std::function<void()> fnChanged) : m_fnChanged(std::move(fnChanged))
{
    Display* pDisplay = XDisplay();
    if (!pDisplay)
        return;
    int nOpcode = 0, nEvent = 0, nError = 0;
    int nMajor = XkbMajorVersion, nMinor = XkbMinorVersion;
    if (!XkbQueryExtension(pDisplay, &nOpcode, &nEvent, &nError, &nMajor, &nMinor))
        return;
    // Indicator changes and changes of the locked modifiers, added to what
    // the toolkit itself asks of the keyboard extension.
    XkbSelectEvents(pDisplay, XkbUseCoreKbd, XkbIndicatorStateNotifyMask, XkbIndicatorStateNotifyMask);
    XkbSelectEventDetails(pDisplay, XkbUseCoreKbd, XkbStateNotify, XkbModifierLockMask, XkbModifierLockMask);
    XFlush(pDisplay);
    m_nXkbEvent = nEvent;
    QCoreApplication::instance()->installNativeEventFilter(this);
}

CKeyIndicatorWatch::~CKeyIndicatorWatch()
{
    if (m_nXkbEvent >= 0 && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool CKeyIndicatorWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/)
{
    if (m_nXkbEvent < 0 || !message || eventType != "xcb_generic_event_t")
        return false;
    // An X event: byte 0 its code (the top bit marks a sent event), byte 1
    // the keyboard extension's own event kind.
    const auto* pBytes = static_cast<const std::uint8_t*>(message);
    if ((pBytes[0] & 0x7f) != m_nXkbEvent)
        return false;
    if ((pBytes[1] == XkbStateNotify || pBytes[1] == XkbIndicatorStateNotify) && m_fnChanged)
        m_fnChanged();
    return false; // the toolkit still sees every event
}

#else

std::optional<KeyLockState> QueryKeyLockState()
{
    return std::nullopt;
}

CKeyIndicatorWatch::CKeyIndicatorWatch(std::function<void()> fnChanged) : m_fnChanged(std::move(fnChanged)) {}

CKeyIndicatorWatch::~CKeyIndicatorWatch() = default;

bool CKeyIndicatorWatch::nativeEventFilter(const QByteArray&, void*, qintptr*)
{
    return false;
}

#endif

} // namespace qv
