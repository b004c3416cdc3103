/*
 * Starts the window manager's interactive move of a window under X11 by sending it an EWMH
 * _NET_WM_MOVERESIZE client message. StartX11WindowMove gets the XCB connection through Qt's
 * native interface. It asks Supported, which reads the root window's _NET_SUPPORTED list, whether
 * the window manager offers the request. Only then does it release the pointer and send the
 * message.
 */
#include "framework/X11WindowMove.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace lanchat {

namespace {

constexpr quint32 kMoveDirection = 8;  // _NET_WM_MOVERESIZE_MOVE
constexpr quint32 kNormalSource = 1;   // requested by an ordinary application

// XCB hands back replies allocated with malloc; this owner frees each one with std::free.
template <typename Reply>
using XcbReply = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    // only_if_exists is 1, so the server never creates the atom: an unknown name, or a failed
    // request with a null reply, gives XCB_ATOM_NONE.
    const XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, std::strlen(name), name),
                              nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Whether the running window manager lists the atom in _NET_SUPPORTED.
bool Supported(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t atom) {
    const xcb_atom_t supported = Atom(connection, "_NET_SUPPORTED");
    if (atom == xcb_atom_t{XCB_ATOM_NONE} || supported == xcb_atom_t{XCB_ATOM_NONE}) {
        return false;
    }
    const XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, 4096),
            nullptr),
        &std::free);
    if (!reply || reply->format != 32) {
        return false;
    }
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes and format 32 means 4-byte atoms, so 40 bytes give 10 atoms.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::find(atoms, atoms + count, atom) != atoms + count;
}

}  // namespace

bool StartX11WindowMove(QWindow* window, QPoint pressedAt) {
    auto* application =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = application ? application->connection() : nullptr;
    if (connection == nullptr || window == nullptr) {
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t moveResize = Atom(connection, "_NET_WM_MOVERESIZE");
    if (!Supported(connection, root, moveResize)) {
        return false;
    }
    // The message wants device pixels: a press at (100, 50) with a ratio of 2 becomes (200, 100).
    const QPoint anchor = pressedAt * window->devicePixelRatio();
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window->winId());
    message.type = moveResize;
    message.data.data32[0] = static_cast<quint32>(anchor.x());
    message.data.data32[1] = static_cast<quint32>(anchor.y());
    message.data.data32[2] = kMoveDirection;
    message.data.data32[3] = XCB_BUTTON_INDEX_1;
    message.data.data32[4] = kNormalSource;
    // The window manager can take the pointer only once we let go of it.
    xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
    // EWMH requests go to the root window with these masks so that the window manager receives
    // them.
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    // Sends the request now rather than at Qt's next flush.
    xcb_flush(connection);
    return true;
}

}  // namespace lanchat
