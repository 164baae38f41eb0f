#pragma once

#include "pointlayout.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The bundled dispatcher's fleet: groups of vehicles and the vehicles' recorded tracks.

struct FleetVehicle
{
    int device = 0;
    QString model;
    QString number;
    QString route;
    QString drivers;
    QString alias;
    QString phone;
    QString checkpointsFile;
};

struct FleetGroup
{
    QString name;
    QString address;
    QString contacts;
    QString file;
    QList<FleetVehicle> vehicles;
};

// One recorded position: local time as a day number, degrees, km/h, degrees from north.
// The fields in the order of pointlayout::Field, so that a trip is handed over as it lies.
struct TrackPoint
{
    double dayNumber = 0;
    double latitude = 0;
    double longitude = 0;
    double speed = 0;
    double course = 0;

    friend bool operator==(const TrackPoint&, const TrackPoint&) = default;
};

using Track = QList<TrackPoint>;

// A device's points as TrackSource::points() gives them, or why they could not be read.
struct TrackRead
{
    Track track;
    std::optional<QString> failure;
};

// Where the tracks come from. points() may be called from several threads at once.
class TrackSource
{
public:
    virtual ~TrackSource() = default;
    // The device's points with beginDay <= time <= endDay (day numbers), in time order.
    // Throws AppError when the track cannot be read.
    virtual Track points(int device, double beginDay, double endDay) = 0;
    // The points of several devices, in their order, each as points() reads it; a failure
    // stands for its own device only. A source may read them together; this one reads them
    // one after the other.
    virtual std::vector<TrackRead> pointsOfDevices(const std::vector<int>& devices, double beginDay,
                                                   double endDay);
};

struct Fleet
{
    QList<FleetGroup> groups;
    std::shared_ptr<TrackSource> tracks;
    // For a catalogue that may change while it is served: reads the groups afresh (throws
    // AppError). Empty when the groups are read once.
    std::function<QList<FleetGroup>()> rereadGroups;

    bool hasDevice(int device) const;
    // Whether a group with that file name holds the device.
    bool groupFileHoldsDevice(const QString& groupFile, int device) const;
};

// Parses the text of fleet.json; fileName only names the file in error messages.
// Throws AppError ("<file>:<line>: ..." or "<file>: <where>: ...") on malformed input.
QList<FleetGroup> parseFleetJson(const QByteArray& text, const QString& fileName);

// Reads and checks DIR/fleet.json; the track files under DIR/tracks are read on demand, each
// at its first request, and their parsed points kept under cacheDirectory (in memory when it
// is empty). Throws AppError.
Fleet loadFleet(const QString& directory, const QString& cacheDirectory = {});

struct FleetCheck
{
    qsizetype groups = 0;
    qsizetype devices = 0;
    qsizetype trackFiles = 0;
    qsizetype points = 0;
};

// Reads DIR/fleet.json and every track file of its devices whole, throwing AppError on the
// first fault; keeps none of the points.
FleetCheck checkFleet(const QString& directory);
