#include "carsparams.h"
#include "daynumber.h"
#include "exporter.h"
#include "externaltools.h"
#include "meetingreport.h"
#include "reportvariables.h"
#include "resulttable.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <map>

using report::ExportFormat;

namespace {

// A demo fleet's day: 279 meetings of 8 checkpoint vehicles with 14 visitors, some 13
// landscape pages of the shipped template with its chart and cross-tab.
constexpr int kMeetings = 279;

TCarsParams vehicle(int device, const QString& group, const QString& number)
{
    return TCarsParams(device, QStringLiteral("ГАЗель Next"), number, {}, {}, {}, {}, {}, group, {},
                       {}, {});
}

QString visitorNumber(int v)
{
    return QStringLiteral("Е%1КН 77").arg(100 + v);
}

ResultRows demoRows()
{
    const double day = daynumber::fromDateAndTime(QDate(2026, 12, 14), QTime(0, 0));
    constexpr double second = 1.0 / daynumber::kSecondsPerDay;
    ResultTable table;
    int seed = 11;
    for (int made = 0; made < kMeetings; ++made) {
        seed = (seed * 31 + 17) % 1009;
        const int k = made % 8;
        const int v = seed % 14;
        const TCarsParams kt =
            vehicle(11001 + k,
                    k < 5 ? QStringLiteral("Патрульные машины") : QStringLiteral("Мобильные посты"),
                    QStringLiteral("А%1ВС 77").arg(200 + k));
        const TCarsParams vis = vehicle(12001 + v, QStringLiteral("Такси"), visitorNumber(v));
        const double start = day + (600 + made * 290 + seed % 100) * second;
        table.AddResultRow(kt, vis, start, start + (60 + seed * 7 % 1800) * second);
    }
    return table.sortedRows();
}

struct RunResult
{
    bool ok = false;
    QString error;
};

// soffice with a profile of its own, so that it neither meets a running office nor
// leaves settings behind.
// One run converts all files: the office starts once.
RunResult convert(const QStringList& files, const QString& filter, const QString& outDir,
                  const QString& profileDir)
{
    QProcess process;
    process.start(QStringLiteral("soffice"),
                  QStringList{QStringLiteral("-env:UserInstallation=file://") + profileDir,
                              QStringLiteral("--headless"), QStringLiteral("--norestore"),
                              QStringLiteral("--convert-to"), filter, QStringLiteral("--outdir"),
                              outDir} +
                      files);
    if (!process.waitForStarted(10000) || !process.waitForFinished(300000)) {
        process.kill();
        process.waitForFinished();
        return {false, QStringLiteral("soffice: ") + process.errorString()};
    }
    if (process.exitCode() != 0)
        return {false, QString::fromUtf8(process.readAllStandardError())};
    return {true, {}};
}

// The words of each page of a PDF, sorted: the same texts on the same pages, whatever
// order a reader extracts them in.
std::vector<QStringList> pageWords(const QString& pdf)
{
    const externaltools::RunResult r =
        externaltools::run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    if (r.exitCode != 0)
        return {};
    QStringList pages = QString::fromUtf8(r.out).split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    std::vector<QStringList> words;
    static const QRegularExpression space(QStringLiteral("\\s+"));
    for (const QString& page : pages) {
        QStringList w = page.split(space, Qt::SkipEmptyParts);
        w.sort();
        words.push_back(w);
    }
    return words;
}

// Every word of a PDF with how often it appears.
std::map<QString, int> wordCounts(const std::vector<QStringList>& pages)
{
    std::map<QString, int> counts;
    for (const QStringList& page : pages)
        for (const QString& word : page)
            ++counts[word];
    return counts;
}

// The share of dark pixels on a PDF's first page.
double darkShare(const QString& pdf, const QString& outPrefix)
{
    const externaltools::RunResult r =
        externaltools::run(QStringLiteral("pdftoppm"),
                           {QStringLiteral("-r"), QStringLiteral("30"), QStringLiteral("-f"),
                            QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                            QStringLiteral("-singlefile"), QStringLiteral("-png"), pdf, outPrefix});
    const QImage page(outPrefix + QStringLiteral(".png"));
    if (r.exitCode != 0 || page.isNull())
        return -1;
    qint64 dark = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            dark += qGray(page.pixel(x, y)) < 64;
    return double(dark) / (qint64(page.width()) * page.height());
}

// A page with a map as the engine lays it out: its tiles, a north arrow (a filled polyline
// measured from the map's corner), the frame.
report::PreparedReport mapReport()
{
    report::PreparedReport r;
    report::PreparedPage page;
    page.widthMm = 297;
    page.heightMm = 210;
    const QRectF area(10, 20, 277, 150);
    const auto mapItem = [&](report::PreparedItem item) {
        item.band = report::BandKind::ReportSummary;
        item.bandInstance = 0;
        item.gridKind = report::PreparedItem::GridKind::Map;
        item.grid = 0;
        page.items.push_back(item);
    };
    report::PreparedItem tiles;
    tiles.kind = report::PreparedItem::Kind::Picture;
    tiles.rectMm = area;
    tiles.picture = QImage(554, 300, QImage::Format_RGB32);
    tiles.picture.fill(QColor(230, 235, 220));
    mapItem(tiles);
    report::PreparedItem arrow;
    arrow.kind = report::PreparedItem::Kind::Polyline;
    arrow.rectMm = area;
    arrow.points << QPointF(270, 5) << QPointF(272, 10) << QPointF(270, 8) << QPointF(268, 10);
    arrow.fill = Qt::black;
    arrow.lineWidthMm = 0.1;
    mapItem(arrow);
    report::PreparedItem outline;
    outline.kind = report::PreparedItem::Kind::Rect;
    outline.rectMm = area;
    outline.frame = {true, true, true, true, 0.2, Qt::black};
    mapItem(outline);
    r.pages.push_back(page);
    return r;
}

} // namespace

