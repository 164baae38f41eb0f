#include "batchrun.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

// A visitor whose model is the text under test. csv: the field in both CSV files; shown: the
// text in the text report and on stderr. The report takes a carriage return for a line break,
// in every format: there the report's own field and first line.
struct TextCase
{
    const char* tag;
    int device;
    QString model;
    QString csv;
    QString shown;
    std::optional<QString> reportCsv = {};
    std::optional<QString> reportShown = {};
};

QString around(char16_t control)
{
    return QStringLiteral("a") + QChar(control) + QStringLiteral("b");
}

const std::vector<TextCase>& textCases()
{
    static const std::vector<TextCase> cases = {
        {"formula", 1, "=1+1", "'=1+1", "=1+1"},
        {"plus", 2, "+7", "'+7", "+7"},
        {"minus", 3, "-x", "'-x", "-x"},
        {"at", 4, "@a", "'@a", "@a"},
        {"leading tab", 5, "\tx", "'\tx", "\tx"},
        {"leading carriage return", 6, "\rx", "'\\x0Dx", "\\x0Dx", "\"\nx\"", ""},
        {"escape", 7, around(0x1b) + "[2J", "a\\x1Bb[2J", "a\\x1Bb[2J"},
        {"bell", 8, around(0x07), "a\\x07b", "a\\x07b"},
        {"vertical tab", 9, around(0x0b), "a\\x0Bb", "a\\x0Bb"},
        {"form feed", 10, around(0x0c), "a\\x0Cb", "a\\x0Cb"},
        {"nul in the middle", 11, around(0x00), "a\\x00b", "a\\x00b"},
        {"delete", 12, around(0x7f), "a\\x7Fb", "a\\x7Fb"},
        {"eight-bit control sequence introducer", 13, around(0x9b), "a\\x9Bb", "a\\x9Bb"},
        {"tab and quote inside", 14, "a\tb\"c", "\"a\tb\"\"c\"", "a\tb\"c"},
        {"negative device, Cyrillic", -5, "Икарус 280", "Икарус 280", "Икарус 280"},
    };
    return cases;
}

// The fixture tracks of 501 and 601 moved west of Greenwich: the same meeting, with negative
// longitudes.
QByteArray westernTrack(const QString& fixture)
{
    QFile file(QStringLiteral(MOBILEKT_FIXTURES "/fleet/small/tracks/") + fixture);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().replace(",37.", ",-37.");
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// The checkpoint vehicle 501 and, in a group whose name starts like a formula and whose file
// holds a NUL, a visitor for each case, all meeting 501 once.
bool writeFleet(const QString& directory)
{
    if (!QDir(directory).mkpath(QStringLiteral("tracks")))
        return false;
    const QByteArray visitorTrack = westernTrack(QStringLiteral("601.csv"));
    QJsonArray visitors;
    for (const TextCase& text : textCases()) {
        visitors.append(QJsonObject{{"device", text.device},
                                    {"model", text.model},
                                    {"number", QStringLiteral("Н%1").arg(text.device)}});
        if (!writeFile(QStringLiteral("%1/tracks/%2.csv").arg(directory).arg(text.device),
                       visitorTrack))
            return false;
    }
    const QJsonObject checkpoint{{"device", 501}, {"model", "Лада"}, {"number", "А501"}};
    const QJsonArray groups{
        QJsonObject{{"name", "Контроль"}, {"file", "k.grp"}, {"vehicles", QJsonArray{checkpoint}}},
        QJsonObject{{"name", "@Гости"},
                    {"file", QStringLiteral("g") + QChar(0) + QStringLiteral(".grp")},
                    {"vehicles", visitors}}};
    return writeFile(directory + QStringLiteral("/tracks/501.csv"),
                     westernTrack(QStringLiteral("501.csv"))) &&
           writeFile(directory + QStringLiteral("/fleet.json"),
                     QJsonDocument(QJsonObject{{"groups", groups}}).toJson());
}

QString visitorList()
{
    QStringList devices;
    for (const TextCase& text : textCases())
        devices << QString::number(text.device);
    return devices.join(QLatin1Char(','));
}

} // namespace

