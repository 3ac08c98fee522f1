#include "gui/EntryText.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>
#include <array>

namespace gui {

namespace {

bool isLineBreak(QChar ch)
{
    switch (ch.unicode()) {
    case u'\n':
    case u'\r':
    case u'\v':
    case u'\f':
    case 0x0085:  // next line
    case 0x2028:  // line separator
    case 0x2029:  // paragraph separator
        return true;
    default: return false;
    }
}

// The letters of the main block by hardware key code: the Linux input layer's code plus 8,
// which is what the X server (with the evdev key codes every current server uses) and every
// Wayland compositor report. Positions of the ISO/ANSI main block; the letter is that of the
// Latin layout at the same place.
constexpr int kFirstKeyCode = 24;
constexpr std::array<char, 36> kLettersFromKeyCode24 = {
    'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', 0,   0,  // 24-35
    0,   0,   'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', 0,  // 36-47
    0,   0,   0,   0,   'Z', 'X', 'C', 'V', 'B', 'N', 'M', 0,  // 48-59
};

}  // namespace

void keepFirstLine(QString &text, int &caret)
{
    qsizetype lineBreak = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text.at(i))) {
            lineBreak = i;
            break;
        }
    }
    if (lineBreak < 0)
        return;
    if (caret > lineBreak) {
        text.remove(lineBreak, caret - lineBreak);
        caret = static_cast<int>(lineBreak);
    }
    // Anything left from a break on (only a break the caret did not follow) ends the text.
    for (qsizetype i = lineBreak; i < text.size(); ++i) {
        if (isLineBreak(text.at(i))) {
            text.truncate(i);
            break;
        }
    }
    caret = std::min(caret, static_cast<int>(text.size()));
}

Extent wordAt(const QString &text, int caret)
{
    const int size = static_cast<int>(text.size());
    caret = std::clamp(caret, 0, size);
    const auto inWord = [&](int i) { return i >= 0 && i < size && !text.at(i).isSpace(); };
    // The character clicked is the one after the position or, at a run's right end, the one
    // before it.
    int at = inWord(caret) ? caret : (inWord(caret - 1) ? caret - 1 : -1);
    if (at < 0)
        return {caret, caret};
    int start = at;
    while (inWord(start - 1))
        --start;
    int end = at + 1;
    while (inWord(end))
        ++end;
    return {start, end};
}

int latinShortcutKey(const QKeyEvent *event)
{
    const int key = event->key();
    // Keys that give a character beyond Latin-1 (Cyrillic, Greek, ...); Latin letters, digits
    // and named keys (Qt::Key_Escape and up) are left as they are.
    if (key < 0x100 || key >= Qt::Key_Escape)
        return 0;
    const int code = static_cast<int>(event->nativeScanCode()) - kFirstKeyCode;
    if (code < 0 || code >= static_cast<int>(kLettersFromKeyCode24.size()))
        return 0;
    const char letter = kLettersFromKeyCode24[static_cast<std::size_t>(code)];
    return letter != 0 ? Qt::Key_A + (letter - 'A') : 0;
}

bool sendAsLatinShortcut(QWidget *control, const QKeyEvent *event)
{
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (!(modifiers & Qt::ControlModifier) || (modifiers & Qt::AltModifier))
        return false;
    const int latin = latinShortcutKey(event);
    if (latin == 0)
        return false;
    QKeyEvent mapped(QEvent::KeyPress, latin, event->modifiers(), event->nativeScanCode(),
                     event->nativeVirtualKey(), event->nativeModifiers(), QString(),
                     event->isAutoRepeat(), quint16(event->count()));
    QCoreApplication::sendEvent(control, &mapped);
    return true;
}

}  // namespace gui
