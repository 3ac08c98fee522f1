#pragma once
// What screen readers see of the program's windows and entry boxes, beyond the toolkit's own
// interfaces: a window other than the main one is a dialog, and modal while it is shown
// modally; a window that takes no input (another window is shown modally) is reported
// insensitive; and an entry box takes a reader's text edits by the rules that typing follows
// (one line, the length limit) and none at all while its window takes no input.
namespace gui {

// Installs the interfaces, once; later calls do nothing.
void installAccessibleInterfaces();

}  // namespace gui
