/*
 * Packs lists of files with ZipWriter and has outside programs read the archive, so that a mistake
 * in the format cannot be hidden by a reader that shares it. readBack_data supplies the lists;
 * readBack adds the entries in order, saves the finished archive to a temporary folder and
 * compares what python3 reports, entry by entry, before unzip tests the same file.
 */
#include "externaltools.h"
#include "zipwriter.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using report::ZipWriter;

namespace {

// The arguments of one addFile call, kept to be compared with what is read back.
struct Entry
{
    QString name;
    QByteArray data;
    ZipWriter::Method method;
};

} // namespace

Q_DECLARE_METATYPE(std::vector<Entry>)

class TestZipWriter : public QObject
{
    Q_OBJECT

private slots:
    void readBack_data();
    void readBack();
};

void TestZipWriter::readBack_data()
{
    QTest::addColumn<std::vector<Entry>>("entries");

    const auto deflated = ZipWriter::Method::Deflated;
    const auto stored = ZipWriter::Method::Stored;
    // Random bytes hardly shrink under deflate, so this covers compressed data about as long as
    // its input. The fixed seed gives the same bytes on each run, which makes a failure
    // repeatable.
    QByteArray random(300 * 1024, '\0');
    QRandomGenerator gen(42);
    for (char& c : random)
        c = static_cast<char>(gen.bounded(256));
    // 23 bytes repeated 50000 times, 1150000 in all: the opposite case, which shrinks a great
    // deal.
    const QByteArray repetitive = QByteArray("<row><c>1001</c></row>\n").repeated(50000);

    QTest::newRow("no entries") << std::vector<Entry>{};
    QTest::newRow("one stored") << std::vector<Entry>{{"mimetype", "application/x-test", stored}};
    QTest::newRow("one deflated") << std::vector<Entry>{{"content.xml", "<a>hello</a>", deflated}};
    QTest::newRow("empty files") << std::vector<Entry>{{"empty-deflated", {}, deflated},
                                                       {"empty-stored", {}, stored}};
    QTest::newRow("large and incompressible")
        << std::vector<Entry>{{"mimetype", "x", stored},
                              {"xl/worksheets/sheet1.xml", repetitive, deflated},
                              {"random.bin", random, deflated},
                              {"random-stored.bin", random, stored}};
    QTest::newRow("cyrillic name") << std::vector<Entry>{
        {QStringLiteral("папка/отчёт.xml"), QStringLiteral("Ёж").toUtf8(), deflated}};
}

void TestZipWriter::readBack()
{
    QFETCH(std::vector<Entry>, entries);
    REQUIRE_TOOL(QStringLiteral("python3"));

    ZipWriter zip;
    for (const Entry& e : entries)
        zip.addFile(e.name, e.data, e.method);
    const QByteArray archive = zip.finish();

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("test.zip"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(archive), archive.size());
    // Closing flushes the buffered data; before that the outside programs could see a shorter
    // file.
    file.close();

    QString error;
    const QJsonObject read = externaltools::readExport(QStringLiteral("zip"), path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QJsonArray readEntries = read.value(QStringLiteral("entries")).toArray();
    QCOMPARE(readEntries.size(), static_cast<qsizetype>(entries.size()));
    for (qsizetype i = 0; i < readEntries.size(); ++i) {
        const QJsonObject r = readEntries.at(i).toObject();
        const Entry& e = entries[static_cast<size_t>(i)];
        QCOMPARE(r.value(QStringLiteral("name")).toString(), e.name);
        // ZIP method codes: 0 is stored, 8 is deflated.
        QCOMPARE(r.value(QStringLiteral("method")).toInt(),
                 e.method == ZipWriter::Method::Stored ? 0 : 8);
        QCOMPARE(r.value(QStringLiteral("size")).toInteger(), e.data.size());
        // JSON cannot carry raw bytes, so hashes are compared. toHex writes lower-case digits, and
        // the reader has to do the same.
        QCOMPARE(r.value(QStringLiteral("sha256")).toString().toLatin1(),
                 QCryptographicHash::hash(e.data, QCryptographicHash::Sha256).toHex());
    }

    // Info-ZIP's own check.
    REQUIRE_TOOL(QStringLiteral("unzip"));
    // unzip returns a non-zero code for an archive without entries, so that case rests on the
    // python3 check alone.
    if (!entries.empty()) {
        const auto r = externaltools::run(QStringLiteral("unzip"), {QStringLiteral("-tq"), path});
        QVERIFY2(r.exitCode == 0, r.out.constData());
    }
}

QTEST_GUILESS_MAIN(TestZipWriter)
#include "tst_zipwriter.moc"
