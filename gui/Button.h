#pragma once
// The calculator's buttons (its definition declares Button1..Button4 of this class): the arrow
// keys move the focus on to the next control (Right, Down) or back (Left, Up), and Enter presses
// the button as Space does. The focused button is drawn as the window's active one however the
// focus came to it.
#include <QPushButton>

class Button : public QPushButton {
public:
    explicit Button(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
};
