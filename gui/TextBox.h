#pragma once
// The information windows' text boxes (their definitions declare Memo1 of this class). A paste,
// by the keys or the middle button, inserts the clipboard's plain text: the toolkit's own paste
// there asks the clipboard for its data formats, and while nobody owns the clipboard on X11
// that dereferences null inside the toolkit. Tab moves the focus on and never inserts a tab,
// even when the box is the only control that takes the focus and so keeps it. A Ctrl shortcut
// typed on a layout without Latin letters acts as the Latin letter at the same place on the
// keyboard.
#include <QPlainTextEdit>

class TextBox : public QPlainTextEdit {
public:
    explicit TextBox(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};
