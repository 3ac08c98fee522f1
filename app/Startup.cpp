#include "app/Startup.h"

#include "app/ErrorReporting.h"
#include "app/FloatEnvironment.h"
#include "app/Resources.h"
#include "app/Title.h"
#include "gui/Application.h"
#include "gui/Form.h"
#include "gui/Hints.h"
#include "gui/RegionalSettings.h"
#include "locale/UserLocale.h"
#include "windows/Unit1.h"
#include "windows/Unit2.h"
#include "windows/Unit3.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QSocketNotifier>
#include <QStyle>
#include <QTranslator>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <unistd.h>

void injectFault(const char *step)
{
#ifdef ARIF_FAULT_INJECTION
    const char *wanted = std::getenv("ARIF_INJECT_FAULT");
    if (wanted != nullptr && std::strcmp(wanted, step) == 0)
        throw std::runtime_error(std::string("Injected failure at ") + step);
#else
    (void)step;
#endif
}

namespace {

// The address of a piece of our code relative to the start of the module that holds it.
std::uintptr_t moduleOffset(const void *code)
{
    Dl_info info{};
    if (dladdr(code, &info) != 0 && info.dli_fbase != nullptr)
        return reinterpret_cast<std::uintptr_t>(code)
            - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    return reinterpret_cast<std::uintptr_t>(code);
}

// SIGTERM and SIGINT end the program through the normal shut-down, from the event loop.
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(g_signalPipe[1], &byte, 1);
}

void watchTerminationSignals(gui::Application *app)
{
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [app] {
        char buffer[16];
        while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        app->requestTermination();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// Without a display Qt would abort; say so in one line and end instead.
void onQtMessageBeforeDisplay(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "arifmometr: cannot open the display: %s\n",
                     message.section(QLatin1Char('\n'), 0, 0).toLocal8Bit().constData());
        std::fflush(stderr);
        ::_exit(217);
    }
}

bool displayConfigured()
{
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && *platform != '\0')
        return true;
    const char *display = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    return (display != nullptr && *display != '\0') || (wayland != nullptr && *wayland != '\0');
}

void prepareToolkit()
{
    // Positions, sizes and font heights are pixels, whatever the system font: they are never
    // laid out again. The desktop's own scale factor (QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS,
    // Xft.dpi on X11, the compositor's scale on Wayland) still applies, uniformly, to every
    // window, font and picture; at 1 a pixel is a pixel of the screen.
    // The windows name a face of another desktop; this free face comes closest in widths.
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    // Every window's base font, made the toolkit's default too: the controls are laid out once,
    // in the face they show, and the toolkit's own default face is never looked up or loaded.
    QFont base(QFont::substitute(QStringLiteral("MS Sans Serif")));
    base.setPixelSize(11);
    QApplication::setFont(base);
}

// The toolkit draws into true-colour images only: on a display of 8 bits per pixel (a palette
// display) its first paint would crash. Such a display is refused before any window exists.
constexpr int kLeastDrawableDepth = 15;

bool displayDrawable(int &depth)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    depth = screen != nullptr ? screen->depth() : 0;
    return screen == nullptr || depth >= kLeastDrawableDepth;
}

QIcon mainIcon()
{
    QIcon icon = programIcon();
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_DesktopIcon);
    return icon;
}

void createWindows(gui::Application *app)
{
    injectFault("Form1");
    app->createForm<TForm1>();
    injectFault("Form2");
    app->createForm<TForm2>();
    injectFault("Form3");
    app->createForm<TForm3>();
}

void showMainWindow(gui::Application *app, InitialWindowState state)
{
    gui::Form *main = app->mainForm();
    switch (state) {
    case InitialWindowState::Maximized:
        main->setWindowState(Qt::WindowMaximized);
        main->show();
        break;
    case InitialWindowState::MinimizedNoActivate:
        main->setAttribute(Qt::WA_ShowWithoutActivating);
        main->showMinimized();
        break;
    case InitialWindowState::Normal: main->show(); break;
    }
    injectFault("show");
}

}  // namespace

