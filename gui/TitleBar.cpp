#include "TitleBar.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QWidget>
#include <QWindow>

#include <wayland-client.h>

#include <cstring>
#include <optional>

namespace gui {

namespace {

constexpr char kBarName[] = "TitleBar";
// How far into a resizable window its edges take the pointer to resize it.
constexpr int kEdge = 4;

std::optional<bool> s_programDraws;

// Whether the compositor announces server-side decorations, asked on a connection of our own
// (the toolkit's is not open to the program); when it cannot be asked, it is taken to.
bool compositorOffersDecorations()
{
    wl_display *display = wl_display_connect(nullptr);
    if (display == nullptr)
        return true;
    bool offers = false;
    static const wl_registry_listener listener = {
        [](void *data, wl_registry *, uint32_t, const char *interface, uint32_t) {
            if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0)
                *static_cast<bool *>(data) = true;
        },
        [](void *, wl_registry *, uint32_t) {},
    };
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &offers);
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return offers || !answered;
}

bool decide()
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return false;
    // The user's own choice of the toolkit's title bars (none, or another style of them) holds.
    if (qEnvironmentVariableIsSet("QT_WAYLAND_DISABLE_WINDOWDECORATION")
        || qEnvironmentVariableIsSet("QT_WAYLAND_DECORATION"))
        return false;
    return !compositorOffersDecorations();
}

class TitleBar : public QWidget {
public:
    TitleBar(QWidget *window, bool resizable)
        : QWidget(window), m_window(window), m_resizable(resizable)
    {
        setObjectName(QLatin1String(kBarName));
        // The desktop's colours, not those a window sets for its contents.
        QPalette desktop = QGuiApplication::palette();
        desktop.setResolveMask(~QPalette::ResolveMask(0));
        setPalette(desktop);
        setAutoFillBackground(true);

        const int height = std::max(fontMetrics().height() + 12, 28);
        setFixedHeight(height);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 3, 0);
        row->setSpacing(2);
        row->addStretch(1);
        const Qt::WindowFlags flags = window->windowFlags();
        if (flags & Qt::WindowMinimizeButtonHint)
            row->addWidget(button(QStyle::SP_TitleBarMinButton, "Minimize",
                                  [window] { window->showMinimized(); }));
        if (flags & Qt::WindowCloseButtonHint)
            row->addWidget(
                button(QStyle::SP_TitleBarCloseButton, "Close", [window] { window->close(); }));

        // Frameless alone: with a button hint besides, the toolkit would drop the frameless one.
        window->setWindowFlags((flags & Qt::WindowType_Mask) | Qt::FramelessWindowHint);
        const QMargins edges = resizable ? QMargins(kEdge, 0, kEdge, kEdge) : QMargins();
        window->setContentsMargins(edges + QMargins(0, height, 0, 0));
        if (resizable)
            window->setMouseTracking(true);  // for the resize cursor over the edges
        window->installEventFilter(this);
        setGeometry(0, 0, window->width(), height);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const bool active = m_window->isActiveWindow();
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawLine(0, height() - 1, width(), height() - 1);
        // The caption, centred on the window where the buttons leave room, else left.
        int buttonsLeft = width();
        for (auto *button : findChildren<QAbstractButton *>())
            buttonsLeft = std::min(buttonsLeft, button->x());
        const int margin = 8;
        const QString caption = fontMetrics().elidedText(m_window->windowTitle(), Qt::ElideRight,
                                                         buttonsLeft - 2 * margin);
        const int textWidth = fontMetrics().horizontalAdvance(caption);
        int left = (width() - textWidth) / 2;
        if (left + textWidth > buttonsLeft - margin)
            left = margin;
        painter.setPen(
            palette().color(active ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        painter.drawText(QRect(left, 0, textWidth, height() - 1), Qt::AlignVCenter, caption);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && m_window->windowHandle() != nullptr
            && m_window->windowHandle()->startSystemMove())
            return;
        QWidget::mousePressEvent(event);
    }

    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::ActivationChange)
            update();
        return QWidget::event(event);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::Resize: setGeometry(0, 0, m_window->width(), height()); break;
        case QEvent::WindowTitleChange: update(); break;
        case QEvent::MouseMove:
            if (m_resizable)
                showResizeCursor(edgesAt(static_cast<QMouseEvent *>(event)->position().toPoint()));
            break;
        case QEvent::Leave:
            if (m_resizable)
                m_window->unsetCursor();
            break;
        case QEvent::MouseButtonPress: {
            auto *press = static_cast<QMouseEvent *>(event);
            const Qt::Edges edges = m_resizable ? edgesAt(press->position().toPoint())
                                                : Qt::Edges();
            if (press->button() == Qt::LeftButton && edges && m_window->windowHandle() != nullptr
                && m_window->windowHandle()->startSystemResize(edges))
                return true;
            break;
        }
        default: break;
        }
        return false;
    }

