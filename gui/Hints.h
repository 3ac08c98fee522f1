#pragma once
// Hints for the whole program. The control that bears a hint is the first one, walking up
// from the control under the pointer, whose ShowHint is on (a control whose ParentShowHint is
// on, the default, takes its parent's); its text is the first non-empty Hint walking up from
// there, cut at the first "|".
//
// Timing: shown after 500 ms on a control, hidden after 2500 ms and not shown again while the
// pointer stays; once a hint has been shown, the pointer moving straight onto another control
// with a hint shows that one at once. A place without a hint, leaving the window, a key, a
// mouse button or the wheel cancels, and the next hint waits 500 ms again. Timers run only
// while a hint is pending or shown.
#include <QObject>
#include <QPointer>
#include <QString>

#include "gui/Timer.h"

#include <functional>
#include <memory>

class QWidget;

namespace gui {

class HintController : public QObject {
    Q_OBJECT
public:
    static constexpr int kPauseMs = 500;
    static constexpr int kShowMs = 2500;

    explicit HintController(QObject *parent = nullptr);
    ~HintController() override;

    // Replaces the two timers (stopped: whatever was pending is cancelled first).
    void setTimers(const TimerFactory &makeTimer);

    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }

    // The control bearing the hint for a widget under the pointer, or nullptr.
    static QWidget *hintControl(QWidget *underPointer);
    // The text that control shows.
    static QString hintText(QWidget *control);

    // What the controller is doing now, for tests.
    bool isPending() const { return m_showTimer->isActive(); }
    bool isShown() const { return m_shown; }
    QString shownText() const { return m_shown ? m_text : QString(); }
    bool timersIdle() const { return !m_showTimer->isActive() && !m_hideTimer->isActive(); }

    // Moves the hint state to the widget now under the pointer (nullptr: outside our windows).
    void pointerOver(QWidget *widget);
    void cancel();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void show();
    void hide();
    void settleLater();

    bool m_enabled = false;
    bool m_active = false;  // a hint was shown and nothing cancelled since
    bool m_shown = false;
    bool m_expired = false;  // hidden after its time; not again while the pointer stays
    bool m_settlePending = false;
    QPointer<QWidget> m_under;
    QPointer<QWidget> m_control;
    QString m_text;
    std::unique_ptr<Timer> m_showTimer;
    std::unique_ptr<Timer> m_hideTimer;
};

}  // namespace gui
