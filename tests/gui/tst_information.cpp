// The program-text and about windows on the offscreen platform: scrolling over the controls'
// extent, what lasts between openings, the keyboard in the text boxes, and the portrait
// (decoded once, drawn pixel for pixel, reduced to a palette on a palette display, and a
// broken stream reported as a failure).
#include "app/Resources.h"
#include "gui/Application.h"
#include "picture/JpegPicture.h"
#include "windows/Unit1.h"
#include "windows/Unit2.h"
#include "windows/Unit3.h"

#include <QContextMenuEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <functional>
#include <jerror.h>
#include <jpeglib.h>
#include <memory>

class InformationTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<gui::Application> m_app;
    QStringList m_failures;

    void start(int displayDepth = 24)
    {
        m_app = std::make_unique<gui::Application>(QStringLiteral("arifmometr"), QIcon());
        m_app->setDisplayDepth(displayDepth);
        m_app->setFailureReporter(
            [this](const std::exception &f) { m_failures << QString::fromUtf8(f.what()); });
        m_app->createForm<TForm1>();
        m_app->createForm<TForm2>();
        m_app->createForm<TForm3>();
        Form1->show();
    }

    // Opens a window modally, runs check while it is open, then closes it.
    void whileOpen(gui::Form *window, QAction *item, const std::function<void()> &check)
    {
        bool ran = false;
        QTimer::singleShot(0, window, [&] {
            QVERIFY(QTest::qWaitForWindowExposed(window));
            check();
            ran = true;
            window->close();
        });
        item->trigger();
        QVERIFY(ran);
        QVERIFY(!window->isVisible());
    }

