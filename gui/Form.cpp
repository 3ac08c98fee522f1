#include "gui/Form.h"

#include "gui/Accessible.h"
#include "gui/Application.h"
#include "gui/Contrast.h"
#include "gui/EntryBox.h"
#include "gui/KeyboardNavigation.h"
#include "gui/TitleBar.h"
#include "gui/WindowStacking.h"
#include "gui/platform/Platform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>

#include <algorithm>

namespace gui {

namespace {

constexpr int kScrollArrowStep = 8;

Qt::WindowFlags flagsFor(const QString &borderIcons, bool sizeable, bool secondary)
{
    // A window other than the main one is of the dialog type, which makes the window manager
    // keep it above the main window and give it no taskbar entry of its own.
    Qt::WindowFlags flags = (secondary ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint
        | Qt::WindowTitleHint;
    const QStringList icons = borderIcons.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (icons.contains(QLatin1String("SystemMenu")))
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (icons.contains(QLatin1String("Minimize")))
        flags |= Qt::WindowMinimizeButtonHint;
    if (icons.contains(QLatin1String("Maximize")) && sizeable)
        flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

// A disabled window keeps its look: its disabled colours are its active ones.
void keepLookWhenDisabled(QPalette &palette)
{
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = static_cast<QPalette::ColorRole>(role);
        palette.setColor(QPalette::Disabled, r, palette.color(QPalette::Active, r));
    }
}

// Text drawn on a window's own fixed colour: the desktop's text colour where it is readable
// there (any light theme), else black or white, whichever reads better (a dark theme's light
// text on the silver windows would not).
void keepTextReadableOn(QPalette &palette, const QColor &background,
                        std::initializer_list<QPalette::ColorRole> roles)
{
    for (const QPalette::ColorRole role : roles) {
        const QColor themed = palette.color(QPalette::Active, role);
        if (contrast(themed, background) < kLeastTextContrast)
            palette.setColor(role, readableOn(themed, background));
    }
}

}  // namespace

Form::Form(QWidget *parent) : QMainWindow(parent), m_placement(this)
{
    installAccessibleInterfaces();
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *focus) {
        if (focus == nullptr || focus != windowHandle() || m_focusOnActivation == nullptr)
            return;
        QWidget *control = m_focusOnActivation;
        m_focusOnActivation = nullptr;
        if (control->isEnabled() && control->isVisible())
            control->setFocus(Qt::ActiveWindowFocusReason);
    });
}

Form::~Form() = default;

void Form::applyDefinition(const QString &file, QWidget *clientArea, const HandlerTable &handlers)
{
    m_clientArea = clientArea;
    // The window's look is set at once, the definition's colours with the rest: each palette
    // set on the window spreads to every control.
    QPalette look = bindDefinition(this, file, handlers);
    const bool coloured = definitionProperty(this, "Color").isValid();
    if (coloured)
        keepTextReadableOn(look, look.color(QPalette::Window), {QPalette::WindowText});
    keepLookWhenDisabled(look);
    setPalette(look);

    const bool sizeable = definitionProperty(this, "BorderStyle").toString()
        != QLatin1String("Single");
    const auto *app = Application::instance();
    const bool secondary = app != nullptr && app->mainForm() != nullptr;
    setWindowFlags(
        flagsFor(definitionProperty(this, "BorderIcons").toString(), sizeable, secondary));
    m_keyboard = new KeyboardNavigation(this, clientArea);

    // A window that scrolls gets its scroll area when it is first shown (or asked for it):
    // until then nothing needs it, and a hidden window need not build it at start-up.
    m_scrollsPending = definitionProperty(this, "AutoScroll").toBool();

    const QVariant clientWidth = definitionProperty(this, "ClientWidth");
    const QVariant clientHeight = definitionProperty(this, "ClientHeight");
    if (clientWidth.isValid() && clientHeight.isValid()) {
        const QSize client(clientWidth.toInt(), clientHeight.toInt());
        clientArea->setFixedSize(client);
        const int menuHeight = menuWidget() != nullptr ? menuWidget()->sizeHint().height() : 0;
        const QSize outer(client.width(), client.height() + menuHeight);
        if (sizeable)
            resize(outer);
        else
            setFixedSize(outer);
    }
    const QVariant outerWidth = definitionProperty(this, "OuterWidth");
    const QVariant outerHeight = definitionProperty(this, "OuterHeight");
    if (outerWidth.isValid() && outerHeight.isValid())
        resize(outerWidth.toInt(), outerHeight.toInt());  // corrected for the frame when shown

    // The menu bar's items are drawn on the window's colour too.
    if (QWidget *bar = menuWidget(); bar != nullptr && coloured) {
        QPalette barLook = bar->palette();
        keepTextReadableOn(barLook, look.color(QPalette::Window),
                           {QPalette::WindowText, QPalette::ButtonText});
        keepLookWhenDisabled(barLook);
        bar->setPalette(barLook);
    }
    addTitleBar(this);  // where the program draws the title bars

    // Placed before the system window exists, so that the position is the frame's outer
    // top-left corner once the window manager has framed it.
    const QVariant left = definitionProperty(this, "ScreenLeft");
    const QVariant top = definitionProperty(this, "ScreenTop");
    if (left.isValid() && top.isValid())
        move(left.toInt(), top.toInt());

    for (EntryBox *box : clientArea->findChildren<EntryBox *>())
        box->applyLengthRule();
}

