#pragma once

#include "fleet.h"
#include "pointcache.h"

#include <QByteArrayView>
#include <QHash>
#include <QMutex>
#include <QThreadPool>
#include <atomic>
#include <memory>

// The largest files a fleet directory may hold: a bigger one is refused, not read.
constexpr qint64 kMaxFleetJsonBytes = qint64(64) << 20;
constexpr qint64 kMaxTrackFileBytes = qint64(256) << 20;

// The bytes of a fleet file. Only a regular file, or a link to one, of at most maxBytes is
// read; a directory, a device, a FIFO or a broken link is refused at once, without waiting
// for a writer. Throws AppError ("<file>: ...").
QByteArray readFleetFile(const QString& path, qint64 maxBytes);
// Whether anything stands at path, a broken symbolic link included.
bool entryExists(const QString& path);
// What keeps track files from being looked up in the folder ("<folder>: not a directory",
// "<folder>: the folder cannot be read: <reason>"); empty when they can be, and when there
// is no folder at all.
QString tracksFolderFault(const QString& folder);

// A value taken from a file, for a message: quoted, control characters escaped, and cut
// after a few dozen characters so that a runaway field never floods the message.
QString quotedValue(QByteArrayView value);
// The same unquoted, cut after mostBytes.
QString shownText(QByteArrayView text, qsizetype mostBytes);

// Track files: tracks/<device>.csv or tracks/<device>.gpx, parsed from their bytes. fileName
// only names the file in error messages; both throw AppError ("<file>:<line>: ...") on
// malformed input. Point times are local times of this machine; the points are in order of
// absolute time, so across a daylight-saving fall-back the local times repeat an hour.
Track parseCsvTrack(QByteArrayView text, const QString& fileName);
Track parseGpxTrack(const QByteArray& text, const QString& fileName);

// Serves the tracks under a directory without reading them ahead. A track file is parsed
// whole at its first request, and its points are kept in the point cache (in memory when the
// cache cannot keep them), so that each later request reads only the points of its period.
// The cache is written by a thread of its own, so that no request waits for the disk; until
// a track's copy is written its points are served from memory.
// A file that changes is parsed again. A malformed file fails every request for the device,
// whatever its period, until it changes.
class FileTrackSource : public TrackSource
{
public:
    // An empty cacheDirectory keeps the points in memory.
    explicit FileTrackSource(const QString& tracksDirectory, const QString& cacheDirectory = {});
    ~FileTrackSource() override;

    Track points(int device, double beginDay, double endDay) override;
    // Reads the device's whole track file and checks every point of it, keeping nothing.
    // The number of points, or -1 when the device has no track file. Throws AppError.
    qsizetype checkWhole(int device) const;

private:
    struct DeviceTrack;
    // The device's track file, or an empty name when it has none. Throws AppError.
    QString trackFileName(int device) const;
    // Writes the parsed points of track, whose mutex the caller holds, to the point cache,
    // and lets them go from memory once they are there.
    void keep(const std::shared_ptr<DeviceTrack>& track);

    QString m_directory;
    PointCache m_cache;
    QMutex m_mutex;
    QHash<int, std::shared_ptr<DeviceTrack>> m_devices;
    QThreadPool m_keeping; // one thread; waited for when the source goes
    std::atomic<qint64> m_bytesAwaitingDisk = 0;
};

// The points of a track in local time order with beginDay <= time <= endDay.
Track sliceTrack(const Track& track, double beginDay, double endDay);