private slots:
    void initTestCase() { initProgramResources(); }
    void init() { m_failures.clear(); }
    void cleanup() { m_app.reset(); }

    void windowsScrollOverTheirControls_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QSize>("extent");
        QTest::newRow("program text") << 2 << QSize(313, 369);
        QTest::newRow("about") << 3 << QSize(265, 116);
    }
    void windowsScrollOverTheirControls()
    {
        QFETCH(int, which);
        QFETCH(QSize, extent);
        start();
        gui::Form *window = which == 2 ? static_cast<gui::Form *>(Form2) : Form3;
        QAction *item = which == 2 ? Form1->N1 : Form1->N2;
        QScrollArea *area = window->scrollArea();
        QVERIFY(area != nullptr);
        QCOMPARE(window->clientArea()->size(), extent);
        const QList<QRect> places = [&] {
            QList<QRect> list;
            for (QWidget *w :
                 window->clientArea()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                list << w->geometry();
            return list;
        }();

        whileOpen(window, item, [&] {
            // Narrower and lower than the controls' extent: both bars.
            window->resize(extent.width() - 100, extent.height() - 50);
            QTRY_VERIFY(area->horizontalScrollBar()->isVisible());
            QVERIFY(area->verticalScrollBar()->isVisible());
            QScrollBar *bar = area->horizontalScrollBar();
            QCOMPARE(bar->singleStep(), 8);
            QCOMPARE(bar->pageStep(), area->viewport()->width());
            QCOMPARE(bar->maximum(), extent.width() - area->viewport()->width());
            QVERIFY(!bar->hasTracking());  // the contents follow when the box is released
            QCOMPARE(area->verticalScrollBar()->pageStep(), area->viewport()->height());
            // An arrow step moves the contents by 8 pixels.
            bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            QCOMPARE(window->clientArea()->x(), -8);
            bar->setValue(0);
            // Large enough again: the bars go away; the controls never moved or resized.
            window->resize(extent.width() + 40, extent.height() + 40);
            QTRY_VERIFY(!area->horizontalScrollBar()->isVisible());
            QVERIFY(!area->verticalScrollBar()->isVisible());
            QList<QRect> now;
            for (QWidget *w :
                 window->clientArea()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                now << w->geometry();
            QCOMPARE(now, places);
        });
    }

    void whatTheUserDidLastsUntilTheNextOpening()
    {
        start();
        QPoint caret;
        int scroll = 0;
        QSize size;
        QPoint position;
        whileOpen(Form2, Form1->N1, [&] {
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(Form2->Memo1));
            QTextCursor cursor = Form2->Memo1->textCursor();
            QCOMPARE(cursor.position(), 0);  // the first opening: at the start
            QTest::keyClicks(Form2->Memo1, "typed ");
            // Tab stays and inserts nothing; Enter breaks the line.
            QTest::keyClick(Form2->Memo1, Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(Form2->Memo1));
            QTest::keyClick(Form2->Memo1, Qt::Key_Return);
            QCOMPARE(Form2->Memo1->toPlainText().left(18), QStringLiteral("typed \nunit Unit1;"));
            QVERIFY(!Form2->Memo1->toPlainText().contains(QLatin1Char('\t')));
            Form2->Memo1->verticalScrollBar()->setValue(40);
            scroll = Form2->Memo1->verticalScrollBar()->value();
            Form2->resize(250, 300);
            Form2->move(120, 130);
            size = Form2->size();
            position = Form2->pos();
            caret = QPoint(Form2->Memo1->textCursor().position(), 0);
        });
        whileOpen(Form2, Form1->N1, [&] {
            QVERIFY(Form2->Memo1->toPlainText().startsWith(QStringLiteral("typed \n")));
            QCOMPARE(Form2->Memo1->textCursor().position(), caret.x());
            QCOMPARE(Form2->Memo1->verticalScrollBar()->value(), scroll);
            QCOMPARE(Form2->size(), size);
            QCOMPARE(Form2->pos(), position);
        });
    }

    // The text boxes' texts go in when their windows are first shown, before they are painted:
    // the listing as stored, the note's two lines.
    void theTextsAreThereAtTheFirstPaint_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("blocks");
        QTest::addColumn<QString>("firstLine");
        QTest::newRow("listing") << 2 << 97 << "unit Unit1;";  // 96 lines and the last "\n"
        QTest::newRow("note") << 3 << 2 << "Иван Арифмометров";
    }
    void theTextsAreThereAtTheFirstPaint()
    {
        QFETCH(int, which);
        QFETCH(int, blocks);
        QFETCH(QString, firstLine);
        start();
        gui::Form *window = which == 2 ? static_cast<gui::Form *>(Form2) : Form3;
        QPlainTextEdit *box = which == 2 ? Form2->Memo1 : Form3->Memo1;
        QAction *item = which == 2 ? Form1->N1 : Form1->N2;
        struct FirstPaint : QObject {
            QPlainTextEdit *box;
            QString text;  // null until the box's first paint
            explicit FirstPaint(QPlainTextEdit *b) : box(b) {}
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Paint && text.isNull())
                    text = box->toPlainText();
                return false;
            }
        } firstPaint(box);
        box->viewport()->installEventFilter(&firstPaint);
        whileOpen(window, item, [&] {
            QTRY_VERIFY(!firstPaint.text.isNull());
            QCOMPARE(firstPaint.text, box->toPlainText());
            QCOMPARE(box->document()->blockCount(), blocks);
            QCOMPARE(box->document()->findBlockByNumber(0).text(), firstLine);
        });
        box->viewport()->removeEventFilter(&firstPaint);
    }

    // A window closed while its text box's menu is open takes the menu with it: left open, the
    // menu would go on taking every key and click of the program, unseen.
    void aWindowClosedWithItsMenuOpenTakesTheMenuAlong_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("program text") << 2;
        QTest::newRow("about") << 3;
    }
    void aWindowClosedWithItsMenuOpenTakesTheMenuAlong()
    {
        QFETCH(int, which);
        start();
        gui::Form *window = which == 2 ? static_cast<gui::Form *>(Form2) : Form3;
        QPlainTextEdit *box = which == 2 ? Form2->Memo1 : Form3->Memo1;
        whileOpen(window, which == 2 ? Form1->N1 : Form1->N2, [&] {
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(box));
            QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                      box->viewport()->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(box->viewport(), &menuKey);
            QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        });
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
        // The calculator takes the keyboard again, through its own window.
        Form1->Edit1->clear();
        Form1->Edit1->setFocus();
        QTest::keyClick(Form1->windowHandle(), Qt::Key_7);
        QCOMPARE(Form1->Edit1->text(), QStringLiteral("7"));
    }

    // Text the program put into a box before the first showing is not replaced then.
    void textPutInBeforeTheFirstShowingStays()
    {
        start();
        Form2->Memo1->setPlainText(QStringLiteral("put in"));
        Form3->Memo1->setPlainText(QStringLiteral("put in too"));
        whileOpen(Form2, Form1->N1,
                  [&] { QCOMPARE(Form2->Memo1->toPlainText(), QStringLiteral("put in")); });
        whileOpen(Form3, Form1->N2,
                  [&] { QCOMPARE(Form3->Memo1->toPlainText(), QStringLiteral("put in too")); });
    }

    void thePortraitIsDecodedOnceAndDrawnPixelForPixel()
    {
        start();
        const std::shared_ptr<arif::JpegPicture> picture = Form3->picture();
        QVERIFY(picture != nullptr);
        QCOMPARE(picture->width(), 100);
        QCOMPARE(picture->decodeCount(), 0);  // only the header is read at creation
        QImage drawn;
        for (int opening = 0; opening < 2; ++opening) {
            whileOpen(Form3, Form1->N2, [&] {
                QTRY_VERIFY(Form3->Image1->rendered());
                drawn = Form3->Image1->grab().toImage().convertToFormat(QImage::Format_RGB888);
            });
        }
        QCOMPARE(picture->decodeCount(), 1);
        QCOMPARE(drawn.size(), QSize(100, 100));
        // The box shows the decoded image at its top-left corner at its own size.
        QCOMPARE(drawn, Form3->Image1->image().convertToFormat(QImage::Format_RGB888));
        const arif::DecodedImage &decoded = picture->decode(24);
        for (const QPoint p : {QPoint(0, 0), QPoint(50, 30), QPoint(99, 99), QPoint(10, 90)}) {
            const std::uint8_t *rgb = decoded.pixels.data()
                + std::size_t(p.y()) * decoded.rowBytes() + std::size_t(p.x()) * 3;
            QCOMPARE(drawn.pixel(p), qRgb(rgb[0], rgb[1], rgb[2]));
        }
        QVERIFY(m_failures.isEmpty());
    }

    void aPaletteDisplayGetsAtMost236Colours()
    {
        start(8);
        whileOpen(Form3, Form1->N2, [&] { QTRY_VERIFY(Form3->Image1->rendered()); });
        const QImage &image = Form3->Image1->image();
        QCOMPARE(image.format(), QImage::Format_Indexed8);
        QVERIFY(image.colorCount() <= 236);
        QVERIFY(image.colorCount() > 16);
    }

    void aBrokenStreamIsReportedOnceWhenPainted()
    {
        start();
        // The portrait with its last component pointing at a quantization table that does not
        // exist: the header reads, decoding fails.
        std::vector<std::uint8_t> stream = Form3->picture()->stream();
        std::size_t sof = 0;
        for (std::size_t i = 0; i + 1 < stream.size(); ++i)
            if (stream[i] == 0xFF && stream[i + 1] == 0xC0) {
                sof = i;
                break;
            }
        QVERIFY(sof != 0);
        stream[sof + 10 + 3 * 2 + 2] = 3;
        auto broken = std::make_shared<arif::JpegPicture>();
        broken->load(stream);
        Form3->Image1->setPictureSource([broken] {
            broken->decode(24);
            return QImage();
        });
        whileOpen(Form3, Form1->N2, [&] {
            QTRY_COMPARE(m_failures.size(), 1);
            Form3->Image1->repaint();
            // A failure in a paint is reported from a zero timer started by the paint
            // (Application::reportAfterPaint); one started after this second paint fires after
            // any report it made.
            bool after = false;
            QTimer::singleShot(0, gui::Application::instance(), [&after] { after = true; });
            QTRY_VERIFY(after);
        });
        QCOMPARE(m_failures,
                 QStringList{QStringLiteral("JPEG error #%1").arg(int(JERR_NO_QUANT_TABLE))});
    }
};

QTEST_MAIN(InformationTest)
#include "tst_information.moc"
