#include "trackfile.h"

#include "apperror.h"
#include "daynumber.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QXmlStreamReader>
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kMsPerDay = 86400000;
// Days from 1.1.4713 BC (Julian day 0) to 1.1.1970.
constexpr qint64 kUnixEpochJulianDay = 2440588;

[[noreturn]] void failAt(const QString& fileName, qint64 line, const QString& what)
{
    throw AppError(QStringLiteral("%1:%2: %3").arg(fileName).arg(line).arg(what));
}

[[noreturn]] void failFile(const QString& fileName, const QString& what)
{
    throw AppError(QStringLiteral("%1: %2").arg(fileName, what));
}

QString kindOfFile(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a directory");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("of an unknown kind");
}

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { ::close(m_fd); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// A finite number: optional sign, digits with a full stop, optional exponent.
std::optional<double> finiteNumber(QByteArrayView field)
{
    QByteArrayView text = field.trimmed();
    if (text.startsWith('+'))
        text = text.sliced(1);
    double value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.isEmpty() || error != std::errc() || stop != end || !std::isfinite(value))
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
int digitsAt(QByteArrayView text, qsizetype from, qsizetype count)
{
    if (from + count > text.size())
        return -1;
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The offset from UTC in seconds of "Z", "+HH", "+HHMM" or "+HH:MM" (or "-").
std::optional<int> utcOffsetSeconds(QByteArrayView zone)
{
    if (zone == "Z" || zone == "z")
        return 0;
    if (zone.size() < 3 || (zone[0] != '+' && zone[0] != '-'))
        return std::nullopt;
    const int hours = digitsAt(zone, 1, 2);
    int minutes = 0;
    if (zone.size() == 5)
        minutes = digitsAt(zone, 3, 2);
    else if (zone.size() == 6 && zone[3] == ':')
        minutes = digitsAt(zone, 4, 2);
    else if (zone.size() != 3)
        return std::nullopt;
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59)
        return std::nullopt;
    const int seconds = hours * 3600 + minutes * 60;
    return zone[0] == '-' ? -seconds : seconds;
}

// Turns absolute times into the local day numbers of this machine. The offset from UTC is
// asked once per quarter of an hour, when it holds for the whole quarter: zones change
// their offset only at such boundaries nowadays.
class LocalClock
{
public:
    double dayNumber(qint64 utcMs)
    {
        const qint64 slot = floorDiv(utcMs, kSlotMs);
        int offsetMs;
        if (slot == m_slot) {
            offsetMs = m_offsetMs;
        } else {
            offsetMs = offsetAt(utcMs);
            const int first = offsetAt(slot * kSlotMs);
            if (first == offsetAt(slot * kSlotMs + kSlotMs - 1) && first == offsetMs) {
                m_slot = slot;
                m_offsetMs = first;
            }
        }
        const qint64 localMs = utcMs + offsetMs;
        const qint64 days = floorDiv(localMs, kMsPerDay);
        return daynumber::fromDateAndTime(
            QDate::fromJulianDay(kUnixEpochJulianDay + days),
            QTime::fromMSecsSinceStartOfDay(static_cast<int>(localMs - days * kMsPerDay)));
    }

private:
    static constexpr qint64 kSlotMs = 15 * 60 * 1000;

    static qint64 floorDiv(qint64 value, qint64 divisor)
    {
        return value / divisor - (value % divisor < 0 ? 1 : 0);
    }
    static int offsetAt(qint64 utcMs)
    {
        return QDateTime::fromMSecsSinceEpoch(utcMs, Qt::LocalTime).offsetFromUtc() * 1000;
    }

    qint64 m_slot = std::numeric_limits<qint64>::min();
    int m_offsetMs = 0;
};

struct PointTime
{
    double localDay = 0;
    // Milliseconds since 1970 UTC, when the time carries its zone.
    std::optional<qint64> utcMs;
};

// "YYYY-MM-DD HH:MM:SS" (a "T" or blanks between the two), optionally followed by "Z" or an
// offset from UTC; without one the time is local. Parsed by hand: QDateTime::fromString is
// far too slow for fleets of large tracks.
std::optional<PointTime> parseCsvTime(QByteArrayView field, LocalClock& clock)
{
    const QByteArrayView text = field.trimmed();
    if (text.size() < 19 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    qsizetype at = 10;
    if (text[at] == 'T') {
        ++at;
    } else {
        while (at < text.size() && text[at] == ' ')
            ++at;
        if (at == 10)
            return std::nullopt;
    }
    const QByteArrayView clockText =
        text.sliced(at).first(std::min<qsizetype>(8, text.size() - at));
    if (clockText.size() != 8 || clockText[2] != ':' || clockText[5] != ':')
        return std::nullopt;
    const int year = digitsAt(text, 0, 4);
    const QDate date(year, digitsAt(text, 5, 2), digitsAt(text, 8, 2));
    const int hours = digitsAt(clockText, 0, 2);
    const int minutes = digitsAt(clockText, 3, 2);
    const int seconds = digitsAt(clockText, 6, 2);
    const QTime time =
        hours < 0 || minutes < 0 || seconds < 0 ? QTime() : QTime(hours, minutes, seconds);
    if (year < 0 || !date.isValid() || !time.isValid())
        return std::nullopt;

    const QByteArrayView zone = text.sliced(at + 8).trimmed();
    if (zone.isEmpty())
        return PointTime{daynumber::fromDateAndTime(date, time), std::nullopt};
    const std::optional<int> offset = utcOffsetSeconds(zone);
    if (!offset)
        return std::nullopt;
    const qint64 utcMs = (date.toJulianDay() - kUnixEpochJulianDay) * kMsPerDay +
                         time.msecsSinceStartOfDay() - qint64(*offset) * 1000;
    return PointTime{clock.dayNumber(utcMs), utcMs};
}

// Points must not go back in time: in absolute time between two points that carry their
// zone, in local time otherwise. Equal times are allowed.
class TimeOrder
{
public:
    bool goesBack(const PointTime& time)
    {
        const bool back = m_any && (time.utcMs && m_last.utcMs ? *time.utcMs < *m_last.utcMs
                                                               : time.localDay < m_last.localDay);
        m_last = time;
        m_any = true;
        return back;
    }

private:
    PointTime m_last;
    bool m_any = false;
};

QString goesBackMessage()
{
    return QStringLiteral("time goes back: the points must be in time order");
}

} // namespace

QByteArray readFleetFile(const QString& path, qint64 maxBytes)
{
    const QByteArray native = QFile::encodeName(path);
    // Not blocking, so that a FIFO without a writer is refused rather than waited for.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat link;
        if (::lstat(native.constData(), &link) == 0 && S_ISLNK(link.st_mode))
            failFile(path, QStringLiteral("broken symbolic link (%1)").arg(qt_error_string(error)));
        failFile(path, QStringLiteral("cannot read: %1").arg(qt_error_string(error)));
    }
    const FileDescriptor file(fd);
    struct stat info;
    if (::fstat(file.get(), &info) != 0)
        failFile(path, QStringLiteral("cannot read: %1").arg(qt_error_string(errno)));
    if (!S_ISREG(info.st_mode))
        failFile(path, QStringLiteral("not a regular file but %1").arg(kindOfFile(info.st_mode)));
    const auto tooBig = [&](qint64 size) {
        failFile(
            path,
            QStringLiteral("%1 bytes, more than the %2 MiB allowed").arg(size).arg(maxBytes >> 20));
    };
    if (info.st_size > maxBytes)
        tooBig(info.st_size);

    QByteArray bytes(static_cast<qsizetype>(info.st_size), Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > maxBytes)
                tooBig(filled);
            // The file has grown since it was measured.
            bytes.resize(std::min<qint64>(maxBytes + 1, qint64(filled) + (qint64(1) << 16)));
        }
        const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            failFile(path, QStringLiteral("cannot read: %1").arg(qt_error_string(errno)));
        if (got == 0)
            break;
        filled += got;
    }
    bytes.truncate(filled);
    return bytes;
}

