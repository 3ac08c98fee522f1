#include "gui/KeyboardNavigation.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QProxyStyle>
#include <QShortcut>
#include <QStyleOptionMenuItem>

namespace gui {

namespace {

// While the keyboard is in the menu bar (Alt or F10), its current item is drawn highlighted,
// as it is while an item's menu is open.
class MenuBarStyle : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (element == CE_MenuBarItem && item != nullptr && (item->state & State_Selected)
            && widget != nullptr && widget->hasFocus()) {
            QStyleOptionMenuItem highlighted = *item;
            highlighted.state |= State_Sunken;
            QProxyStyle::drawControl(element, &highlighted, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

// The menu bar takes the keyboard when Alt is pressed and released alone; F10 does the same,
// by way of the very key events that Alt makes.
void enterMenuBar(QWidget *focus)
{
    for (const QEvent::Type type :
         {QEvent::ShortcutOverride, QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent alt(type, Qt::Key_Alt, Qt::AltModifier);
        QCoreApplication::sendEvent(focus, &alt);
    }
}

}  // namespace

KeyboardNavigation::KeyboardNavigation(QMainWindow *window, QWidget *clientArea)
    : QObject(window), m_window(window)
{
    // (menuBar() would make an empty bar for a window that has none.)
    if (auto *bar = qobject_cast<QMenuBar *>(window->menuWidget())) {
        bar->setNativeMenuBar(false);
        auto *style = new MenuBarStyle;
        style->setParent(bar);
        bar->setStyle(style);
        auto *f10 = new QShortcut(QKeySequence(Qt::Key_F10), window);
        f10->setContext(Qt::WindowShortcut);
        connect(f10, &QShortcut::activated, this, [window, bar] {
            QWidget *focus = window->focusWidget();
            if (focus != nullptr && focus != bar)
                enterMenuBar(focus);
        });
    }
    connect(qApp, &QApplication::focusChanged, this, [this, clientArea](QWidget *, QWidget *now) {
        if (now != nullptr && clientArea->isAncestorOf(now))
            m_lastControl = now;
    });
}

QWidget *KeyboardNavigation::focusToRestore() const
{
    QWidget *focus = m_window->focusWidget();
    return qobject_cast<QMenuBar *>(focus) != nullptr ? m_lastControl.data() : focus;
}

}  // namespace gui
