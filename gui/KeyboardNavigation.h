#pragma once
// How the keyboard moves about a window beyond each control's own keys (the controls' arrow
// keys, Tab and Enter are their own handlers'). F10, as Alt pressed and released alone, takes
// the keyboard into the menu bar, whose current item is then drawn highlighted as it is while
// its menu is open; leaving the bar, the keyboard goes back to the control it was in last.
#include <QObject>
#include <QPointer>

class QMainWindow;
class QWidget;

namespace gui {

class KeyboardNavigation : public QObject {
public:
    // For a window whose controls are in clientArea; a child of the window.
    KeyboardNavigation(QMainWindow *window, QWidget *clientArea);

    // The control that gets the focus back when the window is active again: the one that
    // has it, or, while the keyboard is in the menu bar, the one that had it before.
    QWidget *focusToRestore() const;

private:
    QMainWindow *m_window;
    QPointer<QWidget> m_lastControl;  // the last control of the client area to have the focus
};

}  // namespace gui
