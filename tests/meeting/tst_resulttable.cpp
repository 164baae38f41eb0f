/*
 * Checks how meetings become rows of a result table: the texts written, the sort order, the fields
 * added later and the rows dropped for being short. Most tests hand vehicles and day numbers to
 * AddResultRow and read rows back through sortedRows; the length filter goes through takeSorted
 * and toResultRows instead. addComputedFields and appendPlaceFields then add columns behind the
 * table's own eleven, so the tests find values by position from either end. Slots with a _data
 * partner run once for each row that partner declares.
 */
#include "carsparams.h"
#include "datetimetext.h"
#include "daynumber.h"
#include "reportvariables.h"
#include "resulttable.h"

#include <QPolygonF>
#include <QTest>
#include <cmath>
#include <limits>

namespace {

// H writes hours without a leading zero, so 9:05 is one character shorter than 10:00. The sort
// tests depend on this, because start times are ordered as text.
const DateTimeFormats kDayFirst{QStringLiteral("dd.MM.yyyy"), QStringLiteral("H:mm:ss")};
const DateTimeFormats kMonthFirst{QStringLiteral("M/d/yy"), QStringLiteral("h:mm:ss AP")};

// Gives a day number whose fraction is the time of day. Adding n / 86400.0 to it therefore moves
// the moment by n seconds, which is how the tests build lengths.
double day(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return daynumber::fromDateAndTime(QDate(y, mo, d), QTime(h, mi, s));
}

// Only the fields that reach a result row are filled. The group comes first after the device here,
// but ninth in the constructor, so the order of the arguments below matters.
TCarsParams car(int device, const QString& group = QStringLiteral("Group"),
                const QString& model = QStringLiteral("Model"),
                const QString& number = QStringLiteral("Number"))
{
    return TCarsParams(device, model, number, {}, {}, {}, {}, {}, group, {}, {}, {});
}

// Reads cells through toString, so a device number is compared as text: 1 comes back as "1". The
// index must exist in each row, since at() does not check it in release builds.
QStringList column(const ResultRows& rows, int c)
{
    QStringList values;
    for (const QVariantList& row : rows.rows)
        values << row.at(c).toString();
    return values;
}

} // namespace

// QTest can hold the formats in a data column and QFETCH can read them back only when the type is
// known to the meta-type system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(DateTimeFormats)

class TestResultTable : public QObject
{
    Q_OBJECT

private slots:

    void zoneLeftOut_data();
    void zoneLeftOut();
    void texts_data();
    void texts();
    void unreadableLengthLeavesSecondsEmpty();
    void sortedRead_data();
    void sortedRead();
    void placeFields();
    void shorterMeetingsLeftOut_data();
    void shorterMeetingsLeftOut();
    void valuesStoredUnchanged();
    void tablesDoNotShareRows();
};

void TestResultTable::zoneLeftOut_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected");

    // A zone at the end takes the space before it along, so no trailing blank is left in the
    // times.
    QTest::newRow("zone after the time") << "HH:mm:ss t"
                                         << "HH:mm:ss";
    QTest::newRow("long zone name after AP") << "h:mm:ss AP tttt"
                                             << "h:mm:ss AP";
    // With nothing before the zone, it is the space after it that has to go.
    QTest::newRow("zone before the time") << "t HH:mm"
                                          << "HH:mm";
    // Of the two spaces around the zone just one may go, or the minutes and seconds would run
    // together.
    QTest::newRow("zone between fields") << "HH:mm tt ss"
                                         << "HH:mm ss";
    // Letters in quotes are literal text, so the t of 'at' stays while the bare t at the end is
    // removed.
    QTest::newRow("quoted t kept") << "HH'h'mm 'at' ss t"
                                   << "HH'h'mm 'at' ss";
    QTest::newRow("no zone") << "H:mm:ss"
                             << "H:mm:ss";
}

void TestResultTable::zoneLeftOut()
{
    QFETCH(QString, format);
    QFETCH(QString, expected);
    QCOMPARE(withoutTimeZone(format), expected);
}