private:
    template <typename Action>
    QToolButton *button(QStyle::StandardPixmap icon, const char *name, Action action)
    {
        auto *button = new QToolButton(this);
        button->setObjectName(QLatin1String(kBarName) + QLatin1String(name));
        button->setIcon(style()->standardIcon(icon, nullptr, this));
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);  // the keyboard stays with the window's controls
        const QString shown = QCoreApplication::translate("QMdiSubWindow", name);
        button->setToolTip(shown);
        button->setAccessibleName(shown);
        const int side = height() - 6;
        button->setFixedSize(side, side);
        button->setIconSize(QSize(side - 10, side - 10));
        connect(button, &QToolButton::clicked, this, action);
        return button;
    }

    Qt::Edges edgesAt(QPoint at) const
    {
        Qt::Edges edges;
        if (at.x() < kEdge)
            edges |= Qt::LeftEdge;
        if (at.x() >= m_window->width() - kEdge)
            edges |= Qt::RightEdge;
        if (at.y() >= m_window->height() - kEdge)
            edges |= Qt::BottomEdge;
        return edges;
    }

    void showResizeCursor(Qt::Edges edges)
    {
        if (edges == (Qt::LeftEdge | Qt::BottomEdge))
            m_window->setCursor(Qt::SizeBDiagCursor);
        else if (edges == (Qt::RightEdge | Qt::BottomEdge))
            m_window->setCursor(Qt::SizeFDiagCursor);
        else if (edges & (Qt::LeftEdge | Qt::RightEdge))
            m_window->setCursor(Qt::SizeHorCursor);
        else if (edges)
            m_window->setCursor(Qt::SizeVerCursor);
        else
            m_window->unsetCursor();
    }

    QWidget *m_window;
    bool m_resizable;
};

}  // namespace

bool programDrawsTitleBars()
{
    if (!s_programDraws)
        s_programDraws = decide();
    return *s_programDraws;
}

void setProgramDrawsTitleBars(bool draws) { s_programDraws = draws; }

void addTitleBar(QWidget *window)
{
    if (!programDrawsTitleBars() || titleBarOf(window) != nullptr)
        return;
    const bool fixed = window->minimumSize() == window->maximumSize();
    const bool laidOutFixed = window->layout() != nullptr
        && window->layout()->sizeConstraint() == QLayout::SetFixedSize;
    const QSize before = window->size();
    const QMargins oldMargins = window->contentsMargins();
    auto *bar = new TitleBar(window, !fixed && !laidOutFixed);
    const QMargins added = window->contentsMargins() - oldMargins;
    const QSize grown = before.grownBy(added);
    if (laidOutFixed)
        return;  // its layout sizes it, the margins included
    if (fixed)
        window->setFixedSize(grown);
    else
        window->resize(grown);
    bar->setGeometry(0, 0, window->width(), bar->height());
}

QWidget *titleBarOf(const QWidget *window)
{
    return window->findChild<QWidget *>(QLatin1String(kBarName), Qt::FindDirectChildrenOnly);
}

}  // namespace gui
