#include "trackfile.h"

#include "apperror.h"
#include "daynumber.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>

namespace {

[[noreturn]] void failAt(const QString& fileName, qint64 line, const QString& what)
{
    throw AppError(QStringLiteral("%1:%2: %3").arg(fileName).arg(line).arg(what));
}

std::optional<double> finiteNumber(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString checkPosition(double latitude, double longitude)
{
    if (latitude < -90 || latitude > 90)
        return QStringLiteral("latitude %1 is out of -90..90").arg(latitude);
    if (longitude < -180 || longitude > 180)
        return QStringLiteral("longitude %1 is out of -180..180").arg(longitude);
    return {};
}

// The digits of text[from, from + count) as a number, or -1 when any is not a digit.
int digitsAt(QStringView text, qsizetype from, qsizetype count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// "YYYY-MM-DD HH:MM:SS", blanks around and between the two parts allowed. Parsed by hand:
// QDate/QTime::fromString with a format is far too slow for fleets of large tracks.
bool parseTimestamp(QStringView field, QDate& date, QTime& time)
{
    const QStringView text = field.trimmed();
    const qsizetype gap = text.indexOf(QLatin1Char(' '));
    if (gap != 10)
        return false;
    const QStringView day = text.first(10);
    const QStringView clock = text.sliced(gap).trimmed();
    if (clock.size() != 8 || day[4] != u'-' || day[7] != u'-' || clock[2] != u':' ||
        clock[5] != u':')
        return false;
    date = QDate(digitsAt(day, 0, 4), digitsAt(day, 5, 2), digitsAt(day, 8, 2));
    const int hours = digitsAt(clock, 0, 2);
    const int minutes = digitsAt(clock, 3, 2);
    const int seconds = digitsAt(clock, 6, 2);
    time = hours < 0 || minutes < 0 || seconds < 0 ? QTime() : QTime(hours, minutes, seconds);
    return date.isValid() && time.isValid() && digitsAt(day, 0, 4) >= 0;
}

} // namespace

Track parseCsvTrack(const QByteArray& text, const QString& fileName)
{
    const QList<QByteArray> lines = text.split('\n');
    Track track;
    bool headerSeen = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qint64 lineNumber = i + 1;
        QString line = QString::fromUtf8(lines[i]);
        if (i == 0 && line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (!headerSeen) {
            if (line.remove(QLatin1Char(' ')) != QLatin1String("time,lat,lon,speed,course"))
                failAt(fileName, lineNumber,
                       QStringLiteral("the header must be \"time,lat,lon,speed,course\""));
            headerSeen = true;
            continue;
        }
        const QStringList fields = line.split(QLatin1Char(','));
        if (fields.size() != 5)
            failAt(fileName, lineNumber,
                   QStringLiteral("expected 5 fields, found %1").arg(fields.size()));

        QDate date;
        QTime time;
        if (!parseTimestamp(fields[0], date, time))
            failAt(fileName, lineNumber,
                   QStringLiteral("bad time \"%1\", expected YYYY-MM-DD HH:MM:SS").arg(fields[0]));

        static const char* const kNames[] = {"lat", "lon", "speed", "course"};
        double values[4];
        for (int f = 0; f < 4; ++f) {
            const std::optional<double> value = finiteNumber(fields[f + 1]);
            if (!value)
                failAt(
                    fileName, lineNumber,
                    QStringLiteral("bad %1 \"%2\"").arg(QLatin1String(kNames[f]), fields[f + 1]));
            values[f] = *value;
        }
        const QString position = checkPosition(values[0], values[1]);
        if (!position.isEmpty())
            failAt(fileName, lineNumber, position);

        const TrackPoint point{daynumber::fromDateAndTime(date, time), values[0], values[1],
                               values[2], values[3]};
        if (!track.isEmpty() && point.dayNumber < track.constLast().dayNumber)
            failAt(fileName, lineNumber,
                   QStringLiteral("time goes back: the points must be in time order"));
        track.append(point);
    }
    if (!headerSeen)
        failAt(fileName, 1, QStringLiteral("the header \"time,lat,lon,speed,course\" is missing"));
    return track;
}

Track parseGpxTrack(const QByteArray& text, const QString& fileName)
{
    QXmlStreamReader xml(text);
    Track track;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("trkpt"))
            continue;
        const qint64 pointLine = xml.lineNumber();
        const std::optional<double> latitude =
            finiteNumber(xml.attributes().value(QLatin1String("lat")).toString());
        const std::optional<double> longitude =
            finiteNumber(xml.attributes().value(QLatin1String("lon")).toString());
        if (!latitude || !longitude)
            failAt(fileName, pointLine, QStringLiteral("trkpt needs numeric lat and lon"));
        const QString position = checkPosition(*latitude, *longitude);
        if (!position.isEmpty())
            failAt(fileName, pointLine, position);

        QDateTime utc;
        double speedKmh = 0;
        double course = 0;
        // Children of trkpt at any depth, so that speed and course in extensions count too.
        int depth = 1;
        while (depth > 0 && !xml.atEnd()) {
            xml.readNext();
            if (xml.isEndElement()) {
                --depth;
                continue;
            }
            if (!xml.isStartElement())
                continue;
            const QString name = xml.name().toString();
            const qint64 line = xml.lineNumber();
            if (name == QLatin1String("time")) {
                const QString value = xml.readElementText().trimmed();
                utc = QDateTime::fromString(value, Qt::ISODateWithMs);
                if (!utc.isValid())
                    failAt(fileName, line, QStringLiteral("bad time \"%1\"").arg(value));
                if (utc.timeSpec() == Qt::LocalTime)
                    utc = QDateTime(utc.date(), utc.time(), Qt::UTC);
            } else if (name == QLatin1String("speed") || name == QLatin1String("course")) {
                const QString value = xml.readElementText();
                const std::optional<double> number = finiteNumber(value);
                if (!number)
                    failAt(fileName, line, QStringLiteral("bad %1 \"%2\"").arg(name, value));
                // GPX speeds are in metres per second.
                if (name == QLatin1String("speed"))
                    speedKmh = *number * 3.6;
                else
                    course = *number;
            } else {
                ++depth;
            }
        }
        if (!utc.isValid())
            failAt(fileName, pointLine, QStringLiteral("trkpt has no <time>"));
        const QDateTime local = utc.toLocalTime();
        const TrackPoint point{daynumber::fromDateAndTime(local.date(), local.time()), *latitude,
                               *longitude, speedKmh, course};
        if (!track.isEmpty() && point.dayNumber < track.constLast().dayNumber)
            failAt(fileName, pointLine,
                   QStringLiteral("time goes back: the points must be in time order"));
        track.append(point);
    }
    if (xml.hasError())
        failAt(fileName, xml.lineNumber(), xml.errorString());
    return track;
}

