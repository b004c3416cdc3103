#pragma once

// What the main window needs of the desktop: an icon in the notification area, global
// hotkeys and notifications. The real ones talk to the desktop; tests give their own.

#include <QIcon>
#include <QString>
#include <functional>

namespace lanchat {

class TrayHost {
  public:
    virtual ~TrayHost() = default;
    // False when the desktop has no notification area to show it in.
    virtual bool Show(const QIcon& icon, const QString& tip) = 0;
    virtual bool Hide() = 0;
    virtual void SetIcon(const QIcon& icon) = 0;
    // The desktop's gesture on the icon that asks for the window.
    std::function<void()> onRestore;
};

// Windows' modifier bits, which the hotkey calls keep.
enum HotKeyModifier : quint32 {
    MOD_ALT = 1,
    MOD_CONTROL = 2,
    MOD_SHIFT = 4,
    MOD_WIN = 8,
};

class HotKeyHost {
  public:
    virtual ~HotKeyHost() = default;
    // key: a letter or digit as its upper-case character code. False when the key cannot be
    // had (another program holds it, or there is no X11 display).
    virtual bool Register(int id, int key, quint32 modifiers) = 0;
    virtual bool Unregister(int id) = 0;
    std::function<void(int id)> onPressed;
};

// Desktop notifications, for lines aimed at the local user while the window is away.
class NotificationHost {
  public:
    virtual ~NotificationHost() = default;
    // Plain texts. A notification with the key of one still shown replaces it. Never waits.
    virtual void Notify(const QString& key, const QString& summary, const QString& body) = 0;
    // The user activated one of the notifications.
    std::function<void()> onActivated;
};

}  // namespace lanchat
