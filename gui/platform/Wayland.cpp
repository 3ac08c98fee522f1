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
// Nor does the toolkit ask for it on the program's behalf: Qt 6.4's Wayland plugin asks the
// compositor to activate the window with the keyboard each time the focus moves to another
// control (it connects to QGuiApplication::focusObjectChanged), and so again after the
// program's own focus changes, after a modal window closes, after the user minimized the
// window. Under mutter that undid a minimize half-way: a calculator minimized with its title
// bar's button and Super+H came back for a moment at the next Alt+Tab, then went and kept the
// keyboard, and no Alt+Tab reached it again (seed 3330772696). That connection, the only one
// to the signal in the toolkit, is taken away at start-up.
//
// Hiding a window. Qt 6.4 takes the compositor's answer to a surface's frame callback on a
// thread of its own, and there destroys the callback before it takes any lock; hiding the
// window on the main thread destroys the callback too when it has not been answered. A window
// hidden just as its answer is being taken has the callback destroyed twice, and the Wayland
// library aborts the program (wl_proxy_unref: seen under sway when a window was closed, and at
// the program's end under mutter, where the toolkit also destroyed a window whose lock that
// thread held). Any window can be hidden so: the program's own, its menus, the toolkit's
// tooltips. So the moment before the toolkit destroys a window's surface, which is when it
// tells that the window is no longer visible, is taken for every window (FrameGuard):
//   - the toolkit's own wait for the last frame's answer (QWaylandWindow::waitForFrameSync) is
//     called, with a limit. Once it returns true the answer has been taken whole: the callback
//     is gone and that thread is done with it. The surface is then hidden at once, before the
//     main thread can draw again;
//   - when no answer comes in that time (the compositor is not showing the window), the
//     program holds back reading from the connection (it prepares a read on an empty queue of
//     its own and reads nothing), so that no thread can take in an answer; one already taken
//     in is left time to be handled, and the surface is hidden before reading goes on. An
//     answer that comes later is then for a destroyed callback, which the library drops.
// The wait is the toolkit's own function, found by its name in the toolkit's Wayland library;
// where it is not there (another Qt), windows are hidden as the toolkit does it.
//
// The title bars: a compositor that offers server-side decorations (sway, KWin) draws them,
// with the buttons the window asks for; one that does not (GNOME's) leaves them to the
// toolkit, which would draw a minimize and a maximize button on every window whatever it
// offers. There the program draws its own (TitleBar.h).
#include "gui/platform/Platform.h"

#include <QAbstractEventDispatcher>
#include <QEvent>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QWidget>
#include <QWindow>

#include <QtGui/qpa/qplatformnativeinterface.h>
#include <QtGui/qpa/qplatformwindow.h>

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
    decltype(&wl_display_create_queue) createQueue = nullptr;
    decltype(&wl_display_dispatch_queue_pending) dispatchQueuePending = nullptr;
    decltype(&wl_display_flush) flush = nullptr;
    decltype(&wl_proxy_create_wrapper) createWrapper = nullptr;
    decltype(&wl_proxy_wrapper_destroy) wrapperDestroy = nullptr;
    decltype(&wl_proxy_set_queue) setQueue = nullptr;
    decltype(&wl_display_prepare_read_queue) prepareReadQueue = nullptr;
    decltype(&wl_display_cancel_read) cancelRead = nullptr;
    const wl_interface *registryInterface = nullptr;
    const wl_interface *pointerInterface = nullptr;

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
        pointerInterface =
            static_cast<const wl_interface *>(dlsym(library, "wl_pointer_interface"));
        return find(connect, "wl_display_connect") && find(disconnect, "wl_display_disconnect")
            && find(roundtrip, "wl_display_roundtrip")
            && find(marshalFlags, "wl_proxy_marshal_flags")
            && find(addListener, "wl_proxy_add_listener") && find(destroy, "wl_proxy_destroy")
            && find(version, "wl_proxy_get_version") && find(createQueue, "wl_display_create_queue")
            && find(dispatchQueuePending, "wl_display_dispatch_queue_pending")
            && find(flush, "wl_display_flush") && find(createWrapper, "wl_proxy_create_wrapper")
            && find(wrapperDestroy, "wl_proxy_wrapper_destroy")
            && find(setQueue, "wl_proxy_set_queue")
            && find(prepareReadQueue, "wl_display_prepare_read_queue")
            && find(cancelRead, "wl_display_cancel_read") && registryInterface != nullptr
            && pointerInterface != nullptr;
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