void TestResultTable::texts_data()
{
    QTest::addColumn<DateTimeFormats>("formats");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    QTest::addColumn<QStringList>("expected"); // StartTime, EndTime, DiffTime
    QTest::addColumn<qint64>("seconds");       // the computed DiffSeconds

    const double morning = day(2010, 3, 2, 8, 0, 0);
    // 150 s is 2 min 30 s. DiffTime writes whole days first and then the rest of the length in the
    // table's time format.
    QTest::newRow("day first") << kDayFirst << morning << morning + 150 / 86400.0
                               << QStringList{"02.03.2010 8:00:00", "02.03.2010 8:02:30",
                                              "0 сут. 0:02:30"}
                               << qint64(150);
    // From 13:05 to 16:05 on the next day is 27 h: one whole day and 3 h, or 86400 + 10800 = 97200
    // s. The 3 h are written like a time of day, hence the AM.
    QTest::newRow("month first, 12-hour clock")
        << kMonthFirst << day(2010, 3, 2, 13, 5, 0) << day(2010, 3, 3, 16, 5, 0)
        << QStringList{"3/2/10 1:05:00 PM", "3/3/10 4:05:00 PM", "1 сут. 3:00:00 AM"}
        << qint64(97200);
    // A 12-hour clock writes hour 0 as 12. Reading the text back must give 30 min, 1800 s; taking
    // the 12 as hours would give 45000 s.
    QTest::newRow("12-hour clock, under an hour: 12:30:00 AM is half an hour")
        << kMonthFirst << day(2010, 3, 2, 13, 5, 0) << day(2010, 3, 2, 13, 35, 0)
        << QStringList{"3/2/10 1:05:00 PM", "3/2/10 1:35:00 PM", "0 сут. 12:30:00 AM"}
        << qint64(1800);
    // A moment exactly at midnight is written without a time, while the length keeps its clock
    // part even when it is short.
    QTest::newRow("start at midnight: date only")
        << kDayFirst << day(2010, 2, 15) << day(2010, 2, 15, 0, 0, 10)
        << QStringList{"15.02.2010", "15.02.2010 0:00:10", "0 сут. 0:00:10"} << qint64(10);
    // Grid times are sums of day fractions: 150 s may come out a hair short of it.
    const double begin = day(2010, 2, 5, 10, 17, 0) + 0.1 / 86400.0;
    // Steps 5 and 20 of a 10 s grid lie 50 s and 200 s after 10:17:00.1. The texts drop the tenth,
    // giving 10:17:50 and 10:20:20, and the length must be 150 s, not 149.
    const double start = begin + 5.0 * 10 / 86400.0;
    const double end = begin + 20.0 * 10 / 86400.0;
    QTest::newRow("floating error does not lose a second")
        << kDayFirst << start << end
        << QStringList{"05.02.2010 10:17:50", "05.02.2010 10:20:20", "0 сут. 0:02:30"}
        << qint64(150);
    // A meeting seen at a single moment is still a row, and its computed length is a real 0 rather
    // than an empty value.
    QTest::newRow("zero length") << kDayFirst << morning << morning
                                 << QStringList{"02.03.2010 8:00:00", "02.03.2010 8:00:00",
                                                "0 сут. 0:00:00"}
                                 << qint64(0);
}

// Checks two steps in turn: the texts the table writes, then the seconds computed from them. Both
// use the same formats, because the second step has to parse what the first one wrote.
void TestResultTable::texts()
{
    QFETCH(DateTimeFormats, formats);
    QFETCH(double, start);
    QFETCH(double, end);
    QFETCH(QStringList, expected);
    QFETCH(qint64, seconds);

    ResultTable table(formats);
    const TCarsParams kt = car(1), vis = car(2);
    table.AddResultRow(kt, vis, start, end);
    ResultRows rows = table.sortedRows();
    QCOMPARE(rows.rows.size(), std::size_t(1));
    // Columns 0 to 7 describe the two vehicles, so mid(8) leaves just StartTime, EndTime and
    // DiffTime.
    QCOMPARE(rows.rows[0].mid(8), QVariantList(expected.begin(), expected.end()));

    // The report's DiffSeconds is what DiffTime shows, read back in the table's formats.
    addComputedFields(rows, formats);
    // Computed fields must follow the table's own columns without disturbing them, as other code
    // finds those by position or name.
    QCOMPARE(rows.columns.mid(ResultTable::columnNames().size()), computedFieldNames());
    QCOMPARE(rows.rows[0].last(), QVariant(seconds));
}

