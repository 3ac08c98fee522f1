#pragma once
// Keeping a modal window usable where the display server, not the program, decides what is in
// front and what a title bar offers. On Wayland the toolkit may draw the title bars itself,
// with a minimize and a maximize button on every window whatever the window allows, and a
// compositor may raise the blocked owner over its modal window or minimize the modal window
// alone; the program then learns nothing more than that the owner was activated. So:
//   - a minimize or maximize a window does not offer is undone at once;
//   - when a window that a modal window blocks is activated, the modal window is brought back
//     to the front and given the activation (on Wayland by mapping it anew, which every
//     compositor shows in front and focuses, where a request to activate it may only mark it
//     urgent).
// Each top-level window class passes its events through windowEvent().
class QEvent;
class QWidget;

namespace gui {

void windowEvent(QWidget *window, QEvent *event);

}  // namespace gui
