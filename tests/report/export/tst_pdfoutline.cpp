// The PDF export's bookmarks, read back by qpdf (structure and outline) and pdftotext (text).

#include "apperror.h"
#include "exporter.h"
#include "externaltools.h"
#include "pdfoutline.h"
#include "reportengine.h"
#include "samplereport.h"
#include "tmpfsmount.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using report::ExportFormat;
using report::OutlineEntry;
using report::PreparedReport;

// The macro specialises a template in the global namespace, so it has to stand outside the
// anonymous one. It lets the outline travel as a test data column and come back through QFETCH.
Q_DECLARE_METATYPE(std::vector<report::OutlineEntry>)

namespace {

// Seven rows at three to a page fill pages of 3, 3 and 1, so the valid page indexes are 0 to 2.
// The outlines in the test data and the "page beyond the last" row depend on this.
constexpr int sampleRows = 7;
constexpr int rowsPerPage = 3; // three A4 pages
// 297 mm come to 841.89 points, but the tests compare tops within 0.01 point, so they hold only
// while the exported page is exactly 842 points high.
constexpr double a4HeightPt = 842;

// A file that cannot be opened reads as empty bytes. A check that something is absent therefore
// needs a second one that something is present.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An outline item as qpdf shows it: its title, level, page (from 1) and top (points).
struct Bookmark
{
    QString title;
    int level = 0;
    int page = 0;
    double top = 0;
};

// Walks the tree depth first and puts each item before its kids, so the flat list comes out in the
// order of the outline's entries and can be compared index by index. The nesting survives as the
// level, which grows by one per call.
void collect(const QJsonArray& items, int level, std::vector<Bookmark>& out)
{
    for (const QJsonValue& value : items) {
        const QJsonObject item = value.toObject();
        const QJsonArray dest = item.value(QLatin1String("dest")).toArray();
        // An explicit PDF destination reads page, /XYZ, left, top, zoom, so the top is element 3.
        // A shorter array gives -1, which matches none of the expected tops.
        out.push_back({item.value(QLatin1String("title")).toString(), level,
                       item.value(QLatin1String("destpageposfrom1")).toInt(),
                       dest.size() > 3 ? dest[3].toDouble() : -1});
        collect(item.value(QLatin1String("kids")).toArray(), level + 1, out);
    }
}

// A failing qpdf leaves a warning in the test log and the parsing goes on. Output that is not JSON
// ends as an empty list, which the callers' size comparison then reports.
std::vector<Bookmark> bookmarks(const QString& path)
{
    const auto json = externaltools::run("qpdf", {"--json", "--json-key=outlines", path});
    if (json.exitCode != 0)
        qWarning() << json.err;
    std::vector<Bookmark> out;
    collect(QJsonDocument::fromJson(json.out).object().value(QLatin1String("outlines")).toArray(),
            0, out);
    return out;
}

QString pdfText(const QString& path)
{
    return QString::fromUtf8(externaltools::run("pdftotext", {"-enc", "UTF-8", path, "-"}).out);
}

} // namespace

