#include "datetimetext.h"
#include "sampleresults.h"

#include <QtTest>
#include <cmath>

// The designer's sample rows are rows of a result table: its columns, its order, its texts,
// and visits inside the sample period.
class TestSampleResults : public QObject
{
    Q_OBJECT

private slots:
    void rowsAreThoseOfAResultTable()
    {
        const SampleResults sample = sampleResults();
        QCOMPARE(sample.rows.columns, ResultTable::columnNames());
        QCOMPARE(sample.rows.rows.size(), size_t(30));
        for (const QString& column :
             {sample.groupColumn, sample.categoryColumn, sample.crossColumn})
            QVERIFY2(sample.rows.columns.contains(column), qPrintable(column));
        QVERIFY(sample.periodStart < sample.periodEnd);
        const int start = int(sample.rows.columns.indexOf(QStringLiteral("StartTime")));
        for (const QVariantList& row : sample.rows.rows) {
            QCOMPARE(row.size(), sample.rows.columns.size());
            QVERIFY(!row.at(start).toString().isEmpty());
        }
        QCOMPARE(sample.rows.rows.front().at(start).toString().left(10),
                 dateTimeText(sample.periodStart).left(10));
    }

    // A map drawn from the sample shows each visit where its checkpoint vehicle was.
    void visitsHavePlacesOnTheirTracks()
    {
        const SampleResults sample = sampleResults();
        QCOMPARE(sample.rows.places.size(), sample.rows.rows.size());
        for (const MeetingPlace& place : sample.rows.places) {
            QVERIFY(place.startDay < place.endDay);
            QVERIFY(place.minDistanceDay > place.startDay && place.minDistanceDay < place.endDay);
            QVERIFY(place.minDistanceMetres > 0 && place.minDistanceMetres < 100);
            QCOMPARE(place.checkpointPath.front(),
                     QPointF(place.checkpointStart.lon, place.checkpointStart.lat));
            QCOMPARE(place.visitorPath.back(), QPointF(place.visitorEnd.lon, place.visitorEnd.lat));
            // The place lies on the checkpoint vehicle's piece of track.
            QVERIFY(place.place.lon > place.checkpointStart.lon &&
                    place.place.lon < place.checkpointEnd.lon);
            const double visitorLat = (place.visitorPath[2].y() - place.place.lat) * 111195.0;
            QVERIFY2(std::abs(visitorLat - place.minDistanceMetres) < 0.01,
                     qPrintable(QString::number(visitorLat)));
        }
    }
};

QTEST_MAIN(TestSampleResults)
#include "tst_sampleresults.moc"
