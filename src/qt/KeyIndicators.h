// The state of the Caps Lock, Num Lock and Scroll Lock keys, as the window
// system reports it, for the status bar's CAP, NUM and SCRL indicators. Only
// the X Window System tells it (through its keyboard extension); elsewhere
// (the offscreen platform, say) the state is unknown.
#pragma once

#include <QAbstractNativeEventFilter>

#include <functional>
#include <optional>

namespace qv {

struct KeyLockState {
    bool bCaps = false;
    bool bNum = false;
    bool bScroll = false;
    bool operator==(const KeyLockState&) const = default;
};

// The lock keys now; nullopt where the window system does not tell.
std::optional<KeyLockState> QueryKeyLockState();

// Calls back whenever the X server reports that a lock key or a keyboard
// indicator changed, whichever program changed it. Does nothing where the
// window system is not X.
class CKeyIndicatorWatch : public QAbstractNativeEventFilter {
public:
    explicit CKeyIndicatorWatch(std::function<void()> fnChanged);
    ~CKeyIndicatorWatch() override;
    CKeyIndicatorWatch(const CKeyIndicatorWatch&) = delete;
    CKeyIndicatorWatch& operator=(const CKeyIndicatorWatch&) = delete;

    // True when the X server's keyboard events are watched.
    bool IsWatching() const { return m_nXkbEvent >= 0; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::function<void()> m_fnChanged;
    int m_nXkbEvent = -1; // the keyboard extension's event code
};

} // namespace qv
