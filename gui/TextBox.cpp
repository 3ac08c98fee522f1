/*
 * Tries each key in turn as a Latin shortcut, a paste and a focus-moving Tab before the base
 * editor gets it, and inserts the selection itself on a middle-button release.
 */
#include "gui/TextBox.h"

#include "gui/EntryText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>

TextBox::TextBox(QWidget *parent) : QPlainTextEdit(parent) {}

void TextBox::keyPressEvent(QKeyEvent *event)
{
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (gui::sendAsLatinShortcut(this, event))
        return;
    if (event->matches(QKeySequence::Paste)) {
        // A read-only box still swallows the key, so the base class's own paste is not reached.
        if (!isReadOnly())
            insertPlainText(QGuiApplication::clipboard()->text());
        return;
    }
    if (tabChangesFocus() && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)
        && !(modifiers & (Qt::ControlModifier | Qt::AltModifier))) {
        // Backtab, or Tab with Shift, passes false and moves backward; plain Tab moves forward.
        QWidget::focusNextPrevChild(event->key() == Qt::Key_Tab
                                    && !(modifiers & Qt::ShiftModifier));
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TextBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::MiddleButton) {
        QPlainTextEdit::mouseReleaseEvent(event);
        return;
    }
    // The selection, at the place released on (the event is the viewport's).
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!isReadOnly() && clipboard->supportsSelection()) {
        // Moving the cursor first drops any selected text, so the insertion does not replace it.
        setTextCursor(cursorForPosition(event->position().toPoint()));
        insertPlainText(clipboard->text(QClipboard::Selection));
    }
}
