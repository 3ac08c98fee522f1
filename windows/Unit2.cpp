#include "Unit2.h"

#include <QFile>

TForm2 *Form2 = nullptr;

TForm2::TForm2()
{
    Form2 = this;
    setupUi(this);
    loadDefinition(QStringLiteral("Unit2.ui"), ClientArea, {});
    QFile listing(Memo1->property("LinesResource").toString());
    if (!listing.open(QIODevice::ReadOnly))
        throw gui::DefinitionError(QStringLiteral("Unit2.ui"),
                                   QStringLiteral("no listing at '%1'").arg(listing.fileName()));
    Memo1->setPlainText(QString::fromUtf8(listing.readAll()));
}
