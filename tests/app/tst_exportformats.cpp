// Every row of the format table, with the program's map writers registered, writes a
// non-empty file that a reader of its kind takes.

#include "apperror.h"
#include "exporter.h"
#include "externaltools.h"
#include "meetingreport.h"
#include "samplereport.h"

#include <QFile>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using report::ExportFormat;
using report::ExportFormatInfo;
using report::ExportKind;

namespace {

// A file that cannot be opened gives the same empty array as a file with nothing in it, so the
// caller's one check for empty bytes catches both.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The name of the document element, empty when the file is not well-formed XML.
QString xmlRoot(const QByteArray& bytes)
{
    QXmlStreamReader xml(bytes);
    QString root;
    // Reads on to the end even after the root is found, so that a mistake later in the file still
    // sets hasError and empties the result. Nested elements start after the root, and the isEmpty
    // test keeps them from replacing its name.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && root.isEmpty())
            root = xml.name().toString();
    }
    return xml.hasError() ? QString() : root;
}

} // namespace

class TestExportFormats : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before the data functions and the rows, so the map writers are in place when a
    // row exports to a map format.
    void initTestCase() { registerMeetingMapWriters(); }
    void everyFormatWritesWhatItsReaderTakes_data();
    void everyFormatWritesWhatItsReaderTakes();
};

void TestExportFormats::everyFormatWritesWhatItsReaderTakes_data()
{
    QTest::addColumn<ExportFormat>("format");
    // The rows come from the table itself, so a format added there is tested without a change
    // here.
    for (const ExportFormatInfo& info : report::exportFormats())
        QTest::newRow(qPrintable(info.key)) << info.format;
}

void TestExportFormats::everyFormatWritesWhatItsReaderTakes()
{
    QFETCH(ExportFormat, format);
    const ExportFormatInfo& info = report::exportFormatInfo(format);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("report.") + info.extension);
    // One place in three columns: 501 at 55.75, 37.6. The options hold only its address, so it has
    // to outlive the export call.
    const report::DataSet places{
        kResultDataSetName,
        {QStringLiteral("SernumKT"), QStringLiteral("PlaceLat"), QStringLiteral("PlaceLon")},
        {{QVariant(501), QVariant(55.75), QVariant(37.6)}}};
    report::ExportOptions options;
    options.dataSet = &places;
    report::exportReport(sample::makeReport(3), format, path, options);
    const QByteArray bytes = readAll(path);
    QVERIFY2(!bytes.isEmpty(), qPrintable(path));

    // By format, without a default: a format added to the table needs its reader here.
    switch (format) {
    case ExportFormat::Pdf:
        QVERIFY(bytes.startsWith("%PDF-"));
        break;
    case ExportFormat::Html:
        QVERIFY(bytes.contains("<html") && bytes.contains("</html>"));
        break;
    case ExportFormat::Xlsx:
    case ExportFormat::Ods:
    case ExportFormat::Odt: {
        REQUIRE_TOOL("unzip");
        // These formats are zip packages. With -t unzip checks each entry against its checksum
        // without extracting it, and exits with 0 only when it finds no error.
        const auto r = externaltools::run(QStringLiteral("unzip"), {QStringLiteral("-tq"), path});
        QVERIFY2(r.exitCode == 0, r.out.constData());
        break;
    }
    case ExportFormat::Rtf:
        QVERIFY(bytes.startsWith("{\\rtf1"));
        break;
    case ExportFormat::Csv:
        // The UTF-8 byte order mark.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(bytes.contains(';'));
        break;
    case ExportFormat::Txt:
        QVERIFY(QString::fromUtf8(bytes).contains(sample::title()));
        break;
    case ExportFormat::Xml:
        QCOMPARE(xmlRoot(bytes), QStringLiteral("Workbook"));
        break;
    case ExportFormat::Png:
    case ExportFormat::Jpeg:
    case ExportFormat::Bmp:
    case ExportFormat::Tiff:
    case ExportFormat::Gif: {
        QImageReader reader(path);
        // The table's key is compared with Qt's own format names, here and on the detected format
        // below, so it has to be spelled as Qt spells them.
        REQUIRE_AVAILABLE(QImageReader::supportedImageFormats().contains(info.key.toLatin1()),
                          QStringLiteral("a Qt image reader for %1").arg(info.key));
        QCOMPARE(reader.format(), info.key.toLatin1());
        QVERIFY2(!reader.read().isNull(), qPrintable(reader.errorString()));
        break;
    }
    case ExportFormat::GeoJson: {
        QJsonParseError error;
        const QJsonDocument json = QJsonDocument::fromJson(bytes, &error);
        // The parser's result comes first, so that broken JSON fails with its reason and not with
        // a missing type.
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        QCOMPARE(json.object().value(QStringLiteral("type")).toString(),
                 QStringLiteral("FeatureCollection"));
        break;
    }
    case ExportFormat::Kml:
        QCOMPARE(xmlRoot(bytes), QStringLiteral("kml"));
        break;
    }

    // The kinds by what they are read from: only a map needs the data set.
    switch (info.kind) {
    case ExportKind::Geo:
        // Without options there is no data set, and the export has to throw. The second path
        // leaves the file written above alone.
        QVERIFY_THROWS_EXCEPTION(AppError, report::exportReport(sample::makeReport(3), format,
                                                                path + QStringLiteral(".2")));
        break;
    case ExportKind::Page:
    case ExportKind::Table:
    case ExportKind::Picture:
        break;
    }
}

QTEST_MAIN(TestExportFormats)
#include "tst_exportformats.moc"
