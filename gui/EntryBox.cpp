/*
 * Reshapes keys, selection and text changes in a one-line box. Some key presses are swapped for
 * another and sent back through keyPressEvent; double-clicks and focus get the stock handling
 * first, then a selection. Text changes meet a validator, present only once applyLengthRule has
 * run.
 */
#include "gui/EntryBox.h"

#include "gui/EntryText.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QValidator>

#include <limits>

namespace {

// What a change may bring into the box (see applyLengthRule).
class EntryRule : public QValidator {
public:
    EntryRule(int limit, QObject *parent) : QValidator(parent), m_limit(limit) {}
    State validate(QString &input, int &caret) const override
    {
        // Trimmed before measuring, so text after a line break does not count towards the limit.
        gui::keepFirstLine(input, caret);
        if (input.size() <= m_limit)
            return Acceptable;
        QApplication::beep();
        return Invalid;
    }

private:
    int m_limit;
};

}  // namespace

EntryBox::EntryBox(QWidget *parent) : QLineEdit(parent) {}

void EntryBox::applyLengthRule()
{
    setValidator(new EntryRule(maxLength(), this));
    // With the old maximum kept, the box would cut text before the validator saw it. A second call
    // would read this huge value as the limit.
    setMaxLength(std::numeric_limits<int>::max());
}

void EntryBox::keyPressEvent(QKeyEvent *event)
{
    if (gui::sendAsLatinShortcut(this, event))
        return;
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        // Modifiers carry over, so Shift+Up extends the selection leftwards.
        QKeyEvent sideways(QEvent::KeyPress,
                           event->key() == Qt::Key_Up ? Qt::Key_Left : Qt::Key_Right,
                           event->modifiers(), QString(), event->isAutoRepeat());
        QCoreApplication::sendEvent(this, &sideways);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void EntryBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The box's own handling (and its triple-click) runs first.
    QLineEdit::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // In "12 -3.5e4", position 5 gives start 3 and end 9: six characters selected.
    const gui::Extent word = gui::wordAt(text(), cursorPositionAt(event->position().toPoint()));
    if (word.end > word.start)
        setSelection(word.start, word.end - word.start);
}

void EntryBox::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // (Focus back from the menu bar or a context menu never left the box for the user.)
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::MouseFocusReason && reason != Qt::MenuBarFocusReason
        && reason != Qt::PopupFocusReason)
        selectAll();
}
