/*
 * Runs the calculator window: the constructor publishes the form and ties handler names to
 * methods, and the four operation buttons all funnel into one evaluation path. That path goes from
 * the two edit boxes through the shared Unit1Variables to the result box. The menu handlers open
 * the other two windows or close this one.
 */
#include "windows/Unit1.h"

#include "core/ResultFormat.h"
#include "failures/Failure.h"
#include "gui/RegionalSettings.h"
#include "windows/Unit2.h"
#include "windows/Unit3.h"

TForm1 *Form1 = nullptr;
arif::Evaluation Unit1Variables;

TForm1::TForm1()
{
    Form1 = this;
    // Must precede any use of the controls, since it creates the widgets and sets their member
    // pointers.
    setupUi(this);
    applyDefinition(QStringLiteral("Unit1.ui"), ClientArea,
                    gui::handlerTable<TForm1>(this,
                                              {
                                                  {"Button1Click", &TForm1::Button1Click},
                                                  {"Button2Click", &TForm1::Button2Click},
                                                  {"Button3Click", &TForm1::Button3Click},
                                                  {"Button4Click", &TForm1::Button4Click},
                                                  {"N2Click", &TForm1::N2Click},
                                                  {"N1Click", &TForm1::N1Click},
                                                  {"N3Click", &TForm1::N3Click},
                                              }));
}

void TForm1::evaluate(arif::Operation operation)
{
    // One separator serves both operands and the result, so a single evaluation cannot mix two.
    const arif::DecimalSeparator &separator = gui::RegionalSettings::separator();
    // Each step stores its value before the next begins: Edit2 is read only once the first
    // operand is converted and stored, and Edit3 is never read.
    const std::string first = Edit1->text().toStdString();
    arif::raiseFailure(Unit1Variables.readFirst(first, separator), first);
    const std::string second = Edit2->text().toStdString();
    arif::raiseFailure(Unit1Variables.readSecond(second, separator), second);
    // Works on the operands stored above. If it raises, Edit3 keeps its earlier text although both
    // operands have been read.
    arif::raiseFailure(Unit1Variables.compute(operation));
    Edit3->setText(QString::fromStdString(arif::FormatResult(Unit1Variables.c, separator)));
}

void TForm1::Button1Click(QObject *) { evaluate(arif::Operation::Add); }
void TForm1::Button2Click(QObject *) { evaluate(arif::Operation::Subtract); }
void TForm1::Button3Click(QObject *) { evaluate(arif::Operation::Multiply); }
void TForm1::Button4Click(QObject *) { evaluate(arif::Operation::Divide); }

// Form3 and Form2 stay null until their constructors run, so both windows must exist before these
// menu items are used.
void TForm1::N2Click(QObject *) { Form3->showModal(); }
void TForm1::N1Click(QObject *) { Form2->showModal(); }
void TForm1::N3Click(QObject *) { close(); }
