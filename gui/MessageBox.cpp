#include "gui/MessageBox.h"

#include "gui/EntryText.h"
#include "gui/Form.h"
#include "gui/TitleBar.h"
#include "gui/WindowStacking.h"
#include "gui/platform/Platform.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextLayout>
#include <QTextOption>
#include <QVBoxLayout>
#include <QtMath>

namespace gui {

void (*MessageBox::s_onShown)(MessageBox *box) = nullptr;

namespace {

// Screen readers take the box for an alert and read its whole text at once.
// An alert, and modal: readers learn from it that the program's other windows take no input
// while it is up.
class AccessibleMessageBox : public QAccessibleWidget {
public:
    explicit AccessibleMessageBox(QWidget *box) : QAccessibleWidget(box, QAccessible::AlertMessage)
    {
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.modal = widget()->isModal();
        return state;
    }
};

QAccessibleInterface *accessibleMessageBox(const QString &className, QObject *object)
{
    if (className == QLatin1String("gui::MessageBox") && object != nullptr
        && object->isWidgetType())
        return new AccessibleMessageBox(static_cast<QWidget *>(object));
    return nullptr;
}

// Texts up to this length, with no word longer than the box is wide, go into a plain label.
constexpr int kLabelTextLimit = 400;
constexpr int kLongestUnbrokenRun = 60;

// The height of a text laid out as the text view lays it out, at the given width, or just
// over the cap once it is past it (the rest is not laid out).
int textHeight(const QString &text, const QFont &font, qreal width, int cap)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    qreal height = 0;
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(width);
            height += line.height();
        }
        layout.endLayout();
        if (height > cap)
            return cap + 1;
    }
    return qCeil(height);
}

bool isCopyKey(const QKeyEvent *event)
{
    return event->matches(QKeySequence::Copy)
        || (latinShortcutKey(event) == Qt::Key_C
            && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier);
}

bool fitsInLabel(const QString &text)
{
    if (text.size() > kLabelTextLimit)
        return false;
    int run = 0;
    for (const QChar ch : text) {
        run = ch.isSpace() ? 0 : run + 1;
        if (run > kLongestUnbrokenRun)
            return false;
    }
    return true;
}

// The width of the widest of the text's lines in the font.
int widestLine(const QString &text, const QFontMetrics &metrics)
{
    int widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line) + 1);
    return widest;
}

// The box's stop sign, at the style's size for a message box's icon.
QLabel *makeStopSign(QWidget *box)
{
    auto *picture = new QLabel(box);
    picture->setObjectName(QStringLiteral("MessageIcon"));
    const int size = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box);
    picture->setPixmap(
        box->style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, box).pixmap(size, size));
    picture->setAlignment(Qt::AlignTop);
    picture->setAccessibleName(QCoreApplication::translate("gui::MessageBox", "Error"));
    return picture;
}

