#pragma once

#include <QStandardPaths>
#include <QString>
#include <QTest>

// Tests that read results back with an outside program (pdftotext, python3, unzip,
// identify ...) or a Qt image plugin that build.sh installs. When it is missing a local
// run skips the test, while a run with CI=true fails it: there a missing package is a
// fault of the set-up, not a reason to pass.
namespace requiretool {

inline bool underCi()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

inline bool hasProgram(const QString& program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

} // namespace requiretool

// Skips (locally) or fails (CI=true) the current test unless `available` holds.
#define REQUIRE_AVAILABLE(available, what)                                                         \
    do {                                                                                           \
        if (!(available)) {                                                                        \
            const QString missing_ = QStringLiteral("%1 is not available").arg(what);              \
            if (requiretool::underCi())                                                            \
                QFAIL(qPrintable(missing_ + QStringLiteral(" (CI=true)")));                        \
            QSKIP(qPrintable(missing_));                                                           \
        }                                                                                          \
    } while (false)

#define REQUIRE_TOOL(program) REQUIRE_AVAILABLE(requiretool::hasProgram(program), QString(program))
