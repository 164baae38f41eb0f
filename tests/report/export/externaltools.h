#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "requiretool.h"

// Independent readers of the exported files: Python's zip and XML modules (through
// fixtures/report-export/readexport.py) and command-line tools such as pdftotext.
namespace externaltools {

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
