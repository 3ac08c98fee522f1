#include "PictureBox.h"

#include "Application.h"

#include <QPainter>

PictureBox::PictureBox(QWidget *parent) : QWidget(parent)
{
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
    painter.drawImage(QPoint(0, 0), m_image);
}