// The word processor and spreadsheet exports as LibreOffice reads them: the documents
// have the PDF's pages with the same texts on each, the spreadsheets hold the data rows.
class TestLibreOffice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void documentPages_data();
    void documentPages();
    void documentTables_data();
    void documentTables();
    void mapsArePictures_data();
    void mapsArePictures();
    void spreadsheetRows_data();
    void spreadsheetRows();

private:
    QTemporaryDir m_dir;
    report::Report m_report;
    report::PreparedReport m_prepared; // the report's pages and a picture on the first
    report::DataSet m_data;
    std::vector<QStringList> m_pdfPages;

    // Exports the report in the formats, named by their keys ("rtf.rtf", ...), and
    // converts them all with filter into outDir.
    void exportAndConvert(const std::vector<ExportFormat>& formats, const QString& filter,
                          const QString& outDir, const QStringList& moreFiles = {});
    QString exported(ExportFormat format);
    QString converted(ExportFormat format, const QString& outDir, const QString& extension) const;
};

void TestLibreOffice::initTestCase()
{
    REQUIRE_TOOL("soffice");
    REQUIRE_TOOL("pdftotext");
    ResultRows rows = demoRows();
    QCOMPARE(int(rows.rows.size()), kMeetings);
    m_data = {kResultDataSetName, rows.columns, std::move(rows.rows)};
    const double begin = daynumber::fromDateAndTime(QDate(2026, 12, 14), QTime(0, 0));
    const ReportParameters parameters{
        begin, begin + 1, QStringLiteral("100"), QStringLiteral("20"), QStringLiteral("10"), 0};
    const auto prepared = prepareMeetingReport(
        m_report, m_data, QStringLiteral(MOBILEKT_TEMPLATES "/Pelorin.fr3"),
        [&parameters](const QString& name, QVariant& value) {
            reportVariable(name, parameters, value);
        },
        parameters);
    QVERIFY2(prepared.ok(), qPrintable(prepared.message()));
    QVERIFY(m_report.prepared().pages.size() >= 10);
    // A picture in the title's free corner, which the template itself does not have.
    m_prepared = m_report.prepared();
    QImage logo(120, 80, QImage::Format_RGB32);
    logo.fill(QColor(200, 40, 40));
    report::PreparedItem picture;
    picture.kind = report::PreparedItem::Kind::Picture;
    picture.rectMm = QRectF(10, 5, 24, 16);
    picture.picture = logo;
    m_prepared.pages.front().items.push_back(picture);

    m_pdfPages = pageWords(exported(ExportFormat::Pdf));
    QCOMPARE(m_pdfPages.size(), m_prepared.pages.size());

    QStringList maps;
    for (const ExportFormat format : {ExportFormat::Rtf, ExportFormat::Odt}) {
        // map-rtf.rtf and map-odt.odt: their PDFs must not share a name.
        const QString key = report::exportFormatInfo(format).key;
        maps << m_dir.filePath(QStringLiteral("map-%1.%1").arg(key));
        report::exportReport(mapReport(), format, maps.last());
    }
    exportAndConvert({ExportFormat::Rtf, ExportFormat::Odt}, QStringLiteral("pdf"),
                     QStringLiteral("documents"), maps);
    // Comma-separated, quoted, UTF-8 (76), the first line included.
    exportAndConvert({ExportFormat::Xlsx, ExportFormat::Ods},
                     QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1"),
                     QStringLiteral("spreadsheets"));
}

