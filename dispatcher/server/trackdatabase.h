#pragma once

#include "fleet.h"

#include <QMutex>
#include <functional>
#include <memory>
#include <span>
#include <vector>

// A tracking server's PostgreSQL database as the dispatcher's source: groups in tc_groups,
// devices in tc_devices, positions in tc_positions (times in UTC without a zone, speeds in
// knots). Reads only, in read-only sessions whose statements time out.
namespace trackdb {

// The connection text for messages: the URI or key=value string without its password.
QString shownConnInfo(const QString& connInfo);

class Connection;

class DatabaseTrackSource : public TrackSource
{
public:
    using Warn = std::function<void(const QString&)>;
    // Connects only when asked for something. warn gets what is left out of a track.
    DatabaseTrackSource(const QString& connInfo, Warn warn);
    ~DatabaseTrackSource() override;

    // Connects and checks that the tables and columns read are there. Throws AppError.
    void check();
    // The catalogue: one query per table. Throws AppError.
    QList<FleetGroup> groups();
    // One query for the period's valid positions; each calling thread uses a connection of
    // its own, and a lost connection is opened afresh for the next request.
    Track points(int device, double beginDay, double endDay) override;
    // The devices' statements sent at once on two sessions, each decoded as it comes in.
    std::vector<TrackRead> pointsOfDevices(const std::vector<int>& devices, double beginDay,
                                           double endDay) override;

private:
    // An idle connection, or a new one (reused tells which). Throws AppError.
    std::unique_ptr<Connection> take(bool* reused = nullptr);
    void giveBack(std::unique_ptr<Connection> connection);
    Track readPoints(Connection& connection, int device, double beginDay, double endDay);
    // The devices' points in a pipeline on one session.
    void readPipelined(std::span<const int> devices, std::span<TrackRead> reads, double beginDay,
                       double endDay);

    QString m_connInfo;
    Warn m_warn;
    QMutex m_mutex;
    std::vector<std::unique_ptr<Connection>> m_idle;
};

// The group of devices that have none in the database.
QString ungroupedName();

// Connects, checks the schema and reads the catalogue; positions are read at each request,
// the catalogue again at each reread. Throws AppError.
Fleet loadDatabaseFleet(const QString& connInfo, DatabaseTrackSource::Warn warn);

struct LoadCount
{
    qint64 groups = 0;
    qint64 devices = 0;
    qint64 positions = 0;
};

// Creates the three tables and their index in an empty database and copies the fleet into
// them: each device's points with beginDay <= time <= endDay, local times turned into UTC.
// A device in several groups goes into the first (warn names it). Throws AppError.
LoadCount loadIntoDatabase(const QString& connInfo, const Fleet& fleet, double beginDay,
                           double endDay, const DatabaseTrackSource::Warn& warn);

} // namespace trackdb
