#include "app/ErrorReporting.h"

#include "app/Title.h"
#include "failures/Failure.h"
#include "gui/Application.h"
#include "gui/Form.h"
#include "gui/MessageBox.h"
#include "gui/WindowStacking.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

#include <cxxabi.h>
#include <typeinfo>

QString failureBoxText(const QString &message)
{
    if (message.isEmpty())
        return message;
    // Compared by code point: everything above the full stop (letters of any script, digits,
    // '?', ':' and every non-ASCII character) gets one; controls, blanks and '!'..'.' do not.
    const QList<uint> codes = message.right(2).toUcs4();
    const uint last = codes.isEmpty() ? 0 : codes.back();
    return last > 0x2E ? message + QLatin1Char('.') : message;
}

namespace {

// What the system would do for a pressed button or an unfinished drag before a box comes up.
void cancelMouseModes()
{
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    for (QWidget *widget : QApplication::allWidgets())
        if (auto *button = qobject_cast<QAbstractButton *>(widget); button && button->isDown())
            button->setDown(false);
}

}  // namespace

void ReportFailure(const std::exception &failure)
{
    cancelMouseModes();
    const QString text = failureBoxText(QString::fromUtf8(failure.what()));
    gui::Application *app = gui::Application::instance();
    const QString caption = app != nullptr ? app->title() : QString();

    QPointer<QWidget> active = QApplication::activeWindow();
    QPointer<QWidget> focus = active != nullptr ? active->focusWidget() : nullptr;

    // The box is application-modal: while it is up every other window of the program takes no
    // input, from a screen reader neither, and no close request (gui::InputHeldBack), and a
    // window that took none before takes none after.
    // The box belongs to the window the user was working in (or the calculator window), so it
    // comes up on that window's monitor and above it.
    QWidget *owner = active;
    if (owner == nullptr && app != nullptr)
        owner = app->mainForm();
    gui::MessageBox::show(owner, caption, text, gui::MessageBox::Icon::Stop);

    if (active != nullptr) {
        gui::bringToFront(active);
        if (focus != nullptr)
            gui::Form::giveFocusBack(focus);
    }
}

QString failureKindName(const std::exception &failure)
{
    if (const auto *ours = dynamic_cast<const arif::Failure *>(&failure))
        return QString::fromLatin1(ours->kindName());
    int status = 0;
    const char *mangled = typeid(failure).name();
    char *demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    return name;
}

QString lastResortText(const QString &kind, const QString &module, std::uintptr_t address,
                       const QString &message)
{
    const QString stop =
        message.isEmpty() || message.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".");
    QString text = QStringLiteral("Exception %1 in module %2 at %3.\n%4%5\n")
                       .arg(kind, module,
                            QStringLiteral("%1")
                                .arg(static_cast<qulonglong>(address), 8, 16, QLatin1Char('0'))
                                .toUpper(),
                            message, stop);
    text.truncate(1023);
    return text;
}

QString runtimeErrorText(int number, std::uintptr_t address)
{
    return QStringLiteral("Runtime error %1 at %2")
        .arg(number, 3)
        .arg(QStringLiteral("%1")
                 .arg(static_cast<qulonglong>(address), 8, 16, QLatin1Char('0'))
                 .toUpper());
}

void showLastResortBox(const std::exception &failure, std::uintptr_t address)
{
    const QString module = QFileInfo(QString::fromLocal8Bit(executablePath())).fileName();
    const QString text = lastResortText(failureKindName(failure), module, address,
                                        QString::fromUtf8(failure.what()));
    gui::MessageBox::show(nullptr, QStringLiteral("Application Error"), text,
                          gui::MessageBox::Icon::Stop);
}

void showRuntimeErrorBox(int number, std::uintptr_t address)
{
    gui::MessageBox::show(nullptr, QStringLiteral("Error"), runtimeErrorText(number, address),
                          gui::MessageBox::Icon::None);
}
