#pragma once

#include "fleet.h"

#include <QString>
#include <array>
#include <optional>
#include <sys/stat.h>

// What tells one version of a file from another: device, inode, size and modification time.
using FileIdentity = std::array<qint64, 5>;
FileIdentity identityOf(const struct stat& info);

// Parsed tracks kept on disk as the points lie in memory, 40 bytes each, one file for each
// track file, named after the track file's path. A kept copy serves only the version of the
// track file it was made from; a later request then costs a read of the asked points instead
// of parsing their lines again. The copies are only ever a speed-up: one that is missing,
// stale, cut short or unwritable is made again or done without.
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
    QString pathOf(const QString& trackFile) const;

    QString m_directory;
};
