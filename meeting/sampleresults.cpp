#include "sampleresults.h"

#include "carsparams.h"
#include "daynumber.h"

#include <array>

namespace {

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

TCarsParams vehicle(const SampleVehicle& sample)
{
    return TCarsParams(sample.device, QString::fromUtf8(sample.model),
                       QString::fromUtf8(sample.number), {}, {}, {}, {}, {},
                       QString::fromUtf8(sample.group), {}, {}, {});
}

} // namespace

SampleResults sampleResults()
{
    SampleResults sample;
    sample.periodStart = daynumber::fromDateAndTime(QDate(2024, 3, 4), QTime(8, 0));
    sample.periodEnd = daynumber::fromDateAndTime(QDate(2024, 3, 4), QTime(20, 0));
    constexpr double kSecond = 1.0 / daynumber::kSecondsPerDay;
    ResultTable table;
    // Visits spread over the day with varied lengths.
    int seed = 7;
    for (const SampleVehicle& checkpoint : kCheckpoints) {
        for (const SampleVehicle& visitor : kVisitors) {
            double start = sample.periodStart + (1800 + seed * 97 % 3600) * kSecond;
            for (int visit = 0; visit < 2; ++visit) {
                seed = (seed * 31 + 17) % 1009;
                const double end = start + (60 + seed * 13 % 2400) * kSecond;
                table.AddResultRow(vehicle(checkpoint), vehicle(visitor), start, end);
                start = end + (3600 + seed * 29 % 14400) * kSecond;
            }
        }
    }
    sample.rows = table.sortedRows();
    sample.groupColumn = QStringLiteral("SernumKT");
    sample.categoryColumn = QStringLiteral("NumberKT");
    sample.crossColumn = QStringLiteral("NumberVIS");
    return sample;
}
