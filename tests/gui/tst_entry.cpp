// The entry boxes as a user meets them, on the offscreen platform: what a paste with line
// breaks leaves, what a double-click selects, Ctrl shortcuts typed on a layout without Latin
// letters; what a screen reader can do to a window while another is shown modally; the error
// box's size for texts of every length; and windows kept on the screen's area.
#include "app/Resources.h"
#include "gui/Application.h"
#include "gui/MessageBox.h"
#include "gui/RegionalSettings.h"
#include "tests/gui/ProgramFixture.h"
#include "windows/Unit1.h"
#include "windows/Unit2.h"
#include "windows/Unit3.h"

#include <QAccessible>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Hardware key codes (the Linux input layer's plus 8) of the letter keys used here.
constexpr quint32 kKeyA = 38;
constexpr quint32 kKeyC = 54;
constexpr quint32 kKeyV = 55;
constexpr quint32 kKeyX = 53;
constexpr quint32 kKeyZ = 52;

// A key press as the platform delivers it on a Russian layout: the Cyrillic letter, with the
// key's hardware code.
void pressCyrillic(QWidget *target, char16_t letter, quint32 keyCode,
                   Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
{
    const QChar upper = QChar(letter).toUpper();
    for (const QEvent::Type type :
         {QEvent::ShortcutOverride, QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, upper.unicode(), modifiers, keyCode, 0, 0, QString(QChar(letter)));
        QCoreApplication::sendEvent(target, &event);
    }
}

QString accessibleText(QObject *object)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
    return iface->textInterface()->text(0, iface->textInterface()->characterCount());
}

}  // namespace

class EntryTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<gui::Application> m_app;
    QStringList m_failures;

    // Runs the check while the error box for 5 / 0 is up, then dismisses the box.
    void whileErrorBoxIsUp(const std::function<void()> &check)
    {
        m_app->setFailureReporter([this](const std::exception &f) {
            m_failures << QString::fromUtf8(f.what());
            gui::MessageBox::show(Form1, QStringLiteral("arifmometr"), QString::fromUtf8(f.what()),
                                  gui::MessageBox::Icon::Stop);
        });
        bool ran = false;
        gui::MessageBox::s_onShown = [](gui::MessageBox *box) {
            QTimer::singleShot(0, box, [box] {
                QVERIFY(QApplication::activeModalWidget() == box);
                s_check();
                box->accept();
            });
        };
        s_check = [&] {
            check();
            ran = true;
        };
        Form1->Edit1->setText(QStringLiteral("5"));
        Form1->Edit2->setText(QStringLiteral("0"));
        Form1->Button4->click();
        gui::MessageBox::s_onShown = nullptr;
        QVERIFY(ran);
    }
    static inline std::function<void()> s_check;

