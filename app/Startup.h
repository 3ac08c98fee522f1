#pragma once
// The program's frame: start-up in its fixed order, the event loop, and shut-down.
//
//  1. the arithmetic environment;   2. the initial window state the launcher asked for;
//  3. the regional number settings;  4. the application object (title, icon, hints on);
//  5. Form1, Form2, Form3, hidden;   6. the main window shown;   7. the loop, then shut-down.
//
// A failure in steps 1-4 ends the program with the runtime-error box and exit code 217; one in
// steps 5-6 with the last-resort box and exit code 1. A normal end returns 0.
#include <QByteArray>
#include <QLocale>

enum class InitialWindowState { Normal, Maximized, MinimizedNoActivate };

struct StartupOptions {
    QByteArray executablePath;
    InitialWindowState initialState = InitialWindowState::Normal;
};

int runProgram(int &argc, char **argv, const StartupOptions &options);

// The toolkit's own texts (the entry boxes' context menu, the scroll bars' menu) in the
// locale's language, from the toolkit's translations where they are installed.
void loadToolkitTranslations(const QLocale &locale = QLocale());

// Where the start-up steps may be made to fail, in builds made for testing only.
void injectFault(const char *step);
