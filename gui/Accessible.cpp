/*
 * Gives Qt's accessibility layer its own interface objects for the program's windows and line
 * edits. Once installAccessibleInterfaces has registered programInterfaces, Qt calls that factory
 * with a class name and an object, and a null answer leaves the object to other factories. The
 * interface classes hold no data of their own: they read the live widget at each query. Text edits
 * from a reader all end in AccessibleEntryBox::change, so a check placed there covers each of
 * them.
 */
#include "gui/Accessible.h"

#include "gui/Application.h"
#include "gui/Form.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QLineEdit>
#include <QValidator>

#include <algorithm>

namespace gui {

namespace {

class AccessibleForm : public QAccessibleWidget {
public:
    explicit AccessibleForm(QWidget *form) : QAccessibleWidget(form, QAccessible::Window) {}

    QAccessible::Role role() const override
    {
        // Worked out at each query because the main form is set only when the first window is
        // adopted. Until then, or without an application object, the role is plain Window.
        const auto *app = Application::instance();
        const bool secondary = app != nullptr && app->mainForm() != nullptr
            && app->mainForm() != widget();
        return secondary ? QAccessible::Dialog : QAccessible::Window;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        // The cast holds because programInterfaces creates this class only for gui::Form objects.
        state.modal = static_cast<const Form *>(widget())->isShownModally();
        if (!Form::takesInput(widget()))
            state.disabled = true;
        return state;
    }
};

class AccessibleEntryBox : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit AccessibleEntryBox(QWidget *edit) : QAccessibleWidget(edit, QAccessible::EditableText)
    {
        // Receivers of these two signals are reported to readers as objects that the box controls.
        addControllingSignal(QStringLiteral("textChanged(const QString&)"));
        addControllingSignal(QStringLiteral("returnPressed()"));
    }

    QLineEdit *edit() const { return static_cast<QLineEdit *>(widget()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The result travels as a void pointer, so it must already point at the requested base:
        // with several bases each sits at its own address, and a bare this would be misread.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Value)
            return edit()->text();
        return QAccessibleWidget::text(type);
    }

    void setText(QAccessible::Text type, const QString &text) override
    {
        if (type != QAccessible::Value) {
            QAccessibleWidget::setText(type, text);
            return;
        }
        // A new value is an edit of the range from 0 to the end, so it can be refused like any
        // other.
        change(0, characterCount(), text);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (edit()->isReadOnly())
            state.readOnly = true;
        else
            state.editable = true;
        state.selectableText = true;
        if (edit()->hasSelectedText())
            state.selected = true;
        // A popup is announced only where the box's policy lets a context menu open on it.
        if (edit()->contextMenuPolicy() != Qt::NoContextMenu
            && edit()->contextMenuPolicy() != Qt::PreventContextMenu)
            state.hasPopup = true;
        return state;
    }

    // -- text ----------------------------------------------------------------------------
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        // A line edit has at most one selection, index 0; any other index reports the empty range
        // 0 to 0.
        if (selectionIndex != 0 || !edit()->hasSelectedText())
            return;
        *startOffset = edit()->selectionStart();
        *endOffset = edit()->selectionEnd();
    }
    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override
    {
        // Replaces a selection already there, since the box can hold only one.
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            edit()->deselect();
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        // QLineEdit wants a start and a length: offsets 2 to 5 become start 2, length 3.
        if (selectionIndex == 0)
            edit()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override
    {
        // mid takes a negative length as everything up to the end, so a reversed range must be
        // answered here.
        if (startOffset > endOffset)
            return QString();
        return edit()->text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(edit()->text().size()); }

    QRect characterRect(int offset) const override
    {
        const QString character = text(offset, offset + 1);
        if (character.isEmpty())
            return QRect();
        // The caret position nearest to a point changes in the middle of each character: the
        // middle of this one is the first x whose nearest position lies past it.
        QLineEdit *box = edit();
        const int y = box->height() / 2;
        int low = 0;
        int high = box->width();
        if (high <= 0 || box->cursorPositionAt(QPoint(high - 1, y)) <= offset)
            return QRect();  // scrolled out to the right
        // Binary search in which the wanted x stays between low and high; the test above made sure
        // that one exists. With width 100 and a wanted x of 37, the range narrows to 0-50, 26-50,
        // 26-38, 33-38, 36-38, 36-37 and ends at 37.
        while (low < high) {
            const int mid = (low + high) / 2;
            if (box->cursorPositionAt(QPoint(mid, y)) > offset)
                high = mid;
            else
                low = mid + 1;
        }
        if (low == 0)
            return QRect();  // scrolled out to the left
        const QFontMetrics metrics(box->font());
        const int width = metrics.horizontalAdvance(character);
        // low is the character's middle, so the left edge lies half a width before it: middle 37
        // and width 8 give 33.
        const QRect local(low - width / 2, (box->height() - metrics.height()) / 2, width,
                          metrics.height());
        return QRect(box->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        return edit()->cursorPositionAt(edit()->mapFromGlobal(point));
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        // The second call decides where the caret stays, so scrolling leaves it at startIndex.
        edit()->setCursorPosition(endIndex);
        edit()->setCursorPosition(startIndex);
    }
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return QString();
    }

    // -- editing -------------------------------------------------------------------------
    void deleteText(int startOffset, int endOffset) override
    {
        change(startOffset, endOffset, QString());
    }
    // An insertion replaces an empty range.
    void insertText(int offset, const QString &text) override { change(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString &text) override
    {
        change(startOffset, endOffset, text);
    }

private:
    // A reader's edit: refused while the window takes no input or the box is read-only, and
    // otherwise put through the box's own rule, as typing and pasting are.
    void change(int startOffset, int endOffset, const QString &inserted)
    {
        QLineEdit *box = edit();
        if (!Form::takesInput(box) || box->isReadOnly())
            return;
        QString text = box->text();
        const int size = static_cast<int>(text.size());
        // The start is clamped first because it is the lower bound for the end, and std::clamp
        // needs bounds in order. In a text of 5 characters, 7 to 2 becomes 5 to 5, an append.
        startOffset = std::clamp(startOffset, 0, size);
        endOffset = std::clamp(endOffset, startOffset, size);
        text.replace(startOffset, endOffset - startOffset, inserted);
        // The caret goes behind the inserted text: replacing 1 to 3 of "12345" with "9" gives
        // "1945" and caret 2.
        int caret = startOffset + static_cast<int>(inserted.size());
        // Intermediate text passes, as it does while typing. validate takes both arguments by
        // reference, so the rule may adjust the text and caret used below.
        if (const QValidator *rule = box->validator();
            rule != nullptr && rule->validate(text, caret) == QValidator::Invalid)
            return;
        box->setText(text);
        // Must follow setText, which moves the caret to the end.
        box->setCursorPosition(caret);
    }
};

QAccessibleInterface *programInterfaces(const QString &className, QObject *object)
{
    if (object == nullptr || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    // Qt also asks with the names of base classes, so windows derived from Form arrive here too.
    if (className == QLatin1String("gui::Form"))
        return new AccessibleForm(widget);
    // Line edits outside a Form, such as those in a toolkit dialog, are left to Qt's own
    // interface.
    if (className == QLatin1String("QLineEdit") && qobject_cast<Form *>(widget->window()))
        return new AccessibleEntryBox(widget);
    return nullptr;
}

}  // namespace

void installAccessibleInterfaces()
{
    // The initialiser of a local static runs on the first call only; the value itself serves no
    // other purpose.
    static const bool installed = [] {
        QAccessible::installFactory(programInterfaces);
        return true;
    }();
    (void)installed;
}

}  // namespace gui
