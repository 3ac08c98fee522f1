#pragma once
// Binding a window built from its definition (a Qt Designer .ui file compiled by uic) to its
// class: the properties of our own that the definition carries (stdset="0" in the file) are
// checked and applied, and every handler the definition names is looked up in the window
// class's handler table. Nothing is dropped silently: an unknown property, a handler name the
// table lacks, or a table entry the definition never names is a DefinitionError that names the
// file and the name.
#include <QObject>
#include <QPalette>
#include <QString>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace gui {

class Form;

class DefinitionError : public std::runtime_error {
public:
    DefinitionError(const QString &file, const QString &what);
};

// One entry per handler: its name as the definition gives it, and the call.
struct HandlerBinding {
    const char *name;
    std::function<void(QObject *sender)> call;
};
using HandlerTable = std::vector<HandlerBinding>;

// The handler table of a window class, written as {"Button1Click", &TForm1::Button1Click}.
template <typename FormClass>
HandlerTable handlerTable(
    FormClass *form,
    std::initializer_list<std::pair<const char *, void (FormClass::*)(QObject *)>> entries)
{
    HandlerTable table;
    for (const auto &[name, member] : entries)
        table.push_back({name, [form, member](QObject *sender) { (form->*member)(sender); }});
    return table;
}

// Checks and applies the definition's own properties on the form and its controls and binds
// the handlers. Throws DefinitionError. The form's own colours are not set but returned in its
// palette, for the caller to set with the rest of the window's look: each palette set on a
// window spreads to all of its controls.
QPalette bindDefinition(Form *form, const QString &file, const HandlerTable &handlers);

// One of our own properties as the definition gives it to an object, or an invalid variant
// where it gives none. Looked up among the object's dynamic properties first: QObject::property
// searches the class's declared properties (some sixty of a window's) before those.
QVariant definitionProperty(const QObject *object, const char *name);

// The names of our own properties that a definition may carry.
const std::vector<const char *> &knownDefinitionProperties();

}  // namespace gui
