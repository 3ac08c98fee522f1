/*
 * Builds Form3 from Unit3.ui, handing the current Form1 to its base class.
 */
#include "Unit3.h"

#include "Unit1.h"

TForm3 *Form3 = nullptr;

TForm3::TForm3() : gui::Form(Form1)
{
    Form3 = this;
    setupUi(this);
    loadDefinition(QStringLiteral("Unit3.ui"), ClientArea, {});
}
