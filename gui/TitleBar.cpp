#include "gui/TitleBar.h"

#include "gui/Contrast.h"
#include "gui/Form.h"
#include "gui/platform/Platform.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <optional>

namespace gui {

namespace {

constexpr char kBarName[] = "TitleBar";
// How far into a resizable window its edges take the pointer to resize it.
constexpr int kEdge = 4;

// While this is empty, every call of programDrawsTitleBars() goes to the platform.
std::optional<bool> s_programDraws;  // decided beforehand (tests)

// A button of the bar. Its sign is drawn as lines, not from a small picture: sharp at any
// scale of the screen, in the bar's text colour.
class TitleButton : public QAbstractButton {
public:
    enum class Sign { Minimize, Close };

    TitleButton(Sign sign, QWidget *bar) : QAbstractButton(bar), m_sign(sign)
    {
        setFocusPolicy(Qt::NoFocus);  // the keyboard stays with the window's controls
        // Repaints the button as the pointer enters and leaves, which the underMouse() shading in
        // paintEvent() depends on.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette &colours = palette();
        if (isDown() || underMouse()) {
            QColor shade = colours.color(QPalette::WindowText);
            shade.setAlphaF(isDown() ? 0.25F : 0.12F);
            painter.setPen(Qt::NoPen);
            painter.setBrush(shade);
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
        }
        QPen pen(colours.color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                               QPalette::WindowText));
        // The line grows with the button but never gets thinner than 1: a button 22 high gets
        // 1.375.
        pen.setWidthF(std::max(1.0, height() / 16.0));
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // For a button 22 by 22, 7.48 rounds to a sign 7 wide, which starts 7.5 from the left and
        // the top.
        const qreal side = std::round(height() * 0.34);
        const QRectF sign(QPointF((width() - side) / 2.0, (height() - side) / 2.0),
                          QSizeF(side, side));
        if (m_sign == Sign::Close) {
            painter.drawLine(sign.topLeft(), sign.bottomRight());
            painter.drawLine(sign.topRight(), sign.bottomLeft());
        } else {
            painter.drawLine(QPointF(sign.left(), sign.bottom()),
                             QPointF(sign.right(), sign.bottom()));
        }
    }

private:
    Sign m_sign;
};

class TitleBar : public QWidget {
public:
    TitleBar(QWidget *window, bool resizable)
        : QWidget(window), m_window(window), m_resizable(resizable)
    {
        // titleBarOf() finds the bar by this name.
        setObjectName(QLatin1String(kBarName));
        // The desktop's colours, not those a window sets for its contents.
        QPalette desktop = QGuiApplication::palette();
        // Marks every colour as set explicitly; a colour left unmarked would be inherited from the
        // window's palette.
        desktop.setResolveMask(~QPalette::ResolveMask(0));
        setPalette(desktop);
        setAutoFillBackground(true);

        // A font 15 high gives 27, raised to 28; one 20 high gives 32. The height must be fixed
        // before the buttons are made, as button() sizes them from it.
        const int height = std::max(fontMetrics().height() + 12, 28);
        setFixedHeight(height);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 3, 0);
        row->setSpacing(2);
        row->addStretch(1);
        // Read before setWindowFlags() below drops the button hints, which decide the buttons
        // here.
        const Qt::WindowFlags flags = window->windowFlags();
        // Like every other control, the buttons do nothing while another window is shown
        // modally, whatever presses them (the toolkit holds back only the mouse).
        if (flags & Qt::WindowMinimizeButtonHint)
            row->addWidget(button(TitleButton::Sign::Minimize, "Minimize", [window] {
                if (Form::takesInput(window))
                    window->showMinimized();
            }));
        if (flags & Qt::WindowCloseButtonHint)
            row->addWidget(button(TitleButton::Sign::Close, "Close", [window] {
                if (Form::takesInput(window))
                    window->close();
            }));

        // Frameless alone: with a button hint besides, the toolkit would drop the frameless one.
        window->setWindowFlags((flags & Qt::WindowType_Mask) | Qt::FramelessWindowHint);
        // There is no margin for a top edge, since the bar lies there and edgesAt() never reports
        // one. With a bar 28 high, a resizable window gets margins of 4 left, 28 top, 4 right and
        // 4 bottom, which keep its layout off the strips where the pointer resizes it.
        const QMargins edges = resizable ? QMargins(kEdge, 0, kEdge, kEdge) : QMargins();
        window->setContentsMargins(edges + QMargins(0, height, 0, 0));
        if (resizable)
            window->setMouseTracking(true);  // for the resize cursor over the edges
        window->installEventFilter(this);
        setGeometry(0, 0, window->width(), height);
    }