void loadToolkitTranslations(const QLocale &locale)
{
    auto *translator = new QTranslator(qApp);
    if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

int runProgram(int &argc, char **argv, const StartupOptions &options)
{
    // The program takes no command-line arguments: the toolkit is shown the program's name
    // alone, so that none of its own options (-style, -stylesheet, -reverse, -platform, ...)
    // acts on it. Its environment variables still apply. (These outlive the toolkit, which
    // keeps them.)
    char fallbackName[] = "arifmometr";
    int toolkitArgc = 1;
    char *toolkitArgv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : fallbackName, nullptr};
    std::unique_ptr<QApplication> ownToolkit;
    std::unique_ptr<gui::Application> app;
    InitialWindowState state = InitialWindowState::Normal;

    // Steps 1 to 4: a failure here is a runtime error.
    try {
        arif::establishArithmeticEnvironment();
        injectFault("environment");
        state = options.initialState;
        gui::RegionalSettings::setSeparator(arif::userLocaleSeparator());
        injectFault("locale");

        if (QApplication::instance() == nullptr) {
            if (!displayConfigured()) {
                std::fprintf(stderr,
                             "arifmometr: cannot open the display: "
                             "neither DISPLAY nor WAYLAND_DISPLAY is set\n");
                return 217;
            }
            prepareToolkit();
            initProgramResources();
            const QtMessageHandler previous = qInstallMessageHandler(onQtMessageBeforeDisplay);
            ownToolkit = std::make_unique<QApplication>(toolkitArgc, toolkitArgv);
            qInstallMessageHandler(previous);
            loadToolkitTranslations();
        } else {
            prepareToolkit();
            initProgramResources();
        }
        if (int depth = 0; !displayDrawable(depth)) {
            // No box can be drawn here either: the runtime error goes to standard error.
            std::fprintf(
                stderr,
                "arifmometr: cannot draw on this display: it has %d bits per pixel, "
                "at least %d are needed; %s\n",
                depth, kLeastDrawableDepth,
                runtimeErrorText(217, moduleOffset(reinterpret_cast<const void *>(&runProgram)))
                    .toLocal8Bit()
                    .constData());
            return 217;
        }
        QGuiApplication::setDesktopFileName(QStringLiteral("io.github.arifmometr.Arifmometr"));
        app = std::make_unique<gui::Application>(applicationTitleFor(options.executablePath),
                                                 mainIcon());
        app->setFailureReporter(ReportFailure);
        app->onSettingsChanged = [] {
            gui::RegionalSettings::setSeparator(arif::userLocaleSeparator());
        };
        app->setHintsEnabled(true);
        injectFault("application");
    } catch (const std::exception &) {
        // The modules started so far are shut down first; the box needs only the toolkit,
        // which is started for it if the failure came before it.
        app.reset();
        const std::uintptr_t address = moduleOffset(reinterpret_cast<const void *>(&runProgram));
        if (QApplication::instance() == nullptr && displayConfigured()) {
            const QtMessageHandler previous = qInstallMessageHandler(onQtMessageBeforeDisplay);
            ownToolkit = std::make_unique<QApplication>(toolkitArgc, toolkitArgv);
            qInstallMessageHandler(previous);
        }
        if (QApplication::instance() != nullptr)
            showRuntimeErrorBox(217, address);
        else
            std::fprintf(stderr, "arifmometr: %s\n",
                         runtimeErrorText(217, address).toLocal8Bit().constData());
        return 217;
    }

    // Steps 5 and 6: a failure here goes to the last-resort box.
    try {
        createWindows(app.get());
        showMainWindow(app.get(), state);
    } catch (const std::exception &failure) {
        showLastResortBox(failure, moduleOffset(reinterpret_cast<const void *>(&createWindows)));
        app.reset();
        return 1;
    }

    watchTerminationSignals(app.get());
    if (!app->terminated())
        QApplication::exec();
    app->shutDown();
    app.reset();
    return 0;
}