// Every window's surface is destroyed only once the toolkit's other thread can no longer be
// handling an answer for it (see above). An event filter: the windows it watches include the
// toolkit's own (menus, tooltips), which have no handler of ours; it only connects to each
// window as its surface is made.
class FrameGuard : public QObject {
public:
    bool start()
    {
        auto *native = QGuiApplication::platformNativeInterface();
        if (native == nullptr || !m_wayland.open())
            return false;
        // The toolkit's Wayland library is loaded with its platform plugin, privately.
        void *toolkit = dlopen("libQt6WaylandClient.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (toolkit == nullptr)
            return false;
        m_waitForFrame = reinterpret_cast<WaitForFrame>(
            dlsym(toolkit, "_ZN15QtWaylandClient14QWaylandWindow16waitForFrameSyncEi"));
        m_display = static_cast<wl_display *>(native->nativeResourceForIntegration("wl_display"));
        if (m_waitForFrame == nullptr || m_display == nullptr)
            return false;
        // A queue nothing is ever sent to, so that a read can always be prepared on it.
        m_heldQueue = m_wayland.createQueue(m_display);
        if (m_heldQueue == nullptr)
            return false;
        qApp->installEventFilter(this);
        // Windows whose surfaces were made before now.
        for (QWindow *window : QGuiApplication::allWindows())
            if (window->handle() != nullptr)
                watch(window);
        return true;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::PlatformSurface && watched->isWindowType()
            && static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType()
                == QPlatformSurfaceEvent::SurfaceCreated)
            watch(static_cast<QWindow *>(watched));
        return false;
    }

private:
    // QWaylandWindow::waitForFrameSync(int): true once no frame of the window waits for its
    // answer, false when the time ran out first.
    using WaitForFrame = bool (*)(void *waylandWindow, int timeoutMs);
    // How long the compositor is given to answer a window's last frame: a shown window's is
    // answered at its next repaint. One it does not show is never answered.
    static constexpr int kAnswerMs = 400;
    // How long the toolkit's thread is given to handle an answer it has already read.
    static constexpr int kHandleMs = 200;

    void watch(QWindow *window)
    {
        connect(window, &QWindow::visibleChanged, this, &FrameGuard::visibleChanged,
                Qt::UniqueConnection);
    }

    // Told by the toolkit before it hides the window's surface.
    void visibleChanged(bool visible)
    {
        auto *window = qobject_cast<QWindow *>(sender());
        if (visible || window == nullptr)
            return;
        QPlatformWindow *handle = window->handle();
        const auto *object = dynamic_cast<const QObject *>(handle);
        if (object == nullptr || !object->inherits("QtWaylandClient::QWaylandWindow"))
            return;
        // The toolkit's window object, whatever class of it this is.
        void *waylandWindow = dynamic_cast<void *>(handle);
        if (m_waitForFrame(waylandWindow, kAnswerMs)) {
            handle->setVisible(false);
            return;
        }
        const bool held = m_wayland.prepareReadQueue(m_display, m_heldQueue) == 0;
        m_waitForFrame(waylandWindow, kHandleMs);
        handle->setVisible(false);  // the toolkit's own hiding then finds it hidden
        if (held)
            m_wayland.cancelRead(m_display);
    }

    WaylandLibrary m_wayland;
    WaitForFrame m_waitForFrame = nullptr;
    wl_display *m_display = nullptr;
    wl_event_queue *m_heldQueue = nullptr;
};

