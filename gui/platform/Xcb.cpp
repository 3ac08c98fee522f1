/*
 * Borrows the toolkit's X connection and looks up the library's functions by name, once, on the
 * first call of xcb(); a failure is kept as well and not tried again.
 */
#include "gui/platform/Xcb.h"

#include <QGuiApplication>

#include <dlfcn.h>

#include <optional>
#include <type_traits>

namespace gui::platform {

namespace {

std::optional<Xcb> open()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr)
        return std::nullopt;
    void *library = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr)
        return std::nullopt;
    const auto find = [library](auto &function, const char *name) {
        function =
            reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
        return function != nullptr;
    };
    Xcb found{};
    found.connection = x11->connection();
    // One missing function refuses the whole set, so callers test only the pointer from xcb().
    if (!find(found.internAtom, "xcb_intern_atom")
        || !find(found.internAtomReply, "xcb_intern_atom_reply")
        || !find(found.changeProperty, "xcb_change_property")
        || !find(found.sendEvent, "xcb_send_event") || !find(found.flush, "xcb_flush"))
        return std::nullopt;
    return found;
}

}  // namespace

const Xcb *xcb()
{
    // The first call needs the application object to exist, because open() goes through qGuiApp.
    static const std::optional<Xcb> opened = open();
    return opened ? &*opened : nullptr;
}

}  // namespace gui::platform
