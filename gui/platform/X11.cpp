// The X11 platform: the program places its windows, the window manager offers only the
// buttons a window's hints allow, and the window names are the program's to set.
#include "IdleAnswer.h"
#include "Platform.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace gui::platform {

namespace {

class X11 : public Platform {
public:
    bool setsStatesNotOffered() const override { return false; }

    void clearSystemName(QWidget *window, SystemName name) override
    {
        xcb_connection_t *connection = IdleAnswer::connection();
        if (connection == nullptr)
            return;
        const auto id = static_cast<xcb_window_t>(window->winId());
        const auto atom = [connection](const char *atomName) {
            xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
                connection,
                xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(atomName)),
                                atomName),
                nullptr);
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
        xcb_flush(connection);
    }

    void startIdleAnswer(QObject *parent) override { IdleAnswer::install(parent); }
};

}  // namespace

std::unique_ptr<Platform> makeX11() { return std::make_unique<X11>(); }

}  // namespace gui::platform
