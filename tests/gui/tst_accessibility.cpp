// What a screen reader is given by the three windows and the error box, seen through Qt's
// accessibility interfaces on the offscreen platform: every control is reached by walking each
// window's accessible tree from the window down, with the role and name it is announced by;
// the entry boxes report their texts as their values and take text through the editable-text
// interface; the buttons and menu items can be pressed through their actions; a failure's box
// carries its message where a reader finds it and is announced as an alert.
#include "app/ErrorReporting.h"
#include "app/Resources.h"
#include "gui/Application.h"
#include "gui/MessageBox.h"
#include "gui/RegionalSettings.h"
#include "tests/gui/ProgramFixture.h"
#include "windows/Unit1.h"
#include "windows/Unit2.h"
#include "windows/Unit3.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <memory>

#ifdef ARIF_QPA_ACCESSIBILITY
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#endif

namespace {

// Depth-first walk of an accessible tree, each node with its parent in the walk. Bounded in
// depth, so a tree that loops back on itself ends the walk instead of hanging it.
struct Node {
    QAccessibleInterface *iface;
    QAccessibleInterface *walkParent;
};

void walk(QAccessibleInterface *node, QAccessibleInterface *parent, QList<Node> &out, int depth = 0)
{
    if (node == nullptr || depth > 32)
        return;
    out.append(Node{node, parent});
    for (int i = 0; i < node->childCount(); ++i)
        walk(node->child(i), node, out, depth + 1);
}

QList<Node> treeOf(QObject *window)
{
    QList<Node> nodes;
    walk(QAccessible::queryAccessibleInterface(window), nullptr, nodes);
    return nodes;
}

// Everything a reader may speak for a node: its name, description, value and, for text
// controls, the whole text.
QStringList spokenTexts(QAccessibleInterface *iface)
{
    QStringList texts{iface->text(QAccessible::Name), iface->text(QAccessible::Description),
                      iface->text(QAccessible::Value)};
    if (QAccessibleTextInterface *text = iface->textInterface())
        texts << text->text(0, text->characterCount());
    return texts;
}

QString valueText(QAccessibleInterface *iface)
{
    QAccessibleTextInterface *text = iface->textInterface();
    return text != nullptr ? text->text(0, text->characterCount()) : QStringLiteral("<no text>");
}

// Qt hands accessibility events on only while its platform accessibility is active (a screen
// reader has asked for it); here the test asks. False where that cannot be done.
bool activateAccessibility()
{
#ifdef ARIF_QPA_ACCESSIBILITY
    if (QPlatformIntegration *platform = QGuiApplicationPrivate::platformIntegration())
        if (QPlatformAccessibility *accessibility = platform->accessibility())
            accessibility->setActive(true);
#endif
    return QAccessible::isActive();
}

// Events sent to screen readers while a test's handler is installed.
struct SeenEvent {
    QAccessible::Event type;
    bool fromMessageBox;  // noted when sent: a box is gone by the time a test looks
    bool objectVisible;
};
QList<SeenEvent> g_events;

void recordEvent(QAccessibleEvent *event)
{
    QObject *object = event->object();
    auto *widget = qobject_cast<QWidget *>(object);
    g_events.append(SeenEvent{event->type(), qobject_cast<gui::MessageBox *>(object) != nullptr,
                              widget != nullptr && widget->isVisible()});
}

// What the error box offered, noted while it was up.
struct BoxSeen {
    bool shown = false;
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString description;
    bool modal = false;  // so a reader knows the other windows take no input meanwhile
    QStringList textsOfDescendants;  // names, descriptions, values and texts below the box
    QStringList buttonNames;
    bool messageInAStaticTextOrTextControl = false;
    QString message;
};
BoxSeen g_box;

void inspectBox(gui::MessageBox *box)
{
    g_box.shown = box->isVisible();
    QAccessibleInterface *root = QAccessible::queryAccessibleInterface(box);
    g_box.role = root->role();
    g_box.name = root->text(QAccessible::Name);
    g_box.description = root->text(QAccessible::Description);
    g_box.modal = root->state().modal;
    for (const Node &node : treeOf(box)) {
        if (node.iface == root)
            continue;
        const QStringList texts = spokenTexts(node.iface);
        g_box.textsOfDescendants << texts;
        const QAccessible::Role role = node.iface->role();
        if (role == QAccessible::Button)
            g_box.buttonNames << node.iface->text(QAccessible::Name);
        if ((role == QAccessible::StaticText || role == QAccessible::EditableText)
            && texts.contains(g_box.message))
            g_box.messageInAStaticTextOrTextControl = true;
    }
}

// Inspects each box once its modal loop runs, then dismisses it; a box never inspected is
// dismissed after a second anyway, so a failing test cannot hang in the box's loop.
void onBoxShown(gui::MessageBox *box)
{
    QPointer<gui::MessageBox> guarded(box);
    QTimer::singleShot(0, box, [guarded] {
        if (guarded == nullptr)
            return;
        inspectBox(guarded);
        guarded->accept();
    });
    QTimer::singleShot(1000, box, [guarded] {
        if (guarded != nullptr)
            guarded->reject();
    });
}

}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<gui::Application> m_app;
    QStringList m_failures;
    QAccessible::UpdateHandler m_previousHandler = nullptr;
    bool m_eventsSeen = false;  // whether accessibility events reach the test's handler

    // The alert events seen since g_events was cleared, each checked to come from a message
    // box that was on the screen.
    int alertsFromVisibleBoxes()
    {
        int alerts = 0;
        for (const SeenEvent &event : g_events) {
            if (event.type != QAccessible::Alert)
                continue;
            if (!event.objectVisible || !event.fromMessageBox)
                return -1;
            ++alerts;
        }
        return alerts;
    }

    QWidget *window(int number) const
    {
        switch (number) {
        case 1: return Form1;
        case 2: return Form2;
        default: return Form3;
        }
    }

    // The node of a window's tree whose object is the given one (nullptr when the walk from
    // the window does not reach it).
    static const Node *find(const QList<Node> &nodes, QObject *object)
    {
        for (const Node &node : nodes)
            if (node.iface->object() == object)
                return &node;
        return nullptr;
    }

    QAccessibleInterface *reach(QObject *window, QObject *object)
    {
        // (Interfaces live in Qt's cache: they outlive the list of the walk.)
        const QList<Node> nodes = treeOf(window);
        const Node *node = find(nodes, object);
        return node != nullptr ? node->iface : nullptr;
    }

