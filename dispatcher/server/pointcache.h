#pragma once

#include "cachefolder.h"
#include "fleet.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <optional>

// What tells one version of a track file from another: device, inode, size, modification
// and status change times.
using FileIdentity = cachefiles::FileVersion;
inline FileIdentity identityOf(const struct stat& info)
{
    return cachefiles::versionOf(info);
}

// Parsed tracks kept on disk as the points lie in memory (pointlayout.h), one file for each
// track file, named after the track file's path, in a private folder of this user. A kept
// copy serves only the version of the track file it was made from, and only while its
// checksum holds; a later request then costs a read of the asked points instead of parsing
// their lines again. The copies are only ever a speed-up: one that is missing, stale, cut
// short, altered, unwritable or not a plain file of this user is made again or done without.
class PointCache
{
public:
    // An empty directory keeps nothing.
    explicit PointCache(QString directory);

    // Keeps the points of that version of the track file; false when they could not be kept.
    bool store(const QString& trackFile, const FileIdentity& identity, const Track& points,
               bool inLocalOrder) const;

    // The kept points of that version with beginDay <= time <= endDay, in track order;
    // nullopt when no sound copy of that version is kept.
    std::optional<Track> points(const QString& trackFile, const FileIdentity& identity,
                                double beginDay, double endDay) const;

private:
    QString nameOf(const QString& trackFile) const;
    // Whether the copy's checksum held for this version of the kept file already.
    bool knownSound(const QString& name, const cachefiles::FileVersion& copy) const;
    void markSound(const QString& name, const cachefiles::FileVersion& copy) const;

    QString m_directory;
    mutable QMutex m_mutex;
    // The versions of kept files whose checksum held, by name: each is read whole only once.
    mutable QHash<QString, cachefiles::FileVersion> m_sound;
};
