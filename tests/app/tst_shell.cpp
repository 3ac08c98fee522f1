// The application shell on the offscreen platform: the title rule, the error box's text and
// its effect on the windows, the start-up failure boxes, exit codes and the shut-down order.
#include "app/ErrorReporting.h"
#include "app/Startup.h"
#include "app/Title.h"
#include "failures/Failure.h"
#include "gui/Application.h"
#include "gui/MessageBox.h"
#include "windows/Unit1.h"
#include "windows/Unit2.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QtTest>

#include <cstdlib>

namespace {

struct ShownBox {
    QString caption;
    QString text;
    gui::MessageBox::Icon icon;
    QStringList windowsTakingNoInput;  // our other windows, while it was up
    QSize size;
};
QList<ShownBox> g_boxes;

// The windows the toolkit gives no input to because a modal window is up: it tells each one
// when it is blocked and unblocked.
QSet<QObject *> g_blocked;

// Installed on qApp, where an event filter sees the events of every object in the main thread, so
// windows that a test creates later need no setup of their own.
class BlockWatcher : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowBlocked)
            g_blocked.insert(watched);
        else if (event->type() == QEvent::WindowUnblocked)
            g_blocked.remove(watched);
        return false;
    }
};

// Names the visible top-level windows that take no input, leaving out except (the box itself, or
// null for none). Two checks are needed: a window the program disabled has isEnabled() false,
// while one blocked by a modal window still has it true and is known only from g_blocked.
QStringList windowsTakingNoInput(const QWidget *except)
{
    QStringList names;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window != except && window->isVisible()
            && (!window->isEnabled() || g_blocked.contains(window)))
            names << window->objectName();
    // topLevelWidgets() promises no order; sorting lets the tests compare with a fixed list.
    names.sort();
    return names;
}

// The usual s_onShown hook: it records the box, then closes it from a zero timer, so that
// ReportFailure, which waits for the box, returns without a person.
void recordAndDismiss(gui::MessageBox *box)
{
    box->adjustSize();
    g_boxes << ShownBox{box->windowTitle(), box->text(), box->icon(), {}, box->size()};
    // Looked at once the box is up, from its own loop.
    const qsizetype index = g_boxes.size() - 1;
    // The index is captured, not a reference to the record: a second box that opens meanwhile
    // appends to g_boxes and may move its elements. With box as the context, the call is dropped
    // if the box is destroyed first.
    QTimer::singleShot(0, box, [box, index] {
        g_boxes[index].windowsTakingNoInput = windowsTakingNoInput(box);
        box->accept();
    });
}

// A click on "+" that comes from the window system, as a person's would.
void clickPlus()
{
    // Sent to the QWindow, the click passes through the toolkit's modal check, which one sent
    // straight to the button widget would bypass. It therefore needs window coordinates, hence
    // mapTo on the button's centre.
    QTest::mouseClick(Form1->windowHandle(), Qt::LeftButton, {},
                      Form1->Button1->mapTo(Form1, Form1->Button1->rect().center()));
}
// Set by the hook to prove that the click was tried: Edit3 would also stay empty if the hook had
// not run.
bool g_clickedWhileUp = false;

}  // namespace

// Qt Test runs init() before each test and before each row of a _data table. Form1 and Form2 are
// globals, so a test first creates the ones it uses, or reaches them from a timer while runProgram
// is running.
class ShellTest : public QObject {
    Q_OBJECT
    BlockWatcher m_blockWatcher;
private slots:
    void toolkitTextsFollowTheLocale()
    {
        // Locales without a translation leave the toolkit's English; a later one wins.
        const struct {
            const char *locale;
            const char *copy;  // the entry box's context menu item
        } cases[] = {{"C", "&Copy"}, {"ru_RU", "&Копировать"}, {"de_DE", "&Kopieren"}};
        for (const auto &c : cases) {
            loadToolkitTranslations(QLocale(QString::fromLatin1(c.locale)));
            QCOMPARE(QCoreApplication::translate("QLineEdit", "&Copy"), QString::fromUtf8(c.copy));
        }
    }
    // Starts each test from a known state, even after one that stopped half-way with its own hook
    // or fault still set. g_blocked holds bare addresses, so a leftover could be mistaken for a
    // new window at the same place.
    void init()
    {
        g_boxes.clear();
        g_blocked.clear();
        qApp->installEventFilter(&m_blockWatcher);
        gui::MessageBox::s_onShown = recordAndDismiss;
        qunsetenv("ARIF_INJECT_FAULT");
    }

