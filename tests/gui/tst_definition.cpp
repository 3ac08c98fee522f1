// Loading window definitions: what the layer accepts, what it refuses (naming the file and the
// name), and that every shipped definition binds all of its controls and handlers.
#include "app/Resources.h"
#include "gui/Application.h"
#include "gui/Definition.h"
#include "gui/Form.h"
#include "windows/Unit1.h"
#include "windows/Unit2.h"
#include "windows/Unit3.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMetaMethod>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

// A window put together the way uic builds one, with a handler table of its own.
class SampleForm : public gui::Form {
public:
    // Members are initialised in the order they are declared, so client has to stay above Button1,
    // which takes it as its parent.
    QWidget *client = new QWidget(this);
    QPushButton *Button1 = new QPushButton(client);
    QAction *N1 = new QAction(this);
    // The button adds 1 and the action adds 10, so the total tells which handler ran: one click
    // and one trigger give 1 + 10 = 11, while swapped or doubled bindings of a single control give
    // another sum.
    int clicks = 0;

    SampleForm()
    {
        setObjectName(QStringLiteral("Sample"));
        Button1->setObjectName(QStringLiteral("Button1"));
        N1->setObjectName(QStringLiteral("N1"));
        // OnClick holds a handler's name as text, and the string must equal a key in the table
        // handed to load(); the refusal test breaks this match on purpose.
        Button1->setProperty("OnClick", QStringLiteral("Button1Click"));
        N1->setProperty("OnClick", QStringLiteral("N1Click"));
        setCentralWidget(client);
    }
    void Button1Click(QObject *) { ++clicks; }
    void N1Click(QObject *) { clicks += 10; }
    // No control's OnClick names this one, so adding it to a table yields an entry that nothing
    // binds.
    void Extra(QObject *) {}

    void load(const gui::HandlerTable &table)
    {
        applyDefinition(QStringLiteral("Sample.ui"), client, table);
    }
    // Lists exactly the two names the constructor puts in OnClick, so each refusal case starts
    // from a table that loads and spoils one thing.
    gui::HandlerTable fullTable()
    {
        return gui::handlerTable<SampleForm>(
            this, {{"Button1Click", &SampleForm::Button1Click}, {"N1Click", &SampleForm::N1Click}});
    }
};

// Turns a refusal into its message. An accepted definition gives a null string, which fails the
// caller's startsWith() check, and an exception of another type passes through.
QString loadError(SampleForm &form, const gui::HandlerTable &table)
{
    try {
        form.load(table);
    } catch (const gui::DefinitionError &error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

}  // namespace

class DefinitionTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initProgramResources(); }
    void bindsHandlersByName()
    {
        SampleForm form;
        form.load(form.fullTable());
        form.Button1->click();
        form.N1->trigger();
        QCOMPARE(form.clicks, 11);
    }

    // Each row's first value selects the change made below; the second is only the beginning of
    // the message, since the text may continue after it.
    void refusesWhatItCannotResolve_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unknown property") << "property"
                                          << "Sample.ui: unknown property 'Colour' on 'Button1'";
        QTest::newRow("unknown handler")
            << "handler"
            << "Sample.ui: 'Button9Click' of 'Button1' is no handler of";
        QTest::newRow("handler bound to nothing")
            << "unused"
            << "Sample.ui: handler 'Extra' is bound to nothing";
        QTest::newRow("bad colour") << "colour"
                                    << "Sample.ui: 'FontColor' of 'Button1' is not a colour";
    }
    void refusesWhatItCannotResolve()
    {
        QFETCH(QString, change);
        QFETCH(QString, expected);
        SampleForm form;
        gui::HandlerTable table = form.fullTable();
        // In the "handler" case Button1Click also loses its only user, so two complaints are
        // possible; the expected text requires the unresolved name to be the one reported.
        if (change == QLatin1String("property"))
            form.Button1->setProperty("Colour", QStringLiteral("#ff0000"));
        else if (change == QLatin1String("handler"))
            form.Button1->setProperty("OnClick", QStringLiteral("Button9Click"));
        else if (change == QLatin1String("unused"))
            table.push_back({"Extra", [&form](QObject *s) { form.Extra(s); }});
        else if (change == QLatin1String("colour"))
            form.Button1->setProperty("FontColor", QStringLiteral("not-a-colour"));
        const QString error = loadError(form, table);
        QVERIFY2(error.startsWith(expected), qPrintable(error));
    }

    void everyShippedDefinitionBindsEverything()
    {
        gui::Application app(QStringLiteral("arifmometr"), QIcon());
        int failures = 0;
        app.setFailureReporter([&failures](const std::exception &) { ++failures; });
        // TForm1 is created first, and the check below expects it to be the main form. The Form1,
        // Form2 and Form3 pointers are used only after these calls.
        app.createForm<TForm1>();
        app.createForm<TForm2>();
        app.createForm<TForm3>();
        for (gui::Form *form : app.forms())
            QVERIFY(!form->isVisible());
        QCOMPARE(app.mainForm(), static_cast<gui::Form *>(Form1));

        // Each button runs its evaluation (empty boxes: each reports the conversion failure).
        for (QPushButton *button : {Form1->Button1, Form1->Button2, Form1->Button3, Form1->Button4})
            button->click();
        // One report per button also shows that a failed conversion does not escape click() and
        // stop the loop.
        QCOMPARE(failures, 4);
        // Each menu item runs its handler.
        for (auto [item, window] : {std::pair<QAction *, gui::Form *>{Form1->N1, Form2},
                                    std::pair<QAction *, gui::Form *>{Form1->N2, Form3}}) {
            bool opened = false;
            // Queued before the trigger because the handler keeps control while its window is
            // open; the timer fires inside that wait, notes the visibility and closes the window,
            // which lets trigger() return.
            QTimer::singleShot(0, window, [&opened, window] {
                opened = window->isVisible();
                window->close();
            });
            item->trigger();
            QVERIFY2(opened, qPrintable(item->objectName()));
        }
        Form1->N3->trigger();
        // Polls while events are processed, so termination need not be complete when the trigger
        // returns.
        QTRY_VERIFY(app.terminated());

        // The controls exist under the names and at the places the definitions give.
        QCOMPARE(Form1->Edit1->geometry(), QRect(32, 24, 137, 21));
        QCOMPARE(Form1->Button4->geometry(), QRect(200, 128, 41, 41));
        QCOMPARE(Form2->Memo1->geometry(), QRect(8, 8, 305, 361));
        QCOMPARE(Form3->Image1->geometry(), QRect(16, 16, 100, 100));
        QCOMPARE(Form3->Memo1->geometry(), QRect(128, 24, 137, 89));
    }
};

QTEST_MAIN(DefinitionTest)
#include "tst_definition.moc"
