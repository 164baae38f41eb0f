#include "periodpresets.h"

#include <QTest>

namespace {
QDate day(const char* text)
{
    return QDate::fromString(QString::fromLatin1(text), QStringLiteral("dd.MM.yyyy"));
}
} // namespace

class TestPeriodPresets : public QObject
{
    Q_OBJECT

private slots:
    void presets_data();
    void presets();
    void indexOutsideTheList_data();
    void indexOutsideTheList();
    void itemTexts();
};

void TestPeriodPresets::presets_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<int>("index");
    QTest::addColumn<QDate>("begin");
    QTest::addColumn<QDate>("end");

    const QDate wednesday = day("04.03.2009");
    QTest::newRow("wednesday arbitrary") << wednesday << 0 << wednesday << wednesday;
    QTest::newRow("wednesday since midnight") << wednesday << 1 << wednesday << day("05.03.2009");
    QTest::newRow("wednesday week to date")
        << wednesday << 2 << day("02.03.2009") << day("05.03.2009");
    QTest::newRow("wednesday month to date")
        << wednesday << 3 << day("01.03.2009") << day("05.03.2009");
    QTest::newRow("wednesday previous day") << wednesday << 4 << day("03.03.2009") << wednesday;
    QTest::newRow("wednesday previous week")
        << wednesday << 5 << day("23.02.2009") << day("02.03.2009");
    QTest::newRow("wednesday previous month")
        << wednesday << 6 << day("01.02.2009") << day("01.03.2009");

    const QDate monday = day("09.02.2009");
    QTest::newRow("monday week to date") << monday << 2 << monday << day("10.02.2009");
    QTest::newRow("monday previous week") << monday << 5 << day("02.02.2009") << monday;

    const QDate sunday = day("01.03.2009");
    QTest::newRow("sunday week to date") << sunday << 2 << day("23.02.2009") << day("02.03.2009");
    QTest::newRow("sunday previous week") << sunday << 5 << day("16.02.2009") << day("23.02.2009");
    QTest::newRow("first of month, month to date") << sunday << 3 << sunday << day("02.03.2009");

    const QDate newYear = day("01.01.2009");
    QTest::newRow("new year previous month") << newYear << 6 << day("01.12.2008") << newYear;
    QTest::newRow("new year previous week")
        << newYear << 5 << day("22.12.2008") << day("29.12.2008");
    QTest::newRow("new year previous day") << newYear << 4 << day("31.12.2008") << newYear;

    QTest::newRow("leap year previous month")
        << day("15.03.2008") << 6 << day("01.02.2008") << day("01.03.2008");
    QTest::newRow("31st, previous month of 30 days")
        << day("31.05.2009") << 6 << day("01.04.2009") << day("01.05.2009");
}

void TestPeriodPresets::presets()
{
    QFETCH(QDate, today);
    QFETCH(int, index);
    QFETCH(QDate, begin);
    QFETCH(QDate, end);

    const auto period = presetPeriod(index, today);
    QVERIFY(period);
    QCOMPARE(period->begin, begin);
    QCOMPARE(period->end, end);
}

void TestPeriodPresets::indexOutsideTheList_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("no item selected") << -1;
    QTest::newRow("past the last item") << 7;
}

void TestPeriodPresets::indexOutsideTheList()
{
    QFETCH(int, index);
    QVERIFY(!presetPeriod(index, day("04.03.2009")));
}

void TestPeriodPresets::itemTexts()
{
    const QStringList expected{
        QStringLiteral("Произвольный"),        QStringLiteral("С начала суток"),
        QStringLiteral("С начала недели"),     QStringLiteral("С начала месяца"),
        QStringLiteral("За предыдущие сутки"), QStringLiteral("За предыдущюю неделю"),
        QStringLiteral("За предыдущий месяц"),
    };
    QCOMPARE(periodPresetNames(), expected);
    QCOMPARE(periodPresetNames().size(), kPeriodPresetCount);
}

QTEST_GUILESS_MAIN(TestPeriodPresets)
#include "tst_periodpresets.moc"