class TestPdfOutline : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void bookmarksFollowTheOutline_data();
    void bookmarksFollowTheOutline();
    void groupHeadersBecomeBookmarks();
    void reportWithoutGroupsHasNoOutline();
    void fullDiskKeepsTheOldFile();
    void unexpectedStructureIsRefused_data();
    void unexpectedStructureIsRefused();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestPdfOutline::init()
{
    // Qt Test calls init() before each test function and each data row, so every row starts in an
    // empty directory. Assigning the new one destroys the previous one together with its files.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestPdfOutline::bookmarksFollowTheOutline_data()
{
    using Outline = std::vector<OutlineEntry>;
    QTest::addColumn<Outline>("outline");
    // The levels qpdf should show for the outline's entries, in order.
    QTest::addColumn<QList<int>>("levels");

    // An entry is its text, the page counted from 0, the distance from the page's top in
    // millimetres and the nesting level. qpdf counts pages from 1, hence the + 1 in the
    // comparison.
    QTest::newRow("one per page") << Outline{{QStringLiteral("КТ 101 А123ВС"), 0, 40.0, 0},
                                             {QStringLiteral("КТ 102 В456ОР"), 1, 20.0, 0},
                                             {QStringLiteral("КТ 103 Е789КХ"), 2, 100.0, 0}}
                                  << QList<int>{0, 0, 0};
    QTest::newRow("two on a page")
        << Outline{{QStringLiteral("КТ 1"), 0, 30.0, 0}, {QStringLiteral("КТ 2"), 0, 150.0, 0}}
        << QList<int>{0, 0};
    // The second group starts on the same page as the last item of the first, so the nesting has
    // to come from the levels and not from the page breaks.
    QTest::newRow("nested") << Outline{{QStringLiteral("Группа Север"), 0, 20.0, 0},
                                       {QStringLiteral("КТ 1"), 0, 30.0, 1},
                                       {QStringLiteral("КТ 2"), 1, 20.0, 1},
                                       {QStringLiteral("Группа Юг"), 1, 200.0, 0},
                                       {QStringLiteral("КТ 3"), 2, 20.0, 1}}
                            << QList<int>{0, 1, 1, 0, 1};
    // A level that skips one nests under the nearest item above it.
    QTest::newRow("level skipped") << Outline{{QStringLiteral("A"), 0, 20.0, 0},
                                              {QStringLiteral("B"), 0, 40.0, 2},
                                              {QStringLiteral("C"), 0, 60.0, 1}}
                                   << QList<int>{0, 1, 1};
    // Parentheses and the backslash have a meaning of their own inside a PDF literal string. The
    // emoji lies beyond the 16-bit range, so in UTF-16 it takes a surrogate pair.
    QTest::newRow("characters a PDF string escapes")
        << Outline{{QStringLiteral("(скобки) \\ \"кавычки\" <>"), 0, 20.0, 0},
                   {QStringLiteral("Ёж 😀"), 1, 20.0, 0}}
        << QList<int>{0, 0};
}

// Each outline entry becomes a bookmark with its title, nesting, page and place, and the file
// stays a sound PDF whose text reads as without bookmarks.
void TestPdfOutline::bookmarksFollowTheOutline()
{
    QFETCH(std::vector<OutlineEntry>, outline);
    QFETCH(QList<int>, levels);
    REQUIRE_TOOL("qpdf");
    REQUIRE_TOOL("pdftotext");

    PreparedReport plain = sample::makeReport(sampleRows, rowsPerPage);
    // Both files come from one prepared report and differ in the outline alone, so a difference
    // between their texts can only come from adding the bookmarks.
    PreparedReport marked = plain;
    marked.outline = outline;
    const QString plainPath = m_dir->filePath("plain.pdf");
    const QString path = m_dir->filePath("marked.pdf");
    report::exportReport(plain, ExportFormat::Pdf, plainPath);
    report::exportReport(marked, ExportFormat::Pdf, path);

    // qpdf exits with 0 only when it has neither errors nor warnings, so a file it had to repair
    // while reading fails here too.
    const auto check = externaltools::run("qpdf", {"--check", path});
    QVERIFY2(check.exitCode == 0, check.out + check.err);

    const std::vector<Bookmark> found = bookmarks(path);
    QCOMPARE(int(found.size()), int(outline.size()));
    for (std::size_t i = 0; i < outline.size(); ++i) {
        QCOMPARE(found[i].title, outline[i].text);
        QCOMPARE(found[i].level, levels[int(i)]);
        QCOMPARE(found[i].page, outline[i].page + 1);
        // PDF measures upwards from the bottom of the page, the outline downwards from its top. An
        // entry at 40 mm is 40 * 72 / 25.4 = 113.39 points down, so its bookmark's top is 842 -
        // 113.39 = 728.61.
        QVERIFY(qAbs(found[i].top - (a4HeightPt - outline[i].yMm * 72 / 25.4)) < 0.01);
    }

    // The document opens with its bookmarks shown.
    QVERIFY(readAll(path).contains("/PageMode /UseOutlines"));
    QCOMPARE(pdfText(path), pdfText(plainPath));
}

// A report laid out by the engine: each group's header is a bookmark at the header's place.
void TestPdfOutline::groupHeadersBecomeBookmarks()
{
    REQUIRE_TOOL("qpdf");
    report::DataSet data;
    data.userName = QStringLiteral("DBDataset");
    data.columns = QStringList{"Kt", "N"};
    for (int k = 0; k < 4; ++k)
        for (int n = 0; n < 12; ++n)
            data.rows.push_back({QStringLiteral("А%1ВС").arg(k + 101), n});
    const auto text = [](const QString& expression, double height) {
        report::ReportObject object(report::TextData{});
        object.rectMm = QRectF(0, 0, 80, height);
        object.as<report::TextData>().text = expression;
        return object;
    };
    report::ReportTemplate templ;
    report::Band header;
    header.kind = report::BandKind::GroupHeader;
    header.name = QStringLiteral("GroupHeader1");
    // The rows come ordered by Kt, twelve for each of four values, so the condition changes value
    // at rows 12, 24 and 36 and the report gets four groups.
    header.condition = QStringLiteral("DBDataset.\"Kt\"");
    header.heightMm = 8;
    header.objects.push_back(text(QStringLiteral("КТ [DBDataset.\"Kt\"]"), 8));
    templ.bands.push_back(header);
    report::Band rows;
    rows.kind = report::BandKind::MasterData;
    rows.name = QStringLiteral("MasterData1");
    rows.dataSet = QStringLiteral("DBDataset");
    rows.heightMm = 10;
    rows.objects.push_back(text(QStringLiteral("[DBDataset.\"N\"]"), 10));
    templ.bands.push_back(rows);
    report::Report groups;
    groups.addDataSet(&data);
    groups.setReportTemplate(templ);
    QVERIFY(groups.prepareReport());
    const PreparedReport& prepared = groups.prepared();
    QCOMPARE(prepared.outline.size(), std::size_t(4));
    // Four headers of 8 mm and 48 rows of 10 mm need 512 mm, more than one A4 page holds, so some
    // bookmarks must point past the first page.
    QVERIFY(prepared.pages.size() > 1);

    const QString path = m_dir->filePath("groups.pdf");
    report::exportReport(prepared, ExportFormat::Pdf, path);
    const auto check = externaltools::run("qpdf", {"--check", path});
    QVERIFY2(check.exitCode == 0, check.out + check.err);
    const std::vector<Bookmark> found = bookmarks(path);
    QCOMPARE(int(found.size()), 4);
    for (std::size_t i = 0; i < found.size(); ++i) {
        const OutlineEntry& entry = prepared.outline[i];
        QCOMPARE(found[i].title, QStringLiteral("КТ А%1ВС").arg(i + 101));
        QCOMPARE(found[i].page, entry.page + 1);
        QVERIFY(qAbs(found[i].top - (a4HeightPt - entry.yMm * 72 / 25.4)) < 0.01);
    }
}

void TestPdfOutline::reportWithoutGroupsHasNoOutline()
{
    REQUIRE_TOOL("qpdf");
    const QString path = m_dir->filePath("report.pdf");
    report::exportReport(sample::makeReport(sampleRows, rowsPerPage), ExportFormat::Pdf, path);
    const QByteArray bytes = readAll(path);
    QVERIFY(!bytes.contains("/Outlines"));
    // A PDF extended by an incremental update carries one startxref per section, so a single one
    // shows that nothing was appended. It also shows that the file was read, which the check above
    // would not notice on empty bytes.
    QCOMPARE(bytes.count("startxref"), 1);
    QVERIFY(bookmarks(path).empty());
}

void TestPdfOutline::fullDiskKeepsTheOldFile()
{
    TmpfsMount disk;
    REQUIRE_TMPFS(disk);
    const QString path = disk.filePath("report.pdf");
    {
        // The inner block closes the file, so its bytes are on the disk before fill() takes the
        // remaining space. In the other order the old report itself might not fit.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old report");
    }
    QVERIFY(disk.fill());
    PreparedReport marked = sample::makeReport(sampleRows, rowsPerPage);
    marked.outline = {{QStringLiteral("КТ 1"), 0, 20.0, 0}};
    QVERIFY_THROWS_EXCEPTION(AppError, report::exportReport(marked, ExportFormat::Pdf, path));
    QCOMPARE(readAll(path), QByteArray("old report"));
}

// Each row replaces one piece of a good PDF by another or, with both left empty, keeps the PDF as
// it is and asks for a page that does not exist.
void TestPdfOutline::unexpectedStructureIsRefused_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<int>("page");

    QTest::newRow("page beyond the last") << QByteArray() << QByteArray() << 3;
    QTest::newRow("negative page") << QByteArray() << QByteArray() << -1;
    // This replacement and the next two keep the length, so the byte offsets in the file still
    // hold and the changed keyword is the only thing wrong with it.
    QTest::newRow("no startxref") << QByteArray("startxref") << QByteArray("startxrex") << 0;
    QTest::newRow("cross-reference stream")
        << QByteArray("\nxref\n") << QByteArray("\nxreg\n") << 0;
    QTest::newRow("catalog not found") << QByteArray("/Root ") << QByteArray("/Rooo ") << 0;
    // The line break in the pattern keeps it from matching the real /Pages node, so only the leaf
    // pages are turned into tree nodes.
    QTest::newRow("nested page tree")
        << QByteArray("/Type /Page\n") << QByteArray("/Type /Pages\n") << 0;
    QTest::newRow("outline already there")
        << QByteArray("/Type /Catalog") << QByteArray("/Type /Catalog /Outlines 1 0 R") << 0;
}

// A file the outline cannot be added to safely is left without one, never patched blindly.
void TestPdfOutline::unexpectedStructureIsRefused()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(int, page);

    const QString path = m_dir->filePath("report.pdf");
    report::exportReport(sample::makeReport(sampleRows, rowsPerPage), ExportFormat::Pdf, path);
    QByteArray pdf = readAll(path);
    // The untouched file must accept an outline first. Otherwise the refusal at the end could have
    // some other cause than the row's change.
    const auto once = report::pdf::withOutline(pdf, {{QStringLiteral("КТ"), 0, 800, 0}});
    QVERIFY(once);
    // The result already has an outline, so a second one is refused and not stacked on the first.
    QVERIFY(!report::pdf::withOutline(*once, {{QStringLiteral("КТ"), 0, 800, 0}}));
    if (!from.isEmpty()) {
        // A pattern that is not in the file would leave the PDF unchanged, and the row would no
        // longer test the case it is named after.
        QVERIFY2(pdf.contains(from), from.constData());
        pdf.replace(from, to);
    }
    QVERIFY(!report::pdf::withOutline(pdf, {{QStringLiteral("КТ"), page, 800, 0}}));
}

QTEST_MAIN(TestPdfOutline)
#include "tst_pdfoutline.moc"
