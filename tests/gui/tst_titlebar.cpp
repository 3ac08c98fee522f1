// The program's own title bars (drawn where the toolkit would draw one that offers buttons a
// window does not have), on the offscreen platform with the decision made beforehand: each
// window gets the buttons its definition offers and no other, its contents keep their size,
// the buttons act, and without the decision nothing changes.
#include "Application.h"
#include "MessageBox.h"
#include "Resources.h"
#include "TitleBar.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"

#include <QMenuBar>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

QStringList buttonsOf(const QWidget *window)
{
    QStringList names;
    if (const QWidget *bar = gui::titleBarOf(window))
        for (const QToolButton *button : bar->findChildren<QToolButton *>())
            names << button->objectName().remove(QLatin1String("TitleBar"));
    return names;
}

QToolButton *buttonOf(const QWidget *window, const char *name)
{
    const QWidget *bar = gui::titleBarOf(window);
    return bar == nullptr
        ? nullptr
        : bar->findChild<QToolButton *>(QLatin1String("TitleBar") + QLatin1String(name));
}

QList<QWidget *> threeWindows() { return {Form1, Form2, Form3}; }

}  // namespace

class TitleBarTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<gui::Application> m_app;

    void start(bool programDraws)
    {
        gui::setProgramDrawsTitleBars(programDraws);
        m_app = std::make_unique<gui::Application>(QStringLiteral("arifmometr"), QIcon());
        m_app->setFailureReporter([](const std::exception &) {});
        m_app->createForm<TForm1>();
        m_app->createForm<TForm2>();
        m_app->createForm<TForm3>();
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
    }

private slots:
    void initTestCase() { initProgramResources(); }
    void cleanup()
    {
        gui::MessageBox::s_onShown = nullptr;
        m_app.reset();
    }

    void eachWindowOffersItsOwnButtons()
    {
        start(true);
        QCOMPARE(buttonsOf(Form1), (QStringList{"Minimize", "Close"}));
        QCOMPARE(buttonsOf(Form2), QStringList{"Close"});
        QCOMPARE(buttonsOf(Form3), QStringList{"Close"});
        for (QWidget *window : threeWindows())
            QVERIFY2(window->windowFlags() & Qt::FramelessWindowHint,
                     qPrintable(window->objectName()));

        // The error box: close only; its close button dismisses it.
        static QStringList boxButtons;
        static bool boxFrameless = false;
        static bool dismissedByBar = false;
        gui::MessageBox::s_onShown = [](gui::MessageBox *box) {
            QTimer::singleShot(0, box, [box] {
                boxButtons = buttonsOf(box);
                boxFrameless = box->windowFlags() & Qt::FramelessWindowHint;
                if (QToolButton *close = buttonOf(box, "Close")) {
                    QTest::mouseClick(close, Qt::LeftButton);
                    dismissedByBar = !box->isVisible();
                }
                box->accept();  // (when the bar did not)
            });
        };
        gui::MessageBox::show(Form1, QStringLiteral("arifmometr"),
                              QStringLiteral("Деление на ноль"), gui::MessageBox::Icon::Stop);
        QCOMPARE(boxButtons, QStringList{"Close"});
        QVERIFY(boxFrameless);
        QVERIFY(dismissedByBar);
    }

    void theContentsKeepTheirSize()
    {
        start(true);
        const QWidget *bar = gui::titleBarOf(Form1);
        QVERIFY(bar != nullptr);
        QVERIFY(bar->height() >= 20);
        QCOMPARE(Form1->clientArea()->size(), QSize(317, 200));
        QCOMPARE(Form1->size(), QSize(317, bar->height() + Form1->menuWidget()->height() + 200));
        QCOMPARE(Form1->minimumSize(), Form1->maximumSize());  // still of a fixed size
        // The bar across the top, the menu bar below it.
        QCOMPARE(bar->geometry(), QRect(0, 0, 317, bar->height()));
        QCOMPARE(Form1->menuWidget()->y(), bar->height());
        QCOMPARE(Form1->clientArea()->mapTo(Form1, QPoint(0, 0)).y(),
                 bar->height() + Form1->menuWidget()->height());
        // In the desktop's colours, not the window's grey.
        QCOMPARE(bar->palette().color(QPalette::Window),
                 QGuiApplication::palette().color(QPalette::Window));
    }

    void theButtonsAct()
    {
        start(true);
        // Close on a window shown modally ends its modal display.
        bool closed = false;
        QTimer::singleShot(0, Form3, [&] {
            QVERIFY(QTest::qWaitForWindowExposed(Form3));
            QToolButton *close = buttonOf(Form3, "Close");
            QVERIFY(close != nullptr);
            QTest::mouseClick(close, Qt::LeftButton);
            closed = true;
        });
        Form1->N2->trigger();
        QVERIFY(closed);
        QVERIFY(!Form3->isVisible());
        QVERIFY(Form1->isVisible());

        QToolButton *minimize = buttonOf(Form1, "Minimize");
        QVERIFY(minimize != nullptr);
        QTest::mouseClick(minimize, Qt::LeftButton);
        QTRY_VERIFY(Form1->isMinimized());
    }

    void withoutTheDecisionNothingChanges()
    {
        start(false);
        for (QWidget *window : threeWindows()) {
            QVERIFY(gui::titleBarOf(window) == nullptr);
            QVERIFY(!(window->windowFlags() & Qt::FramelessWindowHint));
        }
        QCOMPARE(Form1->size(), QSize(317, Form1->menuWidget()->height() + 200));
    }
};

QTEST_MAIN(TitleBarTest)
#include "tst_titlebar.moc"
