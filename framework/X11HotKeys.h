#pragma once

#include <QAbstractNativeEventFilter>
#include <map>

#include "framework/DesktopHosts.h"

namespace lanchat {

// Global hotkeys as key grabs on the X11 root window, in every combination with Caps Lock
// and Num Lock, since X11 counts those as modifiers too. Without an X11 display (Wayland
// alone, or the offscreen platform) every registration fails.
class X11HotKeys final : public HotKeyHost, public QAbstractNativeEventFilter {
  public:
    X11HotKeys();
    ~X11HotKeys() override;

    bool Register(int id, int key, quint32 modifiers) override;
    bool Unregister(int id) override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    struct Grab {
        quint8 keycode;
        quint16 modifiers;
    };
    // The grabs of one key with every lock combination; false when any was refused.
    bool Apply(const Grab& grab, bool take);

    struct X11;
    std::unique_ptr<X11> x11_;
    std::map<int, Grab> grabs_;
};

}  // namespace lanchat
