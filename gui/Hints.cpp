#include "gui/Hints.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QToolTip>
#include <QWidget>
#include <QWindow>

namespace gui {

HintController::HintController(QObject *parent) : QObject(parent) { setTimers(makeQtTimer); }

HintController::~HintController() = default;

void HintController::setTimers(const TimerFactory &makeTimer)
{
    if (m_showTimer != nullptr)
        cancel();
    m_showTimer = makeTimer([this] { show(); });
    m_hideTimer = makeTimer([this] {
        hide();
        m_expired = true;
    });
}

void HintController::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (enabled) {
        qApp->installEventFilter(this);
    } else {
        qApp->removeEventFilter(this);
        cancel();
    }
}

QWidget *HintController::hintControl(QWidget *widget)
{
    for (QWidget *w = widget; w != nullptr; w = w->parentWidget()) {
        const QVariant showHint = w->property("ShowHint");
        const QVariant parentShowHint = w->property("ParentShowHint");
        const bool ownSetting = showHint.isValid()
            && (w->isWindow() || (parentShowHint.isValid() && !parentShowHint.toBool()));
        if (ownSetting && showHint.toBool())
            return w;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

QString HintController::hintText(QWidget *control)
{
    for (QWidget *w = control; w != nullptr; w = w->parentWidget()) {
        const QString hint = w->property("Hint").toString();
        if (!hint.isEmpty())
            return hint.section(QLatin1Char('|'), 0, 0);
        if (w->isWindow())
            break;
    }
    return {};
}

void HintController::pointerOver(QWidget *widget)
{
    QWidget *control = hintControl(widget);
    if (control == m_control)
        return;
    if (control == nullptr || hintText(control).isEmpty()) {
        cancel();
        return;
    }
    hide();
    m_control = control;
    m_text = hintText(control);
    m_expired = false;
    if (m_active) {
        show();  // straight from one hint to the next
    } else {
        m_showTimer->start(kPauseMs);
    }
}

void HintController::settleLater()
{
    if (m_settlePending)
        return;
    m_settlePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_settlePending = false;
            pointerOver(m_under);
        },
        Qt::QueuedConnection);
}

void HintController::cancel()
{
    m_showTimer->stop();
    hide();
    m_active = false;
    m_expired = false;
    m_control = nullptr;
}

void HintController::show()
{
    if (m_control == nullptr || m_expired)
        return;
    m_shown = true;
    m_active = true;
    // At the pointer's x, just below the pointer's image, in the desktop's tooltip look.
    const QPoint at = QCursor::pos();
    QToolTip::showText(at, m_text, m_control, QRect(), kShowMs);
    m_hideTimer->start(kShowMs);
}

void HintController::hide()
{
    m_hideTimer->stop();
    if (m_shown) {
        QToolTip::hideText();
        // The toolkit lets a hidden tip linger on the screen for a moment; ours goes at once.
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->inherits("QTipLabel"))
                window->hide();
    }
    m_shown = false;
}

bool HintController::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Enter:
        // Enter and leave notices come in bursts (leaves, then enters); the place under the
        // pointer is settled once the burst is over. Native windows (QWindow) get their own
        // notices besides their widgets'; only widgets bear hints.
        if (auto *widget = qobject_cast<QWidget *>(watched);
            widget != nullptr && !widget->inherits("QTipLabel")) {
            m_under = widget;
            settleLater();
        }
        break;
    case QEvent::Leave:
        if (auto *widget = qobject_cast<QWidget *>(watched)) {
            if (widget == m_under) {
                // Onto the parent, or off the window (its frame, its title bar, elsewhere).
                m_under = widget->isWindow() ? nullptr : widget->parentWidget();
                settleLater();
            }
        } else if (auto *window = qobject_cast<QWindow *>(watched); window != nullptr
                   && m_under != nullptr && m_under->window()->windowHandle() == window) {
            // The pointer left the native window altogether, onto a title bar the toolkit or
            // the compositor draws, or off it: whatever widget it was over, it is not now.
            m_under = nullptr;
            settleLater();
        }
        break;
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::NonClientAreaMouseButtonPress:
        if (m_control != nullptr || m_active)
            cancel();
        break;
    case QEvent::ToolTip: return true;  // Qt's own tooltips would follow other rules
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace gui