    // The rows spell out the rule: take the name after the last slash, cut it at its first full
    // stop, keep the first character as it is and lower the rest. "/d/my.calc.exe" gives "my", and
    // "CalcPro.EXE" gives "Calcpro".
    void titleRule_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("upper case") << QByteArray("/opt/Tools/CALC.EXE") << "Calc";
        QTest::newRow("lower case") << QByteArray("/opt/Tools/calc.exe") << "calc";
        QTest::newRow("first stop") << QByteArray("/d/my.calc.exe") << "my";
        QTest::newRow("blank in folder")
            << QByteArray("/Program Files/Calc Pro/CalcPro.EXE") << "Calcpro";
        QTest::newRow("stop in folder") << QByteArray("/Work.1/CALCULATOR") << "Calculator";
        QTest::newRow("leading stop") << QByteArray("/opt/Tools/.calc.exe") << "";
        QTest::newRow("cyrillic") << QByteArray("/opt/КАЛЬКУЛЯТОР.bin") << "Калькулятор";
        QTest::newRow("first kept lower") << QByteArray("/opt/aBC") << "abc";
        QTest::newRow("greek") << QByteArray("/opt/ΑΡΙΘΜΟΣ")
                               << "Αριθμος";  // final sigma, by the locale rules
        // Long paths are used whole; the title keeps at most 255 characters.
        QTest::newRow("long folder")
            << (QByteArray("/") + QByteArray(300, 'x') + "/CALC.EXE") << "Calc";
        QTest::newRow("long name") << (QByteArray("/opt/") + QByteArray(300, 'Y'))
                                   << (QStringLiteral("Y") + QString(254, QLatin1Char('y')));
    }
    void titleRule()
    {
        QFETCH(QByteArray, path);
        QFETCH(QString, title);
        QCOMPARE(applicationTitleFor(path, QLocale(QLocale::Russian, QLocale::Russia)), title);
    }

    // The rows fit one boundary: a full stop is added when the last character's code lies above
    // that of the full stop itself, 46. So "/" (47), ":" (58) and "?" (63) get one, while "-"
    // (45), ")" (41), "'" (39) and "!" (33) do not. An empty message stays empty.
    void fullStopRule_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Floating point division by zero"
                                << "Floating point division by zero.";
        QTest::newRow("quote") << "'12,5a' is not a valid floating point value"
                               << "'12,5a' is not a valid floating point value.";
        QTest::newRow("digit") << "error 5"
                               << "error 5.";
        QTest::newRow("question") << "why?"
                                  << "why?.";
        QTest::newRow("colon") << "see:"
                               << "see:.";
        QTest::newRow("solidus") << "a/"
                                 << "a/.";
        QTest::newRow("cyrillic") << "ошибка"
                                  << "ошибка.";
        QTest::newRow("beyond the basic plane") << "x\U0001F600"
                                                << "x\U0001F600.";
        QTest::newRow("exclamation") << "stop!"
                                     << "stop!";
        QTest::newRow("parenthesis") << "(x)"
                                     << "(x)";
        QTest::newRow("quote mark") << "'abc'"
                                    << "'abc'";
        QTest::newRow("hyphen") << "a-"
                                << "a-";
        QTest::newRow("full stop") << "done."
                                   << "done.";
        QTest::newRow("space") << "a "
                               << "a ";
        QTest::newRow("tab") << "a\t"
                             << "a\t";
        QTest::newRow("empty") << ""
                               << "";
    }
    void fullStopRule()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(failureBoxText(message), shown);
    }

    void startUpFailureTexts()
    {
        // The code is padded with blanks to three places and the address with zeros to eight
        // upper-case hexadecimal digits, so 5 becomes "  5" and 0x1a2b becomes 00001A2B.
        QCOMPARE(runtimeErrorText(217, 0x1a2b), QStringLiteral("Runtime error 217 at 00001A2B"));
        QCOMPARE(runtimeErrorText(5, 0), QStringLiteral("Runtime error   5 at 00000000"));
        QCOMPARE(lastResortText("ConversionFailure", "arifmometr", 0xbeef, "bad"),
                 QStringLiteral(
                     "Exception ConversionFailure in module arifmometr at 0000BEEF.\nbad.\n"));
        // The full-stop rule applies here too: "bad" above gained one, "done." gets no second one,
        // and an empty message leaves an empty line.
        QCOMPARE(lastResortText("K", "m", 0, "done."),
                 QStringLiteral("Exception K in module m at 00000000.\ndone.\n"));
        QCOMPARE(lastResortText("K", "m", 0, QString()),
                 QStringLiteral("Exception K in module m at 00000000.\n\n"));
        QCOMPARE(lastResortText("K", "m", 0, QString(5000, QLatin1Char('z'))).size(), 1023);
        QCOMPARE(failureKindName(arif::OverflowFailure()), QStringLiteral("OverflowFailure"));
        QCOMPARE(failureKindName(std::runtime_error("x")), QStringLiteral("std::runtime_error"));
    }

    void reportFailureBlocksInputOnlyWhileTheBoxIsUp()
    {
        gui::Application app(QStringLiteral("Calc"), QIcon());
        app.createForm<TForm1>();
        app.createForm<TForm2>();
        Form1->show();
        Form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        // The focus is put somewhere definite, so that its return to the same field after the box
        // can be checked.
        Form1->Edit2->setFocus(Qt::TabFocusReason);

        ReportFailure(arif::DivisionByZeroFailure());
        QCOMPARE(g_boxes.size(), 1);
        QCOMPARE(g_boxes[0].caption, QStringLiteral("Calc"));
        QCOMPARE(g_boxes[0].text, QStringLiteral("Floating point division by zero."));
        QCOMPARE(g_boxes[0].icon, gui::MessageBox::Icon::Stop);
        QCOMPARE(g_boxes[0].windowsTakingNoInput, QStringList{QStringLiteral("Form1")});
        QVERIFY(windowsTakingNoInput(nullptr).isEmpty());
        // Polled, because the focus comes back with the window's reactivation, which may take a
        // few turns of the event loop.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(Form1->Edit2));

        // A click that comes from the window system while the box is up does nothing; after it
        // the same click works.
        Form1->Edit1->setText(QStringLiteral("2"));
        Form1->Edit2->setText(QStringLiteral("3"));
        g_clickedWhileUp = false;
        // This hook does not record, so its box adds nothing to g_boxes; the count of 2 further
        // down relies on that.
        gui::MessageBox::s_onShown = [](gui::MessageBox *box) {
            QTimer::singleShot(0, box, [box] {
                clickPlus();
                g_clickedWhileUp = true;
                box->accept();
            });
        };
        ReportFailure(std::runtime_error("click"));
        QVERIFY(g_clickedWhileUp);
        QCOMPARE(Form1->Edit3->text(), QString());
        clickPlus();
        QCOMPARE(Form1->Edit3->text(), QStringLiteral("5"));
        gui::MessageBox::s_onShown = recordAndDismiss;

        // With the program-text window open the calculator is disabled already, and stays so.
        QTimer::singleShot(50, this, [&] {
            ReportFailure(std::runtime_error("inside"));
            QVERIFY(!Form1->isEnabled());
            QCOMPARE(windowsTakingNoInput(nullptr), QStringList{QStringLiteral("Form1")});
            Form2->close();
        });
        // Does not return until the timer above has closed Form2, which is why the timer had to be
        // started first.
        Form1->N1->trigger();
        QCOMPARE(g_boxes.size(), 2);
        // While the box is up both forms are listed: Form1 because Form2 is open, and Form2
        // because of the box.
        QCOMPARE(g_boxes[1].windowsTakingNoInput,
                 (QStringList{QStringLiteral("Form1"), QStringLiteral("Form2")}));
        QVERIFY(Form1->isEnabled());
        QVERIFY(windowsTakingNoInput(nullptr).isEmpty());
    }

    void aVeryLongMessageStillFitsOnTheScreen()
    {
        gui::Application app(QStringLiteral("arifmometr"), QIcon());
        const std::string operand(30000, '7');
        ReportFailure(arif::ConversionFailure(operand + "x"));
        QCOMPARE(g_boxes.size(), 1);
        // The text must arrive uncut, so fitting on the screen may not be achieved by shortening
        // it.
        QCOMPARE(g_boxes[0].text,
                 QStringLiteral("'%1x' is not a valid floating point value.")
                     .arg(QString::fromStdString(operand)));
        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        QVERIFY2(g_boxes[0].size.width() <= screen.width()
                     && g_boxes[0].size.height() <= screen.height(),
                 qPrintable(QStringLiteral("%1x%2")
                                .arg(g_boxes[0].size.width())
                                .arg(g_boxes[0].size.height())));
    }

    void aFailureWhileABoxIsUpGetsABoxOfItsOwn()
    {
        gui::Application app(QStringLiteral("arifmometr"), QIcon());
        app.createForm<TForm1>();
        Form1->show();
        // Recording comes first and queues the dismissal; the second report is queued behind it,
        // while the first ReportFailure call has not yet returned. Comparing with "first." (the
        // full stop was added for the box) keeps the second box from raising a third.
        gui::MessageBox::s_onShown = [](gui::MessageBox *box) {
            recordAndDismiss(box);
            if (box->text() == QLatin1String("first."))
                QTimer::singleShot(0, box, [] { ReportFailure(std::runtime_error("second")); });
        };
        ReportFailure(std::runtime_error("first"));
        QCOMPARE(g_boxes.size(), 2);
        QCOMPARE(g_boxes[1].text, QStringLiteral("second."));
        QVERIFY(g_boxes[1].windowsTakingNoInput.contains(QStringLiteral("Form1")));
        // Both boxes gone, the calculator takes input again.
        QVERIFY(Form1->isEnabled());
        QVERIFY(windowsTakingNoInput(nullptr).isEmpty());
    }

    void aFailingHandlerIsReportedAndTheWindowGoesOn()
    {
        gui::Application app(QStringLiteral("arifmometr"), QIcon());
        app.setFailureReporter(ReportFailure);
        app.createForm<TForm1>();
        Form1->show();
        Form1->Edit1->setText(QStringLiteral("5"));
        Form1->Edit2->setText(QStringLiteral("0"));
        // A marker: if the failing division wrote anything to the result field, this text would be
        // gone.
        Form1->Edit3->setText(QStringLiteral("kept"));
        Form1->Button4->click();
        QCOMPARE(g_boxes.size(), 1);
        QCOMPARE(g_boxes[0].text, QStringLiteral("Floating point division by zero."));
        QCOMPARE(Form1->Edit3->text(), QStringLiteral("kept"));
        Form1->Edit2->setText(QStringLiteral("2"));
        Form1->Button4->click();
        QCOMPARE(Form1->Edit3->text(), QStringLiteral("2.5"));
    }

    // The fault names the point where start-up is made to fail. The three faults ahead of the
    // forms end with 217 and the "Error" box; from Form1 on the exit code is 1 and the caption
    // "Application Error". The destroyed column lists the forms in the order they go, the reverse
    // of their creation: a failure at Form3 leaves Form2, then Form1.
    void exitCodes_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("destroyed");
        QTest::newRow("normal run")
            << QByteArray() << 0 << QString() << QStringList{"Form3", "Form2", "Form1"};
        QTest::newRow("environment")
            << QByteArray("environment") << 217 << "Error" << QStringList{};
        QTest::newRow("locale") << QByteArray("locale") << 217 << "Error" << QStringList{};
        QTest::newRow("application")
            << QByteArray("application") << 217 << "Error" << QStringList{};
        QTest::newRow("Form1") << QByteArray("Form1") << 1 << "Application Error" << QStringList{};
        QTest::newRow("Form3") << QByteArray("Form3") << 1 << "Application Error"
                               << QStringList{"Form2", "Form1"};
        QTest::newRow("show") << QByteArray("show") << 1 << "Application Error"
                              << QStringList{"Form3", "Form2", "Form1"};
    }
    void exitCodes()
    {
        QFETCH(QByteArray, fault);
        QFETCH(int, exitCode);
        QFETCH(QString, caption);
        QFETCH(QStringList, destroyed);
        if (!fault.isEmpty())
            qputenv("ARIF_INJECT_FAULT", fault);
        QStringList order;
        // The hook holds a reference to the local order, so it is taken off right after
        // runProgram, before a failed comparison can leave the function.
        gui::Application::s_onFormDestroyed = [&order](const QString &name) { order << name; };
        // A fault ends the run by itself, but the normal run has to be told to quit. Form1 is
        // looked up when the timer fires, by which time runProgram has created it.
        if (fault.isEmpty())
            QTimer::singleShot(100, [] { Form1->N3->trigger(); });  // "Выход"
        int argc = 1;
        char name[] = "arifmometr";
        char *argv[] = {name, nullptr};
        StartupOptions options;
        options.executablePath = "/usr/bin/arifmometr";
        const int code = runProgram(argc, argv, options);
        gui::Application::s_onFormDestroyed = nullptr;
        QCOMPARE(code, exitCode);
        QCOMPARE(order, destroyed);
        if (caption.isEmpty()) {
            QVERIFY(g_boxes.isEmpty());
            return;
        }
        QCOMPARE(g_boxes.size(), 1);
        QCOMPARE(g_boxes[0].caption, caption);
        if (exitCode == 217) {
            QVERIFY(QRegularExpression(QStringLiteral("^Runtime error 217 at [0-9A-F]{8}$"))
                        .match(g_boxes[0].text)
                        .hasMatch());
            QCOMPARE(g_boxes[0].icon, gui::MessageBox::Icon::None);
        } else {
            // The module name and the address can differ between builds, so they are matched by
            // shape, while %1 demands the name of the very fault that was set.
            const QRegularExpression text(
                QStringLiteral(
                    "^Exception std::runtime_error in module \\S+ at [0-9A-F]{8}\\.\nInjected "
                    "failure at %1\\.\n$")
                    .arg(QString::fromLatin1(fault)));
            QVERIFY2(text.match(g_boxes[0].text).hasMatch(), qPrintable(g_boxes[0].text));
            QCOMPARE(g_boxes[0].icon, gui::MessageBox::Icon::Stop);
        }
    }

    void initialWindowStates()
    {
        const struct {
            InitialWindowState state;
            Qt::WindowStates expected;
        } cases[] = {{InitialWindowState::Normal, Qt::WindowNoState},
                     {InitialWindowState::Maximized, Qt::WindowMaximized},
                     {InitialWindowState::MinimizedNoActivate, Qt::WindowMinimized}};
        for (const auto &c : cases) {
            Qt::WindowStates seen;
            bool activating = true;
            QTimer::singleShot(100, [&] {
                seen = Form1->windowState();
                activating = !Form1->testAttribute(Qt::WA_ShowWithoutActivating);
                Form1->close();
            });
            int argc = 1;
            char name[] = "arifmometr";
            char *argv[] = {name, nullptr};
            StartupOptions options;
            options.initialState = c.state;
            QCOMPARE(runProgram(argc, argv, options), 0);
            QCOMPARE(seen, c.expected);
            // Only the minimised start must leave the active window alone, so
            // WA_ShowWithoutActivating is expected in that case and in neither of the others.
            QCOMPARE(activating, c.state != InitialWindowState::MinimizedNoActivate);
        }
    }

    // The program lets Liberation Sans stand in for "MS Sans Serif" by itself, whatever the
    // system's font configuration says (the package changes none).
    void theStandInFaceIsTheProgramsOwn()
    {
        // QFontInfo tells the family actually found, where QFont would repeat the one asked for.
        // The casts give the braced list a single element type for the loop; its four widgets make
        // the four equal names expected below.
        QStringList seen;
        QTimer::singleShot(100, [&seen] {
            for (const QWidget *widget :
                 {static_cast<const QWidget *>(Form1), static_cast<const QWidget *>(Form1->Label1),
                  static_cast<const QWidget *>(Form1->Button1),
                  static_cast<const QWidget *>(Form1->Edit1)})
                seen << QFontInfo(widget->font()).family();
            Form1->close();
        });
        int argc = 1;
        char name[] = "arifmometr";
        char *argv[] = {name, nullptr};
        QCOMPARE(runProgram(argc, argv, StartupOptions{}), 0);
        QCOMPARE(seen, QStringList(4, QStringLiteral("Liberation Sans")));
    }

    // The windows carry the icon MAINICON, pixel for pixel as its PNG file holds it (the
    // program makes it from pixels decoded when it was built).
    void theWindowsCarryTheIconOfThePngFile()
    {
        QImage carried;
        QTimer::singleShot(100, [&carried] {
            carried = Form1->windowIcon().pixmap(QSize(32, 32)).toImage();
            Form1->close();
        });
        int argc = 1;
        char name[] = "arifmometr";
        char *argv[] = {name, nullptr};
        QCOMPARE(runProgram(argc, argv, StartupOptions{}), 0);
        const QImage file(QStringLiteral(ARIF_MAINICON_PNG));
        QCOMPARE(file.size(), QSize(32, 32));
        // QImage equality also looks at the pixel format, so both sides are brought to one format
        // first.
        QCOMPARE(carried.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 file.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }

    void settingsChangeReadsTheLocaleAgain()
    {
        gui::Application app(QStringLiteral("arifmometr"), QIcon());
        int reads = 0;
        app.onSettingsChanged = [&reads] { ++reads; };
        // sendEvent delivers at once and leaves ownership with the caller, so the event can live
        // on the stack and the count is final when the call returns. Expecting exactly 1 rules out
        // a repeated read as well as a missed one.
        QEvent change(QEvent::LocaleChange);
        QCoreApplication::sendEvent(qApp, &change);
        QCOMPARE(reads, 1);
    }
};

QTEST_MAIN(ShellTest)
#include "tst_shell.moc"
