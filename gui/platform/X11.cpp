// The X11 platform: the program places its windows, the window manager offers only the
// buttons a window's hints allow, and the window names are the program's to set.
#include "gui/platform/InputHandledAnswer.h"
#include "gui/platform/Platform.h"
#include "gui/platform/Xcb.h"

#include <QGuiApplication>
#include <QWidget>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace gui::platform {

namespace {

// Unlike Wayland, no state a window does not offer has to be undone here, and names can be emptied
// through the connection xcb() hands out.
class X11 : public Platform {
public:
    bool setsStatesNotOffered() const override { return false; }

    // Empties two properties, the UTF-8 one and the older STRING one, since a reader of either
    // would otherwise still find the old name. Does nothing when xcb() has no connection.
    void clearWindowName(QWidget *window, WindowName name) override
    {
        const Xcb *x = xcb();
        if (x == nullptr)
            return;
        xcb_connection_t *connection = x->connection;
        const auto id = static_cast<xcb_window_t>(window->winId());
        // Waits for the server's answer. The 0 asks it to create a missing atom, so XCB_ATOM_NONE
        // here means the request failed; the reply is ours to free.
        const auto atom = [x, connection](const char *atomName) {
            xcb_intern_atom_reply_t *reply = x->internAtomReply(
                connection,
                x->internAtom(connection, 0, static_cast<std::uint16_t>(std::strlen(atomName)),
                              atomName),
                nullptr);
            const xcb_atom_t found = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            std::free(reply);
            return found;
        };
        const bool title = name == WindowName::Title;
        const xcb_atom_t modern = atom(title ? "_NET_WM_NAME" : "_NET_WM_ICON_NAME");
        const xcb_atom_t utf8 = atom("UTF8_STRING");
        if (modern != XCB_ATOM_NONE && utf8 != XCB_ATOM_NONE)
            x->changeProperty(connection, XCB_PROP_MODE_REPLACE, id, modern, utf8, 8, 0, "");
        // These atoms are predefined by the protocol, so this write goes ahead even when the
        // lookups above failed.
        x->changeProperty(connection, XCB_PROP_MODE_REPLACE, id,
                          title ? XCB_ATOM_WM_NAME : XCB_ATOM_WM_ICON_NAME, XCB_ATOM_STRING, 8, 0,
                          "");
        // Requests are buffered, and without this the change could wait there unsent.
        x->flush(connection);
    }

    void startInputHandledAnswer(QObject *parent) override { InputHandledAnswer::install(parent); }
};

}  // namespace

std::unique_ptr<Platform> makeX11() { return std::make_unique<X11>(); }

}  // namespace gui::platform
