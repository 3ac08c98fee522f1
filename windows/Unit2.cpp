#include "windows/Unit2.h"

#include <QFile>

TForm2 *Form2 = nullptr;

TForm2::TForm2()
{
    Form2 = this;
    setupUi(this);
    applyDefinition(QStringLiteral("Unit2.ui"), ClientArea, {});
    QFile listing(Memo1->property("LinesResource").toString());
    if (!listing.open(QIODevice::ReadOnly))
        throw gui::DefinitionError(QStringLiteral("Unit2.ui"),
                                   QStringLiteral("no listing at '%1'").arg(listing.fileName()));
    m_listing = QString::fromUtf8(listing.readAll());
}

void TForm2::showEvent(QShowEvent *event)
{
    // Before the window's first paint and before the base class places the window. Text put
    // into the box before then (by the program's own code) stands.
    if (!m_listing.isNull()) {
        if (Memo1->document()->isEmpty())
            Memo1->setPlainText(m_listing);
        m_listing = QString();
    }
    gui::Form::showEvent(event);
}