void TestLibreOffice::exportAndConvert(const std::vector<ExportFormat>& formats,
                                       const QString& filter, const QString& outDir,
                                       const QStringList& moreFiles)
{
    QStringList files = moreFiles;
    for (const ExportFormat format : formats)
        files << exported(format);
    const RunResult r =
        convert(files, filter, m_dir.filePath(outDir), m_dir.filePath(QStringLiteral("profile")));
    QVERIFY2(r.ok, qPrintable(r.error));
}

QString TestLibreOffice::exported(ExportFormat format)
{
    const QString key = report::exportFormatInfo(format).key;
    const QString path =
        m_dir.filePath(key + QLatin1Char('.') + report::exportFormatInfo(format).extension);
    report::exportReport(m_prepared, format, path);
    return path;
}

QString TestLibreOffice::converted(ExportFormat format, const QString& outDir,
                                   const QString& extension) const
{
    const QString out =
        QDir(m_dir.filePath(outDir))
            .filePath(report::exportFormatInfo(format).key + QLatin1Char('.') + extension);
    return QFileInfo::exists(out) ? out : QString();
}

void TestLibreOffice::documentPages_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::newRow("rtf") << ExportFormat::Rtf;
    QTest::newRow("odt") << ExportFormat::Odt;
}

void TestLibreOffice::documentPages()
{
    QFETCH(ExportFormat, format);
    const QString pdf = converted(format, QStringLiteral("documents"), QStringLiteral("pdf"));
    QVERIFY(!pdf.isEmpty());
    // The word processor breaks the pages of the flowing text itself: about as many as ours.
    const std::vector<QStringList> pages = pageWords(pdf);
    const double pdfPages = double(m_pdfPages.size());
    QVERIFY2(std::abs(double(pages.size()) - pdfPages) <= 0.1 * pdfPages,
             qPrintable(QStringLiteral("%1 pages, the PDF %2").arg(pages.size()).arg(pdfPages)));
    // Every word of every meeting row is there, as often as in our PDF.
    std::map<QString, int> rowWords;
    static const QRegularExpression space(QStringLiteral("\\s+"));
    for (const report::PreparedPage& page : m_prepared.pages)
        for (const report::PreparedItem& item : page.items)
            if (item.band == report::BandKind::MasterData && !item.repeatedBand)
                for (const QString& word : item.text.split(space, Qt::SkipEmptyParts))
                    ++rowWords[word];
    QVERIFY(!rowWords.empty());
    const std::map<QString, int> words = wordCounts(pages);
    for (const auto& [word, count] : rowWords) {
        const auto found = words.find(word);
        const int have = found == words.end() ? 0 : found->second;
        QVERIFY2(have >= count,
                 qPrintable(QStringLiteral("%1: %2 of %3").arg(word).arg(have).arg(count)));
    }
    // The template's font, with no serif fallback: every font the PDF embeds is DejaVu Sans.
    const externaltools::RunResult fonts = externaltools::run(QStringLiteral("pdffonts"), {pdf});
    QCOMPARE(fonts.exitCode, 0);
    const QStringList fontLines =
        QString::fromUtf8(fonts.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    QVERIFY(!fontLines.isEmpty());
    for (const QString& line : fontLines)
        QVERIFY2(line.contains(QLatin1String("DejaVuSans")), qPrintable(line));
    // The picture on the first page (the ODT's maps are pictures too, on their own pages).
    const externaltools::RunResult images =
        externaltools::run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    QCOMPARE(images.exitCode, 0);
    QStringList lines = QString::fromUtf8(images.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines = lines.mid(2); // the column names and a rule
    const bool onFirstPage = std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.simplified().section(QLatin1Char(' '), 0, 0) == QLatin1String("1");
    });
    QVERIFY2(onFirstPage, "no picture on the first page");
}

