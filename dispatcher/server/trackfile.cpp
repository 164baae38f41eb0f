// Reading track files: the CSV reader with its time index and period reads, and the GPX
// reader. Longer than our usual file because both formats share the file checks, the line
// walker and the wording of every message, which must stay alike.

#include "trackfile.h"

#include "apperror.h"
#include "daynumber.h"
#include "fdio.h"
#include "localclock.h"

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

// A fleet file opened for reading: a regular file, or a link to one, of at most maxBytes.
// A directory, a device, a FIFO or a broken link is refused at once, without waiting for a
// writer. Throws AppError ("<file>: ...").
class OpenedFile
{
public:
    OpenedFile(const QString& path, qint64 maxBytes) : m_path(path), m_maxBytes(maxBytes)
    {
        const QByteArray native = QFile::encodeName(path);
        // Not blocking, so that a FIFO without a writer is refused rather than waited for.
        m_fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0) {
            const int error = errno;
            struct stat link;
            if (::lstat(native.constData(), &link) == 0 && S_ISLNK(link.st_mode))
                failFile(path,
                         QStringLiteral("broken symbolic link (%1)").arg(qt_error_string(error)));
            failFile(path, QStringLiteral("cannot read: %1").arg(qt_error_string(error)));
        }
        if (::fstat(m_fd, &m_info) != 0) {
            const int error = errno;
            ::close(m_fd);
            failFile(path, QStringLiteral("cannot read: %1").arg(qt_error_string(error)));
        }
        if (!S_ISREG(m_info.st_mode)) {
            ::close(m_fd);
            failFile(path,
                     QStringLiteral("not a regular file but %1").arg(kindOfFile(m_info.st_mode)));
        }
        if (m_info.st_size > maxBytes) {
            ::close(m_fd);
            tooBig(m_info.st_size);
        }
    }
    ~OpenedFile() { ::close(m_fd); }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    const struct stat& info() const { return m_info; }

    QByteArray readAll() const
    {
        QByteArray bytes(static_cast<qsizetype>(m_info.st_size), Qt::Uninitialized);
        qsizetype filled = 0;
        for (;;) {
            if (filled == bytes.size()) {
                if (filled > m_maxBytes)
                    tooBig(filled);
                // The file has grown since it was measured.
                bytes.resize(std::min<qint64>(m_maxBytes + 1, qint64(filled) + (qint64(1) << 16)));
            }
            const qsizetype got = readAt(bytes.data() + filled, bytes.size() - filled, filled);
            if (got == 0)
                break;
            filled += got;
        }
        bytes.truncate(filled);
        return bytes;
    }

private:
    qsizetype readAt(char* to, qsizetype most, qint64 offset) const
    {
        const ssize_t got = readAtResuming(m_fd, to, size_t(most), off_t(offset));
        if (got < 0)
            failFile(m_path, QStringLiteral("cannot read: %1").arg(qt_error_string(errno)));
        return got;
    }
    [[noreturn]] void tooBig(qint64 size) const
    {
        failFile(m_path, QStringLiteral("%1 bytes, more than the %2 MiB allowed")
                             .arg(size)
                             .arg(m_maxBytes >> 20));
    }

    QString m_path;
    qint64 m_maxBytes;
    int m_fd = -1;
    struct stat m_info;
};

// Calls onLine(line, lineNumber, offset) for each non-blank line of text from offset from on,
// trimmed; the line at from has number firstLine. Stops when onLine returns false.
template <typename OnLine>
void forEachLine(QByteArrayView text, qsizetype from, qint64 firstLine, OnLine onLine)
{
    qint64 lineNumber = firstLine;
    for (qsizetype next = from; next < text.size(); ++lineNumber) {
        const qsizetype start = next;
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        next = end + 1;
        const QByteArrayView line = text.sliced(start, end - start).trimmed();
        if (!line.isEmpty() && !onLine(line, lineNumber, start))
            return;
    }
}

// Where the points of a CSV track begin, behind its header.
struct CsvBody
{
    qsizetype offset = 0;
    qint64 line = 1;
};

CsvBody csvBody(QByteArrayView text, const QString& fileName)
{
    std::optional<CsvBody> body;
    forEachLine(text, text.startsWith("\xEF\xBB\xBF") ? 3 : 0, 1,
                [&](QByteArrayView line, qint64 lineNumber, qsizetype offset) {
                    if (line.toByteArray().replace(' ', QByteArray()) !=
                        "time,lat,lon,speed,course")
                        failAt(fileName, lineNumber,
                               QStringLiteral("the header must be \"time,lat,lon,speed,course\""));
                    const qsizetype end = text.indexOf('\n', offset);
                    body = CsvBody{end < 0 ? text.size() : end + 1, lineNumber + 1};
                    return false;
                });
    if (!body)
        failAt(fileName, 1, QStringLiteral("the header \"time,lat,lon,speed,course\" is missing"));
    return *body;
}

