/*
 * Builds a repeatable fleet from a seed and can write it to disk as a JSON catalogue with one CSV
 * track per vehicle. Each track is a random walk around a city centre, sampled at fixed intervals,
 * and some visitor tracks are then partly overwritten with positions close to a checkpoint track.
 * One random generator is passed through all these steps, so the order of its draws is part of the
 * result. Tracks of one fleet share their start, interval and length, so equal point indexes mean
 * equal times. Writing must use the spec the fleet was made with, because the CSV times are worked
 * out from it again.
 */
#include "syntheticfleet.h"

#include "daynumber.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace synthetic {
namespace {

constexpr double kMetresPerDegree = 111195.0;
constexpr double kLatitude = 55.75;
constexpr double kLongitude = 37.62;
constexpr int kSecondsPerDay = 86400;

double metresPerLonDegree()
{
    return kMetresPerDegree * std::cos(kLatitude * M_PI / 180);
}

// The day number `seconds` after the fleet's begin, formed as the dispatcher forms it from a
// track file's date and time, so that tracks in memory and on disk hold the same values.
double dayAt(double beginDay, int seconds)
{
    // The first division is between integers and gives whole days. For 129600 seconds it adds 1,
    // and the remaining 43200 seconds become the fraction of a day. Taking the remainder first
    // also keeps the product with 1000 under 86.4 million, well within int.
    return beginDay + seconds / kSecondsPerDay +
           (seconds % kSecondsPerDay) * 1000 / (daynumber::kSecondsPerDay * 1000.0);
}

struct Walk
{
    double lat;
    double lon;
    // Radians from north towards east: the cosine moves the latitude and the sine the longitude.
    // It is never wrapped, as both functions take any angle.
    double heading;
    double speed; // metres per second
};

// Slow turns, stops, changes of speed, turning back at the city's edge.
void step(QRandomGenerator& rng, Walk& w, double seconds)
{
    // One step turns by at most 0.3 radians and changes the speed by at most 1.5 m/s, whatever its
    // length in seconds. The top speed of 17 m/s is about 61 km/h.
    w.heading += (rng.generateDouble() - 0.5) * 0.6;
    w.speed = std::clamp(w.speed + (rng.generateDouble() - 0.5) * 3.0, 0.0, 17.0);
    if (rng.bounded(400) == 0)
        w.speed = 0;
    w.lat += w.speed * seconds * std::cos(w.heading) / kMetresPerDegree;
    w.lon += w.speed * seconds * std::sin(w.heading) / metresPerLonDegree();
    // 0.09 degrees of latitude and 0.16 of longitude are both about 10 km, half the city's side.
    // Only the heading is reversed; the position is not clamped, so a point may lie a little
    // beyond the edge.
    if (std::abs(w.lat - kLatitude) > 0.09 || std::abs(w.lon - kLongitude) > 0.16)
        w.heading += M_PI;
}

TTrackArray walkTrack(QRandomGenerator& rng, const FleetSpec& spec, int vehicle)
{
    // The start is spread over the same box that step() turns back at. Values in braces are
    // evaluated from left to right, which fixes the order of the three draws and so keeps a seed
    // repeatable.
    Walk w{kLatitude + (rng.generateDouble() - 0.5) * 0.18,
           kLongitude + (rng.generateDouble() - 0.5) * 0.32, rng.generateDouble() * 6.28, 8};
    TTrackArray t;
    t.vehicle = vehicle;
    const int seconds = spec.days * kSecondsPerDay;
    // Both ends of the period get a point, hence the extra one: a day at 10 seconds has 8641
    // points, the last at the next midnight.
    t.values.reserve(std::size_t(seconds / spec.pointSeconds + 1) * TTrackArray::kValuesPerPoint);
    for (int s = 0; s <= seconds; s += spec.pointSeconds) {
        // The values must stand in the order of pointlayout: day number, latitude, longitude,
        // speed in km/h and a zero course. The point is stored before the step, so the track
        // begins at the drawn start.
        t.values.insert(t.values.end(),
                        {dayAt(spec.beginDay, s), w.lat, w.lon, w.speed * 3.6, 0.0});
        step(rng, w, spec.pointSeconds);
    }
    // Counts the stored numbers, not the points.
    t.count = int(t.values.size());
    return t;
}

// Stretches of 5 to 60 minutes within 30 to 150 m of a checkpoint vehicle, a few a day.
void addMeetings(QRandomGenerator& rng, const FleetSpec& spec, TTrackArray& visitor,
                 const std::vector<TTrackArray>& kt)
{
    const int points = visitor.pointCount();
    // A single draw serves the whole period: 3 days give 3, 6, 9 or 12 stretches. They may
    // overlap, and then the later one overwrites the earlier.
    const int stretches = spec.days * (1 + rng.bounded(4));
    for (int m = 0; m < stretches; ++m) {
        // There must be at least one checkpoint track, since the upper bound of the draw has to be
        // positive.
        const TTrackArray& host = kt[rng.bounded(int(kt.size()))];
        // At 10 seconds a point this is 30 to 359 points. The track must have more points than the
        // stretch, or the next draw has no valid range.
        const int length = (300 + rng.bounded(3300)) / spec.pointSeconds;
        const int first = rng.bounded(points - length);
        double metres = 60;
        double angle = rng.generateDouble() * 6.28;
        // The same index is the same moment in both tracks, so the visitor is placed beside where
        // the host is just then. Only the position is replaced; time and speed stay those of the
        // visitor's own walk.
        for (int i = first; i < first + length; ++i) {
            metres = std::clamp(metres + (rng.generateDouble() - 0.5) * 20, 30.0, 150.0);
            angle += (rng.generateDouble() - 0.5) * 0.3;
            visitor.values[TTrackArray::kValuesPerPoint * std::size_t(i) + pointlayout::Latitude] =
                host.lat(i) + metres * std::cos(angle) / kMetresPerDegree;
            visitor.values[TTrackArray::kValuesPerPoint * std::size_t(i) + pointlayout::Longitude] =
                host.lon(i) + metres * std::sin(angle) / metresPerLonDegree();
        }
    }
}

void appendNumber(QByteArray& text, double value)
{
    char buffer[32];
    // The shortest text that reads back as the same double, in any locale. It takes at most 24
    // characters, so the buffer is large enough.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    text.append(buffer, result.ptr - buffer);
}

void appendTwoDigits(QByteArray& text, int value)
{
    // Correct for 0 to 99 only, which covers hours, minutes and seconds.
    text.append(char('0' + value / 10)).append(char('0' + value % 10));
}

QByteArray csvOf(const TTrackArray& track, const FleetSpec& spec)
{
    QByteArray text = "time,lat,lon,speed,course\n";
    text.reserve(track.pointCount() * 64);
    const QDate firstDate = daynumber::toDateTime(spec.beginDay).date();
    for (int i = 0; i < track.pointCount(); ++i) {
        // The time comes from the point's index rather than its stored day number, so no rounding
        // can shift a second. This relies on the fleet beginning at midnight: at 10 seconds a
        // point, index 8640 gives the next date at 00:00:00.
        const int seconds = i * spec.pointSeconds;
        const QDate date = firstDate.addDays(seconds / kSecondsPerDay);
        const int inDay = seconds % kSecondsPerDay;
        text += date.toString(Qt::ISODate).toLatin1();
        text += ' ';
        appendTwoDigits(text, inDay / 3600);
        text += ':';
        appendTwoDigits(text, inDay / 60 % 60);
        text += ':';
        appendTwoDigits(text, inDay % 60);
        text += ',';
        appendNumber(text, track.lat(i));
        text += ',';
        appendNumber(text, track.lon(i));
        text += ',';
        appendNumber(
            text, track.values[TTrackArray::kValuesPerPoint * std::size_t(i) + pointlayout::Speed]);
        text += ",0\n";
    }
    return text;
}

} // namespace