void TestLibreOffice::documentTables_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::newRow("rtf") << ExportFormat::Rtf;
    QTest::newRow("odt") << ExportFormat::Odt;
}

// The rows as a word processor's tables with the header row repeated, not texts placed
// in frames on the pages.
void TestLibreOffice::documentTables()
{
    QFETCH(ExportFormat, format);
    const QString path = m_dir.filePath(report::exportFormatInfo(format).key + QLatin1Char('.') +
                                        report::exportFormatInfo(format).extension);
    if (format == ExportFormat::Rtf) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray rtf = file.readAll();
        QVERIFY(rtf.count("\\trowd") > kMeetings);
        QVERIFY(rtf.contains("\\trhdr"));
        QVERIFY(!rtf.contains("\\shptxt"));
        return;
    }
    REQUIRE_TOOL("unzip");
    const externaltools::RunResult r = externaltools::run(
        QStringLiteral("unzip"), {QStringLiteral("-p"), path, QStringLiteral("content.xml")});
    QCOMPARE(r.exitCode, 0);
    const QByteArray& xml = r.out;
    QVERIFY(xml.contains("<table:table "));
    QVERIFY(xml.contains("<table:table-header-rows>"));
    QVERIFY(xml.count("<table:table-row ") > kMeetings);
    QVERIFY(!xml.contains("<draw:text-box"));
}

void TestLibreOffice::mapsArePictures_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::newRow("rtf") << ExportFormat::Rtf;
    QTest::newRow("odt") << ExportFormat::Odt;
}

// The map as its picture with a thin frame, as on the page; no filled shape over it.
void TestLibreOffice::mapsArePictures()
{
    QFETCH(ExportFormat, format);
    REQUIRE_TOOL("pdftoppm");
    const QString key = report::exportFormatInfo(format).key;
    const QString pdf = QDir(m_dir.filePath(QStringLiteral("documents")))
                            .filePath(QStringLiteral("map-%1.pdf").arg(key));
    QVERIFY2(QFileInfo::exists(pdf), qPrintable(pdf));
    const double dark = darkShare(pdf, m_dir.filePath(QStringLiteral("map-page-") + key));
    QVERIFY2(dark >= 0, "pdftoppm failed");
    QVERIFY2(dark < 0.05, qPrintable(QString::number(dark)));
}

void TestLibreOffice::spreadsheetRows_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::newRow("xlsx") << ExportFormat::Xlsx;
    QTest::newRow("ods") << ExportFormat::Ods;
}

void TestLibreOffice::spreadsheetRows()
{
    QFETCH(ExportFormat, format);
    const QString csv = converted(format, QStringLiteral("spreadsheets"), QStringLiteral("csv"));
    QVERIFY(!csv.isEmpty());
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A meeting's row is the one line that names one visitor and holds its times, in
    // whatever form the cells show them.
    static const QRegularExpression time(QStringLiteral("\\d:\\d\\d:\\d\\d"));
    static const QRegularExpression visitor(QStringLiteral("Е1\\d\\dКН 77"));
    int dataRows = 0;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.contains(time) && line.count(visitor) == 1)
            ++dataRows;
    }
    QCOMPARE(dataRows, kMeetings);
}

QTEST_MAIN(TestLibreOffice)
#include "tst_libreoffice.moc"
