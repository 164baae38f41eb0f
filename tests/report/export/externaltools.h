#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// Independent readers of the exported files: Python's zip and XML modules (through
// fixtures/report-export/readexport.py) and command-line tools such as pdftotext.
namespace externaltools {

bool available(const QString& program);

struct RunResult
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
RunResult run(const QString& program, const QStringList& arguments);

// readexport.py kind path; on failure returns an empty object and sets error.
QJsonObject readExport(const QString& kind, const QString& path, QString* error);

} // namespace externaltools

// Skips the current test when a reader tool is not installed.
#define REQUIRE_TOOL(program)                                                                      \
    do {                                                                                           \
        if (!externaltools::available(program))                                                    \
            QSKIP(qPrintable(                                                                      \
                QStringLiteral("%1 is not installed; cannot read the file back").arg(program)));   \
    } while (false)
