#include "pointcache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

static_assert(sizeof(TrackPoint) == 5 * sizeof(double), "points are kept as they lie in memory");

// The format's name and version: a copy of another layout is never read.
constexpr char kMagic[8] = {'K', 'V', 'T', 'P', 'T', 'S', '0', '1'};

struct Header
{
    char magic[8];
    FileIdentity identity;
    qint64 count;
    qint64 inLocalOrder;
};
static_assert(sizeof(Header) == 64);

// The file closes when this goes.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Exactly size bytes at offset, or false.
bool readExactly(int fd, void* into, std::size_t size, off_t offset)
{
    auto* bytes = static_cast<char*>(into);
    while (size > 0) {
        const ssize_t got = ::pread(fd, bytes, size, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= std::size_t(got);
        offset += got;
    }
    return true;
}

off_t pointOffset(qint64 index)
{
    return off_t(sizeof(Header)) + off_t(index) * off_t(sizeof(TrackPoint));
}

} // namespace

FileIdentity identityOf(const struct stat& info)
{
    return {qint64(info.st_dev), qint64(info.st_ino), qint64(info.st_size),
            qint64(info.st_mtim.tv_sec), qint64(info.st_mtim.tv_nsec)};
}

PointCache::PointCache(QString directory) : m_directory(std::move(directory)) {}

QString PointCache::pathOf(const QString& trackFile) const
{
    const QByteArray key = QCryptographicHash::hash(
        QFile::encodeName(QDir(trackFile).absolutePath()), QCryptographicHash::Sha1);
    return QDir(m_directory).filePath(QString::fromLatin1(key.toHex()) + QStringLiteral(".points"));
}

bool PointCache::store(const QString& trackFile, const FileIdentity& identity, const Track& points,
                       bool inLocalOrder) const
{
    if (m_directory.isEmpty() || !QDir().mkpath(m_directory))
        return false;
    Header header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.identity = identity;
    header.count = points.size();
    header.inLocalOrder = inLocalOrder ? 1 : 0;
    // Written aside and renamed into place, so that no reader ever meets half a copy.
    QSaveFile file(pathOf(trackFile));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const qint64 bytes = qint64(points.size()) * qint64(sizeof(TrackPoint));
    if (file.write(reinterpret_cast<const char*>(&header), sizeof header) != sizeof header ||
        file.write(reinterpret_cast<const char*>(points.constData()), bytes) != bytes) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

std::optional<Track> PointCache::points(const QString& trackFile, const FileIdentity& identity,
                                        double beginDay, double endDay) const
{
    if (m_directory.isEmpty())
        return std::nullopt;
    const Descriptor file(
        ::open(QFile::encodeName(pathOf(trackFile)).constData(), O_RDONLY | O_CLOEXEC));
    Header header{};
    struct stat info;
    if (file.fd() < 0 || ::fstat(file.fd(), &info) != 0 ||
        !readExactly(file.fd(), &header, sizeof header, 0) ||
        std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.identity != identity ||
        header.count < 0 || info.st_size != pointOffset(header.count))
        return std::nullopt;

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
    const qint64 last = std::max(first, firstFrom(endDay, true));
    if (failed)
        return std::nullopt;
    return read(first, last - first);
}
