// clang-format off
// Qt's headers first: Xlib defines macros (Status, Bool) that clash with them.
#include <QCoreApplication>
#include <QGuiApplication>
#include <array>

#include "framework/X11HotKeys.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
// clang-format on

namespace lanchat {

// Filled once in the constructor; connection stays null when the program is not on X11, and every
// method then fails or does nothing.
struct X11HotKeys::X11 {
    Display* display = nullptr;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    quint16 numLock = 0;
};

namespace {

// The modifier bit that Num Lock sets on this display, found from its keyboard map.
quint16 NumLockMask(Display* display) {
    // A keycode of 0 means no key produces Num Lock, so the loop does not run and the mask stays
    // 0.
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(display);
    quint16 mask = 0;
    // The eight map rows are Shift, Lock, Control and Mod1 to Mod5; the row holding the Num Lock
    // keycode gives its bit.
    for (int modifier = 0; modifier < 8 && numLock != 0; ++modifier) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            if (map->modifiermap[modifier * map->max_keypermod + k] == numLock) {
                mask = static_cast<quint16>(1 << modifier);
            }
        }
    }
    XFreeModifiermap(map);
    return mask;
}

quint16 X11Modifiers(quint32 modifiers) {
    quint16 mask = 0;
    // MOD_ALT maps to Mod1 and MOD_WIN to Mod4.
    if (modifiers & MOD_ALT)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & MOD_CONTROL)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & MOD_SHIFT)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & MOD_WIN)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

}  // namespace

X11HotKeys::X11HotKeys() : x11_(std::make_unique<X11>()) {
    auto* application =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (application == nullptr || application->display() == nullptr) {
        return;
    }
    x11_->display = application->display();
    x11_->connection = application->connection();
    // Grabs are made on the first screen's root window, so presses anywhere on it reach
    // nativeEventFilter.
    x11_->root = xcb_setup_roots_iterator(xcb_get_setup(x11_->connection)).data->root;
    x11_->numLock = NumLockMask(x11_->display);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11HotKeys::~X11HotKeys() {
    if (x11_->connection != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        // Unregister erases each entry, so taking begin() each time empties the map.
        while (!grabs_.empty()) {
            Unregister(grabs_.begin()->first);
        }
    }
}

bool X11HotKeys::Apply(const Grab& grab, bool take) {
    // X11 matches grabs on the exact modifier state, so each key is grabbed four times: plain,
    // with Caps Lock, with Num Lock and with both.
    const std::array<quint16, 4> locks{0, XCB_MOD_MASK_LOCK, x11_->numLock,
                                       static_cast<quint16>(XCB_MOD_MASK_LOCK | x11_->numLock)};
    bool allTaken = true;
    for (const quint16 lock : locks) {
        const quint16 modifiers = grab.modifiers | lock;
        // Each request is checked at once, costing one round trip per combination.
        const xcb_void_cookie_t cookie =
            take ? xcb_grab_key_checked(x11_->connection, 1, x11_->root, modifiers, grab.keycode,
                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)
                 : xcb_ungrab_key_checked(x11_->connection, grab.keycode, x11_->root, modifiers);
        // Another client's grab of the same key is refused with BadAccess.
        if (xcb_generic_error_t* error = xcb_request_check(x11_->connection, cookie)) {
            free(error);
            allTaken = false;
        }
    }
    return allTaken;
}

bool X11HotKeys::Register(int id, int key, quint32 modifiers) {
    if (x11_->connection == nullptr || grabs_.count(id) != 0) {
        return false;
    }
    // Only uppercase ASCII letters and digits are accepted; a letter becomes its lowercase keysym,
    // and a digit's code is already its keysym.
    const bool letterOrDigit = (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9');
    if (!letterOrDigit) {
        return false;
    }
    const KeySym symbol =
        key >= 'A' && key <= 'Z' ? static_cast<KeySym>(key - 'A' + XK_a) : static_cast<KeySym>(key);
    const Grab grab{static_cast<quint8>(XKeysymToKeycode(x11_->display, symbol)),
                    X11Modifiers(modifiers)};
    if (grab.keycode == 0) {
        return false;
    }
    if (!Apply(grab, true)) {
        // Ungrabbing all four combinations leaves none of this client's grabs for the key behind.
        Apply(grab, false);  // give back the combinations we did get
        return false;
    }
    grabs_[id] = grab;
    return true;
}

bool X11HotKeys::Unregister(int id) {
    const auto found = grabs_.find(id);
    if (found == grabs_.end() || x11_->connection == nullptr) {
        return false;
    }
    Apply(found->second, false);
    grabs_.erase(found);
    return true;
}

bool X11HotKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The high bit marks events sent by another client; masking it lets those presses count too.
    if ((event->response_type & 0x7F) != XCB_KEY_PRESS) {
        return false;
    }
    const auto* press = static_cast<const xcb_key_press_event_t*>(message);
    if (press->event != x11_->root) {
        return false;
    }
    // Caps Lock and Num Lock are stripped to match the stored modifiers; & 0xFF drops the
    // pointer-button bits.
    const quint16 state = press->state & ~(XCB_MOD_MASK_LOCK | x11_->numLock) & 0xFF;
    for (const auto& [id, grab] : grabs_) {
        if (grab.keycode == press->detail && grab.modifiers == state) {
            if (onPressed) {
                onPressed(id);
            }
            // A matched press is consumed and not passed on to Qt.
            return true;
        }
    }
    return false;
}

}  // namespace lanchat
