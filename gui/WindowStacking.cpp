#include "gui/WindowStacking.h"

#include "gui/platform/Platform.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace gui {

namespace {

// Set on a modal window that was asked to come forward, until it is active again: the owner's
// activation that comes with the bringing forward is not answered with another one.
constexpr char kBroughtForward[] = "arifBroughtForward";
constexpr char kStatesWatched[] = "arifStatesWatched";

void bringForward(QWidget *window)
{
    platform::current().bringForward(window);
    if (!window->isActiveWindow())
        window->setProperty(kBroughtForward, true);
}

// A minimize or maximize that a secondary window's title bar does not offer, and a maximize
// of a fixed-size main window that does not offer it (the compositor would move the window
// into the corner and call it maximized) unless the program asked for it (a start-up state).
// The toolkit's title bar sets the state of the native window, which the widget does not hear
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
    // apply the minimize after the restore. (A Wayland compositor may keep a window minimized
    // all the same: no request of the shell takes that back. The window stays where the
    // compositor's window list reaches it.)
    const bool unminimized = (states & ~kept) & Qt::WindowMinimized;
    QTimer::singleShot(0, window, [window, kept, unminimized] {
        if (QWindow *surface = window->windowHandle())
            surface->setWindowStates(kept);
        window->setWindowState(kept);
        if (unminimized && window->isVisible())
            bringForward(window);
    });
}

void watchStates(QWidget *window)
{
    if (!platform::current().setsStatesNotOffered())
        return;
    QWindow *handle = window->windowHandle();
    if (handle == nullptr || handle->property(kStatesWatched).toBool())
        return;
    handle->setProperty(kStatesWatched, true);
    QObject::connect(handle, &QWindow::windowStateChanged, window,
                     [window] { undoStateNotOffered(window); });
}

// The activated window is blocked by a modal window: the modal window is asked to come to the
// front.
void answerBlockedActivation(QWidget *activated)
{
    QWidget *modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == activated->window() || !modal->isVisible()
        || modal->property(kBroughtForward).toBool())
        return;
    // Once the toolkit has finished the activation; and only if it still holds.
    QTimer::singleShot(0, modal, [modal = QPointer<QWidget>(modal)] {
        if (modal != nullptr && modal->isVisible() && QApplication::activeModalWidget() == modal
            && !modal->isActiveWindow() && !modal->property(kBroughtForward).toBool())
            bringForward(modal);
    });
}

}  // namespace

void bringToFront(QWidget *window) { platform::current().bringForward(window); }

void windowEvent(QWidget *window, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show: watchStates(window); break;
    case QEvent::Hide: window->setProperty(kBroughtForward, QVariant()); break;
    case QEvent::WindowActivate:
        window->setProperty(kBroughtForward, QVariant());
        answerBlockedActivation(window);
        break;
    default: break;
    }
}

}  // namespace gui
