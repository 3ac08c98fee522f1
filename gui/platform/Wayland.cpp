// The Wayland platform. The compositor places the windows and decides what is in front, and
// the program leaves that to it; a modal window is its owner's child in the shell (the toolkit
// sets its parent), which compositors keep above the owner, and the compositor's own ways
// (Alt+Tab, the overview, a click) reach every window, a minimized one too.
//
// Two ways of bringing a window forward were tried and dropped:
//   - Hiding and showing it again (a window mapped anew comes up in front). The toolkit
//     (Qt 6.4) handles a surface's frame callbacks on a thread of its own, so a surface
//     destroyed while an answer is on its way is destroyed twice (an abort in the Wayland
//     library), and a window hidden and not yet shown again leaves its owner blocked by a
//     window the user cannot see.
//   - Asking for its activation (xdg-activation). mutter 43 refuses the token the toolkit
//     makes from the owner's click, and sway only marks the window urgent unless set
//     otherwise; the toolkit also asks, in the same click, for the activation of the owner
//     itself, which may raise the blocked owner over its modal window.
//
// Hiding a window: Qt 6.4 takes the compositor's answer to a surface's frame callback on a
// thread of its own and destroys the callback there, without the lock under which hiding the
// window destroys it too. A window hidden just as its last frame is answered has the callback
// destroyed twice, and the Wayland library aborts the program (seen under mutter when a modal
// window was closed). So a shown window is hidden only once its last frame has been answered:
// when the toolkit delivers the window's next update request, which it holds back until that
// answer, and before anything is drawn again; or once the compositor no longer shows the
// window (the toolkit's own limit on waiting for an answer ends in that too), when no answer
// is on its way.
//
// The title bars: a compositor that offers server-side decorations (sway, KWin) draws them,
// with the buttons the window asks for; one that does not (GNOME's) leaves them to the
// toolkit, which would draw a minimize and a maximize button on every window whatever it
// offers. There the program draws its own (TitleBar.h).
#include "Platform.h"

#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <wayland-client.h>

#include <dlfcn.h>

#include <cstring>
#include <type_traits>

namespace gui::platform {

namespace {

// The Wayland library, as the toolkit's Wayland plugin has loaded it. The program is not linked
// to it: on X11 it is neither loaded nor searched for every symbol at start-up.
struct WaylandLibrary {
    decltype(&wl_display_connect) connect = nullptr;
    decltype(&wl_display_disconnect) disconnect = nullptr;
    decltype(&wl_display_roundtrip) roundtrip = nullptr;
    decltype(&wl_proxy_marshal_flags) marshalFlags = nullptr;
    decltype(&wl_proxy_add_listener) addListener = nullptr;
    decltype(&wl_proxy_destroy) destroy = nullptr;
    decltype(&wl_proxy_get_version) version = nullptr;
    const wl_interface *registryInterface = nullptr;

    bool open()
    {
        void *library = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_LOCAL);
        if (library == nullptr)
            return false;
        const auto find = [library](auto &function, const char *name) {
            function =
                reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            return function != nullptr;
        };
        registryInterface =
            static_cast<const wl_interface *>(dlsym(library, "wl_registry_interface"));
        return find(connect, "wl_display_connect") && find(disconnect, "wl_display_disconnect")
            && find(roundtrip, "wl_display_roundtrip")
            && find(marshalFlags, "wl_proxy_marshal_flags")
            && find(addListener, "wl_proxy_add_listener") && find(destroy, "wl_proxy_destroy")
            && find(version, "wl_proxy_get_version") && registryInterface != nullptr;
    }
};

// Whether the compositor announces server-side decorations, asked on a connection of our own
// (the toolkit's is not open to the program); when it cannot be asked, it is taken to.
bool compositorOffersDecorations()
{
    WaylandLibrary wayland;
    if (!wayland.open())
        return true;
    wl_display *display = wayland.connect(nullptr);
    if (display == nullptr)
        return true;
    bool offers = false;
    static const wl_registry_listener listener = {
        [](void *data, wl_registry *, uint32_t, const char *interface, uint32_t) {
            if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0)
                *static_cast<bool *>(data) = true;
        },
        [](void *, wl_registry *, uint32_t) {},
    };
    // (wl_display_get_registry and wl_registry_add_listener, as the protocol's header writes
    // them, through the library found above.)
    auto *displayProxy = reinterpret_cast<wl_proxy *>(display);
    wl_proxy *registry = wayland.marshalFlags(displayProxy, WL_DISPLAY_GET_REGISTRY,
                                              wayland.registryInterface,
                                              wayland.version(displayProxy), 0, nullptr);
    bool answered = false;
    if (registry != nullptr) {
        wayland.addListener(
            registry,
            reinterpret_cast<void (**)(void)>(const_cast<wl_registry_listener *>(&listener)),
            &offers);
        answered = wayland.roundtrip(display) >= 0;
        wayland.destroy(registry);
    }
    wayland.disconnect(display);
    return offers || !answered;
}

// Watches a window's surface until its last frame has been answered (see above). An event
// filter: the surface is the toolkit's own window object, with no handler of ours.
class LastFrameAnswered : public QObject {
public:
    explicit LastFrameAnswered(QWindow *surface) : m_surface(surface)
    {
        surface->installEventFilter(this);
    }
    ~LastFrameAnswered() override
    {
        if (m_surface != nullptr)
            m_surface->removeEventFilter(this);
    }
    LastFrameAnswered(const LastFrameAnswered &) = delete;
    LastFrameAnswered &operator=(const LastFrameAnswered &) = delete;

    bool answered() const
    {
        return m_answered || m_surface == nullptr || !m_surface->isVisible()
            || !m_surface->isExposed();
    }
    void whenAnswered(QEventLoop *loop)
    {
        m_loop = loop;
        QObject::connect(m_surface, &QObject::destroyed, loop, &QEventLoop::quit);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::UpdateRequest)
            m_answered = true;
        if ((type == QEvent::UpdateRequest || type == QEvent::Expose || type == QEvent::Hide)
            && answered() && m_loop != nullptr)
            m_loop->quit();
        // The window draws nothing more: a frame drawn now would wait for an answer again.
        return type == QEvent::UpdateRequest;
    }

private:
    QPointer<QWindow> m_surface;
    QEventLoop *m_loop = nullptr;
    bool m_answered = false;
};

class Wayland : public Platform {
public:
    Wayland()
        // The user's own choice of the toolkit's title bars (none, or another style of them)
        // holds.
        : m_programDrawsTitleBars(!qEnvironmentVariableIsSet("QT_WAYLAND_DISABLE_WINDOWDECORATION")
                                  && !qEnvironmentVariableIsSet("QT_WAYLAND_DECORATION")
                                  && !compositorOffersDecorations())
    {
    }

    bool programDrawsTitleBars() const override { return m_programDrawsTitleBars; }
    bool programPlacesWindows() const override { return false; }
    // Nothing: see above.
    void bringForward(QWidget *) override {}

    void readyToHide(QWidget *window) override
    {
        QWindow *surface = window->windowHandle();
        if (surface == nullptr)
            return;
        LastFrameAnswered last(surface);
        if (last.answered())
            return;
        QEventLoop loop;
        last.whenAnswered(&loop);
        surface->requestUpdate();
        if (!last.answered())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }

private:
    const bool m_programDrawsTitleBars;
};

}  // namespace

std::unique_ptr<Platform> makeWayland() { return std::make_unique<Wayland>(); }

}  // namespace gui::platform
