/*
 * Empties a window's title or icon name by writing zero-length X properties over xcb, past the
 * toolkit. Both the UTF-8 property and the older string one are replaced, so a reader of either
 * finds no name.
 */
#include "SystemNames.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace gui {

void clearSystemNames(QWidget *window, SystemName name)
{
    // (The offscreen platform answers for X11 too, without a connection.)
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    xcb_connection_t *connection = x11->connection();
    if (connection == nullptr)
        return;
    // winId() creates the native window if there is none yet, so it is asked for only after the
    // platform checks have passed.
    const auto id = static_cast<xcb_window_t>(window->winId());
    const auto atom = [connection](const char *atomName) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, std::strlen(atomName), atomName), nullptr);
        // A failed request gives no reply and counts as no atom, which skips the UTF-8 property
        // below.
        const xcb_atom_t found = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    };
    const bool title = name == SystemName::Title;
    const xcb_atom_t modern = atom(title ? "_NET_WM_NAME" : "_NET_WM_ICON_NAME");
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    if (modern != XCB_ATOM_NONE && utf8 != XCB_ATOM_NONE)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, modern, utf8, 8, 0, "");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id,
                        title ? XCB_ATOM_WM_NAME : XCB_ATOM_WM_ICON_NAME, XCB_ATOM_STRING, 8, 0,
                        "");
    // xcb buffers requests; without the flush the change could wait there.
    xcb_flush(connection);
}

}  // namespace gui
