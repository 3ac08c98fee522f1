// One click in the calculator window with 30,000-character operand texts (the entry boxes'
// limit): the time of the handler (operands read and converted, the result written or the
// failure message built and handed to the failure reporter), alone and together with the
// window's repaint that follows it; the time of putting such a text into a box; and the time
// of the program's error box for a message of that length, from construction through its
// first complete paint to its dismissal, alone and as a click brings it up.
//
// The calculator window is the program's own (TForm1, made by the application object), shown
// on the offscreen platform unless QT_QPA_PLATFORM says otherwise. The failure reporter only
// records the message, so no box comes up in the click benchmarks; the error-box benchmarks
// (ErrorBox, WithErrorBox, UpToErrorBox) show the real box and dismiss it from
// MessageBox::s_onShown.
#include "app/ErrorReporting.h"
#include "app/FloatEnvironment.h"
#include "gui/Application.h"
#include "gui/MessageBox.h"
#include "gui/RegionalSettings.h"
#include "locale/UserLocale.h"
#include "windows/Unit1.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QTimer>

#include <chrono>
#include <string>

namespace {

constexpr int kTextLength = 30000;

std::string g_lastFailure;
long g_failures = 0;

void recordFailure(const std::exception &failure)
{
    g_lastFailure = failure.what();
    ++g_failures;
}

struct OperandText {
    const char *name;
    QString text;
};

// "1" and 29,999 zeros: beyond the extended range, a conversion failure.
QString overflowing() { return QStringLiteral("1") + QString(kTextLength - 1, QLatin1Char('0')); }
// "0." and 29,997 zeros and "1": a valid number (it underflows to zero).
QString tinyValid()
{
    return QStringLiteral("0.") + QString(kTextLength - 3, QLatin1Char('0')) + QStringLiteral("1");
}
// 29,999 zeros and an "x": not a number, found out only at its last character.
QString invalidAtEnd() { return QString(kTextLength - 1, QLatin1Char('0')) + QStringLiteral("x"); }

QPushButton *buttonNumber(int number)
{
    QPushButton *buttons[4] = {Form1->Button1, Form1->Button2, Form1->Button3, Form1->Button4};
    return buttons[number - 1];
}

void setOperands(const QString &first, const QString &second)
{
    Form1->Edit1->setText(first);
    Form1->Edit2->setText(second);
    Form1->Edit3->clear();
}

void reportOutcome(benchmark::State &state, long failuresBefore)
{
    const long failures = g_failures - failuresBefore;
    state.counters["failed"] = failures > 0 ? 1 : 0;
    state.counters["message_chars"] = failures > 0 ? static_cast<double>(g_lastFailure.size()) : 0;
    state.counters["result_chars"] = static_cast<double>(Form1->Edit3->text().size());
}

// The click alone: its handler, run by the window layer's failure boundary.
void clickOnly(benchmark::State &state, int button, QString first, QString second)
{
    setOperands(first, second);
    QPushButton *target = buttonNumber(button);
    const long before = g_failures;
    for (auto _ : state)
        target->click();
    reportOutcome(state, before);
}

// The click and the complete repaint of the calculator window that shows its outcome.
void clickAndRepaint(benchmark::State &state, int button, QString first, QString second)
{
    setOperands(first, second);
    QPushButton *target = buttonNumber(button);
    const long before = g_failures;
    for (auto _ : state) {
        target->click();
        Form1->repaint();
    }
    reportOutcome(state, before);
}

// The calculator window's complete repaint, with the operand texts of a benchmark in the boxes.
void repaintOnly(benchmark::State &state, QString first, QString second)
{
    setOperands(first, second);
    for (auto _ : state)
        Form1->repaint();
}

// A 30,000-character text put into an entry box (what a paste does), with the box's repaint.
void putText(benchmark::State &state, QString text)
{
    for (auto _ : state) {
        Form1->Edit1->clear();
        Form1->Edit1->setText(text);
        Form1->Edit1->repaint();
    }
}

std::chrono::steady_clock::time_point g_boxPainted;

void paintAndDismiss(gui::MessageBox *box)
{
    QTimer::singleShot(0, box, [box] {
        box->repaint();  // the box and its controls, painted completely
        g_boxPainted = std::chrono::steady_clock::now();
        box->accept();
    });
}

// The error box for the failure of a 30,000-character operand: built, shown, painted, closed.
void errorBox(benchmark::State &state)
{
    const QString message = failureBoxText(QString::fromStdString(
        arif::failureMessage(arif::FailureKind::Conversion, overflowing().toStdString())));
    gui::MessageBox::s_onShown = paintAndDismiss;
    for (auto _ : state)
        gui::MessageBox::show(Form1, QStringLiteral("Arifmometr"), message,
                              gui::MessageBox::Icon::Stop);
    gui::MessageBox::s_onShown = nullptr;
    state.counters["message_chars"] = static_cast<double>(message.size());
}

// The whole click as the user meets it: the handler, the program's failure reporting (the
// error box built, shown, painted, closed) and the window's repaint after it. With upToBox,
// the time counted runs from the click to the end of the box's first complete paint only;
// the box's dismissal and what follows are left out.
void clickWithErrorBox(benchmark::State &state, int button, QString first, QString second,
                       bool upToBox)
{
    setOperands(first, second);
    QPushButton *target = buttonNumber(button);
    gui::Application::instance()->setFailureReporter([](const std::exception &failure) {
        recordFailure(failure);
        ReportFailure(failure);
    });
    gui::MessageBox::s_onShown = paintAndDismiss;
    const long before = g_failures;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        target->click();
        if (upToBox)
            state.SetIterationTime(std::chrono::duration<double>(g_boxPainted - start).count());
        Form1->repaint();
    }
    gui::MessageBox::s_onShown = nullptr;
    gui::Application::instance()->setFailureReporter(recordFailure);
    reportOutcome(state, before);
}

