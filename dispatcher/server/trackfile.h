#pragma once

#include "fleet.h"

#include <QByteArrayView>
#include <QHash>
#include <QMutex>

// The largest files a fleet directory may hold: a bigger one is refused, not read.
constexpr qint64 kMaxFleetJsonBytes = qint64(64) << 20;
constexpr qint64 kMaxTrackFileBytes = qint64(256) << 20;

// The bytes of a fleet file. Only a regular file, or a link to one, of at most maxBytes is
// read; a directory, a device, a FIFO or a broken link is refused at once, without waiting
// for a writer. Throws AppError ("<file>: ...").
QByteArray readFleetFile(const QString& path, qint64 maxBytes);
// Whether anything stands at path, a broken symbolic link included.
bool entryExists(const QString& path);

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

// Reads a device's track file at its first request and keeps it.
class FileTrackSource : public TrackSource
{
public:
    explicit FileTrackSource(const QString& tracksDirectory);

    // Reads every track file of the devices, throwing on the first malformed one; the
    // tracks read are kept for the requests to come.
    void validate(const QList<int>& devices);
    Track points(int device, double beginDay, double endDay) override;

private:
    struct Kept
    {
        Track track;
        // False when the local times repeat (a daylight-saving fall-back).
        bool inLocalOrder = true;
    };

    // The device's whole track; empty when it has no file.
    Kept readTrack(int device) const;

    QString m_directory;
    QMutex m_mutex;
    QHash<int, Kept> m_cache;
};

// The points of a track in local time order with beginDay <= time <= endDay.
Track sliceTrack(const Track& track, double beginDay, double endDay);
