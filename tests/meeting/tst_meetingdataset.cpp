// The meeting data set as the report engine sees it: a map that names no columns draws the
// meetings as one naming the meeting fields does, and its legend names them as meetings.

#include "mapitems.h"
#include "meetingdataset.h"
#include "pagepainter.h"
#include "reportengine.h"
#include "sampleresults.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

using namespace report;

namespace {

// Checks that a map object without field names finds its columns through the roles the meeting
// data set declares, by comparing painted pictures. mapTemplate() builds a small report with one
// map in its summary band, and draw() prepares it, paints its first page and collects the markers
// and legend texts. The tests call draw() with and without names on the same data set, which has
// to outlive the call because the report is given its address.
ReportTemplate mapTemplate(const MapFields& fields)
{
    ReportTemplate templ;
    templ.page = PageSettings{170, 120, false, 0, 0, 0, 0};
    Band data;
    data.kind = BandKind::MasterData;
    data.heightMm = 0.1;
    data.dataSet = kResultDataSetName;
    ReportObject map(MapData{fields, 0.2});
    map.name = QStringLiteral("Map1");
    map.rectMm = QRectF(10, 10, 150, 100);
    Band summary;
    summary.kind = BandKind::ReportSummary;
    summary.heightMm = 115;
    summary.objects = {map};
    templ.bands = {data, summary};
    return templ;
}

struct Drawn
{
    QImage image;
    int markers = 0;
    QStringList legend = {}; // the legend's texts, top to bottom
};

Drawn draw(const MapFields& fields, const DataSet& dataSet)
{
    Report report;
    report.setReportTemplate(mapTemplate(fields));
    report.addDataSet(&dataSet);
    report.prepareReport();
    const PreparedPage& page = report.prepared().pages.front();
    // 1700 by 1200 pixels is the page of 170 by 120 mm at ten pixels per millimetre, the scale
    // passed to paintPage.
    Drawn drawn{QImage(1700, 1200, QImage::Format_RGB32)};
    drawn.image.fill(Qt::white);
    QPainter painter(&drawn.image);
    paintPage(painter, page, 10.0);
    drawn.markers = mapitems::placesShown(mapitems::mapSymbols(page));
    // Legend texts are found by position: a text item belongs to the legend when its rectangle
    // lies inside a legend box. Texts that begin with a digit are skipped, and the rest are
    // expected to be non-empty.
    for (const PreparedItem& box : mapitems::legendBoxes(page))
        for (const PreparedItem& item : page.items)
            if (item.kind == PreparedItem::Kind::Text && box.rectMm.contains(item.rectMm) &&
                !item.text.front().isDigit())
                drawn.legend << item.text;
    return drawn;
}

} // namespace

class TestMeetingDataSet : public QObject
{
    Q_OBJECT

private slots:
    void mapWithoutNamesDrawsTheMeetingFields()
    {
        ResultRows rows = sampleResults().rows;
        // Counted before the rows are moved into the data set.
        const int count = int(rows.rows.size());
        appendPlaceFields(rows);
        const DataSet dataSet = meetingDataSet(std::move(rows));
        const MapFields named{kResultDataSetName,   kPlaceLatField,    kPlaceLonField,
                              kCheckpointPathField, kVisitorPathField, kVisitorNumberColumn};
        const Drawn byName = draw(named, dataSet);
        QCOMPARE(byName.markers, count);
        // The legend speaks of meetings and of the two vehicles' tracks.
        QCOMPARE(byName.legend.front(), QStringLiteral("Встреча, № строки таблицы"));
        QVERIFY(byName.legend.contains(QStringLiteral("Трек КТ")));
        QVERIFY(byName.legend.contains(QStringLiteral("Трек посетителя")));
        // Both pictures must agree pixel for pixel, so symbols, tracks and legend are covered at
        // once.
        QCOMPARE(draw(MapFields(), dataSet).image, byName.image);
    }

    // Without appendPlaceFields the rows have no place or path columns. The roles then resolve to
    // empty names, and a map without names draws no marker.
    void rowsWithoutPlacesDeclareNoPlace()
    {
        const DataSet dataSet = meetingDataSet(sampleResults().rows);
        QVERIFY(dataSet.column(FieldRole::PlaceLatitude).isEmpty());
        QVERIFY(dataSet.column(FieldRole::FirstPath).isEmpty());
        QCOMPARE(draw(MapFields(), dataSet).markers, 0);
    }
};

QTEST_MAIN(TestMeetingDataSet)
#include "tst_meetingdataset.moc"