// The offscreen platform cannot pass a fixed-size box's size hints on; it says so each time.
QtMessageHandler g_standardHandler = nullptr;

void dropSizeHintNotes(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("propagateSizeHints")))
        return;
    if (g_standardHandler != nullptr)
        g_standardHandler(type, context, message);
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the program prepares the toolkit.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    arif::establishArithmeticEnvironment();
    gui::RegionalSettings::setSeparator(arif::userLocaleSeparator());

    g_standardHandler = qInstallMessageHandler(dropSizeHintNotes);
    QApplication toolkit(argc, argv);
    gui::Application app(QStringLiteral("Arifmometr"), QIcon());
    app.setFailureReporter(recordFailure);
    app.createForm<TForm1>();
    Form1->show();
    QCoreApplication::processEvents();

    const OperandText texts[] = {
        {"Overflowing", overflowing()},
        {"Valid", tinyValid()},
        {"Invalid", invalidAtEnd()},
    };
    // Both boxes hold the same kind of text; with a valid first text the second box is read
    // too, so a valid first text is also paired with each failing one.
    std::vector<std::pair<const OperandText *, const OperandText *>> pairs;
    for (const OperandText &text : texts)
        pairs.emplace_back(&text, &text);
    pairs.emplace_back(&texts[1], &texts[0]);
    pairs.emplace_back(&texts[1], &texts[2]);

    for (const auto &[first, second] : pairs) {
        for (int button = 1; button <= 4; ++button) {
            const std::string name = std::string("Button") + std::to_string(button) + "Click/"
                + first->name + "/" + second->name;
            benchmark::RegisterBenchmark((name + "/Handler").c_str(), clickOnly, button,
                                         first->text, second->text)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark((name + "/HandlerAndRepaint").c_str(), clickAndRepaint,
                                         button, first->text, second->text)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::RegisterBenchmark("Repaint/Empty/Empty", repaintOnly, QString(), QString())
        ->Unit(benchmark::kMicrosecond);
    for (const OperandText &text : texts)
        benchmark::RegisterBenchmark(
            (std::string("Repaint/") + text.name + "/" + text.name).c_str(), repaintOnly, text.text,
            text.text)
            ->Unit(benchmark::kMicrosecond);
    for (const OperandText &text : texts)
        benchmark::RegisterBenchmark((std::string("PutText/") + text.name).c_str(), putText,
                                     text.text)
            ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("ErrorBox/30000Chars", errorBox)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Button1Click/Overflowing/Overflowing/WithErrorBox",
                                 clickWithErrorBox, 1, texts[0].text, texts[0].text, false)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Button1Click/Overflowing/Overflowing/UpToErrorBox",
                                 clickWithErrorBox, 1, texts[0].text, texts[0].text, true)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    app.shutDown();
    return 0;
}
