#pragma once
// The application title, from the executable's path: the file name, cut at its first full
// stop, every character after the first lower-cased by the user's locale rules (any script),
// the first kept as it is. "/opt/Tools/CALC.EXE" gives "Calc", "my.calc.exe" gives "my",
// ".calc.exe" gives "". Paths of any length are used whole; the title keeps at most 255
// characters.
#include <QByteArray>
#include <QLocale>
#include <QString>

QString applicationTitleFor(const QByteArray &executablePath, const QLocale &locale = QLocale());

// The executable's path as the system reports it (/proc/self/exe).
QByteArray executablePath();
