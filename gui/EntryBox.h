#pragma once
// The calculator's entry boxes (its definition declares Edit1..Edit3 of this class). A box holds
// one line and keeps its length limit (applyLengthRule); in it, Up and Down move the caret as
// Left and Right do, a Ctrl shortcut typed on a layout without Latin letters acts as the Latin
// letter at the same place on the keyboard, a double-click selects the whole number (or word)
// it is on, and the focus arriving other than by a click selects the whole text.
#include <QLineEdit>

class EntryBox : public QLineEdit {
public:
    explicit EntryBox(QWidget *parent = nullptr);

    // Takes the box's maximum length (the definition's, set after construction) as its rule:
    // a change that would pass it is refused whole, with the system's beep, rather than cut
    // to fit; and of a text put in with line breaks only the part before the first is kept.
    void applyLengthRule();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
};
