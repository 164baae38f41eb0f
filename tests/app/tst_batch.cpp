#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "requiretool.h"

namespace {

struct BatchResult
{
    int exitCode = -1;
    QByteArray out;
    QString errors;
};

// Runs mobilekt-batch on the small fixture fleet; it starts the bundled dispatcher itself.
BatchResult runBatch(const QStringList& arguments)
{
    QProcess batch;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KALVATREK_FLEET"),
                       QStringLiteral(MOBILEKT_FIXTURES "/fleet/small"));
    batch.setProcessEnvironment(environment);
    batch.start(QStringLiteral(MOBILEKT_PROGRAM_DIR "/mobilekt-batch"), arguments);
    if (!batch.waitForFinished(120000))
        return {};
    return {batch.exitCode(), batch.readAllStandardOutput(),
            QString::fromUtf8(batch.readAllStandardError())};
}

const QStringList kDay = {QStringLiteral("--begin"), QStringLiteral("05.03.2024 00:00:00"),
                          QStringLiteral("--end"), QStringLiteral("06.03.2024 00:00:00")};

} // namespace

// Runs on a private session bus of its own.
class BatchTest : public QObject
{
    Q_OBJECT
private slots:
    void writesTheSortedRowsAsCsv()
    {
        const BatchResult result =
            runBatch(kDay + QStringList{"--checkpoints", "501", "--visitors", "602,601,502"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
        QFile expected(QStringLiteral(MOBILEKT_FIXTURES "/batch/small-501.csv"));
        QVERIFY(expected.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(result.out), QString::fromUtf8(expected.readAll()));
        QVERIFY(result.errors.contains(QStringLiteral("Расчет данных (1/2)")));
    }

    void selectionFileGivesTheSameRows()
    {
        QTemporaryDir dir;
        QFile selection(dir.filePath("pair.xml"));
        QVERIFY(selection.open(QIODevice::WriteOnly));
        selection.write(R"(<?xml version="1.0" standalone="yes"?>
<AppSettings xmlns="urn:any"><Settings><KT><cblKT Num="501"/></KT><Vis><cblVis Num="601"/><cblVis Num="602"/></Vis></Settings></AppSettings>)");
        selection.close();
        const QString out = dir.filePath("rows.csv");
        const BatchResult result =
            runBatch(kDay + QStringList{"--selection", selection.fileName(), "--out", out});
        QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
        QFile written(out);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QFile expected(QStringLiteral(MOBILEKT_FIXTURES "/batch/small-501.csv"));
        QVERIFY(expected.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), expected.readAll());
    }

    void failuresAreClearAndExitNonZero_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown device")
            << (kDay + QStringList{"--checkpoints", "501", "--visitors", "999"}) << "999";
        QTest::newRow("malformed begin")
            << QStringList{"--begin",       "2024-03-05", "--end",      "06.03.2024 00:00:00",
                           "--checkpoints", "501",        "--visitors", "601"}
            << "--begin";
        QTest::newRow("step of zero")
            << (kDay + QStringList{"--checkpoints", "501", "--visitors", "601", "--step", "0"})
            << "Приращение времени";
        QTest::newRow("no vehicles") << kDay << "--checkpoints";
        QTest::newRow("unknown format")
            << (kDay + QStringList{"--checkpoints", "501", "--visitors", "601", "--format", "doc",
                                   "--out", "/tmp/x"})
            << "doc";
        QTest::newRow("missing selection file")
            << (kDay + QStringList{"--selection", "/nonexistent.xml"}) << "/nonexistent.xml";
    }
    void failuresAreClearAndExitNonZero()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const BatchResult result = runBatch(arguments);
        QVERIFY(result.exitCode != 0);
        QVERIFY2(result.errors.contains(message), qPrintable(result.errors));
        QVERIFY(result.out.isEmpty());
    }

    void writesAFinishedReportInAFormat()
    {
        REQUIRE_TOOL("pdftotext");
        QTemporaryDir dir;
        const QString pdf = dir.filePath("report.pdf");
        const BatchResult result =
            runBatch(kDay + QStringList{"--checkpoints", "501", "--visitors", "601", "--format",
                                        "pdf", "--out", pdf});
        QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(60000));
        const QString content = QString::fromUtf8(text.readAllStandardOutput());
        QVERIFY2(content.contains(QStringLiteral("ОТЧЕТ ПО МОБИЛЬНЫМ КТ")), qPrintable(content));
        QVERIFY(content.contains(QStringLiteral("ЛиАЗ-5292")));
        QVERIFY(content.contains(QStringLiteral("АА601 77")));
    }
};

QTEST_GUILESS_MAIN(BatchTest)
#include "tst_batch.moc"
