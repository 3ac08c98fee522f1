#pragma once
// Window names as the window system holds them. The toolkit never leaves a window's title
// empty (it puts the program's name there) and sets no icon name that is empty; a program
// file named ".calc.exe" has an empty title, and so must its windows' names be.
class QWidget;

namespace gui {

enum class SystemName { Title, IconName };

// Makes the name empty on the window's system window (created if need be); on window systems
// other than X11 it does nothing.
void clearSystemNames(QWidget *window, SystemName name);

}  // namespace gui
