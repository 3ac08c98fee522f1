#include "gui/Application.h"

#include "gui/Form.h"
#include "gui/Hints.h"
#include "gui/platform/Platform.h"

#include <QApplication>
#include <QEvent>
#include <QPixmapCache>
#include <QScreen>
#include <QStyleHints>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace gui {

Application *Application::s_instance = nullptr;
std::function<void(const QString &)> Application::s_onFormDestroyed;

namespace {
const QEvent::Type kQuitRequest = static_cast<QEvent::Type>(QEvent::registerEventType());
}

Application::Application(const QString &title, const QIcon &icon) : m_icon(icon)
{
    s_instance = this;
    // The application window is never shown: it holds the title and owns the windows.
    m_applicationWindow = new QWidget(nullptr, Qt::Window);
    m_applicationWindow->setObjectName(QStringLiteral("Application"));
    m_applicationWindow->setWindowTitle(title);
    m_applicationWindow->setWindowIcon(icon);
    QApplication::setWindowIcon(icon);
    QApplication::setQuitOnLastWindowClosed(false);
    qApp->installEventFilter(this);
    m_hints = new HintController(this);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        m_displayDepth = screen->depth();
    m_caretFlashTime = QGuiApplication::styleHints()->cursorFlashTime();
    setCaretTimer(makeQtTimer);
    // Tests ask it whether their input has been handled.
    platform::current().startInputHandledAnswer(this);
}

void Application::setCaretTimer(const TimerFactory &makeTimer)
{
    m_caretTimer = makeTimer([this] { restCaret(); });
    m_caretTimer->start(kCaretRestMs);
}

void Application::restCaret()
{
    if (m_caretResting)
        return;
    m_caretResting = true;
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    // The style's pixmap cache would wake the program once more to flush itself.
    QPixmapCache::clear();
}

void Application::wakeCaret()
{
    if (m_caretResting) {
        m_caretResting = false;
        QGuiApplication::styleHints()->setCursorFlashTime(m_caretFlashTime);
    }
    m_caretTimer->start(kCaretRestMs);
}

Application::~Application()
{
    if (m_caretResting)
        QGuiApplication::styleHints()->setCursorFlashTime(m_caretFlashTime);
    qApp->removeEventFilter(this);
    shutDown();
    delete m_applicationWindow;
    if (s_instance == this)
        s_instance = nullptr;
}

QString Application::title() const { return m_applicationWindow->windowTitle().left(255); }

void Application::adoptForm(Form *form)
{
    m_forms.push_back(form);
    if (m_mainForm == nullptr) {
        m_mainForm = form;
        // Taskbars and the minimized window show the main window's icon name: the title.
        form->setWindowIconText(title());
        form->winId();  // the main window's system window exists at once
        if (title().isEmpty())
            platform::current().clearWindowName(form, platform::WindowName::IconName);
    }
}

void Application::requestTermination()
{
    QCoreApplication::postEvent(this, new QEvent(kQuitRequest));
}

void Application::customEvent(QEvent *event)
{
    if (event->type() != kQuitRequest)
        return;
    m_terminated = true;
    // Ends the main loop and every nested one (a modal display sees the flag and cancels).
    QCoreApplication::exit(0);
}

bool Application::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::LocaleChange:
        if (watched == qApp && onSettingsChanged)
            guard([&] { onSettingsChanged(); });
        break;
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
        if (watched->isWindowType())
            wakeCaret();  // once per input: each passes through its window before its control
        break;
    case QEvent::Quit:
        // The session ending (or anything else asking the application to quit).
        if (watched == qApp)
            m_terminated = true;
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

void Application::setHintsEnabled(bool enabled) { m_hints->setEnabled(enabled); }

void Application::reportFailure(const std::exception &failure)
{
    if (s_instance != nullptr && s_instance->m_reporter) {
        s_instance->m_reporter(failure);
        return;
    }
    std::fprintf(stderr, "%s\n", failure.what());
}

void Application::reportAfterPaint(std::exception_ptr failure)
{
    if (s_instance == nullptr)
        return;
    QTimer::singleShot(0, s_instance,
                       [failure] { guard([&] { std::rethrow_exception(failure); }); });
}

void Application::shutDown()
{
    if (m_forms.empty())
        return;
    for (Form *form : m_forms)
        form->hide();
    setHintsEnabled(false);
    while (!m_forms.empty()) {
        Form *form = m_forms.back();
        m_forms.pop_back();
        const QString name = form->objectName();
        delete form;
        if (s_onFormDestroyed)
            s_onFormDestroyed(name);
    }
    m_mainForm = nullptr;
}

}  // namespace gui
