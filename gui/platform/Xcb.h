#pragma once
// The toolkit's connection to the X server and the few functions of the X11 client library the
// program calls on it. The library is the one the toolkit's X11 plugin has loaded; the program
// is not linked to it, so that the dynamic loader does not search it for every symbol at
// start-up (and on Wayland it is not loaded at all).
#include <xcb/xcb.h>

namespace gui::platform {

struct Xcb {
    xcb_connection_t *connection;
    decltype(&::xcb_intern_atom) internAtom;
    decltype(&::xcb_intern_atom_reply) internAtomReply;
    decltype(&::xcb_change_property) changeProperty;
    decltype(&::xcb_send_event) sendEvent;
    decltype(&::xcb_flush) flush;
};

// The connection and the functions, or nullptr without a connection to an X server (on the
// offscreen platform too) or when the library cannot be found.
const Xcb *xcb();

}  // namespace gui::platform