Track sliceTrack(const Track& track, double beginDay, double endDay)
{
    const auto byTime = [](const TrackPoint& point, double day) { return point.dayNumber < day; };
    const auto first = std::lower_bound(track.cbegin(), track.cend(), beginDay, byTime);
    const auto last =
        std::upper_bound(first, track.cend(), endDay,
                         [](double day, const TrackPoint& point) { return day < point.dayNumber; });
    return first < last ? Track(first, last) : Track();
}

FileTrackSource::FileTrackSource(const QString& tracksDirectory) : m_directory(tracksDirectory) {}

void FileTrackSource::validate(const QList<int>& devices)
{
    QMutexLocker lock(&m_mutex);
    for (int device : devices) {
        if (!m_cache.contains(device))
            m_cache.insert(device, readTrack(device));
    }
}

Track FileTrackSource::points(int device, double beginDay, double endDay)
{
    QMutexLocker lock(&m_mutex);
    auto cached = m_cache.constFind(device);
    if (cached == m_cache.cend())
        cached = m_cache.insert(device, readTrack(device));
    return sliceTrack(*cached, beginDay, endDay);
}

Track FileTrackSource::readTrack(int device) const
{
    const QDir dir(m_directory);
    const QString csvName = dir.filePath(QStringLiteral("%1.csv").arg(device));
    const QString gpxName = dir.filePath(QStringLiteral("%1.gpx").arg(device));
    const bool hasCsv = QFile::exists(csvName);
    const bool hasGpx = QFile::exists(gpxName);
    if (hasCsv && hasGpx)
        throw AppError(QStringLiteral("%1: device %2 has both a CSV and a GPX track; keep one")
                           .arg(m_directory)
                           .arg(device));
    if (!hasCsv && !hasGpx)
        return {};
    const QString fileName = hasCsv ? csvName : gpxName;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("%1: cannot read: %2").arg(fileName, file.errorString()));
    const QByteArray text = file.readAll();
    return hasCsv ? parseCsvTrack(text, fileName) : parseGpxTrack(text, fileName);
}