private slots:
    void initTestCase()
    {
        initProgramResources();
        m_eventsSeen = activateAccessibility();
    }

    void init()
    {
        m_app = makeProgram(m_failures);
        g_events.clear();
        g_box = BoxSeen();
        m_previousHandler = QAccessible::installUpdateHandler(recordEvent);
        Form1->show();
        Form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
    }

    void cleanup()
    {
        QAccessible::installUpdateHandler(m_previousHandler);
        gui::MessageBox::s_onShown = nullptr;
        m_app.reset();
    }

    void controls_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<QString>("control");  // object name; "" for the window itself
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("parentRole");  // role of the node it is found under
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");  // "*": any

        const int none = QAccessible::NoRole;
        auto row = [](const char *tag, int form, const char *control, QAccessible::Role role,
                      int parentRole, const char *name, const char *description = "*") {
            QTest::newRow(tag) << form << QString::fromUtf8(control) << int(role) << parentRole
                               << QString::fromUtf8(name) << QString::fromUtf8(description);
        };
        row("Form1", 1, "", QAccessible::Window, none, "Калькулятор");
        row("Edit1", 1, "Edit1", QAccessible::EditableText, none, "Первое число");
        row("Edit2", 1, "Edit2", QAccessible::EditableText, none, "Второе число");
        row("Edit3", 1, "Edit3", QAccessible::EditableText, none, "Ответ");
        row("Button1", 1, "Button1", QAccessible::Button, none, "Сложение");
        row("Button2", 1, "Button2", QAccessible::Button, none, "Вычитание");
        row("Button3", 1, "Button3", QAccessible::Button, none, "Умножение");
        row("Button4", 1, "Button4", QAccessible::Button, none, "Деление");
        row("Label1", 1, "Label1", QAccessible::StaticText, none, "Первое число");
        row("Label2", 1, "Label2", QAccessible::StaticText, none, "Второе число");
        row("Label3", 1, "Label3", QAccessible::StaticText, none, "Ответ");
        row("MainMenu1", 1, "MainMenu1", QAccessible::MenuBar, QAccessible::Window, "*");
        row("N1", 1, "N1", QAccessible::MenuItem, QAccessible::MenuBar, "Текст программы");
        row("N2", 1, "N2", QAccessible::MenuItem, QAccessible::MenuBar, "Об авторе");
        row("N3", 1, "N3", QAccessible::MenuItem, QAccessible::MenuBar, "Выход");
        row("Form2", 2, "", QAccessible::Dialog, none, "Form2");
        row("Form2.Memo1", 2, "Memo1", QAccessible::EditableText, none, "Текст программы");
        row("Form3", 3, "", QAccessible::Dialog, none, "Form3");
        row("Form3.Image1", 3, "Image1", QAccessible::Graphic, none, "Портрет автора",
            "Рисунок: автор в тёмном пиджаке и красном галстуке на голубом фоне");
        row("Form3.Memo1", 3, "Memo1", QAccessible::EditableText, none, "Об авторе");
    }
    void controls()
    {
        QFETCH(int, form);
        QFETCH(QString, control);
        QFETCH(int, role);
        QFETCH(int, parentRole);
        QFETCH(QString, name);
        QFETCH(QString, description);

        QWidget *win = window(form);
        win->show();
        QVERIFY(QTest::qWaitForWindowExposed(win));
        QObject *object = win;
        if (!control.isEmpty()) {
            object = win->findChild<QObject *>(control);
            QVERIFY2(object != nullptr, qPrintable(control));
        }
        const QList<Node> nodes = treeOf(win);
        const Node *node = find(nodes, object);
        QVERIFY2(node != nullptr, "not reached by walking the window's accessible tree");
        QAccessibleInterface *iface = node->iface;
        QVERIFY(iface->isValid());
        QCOMPARE(int(iface->role()), role);
        if (name != QLatin1String("*"))
            QCOMPARE(iface->text(QAccessible::Name), name);
        if (description != QLatin1String("*"))
            QCOMPARE(iface->text(QAccessible::Description), description);
        QVERIFY(!iface->state().invisible);
        if (node->walkParent != nullptr) {
            // A reader walks up as well as down: the node's parent is the one it was found
            // under.
            QAccessibleInterface *up = iface->parent();
            QVERIFY(up != nullptr);
            QCOMPARE(up->object(), node->walkParent->object());
            if (parentRole != QAccessible::NoRole)
                QCOMPARE(int(up->role()), parentRole);
            // And the parent counts it among its children.
            QVERIFY(up->indexOfChild(iface) >= 0);
        }
        // Each window is its own top of the tree, under the application object.
        if (control.isEmpty()) {
            QAccessibleInterface *up = iface->parent();
            QVERIFY(up != nullptr);
            QCOMPARE(int(up->role()), int(QAccessible::Application));
        }
    }

    // No control a reader can reach in any window is left without a name: each button, entry
    // box, menu item, picture or text is spoken as something.
    void everyControlIsNamed()
    {
        const QSet<QAccessible::Role> spokenRoles{
            QAccessible::Button,      QAccessible::EditableText, QAccessible::MenuItem,
            QAccessible::Graphic,     QAccessible::StaticText,   QAccessible::CheckBox,
            QAccessible::RadioButton, QAccessible::ComboBox,     QAccessible::Window,
            QAccessible::Dialog};
        int spoken = 0;
        for (int form = 1; form <= 3; ++form) {
            QWidget *win = window(form);
            win->show();
            QVERIFY(QTest::qWaitForWindowExposed(win));
            for (const Node &node : treeOf(win)) {
                if (!spokenRoles.contains(node.iface->role()))
                    continue;
                ++spoken;
                QObject *object = node.iface->object();
                QVERIFY2(!node.iface->text(QAccessible::Name).trimmed().isEmpty(),
                         qPrintable(QStringLiteral("%1 in %2 (role %3) has no name")
                                        .arg(object ? object->objectName() : QStringLiteral("?"),
                                             win->objectName())
                                        .arg(int(node.iface->role()))));
            }
        }
        // The walk did reach the controls: the 19 named ones of controls() (all but the menu
        // bar) at least.
        QVERIFY2(spoken >= 19, qPrintable(QString::number(spoken)));
    }

    // A menu bar a reader can land on holds items: a window without a menu has none at all.
    void noEmptyMenuBar_data()
    {
        QTest::addColumn<int>("form");
        QTest::newRow("Form1") << 1;
        QTest::newRow("Form2") << 2;
        QTest::newRow("Form3") << 3;
    }
    void noEmptyMenuBar()
    {
        QFETCH(int, form);
        QWidget *win = window(form);
        win->show();
        QVERIFY(QTest::qWaitForWindowExposed(win));
        QStringList empty;
        int bars = 0;
        for (const Node &node : treeOf(win)) {
            if (node.iface->role() != QAccessible::MenuBar)
                continue;
            ++bars;
            if (node.iface->childCount() == 0)
                empty << (node.iface->object() ? node.iface->object()->objectName()
                                               : QStringLiteral("?"));
        }
        if (form == 1)
            QCOMPARE(bars, 1);
        // A window without a menu must not get an empty bar (QMainWindow::menuBar() makes one).
        QVERIFY2(empty.isEmpty(),
                 qPrintable(QStringLiteral("empty menu bars: ") + empty.join(QLatin1Char(','))));
    }

    void entryValues_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        QTest::newRow("Edit1 number") << "Edit1"
                                      << "12,5";
        QTest::newRow("Edit1 empty") << "Edit1"
                                     << "";
        QTest::newRow("Edit2 negative") << "Edit2"
                                        << "-0.000001";
        QTest::newRow("Edit2 Cyrillic") << "Edit2"
                                        << "пять";
        QTest::newRow("Edit3 exponent") << "Edit3"
                                        << "1E301";
        QTest::newRow("Edit3 blanks") << "Edit3"
                                      << "  7  ";
    }
    void entryValues()
    {
        QFETCH(QString, box);
        QFETCH(QString, text);
        auto *edit = Form1->findChild<QLineEdit *>(box);
        QVERIFY(edit != nullptr);
        edit->setText(text);
        QAccessibleInterface *iface = reach(Form1, edit);
        QVERIFY(iface != nullptr);
        QVERIFY(iface->textInterface() != nullptr);
        QCOMPARE(iface->textInterface()->characterCount(), text.size());
        QCOMPARE(valueText(iface), text);
        QCOMPARE(iface->text(QAccessible::Value), text);
        // The name stays the box's own, whatever it holds.
        QCOMPARE(iface->text(QAccessible::Name), edit->accessibleName());
        QVERIFY(iface->state().editable);
    }

    // The result of an evaluation is what a reader reads from the answer box.
    void answerIsReadableAfterAnEvaluation_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("answer");
        QTest::newRow("sum") << "12"
                             << "3"
                             << "Button1"
                             << "15";
        QTest::newRow("difference") << "-5"
                                    << "-3"
                                    << "Button2"
                                    << "-2";
        QTest::newRow("product") << "1e300"
                                 << "10"
                                 << "Button3"
                                 << "1E301";
        QTest::newRow("quotient") << "10"
                                  << "3"
                                  << "Button4"
                                  << "3.33333333333333";
    }
    void answerIsReadableAfterAnEvaluation()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, button);
        QFETCH(QString, answer);
        // Everything done as a screen reader's user would: text set through the editable
        // text interface, the button pressed through its action.
        const struct {
            QLineEdit *edit;
            QString text;
        } entries[] = {{Form1->Edit1, first}, {Form1->Edit2, second}};
        for (const auto &entry : entries) {
            entry.edit->setText(QStringLiteral("old"));
            QAccessibleInterface *iface = reach(Form1, entry.edit);
            QVERIFY(iface != nullptr);
            QAccessibleEditableTextInterface *editable = iface->editableTextInterface();
            QVERIFY(editable != nullptr);
            editable->replaceText(0, iface->textInterface()->characterCount(), entry.text);
            QCOMPARE(entry.edit->text(), entry.text);
        }
        QAccessibleInterface *pressable = reach(Form1, Form1->findChild<QPushButton *>(button));
        QVERIFY(pressable != nullptr);
        QAccessibleActionInterface *actions = pressable->actionInterface();
        QVERIFY(actions != nullptr);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        // (A button pressed through its action clicks a moment later, as if animated.)
        actions->doAction(QAccessibleActionInterface::pressAction());
        QAccessibleInterface *result = reach(Form1, Form1->Edit3);
        QVERIFY(result != nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(valueText(result), answer, 3000);
        QCOMPARE(result->text(QAccessible::Value), answer);
        QCOMPARE(m_failures, QStringList());
    }

    // The menu items open their windows when a reader presses them.
    void menuItemsActThroughTheirActions_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("opens");
        QTest::newRow("N1") << "N1" << 2;
        QTest::newRow("N2") << "N2" << 3;
    }
    void menuItemsActThroughTheirActions()
    {
        QFETCH(QString, item);
        QFETCH(int, opens);
        QAction *action = Form1->findChild<QAction *>(item);
        QVERIFY(action != nullptr);
        QAccessibleInterface *iface = reach(Form1, action);
        QVERIFY(iface != nullptr);
        QAccessibleActionInterface *actions = iface->actionInterface();
        QVERIFY(actions != nullptr);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        QWidget *win = window(opens);
        QVERIFY(!win->isVisible());
        bool wasOpen = false;
        QString memoValue;
        QTimer::singleShot(0, win, [&] {
            wasOpen = win->isVisible();
            auto *memo = win->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
            if (QAccessibleInterface *m = memo ? reach(win, memo) : nullptr)
                memoValue = valueText(m);
            win->close();
        });
        actions->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(wasOpen);
        QVERIFY(!win->isVisible());
        // The memo's text is there for the reader: the whole text the window shows.
        auto *memo = win->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
        QVERIFY(memo != nullptr);
        QVERIFY(!memo->toPlainText().isEmpty());
        QCOMPARE(memoValue, memo->toPlainText());
    }

    // A failure's box, as ReportFailure shows it, for a division by zero entered and pressed
    // through the accessibility interfaces.
    void failureBoxIsAnnounced()
    {
        m_app->setFailureReporter(ReportFailure);
        gui::MessageBox::s_onShown = onBoxShown;
        g_box.message = QStringLiteral("Floating point division by zero.");
        const struct {
            QLineEdit *edit;
            const char *text;
        } entries[] = {{Form1->Edit1, "5"}, {Form1->Edit2, "0"}};
        for (const auto &entry : entries) {
            QAccessibleInterface *iface = reach(Form1, entry.edit);
            QVERIFY(iface != nullptr);
            iface->setText(QAccessible::Value, QString::fromLatin1(entry.text));
            QCOMPARE(entry.edit->text(), QString::fromLatin1(entry.text));
        }
        Form1->Edit3->setText(QStringLiteral("before"));
        g_events.clear();
        QAccessibleInterface *divide = reach(Form1, Form1->Button4);
        QVERIFY(divide != nullptr);
        divide->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // The click comes a moment later; the box is inspected and dismissed in its own loop.
        QTRY_VERIFY_WITH_TIMEOUT(g_box.shown, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget() == nullptr, 3000);
        // A dialog, or an alert (which readers read out whole at once).
        QVERIFY2(g_box.role == QAccessible::Dialog || g_box.role == QAccessible::AlertMessage,
                 qPrintable(QString::number(g_box.role)));
        QCOMPARE(g_box.name, QStringLiteral("arifmometr"));
        QCOMPARE(g_box.description, g_box.message);
        QVERIFY(g_box.modal);
        QVERIFY2(g_box.messageInAStaticTextOrTextControl,
                 qPrintable(g_box.textsOfDescendants.join(QLatin1Char('|'))));
        QVERIFY2(g_box.buttonNames.contains(QStringLiteral("OK")),
                 qPrintable(g_box.buttonNames.join(QLatin1Char('|'))));

        // The box is gone and the answer box was left alone.
        QCOMPARE(Form1->Edit3->text(), QStringLiteral("before"));

        // Announced as an alert, once, while it was on the screen.
        if (!m_eventsSeen)
            QSKIP("accessibility events cannot be switched on here (needs Qt's private "
                  "headers, qt6-base-private-dev, at build time)");
        QCOMPARE(alertsFromVisibleBoxes(), 1);
    }

    // A text too long for a label goes into a scrolling text control; the reader gets the
    // whole of it there.
    void longMessageIsReadableWhole_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << "Invalid floating point operation.";
        QTest::newRow("long words") << QString(500, QLatin1Char('9')) + QStringLiteral(" и ещё.");
        QTest::newRow("many lines")
            << QStringLiteral("Строка текста сообщения.\n").repeated(40).trimmed();
    }
    void longMessageIsReadableWhole()
    {
        QFETCH(QString, text);
        gui::MessageBox::s_onShown = onBoxShown;
        g_box.message = text;
        g_events.clear();
        gui::MessageBox::show(Form1, QStringLiteral("arifmometr"), text,
                              gui::MessageBox::Icon::Stop);
        QVERIFY(g_box.shown);
        QCOMPARE(g_box.description, text);
        QVERIFY2(g_box.messageInAStaticTextOrTextControl,
                 qPrintable(g_box.textsOfDescendants.join(QLatin1Char('|')).left(2000)));
        if (!m_eventsSeen)
            QSKIP("accessibility events cannot be switched on here (needs Qt's private "
                  "headers, qt6-base-private-dev, at build time)");
        QCOMPARE(alertsFromVisibleBoxes(), 1);
    }
};

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
