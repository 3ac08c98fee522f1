#pragma once
// The application object: the program's title (held as the caption of a hidden application
// window), its icon, its windows, the terminate flag, and the one place where a failure in a
// handler or a paint is caught and handed to the failure reporter. One per process, created
// after QApplication and before any window.
//
// It does not run the event loop itself (QApplication::exec does) and does not decide what a
// failure looks like to the user (the reporter given to setFailureReporter does).
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "gui/Timer.h"

class QWidget;

namespace gui {

class Form;
class HintController;

class Application : public QObject {
    Q_OBJECT
public:
    using FailureReporter = std::function<void(const std::exception &)>;

    Application(const QString &title, const QIcon &icon);
    ~Application() override;

    static Application *instance() { return s_instance; }

    // The title as the application window shows it, at most 255 characters.
    QString title() const;
    QWidget *applicationWindow() const { return m_applicationWindow; }
    QIcon icon() const { return m_icon; }
    // The display's colour depth in bits per pixel, noted at start-up (settable for tests).
    int displayDepth() const { return m_displayDepth; }
    void setDisplayDepth(int bitsPerPixel) { m_displayDepth = bitsPerPixel; }

    // Creates a window of class F from its definition, hidden, owned by this object. The first
    // window created becomes the main window.
    template <typename F>
    F *createForm()
    {
        auto *form = new F();
        adoptForm(form);
        return form;
    }
    Form *mainForm() const { return m_mainForm; }
    const std::vector<Form *> &forms() const { return m_forms; }

    // Closing the main window asks for termination: the quit request is posted and taken by the
    // event loop, which sets the terminate flag and ends every running loop.
    void requestTermination();
    bool terminated() const { return m_terminated; }

    // Hints for the whole program.
    void setHintsEnabled(bool enabled);
    HintController *hints() const { return m_hints; }

    // Runs a handler inside the failure boundary: a failure is reported and swallowed, and the
    // handler's caller carries on.
    template <typename F>
    static void guard(F &&handler)
    {
        try {
            handler();
        } catch (const std::exception &failure) {
            reportFailure(failure);
        } catch (...) {
            reportFailure(std::runtime_error("Unknown failure"));
        }
    }
    // For failures that arise while painting: reported once the paint has finished.
    static void reportAfterPaint(std::exception_ptr failure);
    static void reportFailure(const std::exception &failure);
    void setFailureReporter(FailureReporter reporter) { m_reporter = std::move(reporter); }

    // Hides every window, switches hints off and destroys the windows in reverse order of
    // creation. Called once the event loop has ended.
    void shutDown();

    // Called with the name of each window as it is destroyed, by every application object
    // (tests watch the order).
    static std::function<void(const QString &)> s_onFormDestroyed;
    // Called when the user's regional settings may have changed.
    std::function<void()> onSettingsChanged;

    // The text caret stops blinking (and stays shown) after this long without input, and
    // blinks again at the next key or click, so an idle program wakes for nothing.
    static constexpr int kCaretRestMs = 10000;
    bool caretResting() const { return m_caretResting; }
    // Replaces the caret's timer (started anew).
    void setCaretTimer(const TimerFactory &makeTimer);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void customEvent(QEvent *event) override;

private:
    void adoptForm(Form *form);
    void restCaret();
    void wakeCaret();

    static Application *s_instance;
    QWidget *m_applicationWindow = nullptr;
    QIcon m_icon;
    int m_displayDepth = 24;
    std::vector<Form *> m_forms;
    Form *m_mainForm = nullptr;
    bool m_terminated = false;
    HintController *m_hints = nullptr;
    FailureReporter m_reporter;
    std::unique_ptr<Timer> m_caretTimer;
    int m_caretFlashTime = 0;
    bool m_caretResting = false;
};

}  // namespace gui
