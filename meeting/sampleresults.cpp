/*
 * Builds a fixed set of meetings by simple arithmetic, the same rows on every call. Each
 * checkpoint vehicle is paired with each visitor for two visits, and one integer seed, carried
 * through all the loops, varies the start, length, closest distance and location of each visit.
 * The finished rows go through a ResultTable, which sorts them before they are handed out with the
 * period and the suggested columns.
 */
#include "sampleresults.h"

#include "carsparams.h"
#include "daynumber.h"

#include <array>
#include <cmath>
#include <numbers>

namespace {

struct SampleVehicle
{
    int device;
    const char* group;
    const char* model;
    const char* number;
    GeoPoint base; // where a checkpoint vehicle's visits happen, around it
};

const std::array<SampleVehicle, 3> kCheckpoints = {{
    {1021, "Патрульные", "УАЗ Патриот", "А123ВС 77", {55.7558, 37.6173}},
    {1034, "Патрульные", "Лада Нива", "М456ОР 50", {55.7290, 37.6010}},
    {2107, "Мобильные посты", "ГАЗель Next", "Х789ТУ 99", {55.7890, 37.6520}},
}};

// The base stays empty here because a visitor's positions are worked out from the checkpoint
// vehicle's.
const std::array<SampleVehicle, 5> kVisitors = {{
    {3001, "Доставка", "КамАЗ 65115", "Е321КН 77", {}},
    {3015, "Доставка", "МАЗ 5440", "О654ЕТ 197", {}},
    {3102, "Такси", "Škoda Octavia", "Т987АМ 750", {}},
    {3240, "Коммунальные службы", "МКМ-1903", "В111ОО 77", {}},
    {3377, "Такси", "Kia Rio", "С222ХВ 177", {}},
}};

// The table texts are UTF-8 and mostly Cyrillic, hence fromUtf8. The arguments left as {} are
// empty fields of the record.
TCarsParams vehicle(const SampleVehicle& sample)
{
    return TCarsParams(sample.device, QString::fromUtf8(sample.model),
                       QString::fromUtf8(sample.number), {}, {}, {}, {}, {},
                       QString::fromUtf8(sample.group), {}, {}, {});
}

// A visit near the checkpoint vehicle's base: the checkpoint vehicle drives east 300 m over
// the visit, the visitor comes south from 90 m north of it, passes within `closest` metres
// at the visit's middle and leaves to the east.
MeetingPlace samplePlace(GeoPoint base, int seed, double start, double end, double closest)
{
    constexpr double kDegreesPerMetre = 1.0 / 111195.0;
    // A degree of longitude shrinks with the cosine of the latitude, so a metre east takes more
    // degrees than a metre north: at latitude 55.76 about 1.8 times as many.
    const double lonPerMetre = kDegreesPerMetre / std::cos(base.lat * std::numbers::pi / 180.0);
    // The seed shifts the visit by at most 400 m each way from the base. Seed 234 gives 3 - 10 =
    // -7 steps of 40 m, 280 m south, and 13 - 8 = 5 steps of 50 m, 250 m east.
    const GeoPoint from{base.lat + (seed % 21 - 10) * 40 * kDegreesPerMetre,
                        base.lon + (seed % 17 - 8) * 50 * lonPerMetre};
    // Here and in visitorAt, f is the fraction of the visit gone by, 0 to 1.
    const auto checkpointAt = [&](double f) {
        return GeoPoint{from.lat, from.lon + 300 * f * lonPerMetre};
    };
    const auto visitorAt = [&](double f) {
        const GeoPoint c = checkpointAt(f);
        // Both branches give the same point at f = 0.5, so the path has no jump. With closest = 79
        // the visitor is 90 m north at f = 0, 84.5 m at 0.25 and 79 m at 0.5, then pulls 100 m
        // ahead to the east by f = 1.
        return f <= 0.5 ? GeoPoint{c.lat + (90 - (90 - closest) * f * 2) * kDegreesPerMetre, c.lon}
                        : GeoPoint{c.lat + closest * kDegreesPerMetre,
                                   c.lon + 200 * (f - 0.5) * lonPerMetre};
    };
    MeetingPlace place;
    place.startDay = start;
    place.endDay = end;
    place.checkpointStart = checkpointAt(0);
    place.checkpointEnd = checkpointAt(1);
    place.visitorStart = visitorAt(0);
    place.visitorEnd = visitorAt(1);
    place.minDistanceMetres = closest;
    place.minDistanceDay = start + (end - start) / 2;
    place.place = checkpointAt(0.5);
    for (double f : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        // Path points take longitude first, the reverse of GeoPoint.
        place.checkpointPath.emplace_back(checkpointAt(f).lon, checkpointAt(f).lat);
        place.visitorPath.emplace_back(visitorAt(f).lon, visitorAt(f).lat);
    }
    return place;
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
            // Even the largest remainders keep a pair's second visit ending before 15:52, inside
            // the period that ends at 20:00.
            double start = sample.periodStart + (1800 + seed * 97 % 3600) * kSecond;
            for (int visit = 0; visit < 2; ++visit) {
                // The first step turns 7 into 234: a visit of 60 + 642 = 702 s, closest at 5 + 74
                // = 79 m.
                seed = (seed * 31 + 17) % 1009;
                const double end = start + (60 + seed * 13 % 2400) * kSecond;
                // Stays within 5 to 84 m, below the 90 m at which samplePlace starts the visitor,
                // so the middle of the visit really is its nearest point.
                const double closest = 5 + seed % 80;
                table.AddResultRow(vehicle(checkpoint), vehicle(visitor), start, end,
                                   samplePlace(checkpoint.base, seed, start, end, closest));
                // Counted from the end of the visit, with at least an hour between, so the two
                // visits of a pair never overlap.
                start = end + (3600 + seed * 29 % 14400) * kSecond;
            }
        }
    }
    sample.rows = table.sortedRows();
    sample.groupColumn = QStringLiteral("SernumKT");
    sample.categoryColumn = QStringLiteral("NumberKT");
    sample.crossColumn = kVisitorNumberColumn;
    return sample;
}
