/*
 * Runs outside programs to their end and turns the JSON that readexport.py prints into an object,
 * so that exported files can be checked by readers independent of the exporter.
 */
#include "externaltools.h"

#include <QJsonDocument>
#include <QProcess>

namespace externaltools {

RunResult run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    RunResult result;
    // On this path exitCode keeps its initial -1, so a caller that checks for 0 also catches a
    // missing program or one that runs over a minute.
    if (!process.waitForStarted(10000) || !process.waitForFinished(60000)) {
        result.err = process.errorString().toUtf8();
        return result;
    }
    // After a crash the exit code has no meaning, so it becomes -1 too.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QJsonObject readExport(const QString& kind, const QString& path, QString* error)
{
    const RunResult r =
        run(QStringLiteral("python3"),
            {QStringLiteral(MOBILEKT_FIXTURES "/report-export/readexport.py"), kind, path});
    if (r.exitCode != 0) {
        *error = QString::fromUtf8(r.err);
        return {};
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(r.out, &parseError);
    // On success error is left untouched, so a caller passes an empty string and tests it
    // afterwards.
    if (!doc.isObject()) {
        *error = parseError.errorString();
        return {};
    }
    return doc.object();
}

} // namespace externaltools
