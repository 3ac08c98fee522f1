// The program's own title bars (drawn where the toolkit would draw one that offers buttons a
// window does not have), on the offscreen platform with the decision made beforehand: each
// window gets the buttons its definition offers and no other, its contents keep their size,
// the buttons act (and do nothing, to any kind of input, while another window is modal), the
// caption follows the window's activation, the buttons' signs are drawn sharp at any scale and
// bear hints, and without the decision nothing changes.
#include "app/Resources.h"
#include "gui/Application.h"
#include "gui/Hints.h"
#include "gui/MessageBox.h"
#include "gui/TitleBar.h"
#include "windows/Unit1.h"
#include "windows/Unit2.h"
#include "windows/Unit3.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <memory>
#include <utility>

namespace {

QStringList buttonsOf(const QWidget *window)
{
    QStringList names;
    if (const QWidget *bar = gui::titleBarOf(window))
        for (const QAbstractButton *button : bar->findChildren<QAbstractButton *>())
            names << button->objectName().remove(QLatin1String("TitleBar"));
    return names;
}

QAbstractButton *buttonOf(const QWidget *window, const char *name)
{
    const QWidget *bar = gui::titleBarOf(window);
    return bar == nullptr
        ? nullptr
        : bar->findChild<QAbstractButton *>(QLatin1String("TitleBar") + QLatin1String(name));
}

// What a screen reader is told of a control: whether it is enabled, and what it can do.
struct ReaderView {
    bool disabled;
    QStringList actions;
};

ReaderView readerView(QWidget *control)
{
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(control);
    if (node == nullptr)
        return {false, {}};
    QAccessibleActionInterface *actions = node->actionInterface();
    return {node->state().disabled != 0,
            actions != nullptr ? actions->actionNames() : QStringList()};
}

// The darkest and the lightest colour in an image (of a bar's caption: the text and the bar).
std::pair<QColor, QColor> extremes(const QImage &image)
{
    QColor darkest = Qt::white;
    QColor lightest = Qt::black;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.lightness() < darkest.lightness())
                darkest = c;
            if (c.lightness() > lightest.lightness())
                lightest = c;
        }
    return {darkest, lightest};
}

double luminance(const QColor &color)
{
    const auto linear = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF())
        + 0.0722 * linear(color.blueF());
}

double contrastOf(const std::pair<QColor, QColor> &colours)
{
    return (luminance(colours.second) + 0.05) / (luminance(colours.first) + 0.05);
}

