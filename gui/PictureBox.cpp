#include "gui/PictureBox.h"

#include "gui/Application.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

namespace {

// Screen readers see the box as a picture, with the name and description of its definition.
QAccessibleInterface *accessiblePictureBox(const QString &className, QObject *object)
{
    if (className == QLatin1String("PictureBox") && object != nullptr && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Graphic);
    return nullptr;
}

}  // namespace

PictureBox::PictureBox(QWidget *parent) : QWidget(parent)
{
    static const bool registered = [] {
        QAccessible::installFactory(accessiblePictureBox);
        return true;
    }();
    (void)registered;
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void PictureBox::setPictureSource(std::function<QImage()> render)
{
    m_render = std::move(render);
    m_image = QImage();
    m_rendered = false;
    update();
}

void PictureBox::paintEvent(QPaintEvent *)
{
    if (!m_rendered && m_render) {
        m_rendered = true;
        try {
            m_image = m_render();
        } catch (...) {
            // No message box inside a paint: the report follows once this paint is done.
            gui::Application::reportAfterPaint(std::current_exception());
        }
    }
    if (m_image.isNull())
        return;
    QPainter painter(this);
    // Copied pixel for pixel at scale 1; on a scaled screen, smoothly enlarged or reduced.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QPoint(0, 0), m_image);
}
