#include "exporter.h"
#include "externaltools.h"
#include "samplereport.h"

#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>
#include <QtMath>

using report::ExportFormat;

namespace {

// The most pixels a page's picture may hold.
constexpr qint64 kMaxPixels = qint64(32) * 1024 * 1024;

} // namespace

// Picture exports of pages of every size: the picture stays within a pixel bound,
// so that a huge page costs neither gigabytes nor minutes.
class TestPagePictures : public QObject
{
    Q_OBJECT

private slots:
    void pictureSize_data();
    void pictureSize();
    void tiffHoldsEveryPage();
    void gifKeepsThePageColours();
};

void TestPagePictures::pictureSize_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::addColumn<QSizeF>("pageMm");
    QTest::addColumn<QSize>("pixels"); // empty: lowered to the bound

    QTest::newRow("A4 at 150 dpi") << ExportFormat::Png << QSizeF(210, 297) << QSize(1241, 1754);
    QTest::newRow("long strip at 150 dpi")
        << ExportFormat::Png << QSizeF(5000, 20) << QSize(29528, 119);
    QTest::newRow("5000 mm square, png") << ExportFormat::Png << QSizeF(5000, 5000) << QSize();
    QTest::newRow("5000 mm square, gif") << ExportFormat::Gif << QSizeF(5000, 5000) << QSize();
    QTest::newRow("wide and tall, jpeg") << ExportFormat::Jpeg << QSizeF(5000, 1500) << QSize();
}

void TestPagePictures::pictureSize()
{
    QFETCH(ExportFormat, format);
    QFETCH(QSizeF, pageMm);
    QFETCH(QSize, pixels);

    report::PreparedReport prepared;
    prepared.pages.emplace_back();
    report::PreparedPage& page = prepared.pages.back();
    page.widthMm = pageMm.width();
    page.heightMm = pageMm.height();
    page.items.push_back(sample::textItem(QRectF(10, 10, 100, 10), sample::title(),
                                          report::BandKind::ReportTitle, 0));

    QTemporaryDir dir;
    const QString path = dir.filePath("page." + report::exportFormatInfo(format).extension);
    report::exportReport(prepared, format, path);

    const QSize size = QImageReader(path).size();
    QVERIFY(size.isValid());
    if (!pixels.isEmpty()) {
        QCOMPARE(size, pixels);
        return;
    }
    const qint64 count = qint64(size.width()) * size.height();
    QVERIFY2(count <= kMaxPixels, qPrintable(QString::number(count)));
    QVERIFY2(count > kMaxPixels * 99 / 100, qPrintable(QString::number(count)));
    // The page's proportions are kept.
    QVERIFY(std::abs(size.width() / double(size.height()) - pageMm.width() / pageMm.height()) <
            0.01);
}

// One TIFF file with a directory per page, in order, each page at 150 dpi.
void TestPagePictures::tiffHoldsEveryPage()
{
    REQUIRE_AVAILABLE(QImageReader::supportedImageFormats().contains("tiff"),
                      "a Qt image reader for TIFF");
    // Three pages of rising width, so that a page out of order shows.
    report::PreparedReport prepared = sample::makeReport(45, 20);
    QCOMPARE(prepared.pages.size(), size_t(3));
    const std::vector<double> widths = {100, 150, 200};
    for (size_t p = 0; p < 3; ++p)
        prepared.pages[p].widthMm = widths[p];

    QTemporaryDir dir;
    const QString path = dir.filePath("report.tiff");
    std::vector<int> progress;
    report::exportReport(prepared, ExportFormat::Tiff, path,
                         [&](int done, int) { progress.push_back(done); });
    QCOMPARE(progress, std::vector<int>({1, 2, 3}));
    QVERIFY(!QFile::exists(report::exportPagePath(path, 2)));

    QImageReader reader(path);
    QCOMPARE(reader.imageCount(), 3);
    for (int p = 0; p < 3; ++p) {
        QVERIFY(reader.jumpToImage(p));
        const QImage page = reader.read();
        QVERIFY2(!page.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(page.size(), QSize(qCeil(widths[size_t(p)] / 25.4 * 150), 1754));
        // The column header's text is painted on every page; the corner stays white.
        int dark = 0;
        for (int y = 0; y < page.height() / 4; ++y)
            for (int x = 0; x < page.width(); ++x)
                dark += qGray(page.pixel(x, y)) < 100;
        QVERIFY2(dark > 100, qPrintable(QStringLiteral("page %1 is blank").arg(p + 1)));
        QVERIFY(qGray(page.pixel(1, 1)) > 200);
    }

    REQUIRE_TOOL("tiffinfo");
    const auto info = externaltools::run("tiffinfo", {path});
    QCOMPARE(info.exitCode, 0);
    const QString text = QString::fromLatin1(info.out);
    QCOMPARE(text.count("TIFF Directory at offset"), 3);
    QVERIFY2(text.contains("Page Number: 2-3"), qPrintable(text));
    QVERIFY2(text.contains("LZW"), qPrintable(text));
}

// A page of more than 256 colours (a picture of thousands beside a group header's fill):
// the GIF keeps the fill's own colour instead of the nearest of a fixed colour cube.
void TestPagePictures::gifKeepsThePageColours()
{
    report::PreparedReport prepared;
    prepared.pages.emplace_back();
    report::PreparedPage& page = prepared.pages.back();
    report::PreparedItem fill = sample::textItem(QRectF(10, 10, 150, 20), sample::title(),
                                                 report::BandKind::GroupHeader, 0);
    fill.fill = QColor(0xdd, 0xe8, 0xf4);
    page.items.push_back(fill);
    QImage spectrum(128, 128, QImage::Format_RGB32);
    for (int y = 0; y < spectrum.height(); ++y)
        for (int x = 0; x < spectrum.width(); ++x)
            spectrum.setPixel(x, y, qRgb(x * 2, y * 2, (x + y) % 256));
    report::PreparedItem picture;
    picture.kind = report::PreparedItem::Kind::Picture;
    picture.rectMm = QRectF(10, 40, 60, 60);
    picture.picture = spectrum;
    page.items.push_back(picture);

    QTemporaryDir dir;
    const QString path = dir.filePath("page.gif");
    report::exportReport(prepared, ExportFormat::Gif, path);
    const QImage gif(path);
    QVERIFY(!gif.isNull());
    // Inside the fill, below its text: 12 mm from the left, 28 mm from the top, at 150 dpi.
    const QPoint inFill(qRound(12 / 25.4 * 150), qRound(28 / 25.4 * 150));
    QCOMPARE(QColor(gif.pixel(inFill)).name(), QStringLiteral("#dde8f4"));
    QCOMPARE(QColor(gif.pixel(1, 1)).name(), QStringLiteral("#ffffff"));
}

QTEST_MAIN(TestPagePictures)
#include "tst_pagepictures.moc"
