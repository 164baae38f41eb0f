/*
 * Keeps each parsed track as one binary file: a header, then the points byte for byte. store()
 * writes header and points together; points() accepts a copy only if its header fits the asked
 * identity and the file's size, and if its checksum holds, then reads just the asked period. The
 * costly checksum is taken once for each version of a copy: both methods note sound versions in a
 * map shared under a mutex. Failures come back as false or nullopt, so the caller must be ready to
 * parse the track file itself.
 */
#include "pointcache.h"

#include "checksum.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

using cachefiles::CacheFolder;
using cachefiles::readExactly;

namespace {

static_assert(sizeof(TrackPoint) == pointlayout::kPointBytes,
              "points are kept as they lie in memory");

// The format's name and version: a copy of another layout is never read.
constexpr char kMagic[8] = {'K', 'V', 'T', 'P', 'T', 'S', '0', '2'};

// Written and read as raw bytes, so the order and sizes of the fields are the file format;
// changing them calls for a new kMagic. The identity takes 56 of the 88 bytes.
struct Header
{
    char magic[8];
    quint64 checksum; // of every byte of the file after this field
    FileIdentity identity;
    qint64 count;
    // 1 when store() was told that the points lie in local order. points() may search by halving
    // only then.
    qint64 inLocalOrder;
};
static_assert(sizeof(Header) == 88);
constexpr std::size_t kCheckedFrom = offsetof(Header, identity);

// Gives 88 for index 0; for index count it gives the exact size a whole file must have.
off_t pointOffset(qint64 index)
{
    return off_t(sizeof(Header)) + off_t(index) * off_t(sizeof(TrackPoint));
}

// Whether the bytes of the kept file after the checksum field give its checksum.
bool checksumHolds(int fd, const Header& header, off_t fileSize)
{
    cachefiles::Checksum sum;
    std::vector<char> buffer(std::size_t(1) << 20);
    // Reads in pieces of 1 MiB, the last one shorter, so that a large copy is not held in memory
    // whole.
    for (off_t offset = kCheckedFrom; offset < fileSize;) {
        const auto size = std::size_t(std::min<off_t>(off_t(buffer.size()), fileSize - offset));
        if (!readExactly(fd, buffer.data(), size, offset))
            return false;
        sum.add(buffer.data(), size);
        offset += off_t(size);
    }
    return sum.value() == header.checksum;
}

} // namespace

PointCache::PointCache(QString directory) : m_directory(std::move(directory)) {}

// The absolute path makes a relative and a full spelling share one copy. The hash turns it into 40
// hex digits, a plain file name of fixed length without slashes.
QString PointCache::nameOf(const QString& trackFile) const
{
    const QByteArray key = QCryptographicHash::hash(
        QFile::encodeName(QDir(trackFile).absolutePath()), QCryptographicHash::Sha1);
    return QString::fromLatin1(key.toHex()) + QStringLiteral(".points");
}

// The lock covers the map alone, not the reading of the file. Two threads may therefore check one
// copy at the same time, which costs time but gives the same answer.
bool PointCache::knownSound(const QString& name, const cachefiles::FileVersion& copy) const
{
    const QMutexLocker lock(&m_mutex);
    const auto found = m_sound.constFind(name);
    return found != m_sound.cend() && *found == copy;
}

void PointCache::markSound(const QString& name, const cachefiles::FileVersion& copy) const
{
    const QMutexLocker lock(&m_mutex);
    m_sound.insert(name, copy);
}

bool PointCache::store(const QString& trackFile, const FileIdentity& identity, const Track& points,
                       bool inLocalOrder) const
{
    if (m_directory.isEmpty())
        return false;
    const std::optional<CacheFolder> folder = CacheFolder::open(m_directory, true);
    if (!folder)
        return false;
    Header header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.identity = identity;
    header.count = points.size();
    header.inLocalOrder = inLocalOrder ? 1 : 0;
    const QByteArrayView pointBytes(reinterpret_cast<const char*>(points.constData()),
                                    qsizetype(points.size()) * qsizetype(sizeof(TrackPoint)));
    // checksumHolds() adds the same bytes cut into other pieces, so Checksum must give one value
    // however its input is split.
    cachefiles::Checksum sum;
    sum.add(reinterpret_cast<const char*>(&header) + kCheckedFrom, sizeof header - kCheckedFrom);
    sum.add(pointBytes.data(), std::size_t(pointBytes.size()));
    header.checksum = sum.value();

    const QString name = nameOf(trackFile);
    struct stat written;
    if (!folder->writeFile(
            name,
            {QByteArrayView(reinterpret_cast<const char*>(&header), sizeof header), pointBytes},
            &written))
        return false;
    // Just written from these points: its checksum holds until the file changes.
    markSound(name, cachefiles::versionOf(written));
    return true;
}

std::optional<Track> PointCache::points(const QString& trackFile, const FileIdentity& identity,
                                        double beginDay, double endDay) const
{
    if (m_directory.isEmpty())
        return std::nullopt;
    const std::optional<CacheFolder> folder = CacheFolder::open(m_directory, false);
    if (!folder)
        return std::nullopt;
    const QString name = nameOf(trackFile);
    struct stat info;
    const cachefiles::Descriptor file = folder->openFile(name, &info);
    Header header{};
    // The division bounds count before pointOffset multiplies it, so a huge count cannot overflow.
    // The exact size then refuses files that are cut short or have bytes left over.
    if (!file.isValid() || !readExactly(file.fd(), &header, sizeof header, 0) ||
        std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.identity != identity ||
        header.count < 0 ||
        header.count > (info.st_size - off_t(sizeof(Header))) / off_t(sizeof(TrackPoint)) ||
        info.st_size != pointOffset(header.count))
        return std::nullopt;
    const cachefiles::FileVersion copy = cachefiles::versionOf(info);
    if (!knownSound(name, copy)) {
        if (!checksumHolds(file.fd(), header, info.st_size))
            return std::nullopt;
        markSound(name, copy);
    }

    const auto read = [&](qint64 first, qint64 count) -> std::optional<Track> {
        Track track(count);
        if (count > 0 && !readExactly(file.fd(), track.data(),
                                      std::size_t(count) * sizeof(TrackPoint), pointOffset(first)))
            return std::nullopt;
        return track;
    };
    if (!header.inLocalOrder) {
        // Local times that repeat an hour: every point of the period, in the order of the track.
        std::optional<Track> all = read(0, header.count);
        if (all)
            all->removeIf([&](const TrackPoint& point) {
                return point.dayNumber < beginDay || point.dayNumber > endDay;
            });
        return all;
    }
    // The first point at or after day (or, with after, past it), by halving on the kept times.
    bool failed = false;
    // Reads just the first 8 bytes of a point, so dayNumber must stay the first field of
    // TrackPoint. For times 1, 2, 2, 3 and the period 2 to 2 the two searches give 1 and 3, hence
    // two points.
    const auto firstFrom = [&](double day, bool after) {
        qint64 low = 0;
        qint64 high = header.count;
        while (low < high) {
            const qint64 middle = low + (high - low) / 2;
            double time = 0;
            if (!readExactly(file.fd(), &time, sizeof time, pointOffset(middle))) {
                failed = true;
                return low;
            }
            if (after ? time <= day : time < day)
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    };
    const qint64 first = firstFrom(beginDay, false);
    // A period that ends before it begins yields no points instead of a negative count.
    const qint64 last = std::max(first, firstFrom(endDay, true));
    if (failed)
        return std::nullopt;
    return read(first, last - first);
}
