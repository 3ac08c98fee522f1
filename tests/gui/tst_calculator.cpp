// The calculator window on the offscreen platform: evaluations and their failures, hints,
// keyboard and focus, and modal display of the other two windows.
#include "app/Resources.h"
#include "gui/Application.h"
#include "gui/Hints.h"
#include "gui/MessageBox.h"
#include "gui/RegionalSettings.h"
#include "tests/gui/ProgramFixture.h"
#include "windows/Unit1.h"
#include "windows/Unit2.h"
#include "windows/Unit3.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyleHints>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

// Time for the program's timers (the hints, the resting caret) that passes only when the test
// says (advance), so that their rules are checked to the millisecond and a slow machine cannot
// change the outcome.
class ManualClock {
public:
    gui::TimerFactory timers()
    {
        return [this](std::function<void()> onTimeout) {
            return std::make_unique<Timer>(*this, std::move(onTimeout));
        };
    }
    // Moves time on by ms, firing the timers that come due on the way, in order.
    void advance(int ms)
    {
        const long long until = m_now + ms;
        for (;;) {
            Timer *next = nullptr;
            for (Timer *t : m_timers)
                if (t->m_active && t->m_due <= until && (next == nullptr || t->m_due < next->m_due))
                    next = t;
            if (next == nullptr)
                break;
            m_now = next->m_due;
            next->m_active = false;
            next->m_onTimeout();
        }
        m_now = until;
    }

private:
    class Timer : public gui::Timer {
    public:
        Timer(ManualClock &clock, std::function<void()> onTimeout)
            : m_clock(clock), m_onTimeout(std::move(onTimeout))
        {
            m_clock.m_timers.push_back(this);
        }
        ~Timer() override { std::erase(m_clock.m_timers, this); }
        void start(int ms) override
        {
            m_due = m_clock.m_now + ms;
            m_active = true;
        }
        void stop() override { m_active = false; }
        bool isActive() const override { return m_active; }

        ManualClock &m_clock;
        std::function<void()> m_onTimeout;
        long long m_due = 0;
        bool m_active = false;
    };
    long long m_now = 0;
    std::vector<Timer *> m_timers;
};

class CalculatorTest : public QObject {
    Q_OBJECT
private:
    ManualClock m_clock;  // outlives the application's timers made from it
    std::unique_ptr<gui::Application> m_app;
    QStringList m_failures;

    void press(QPushButton *button) { button->click(); }

private slots:
    void initTestCase() { initProgramResources(); }
    void init()
    {
        m_app = makeProgram(m_failures);
        m_app->setHintsEnabled(true);
        Form1->show();
        Form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
    }
    void cleanup() { m_app.reset(); }

