#pragma once
// Where a window of the program stands on the screen and how large it is there. A window is
// kept on its screen's area: moved in just enough, and a resizable one made no larger than
// the area. One whose definition gives its outer size (OuterWidth, OuterHeight: the frame
// included) gets that size once the window manager has framed it. Where the compositor places
// the windows (Wayland), only the sizes are kept.
//
// The window's own class tells it when the window is shown and when it is activated.
#include <QPoint>

class QWidget;

namespace gui {

class WindowPlacement {
public:
    explicit WindowPlacement(QWidget *window) : m_window(window) {}

    // The window has just been shown (its show event).
    void shown();
    // The window has just been activated (its activation event, after the window's own
    // handling of it).
    void activated();

private:
    // Moves the window, whose frame's corner is at from, onto the screen's area, and makes a
    // resizable one no larger than the area.
    void keepOnScreen(QPoint from);
    void settleOuterSize();

    QWidget *m_window;
    bool m_outerSizeSettled = false;
    bool m_placedFramed = false;  // kept on the screen since it was last shown, frame included
    QPoint m_requestedPos;  // where it was placed when last shown
};

}  // namespace gui
