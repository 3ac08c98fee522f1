#pragma once
// How a failure reaches the user. ReportFailure shows one failure in the error box: its
// message (with a full stop appended when the last character's code is above that of the full
// stop), captioned with the application title, with a stop icon and one OK button; every
// other window of the program takes no input meanwhile and activation and focus come back
// afterwards. Failures that escape start-up get the last-resort box or the runtime-error box.
#include <QString>

#include <cstdint>
#include <exception>

// The error box's text for a failure message.
QString failureBoxText(const QString &message);

void ReportFailure(const std::exception &failure);

// "Exception <kind> in module <module> at <address>.\n<message><full stop>\n", cut to 1023
// characters.
QString lastResortText(const QString &kind, const QString &module, std::uintptr_t address,
                       const QString &message);
// "Runtime error <number, right-aligned in three places> at <address>".
QString runtimeErrorText(int number, std::uintptr_t address);

void showLastResortBox(const std::exception &failure, std::uintptr_t address);
void showRuntimeErrorBox(int number, std::uintptr_t address);

// The name of a failure's kind, for the last-resort box.
QString failureKindName(const std::exception &failure);
