#include "datetimetext.h"
#include "sampleresults.h"

#include <QtTest>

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
};

QTEST_MAIN(TestSampleResults)
#include "tst_sampleresults.moc"
