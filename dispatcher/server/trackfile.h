#pragma once

#include "fleet.h"

#include <QHash>
#include <QMutex>

// Track files: tracks/<device>.csv or tracks/<device>.gpx. fileName only names the
// file in error messages; both throw AppError ("<file>:<line>: ...") on malformed input.
Track parseCsvTrack(const QByteArray& text, const QString& fileName);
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
    // The device's whole track; empty when it has no file.
    Track readTrack(int device) const;

    QString m_directory;
    QMutex m_mutex;
    QHash<int, Track> m_cache;
};

// The points of a time-ordered track with beginDay <= time <= endDay.
Track sliceTrack(const Track& track, double beginDay, double endDay);
