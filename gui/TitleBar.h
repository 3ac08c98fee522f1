#pragma once
// Title bars drawn by the program where the toolkit would draw its own.
//
// On Wayland the compositor draws a window's title bar only if it offers server-side
// decorations (sway and KWin do, GNOME's does not). Where it does not, the toolkit (Qt 6.4)
// draws one, with a minimize and a maximize button on every window whatever the window offers.
// There the program draws its own instead: the window's caption, and only the buttons its flags
// offer (minimize, close), the window moved by dragging the bar and, when resizable, resized
// by its edges. Everywhere else nothing changes.
class QWidget;

namespace gui {

// Whether the program draws the title bars: decided once, when first asked (on Wayland, by
// asking the compositor whether it offers server-side decorations).
bool programDrawsTitleBars();
// Decides it beforehand (tests, which run on the offscreen platform).
void setProgramDrawsTitleBars(bool draws);

// When the program draws the title bars: gives a top-level window, whose flags and size are
// set and which has not been shown yet, its title bar (and its frameless flag), grown by the
// bar's height so that its contents keep their size. Otherwise does nothing.
void addTitleBar(QWidget *window);

// The bar a window was given, or nullptr.
QWidget *titleBarOf(const QWidget *window);

}  // namespace gui