// A length that cannot be read must give a null value, which a report can tell from the 0 of a
// meeting without duration.
void TestResultTable::unreadableLengthLeavesSecondsEmpty()
{
    ResultRows rows;
    rows.columns = ResultTable::columnNames();
    // Each text breaks another part: the day count is absent, the day count is no number, or the
    // clock part is no time.
    for (const QString& diff : {QStringLiteral("0:02:30"), QStringLiteral("x сут. 0:02:30"),
                                QStringLiteral("0 сут. later")}) {
        rows.rows.push_back(QVariantList(rows.columns.size(), QString()));
        // DiffTime is the last of the table's own columns, index 10. After addComputedFields the
        // last cell is the computed one, so the check below names the text through at(10).
        rows.rows.back().last() = diff;
    }
    addComputedFields(rows, kDayFirst);
    for (const QVariantList& row : rows.rows)
        QVERIFY2(row.last().isNull(), qPrintable(row.at(10).toString()));
}

// Rows are ordered by checkpoint device, then visitor device, then the start time as displayed.
// The last key is text, so its order depends on the formats and need not follow the calendar.
void TestResultTable::sortedRead_data()
{
    QTest::addColumn<DateTimeFormats>("formats");
    QTest::addColumn<QList<int>>("kt");
    QTest::addColumn<QList<int>>("vis");
    QTest::addColumn<QList<double>>("starts");
    QTest::addColumn<QStringList>("expected"); // "kt/vis start"

    const double t = day(2010, 2, 15, 9, 5, 0);
    // Compared as text, 12 would come before 5 and 30 before 7. All starts are equal, so the
    // device numbers alone decide.
    QTest::newRow("device numbers as numbers")
        << kDayFirst << QList<int>{12, 5, 12, 5} << QList<int>{7, 7, 3, 30}
        << QList<double>{t, t, t, t} << QStringList{"5/7", "5/30", "12/3", "12/7"};
    // "02.03.2010" sorts before "15.02.2010" because the first character 0 is less than 1,
    // although the March day is later.
    QTest::newRow("day-first dates as text: 2 March before 15 February")
        << kDayFirst << QList<int>{1, 1} << QList<int>{2, 2}
        << QList<double>{day(2010, 2, 15, 9), day(2010, 3, 2, 9)}
        << QStringList{"1/2 02.03.2010 9:00:00", "1/2 15.02.2010 9:00:00"};
    QTest::newRow("hours without leading zero: 10:00:00 before 9:05:00")
        << kDayFirst << QList<int>{1, 1} << QList<int>{2, 2}
        << QList<double>{t, day(2010, 2, 15, 10)}
        << QStringList{"1/2 15.02.2010 10:00:00", "1/2 15.02.2010 9:05:00"};
    // The first characters 1, 2 and 3 decide, so December comes before February and March.
    QTest::newRow("month first") << kMonthFirst << QList<int>{1, 1, 1} << QList<int>{2, 2, 2}
                                 << QList<double>{day(2010, 2, 15, 9), day(2010, 12, 1, 9),
                                                  day(2010, 3, 2, 21)}
                                 << QStringList{"1/2 12/1/10 9:00:00 AM", "1/2 2/15/10 9:00:00 AM",
                                                "1/2 3/2/10 9:00:00 PM"};
}

void TestResultTable::sortedRead()
{
    QFETCH(DateTimeFormats, formats);
    QFETCH(QList<int>, kt);
    QFETCH(QList<int>, vis);
    QFETCH(QList<double>, starts);
    QFETCH(QStringList, expected);

    ResultTable table(formats);
    for (int i = 0; i < kt.size(); ++i) {
        MeetingPlace place;
        place.startDay = starts[i];
        // The distance serves as a tag holding the input index. After sorting it leads back to the
        // devices the place was added with, which shows whether rows and places were moved
        // together.
        place.minDistanceMetres = i; // which row it came with
        table.AddResultRow(car(kt[i]), car(vis[i]), starts[i], starts[i] + 0.01, place);
    }
    const ResultRows rows = table.sortedRows();
    QCOMPARE(rows.places.size(), rows.rows.size());
    QStringList got;
    for (std::size_t r = 0; r < rows.rows.size(); ++r) {
        const QVariantList& row = rows.rows[r];
        // Each place stays with its row through the sorting.
        const int added = int(rows.places[r].minDistanceMetres);
        QCOMPARE(row.at(0).toInt(), kt[added]);
        QCOMPARE(row.at(1).toInt(), vis[added]);
        // The start text in the row and the day number in its place must describe the same moment,
        // or a map and the table would disagree.
        QCOMPARE(row.at(8).toString(), dateTimeText(rows.places[r].startDay, formats));
        const QString pair = row.at(0).toString() + QLatin1Char('/') + row.at(1).toString();
        // Only expectations containing a space include the start time; the others compare just the
        // device pair. The first entry decides for the whole list, so a data row must not mix the
        // two kinds or be empty.
        got << (expected.first().contains(QLatin1Char(' '))
                    ? pair + QLatin1Char(' ') + row.at(8).toString()
                    : pair);
    }
    QCOMPARE(got, expected);
}

