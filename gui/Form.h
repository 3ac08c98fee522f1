#pragma once
// A window of the program, built from its definition. The base of every window class: it
// places and sizes the window as the definition says, keeps scaling off, closes by the
// program's rules (the main window ends the run; a window shown modally ends its modal
// display; no window ever refuses to close), and shows a window modally.
//
// It knows nothing of what the windows contain; that is the window classes' business.
#include "gui/Definition.h"
#include "gui/WindowPlacement.h"

#include <QMainWindow>
#include <QPointer>

#include <vector>

class QEventLoop;
class QScrollArea;

namespace gui {

class KeyboardNavigation;

enum class ModalResult { None, Cancel };

class Form : public QMainWindow {
    Q_OBJECT
public:
    explicit Form(QWidget *parent = nullptr);
    ~Form() override;

    // Shows the window modally and returns when it is closed or the program ends.
    ModalResult showModal();
    bool isShownModally() const { return m_modal; }
    void setModalResult(ModalResult result);

    // The widget that holds the controls (inside the scroll area for scrolling windows).
    QWidget *clientArea() const { return m_clientArea; }
    // The scroll area of a window whose definition has it scroll (nullptr for one that does
    // not); made when the window is first shown, or here if that is earlier.
    QScrollArea *scrollArea();

    void setVisible(bool visible) override;

    // A disabled window takes no input, through its menu's actions neither, but looks as it
    // did. With contentsOnly, the window itself stays enabled and its contents (title bar,
    // menu, controls) are disabled: so is a window that owns the modal window, which would be
    // disabled along with it.
    void setInputEnabled(bool enabled, bool contentsOnly = false);
    // The control that gets the focus back when the window is active again.
    QWidget *focusToRestore() const;

    // Whether a control (or window) takes input now: its window is enabled and no other
    // window is shown modally. Keyboard and mouse are held back by the toolkit; this is for
    // what reaches a control by other ways (a screen reader's actions and text editing).
    static bool takesInput(const QWidget *control);

    // Gives the control the focus within its window, as a window shown again or enabled again
    // gets it back. Never asks the window system to activate the window: the toolkit would ask
    // when it takes the window for active and the window system has not yet told it so; see
    // the definition.
    static void giveFocusBack(QWidget *control);

protected:
    // Applies and binds the definition; called by each window class after setupUi.
    void applyDefinition(const QString &file, QWidget *clientArea, const HandlerTable &handlers);

    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    QWidget *m_clientArea = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    bool m_scrollsPending = false;  // the scroll area is still to be made
    void makeScrollArea();
    WindowPlacement m_placement;
    KeyboardNavigation *m_keyboard = nullptr;

    bool m_modal = false;
    ModalResult m_modalResult = ModalResult::None;
    QPointer<QWidget> m_lastFocus;
    QEventLoop *m_modalLoop = nullptr;
    QPointer<QWidget> m_focusOnActivation;  // given the focus once the window has the keyboard
};

// Closes the popup menus open over the window (a text box's menu, and its submenus), before
// the window goes away: left open, a menu goes on taking all the program's keys and clicks
// while nobody sees it.
void closePopupsOf(const QWidget *window);

// While it lives, the program's other visible windows take no input from anyone (keyboard,
// mouse, a screen reader's presses and edits, a close request) and say so to screen readers,
// as they do while a window is shown modally: each is disabled, and afterwards enabled again
// with the focus back on the control that had it.
class InputHeldBack {
public:
    explicit InputHeldBack(const QWidget *modal);
    ~InputHeldBack() { release(); }
    InputHeldBack(const InputHeldBack &) = delete;
    InputHeldBack &operator=(const InputHeldBack &) = delete;
    void release();

private:
    struct Held {
        QPointer<Form> form;
        QPointer<QWidget> focus;  // (disabling a window takes its focus away)
        bool contentsOnly;  // the owner of the modal window
    };
    std::vector<Held> m_held;
};

}  // namespace gui
