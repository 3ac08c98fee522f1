#pragma once
// Keeping a modal window usable where the window system, not the program, decides what is in
// front and what a title bar offers. A compositor may raise the blocked owner over its modal
// window, or minimize the modal window alone; the program then learns nothing more than that
// the owner was activated. So:
//   - a minimize or maximize a window does not offer is undone at once, where the window
//     system may set one (platform::Platform::setsStatesNotOffered);
//   - when a window that a modal window blocks is activated, the modal window is asked to come
//     to the front with the activation (platform::Platform::bringForward; on Wayland the
//     compositor's stacking is left to it).
// Each top-level window class passes its events through windowEvent().
class QEvent;
class QWidget;

namespace gui {

void windowEvent(QWidget *window, QEvent *event);

// Asks for the window to come to the front with the keyboard, where the window system lets a
// program ask that (not on Wayland: there the compositor alone decides).
void bringToFront(QWidget *window);

}  // namespace gui