// The compositor's window menu (xdg_toplevel.show_window_menu) for a title bar the program
// draws. The request names the seat and the serial of the mouse press it answers; the toolkit
// (Qt 6.4) hands out its seat and each window's toplevel, not the serial. So the program
// keeps a pointer of its own on the toolkit's connection, on an event queue of its own that
// only it dispatches (its events are read along with the toolkit's), and takes the serial of
// the last button press from there.
class WindowMenu {
public:
    bool start()
    {
        auto *native = QGuiApplication::platformNativeInterface();
        if (native == nullptr || !m_wayland.open())
            return false;
        m_display = static_cast<wl_display *>(native->nativeResourceForIntegration("wl_display"));
        m_seat = static_cast<wl_proxy *>(native->nativeResourceForIntegration("wl_seat"));
        if (m_display == nullptr || m_seat == nullptr)
            return false;
        m_queue = m_wayland.createQueue(m_display);
        auto *seat = static_cast<wl_proxy *>(m_wayland.createWrapper(m_seat));
        if (m_queue == nullptr || seat == nullptr)
            return false;
        m_wayland.setQueue(seat, m_queue);
        // (wl_seat_get_pointer, as the protocol's header writes it.)
        m_pointer = m_wayland.marshalFlags(seat, WL_SEAT_GET_POINTER, m_wayland.pointerInterface,
                                           m_wayland.version(seat), 0, nullptr);
        m_wayland.wrapperDestroy(seat);
        if (m_pointer == nullptr)
            return false;
        static const wl_pointer_listener listener = {
            [](void *, wl_pointer *, uint32_t, wl_surface *, wl_fixed_t, wl_fixed_t) {},
            [](void *, wl_pointer *, uint32_t, wl_surface *) {},
            [](void *, wl_pointer *, uint32_t, wl_fixed_t, wl_fixed_t) {},
            [](void *data, wl_pointer *, uint32_t serial, uint32_t, uint32_t, uint32_t state) {
                if (state == WL_POINTER_BUTTON_STATE_PRESSED)
                    static_cast<WindowMenu *>(data)->m_pressSerial = serial;
            },
            [](void *, wl_pointer *, uint32_t, uint32_t, wl_fixed_t) {},
            [](void *, wl_pointer *) {},
            [](void *, wl_pointer *, uint32_t) {},
            [](void *, wl_pointer *, uint32_t, uint32_t) {},
            [](void *, wl_pointer *, uint32_t, int32_t) {},
            [](void *, wl_pointer *, uint32_t, int32_t) {},
        };
        // Its events are taken whenever the program has handled what came in and waits for
        // more, so that they do not pile up between presses.
        if (auto *dispatcher = QAbstractEventDispatcher::instance())
            QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, qApp,
                             [this] { m_wayland.dispatchQueuePending(m_display, m_queue); });
        m_wayland.addListener(
            m_pointer,
            reinterpret_cast<void (**)(void)>(const_cast<wl_pointer_listener *>(&listener)), this);
        return true;
    }

    bool show(QWidget *window, QPoint at)
    {
        auto *native = QGuiApplication::platformNativeInterface();
        if (m_pointer == nullptr || native == nullptr || window->windowHandle() == nullptr)
            return false;
        auto *toplevel = static_cast<wl_proxy *>(
            native->nativeResourceForWindow("xdg_toplevel", window->windowHandle()));
        m_wayland.dispatchQueuePending(m_display, m_queue);
        if (toplevel == nullptr || m_pressSerial == 0)
            return false;
        // xdg_toplevel.show_window_menu(seat, serial, x, y): request 4 of the interface.
        constexpr uint32_t kShowWindowMenu = 4;
        m_wayland.marshalFlags(toplevel, kShowWindowMenu, nullptr, m_wayland.version(toplevel), 0,
                               m_seat, m_pressSerial, at.x(), at.y());
        m_wayland.flush(m_display);
        return true;
    }

private:
    WaylandLibrary m_wayland;
    wl_display *m_display = nullptr;
    wl_proxy *m_seat = nullptr;
    wl_event_queue *m_queue = nullptr;
    wl_proxy *m_pointer = nullptr;
    uint32_t m_pressSerial = 0;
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
        // From the start, so that the first press on a title bar is seen too.
        if (m_programDrawsTitleBars)
            m_windowMenuWorks = m_windowMenu.start();
        m_frameGuard.start();
        QObject::disconnect(qApp, &QGuiApplication::focusObjectChanged, nullptr, nullptr);
    }

    bool programDrawsTitleBars() const override { return m_programDrawsTitleBars; }

    bool showWindowMenu(QWidget *window, QPoint at) override
    {
        return m_windowMenuWorks && m_windowMenu.show(window, at);
    }
    bool programPlacesWindows() const override { return false; }
    // Nothing: see above.
    void bringForward(QWidget *) override {}

private:
    const bool m_programDrawsTitleBars;
    WindowMenu m_windowMenu;
    bool m_windowMenuWorks = false;
    FrameGuard m_frameGuard;
};

}  // namespace

std::unique_ptr<Platform> makeWayland() { return std::make_unique<Wayland>(); }

}  // namespace gui::platform