    void evaluation_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("result");  // Edit3 afterwards (it held "previous")
        QTest::addColumn<QString>("failure");  // the reported message, if any
        const QString prev = QStringLiteral("previous");
        QTest::newRow("both empty") << ""
                                    << "" << 1 << prev << "'' is not a valid floating point value";
        QTest::newRow("first fails")
            << "12,5a"
            << "1" << 1 << prev << "'12,5a' is not a valid floating point value";
        QTest::newRow("second fails")
            << "1"
            << "x" << 2 << prev << "'x' is not a valid floating point value";
        QTest::newRow("first overflows") << "1e400"
                                         << "junk" << 3 << prev << "Floating point overflow";
        QTest::newRow("5 / 0") << "5"
                               << "0" << 4 << prev << "Floating point division by zero";
        QTest::newRow("0 / 0") << "0"
                               << "0" << 4 << prev << "Invalid floating point operation";
        QTest::newRow("0.1 + 0.2") << "0.1"
                                   << "0.2" << 1 << "0.3"
                                   << "";
        QTest::newRow("blanks around") << " 12 "
                                       << "3" << 1 << "15"
                                       << "";
        QTest::newRow("10 / 3") << "10"
                                << "3" << 4 << "3.33333333333333"
                                << "";
        QTest::newRow("-5 - -3") << "-5"
                                 << "-3" << 2 << "-2"
                                 << "";
        QTest::newRow("1e300 * 10") << "1e300"
                                    << "10" << 3 << "1E301"
                                    << "";
    }
    void evaluation()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(int, button);
        QFETCH(QString, result);
        QFETCH(QString, failure);
        Form1->Edit1->setText(first);
        Form1->Edit2->setText(second);
        Form1->Edit3->setText(QStringLiteral("previous"));
        QPushButton *buttons[] = {Form1->Button1, Form1->Button2, Form1->Button3, Form1->Button4};
        press(buttons[button - 1]);
        QCOMPARE(Form1->Edit3->text(), result);
        QCOMPARE(m_failures.value(0), failure);
        QCOMPARE(m_failures.size(), failure.isEmpty() ? 0 : 1);
        // The operands are never changed by an evaluation.
        QCOMPARE(Form1->Edit1->text(), first);
        QCOMPARE(Form1->Edit2->text(), second);
    }

    void resultBoxIsNeverAnOperand()
    {
        Form1->Edit3->setText(QStringLiteral("999"));
        Form1->Edit1->setText(QStringLiteral("1"));
        Form1->Edit2->setText(QStringLiteral("2"));
        press(Form1->Button1);
        QCOMPARE(Form1->Edit3->text(), QStringLiteral("3"));
    }

    void failureLeavesTheFirstOperandStored()
    {
        Form1->Edit1->setText(QStringLiteral("7"));
        Form1->Edit2->setText(QStringLiteral("oops"));
        press(Form1->Button1);
        QCOMPARE(Unit1Variables.a, 7.0);
        QCOMPARE(Unit1Variables.b, 0.0);
        QCOMPARE(Unit1Variables.c, 0.0);
    }

    void separatorChangeAppliesToTheNextEvaluation()
    {
        Form1->Edit1->setText(QStringLiteral("1,5"));
        Form1->Edit2->setText(QStringLiteral("2,5"));
        press(Form1->Button1);
        QCOMPARE(m_failures.size(), 1);
        gui::RegionalSettings::setSeparator(arif::DecimalSeparator(U','));
        press(Form1->Button1);
        QCOMPARE(Form1->Edit3->text(), QStringLiteral("4"));
        Form1->Edit1->setText(QStringLiteral("10"));
        Form1->Edit2->setText(QStringLiteral("4"));
        press(Form1->Button4);
        QCOMPARE(Form1->Edit3->text(), QStringLiteral("2,5"));
    }

    void hintTexts()
    {
        using gui::HintController;
        const struct {
            QWidget *under;
            const char *hint;  // nullptr: no hint
        } cases[] = {
            {Form1->Button1, "Сложение"},
            {Form1->Button2, "Вычитание"},
            {Form1->Button3, "Умножение"},
            {Form1->Button4, "Деление"},
            {Form1->Edit1, nullptr},
            {Form1->Label1, nullptr},
            {Form1->ClientArea, nullptr},
            {Form1->MainMenu1, nullptr},
            {Form1, nullptr},
        };
        for (const auto &c : cases) {
            QWidget *control = HintController::hintControl(c.under);
            if (c.hint == nullptr) {
                QVERIFY2(control == nullptr, qPrintable(c.under->objectName()));
            } else {
                QCOMPARE(control, c.under);
                QCOMPARE(HintController::hintText(control), QString::fromUtf8(c.hint));
            }
        }
    }

    void hintTiming()
    {
        gui::HintController *hints = m_app->hints();
        ManualClock &clock = m_clock;
        hints->setTimers(clock.timers());
        QVERIFY(hints->timersIdle());
        hints->pointerOver(Form1->Button1);
        QVERIFY(hints->isPending());
        clock.advance(gui::HintController::kPauseMs - 1);
        QVERIFY(!hints->isShown());
        clock.advance(1);
        QVERIFY(hints->isShown());
        QCOMPARE(hints->shownText(), QStringLiteral("Сложение"));
        // Hidden after its time, and not again while the pointer stays.
        clock.advance(gui::HintController::kShowMs - 1);
        QVERIFY(hints->isShown());
        clock.advance(1);
        QVERIFY(!hints->isShown());
        QVERIFY(hints->timersIdle());
        hints->pointerOver(Form1->Button1);
        clock.advance(10 * gui::HintController::kShowMs);
        QVERIFY(!hints->isShown());
        // Straight onto another button: at once, although the first hint has been hidden.
        hints->pointerOver(Form1->Button4);
        QVERIFY(hints->isShown());
        QCOMPARE(hints->shownText(), QStringLiteral("Деление"));
        // A place without a hint cancels, and the hint is off the screen at once; the next
        // hint waits the whole pause again.
        QVERIFY(QToolTip::isVisible());
        hints->pointerOver(Form1->ClientArea);
        QVERIFY(!hints->isShown());
        QVERIFY(!QToolTip::isVisible());
        QVERIFY(hints->timersIdle());
        hints->pointerOver(Form1->Button2);
        QVERIFY(!hints->isShown());
        QVERIFY(hints->isPending());
        clock.advance(gui::HintController::kPauseMs - 1);
        QVERIFY(!hints->isShown());
        clock.advance(1);
        QVERIFY(hints->isShown());
        // A key cancels too.
        QVERIFY(QToolTip::isVisible());
        QTest::keyClick(Form1->Edit1, Qt::Key_A);
        QVERIFY(!hints->isShown());
        QVERIFY(!QToolTip::isVisible());
        QVERIFY(hints->timersIdle());
        // And the next hint waits the pause again, not shown at once.
        hints->pointerOver(Form1->Button3);
        QVERIFY(!hints->isShown());
        clock.advance(gui::HintController::kPauseMs);
        QVERIFY(hints->isShown());
    }

    // Crossing notices as Wayland compositors send them: leaves delivered to native windows
    // (not widgets) with nothing under the pointer, and the pointer going from the contents
    // onto a title bar, whose press arrives as a non-client one.
    void crossingNoticesOnNativeWindows()
    {
        gui::HintController *hints = m_app->hints();
        QWindow *native = Form1->windowHandle();
        QVERIFY(native != nullptr);
        QObject plain;
        const auto send = [](QObject *receiver, QEvent::Type type) {
            const QPointF at(1, 1);
            if (type == QEvent::Enter) {
                QEnterEvent event(at, at, at);
                QCoreApplication::sendEvent(receiver, &event);
            } else if (type == QEvent::NonClientAreaMouseButtonPress) {
                QMouseEvent event(type, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(receiver, &event);
            } else {
                QEvent event(type);
                QCoreApplication::sendEvent(receiver, &event);
            }
        };
        const auto settle = [] { QCoreApplication::sendPostedEvents(); };

        // Nothing under the pointer, leaves for a native window and for a plain object.
        settle();
        send(native, QEvent::Leave);
        send(&plain, QEvent::Leave);
        send(native, QEvent::Enter);
        settle();
        QVERIFY(hints->timersIdle());
        QVERIFY(!hints->isShown());

        // Onto a button (the native window's enter comes first), then off the contents onto
        // the title bar: the widget's leave, the native window's leave, a press there.
        send(native, QEvent::Enter);
        send(Form1, QEvent::Enter);
        send(Form1->Button1, QEvent::Enter);
        settle();
        QVERIFY(hints->isPending());
        send(Form1->Button1, QEvent::Leave);
        send(native, QEvent::Leave);
        settle();
        QVERIFY(!hints->isPending());
        send(native, QEvent::NonClientAreaMouseButtonPress);
        send(native, QEvent::Leave);
        send(&plain, QEvent::Leave);
        settle();
        QVERIFY(hints->timersIdle());

        // The native window's leave alone (no widget leave before it) also ends the hint.
        send(Form1->Button2, QEvent::Enter);
        settle();
        QVERIFY(hints->isPending());
        send(native, QEvent::Leave);
        settle();
        QVERIFY(hints->timersIdle());
        // A leave for another window's native handle leaves this one's hint alone.
        send(Form1->Button3, QEvent::Enter);
        settle();
        Form2->show();
        QVERIFY(Form2->windowHandle() != nullptr);
        send(Form2->windowHandle(), QEvent::Leave);
        settle();
        QVERIFY(hints->isPending());
        Form2->hide();
    }

    void tabCyclesThroughTheSevenControls()
    {
        QWidget *const order[] = {Form1->Edit1,   Form1->Edit2,   Form1->Edit3,  Form1->Button1,
                                  Form1->Button2, Form1->Button3, Form1->Button4};
        QCOMPARE(QApplication::focusWidget(), Form1->Edit1);  // the first activation
        for (int i = 1; i <= 7; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), order[i % 7]);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), Form1->Button4);
        QTest::keyClick(Form1->Button4, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), Form1->Button4);
        QTest::keyClick(Form1->Button4, Qt::Key_Tab, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), Form1->Button4);
    }

    void arrowsMoveBetweenButtonsOnly()
    {
        Form1->Button4->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(Form1->Button4, Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), Form1->Edit1);
        Form1->Button1->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(Form1->Button1, Qt::Key_Up);
        QCOMPARE(QApplication::focusWidget(), Form1->Edit3);
        QTest::keyClick(Form1->Edit3, Qt::Key_Down);  // in an entry box: the caret moves only
        QCOMPARE(QApplication::focusWidget(), Form1->Edit3);
    }

    void enterAndSpacePressTheFocusedButton()
    {
        Form1->Edit1->setText(QStringLiteral("6"));
        Form1->Edit2->setText(QStringLiteral("3"));
        Form1->Button3->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(Form1->Button3, Qt::Key_Return);
        QCOMPARE(Form1->Edit3->text(), QStringLiteral("18"));
        Form1->Button4->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(Form1->Button4, Qt::Key_Space);
        QCOMPARE(Form1->Edit3->text(), QStringLiteral("2"));
        Form1->Button1->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(Form1->Button1, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(Form1->Edit3->text(), QStringLiteral("2"));
        // Enter and Esc in an entry box press nothing.
        QTest::keyClick(Form1->Edit1, Qt::Key_Return);
        QTest::keyClick(Form1->Edit1, Qt::Key_Escape);
        QCOMPARE(Form1->Edit3->text(), QStringLiteral("2"));
        QVERIFY(Form1->isVisible());
    }

    void keyboardFocusSelectsAllMouseDoesNot()
    {
        Form1->Edit2->setText(QStringLiteral("12345"));
        Form1->Edit1->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(Form1->Edit1, Qt::Key_Tab);
        QCOMPARE(Form1->Edit2->selectedText(), QStringLiteral("12345"));
        Form1->Edit1->setFocus(Qt::MouseFocusReason);
        Form1->Edit2->deselect();
        QTest::mouseClick(Form1->Edit2, Qt::LeftButton, {}, QPoint(5, 10));
        QCOMPARE(QApplication::focusWidget(), Form1->Edit2);
        QVERIFY(Form1->Edit2->selectedText().isEmpty());
    }

    void modalDisplayDisablesAndRestores()
    {
        Form1->Edit2->setFocus(Qt::TabFocusReason);
        bool checked = false;
        QTimer::singleShot(50, this, [&] {
            QVERIFY(Form2->isVisible());
            QVERIFY(!Form1->isEnabled());
            QVERIFY(Form2->isShownModally());
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(Form2->Memo1));
            // A click on the calculator does nothing while the window is open.
            Form1->Edit1->setText(QStringLiteral("1"));
            Form1->Edit2->setText(QStringLiteral("1"));
            QTest::mouseClick(Form1->Button1, Qt::LeftButton);
            QVERIFY(Form1->Edit3->text().isEmpty());
            Form2->Memo1->setPlainText(QStringLiteral("typed"));
            checked = true;
            Form2->close();
        });
        Form1->N1->trigger();
        QVERIFY(checked);
        QVERIFY(!Form2->isVisible());
        QVERIFY(Form1->isEnabled());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(Form1->Edit2));

        // What was typed is there at the next opening.
        QString seen;
        QTimer::singleShot(50, this, [&] {
            seen = Form2->Memo1->toPlainText();
            Form2->close();
        });
        Form1->N1->trigger();
        QCOMPARE(seen, QStringLiteral("typed"));
    }

    void titleBarsOfferWhatEachWindowAllows()
    {
        // The calculator: minimize and close; the other windows: close only.
        const Qt::WindowFlags mainFlags = Form1->windowFlags();
        QVERIFY(mainFlags & Qt::WindowMinimizeButtonHint);
        QVERIFY(mainFlags & Qt::WindowCloseButtonHint);
        QVERIFY(!(mainFlags & Qt::WindowMaximizeButtonHint));
        gui::MessageBox box(Form1, QStringLiteral("arifmometr"), QStringLiteral("text"),
                            gui::MessageBox::Icon::Stop);
        for (QWidget *window : {static_cast<QWidget *>(Form2), static_cast<QWidget *>(Form3),
                                static_cast<QWidget *>(&box)}) {
            const Qt::WindowFlags flags = window->windowFlags();
            QVERIFY2(flags & Qt::WindowCloseButtonHint, qPrintable(window->objectName()));
            QVERIFY2(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)),
                     qPrintable(window->objectName()));
        }
    }

    void fixedSizeCalculatorIsNotLeftMaximized()
    {
        // The toolkit's title bar (Wayland) has a maximize button the calculator does not
        // offer: a maximize is undone; its minimize, which it offers, is kept.
        QWindow *handle = Form1->windowHandle();
        QVERIFY(handle != nullptr);
        handle->setWindowState(Qt::WindowMaximized);  // as the title bar does
        QTRY_COMPARE(handle->windowStates(), Qt::WindowNoState);
        QCOMPARE(Form1->windowState(), Qt::WindowNoState);
        handle->setWindowState(Qt::WindowMinimized);
        QCoreApplication::processEvents();
        QCOMPARE(handle->windowStates(), Qt::WindowMinimized);
        Form1->showNormal();
        QTRY_COMPARE(handle->windowStates(), Qt::WindowNoState);
    }

    void modalWindowIsNeverLeftBehindItsOwner()
    {
        // A title bar drawn by the toolkit (Wayland) minimizes or maximizes any window: a
        // modal window is not left minimized, nor maximized. The calculator activated while
        // it is up gives the activation back to it.
        QStringList seen;
        QTimer::singleShot(50, this, [&] {
            const auto closeAtEnd = qScopeGuard([] { Form2->close(); });  // failed or not
            QTRY_VERIFY(Form2->isActiveWindow());
            for (const Qt::WindowState state : {Qt::WindowMinimized, Qt::WindowMaximized}) {
                Form2->windowHandle()->setWindowState(state);  // as the title bar does
                QCOMPARE(Form2->windowHandle()->windowStates(), state);
                QTRY_COMPARE(Form2->windowHandle()->windowStates(), Qt::WindowNoState);
                QCOMPARE(Form2->windowState(), Qt::WindowNoState);
                QVERIFY(Form2->isVisible());
                seen << QStringLiteral("undone");
            }
            QList<QWindow *> activated;
            const auto watch = connect(qApp, &QGuiApplication::focusWindowChanged, this,
                                       [&](QWindow *window) { activated << window; });
            Form1->activateWindow();
            QTRY_COMPARE(activated.size(), 2);
            disconnect(watch);
            QCOMPARE(activated.first(), Form1->windowHandle());
            QCOMPARE(activated.last(), Form2->windowHandle());
            QCOMPARE(QApplication::activeWindow(), static_cast<QWidget *>(Form2));
            seen << QStringLiteral("brought forward");
        });
        Form1->N1->trigger();
        QCOMPARE(seen,
                 (QStringList{QStringLiteral("undone"), QStringLiteral("undone"),
                              QStringLiteral("brought forward")}));
        QVERIFY(!Form2->isVisible());
    }

    void terminationEndsAModalDisplay()
    {
        QTimer::singleShot(50, this, [&] { m_app->requestTermination(); });
        Form1->N2->trigger();
        QVERIFY(m_app->terminated());
        QVERIFY(!Form3->isVisible());
        QVERIFY(Form1->isEnabled());
    }

    void caretRestsAfterTenSecondsWithoutInput()
    {
        // The timer runs only after input; when it fires the caret stops blinking, and the
        // next key sets it blinking again.
        m_app->setCaretTimer(m_clock.timers());
        QVERIFY(!m_app->caretResting());
        const int flash = QGuiApplication::styleHints()->cursorFlashTime();
        m_clock.advance(gui::Application::kCaretRestMs - 1);
        QVERIFY(!m_app->caretResting());
        m_clock.advance(1);
        QVERIFY(m_app->caretResting());
        QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), 0);
        QTest::keyClick(Form1->windowHandle(), Qt::Key_5);
        QVERIFY(!m_app->caretResting());
        QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), flash);
        // A key restarts the wait: the caret rests only after another whole rest time.
        m_clock.advance(gui::Application::kCaretRestMs - 1);
        QVERIFY(!m_app->caretResting());
        m_clock.advance(1);
        QVERIFY(m_app->caretResting());
    }

    void closingTheMainWindowAsksForTermination()
    {
        Form1->close();
        QVERIFY(Form1->isVisible());  // it stays until shut-down
        QTRY_VERIFY(m_app->terminated());
    }
};

QTEST_MAIN(CalculatorTest)
#include "tst_calculator.moc"