    // The caption's colour: the desktop's text colour, readable on the bar, while the window
    // is active; dimmed towards the bar's colour while it is not.
    QColor captionColour() const
    {
        const QColor background = palette().color(QPalette::Window);
        const QColor text =
            readableOn(palette().color(QPalette::Active, QPalette::WindowText), background);
        if (m_window->isActiveWindow())
            return text;
        constexpr float kInactive = 0.55F;  // of the text colour, the rest the bar's
        // Each channel is mixed separately: black text on a white bar gives 0.45 in all three, a
        // medium grey.
        return QColor::fromRgbF(text.redF() * kInactive + background.redF() * (1 - kInactive),
                                text.greenF() * kInactive + background.greenF() * (1 - kInactive),
                                text.blueF() * kInactive + background.blueF() * (1 - kInactive));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawLine(0, height() - 1, width(), height() - 1);
        // The caption, centred on the window where the buttons leave room, else left.
        int buttonsLeft = width();
        for (auto *button : findChildren<QAbstractButton *>())
            buttonsLeft = std::min(buttonsLeft, button->x());
        const int margin = 8;
        // The caption is shortened to the room left of the buttons less a margin on both sides, so
        // it fits even when moved to the left. With no buttons, that room is the whole bar.
        const QString caption = fontMetrics().elidedText(m_window->windowTitle(), Qt::ElideRight,
                                                         buttonsLeft - 2 * margin);
        const int textWidth = fontMetrics().horizontalAdvance(caption);
        // In a bar 300 wide with buttons from 250, a caption 220 wide would be centred at 40 and
        // end at 260, past the limit of 242; it starts at 8 instead and ends at 228.
        int left = (width() - textWidth) / 2;
        if (left + textWidth > buttonsLeft - margin)
            left = margin;
        painter.setPen(captionColour());
        painter.drawText(QRect(left, 0, textWidth, height() - 1), Qt::AlignVCenter, caption);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && m_window->windowHandle() != nullptr
            && m_window->windowHandle()->startSystemMove())
            return;
        // The window system's own menu for the window, where it offers one.
        if (event->button() == Qt::RightButton && Form::takesInput(m_window)
            && platform::current().showWindowMenu(m_window,
                                                  mapTo(m_window, event->position().toPoint())))
            return;
        QWidget::mousePressEvent(event);
    }

    // A repaint is needed because captionColour() depends on whether the window is active.
    bool event(QEvent *event) override
    {
        // The window's activation reaches its controls as these two (not as ActivationChange).
        if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
            update();
        return QWidget::event(event);
    }

    // The bar mostly just looks on: false lets the window handle the event as usual. Only a press
    // that has started a resize is kept from it.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        // The bar is in no layout of the window, so its width has to be kept in step here.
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
            // A window that is not resizable reports no edges, so its presses always pass through.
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
    TitleButton *button(TitleButton::Sign sign, const char *name, Action action)
    {
        auto *button = new TitleButton(sign, this);
        button->setObjectName(QLatin1String(kBarName) + QLatin1String(name));
        // Looked up under Qt's own QMdiSubWindow context, so that Qt's translations can serve;
        // without one the English name is shown.
        const QString shown = QCoreApplication::translate("QMdiSubWindow", name);
        // Its hint, shown by the program's hints as every control's is.
        button->setProperty("ParentShowHint", false);
        button->setProperty("ShowHint", true);
        button->setProperty("Hint", shown);
        button->setAccessibleName(shown);
        // Leaves 3 above and below: a bar 28 high gets buttons of 22.
        const int side = height() - 6;
        button->setFixedSize(side, side);
        // With the bar as context, the connection ends when the bar is destroyed, so the action
        // cannot be called after that.
        connect(button, &QAbstractButton::clicked, this, action);
        return button;
    }

    // Two edges together make a corner. In a window 300 by 200, the point (2, 198) gives left and
    // bottom; x = 296 is already the right edge, 295 is not.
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

    // The corners are tested first, because the test for the left or right edge would match them
    // too.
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

    // The bar's parent, which owns the bar and so outlives it.
    QWidget *m_window;
    bool m_resizable;
};

}  // namespace

bool programDrawsTitleBars()
{
    return s_programDraws ? *s_programDraws : platform::current().programDrawsTitleBars();
}

void setProgramDrawsTitleBars(bool draws) { s_programDraws = draws; }

void addTitleBar(QWidget *window)
{
    if (!programDrawsTitleBars() || titleBarOf(window) != nullptr)
        return;
    // Fixedness, size and margins are all read before the bar is built, since its constructor
    // changes the margins. A second call for the same window has already returned above, so it
    // cannot grow twice.
    const bool fixed = window->minimumSize() == window->maximumSize();
    const bool laidOutFixed = window->layout() != nullptr
        && window->layout()->sizeConstraint() == QLayout::SetFixedSize;
    const QSize before = window->size();
    const QMargins oldMargins = window->contentsMargins();
    auto *bar = new TitleBar(window, !fixed && !laidOutFixed);
    // The bar replaces the window's margins rather than adding to them, so the growth is the
    // difference. A resizable window of 300 by 200 without margins, given a bar 28 high, becomes
    // 308 by 232; a fixed one becomes 300 by 228.
    const QMargins added = window->contentsMargins() - oldMargins;
    const QSize grown = before.grownBy(added);
    if (laidOutFixed)
        return;  // its layout sizes it, the margins included
    if (fixed)
        window->setFixedSize(grown);
    else
        window->resize(grown);
    // A hidden window gets its resize event only when it is shown, so the event filter has not
    // widened the bar yet.
    bar->setGeometry(0, 0, window->width(), bar->height());
}

QWidget *titleBarOf(const QWidget *window)
{
    // Direct children only, so the bar of another window nested under this one is not taken for
    // its own.
    return window->findChild<QWidget *>(QLatin1String(kBarName), Qt::FindDirectChildrenOnly);
}

}  // namespace gui
