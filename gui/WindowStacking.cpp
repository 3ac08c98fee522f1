#include "WindowStacking.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace gui {

namespace {

// Set on a modal window that was brought forward, until it is active again: the owner's
// activation that comes with the bringing forward is not answered with another one.
constexpr char kBroughtForward[] = "arifBroughtForward";
constexpr char kStatesWatched[] = "arifStatesWatched";

bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

bool onWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

void activate(QWidget *window)
{
    window->raise();
    window->activateWindow();
    // Until it is active again, the owner's activations (which may be on their way still)
    // are not answered with another bringing forward.
    if (!window->isActiveWindow())
        window->setProperty(kBroughtForward, true);
}

// On Wayland a window is brought forward by mapping it anew: the shell has no request that
// raises a window, and the request to activate it that the toolkit sends (xdg-activation, with
// a token for the focused window and the last input) is not honoured after a compositor's own
// minimize or activation (mutter 43 leaves the owner active). A window mapped anew comes up in front of its owner (its parent in
// the shell) with the keyboard, and un-minimized.
//
// Hiding destroys the window's surface and the frame callback it may be waiting for, while the
// toolkit (Qt 6.4) handles frame callbacks on a thread of its own, which also destroys the
// callback when it is answered: a hide that meets an answer on its way destroys it twice (an
// abort in the Wayland library). So the window is hidden only when it waits for no answer:
// when its update request is delivered, which the toolkit holds back until the last frame's
// answer has been handled, and before it draws (and asks) again.
class Remap : public QObject {
public:
    explicit Remap(QWidget *window) : QObject(window), m_window(window)
    {
        setObjectName(QLatin1String(kName));
        QWindow *handle = window->windowHandle();
        handle->installEventFilter(this);
        handle->requestUpdate();
        // A compositor may hold the answers back from a window it does not show (a minimized
        // one, one its owner covers): the toolkit then stops waiting for them and calls the
        // window not exposed, and it is mapped anew all the same.
        auto *exposedChecked = new QTimer(this);
        connect(exposedChecked, &QTimer::timeout, this, [this] {
            if (QWindow *handle = m_window->windowHandle(); handle && !handle->isExposed())
                remap();
        });
        exposedChecked->start(kExposedChecked);
    }

    // The bringing forward of the window that waits, if any.
    static Remap *pending(QWidget *window)
    {
        const auto found =
            window->findChildren<QObject *>(QLatin1String(kName), Qt::FindDirectChildrenOnly);
        for (QObject *object : found) {
            auto *remap = static_cast<Remap *>(object);
            if (!remap->m_done)
                return remap;
        }
        return nullptr;
    }

    // Given up: the window was hidden (closed) meanwhile.
    void cancel()
    {
        if (m_done)
            return;
        m_done = true;
        if (QWindow *handle = m_window->windowHandle())
            handle->removeEventFilter(this);
        deleteLater();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::UpdateRequest)
            return QObject::eventFilter(watched, event);
        remap();
        return true;  // not drawn: the window is mapped anew and drawn afresh
    }

private:
    static constexpr char kName[] = "arifRemap";  // (no meta-object of its own to find it by)
    static constexpr int kExposedChecked = 50;  // ms

    void remap()
    {
        if (m_done)
            return;
        cancel();
        QWidget *window = m_window;
        if (!window->isVisible())
            return;
        window->hide();
        window->show();
        activate(window);
    }

    QWidget *m_window;
    bool m_done = false;
};

void bringForward(QWidget *window)
{
    if (onWayland() && window->windowHandle() != nullptr) {
        if (Remap::pending(window) == nullptr)
            new Remap(window);
        return;
    }
    activate(window);
}

// A minimize or maximize that a secondary window's title bar does not offer, and a maximize
// of a fixed-size main window that does not offer it (the compositor would move the window
// into the corner and call it maximized) unless the program asked for it (a start-up state).
// (X11 window managers draw only what the window's hints offer; they are left to it.) The
// toolkit's title bar sets the state of the native window, which the widget does not hear
// of: it is watched there.
void undoStateNotOffered(QWidget *window)
{
    QWindow *handle = window->windowHandle();
    if (handle == nullptr)
        return;
    const Qt::WindowFlags flags = window->windowFlags();
    const bool secondary = window->windowType() == Qt::Dialog;
    const Qt::WindowStates states = handle->windowStates();
    Qt::WindowStates kept = states;
    if (secondary && !(flags & Qt::WindowMinimizeButtonHint))
        kept &= ~Qt::WindowMinimized;
    if (!(flags & Qt::WindowMaximizeButtonHint)
        && (secondary
            || (window->minimumSize() == window->maximumSize()
                && !(window->windowState() & Qt::WindowMaximized))))
        kept &= ~Qt::WindowMaximized;
    if (kept == states)
        return;
    // After the state change has run its course: undone from within it, the toolkit would
    // apply the minimize after the restore.
    const bool unminimized = (states & ~kept) & Qt::WindowMinimized;
    QTimer::singleShot(0, window, [window, kept, unminimized] {
        if (QWindow *handle = window->windowHandle())
            handle->setWindowStates(kept);
        window->setWindowState(kept);
        if (unminimized && window->isVisible())
            bringForward(window);
    });
}

void watchStates(QWidget *window)
{
    if (onX11())
        return;
    QWindow *handle = window->windowHandle();
    if (handle == nullptr || handle->property(kStatesWatched).toBool())
        return;
    handle->setProperty(kStatesWatched, true);
    QObject::connect(handle, &QWindow::windowStateChanged, window,
                     [window] { undoStateNotOffered(window); });
}

// The activated window is blocked by a modal window: the modal window comes to the front.
void answerBlockedActivation(QWidget *activated)
{
    QWidget *modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == activated->window() || !modal->isVisible()
        || modal->property(kBroughtForward).toBool())
        return;
    // Once the toolkit has finished the activation; and only if it still holds.
    QTimer::singleShot(0, modal, [modal = QPointer<QWidget>(modal)] {
        if (modal != nullptr && QApplication::activeModalWidget() == modal
            && !modal->isActiveWindow() && !modal->property(kBroughtForward).toBool())
            bringForward(modal);
    });
}

// On Wayland the toolkit takes an activation only after a round trip to the compositor, and
// then only if it still holds: when the compositor activates a modal window brought forward
// and, before that round trip, its blocked owner again (a quick second click on the owner), the
// toolkit sees no activation at all, neither of the modal window (which keeps the mark of
// having been brought forward) nor of the owner (which it held active all along). Each of the
// compositor's activations comes with a configure that the window answers by drawing itself,
// and the platform window knows at once whether it has the keyboard: so they are read from
// there.
void answerActivationOnPaint(QWidget *window)
{
    QWidget *modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible())
        return;
    if (window == modal) {
        if (modal->isActiveWindow())
            modal->setProperty(kBroughtForward, QVariant());
        return;
    }
    if (window->isActiveWindow() && !modal->isActiveWindow())
        answerBlockedActivation(window);
}

}  // namespace

void windowEvent(QWidget *window, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show: watchStates(window); break;
    case QEvent::Hide:
        window->setProperty(kBroughtForward, QVariant());
        if (Remap *remap = Remap::pending(window))
            remap->cancel();
        break;
    case QEvent::WindowActivate:
        window->setProperty(kBroughtForward, QVariant());
        answerBlockedActivation(window);
        break;
    case QEvent::Paint:
        if (onWayland())
            answerActivationOnPaint(window);
        break;
    default: break;
    }
}

}  // namespace gui
