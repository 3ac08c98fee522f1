#include "gui/Definition.h"

#include "gui/Application.h"
#include "gui/Form.h"

#include <QAbstractButton>
#include <QAction>
#include <QColor>
#include <QLabel>
#include <QPalette>
#include <QSet>
#include <QWidget>

#include <cstring>

namespace gui {

DefinitionError::DefinitionError(const QString &file, const QString &what)
    : std::runtime_error((file + QStringLiteral(": ") + what).toStdString())
{
}

const std::vector<const char *> &knownDefinitionProperties()
{
    static const std::vector<const char *> names = {
        // windows
        "ScreenLeft",
        "ScreenTop",
        "ClientWidth",
        "ClientHeight",
        "OuterWidth",
        "OuterHeight",
        "BorderStyle",
        "BorderIcons",
        "Color",
        "AutoScroll",
        // windows and controls
        "FontFamily",
        "FontHeight",
        "FontColor",
        "Hint",
        "ShowHint",
        "ParentShowHint",
        // controls
        "AutoSize",
        "OnClick",
        "Picture",
        "LinesResource",
        "Lines",
    };
    return names;
}

namespace {

bool isKnown(const QByteArray &name)
{
    for (const char *known : knownDefinitionProperties())
        if (name == known)
            return true;
    return false;
}

QColor colorProperty(const QString &file, const QObject *object, const QVariant &value,
                     const char *name)
{
    const QColor color(value.toString());
    if (!color.isValid())
        throw DefinitionError(file,
                              QStringLiteral("'%1' of '%2' is not a colour")
                                  .arg(QLatin1String(name), object->objectName()));
    return color;
}

QVariant valueOf(const QObject *object, const QList<QByteArray> &names, const char *name)
{
    for (const QByteArray &given : names)
        if (given == name)
            return object->property(name);
    return {};
}

// Applies the definition's font and colours to a widget; its colours go into the palette
// given, which the caller sets. Returns whether they changed it.
bool applyLook(const QString &file, QWidget *widget, const QList<QByteArray> &names,
               QPalette &palette)
{
    const QVariant family = valueOf(widget, names, "FontFamily");
    const QVariant height = valueOf(widget, names, "FontHeight");
    if (family.isValid() || height.isValid()) {
        QFont font = widget->font();
        // The face the definition names may stand for another (see QFont::insertSubstitution);
        // asking for that one directly spares fontconfig a fallback search per control.
        if (family.isValid())
            font.setFamily(QFont::substitute(family.toString()));
        if (height.isValid())
            font.setPixelSize(height.toInt());
        widget->setFont(font);
    }
    bool paletteChanged = false;
    if (const QVariant color = valueOf(widget, names, "Color"); color.isValid()) {
        palette.setColor(QPalette::Window, colorProperty(file, widget, color, "Color"));
        palette.setColor(QPalette::Button, widget->palette().color(QPalette::Button));
        widget->setAutoFillBackground(true);
        paletteChanged = true;
    }
    if (const QVariant color = valueOf(widget, names, "FontColor"); color.isValid()) {
        palette.setColor(QPalette::WindowText, colorProperty(file, widget, color, "FontColor"));
        paletteChanged = true;
    }
    return paletteChanged;
}

}  // namespace

QVariant definitionProperty(const QObject *object, const char *name)
{
    return valueOf(object, object->dynamicPropertyNames(), name);
}

QPalette bindDefinition(Form *form, const QString &file, const HandlerTable &handlers)
{
    QList<QObject *> objects = form->findChildren<QObject *>();
    objects.prepend(form);

    QPalette formPalette = form->palette();
    QSet<QString> named;
    for (QObject *object : objects) {
        bool own = false;
        const QList<QByteArray> names = object->dynamicPropertyNames();
        for (const QByteArray &name : names) {
            if (name.startsWith("_q_"))  // Qt's own bookkeeping
                continue;
            if (!isKnown(name))
                throw DefinitionError(file,
                                      QStringLiteral("unknown property '%1' on '%2'")
                                          .arg(QString::fromLatin1(name), object->objectName()));
            own = true;
        }
        // Nothing to apply or bind on an object the definition gives none of our properties
        // (most are the controls' own parts), and asking it for each would search its class's
        // declared properties in vain every time.
        if (!own)
            continue;
        if (object == form) {
            applyLook(file, form, names, formPalette);
        } else if (auto *widget = qobject_cast<QWidget *>(object)) {
            QPalette palette = widget->palette();
            if (applyLook(file, widget, names, palette))
                widget->setPalette(palette);
        }

        const QVariant onClick = valueOf(object, names, "OnClick");
        if (!onClick.isValid())
            continue;
        const QString handlerName = onClick.toString();
        const HandlerBinding *binding = nullptr;
        for (const HandlerBinding &candidate : handlers)
            if (handlerName == QLatin1String(candidate.name))
                binding = &candidate;
        if (binding == nullptr)
            throw DefinitionError(file,
                                  QStringLiteral("'%1' of '%2' is no handler of %3")
                                      .arg(handlerName, object->objectName(),
                                           QLatin1String(form->metaObject()->className())));
        named.insert(handlerName);
        const auto call = binding->call;
        // A window that takes no input (another is shown modally) runs no handler, also for
        // a press that does not come from the keyboard or the mouse (a screen reader's action).
        if (auto *button = qobject_cast<QAbstractButton *>(object)) {
            QObject::connect(button, &QAbstractButton::clicked, form, [call, button, form] {
                if (Form::takesInput(form))
                    Application::guard([&] { call(button); });
            });
        } else if (auto *action = qobject_cast<QAction *>(object)) {
            QObject::connect(action, &QAction::triggered, form, [call, action, form] {
                if (Form::takesInput(form))
                    Application::guard([&] { call(action); });
            });
        } else {
            throw DefinitionError(
                file, QStringLiteral("'%1' cannot be clicked").arg(object->objectName()));
        }
    }
    for (const HandlerBinding &binding : handlers)
        if (!named.contains(QLatin1String(binding.name)))
            throw DefinitionError(file,
                                  QStringLiteral("handler '%1' is bound to nothing")
                                      .arg(QLatin1String(binding.name)));

    // Labels take the extent of their text in their font, keeping their left and top edges.
    for (QLabel *label : form->findChildren<QLabel *>())
        if (definitionProperty(label, "AutoSize").toBool())
            label->resize(label->sizeHint());
    return formPalette;
}

}  // namespace gui