// Reads the point lines of one CSV track, checking that their times do not go back.
class CsvPointReader
{
public:
    explicit CsvPointReader(const QString& fileName) : m_fileName(fileName) {}

    TrackPoint point(QByteArrayView line, qint64 lineNumber)
    {
        static constexpr std::array<const char*, 4> kNames = {"lat", "lon", "speed", "course"};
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
            failAt(m_fileName, lineNumber,
                   QStringLiteral("expected 5 fields, found %1").arg(count));

        const std::optional<PointTime> time = parseCsvTime(fields[0], m_clock);
        if (!time)
            failBadTime(fields[0], lineNumber);
        std::array<double, 4> values;
        for (size_t f = 0; f < values.size(); ++f) {
            const std::optional<double> value = finiteNumber(fields[f + 1]);
            if (!value)
                failAt(m_fileName, lineNumber,
                       QStringLiteral("bad %1 %2")
                           .arg(QLatin1String(kNames[f]), quotedValue(fields[f + 1])));
            values[f] = *value;
        }
        const QString position = checkPosition(values[0], values[1]);
        if (!position.isEmpty())
            failAt(m_fileName, lineNumber, position);
        if (m_order.goesBack(*time))
            failAt(m_fileName, lineNumber, goesBackMessage());
        return TrackPoint{time->localDay, values[0], values[1], values[2], values[3]};
    }

private:
    [[noreturn]] void failBadTime(QByteArrayView field, qint64 lineNumber) const
    {
        failAt(m_fileName, lineNumber,
               QStringLiteral("bad time %1, expected YYYY-MM-DD HH:MM:SS with an optional "
                              "zone (Z, +03:00)")
                   .arg(quotedValue(field)));
    }

    QString m_fileName;
    LocalClock m_clock;
    TimeOrder m_order;
};

} // namespace

QByteArray readFleetFile(const QString& path, qint64 maxBytes)
{
    return OpenedFile(path, maxBytes).readAll();
}

bool entryExists(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 || errno != ENOENT;
}

