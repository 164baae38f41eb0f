#pragma once

#include <QProcess>
#include <QSignalSpy>
#include <QString>
#include <QStringList>

struct BatchResult
{
    int exitCode = -1;
    QByteArray out;
    QString errors;
};

// Runs mobilekt-batch on a fleet directory; it starts the bundled dispatcher itself unless
// one is on the bus already. The event loop runs meanwhile, so that a dispatcher served by
// the test answers.
inline const QString kSmallFleet = QStringLiteral(MOBILEKT_FIXTURES "/fleet/small");

inline BatchResult
runBatch(const QStringList& arguments, const QString& standardOutput = {},
         const QString& fleet = kSmallFleet,
         QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
{
    QProcess batch;
    environment.insert(QStringLiteral("KALVATREK_FLEET"), fleet);
    batch.setProcessEnvironment(environment);
    if (!standardOutput.isEmpty())
        batch.setStandardOutputFile(standardOutput);
    QSignalSpy finished(&batch, &QProcess::finished);
    batch.start(QStringLiteral(MOBILEKT_PROGRAM_DIR "/mobilekt-batch"), arguments);
    if (!finished.wait(120000))
        return {};
    return {batch.exitCode(), batch.readAllStandardOutput(),
            QString::fromUtf8(batch.readAllStandardError())};
}

// The day of the fixture tracks.
inline const QStringList kDay = {QStringLiteral("--begin"), QStringLiteral("05.03.2024 00:00:00"),
                                 QStringLiteral("--end"), QStringLiteral("06.03.2024 00:00:00")};