private slots:
    void initTestCase() { initProgramResources(); }
    void init()
    {
        m_app = makeProgram(m_failures);
        Form1->show();
        Form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
    }
    void cleanup() { m_app.reset(); }

    void pasteKeepsTheFirstLine_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("caretAfter");
        QTest::newRow("trailing line break") << "" << 0 << "12\n"
                                             << "12" << 2;
        QTest::newRow("CR LF") << "" << 0 << "12\r\n"
                               << "12" << 2;
        QTest::newRow("several lines") << "" << 0 << "1.5\n2\n3"
                                       << "1.5" << 3;
        QTest::newRow("into the middle") << "ab"
                                            "cd"
                                         << 2 << "12\n34"
                                         << "ab12cd" << 4;
        QTest::newRow("line separator") << "7" << 1 << QString::fromUtf16(u"5\u20289") << "75" << 2;
        QTest::newRow("break first") << "9" << 0 << "\n5"
                                     << "9" << 0;
        QTest::newRow("one line") << "1" << 1 << "2e5"
                                  << "12e5" << 4;
    }
    void pasteKeepsTheFirstLine()
    {
        QFETCH(QString, before);
        QFETCH(int, caret);
        QFETCH(QString, pasted);
        QFETCH(QString, after);
        QFETCH(int, caretAfter);
        QLineEdit *edit = Form1->Edit1;
        edit->setText(before);
        edit->setCursorPosition(caret);
        QGuiApplication::clipboard()->setText(pasted);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit->text(), after);
        QCOMPARE(edit->cursorPosition(), caretAfter);
        // A screen reader's insertion follows the same rule.
        edit->setText(before);
        QAccessible::queryAccessibleInterface(edit)->editableTextInterface()->insertText(caret,
                                                                                         pasted);
        QCOMPARE(edit->text(), after);
    }

    void doubleClickSelectsTheWholeNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("at");  // the character double-clicked
        QTest::addColumn<QString>("selected");
        QTest::newRow("comma, left part") << "0,3" << 0 << "0,3";
        QTest::newRow("comma, right part") << "0,3" << 2 << "0,3";
        QTest::newRow("point") << "1234.5678" << 1 << "1234.5678";
        QTest::newRow("fraction part") << "1234.5678" << 7 << "1234.5678";
        QTest::newRow("exponent") << "1,5E-20" << 1 << "1,5E-20";
        QTest::newRow("sign") << "-0.5" << 2 << "-0.5";
        QTest::newRow("one of two") << "12 345.6" << 5 << "345.6";
        QTest::newRow("not a number") << "12,5a" << 4 << "12,5a";
    }
    void doubleClickSelectsTheWholeNumber()
    {
        QFETCH(QString, text);
        QFETCH(int, at);
        QFETCH(QString, selected);
        QLineEdit *edit = Form1->Edit2;
        edit->setText(text);
        edit->setCursorPosition(0);
        // The middle of the character: between the positions before and after it.
        int x = 0;
        while (x < edit->width() && edit->cursorPositionAt(QPoint(x, 10)) <= at)
            ++x;
        QVERIFY(x < edit->width());
        QTest::mouseDClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(x - 1, edit->height() / 2));
        QCOMPARE(edit->selectedText(), selected);
    }

    // With only a Russian layout, Ctrl with the keys of A, C, V, X and Z acts as it does on a
    // Latin layout.
    void shortcutsFollowTheLatinKey()
    {
        QLineEdit *edit = Form1->Edit1;
        edit->setFocus();
        edit->setText(QStringLiteral("12.5"));
        edit->setCursorPosition(4);
        pressCyrillic(edit, u'ф', kKeyA);  // select all
        QCOMPARE(edit->selectedText(), QStringLiteral("12.5"));
        QGuiApplication::clipboard()->setText(QStringLiteral("marker"));
        pressCyrillic(edit, u'с', kKeyC);  // copy
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("12.5"));
        pressCyrillic(edit, u'ч', kKeyX);  // cut
        QCOMPARE(edit->text(), QString());
        QGuiApplication::clipboard()->setText(QStringLiteral("-3"));
        pressCyrillic(edit, u'м', kKeyV);  // paste
        QCOMPARE(edit->text(), QStringLiteral("-3"));
        pressCyrillic(edit, u'я', kKeyZ);  // undo the paste
        QCOMPARE(edit->text(), QString());
        // A letter typed without Ctrl is still the letter.
        pressCyrillic(edit, u'ф', kKeyA, Qt::NoModifier);
        QCOMPARE(edit->text(), QStringLiteral("ф"));
    }

    // While the error box is up, nothing that reaches the calculator window by another way
    // than the keyboard and mouse acts: a button's press, a menu command, a text edit.
    void errorBoxBlocksReadersActions()
    {
        Form1->Edit3->setText(QStringLiteral("before"));
        whileErrorBoxIsUp([] {
            Form1->Edit1->setText(QStringLiteral("2"));
            Form1->Edit2->setText(QStringLiteral("3"));
            Form1->Button1->click();
            QCOMPARE(Form1->Edit3->text(), QStringLiteral("before"));
            Form1->N2->trigger();
            QVERIFY(!Form3->isVisible());
            QAccessibleInterface *edit = QAccessible::queryAccessibleInterface(Form1->Edit1);
            edit->editableTextInterface()->insertText(0, QStringLiteral("9"));
            edit->editableTextInterface()->deleteText(0, 1);
            edit->setText(QAccessible::Value, QStringLiteral("7"));
            QCOMPARE(Form1->Edit1->text(), QStringLiteral("2"));
            QCOMPARE(accessibleText(Form1->Edit1), QStringLiteral("2"));
            QVERIFY(QAccessible::queryAccessibleInterface(Form1)->state().disabled);
        });
        QCOMPARE(m_failures, QStringList{QStringLiteral("Floating point division by zero")});
        // Afterwards all of it works again.
        QVERIFY(!QAccessible::queryAccessibleInterface(Form1)->state().disabled);
        Form1->Button1->click();
        QCOMPARE(Form1->Edit3->text(), QStringLiteral("5"));
        QAccessible::queryAccessibleInterface(Form1->Edit1)
            ->setText(QAccessible::Value, QStringLiteral("7"));
        QCOMPARE(Form1->Edit1->text(), QStringLiteral("7"));
    }

    // A window shown modally is a modal dialog to a reader; the calculator's boxes take no
    // text from a reader meanwhile.
    void modalWindowIsAModalDialog()
    {
        for (gui::Form *form : {static_cast<gui::Form *>(Form2), static_cast<gui::Form *>(Form3)}) {
            Form1->Edit1->setText(QStringLiteral("1"));
            bool checked = false;
            QTimer::singleShot(0, form, [&, form] {
                QAccessibleInterface *window = QAccessible::queryAccessibleInterface(form);
                QCOMPARE(window->role(), QAccessible::Dialog);
                QVERIFY(window->state().modal);
                QAccessibleInterface *edit = QAccessible::queryAccessibleInterface(Form1->Edit1);
                edit->editableTextInterface()->replaceText(0, 1, QStringLiteral("8"));
                edit->editableTextInterface()->insertText(1, QStringLiteral("8"));
                QCOMPARE(Form1->Edit1->text(), QStringLiteral("1"));
                Form1->N2->trigger();
                Form1->N1->trigger();
                QCOMPARE(QApplication::activeModalWidget(), form);
                checked = true;
                form->close();
            });
            form->showModal();
            QVERIFY(checked);
            QVERIFY(!QAccessible::queryAccessibleInterface(form)->state().modal);
        }
        QCOMPARE(QAccessible::queryAccessibleInterface(Form1)->role(), QAccessible::Window);
    }

    // The box fits its text: a short message in a compact box, a long unbroken one in a view
    // no larger than its lines, a very long one in a view that scrolls and that Tab reaches.
    void errorBoxFitsItsText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("scrolls");
        QTest::addColumn<int>("lines");  // lines shown, when it does not scroll
        const QString invalid = QStringLiteral("'%1' is not a valid floating point value.");
        QTest::newRow("55 characters") << invalid.arg(QString(54, u'1') + u'a') << false << 1;
        QTest::newRow("61 characters") << invalid.arg(QString(60, u'1') + u'a') << false << 2;
        QTest::newRow("300 characters") << invalid.arg(QString(300, u'7')) << false << 6;
        QTest::newRow("30000 characters") << invalid.arg(QString(30000, u'7')) << true << 0;
    }
    void errorBoxFitsItsText()
    {
        QFETCH(QString, text);
        QFETCH(bool, scrolls);
        QFETCH(int, lines);
        gui::MessageBox box(Form1, QStringLiteral("arifmometr"), text, gui::MessageBox::Icon::Stop);
        box.QDialog::show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        const QRect screen = Form1->screen()->availableGeometry();
        QVERIFY(box.width() <= screen.width() && box.height() <= screen.height());
        auto *shown = box.findChild<QWidget *>(QStringLiteral("MessageText"));
        QVERIFY(shown != nullptr);
        auto *view = qobject_cast<QPlainTextEdit *>(shown);
        if (view == nullptr) {
            QCOMPARE(lines, 1);
            QVERIFY2(box.height() < 120, qPrintable(QString::number(box.height())));
            return;
        }
        const int lineHeight = view->fontMetrics().lineSpacing();
        QScrollBar *bar = view->verticalScrollBar();
        if (!scrolls) {
            QCOMPARE(bar->maximum(), 0);  // every line shows
            // and no more than a line's worth of room is left over
            QVERIFY2(
                view->height() < (lines + 1) * lineHeight + 10,
                qPrintable(QStringLiteral("%1 px for %2 lines").arg(view->height()).arg(lines)));
            QVERIFY(view->height() >= lines * lineHeight);
            return;
        }
        QVERIFY(bar->maximum() > 0);
        QVERIFY(view->height() <= screen.height() / 2);
        // OK has the focus; Tab reaches the text, and the keyboard scrolls it.
        QPushButton *ok = box.findChild<QPushButton *>();
        box.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&box));
        QCOMPARE(QApplication::focusWidget(), ok);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), view);
        // Ctrl+C there copies the whole box (nothing is selected), on a Russian layout too.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), box.clipboardText());
        QGuiApplication::clipboard()->clear();
        pressCyrillic(view, u'с', kKeyC);
        QCOMPARE(QGuiApplication::clipboard()->text(), box.clipboardText());
        QTest::keyClick(view, Qt::Key_PageDown);
        QVERIFY(bar->value() > 0);
        QTest::keyClick(view, Qt::Key_End);
        QCOMPARE(bar->value(), bar->maximum());
        // Space and Enter still dismiss the box from there.
        QTest::keyClick(view, Qt::Key_Space);
        QVERIFY(!box.isVisible());
        box.QDialog::show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Return);
        QVERIFY(!box.isVisible());
    }

    // A window keeps its place where it fits and is moved in just enough where it does not;
    // a window that can be resized is made no larger than the area.
    void windowsAreKeptOnTheScreen()
    {
        // (A shown window is moved through the platform, which reports its new place by an
        // event: the checks wait for it.)
        const QRect area = Form1->screen()->availableGeometry();
        Form1->hide();
        Form1->move(area.right() - 100, area.bottom() - 50);
        Form1->show();
        QTRY_COMPARE(Form1->frameGeometry().right(), area.right());
        QTRY_COMPARE(Form1->frameGeometry().bottom(), area.bottom());
        Form1->hide();
        Form1->move(area.left() - 30, area.top() + 20);
        Form1->show();
        QTRY_COMPARE(Form1->pos(), QPoint(area.left(), area.top() + 20));
        Form1->hide();
        Form1->move(area.left() + 10, area.top() + 20);
        Form1->show();
        QTRY_COMPARE(Form1->pos(), QPoint(area.left() + 10, area.top() + 20));

        Form2->resize(Form2->width(), area.height() + 200);
        Form2->move(area.left() + 5, area.top() + 100);
        QTimer::singleShot(0, Form2, [] { Form2->close(); });
        Form2->showModal();
        QVERIFY(Form2->frameGeometry().height() <= area.height());
        QTRY_VERIFY(area.contains(Form2->frameGeometry()));
        QCOMPARE(Form2->pos().x(), area.left() + 5);
    }
};

QTEST_MAIN(EntryTest)
#include "tst_entry.moc"