std::size_t Fleet::pointCount() const
{
    std::size_t points = 0;
    for (const auto* list : {&checkpoints, &visitors})
        for (const TTrackArray& track : *list)
            points += std::size_t(track.pointCount());
    return points;
}

Fleet makeFleet(const FleetSpec& spec)
{
    // Checkpoints are drawn first, so asking for more visitors leaves the earlier tracks
    // unchanged, while another number of checkpoints changes every visitor.
    QRandomGenerator rng(spec.seed);
    Fleet fleet;
    for (int k = 0; k < spec.checkpoints; ++k)
        fleet.checkpoints.push_back(walkTrack(rng, spec, k));
    for (int v = 0; v < spec.visitors; ++v) {
        // The offset keeps the two ranges of indexes apart for up to 1000 checkpoints. Beyond
        // that, a checkpoint and a visitor would share a device and a track file.
        fleet.visitors.push_back(walkTrack(rng, spec, 1000 + v));
        // Visitors 0, 5, 10 and so on: 40 of the default 200.
        if (v % 5 == 0)
            addMeetings(rng, spec, fleet.visitors.back(), fleet.checkpoints);
    }
    return fleet;
}

QString writeFleet(const QString& directory, const Fleet& fleet, const FleetSpec& spec)
{
    QDir dir(directory);
    if (!dir.mkpath(QStringLiteral("tracks")))
        return QStringLiteral("cannot create %1/tracks").arg(directory);
    QJsonArray vehicles;
    for (const auto* list : {&fleet.checkpoints, &fleet.visitors}) {
        for (const TTrackArray& track : *list) {
            // Visitor 1000 becomes device 6000 and is written to tracks/6000.csv; the catalogue
            // entry carries the same device.
            const int device = deviceOf(track.vehicle);
            vehicles.append(
                QJsonObject{{QStringLiteral("device"), device},
                            {QStringLiteral("model"), QStringLiteral("Bench")},
                            {QStringLiteral("number"), QStringLiteral("B%1").arg(track.vehicle)}});
            QFile file(dir.filePath(QStringLiteral("tracks/%1.csv").arg(device)));
            const QByteArray text = csvOf(track, spec);
            // A short write counts as a failure too. Files written before it stay on disk.
            if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
                return file.fileName() + QStringLiteral(": ") + file.errorString();
        }
    }
    const QJsonObject group{{QStringLiteral("name"), QStringLiteral("Bench")},
                            {QStringLiteral("file"), QString::fromLatin1(groupFile())},
                            {QStringLiteral("vehicles"), vehicles}};
    QFile file(dir.filePath(QStringLiteral("fleet.json")));
    const QByteArray json =
        QJsonDocument(QJsonObject{{QStringLiteral("groups"), QJsonArray{group}}}).toJson();
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size())
        return file.fileName() + QStringLiteral(": ") + file.errorString();
    return {};
}

} // namespace synthetic