// A widget painted at a scale of the screen.
QImage paintedAt(QWidget *widget, qreal scale)
{
    QImage image(widget->size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    widget->render(&image);
    return image;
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
                if (QAbstractButton *close = buttonOf(box, "Close")) {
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
            QAbstractButton *close = buttonOf(Form3, "Close");
            QVERIFY(close != nullptr);
            QTest::mouseClick(close, Qt::LeftButton);
            closed = true;
        });
        Form1->N2->trigger();
        QVERIFY(closed);
        QVERIFY(!Form3->isVisible());
        QVERIFY(Form1->isVisible());

        QAbstractButton *minimize = buttonOf(Form1, "Minimize");
        QVERIFY(minimize != nullptr);
        QTest::mouseClick(minimize, Qt::LeftButton);
        QTRY_VERIFY(Form1->isMinimized());
    }

    // While the error box is up, the calculator takes nothing from anyone, exactly as while
    // the program text or the about window is shown modally: its bar's buttons (pressed as a
    // screen reader presses them), its controls and its close request do nothing, and a reader
    // is told they are disabled. Afterwards all of it works again.
    void theButtonsObeyModality()
    {
        start(true);
        static QStringList heldBackWrongly;
        static bool stillShown = false;
        gui::MessageBox::s_onShown = [](gui::MessageBox *box) {
            QTimer::singleShot(0, box, [box] {
                QStringList wrong;
                QList<QWidget *> controls{buttonOf(Form1, "Minimize"), buttonOf(Form1, "Close"),
                                          Form1->Button1, Form1->Edit1};
                for (QWidget *control : controls) {
                    const ReaderView seen = readerView(control);
                    if (!seen.disabled || !seen.actions.isEmpty())
                        wrong << control->objectName();
                }
                buttonOf(Form1, "Close")->click();  // what a reader's Press comes to
                buttonOf(Form1, "Minimize")->click();
                Form1->close();
                // The box itself still takes its answer.
                const ReaderView boxClose = readerView(buttonOf(box, "Close"));
                if (boxClose.disabled || boxClose.actions.isEmpty())
                    wrong << QStringLiteral("the box's Close");
                heldBackWrongly = wrong;
                stillShown = Form1->isVisible() && !Form1->isMinimized();
                box->accept();
            });
        };
        gui::MessageBox::show(Form1, QStringLiteral("arifmometr"),
                              QStringLiteral("Деление на ноль"), gui::MessageBox::Icon::Stop);
        QCOMPARE(heldBackWrongly, QStringList());
        QVERIFY(stillShown);
        QCoreApplication::processEvents();  // (an end of the run would be posted)
        QVERIFY(!m_app->terminated());

        // Afterwards the calculator takes input again, its bar included.
        for (QWidget *control : QList<QWidget *>{buttonOf(Form1, "Close"), Form1->Button1}) {
            const ReaderView seen = readerView(control);
            QVERIFY2(!seen.disabled && !seen.actions.isEmpty(), qPrintable(control->objectName()));
        }
        buttonOf(Form1, "Close")->click();
        QTRY_VERIFY(m_app->terminated());
    }

    // A box hidden otherwise than by its answer ends its modal display: no hidden window goes
    // on blocking the others.
    void aHiddenBoxBlocksNothing()
    {
        start(true);
        gui::MessageBox::s_onShown = [](gui::MessageBox *box) {
            QTimer::singleShot(0, box, [box] { box->hide(); });
        };
        gui::MessageBox::show(Form1, QStringLiteral("arifmometr"),
                              QStringLiteral("Деление на ноль"), gui::MessageBox::Icon::Stop);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(
            readerView(Form1->Button1).actions.contains(QAccessibleActionInterface::pressAction()));
    }

    // The caption reads at least 4.5:1 on the bar while its window is active, is dimmer while
    // it is not, and is drawn anew at each change.
    void theCaptionFollowsActivation()
    {
        start(true);
        QWidget *bar = gui::titleBarOf(Form1);
        int paints = 0;
        struct PaintCounter : QObject {
            int *count;
            explicit PaintCounter(int *c) : count(c) {}
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Paint)
                    ++*count;
                return false;
            }
        } counter(&paints);
        bar->installEventFilter(&counter);

        QWidget other;
        other.resize(100, 100);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));

        Form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        QTRY_VERIFY(paints > 0);
        // The caption's part of the bar: left of the buttons, above the line at the bottom.
        const QRect captionPart(0, 0, buttonOf(Form1, "Minimize")->x(), bar->height() - 1);
        const auto active = extremes(bar->grab(captionPart).toImage());
        QVERIFY2(contrastOf(active) >= 4.5, qPrintable(QString::number(contrastOf(active))));

        const int before = paints;
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(!Form1->isActiveWindow());
        QTRY_VERIFY(paints > before);
        const auto inactive = extremes(bar->grab(captionPart).toImage());
        QVERIFY(contrastOf(inactive) < contrastOf(active));
        QVERIFY(contrastOf(inactive) >= 2.0);  // dimmed, still legible
        bar->removeEventFilter(&counter);
    }

    // The signs are drawn for the scale they are shown at, not a small picture enlarged; and
    // each button bears its hint.
    void theButtonsAreSharpAndHinted()
    {
        start(true);
        for (const char *name : {"Minimize", "Close"}) {
            QAbstractButton *button = buttonOf(Form1, name);
            QVERIFY(button != nullptr);
            const QImage once = paintedAt(button, 1);
            const QImage twice = paintedAt(button, 2);
            QVERIFY2(once != QImage(once.size(), once.format()), name);
            const QImage enlarged =
                once.scaled(twice.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
            QVERIFY2(twice.convertToFormat(enlarged.format()) != enlarged, name);
            // Ink at full strength at 2x: the lines are drawn there, not blurred into it.
            QVERIFY2(extremes(twice).first.lightness() <= extremes(once).first.lightness() + 8,
                     name);

            QCOMPARE(gui::HintController::hintControl(button), button);
            QCOMPARE(gui::HintController::hintText(button), QString::fromLatin1(name));
        }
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