// A short text, in a plain label as wide as its longest line, up to half the screen: a
// message of ordinary length stays on one line instead of wrapping into the narrowest box the
// layout allows.
QLabel *makeLabel(const QString &text, const QRect &screen, QWidget *box)
{
    auto *label = new QLabel(text, box);
    label->setObjectName(QStringLiteral("MessageText"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFocusPolicy(Qt::NoFocus);  // the keyboard belongs to OK
    label->setMinimumWidth(std::min(widestLine(text, label->fontMetrics()), screen.width() / 2));
    label->setMaximumWidth(screen.width() / 2);
    return label;
}

// A long text, in a read-only view as large as its text, up to 640 pixels (or two thirds of
// the screen) wide and half the screen high; a longer text scrolls. Tab reaches it, so that the
// keyboard scrolls it (the arrow keys, Page Up and Down, Home and End); OK has the focus first.
// The view takes the keyboard only to scroll: Space still presses OK, as Enter and Esc still
// answer the box, and Ctrl+C copies what is selected here, or else the whole box.
class MessageTextView : public QPlainTextEdit {
public:
    MessageTextView(const QString &caption, const QString &text, const QRect &screen, QWidget *box)
        : QPlainTextEdit(box)
    {
        setObjectName(QStringLiteral("MessageText"));
        // A long run without a blank is broken every kLongestUnbrokenRun characters here:
        // wrapping it inside the view would cost a scan of the rest of the run for every line,
        // over a tenth of a second for a 30,000-character operand. The box's text and its
        // accessible description stay as they are.
        QString shown;
        shown.reserve(text.size() + text.size() / kLongestUnbrokenRun + 1);
        int run = 0;
        for (const QChar ch : text) {
            run = ch.isSpace() ? 0 : run + 1;
            if (run > kLongestUnbrokenRun) {
                shown += QLatin1Char('\n');
                run = 1;
            }
            shown += ch;
        }
        setPlainText(shown);
        setReadOnly(true);
        setFrameShape(QFrame::NoFrame);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        viewport()->setAutoFillBackground(false);
        setFocusPolicy(Qt::TabFocus);
        setAccessibleName(caption);
        setAccessibleDescription(text);  // the text whole, without the display's breaks
        fitTo(shown, screen);
    }

    std::function<void()> onCopy;  // Ctrl+C
    std::function<void()> onSpace;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (isCopyKey(event)) {
            onCopy();
            return;
        }
        if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
            onSpace();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }

private:
    void fitTo(const QString &shown, const QRect &screen)
    {
        const int margin = qCeil(document()->documentMargin());
        const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        const int widestView = std::min(screen.width() * 2 / 3, 640);
        const int highestView = std::max(screen.height() / 2, 4 * fontMetrics().lineSpacing());
        const int widest = widestLine(shown, fontMetrics());
        int textWidth = std::min(widest, widestView - 2 * margin);
        const int height = textHeight(shown, font(), textWidth, highestView - 2 * margin);
        if (height + 2 * margin > highestView) {
            // It scrolls: the bar takes its room beside the text.
            textWidth = std::min(widest, widestView - 2 * margin - scrollBar);
            setFixedSize(textWidth + 2 * margin + scrollBar, highestView);
        } else {
            // (The view counts its last line as shown only with a pixel to spare below it.)
            setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            setFixedSize(textWidth + 2 * margin, height + 2 * margin + 1);
        }
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
};

}  // namespace

MessageBox::MessageBox(QWidget *owner, const QString &caption, const QString &text, Icon icon)
    : QDialog(owner,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      m_text(text), m_icon(icon)
{
    static const bool registered = [] {
        QAccessible::installFactory(accessibleMessageBox);
        return true;
    }();
    (void)registered;
    setObjectName(QStringLiteral("MessageBox"));
    setWindowTitle(caption);
    setWindowModality(Qt::ApplicationModal);  // no other window of the program takes input
    setAccessibleName(caption);
    setAccessibleDescription(text);

    auto *row = new QHBoxLayout;
    if (icon == Icon::Stop)
        row->addWidget(makeStopSign(this));
    const QRect screen =
        (owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen())
            ->availableGeometry();
    if (fitsInLabel(text)) {
        m_shownText = makeLabel(text, screen, this);
    } else {
        auto *view = new MessageTextView(caption, text, screen, this);
        view->onCopy = [this] { copySelectionOrBox(); };
        view->onSpace = [this] { accept(); };
        m_shownText = view;
    }
    row->addWidget(m_shownText, 1);
    // A right-click on the text offers Copy: of the selected part, or of the whole box.
    m_shownText->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_shownText, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu menu(this);
        menu.setObjectName(QStringLiteral("MessageMenu"));
        QAction *copy = menu.addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"));
        if (menu.exec(m_shownText->mapToGlobal(at)) == copy)
            copySelectionOrBox();
    });

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
    ok->setDefault(true);
    ok->setFocus();  // Enter and Space press it, whatever the text shows
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *column = new QVBoxLayout(this);
    column->addLayout(row);
    column->addWidget(buttons);
    // Wide enough for its caption and the title bar's buttons, so the whole title shows. (The
    // box takes its layout's size, so the width is a strut in the layout.)
    auto *strut = new QWidget(this);
    strut->setFixedSize(
        std::min(fontMetrics().horizontalAdvance(caption) + 150, screen.width() * 2 / 3), 0);
    column->addWidget(strut);
    column->setSizeConstraint(QLayout::SetFixedSize);
    addTitleBar(this);  // where the program draws the title bars
}

QString MessageBox::clipboardText() const
{
    const QString rule(27, QLatin1Char('-'));
    QString ok = findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->text();
    return QStringList{rule,   windowTitle(), rule,
                       m_text, rule,          ok.remove(QLatin1Char('&')) + QStringLiteral("   "),
                       rule,   QString()}
        .join(QLatin1Char('\n'));
}

void MessageBox::copySelectionOrBox() const
{
    QString selected;
    if (auto *label = qobject_cast<QLabel *>(m_shownText))
        selected = label->selectedText();
    else if (auto *view = qobject_cast<QPlainTextEdit *>(m_shownText))
        selected = view->textCursor().selectedText();
    QGuiApplication::clipboard()->setText(selected.isEmpty() ? clipboardText() : selected);
}

void MessageBox::keyPressEvent(QKeyEvent *event)
{
    if (isCopyKey(event)) {
        QGuiApplication::clipboard()->setText(clipboardText());
        return;
    }
    QDialog::keyPressEvent(event);
}

void MessageBox::showEvent(QShowEvent *event)
{
    // The toolkit would show the program's name in place of an empty caption.
    if (windowTitle().isEmpty())
        platform::current().clearWindowName(this, platform::WindowName::Title);
    QDialog::showEvent(event);
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void MessageBox::show(QWidget *owner, const QString &caption, const QString &text, Icon icon)
{
    MessageBox box(owner, caption, text, icon);
    if (s_onShown != nullptr)
        s_onShown(&box);
    // Until the box is answered, or hidden by the program in any other way: a hidden box never
    // goes on blocking the other windows. (Minimized by the window system, it is not hidden.)
    QEventLoop loop;
    connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
    box.m_hidden = [&loop] { loop.quit(); };
    InputHeldBack heldBack(&box);
    box.setVisible(true);
    loop.exec(QEventLoop::DialogExec);
}

void MessageBox::done(int result)
{
    closePopupsOf(this);  // the text's menu goes first
    QDialog::done(result);
}

bool MessageBox::event(QEvent *event)
{
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::Hide && !event->spontaneous() && m_hidden)
        m_hidden();
    windowEvent(this, event);
    return handled;
}

}  // namespace gui
