#pragma once
// The program's three windows made as the program makes them, with every failure it reports
// collected in a list instead of shown in an error box.
#include "gui/Application.h"
#include "gui/RegionalSettings.h"
#include "windows/Unit1.h"
#include "windows/Unit2.h"
#include "windows/Unit3.h"

#include <QStringList>

#include <memory>

inline std::unique_ptr<gui::Application> makeProgram(QStringList &failures)
{
    gui::RegionalSettings::setSeparator(arif::DecimalSeparator());
    auto app = std::make_unique<gui::Application>(QStringLiteral("arifmometr"), QIcon());
    app->setFailureReporter(
        [&failures](const std::exception &f) { failures << QString::fromUtf8(f.what()); });
    app->createForm<TForm1>();
    app->createForm<TForm2>();
    app->createForm<TForm3>();
    failures.clear();
    Unit1Variables = arif::Evaluation();
    return app;
}
