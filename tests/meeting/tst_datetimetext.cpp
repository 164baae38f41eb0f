// The date-time and length texts: the writer gives, for every format and locale, the very text
// that QLocale's formatting of the same moment gives.
#include "datetimetext.h"
#include "daynumber.h"

#include <QTest>
#include <QThread>
#include <cmath>
#include <memory>
#include <vector>

namespace {

double day(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return daynumber::fromDateAndTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

constexpr double kMs = 1.0 / 86400000.0; // a millisecond in days

struct Moment
{
    // Shown in the failure message, to tell which moment went wrong.
    const char* name;
    double day;
};

// Moments around the turns of day, year and calendar range, and the rounding to the ms.
const std::vector<Moment>& moments()
{
    // The half-millisecond entries sit where rounding can carry: 45296999.5 ms after midnight is
    // 12:34:56.9995, which becomes 12:34:57.000 if rounded up. Likewise 86399999.6 ms into the
    // last day of 9999 rounds to a full day and so to the next year. The negative day numbers
    // check that time of day is still counted forward from midnight.
    static const std::vector<Moment> all = {
        {"midnight", day(2024, 3, 15)},
        {"1 ms before midnight", day(2024, 3, 15) - kMs},
        {"1 ms after midnight", day(2024, 3, 15) + kMs},
        {"999 ms after midnight", day(2024, 3, 15) + 999 * kMs},
        {"1 s after midnight", day(2024, 3, 15, 0, 0, 1)},
        {"morning", day(2001, 2, 3, 4, 5, 6, 7)},
        {"noon", day(2024, 7, 1, 12)},
        {"1 ms before noon", day(2024, 7, 1, 12) - kMs},
        {"afternoon", day(2024, 12, 9, 13, 5, 9, 120)},
        {"evening", day(2024, 12, 9, 23, 59, 59, 100)},
        {".9995 ms", day(2024, 6, 10) + (45296999.5) * kMs},
        {".4995 ms", day(2024, 6, 10) + (45296499.5) * kMs},
        // Rounds to another ms when the day number is multiplied by 86 400 000 at once.
        {"rounded as in two steps", 46384.724611221063},
        {"just below .5 ms", day(2024, 6, 10, 10) + 0.49999 * kMs},
        {"leap day", day(2024, 2, 29, 8, 30)},
        {"not a leap day in 1900", day(1900, 3, 1, 6)},
        {"leap day of 2000", day(2000, 2, 29, 18, 45, 30)},
        {"day 0", 0.0},
        {"noon of day 0", 0.5},
        {"last ms of 9999", day(9999, 12, 31) + 86399999 * kMs},
        {"rounded into the year 10000", day(9999, 12, 31) + 86399999.6 * kMs},
        {"1 January of the year 1", day(1, 1, 1, 1)},
        {"before the year 1", day(1, 1, 1) - 0.25},
        {"a quarter day before day 0", -0.25},
        {"a hair below day 0", -1e-10},
        {"1.75 days before day 0", -1.75},
        {"far in the past", -1e7},
        {"far in the future", 1e7},
    };
    return all;
}

const std::vector<std::pair<double, double>>& intervals()
{
    // Pairs of start and end in days. Some ends lie before their start, so negative lengths are
    // covered; others differ by fractions of a millisecond or by a billion days.
    static const std::vector<std::pair<double, double>> all = {
        {0, 0},
        {0.1, 0.1 + 150.0 / 86400},
        {45000.5, 45001.625},
        {45000.5, 45000.5 - 90.0 / 86400},
        {45000.5, 45000.5 + 0.4999 * kMs},
        {45000.5, 45000.5 + 1.5 * kMs},
        {45000, 45000 + 12.0 / 24 + 59 * kMs},
        {40000, 40000 + 0.999999999},
        {1, 1e9},
        {0, -3.999},
        {0, 46384.724611221063}, // rounds to another ms when multiplied in two steps
    };
    return all;
}

} // namespace

// Each text is asked for in several ways, through a DateTimeWriter and through the free functions
// dateTimeText and lengthText, and checked against localeDateTimeText and localeLengthText or
// against a text spelled out here.
class TestDateTimeText : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this after every test function and every data row, also after a failed one. The
    // default locale belongs to the whole process, so without this the locale set by one row would
    // carry over into the next test.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void sameAsQLocale_data()
    {
        QTest::addColumn<QString>("locale");    // "system": the system's
        QTest::addColumn<QString>("shortDate"); // empty: the locale's own
        QTest::addColumn<QString>("longTime");
        // Whether the writer is expected to compose the texts itself. The texts must equal
        // QLocale's either way.
        QTest::addColumn<bool>("writesOwnTexts");

        const QString own;
        QTest::newRow("the system's") << "system" << own << own << true;
        QTest::newRow("Russian") << "ru_RU" << own << own << true;
        QTest::newRow("US English") << "en_US" << own << own << true;
        QTest::newRow("German") << "de_DE" << own << own << true;
        QTest::newRow("ISO-like") << "C"
                                  << "yyyy-MM-dd"
                                  << "HH:mm:ss" << true;
        QTest::newRow("day-first, 12 hours") << "en_GB"
                                             << "dd/MM/yyyy"
                                             << "hh:mm:ss ap" << true;
        // Doubled quotes stand both inside a quoted stretch, as in 'it''s', and outside one, as in
        // mm''ss.
        QTest::newRow("quoted literals") << "en_US"
                                         << "'Day' d 'of' MMMM'',' yyyy"
                                         << "H 'h' mm''ss 'it''s' ''" << true;
        // The date format opens a quote before its last word and the time format ends in a lone
        // one; neither is ever closed.
        QTest::newRow("unclosed quote") << "C"
                                        << "dd.MM.yyyy 'year"
                                        << "H:mm:ss'" << true;
        QTest::newRow("Russian names") << "ru_RU"
                                       << "ddd, d MMM yyyy"
                                       << "dddd H:mm" << true;
        QTest::newRow("German names") << "de_DE"
                                      << "dddd, d. MMMM yy"
                                      << "HH:mm:ss" << true;
        // zzz has a fixed width of three digits and z has not. The moments with 7 and 120 ms bring
        // up both leading and trailing zeros.
        QTest::newRow("milliseconds") << "C"
                                      << "yyyy-MM-dd"
                                      << "HH:mm:ss.zzz z" << true;
        // Runs of letters shorter or longer than the usual fields: the writer has to split them
        // where QLocale does.
        QTest::newRow("long and short runs") << "en_US"
                                             << "y yyy yyyyy MMMMM dddddd"
                                             << "hhh:mmm:sss zz zzzz aa AP A ap a" << true;
        // Each half carries letters of the other, hours in the date and years in the time, so the
        // writer must treat letters foreign to a half as QLocale does.
        QTest::newRow("fields of the other part as text") << "C"
                                                          << "dd.MM.yyyy hh:mm:ss AP"
                                                          << "yyyy-MM-dd HH" << true;
        QTest::newRow("empty formats") << "C"
                                       << ""
                                       << "" << true;
        // From this row on the writer is expected to report that it does not compose the texts
        // itself.
        QTest::newRow("time zone") << "C"
                                   << "dd.MM.yyyy"
                                   << "HH:mm:ss t" << false;
        QTest::newRow("mixed-case meridiem") << "en_US"
                                             << "M/d/yy"
                                             << "h:mm:ss Ap" << false;
        QTest::newRow("Arabic digits") << "ar_EG" << own << own << false;
        // The format has plain numeric fields only, which leaves the locale's digits as what sets
        // this row apart.
        QTest::newRow("Persian digits") << "fa_IR"
                                        << "yyyy/MM/dd"
                                        << "H:mm:ss" << false;
    }