void TestResultTable::valuesStoredUnchanged()
{
    ResultTable table(kDayFirst);
    // Apostrophes and outer spaces must come back exactly as given, neither doubled, escaped nor
    // trimmed. The devices cover a negative number and the largest 32-bit int.
    const TCarsParams kt = car(-3, "O'Brien's fleet", "Ford 'Transit'", " A'1 ");
    const TCarsParams vis(2147483647, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {});
    table.AddResultRow(kt, vis, day(2010, 1, 1, 12), day(2010, 1, 1, 13));
    const ResultRows rows = table.sortedRows();
    QCOMPARE(rows.columns, (QStringList{"SernumKT", "SernumVIS", "Group_NameKT", "Group_NameVIS",
                                        "ModelKT", "ModelVIS", "NumberKT", "NumberVIS", "StartTime",
                                        "EndTime", "DiffTime"}));
    QCOMPARE(rows.rows.size(), std::size_t(1));
    const QVariantList& row = rows.rows[0];
    QCOMPARE(row.at(0).toInt(), -3);
    QCOMPARE(row.at(1).toInt(), 2147483647);
    QCOMPARE(column(rows, 2), QStringList{"O'Brien's fleet"});
    QCOMPARE(column(rows, 4), QStringList{"Ford 'Transit'"});
    QCOMPARE(column(rows, 6), QStringList{" A'1 "});
    QCOMPARE(column(rows, 3), QStringList{""});
}

void TestResultTable::placeFields()
{
    ResultTable table(kDayFirst);
    MeetingPlace place;
    place.startDay = day(2010, 1, 1, 12);
    place.endDay = day(2010, 1, 1, 12, 5);
    // Positions are given as latitude, longitude, but path points as x = longitude, y = latitude.
    // The same spot is therefore {55.5, 37.25} here and {37.25, 55.5} in the path.
    place.checkpointStart = {55.5, 37.25};
    place.minDistanceMetres = 12.3;
    place.minDistanceDay = day(2010, 1, 1, 12, 2, 30);
    // A position can be half known. The NaN longitude must not affect the latitude beside it.
    place.place = {55.75, std::numeric_limits<double>::quiet_NaN()};
    place.checkpointPath = {{37.25, 55.5}, {37.5, 55.75}};
    place.visitorPath = {{37.0, 55.0}, {std::numeric_limits<double>::quiet_NaN(), 55.0}};
    table.AddResultRow(car(1), car(2), place.startDay, place.endDay, place);
    ResultRows rows = table.sortedRows();
    appendPlaceFields(rows, kDayFirst);

    // Eleven columns of the table plus fourteen of the place: eight coordinates of the ends, two
    // for the nearest moment, two for the place and two paths.
    QCOMPARE(rows.columns.size(), 11 + 14);
    QCOMPARE(
        rows.columns.mid(11),
        (QStringList{"StartLat", "StartLon", "EndLat", "EndLon", "VisitorStartLat",
                     "VisitorStartLon", "VisitorEndLat", "VisitorEndLon", "MinDistance",
                     "MinDistanceTime", "PlaceLat", "PlaceLon", "CheckpointPath", "VisitorPath"}));
    const QVariantList& row = rows.rows.front();
    QCOMPARE(row.size(), rows.columns.size());
    const auto field = [&](const char* name) { return row.at(rows.columns.indexOf(name)); };
    QCOMPARE(field("StartLat").toDouble(), 55.5);
    QCOMPARE(field("MinDistance").toDouble(), 12.3);
    QCOMPARE(field("MinDistanceTime").toString(), QStringLiteral("01.01.2010 12:02:30"));
    // In a row, an unknown coordinate stays NaN instead of turning into 0, which would be a real
    // longitude.
    QVERIFY(std::isnan(field("PlaceLon").toDouble()));
    QCOMPARE(field("CheckpointPath").value<QPolygonF>(), QPolygonF({{37.25, 55.5}, {37.5, 55.75}}));
    // A path leaves out positions the track could not give.
    QCOMPARE(field("VisitorPath").value<QPolygonF>(), QPolygonF({{37.0, 55.0}}));

    // Coordinates are written with seven decimals, padded with zeros.
    QCOMPARE(placeCsvTexts(place, kDayFirst).mid(0, 2), (QStringList{"55.5000000", "37.2500000"}));
    // The eight end coordinates come first, so mid(8) starts at the distance. Four texts remain,
    // since the paths have no CSV text.
    QCOMPARE(placeCsvTexts(place, kDayFirst).mid(8),
             (QStringList{"12.3", "01.01.2010 12:02:30", "55.7500000", ""}));
}

