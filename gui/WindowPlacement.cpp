#include "gui/WindowPlacement.h"

#include "gui/Application.h"
#include "gui/Definition.h"
#include "gui/Form.h"
#include "gui/platform/Platform.h"

#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace gui {

namespace {

// The window manager's frame around a window, as the platform knows it now (the widget's own
// record of it may lag behind).
QMargins frameMargins(const QWidget *window)
{
    return window->windowHandle() != nullptr ? window->windowHandle()->frameMargins() : QMargins();
}

}  // namespace

void WindowPlacement::shown()
{
    if (!m_outerSizeSettled && definitionProperty(m_window, "OuterWidth").isValid())
        settleOuterSize();
    m_placedFramed = false;
    keepOnScreen(m_window->pos());
    m_requestedPos = m_window->pos();
}

void WindowPlacement::activated()
{
    // The frame's extent is known only once the window manager has framed the window; by the
    // time it activates the window the window's place is known too (while it frames it, the
    // toolkit may report passing places and sizes, and a resize then would send the window
    // to one of them). The outer size is made right then, once, and the window kept on the
    // screen.
    if (!m_window->isVisible() || frameMargins(m_window).isNull())
        return;
    if (!m_outerSizeSettled)
        settleOuterSize();
    if (!m_placedFramed) {
        m_placedFramed = true;
        // From the corner asked for: the corner reported is rounded on a scaled screen.
        keepOnScreen(m_requestedPos);
    }
}

void WindowPlacement::keepOnScreen(QPoint from)
{
    const QScreen *shownOn = m_window->screen();
    if (shownOn == nullptr)
        return;
    const QRect area = shownOn->availableGeometry();
    // The frame's margins: this window's own once it is framed, until then those of the main
    // window (the same window manager's), or none.
    QMargins frame = frameMargins(m_window);
    const auto *app = Application::instance();
    const Form *mainForm = app != nullptr ? app->mainForm() : nullptr;
    if (frame.isNull() && mainForm != nullptr && mainForm != m_window && mainForm->isVisible())
        frame = frameMargins(mainForm);
    // A window larger than the area is made to fit it where it can be resized; one that
    // cannot keeps its size and shows its top-left part.
    const QSize size = m_window->size();
    const QSize room = area.size().shrunkBy(frame);
    if ((size.width() > room.width() || size.height() > room.height())
        && m_window->minimumSize() != m_window->maximumSize())
        m_window->resize(size.boundedTo(room));
    // Under Wayland the compositor places the windows, on its screen's area.
    if (!platform::current().programPlacesWindows())
        return;
    // (A window's position is that of its frame's outer corner.)
    QRect outer(from, m_window->size().grownBy(frame));
    // Moved in just enough: first off the right and bottom edges, then off the left and top.
    outer.moveRight(std::min(outer.right(), area.right()));
    outer.moveBottom(std::min(outer.bottom(), area.bottom()));
    outer.moveLeft(std::max(outer.left(), area.left()));
    outer.moveTop(std::max(outer.top(), area.top()));
    if (outer.topLeft() == from)
        return;
    // Once shown and framed, moved by the platform window, which knows the frame as it is now
    // (the widget's own record of it may lag behind).
    QWindow *handle = m_window->windowHandle();
    if (handle != nullptr && handle->isVisible() && !frameMargins(m_window).isNull())
        handle->setFramePosition(outer.topLeft());
    else
        m_window->move(outer.topLeft());
}

void WindowPlacement::settleOuterSize()
{
    const QSize outer(m_window->property("OuterWidth").toInt(),
                      m_window->property("OuterHeight").toInt());
    if (!outer.isValid())
        return;
    const QSize frameExtra = m_window->frameGeometry().size() - m_window->geometry().size();
    // The window manager's frame is not scaled with the program: on a scaled screen it is
    // taken off at its 1x size, so the client area is that of scale 1, scaled.
    const qreal ratio = m_window->devicePixelRatioF();
    QSize client =
        outer - QSize(qRound(frameExtra.width() * ratio), qRound(frameExtra.height() * ratio));
    // Never larger than the screen's area holds (see keepOnScreen).
    if (const QScreen *shownOn = m_window->screen(); shownOn != nullptr)
        client =
            client.boundedTo(shownOn->availableGeometry().size().shrunkBy(frameMargins(m_window)));
    m_window->resize(client);
    m_outerSizeSettled = !frameExtra.isEmpty() && frameExtra != QSize(0, 0);
}

}  // namespace gui
