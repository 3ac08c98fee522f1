#pragma once
// What the program's text controls do with text and keys: the one-line rule for text
// put in, the extent a double-click selects, and the letter a Ctrl shortcut stands for (and
// its key sent in its place).
#include <QString>

class QKeyEvent;
class QWidget;

namespace gui {

// Drops what a change brought in from its first line break on. The box held no break before,
// so every break came with the text just put in, which ends at the caret: from the first break
// up to the caret is removed and the caret moved back to the break. (A break after the caret,
// which no edit of a one-line box makes, ends the text.)
void keepFirstLine(QString &text, int &caret);

// The extent [start, end) that a double-click at the caret position selects: the run of
// non-blank characters the position touches (a whole number, with its sign, separator and
// exponent, or a whole word that is no number). Empty (start == end) when the position is
// between blanks only.
struct Extent {
    int start = 0;
    int end = 0;
};
Extent wordAt(const QString &text, int caret);

// The Latin letter key (Qt::Key_A to Qt::Key_Z) of a Ctrl shortcut typed on a layout whose
// letters are not Latin (Ctrl with the key that is C on a Latin layout gives Qt::Key_C), found
// from the key's position on the keyboard (its hardware key code, the same on X11 and
// Wayland); 0 when the key already gives a Latin letter, gives no character, or is no letter
// key of the main block.
int latinShortcutKey(const QKeyEvent *event);

// Where a Ctrl shortcut typed on such a layout stands for a Latin letter (latinShortcutKey),
// sends the control that letter's key press instead and returns true; else false.
bool sendAsLatinShortcut(QWidget *control, const QKeyEvent *event);

}  // namespace gui
