#pragma once
// The program's message box: a caption, an icon (or none), the text and one OK button. It
// always fits on the screen and fits its text: a text too long for it wraps, even inside a long
// word, and scrolls when it is taller than the screen allows (Tab reaches the scrolling text,
// so the keyboard scrolls it). Enter, Esc, OK and the close button all
// dismiss it; Ctrl+C (or Copy on the text's right-click menu) copies it. It is
// application-modal: while it is up no other window of the program takes input or a close
// request. Screen readers are told of it as an alert when it appears.
#include <QDialog>
#include <QString>

#include <functional>

class QWidget;

namespace gui {

class MessageBox : public QDialog {
    Q_OBJECT
public:
    enum class Icon { None, Stop };

    MessageBox(QWidget *owner, const QString &caption, const QString &text, Icon icon);

    QString text() const { return m_text; }
    Icon icon() const { return m_icon; }
    // What Ctrl+C copies: the caption, the text and the button between rules of dashes.
    QString clipboardText() const;

    // Shows the box and returns when it is dismissed.
    static void show(QWidget *owner, const QString &caption, const QString &text, Icon icon);

    // Called with each box just before it runs (tests dismiss it from here).
    static void (*s_onShown)(MessageBox *box);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    void done(int result) override;

private:
    // Copies the part of the text that is selected, or with nothing selected the whole box.
    void copySelectionOrBox() const;

    QWidget *m_shownText = nullptr;
    std::function<void()> m_hidden;  // the modal display to end when the box is hidden
    QString m_text;
    Icon m_icon;
};

}  // namespace gui