void TestResultTable::shorterMeetingsLeftOut_data()
{
    QTest::addColumn<double>("minSeconds");
    QTest::addColumn<QStringList>("kept"); // SernumVIS of the rows kept

    // Rows of 9.9994 s (9.999 at the millisecond), 9.9996 s (10.000), 10 s and 600 s.
    QTest::newRow("nothing left out") << 0.0 << QStringList{"1", "2", "3", "4"};
    // The limit itself is kept: 9.9996 s counts as 10.000 and stays, while 9.9994 s counts as
    // 9.999 and goes.
    QTest::newRow("length at the millisecond") << 10.0 << QStringList{"2", "3", "4"};
    QTest::newRow("just above") << 10.001 << QStringList{"4"};
    QTest::newRow("all left out") << 601.0 << QStringList{};
}

void TestResultTable::shorterMeetingsLeftOut()
{
    QFETCH(double, minSeconds);
    QFETCH(QStringList, kept);

    ResultTable table(kDayFirst);
    const double start = day(2010, 1, 1, 12);
    int visitor = 0;
    for (double seconds : {9.9994, 9.9996, 10.0, 600.0}) {
        MeetingPlace place;
        place.startDay = start;
        place.endDay = start + seconds / 86400.0;
        // Takes the number the visitor gets in the next statement, where ++visitor raises it.
        // Distance and device then agree in each row, so the two statements must keep their order.
        place.minDistanceMetres = visitor + 1; // which row it came with
        table.AddResultRow(car(1), car(++visitor), place.startDay, place.endDay, place);
    }
    MeetingRows meetings = table.takeSorted();
    // Filtering happens on the sorted meetings before they become text rows; the conversion
    // afterwards consumes them, hence the move.
    meetings.dropShorterMeetings(minSeconds);
    const ResultRows rows = std::move(meetings).toResultRows();
    QCOMPARE(column(rows, 1), kept);
    QCOMPARE(rows.places.size(), rows.rows.size());
    // Places must be dropped together with their rows. If only the rows went, distance 1 would
    // stand beside visitor 2.
    for (std::size_t r = 0; r < rows.rows.size(); ++r)
        QCOMPARE(rows.places[r].minDistanceMetres, rows.rows[r].at(1).toDouble());
}

void TestResultTable::tablesDoNotShareRows()
{
    // Both tables are alive at once, and the second is destroyed before the first is read. Rows in
    // common storage would show up as a row in the new table, or as lost or extra rows in the
    // first.
    ResultTable first;
    first.AddResultRow(car(1), car(2), 40000, 40000.5);
    {
        ResultTable second;
        QCOMPARE(second.sortedRows().rows.size(), std::size_t(0));
        second.AddResultRow(car(3), car(4), 40000, 40000.5);
    }
    QCOMPARE(column(first.sortedRows(), 0), QStringList{"1"});
}

// Starts a QCoreApplication without a GUI, so the test needs no display; QPolygonF is a plain
// value and works without one.
QTEST_GUILESS_MAIN(TestResultTable)
#include "tst_resulttable.moc"