    void sameAsQLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, shortDate);
        QFETCH(QString, longTime);
        QFETCH(bool, writesOwnTexts);
        // Has to come first: the two format texts name no locale, so what follows depends on the
        // default in force.
        QLocale::setDefault(locale == QLatin1String("system") ? QLocale::system()
                                                              : QLocale(locale));
        DateTimeFormats formats = DateTimeFormats::system();
        // Giving either format replaces both; the locale's own are kept only when neither is
        // given.
        if (!shortDate.isEmpty() || !longTime.isEmpty())
            formats = {shortDate, longTime};

        // One writer serves all moments and intervals of the row, so anything it wrongly kept from
        // one would show in the next.
        const DateTimeWriter writer(formats);
        if (locale != QLatin1String("system")) // whatever the machine's locale is
            QCOMPARE(writer.writesOwnTexts(), writesOwnTexts);
        // The leading character proves that the append functions add to the buffer instead of
        // overwriting it. Cutting back to length 1 before each call keeps just that character.
        QString buffer = QStringLiteral("<");
        QByteArray utf8 = "<";
        for (const Moment& moment : moments()) {
            const QString expected = localeDateTimeText(moment.day, formats);
            const auto where = [&](const QString& text) {
                return qPrintable(QStringLiteral("%1: \"%2\", QLocale gives \"%3\"")
                                      .arg(QLatin1String(moment.name), text, expected));
            };
            QVERIFY2(writer.dateTime(moment.day) == expected, where(writer.dateTime(moment.day)));
            QVERIFY2(dateTimeText(moment.day, formats) == expected,
                     where(dateTimeText(moment.day, formats)));
            buffer.truncate(1);
            writer.appendDateTime(moment.day, buffer);
            QCOMPARE(buffer, QLatin1Char('<') + expected);
            utf8.truncate(1);
            writer.appendDateTimeUtf8(moment.day, utf8);
            QCOMPARE(utf8, "<" + expected.toUtf8());
        }
        for (const auto& [start, end] : intervals()) {
            const QString expected = localeLengthText(start, end, formats);
            QCOMPARE(writer.length(start, end), expected);
            QCOMPARE(lengthText(start, end, formats), expected);
            buffer.truncate(1);
            writer.appendLength(start, end, buffer);
            QCOMPARE(buffer, QLatin1Char('<') + expected);
            utf8.truncate(1);
            writer.appendLengthUtf8(start, end, utf8);
            QCOMPARE(utf8, "<" + expected.toUtf8());
        }
    }

    // Locales that write digits of their own are checked to do so, else the rows above that
    // expect QLocale to do the writing would prove nothing.
    void digitsOtherThanAscii()
    {
        for (const char* name : {"ar_EG", "fa_IR"})
            QVERIFY2(QLocale(QLatin1String(name)).zeroDigit() != QLatin1String("0"), name);
    }

    // Here the expected texts are spelled out, so these rows would catch a mistake that the writer
    // and the QLocale-based functions share.
    void lengthTexts_data()
    {
        QTest::addColumn<double>("lengthDays");
        QTest::addColumn<QString>("longTime");
        QTest::addColumn<QString>("text");

        QTest::newRow("nothing") << 0.0 << "H:mm:ss"
                                 << "0 сут. 0:00:00";
        QTest::newRow("2 min 30 s") << 150.0 / 86400 << "H:mm:ss"
                                    << "0 сут. 0:02:30";
        // 1.125 days are one whole day and 0.125 * 24 = 3 hours.
        QTest::newRow("1 day 3 h") << 1.125 << "H:mm:ss"
                                   << "1 сут. 3:00:00";
        // Days are rounded down, not towards zero: -90 s is day -1 plus 86400 - 90 = 86310 s,
        // which is 23:58:30.
        QTest::newRow("negative, rounded down") << -90.0 / 86400 << "H:mm:ss"
                                                << "-1 сут. 23:58:30";
        QTest::newRow("below half a ms") << 0.4999 * kMs << "H:mm:ss.zzz"
                                         << "0 сут. 0:00:00.000";
        QTest::newRow("rounded to the nearest ms") << 1.6 * kMs << "H:mm:ss.zzz"
                                                   << "0 сут. 0:00:00.002";
        // Must not be rounded up to a whole day.
        QTest::newRow("a ms short of a day") << 1 - kMs << "HH:mm:ss.zzz"
                                             << "0 сут. 23:59:59.999";
        // The rest of the day is written as a time of day: 13.5 hours become 1:30 PM.
        QTest::newRow("12-hour clock") << 13.5 / 24 << "h:mm AP"
                                       << "0 сут. 1:30 PM";
    }

    void lengthTexts()
    {
        QFETCH(double, lengthDays);
        QFETCH(QString, longTime);
        QFETCH(QString, text);
        const DateTimeFormats formats{QStringLiteral("dd.MM.yyyy"), longTime};
        // Starting from 45000.25 instead of 0 makes the length come out of a subtraction of large
        // numbers. Doubles of this size lie about 0.0006 ms apart, close enough for the rows that
        // turn on parts of a millisecond.
        QCOMPARE(DateTimeWriter(formats).length(45000.25, 45000.25 + lengthDays), text);
        QCOMPARE(lengthText(45000.25, 45000.25 + lengthDays, formats), text);
    }

    // The texts of the free functions follow a change of the default locale.
    void defaultLocaleChanged()
    {
        // Formats and moment stay the same while the locale changes, so a writer kept for these
        // formats without regard to the locale would give the Russian month again.
        const DateTimeFormats formats{QStringLiteral("d MMMM yyyy"), QStringLiteral("H:mm")};
        const double moment = day(2024, 5, 3, 7, 45);
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        QCOMPARE(dateTimeText(moment, formats), QStringLiteral("3 мая 2024 7:45"));
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(dateTimeText(moment, formats), QStringLiteral("3 Mai 2024 7:45"));
    }

    // Threads writing with formats of their own at the same time get their own texts.
    void threadsWriteAtOnce()
    {
        const std::vector<DateTimeFormats> formats = {
            {QStringLiteral("dd.MM.yyyy"), QStringLiteral("H:mm:ss")},
            {QStringLiteral("M/d/yy"), QStringLiteral("h:mm:ss AP")},
            {QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss.zzz")},
            {QStringLiteral("d MMM yyyy"), QStringLiteral("HH:mm")},
        };
        // Worked out before any thread starts; the threads only read it.
        std::vector<QStringList> expected(formats.size());
        for (std::size_t f = 0; f < formats.size(); ++f) {
            for (const Moment& moment : moments())
                expected[f] << localeDateTimeText(moment.day, formats[f]);
        }
        // Two threads for each format, eight in all. Each adds only to its own element, so no lock
        // is needed. Counting is used because a failed QCOMPARE inside a thread would merely
        // return from the lambda.
        std::vector<int> mismatches(formats.size() * 2, 0);
        std::vector<std::unique_ptr<QThread>> threads;
        for (std::size_t t = 0; t < mismatches.size(); ++t) {
            // t is captured by value because the loop goes on changing it; the rest is shared by
            // reference and has to outlive the threads.
            threads.emplace_back(QThread::create([&, t] {
                // Each thread alternates between more formats than one keeps at hand.
                for (int round = 0; round < 200; ++round) {
                    for (std::size_t f = 0; f < formats.size(); ++f) {
                        // The shift by t makes neighbouring threads use different formats at the
                        // same step: thread 5 starts with format 1, thread 6 with format 2.
                        const std::size_t which = (f + t) % formats.size();
                        const double moment = moments()[(round + f) % moments().size()].day;
                        if (dateTimeText(moment, formats[which]) !=
                            expected[which][(round + f) % moments().size()])
                            ++mismatches[t];
                    }
                    // A format not seen before in each round, as the round's number is its time
                    // part. It forces a change of format beyond the four shared ones.
                    const DateTimeFormats extra{QStringLiteral("yy/M/d"), QString::number(round)};
                    if (dateTimeText(0.5, extra) != localeDateTimeText(0.5, extra))
                        ++mismatches[t];
                }
            }));
            threads.back()->start();
        }
        // The counts may be read only once every thread has ended; the wait is limited to ten
        // minutes so that a hang fails the test.
        for (const auto& thread : threads)
            QVERIFY(thread->wait(600000));
        QCOMPARE(mismatches, std::vector<int>(mismatches.size(), 0));
    }
};

// Runs the tests under a QCoreApplication, without a GUI. The moc file is included below because
// the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestDateTimeText)
#include "tst_datetimetext.moc"
