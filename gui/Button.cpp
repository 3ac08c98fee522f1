#include "gui/Button.h"

#include <QKeyEvent>

Button::Button(QWidget *parent) : QPushButton(parent) {}

void Button::keyPressEvent(QKeyEvent *event)
{
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
        if (modifiers == Qt::NoModifier)
            QWidget::focusNextPrevChild(true);
        return;
    case Qt::Key_Left:
    case Qt::Key_Up:
        if (modifiers == Qt::NoModifier)
            QWidget::focusNextPrevChild(false);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!(modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)))
            click();
        return;
    default: QPushButton::keyPressEvent(event);
    }
}

void Button::focusInEvent(QFocusEvent *event)
{
    // The style draws the focused button as the active one only while the window's focus was
    // last moved by the keyboard; here it always is, also after a click or a box.
    window()->setAttribute(Qt::WA_KeyboardFocusChange);
    QPushButton::focusInEvent(event);
}