QScrollArea *Form::scrollArea()
{
    makeScrollArea();
    return m_scrollArea;
}

void Form::makeScrollArea()
{
    if (!m_scrollsPending)
        return;
    m_scrollsPending = false;
    // The controls keep their places; the window scrolls over their extent.
    int right = 0;
    int bottom = 0;
    for (QWidget *child : m_clientArea->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        right = std::max(right, child->geometry().right() + 1);
        bottom = std::max(bottom, child->geometry().bottom() + 1);
    }
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("WindowScroller"));
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setFocusPolicy(Qt::NoFocus);  // the controls take the focus, not the frame
    m_scrollArea->setWidgetResizable(false);
    m_scrollArea->setAutoFillBackground(false);
    m_scrollArea->viewport()->setAutoFillBackground(false);
    takeCentralWidget();
    m_clientArea->setFixedSize(right, bottom);
    m_clientArea->setAutoFillBackground(false);
    m_scrollArea->setWidget(m_clientArea);
    for (QScrollBar *bar :
         {m_scrollArea->horizontalScrollBar(), m_scrollArea->verticalScrollBar()}) {
        bar->setSingleStep(kScrollArrowStep);
        bar->setTracking(false);  // the contents follow the scroll box when it is released
    }
    setCentralWidget(m_scrollArea);
    // Below the title bar the program draws, as it would be had it come first.
    if (QWidget *bar = titleBarOf(this))
        m_scrollArea->stackUnder(bar);
}

void Form::setVisible(bool visible)
{
    if (visible)
        makeScrollArea();
    QMainWindow::setVisible(visible);
}

void Form::setInputEnabled(bool enabled, bool contentsOnly)
{
    if (contentsOnly) {
        for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (!child->isWindow())
                child->setEnabled(enabled);
    } else {
        setEnabled(enabled);
    }
    // Screen readers press menu items through their actions, which a disabled window does not
    // stop: the actions are disabled with it.
    if (auto *bar = qobject_cast<QMenuBar *>(menuWidget()))
        for (QAction *action : bar->actions())
            action->setEnabled(enabled);
}

QWidget *Form::focusToRestore() const
{
    return m_keyboard != nullptr ? m_keyboard->focusToRestore() : focusWidget();
}

void Form::giveFocusBack(QWidget *control)
{
    // Given the focus in a window it takes for active, the toolkit asks the window system to
    // activate that window unless the window already has the keyboard as the toolkit records
    // it. Between the window system's giving a window the keyboard and the toolkit's recording
    // it, the toolkit (Qt 6.4 on Wayland) takes the window for active, and its request reads
    // the window it still records as having the keyboard, which may be one just hidden and no
    // longer backed by the window system: the program ends. A program asking for activation
    // of its own accord is also refused or misread by compositors (one that grants it may
    // raise a blocked window over its modal one). There the focus waits for the keyboard.
    QWidget *window = control->window();
    auto *form = qobject_cast<Form *>(window);
    if (form != nullptr && window->isActiveWindow()
        && window->windowHandle() != QGuiApplication::focusWindow()) {
        form->m_focusOnActivation = control;
        return;
    }
    if (form != nullptr)
        form->m_focusOnActivation = nullptr;
    control->setFocus(Qt::ActiveWindowFocusReason);
}

bool Form::takesInput(const QWidget *control)
{
    if (control == nullptr || !control->isEnabled())
        return false;
    const QWidget *modal = QApplication::activeModalWidget();
    return modal == nullptr || modal == control->window();
}

void Form::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    m_placement.shown();
}