bool entryExists(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 || errno != ENOENT;
}

QString shownText(QByteArrayView text, qsizetype mostBytes)
{
    // Cut at a character boundary, so that no half of a UTF-8 sequence is shown.
    qsizetype cut = std::min(text.size(), mostBytes);
    while (cut < text.size() && cut > 0 && (static_cast<uchar>(text[cut]) & 0xC0) == 0x80)
        --cut;
    QString shown;
    for (const QChar c : QString::fromUtf8(text.first(cut))) {
        if (c == u'\r')
            shown += QLatin1String("\\r");
        else if (c == u'\n')
            shown += QLatin1String("\\n");
        else if (c == u'\t')
            shown += QLatin1String("\\t");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return cut < text.size() ? shown + QStringLiteral("…") : shown;
}

QString quotedValue(QByteArrayView value)
{
    constexpr qsizetype kShown = 40;
    const QString shown = QLatin1Char('"') + shownText(value, kShown) + QLatin1Char('"');
    return value.size() > kShown ? QStringLiteral("%1 (%2 bytes)").arg(shown).arg(value.size())
                                 : shown;
}

Track parseCsvTrack(QByteArrayView text, const QString& fileName)
{
    static constexpr std::array<const char*, 4> kNames = {"lat", "lon", "speed", "course"};
    Track track;
    LocalClock clock;
    TimeOrder order;
    bool headerSeen = false;
    qsizetype next = text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    for (qint64 lineNumber = 1; next < text.size(); ++lineNumber) {
        qsizetype end = text.indexOf('\n', next);
        if (end < 0)
            end = text.size();
        const QByteArrayView line = text.sliced(next, end - next).trimmed();
        next = end + 1;
        if (line.isEmpty())
            continue;
        if (!headerSeen) {
            if (line.toByteArray().replace(' ', QByteArray()) != "time,lat,lon,speed,course")
                failAt(fileName, lineNumber,
                       QStringLiteral("the header must be \"time,lat,lon,speed,course\""));
            headerSeen = true;
            continue;
        }

        std::array<QByteArrayView, 5> fields;
        qsizetype count = 0;
        for (qsizetype from = 0;; ++count) {
            qsizetype comma = line.indexOf(',', from);
            if (count < qsizetype(fields.size()))
                fields[count] = line.sliced(from, (comma < 0 ? line.size() : comma) - from);
            if (comma < 0)
                break;
            from = comma + 1;
        }
        ++count;
        if (count != qsizetype(fields.size()))
            failAt(fileName, lineNumber, QStringLiteral("expected 5 fields, found %1").arg(count));

        const std::optional<PointTime> time = parseCsvTime(fields[0], clock);
        if (!time)
            failAt(fileName, lineNumber,
                   QStringLiteral("bad time %1, expected YYYY-MM-DD HH:MM:SS with an optional "
                                  "zone (Z, +03:00)")
                       .arg(quotedValue(fields[0])));
        std::array<double, 4> values;
        for (size_t f = 0; f < values.size(); ++f) {
            const std::optional<double> value = finiteNumber(fields[f + 1]);
            if (!value)
                failAt(fileName, lineNumber,
                       QStringLiteral("bad %1 %2")
                           .arg(QLatin1String(kNames[f]), quotedValue(fields[f + 1])));
            values[f] = *value;
        }
        const QString position = checkPosition(values[0], values[1]);
        if (!position.isEmpty())
            failAt(fileName, lineNumber, position);
        if (order.goesBack(*time))
            failAt(fileName, lineNumber, goesBackMessage());
        track.append(TrackPoint{time->localDay, values[0], values[1], values[2], values[3]});
    }
    if (!headerSeen)
        failAt(fileName, 1, QStringLiteral("the header \"time,lat,lon,speed,course\" is missing"));
    return track;
}

Track parseGpxTrack(const QByteArray& text, const QString& fileName)
{
    QXmlStreamReader xml(text);
    // Every step checks the reader first, so that a file cut short is reported as such and
    // not as whatever the cut left missing.
    const auto readNext = [&] {
        xml.readNext();
        if (!xml.hasError())
            return;
        if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError)
            failAt(fileName, xml.lineNumber(),
                   QStringLiteral("the XML breaks off before the document ends"));
        failAt(fileName, xml.lineNumber(),
               QStringLiteral("bad XML: %1").arg(shownText(xml.errorString().toUtf8(), 100)));
    };
    const auto readText = [&] {
        QString value;
        for (readNext(); !xml.isEndElement(); readNext()) {
            if (xml.isStartElement())
                failAt(fileName, xml.lineNumber(),
                       QStringLiteral("an element %1 inside a value")
                           .arg(quotedValue(xml.name().toUtf8())));
            if (xml.isCharacters())
                value += xml.text();
        }
        return value;
    };

    Track track;
    LocalClock clock;
    TimeOrder order;
    while (!xml.atEnd()) {
        readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("trkpt"))
            continue;
        const qint64 pointLine = xml.lineNumber();
        const std::optional<double> latitude =
            finiteNumber(xml.attributes().value(QLatin1String("lat")).toUtf8());
        const std::optional<double> longitude =
            finiteNumber(xml.attributes().value(QLatin1String("lon")).toUtf8());
        if (!latitude || !longitude)
            failAt(fileName, pointLine, QStringLiteral("trkpt needs numeric lat and lon"));
        const QString position = checkPosition(*latitude, *longitude);
        if (!position.isEmpty())
            failAt(fileName, pointLine, position);

        std::optional<qint64> utcMs;
        double speedKmh = 0;
        double course = 0;
        // Children of trkpt at any depth, so that speed and course in extensions count too.
        for (int depth = 1; depth > 0;) {
            readNext();
            if (xml.isEndElement()) {
                --depth;
                continue;
            }
            if (!xml.isStartElement())
                continue;
            const QString name = xml.name().toString();
            const qint64 line = xml.lineNumber();
            if (name == QLatin1String("time")) {
                const QString value = readText().trimmed();
                QDateTime time = QDateTime::fromString(value, Qt::ISODateWithMs);
                if (!time.isValid())
                    failAt(fileName, line,
                           QStringLiteral("bad time %1").arg(quotedValue(value.toUtf8())));
                // A time without a zone is taken as UTC.
                if (time.timeSpec() == Qt::LocalTime)
                    time = QDateTime(time.date(), time.time(), Qt::UTC);
                utcMs = time.toMSecsSinceEpoch();
            } else if (name == QLatin1String("speed") || name == QLatin1String("course")) {
                const QByteArray value = readText().toUtf8();
                const std::optional<double> number = finiteNumber(value);
                if (!number)
                    failAt(fileName, line,
                           QStringLiteral("bad %1 %2").arg(name, quotedValue(value)));
                // GPX speeds are in metres per second.
                if (name == QLatin1String("speed"))
                    speedKmh = *number * 3.6;
                else
                    course = *number;
            } else {
                ++depth;
            }
        }
        if (!utcMs)
            failAt(fileName, pointLine, QStringLiteral("trkpt has no <time>"));
        const PointTime time{clock.dayNumber(*utcMs), utcMs};
        if (order.goesBack(time))
            failAt(fileName, pointLine, goesBackMessage());
        track.append(TrackPoint{time.localDay, *latitude, *longitude, speedKmh, course});
    }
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
    auto kept = m_cache.constFind(device);
    if (kept == m_cache.cend())
        kept = m_cache.insert(device, readTrack(device));
    if (kept->inLocalOrder)
        return sliceTrack(kept->track, beginDay, endDay);
    // Local times that repeat an hour: every point of the period, in the order of the track.
    Track result;
    std::copy_if(kept->track.cbegin(), kept->track.cend(), std::back_inserter(result),
                 [&](const TrackPoint& point) {
                     return point.dayNumber >= beginDay && point.dayNumber <= endDay;
                 });
    return result;
}

FileTrackSource::Kept FileTrackSource::readTrack(int device) const
{
    const QDir dir(m_directory);
    const QString csvName = dir.filePath(QStringLiteral("%1.csv").arg(device));
    const QString gpxName = dir.filePath(QStringLiteral("%1.gpx").arg(device));
    const bool hasCsv = entryExists(csvName);
    const bool hasGpx = entryExists(gpxName);
    if (hasCsv && hasGpx)
        throw AppError(QStringLiteral("%1: device %2 has both a CSV and a GPX track; keep one")
                           .arg(m_directory)
                           .arg(device));
    if (!hasCsv && !hasGpx)
        return {};
    const QString fileName = hasCsv ? csvName : gpxName;
    const QByteArray text = readFleetFile(fileName, kMaxTrackFileBytes);
    Kept kept;
    kept.track = hasCsv ? parseCsvTrack(text, fileName) : parseGpxTrack(text, fileName);
    kept.inLocalOrder = std::is_sorted(
        kept.track.cbegin(), kept.track.cend(),
        [](const TrackPoint& a, const TrackPoint& b) { return a.dayNumber < b.dayNumber; });
    return kept;
}