QString tracksFolderFault(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    const auto unreadable = [&](const QString& reason) {
        return QStringLiteral("%1: the folder cannot be read: %2").arg(folder, reason);
    };
    struct stat info;
    if (::stat(path.constData(), &info) != 0) {
        const int error = errno;
        struct stat link;
        if (::lstat(path.constData(), &link) == 0 && S_ISLNK(link.st_mode))
            return unreadable(
                QStringLiteral("broken symbolic link (%1)").arg(qt_error_string(error)));
        return error == ENOENT ? QString() : unreadable(qt_error_string(error));
    }
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("%1: not a directory").arg(folder);
    // Track files are looked up by name: searching the folder is what that takes.
    if (::faccessat(AT_FDCWD, path.constData(), X_OK, AT_EACCESS) != 0)
        return unreadable(qt_error_string(errno));
    return {};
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
    const CsvBody body = csvBody(text, fileName);
    Track track;
    CsvPointReader reader(fileName);
    forEachLine(text, body.offset, body.line,
                [&](QByteArrayView line, qint64 lineNumber, qsizetype) {
                    track.append(reader.point(line, lineNumber));
                    return true;
                });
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

namespace {

// The points of a track with beginDay <= time <= endDay.
Track pointsOfPeriod(const Track& track, bool inLocalOrder, double beginDay, double endDay)
{
    if (inLocalOrder)
        return sliceTrack(track, beginDay, endDay);
    // Local times that repeat an hour: every point of the period, in the order of the track.
    Track result;
    std::copy_if(track.cbegin(), track.cend(), std::back_inserter(result),
                 [&](const TrackPoint& point) {
                     return point.dayNumber >= beginDay && point.dayNumber <= endDay;
                 });
    return result;
}

bool inLocalTimeOrder(const Track& track)
{
    return std::is_sorted(
        track.cbegin(), track.cend(),
        [](const TrackPoint& a, const TrackPoint& b) { return a.dayNumber < b.dayNumber; });
}

} // namespace

// Parsed points waiting for the point cache are held in memory up to this much.
constexpr qint64 kMostBytesAwaitingDisk = qint64(256) << 20;

struct FileTrackSource::DeviceTrack
{
    QMutex mutex;
    // The file read last, and the version of it that the fields below describe.
    QString fileName;
    FileIdentity identity{};
    // The first fault of that version, reported again until the file changes.
    QString error;
    // Whether that version is known here (its fault, or its points while the point cache
    // does not hold them) rather than in the point cache.
    bool inMemory = false;
    Track points;
    bool inLocalOrder = true;
};

FileTrackSource::FileTrackSource(const QString& tracksDirectory, const QString& cacheDirectory)
    : m_directory(tracksDirectory), m_cache(cacheDirectory)
{
    m_keeping.setMaxThreadCount(1);
}

FileTrackSource::~FileTrackSource()
{
    m_keeping.waitForDone();
}

void FileTrackSource::keep(const std::shared_ptr<DeviceTrack>& track)
{
    const qint64 bytes = qint64(track->points.size()) * qint64(sizeof(TrackPoint));
    const QString fileName = track->fileName;
    const FileIdentity identity = track->identity;
    const auto write = [this, fileName, identity, points = track->points,
                        inLocalOrder = track->inLocalOrder] {
        return m_cache.store(fileName, identity, points, inLocalOrder);
    };
    // Past this, parsing runs ahead of the disk: the request writes its own track and waits.
    if (m_bytesAwaitingDisk + bytes > kMostBytesAwaitingDisk) {
        if (write()) {
            track->points = Track();
            track->inMemory = false;
        }
        return;
    }
    m_bytesAwaitingDisk += bytes;
    m_keeping.start([this, track, write, bytes, fileName, identity] {
        const bool kept = write();
        m_bytesAwaitingDisk -= bytes;
        const QMutexLocker lock(&track->mutex);
        // Unless the track file changed meanwhile, its points are read from the cache now.
        if (kept && track->inMemory && track->error.isEmpty() && track->fileName == fileName &&
            track->identity == identity) {
            track->points = Track();
            track->inMemory = false;
        }
    });
}

QString FileTrackSource::trackFileName(int device) const
{
    // A folder that cannot be searched would hide both files, or show both.
    if (const QString fault = tracksFolderFault(m_directory); !fault.isEmpty())
        throw AppError(fault);
    const QDir dir(m_directory);
    const QString csvName = dir.filePath(QStringLiteral("%1.csv").arg(device));
    const QString gpxName = dir.filePath(QStringLiteral("%1.gpx").arg(device));
    const bool hasCsv = entryExists(csvName);
    const bool hasGpx = entryExists(gpxName);
    if (hasCsv && hasGpx)
        throw AppError(QStringLiteral("%1: device %2 has both a CSV and a GPX track; keep one")
                           .arg(m_directory)
                           .arg(device));
    return hasCsv ? csvName : hasGpx ? gpxName : QString();
}

qsizetype FileTrackSource::checkWhole(int device) const
{
    const QString fileName = trackFileName(device);
    if (fileName.isEmpty())
        return -1;
    const QByteArray text = readFleetFile(fileName, kMaxTrackFileBytes);
    return fileName.endsWith(QLatin1String(".csv")) ? parseCsvTrack(text, fileName).size()
                                                    : parseGpxTrack(text, fileName).size();
}

Track FileTrackSource::points(int device, double beginDay, double endDay)
{
    std::shared_ptr<DeviceTrack> track;
    {
        QMutexLocker lock(&m_mutex);
        std::shared_ptr<DeviceTrack>& kept = m_devices[device];
        if (!kept)
            kept = std::make_shared<DeviceTrack>();
        track = kept;
    }
    // Requests for other devices go on meanwhile.
    QMutexLocker lock(&track->mutex);
    const QString fileName = trackFileName(device);
    if (fileName.isEmpty())
        return {};
    const OpenedFile file(fileName, kMaxTrackFileBytes);
    const FileIdentity identity = identityOf(file.info());
    if (fileName != track->fileName || identity != track->identity || !track->inMemory) {
        track->fileName = fileName;
        track->identity = identity;
        track->inMemory = false;
        track->points = Track();
        track->error.clear();
        if (std::optional<Track> kept = m_cache.points(fileName, identity, beginDay, endDay))
            return *std::move(kept);
        // Parsed whole, once for each version of the file, and kept.
        try {
            const QByteArray text = file.readAll();
            track->points = fileName.endsWith(QLatin1String(".csv"))
                                ? parseCsvTrack(text, fileName)
                                : parseGpxTrack(text, fileName);
        } catch (const AppError& error) {
            track->error = error.message();
        }
        track->inLocalOrder = inLocalTimeOrder(track->points);
        track->inMemory = true;
        if (track->error.isEmpty()) {
            Track period = pointsOfPeriod(track->points, track->inLocalOrder, beginDay, endDay);
            keep(track);
            return period;
        }
    }
    if (!track->error.isEmpty())
        throw AppError(track->error);
    return pointsOfPeriod(track->points, track->inLocalOrder, beginDay, endDay);
}
