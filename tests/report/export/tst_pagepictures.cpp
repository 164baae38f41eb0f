#include "exporter.h"
#include "samplereport.h"

#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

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

QTEST_MAIN(TestPagePictures)
#include "tst_pagepictures.moc"