bool Form::event(QEvent *event)
{
    const bool handled = QMainWindow::event(event);
    windowEvent(this, event);
    if (isVisible() && event->type() == QEvent::WindowActivate)
        m_placement.activated();
    return handled;
}

void Form::closeEvent(QCloseEvent *event)
{
    event->ignore();
    // A window that takes no input (disabled, or blocked by another shown modally) takes no
    // close request either, whoever sends it (a title bar the program draws, a screen reader).
    if (!takesInput(this))
        return;
    if (m_modal) {
        setModalResult(ModalResult::Cancel);
        return;
    }
    auto *app = Application::instance();
    if (app != nullptr && app->mainForm() == this) {
        app->requestTermination();  // the window stays until shut-down takes it down
        return;
    }
    closePopupsOf(this);
    hide();
}

void Form::setModalResult(ModalResult result)
{
    m_modalResult = result;
    if (result != ModalResult::None && m_modalLoop != nullptr)
        m_modalLoop->exit(0);
}

ModalResult Form::showModal()
{
    auto *app = Application::instance();
    // 1. No capture survives, and the pointer is the plain arrow while the window is up.
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);

    // 2. The other visible, enabled windows of the program take no input meanwhile.
    QPointer<QWidget> previouslyActive = QApplication::activeWindow();
    InputHeldBack heldBack(this);

    // 3. Shown where it was last, activated, focus where it was last (or the first control).
    m_modal = true;
    m_modalResult = ModalResult::None;
    // Transient for the main window: stacked above it, and no taskbar entry of its own. (Not
    // its child: a child window would be disabled along with it.) Modal, so that the window
    // manager keeps the keyboard in it when the main window is clicked.
    if (app != nullptr && app->mainForm() != nullptr && app->mainForm() != this) {
        setWindowModality(Qt::ApplicationModal);
        winId();
        windowHandle()->setTransientParent(app->mainForm()->windowHandle());
    }
    show();
    bringToFront(this);
    if (m_lastFocus != nullptr)
        giveFocusBack(m_lastFocus);
    else if (focusWidget() == nullptr)
        focusNextPrevChild(true);

    // 4. Events until the window is closed or the program is asked to end.
    QEventLoop loop;
    m_modalLoop = &loop;
    while (m_modalResult == ModalResult::None && !(app != nullptr && app->terminated()))
        loop.exec(QEventLoop::DialogExec);
    m_modalLoop = nullptr;
    if (m_modalResult == ModalResult::None)
        m_modalResult = ModalResult::Cancel;

    // 5. Hidden, the pointer restored, the other windows enabled, activation given back.
    m_lastFocus = focusWidget();
    const bool wasActive = isActiveWindow() || QApplication::activeWindow() == nullptr;
    closePopupsOf(this);
    hide();
    m_modal = false;
    QGuiApplication::restoreOverrideCursor();
    heldBack.release();
    if (wasActive && previouslyActive != nullptr)
        bringToFront(previouslyActive);
    return m_modalResult;
}

void closePopupsOf(const QWidget *window)
{
    // The window a popup belongs to: that of the widget it was opened from, through any
    // menus it was opened from in turn.
    const auto ownerOf = [](const QWidget *popup) {
        const QWidget *owner = popup;
        while (owner != nullptr && owner->windowType() == Qt::Popup)
            owner = owner->parentWidget() != nullptr ? owner->parentWidget()->window() : nullptr;
        return owner;
    };
    while (QWidget *popup = QApplication::activePopupWidget()) {
        if (ownerOf(popup) != window)
            return;
        popup->close();
        if (QApplication::activePopupWidget() == popup)
            return;  // it refused: never loop on it
    }
}

InputHeldBack::InputHeldBack(const QWidget *modal)
{
    const auto *app = Application::instance();
    if (app == nullptr)
        return;
    for (Form *form : app->forms()) {
        if (form == modal || !form->isVisible() || !form->isEnabled())
            continue;
        bool owner = false;  // of the modal window (its parent, across windows)
        for (const QWidget *up = modal->parentWidget(); up != nullptr && !owner;
             up = up->parentWidget())
            owner = up == form;
        m_held.push_back({form, form->focusToRestore(), owner});
        form->setInputEnabled(false, owner);
    }
}

void InputHeldBack::release()
{
    for (const Held &held : m_held) {
        if (held.form == nullptr)
            continue;
        held.form->setInputEnabled(true, held.contentsOnly);
        if (held.focus != nullptr)
            Form::giveFocusBack(held.focus);
    }
    m_held.clear();
}

}  // namespace gui
