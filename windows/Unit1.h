#pragma once
// The calculator window: two operand boxes, the result box, four operation buttons and the
// menu bar. Its controls and their looks come from resources/Unit1.ui; this class only holds
// the seven handlers. The arithmetic and the result text are the core's (Evaluation.h,
// ResultFormat.h); a failure (Failure.h) leaves the handler and is reported by the window layer.
#include "core/Evaluation.h"
#include "gui/Form.h"
#include "ui_Unit1.h"

class TForm1 : public gui::Form, public Ui_TForm1 {
    Q_OBJECT
public:
    TForm1();

    void Button1Click(QObject *Sender);
    void Button2Click(QObject *Sender);
    void Button3Click(QObject *Sender);
    void Button4Click(QObject *Sender);
    void N2Click(QObject *Sender);
    void N1Click(QObject *Sender);
    void N3Click(QObject *Sender);

private:
    void evaluate(arif::Operation operation);
};

extern TForm1 *Form1;

// The operands a and b and the result c, kept from one evaluation to the next.
extern arif::Evaluation Unit1Variables;
