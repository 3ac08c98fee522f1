// What building the calculator window from its definition costs, compiled by uic at build time
// against loaded by QUiLoader at run time. One fresh process per measurement, so the cost of
// loading the loader's library and its plugins is counted where the program would pay it.
//   arif_uiload_bench uic|loader   prints the microseconds from main() to the built window
#include "ui_Unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QUiLoader>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    const qint64 toolkit = clock.nsecsElapsed();
    const bool loader = argc > 1 && std::strcmp(argv[1], "loader") == 0;
    QWidget *window = nullptr;
    if (loader) {
        QUiLoader uiLoader;
        QFile file(QStringLiteral(ARIF_UNIT1_UI));
        if (!file.open(QIODevice::ReadOnly))
            return 2;
        window = uiLoader.load(&file);
    } else {
        auto *main = new QMainWindow;
        auto *ui = new Ui_TForm1;
        ui->setupUi(main);
        window = main;
    }
    const qint64 built = clock.nsecsElapsed();
    if (window == nullptr)
        return 1;
    std::printf("%s toolkit_us=%lld build_us=%lld\n", loader ? "loader" : "uic", toolkit / 1000,
                (built - toolkit) / 1000);
    return 0;
}
