#pragma once
// The program-text window: the listing of the calculator window's module in an editable text
// box. No handlers of its own; it is shown modally from the calculator window's menu and only
// hidden when closed, so what the user types stays until the next opening.
#include "Form.h"
#include "ui_Unit2.h"

class TForm2 : public gui::Form, public Ui_TForm2 {
    Q_OBJECT
public:
    TForm2();
};

extern TForm2 *Form2;
