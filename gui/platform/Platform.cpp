/*
 * Picks one platform object for the whole run by the toolkit's platform name, with the base class
 * as fallback.
 */
#include "gui/platform/Platform.h"

#include <QGuiApplication>
#include <QWidget>

namespace gui::platform {

void Platform::bringForward(QWidget *window)
{
    window->raise();
    window->activateWindow();
}

Platform &current()
{
    // Chosen on the first call and kept, so a call before the QGuiApplication exists could fix the
    // wrong platform.
    static const std::unique_ptr<Platform> platform = [] {
        const QString name = QGuiApplication::platformName();
        if (name == QLatin1String("xcb"))
            return makeX11();
        // A prefix, so that variants such as "wayland-egl" match too.
        if (name.startsWith(QLatin1String("wayland")))
            return makeWayland();
        return std::make_unique<Platform>();
    }();
    return *platform;
}

}  // namespace gui::platform