// Vehicle texts from the fleet through the batch's plain-text outputs: the rows' CSV, the
// report's CSV and text, and the progress on stderr. Runs on a private session bus of its own,
// so that the dispatcher the batch starts serves this test's fleet.
class BatchTextsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    BatchResult m_rows;
    QString m_reportCsv;
    QString m_reportText;

    QString readOutput(const QString& format)
    {
        const QString path = m_dir.filePath(QStringLiteral("report.") + format);
        const BatchResult result =
            runBatch(kDay + QStringList{"--checkpoints", "501", "--visitors", visitorList(),
                                        "--format", format, "--out", path},
                     {}, m_dir.filePath(QStringLiteral("fleet")));
        QFile file(path);
        if (result.exitCode != 0 || !file.open(QIODevice::ReadOnly))
            return QStringLiteral("failed: ") + result.errors;
        return QString::fromUtf8(file.readAll());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(writeFleet(m_dir.filePath(QStringLiteral("fleet"))));
        m_rows = runBatch(kDay + QStringList{"--checkpoints", "501", "--visitors", visitorList(),
                                             "--with-places"},
                          {}, m_dir.filePath(QStringLiteral("fleet")));
        QVERIFY2(m_rows.exitCode == 0, qPrintable(m_rows.errors));
        m_reportCsv = readOutput(QStringLiteral("csv"));
        m_reportText = readOutput(QStringLiteral("txt"));
    }

    void textsInEveryOutput_data()
    {
        QTest::addColumn<int>("device");
        QTest::addColumn<QString>("csv");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("reportCsv");
        QTest::addColumn<QString>("reportShown");
        for (const TextCase& text : textCases())
            QTest::newRow(text.tag)
                << text.device << text.csv << text.shown << text.reportCsv.value_or(text.csv)
                << text.reportShown.value_or(text.shown);
    }
    void textsInEveryOutput()
    {
        QFETCH(int, device);
        QFETCH(QString, csv);
        QFETCH(QString, shown);
        QFETCH(QString, reportCsv);
        QFETCH(QString, reportShown);
        const QString number = QStringLiteral("Н%1").arg(device);

        // Device numbers and places are numbers, times are times: written as they are.
        const QString row =
            QStringLiteral("501;%1;Контроль;'@Гости;Лада;%2;А501;%3;05.03.2024 08:01:30;"
                           "05.03.2024 08:04:40;0 сут. 00:03:10;55.7495000;-37.6200000;"
                           "55.7506667;-37.6200000;55.7500000;-37.6212250;55.7500000;"
                           "-37.6215333;18.8;05.03.2024 08:02:00;55.7500000;-37.6200000\n")
                .arg(device)
                .arg(csv, number);
        QVERIFY2(QString::fromUtf8(m_rows.out).contains(row), qPrintable(m_rows.out));

        // The report's data row: line number, device, group, model, number, times.
        const QString cells =
            QStringLiteral(";%1;'@Гости;%2;%3;").arg(device).arg(reportCsv, number);
        QVERIFY2(m_reportCsv.contains(cells), qPrintable(m_reportCsv));

        const QRegularExpression line(QStringLiteral(" %1 +@Гости +%2 +%3 ")
                                          .arg(device)
                                          .arg(QRegularExpression::escape(reportShown), number));
        QVERIFY2(m_reportText.contains(line), qPrintable(m_reportText));

        // Each vehicle's fetch has its line; the pairs' lines come a few a second.
        const QString progress = QStringLiteral("Запрос данных по %1 - %2\n").arg(shown, number);
        QVERIFY2(m_rows.errors.contains(progress), qPrintable(m_rows.errors));
    }

    // Nothing but the outputs' own tabs, line breaks and page breaks reaches them raw.
    void noControlCharacterIsLeftRaw_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("allowed");
        QTest::newRow("rows") << QString::fromUtf8(m_rows.out) << QStringLiteral("\t\n");
        QTest::newRow("stderr") << m_rows.errors << QStringLiteral("\t\n");
        QTest::newRow("report csv") << m_reportCsv << QStringLiteral("\t\r\n");
        QTest::newRow("report text") << m_reportText << QStringLiteral("\t\n\f");
    }
    void noControlCharacterIsLeftRaw()
    {
        QFETCH(QString, output);
        QFETCH(QString, allowed);
        for (const QChar c : output) {
            const bool control = c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f);
            if (control && !allowed.contains(c))
                QFAIL(qPrintable(QStringLiteral("U+%1 written raw")
                                     .arg(unsigned(c.unicode()), 4, 16, QLatin1Char('0'))));
        }
    }
};

QTEST_GUILESS_MAIN(BatchTextsTest)
#include "tst_batch_texts.moc"
