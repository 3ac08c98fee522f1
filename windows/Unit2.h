#pragma once
// The program-text window: the listing of the calculator window's module in an editable text
// box. No handlers of its own; it is shown modally from the calculator window's menu and only
// hidden when closed, so what the user types stays until the next opening.
//
// The listing is read when the window is created (a missing listing fails the creation), and
// put into the text box when the window is first shown: laying out its hundred lines is work
// that the start-up's first paint of the calculator window does not need.
#include "gui/Form.h"
#include "ui_Unit2.h"

class TForm2 : public gui::Form, public Ui_TForm2 {
    Q_OBJECT
public:
    TForm2();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QString m_listing;  // until the first showing
};

extern TForm2 *Form2;
