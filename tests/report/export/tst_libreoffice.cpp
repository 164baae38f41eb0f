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
                          const QString& outDir);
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

    exportAndConvert({ExportFormat::Rtf, ExportFormat::Odt}, QStringLiteral("pdf"),
                     QStringLiteral("documents"));
    // Comma-separated, quoted, UTF-8 (76), the first line included.
    exportAndConvert({ExportFormat::Xlsx, ExportFormat::Ods},
                     QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1"),
                     QStringLiteral("spreadsheets"));
}

void TestLibreOffice::exportAndConvert(const std::vector<ExportFormat>& formats,
                                       const QString& filter, const QString& outDir)
{
    QStringList files;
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
    const std::vector<QStringList> pages = pageWords(pdf);
    QCOMPARE(pages.size(), m_pdfPages.size());
    for (size_t p = 0; p < pages.size(); ++p) {
        const QString where = QStringLiteral("page %1").arg(p + 1);
        QVERIFY2(pages[p] == m_pdfPages[p],
                 qPrintable(where + QLatin1String(":\n") + pages[p].join(' ') +
                            QLatin1String("\nPDF:\n") + m_pdfPages[p].join(' ')));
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
