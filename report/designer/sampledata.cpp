/*
 * Builds a fixed set of rows and variable values from the constant tables here, so each call gives
 * the same output. sampleDataSet() pairs the two vehicle tables and derives the visit times from a
 * small integer sequence; sampleValue() answers from the period in which those times begin.
 * kColumns ties the parts together: it heads the data set, fixes the cell order of each row and
 * supplies the names for fieldExpressions().
 */
#include "sampledata.h"

#include <QDateTime>
#include <array>

namespace report::designer {

namespace {

const QStringList kColumns = {
    QStringLiteral("SernumKT"),      QStringLiteral("SernumVIS"), QStringLiteral("Group_NameKT"),
    QStringLiteral("Group_NameVIS"), QStringLiteral("ModelKT"),   QStringLiteral("ModelVIS"),
    QStringLiteral("NumberKT"),      QStringLiteral("NumberVIS"), QStringLiteral("StartTime"),
    QStringLiteral("EndTime"),       QStringLiteral("DiffTime"),
};

struct SampleVehicle
{
    int device;
    const char* group;
    const char* model;
    const char* number;
};

const std::array<SampleVehicle, 3> kCheckpoints = {{
    {1021, "Патрульные", "УАЗ Патриот", "А123ВС 77"},
    {1034, "Патрульные", "Лада Нива", "М456ОР 50"},
    {2107, "Мобильные посты", "ГАЗель Next", "Х789ТУ 99"},
}};

const std::array<SampleVehicle, 5> kVisitors = {{
    {3001, "Доставка", "КамАЗ 65115", "Е321КН 77"},
    {3015, "Доставка", "МАЗ 5440", "О654ЕТ 197"},
    {3102, "Такси", "Škoda Octavia", "Т987АМ 750"},
    {3240, "Коммунальные службы", "МКМ-1903", "В111ОО 77"},
    {3377, "Такси", "Kia Rio", "С222ХВ 177"},
}};

const QDateTime kPeriodStart(QDate(2024, 3, 4), QTime(8, 0));
const QDateTime kPeriodEnd(QDate(2024, 3, 4), QTime(20, 0));

QString dateTimeText(const QDateTime& value)
{
    // A time of exactly midnight is left out: 0:00 on the period's day gives "04.03.2024", 8:00
    // gives "04.03.2024 8:00:00".
    return value.time() == QTime(0, 0) ? value.toString(QStringLiteral("dd.MM.yyyy"))
                                       : value.toString(QStringLiteral("dd.MM.yyyy H:mm:ss"));
}

QString lengthText(qint64 seconds)
{
    // QTime wraps at midnight, so whole days are taken out first: 90061 seconds give 1 day and a
    // rest of 3661, shown as 1:01:01.
    const qint64 days = seconds / 86400;
    return QStringLiteral("%1 сут. %2")
        .arg(days)
        .arg(QTime(0, 0).addSecs(int(seconds % 86400)).toString(QStringLiteral("H:mm:ss")));
}

} // namespace

DataSet sampleDataSet()
{
    DataSet data;
    data.userName = QStringLiteral("DBDataset");
    data.columns = kColumns;
    // Visits spread over the day with varied lengths.
    int seed = 7;
    for (const SampleVehicle& checkpoint : kCheckpoints) {
        for (const SampleVehicle& visitor : kVisitors) {
            QDateTime start = kPeriodStart.addSecs(1800 + seed * 97 % 3600);
            for (int visit = 0; visit < 2; ++visit) {
                // The seed runs on across pairs, so their times differ. The first pair starts at
                // 8:41:19 (1800 + 679 s); the seed then goes from 7 to 234, the length is 60 + 642
                // = 702 s, and the visit ends at 8:53:01.
                seed = (seed * 31 + 17) % 1009;
                const qint64 length = 60 + seed * 13 % 2400;
                const QDateTime end = start.addSecs(length);
                // The cells must follow the order of kColumns, since nothing else links a value to
                // its column.
                data.rows.push_back(
                    {checkpoint.device, visitor.device, QString::fromUtf8(checkpoint.group),
                     QString::fromUtf8(visitor.group), QString::fromUtf8(checkpoint.model),
                     QString::fromUtf8(visitor.model), QString::fromUtf8(checkpoint.number),
                     QString::fromUtf8(visitor.number), dateTimeText(start), dateTimeText(end),
                     lengthText(length)});
                start = end.addSecs(3600 + seed * 29 % 14400);
            }
        }
    }
    return data;
}

void sampleValue(const QString& name, QVariant& value)
{
    if (name == QLatin1String("StartTime"))
        value = dateTimeText(kPeriodStart);
    else if (name == QLatin1String("EndTime"))
        value = dateTimeText(kPeriodEnd);
}

QStringList fieldExpressions()
{
    QStringList expressions;
    for (const QString& column : kColumns)
        expressions << QStringLiteral("[DBDataset.\"%1\"]").arg(column);
    expressions << QStringLiteral("[StartTime]") << QStringLiteral("[EndTime]")
                << QStringLiteral("[Page#]") << QStringLiteral("[TotalPages#]")
                << QStringLiteral("[Line#]") << QStringLiteral("[Date]");
    return expressions;
}

} // namespace report::designer
