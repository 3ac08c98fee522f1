// The start-up floor: the least Qt Widgets program that shows what the calculator window shows
// at start-up, built the same way as the program. A main window with a menu bar of three items,
// three entry boxes, three labels and four buttons, at the calculator window's places and
// sizes, with its colours and its fonts (by pixel size); nothing else.
#include <QApplication>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPalette>
#include <QPushButton>

namespace {

QFont faceOfHeight(int pixels)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(pixels);
    return font;
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");  // as the program: pixels are pixels
    QApplication app(argc, argv);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Калькулятор"));
    window.setFont(faceOfHeight(11));
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    window.setPalette(palette);
    window.setAutoFillBackground(true);

    QMenuBar *bar = window.menuBar();
    bar->setNativeMenuBar(false);
    bar->addAction(QStringLiteral("Текст программы"));
    bar->addAction(QStringLiteral("Об авторе"));
    bar->addAction(QStringLiteral("Выход"));

    auto *client = new QWidget;
    client->setFixedSize(317, 200);
    window.setCentralWidget(client);

    for (int i = 0; i < 3; ++i)
        (new QLineEdit(client))->setGeometry(32, 24 + 32 * i, 137, 21);

    const char *signs[4] = {"+", "-", "*", "/"};
    for (int i = 0; i < 4; ++i) {
        auto *button = new QPushButton(QString::fromLatin1(signs[i]), client);
        button->setFont(faceOfHeight(19));
        button->setGeometry(32 + 56 * i, 128, 41, 41);
    }

    // The labels take the extent of their text, as the calculator's do.
    const struct {
        const char *text;
        QColor colour;
    } labels[3] = {{"Первое число", QColor(0xFF, 0, 0)},
                   {"Второе число", QColor(0xFF, 0, 0)},
                   {"Ответ", QColor(0xFF, 0xFF, 0)}};
    for (int i = 0; i < 3; ++i) {
        auto *label = new QLabel(QString::fromUtf8(labels[i].text), client);
        label->setFont(faceOfHeight(16));
        QPalette text = label->palette();
        text.setColor(QPalette::WindowText, labels[i].colour);
        label->setPalette(text);
        label->move(184, 24 + 32 * i);
        label->resize(label->sizeHint());
    }

    window.setFixedSize(317, 200 + bar->sizeHint().height());
    window.move(299, 171);
    window.show();
    return app.exec();
}
