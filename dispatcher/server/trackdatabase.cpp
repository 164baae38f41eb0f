/*
 * Serves groups, devices and positions from a tracking server's PostgreSQL database, and can fill
 * an empty one from another fleet. loadDatabaseFleet checks the tables, reads the groups and
 * returns a Fleet whose tracks and rereading of groups share one source. That source lends out
 * sessions from a list of idle ones under a mutex. Points come as binary rows: a local period is
 * widened to UTC bounds for the server, then decodePoints turns the times into local day numbers
 * and applies the exact bounds. loadIntoDatabase goes the other way, in one transaction, by binary
 * COPY.
 */
#include "trackdatabase.h"

#include "apperror.h"
#include "daynumber.h"
#include "localclock.h"

#include <QHash>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>
#include <QtEndian>
#include <algorithm>
#include <bit>
#include <cmath>
#include <future>
#include <libpq-fe.h>
#include <malloc.h>

namespace trackdb {

namespace {

// The table keeps speeds in knots, a track in km/h: reading multiplies, loading divides, so 100
// km/h is stored as about 54 knots.
constexpr double kKmhPerKnot = 1.852;
// Milliseconds from 1.1.1970 to 1.1.2000, where the server's binary timestamps count from.
constexpr qint64 kServerEpochMs = 946684800000;
// PostgreSQL's fixed numbers for its built-in types. They declare the statement's parameters and
// are compared with the result's columns before raw bytes are read.
constexpr Oid kInt4Oid = 23;
constexpr Oid kInt8Oid = 20;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kTimestampOid = 1114;
constexpr Oid kTimestampTzOid = 1184;

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// Server messages run over several lines and end with a newline. "FATAL: x", "DETAIL: y" on two
// lines become "FATAL: x; DETAIL: y", which fits one line of error output.
QString oneLine(const char* text)
{
    QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& line : lines)
        line = line.trimmed();
    return lines.join(QStringLiteral("; "));
}

QString quotedConnValue(const QString& value)
{
    // An empty value needs the quotes too, or nothing would stand after the equals sign.
    if (!value.isEmpty() && !value.contains(QLatin1Char(' ')) &&
        !value.contains(QLatin1Char('\'')) && !value.contains(QLatin1Char('\\')))
        return value;
    QString quoted = value;
    // Backslashes are doubled first; done second, this would also double the ones put before
    // quotes. The value it's becomes 'it\'s'.
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    quoted.replace(QLatin1String("'"), QLatin1String("\\'"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Big-endian fields of the binary COPY format.
void putInt16(QByteArray& to, qint16 value)
{
    const qint16 big = qToBigEndian(value);
    to.append(reinterpret_cast<const char*>(&big), sizeof big);
}
void putInt32(QByteArray& to, qint32 value)
{
    const qint32 big = qToBigEndian(value);
    to.append(reinterpret_cast<const char*>(&big), sizeof big);
}
void putInt64(QByteArray& to, qint64 value)
{
    const qint64 big = qToBigEndian(value);
    to.append(reinterpret_cast<const char*>(&big), sizeof big);
}
// In this format a field is its length in bytes followed by its value: 7 is written as 00 00 00 04
// 00 00 00 07.
void putInt32Field(QByteArray& to, qint32 value)
{
    putInt32(to, 4);
    putInt32(to, value);
}
void putInt64Field(QByteArray& to, qint64 value)
{
    putInt32(to, 8);
    putInt64(to, value);
}
void putDoubleField(QByteArray& to, double value)
{
    putInt32(to, 8);
    // The double's bits are carried in an integer of the same width, so that the byte order is
    // turned without changing the value.
    putInt64(to, std::bit_cast<qint64>(value));
}
void putBoolField(QByteArray& to, bool value)
{
    putInt32(to, 1);
    to.append(value ? '\1' : '\0');
}
// The length counts UTF-8 bytes, not characters: nine Cyrillic letters and a space take 19. An
// empty string is written with length 0, which is an empty text and not NULL.
void putTextField(QByteArray& to, const QString& value)
{
    const QByteArray bytes = value.toUtf8();
    putInt32(to, qint32(bytes.size()));
    to.append(bytes);
}
// The server counts microseconds from 2000: one millisecond after that moment is written as 1000,
// and earlier times are negative.
void putTimestampField(QByteArray& to, qint64 utcMs)
{
    putInt64Field(to, (utcMs - kServerEpochMs) * 1000);
}

// Reads eight raw bytes, so the column must be a binary 8-byte type and not NULL. decodePoints
// checks the types first, and the query's bounds on fixtime leave no NULL times.
qint64 int64At(const PGresult* result, int row, int column)
{
    return qFromBigEndian<qint64>(PQgetvalue(result, row, column));
}

double doubleAt(const PGresult* result, int row, int column, double ifNull)
{
    // A NULL field has no eight bytes to read, so this test has to come before int64At.
    if (PQgetisnull(result, row, column))
        return ifNull;
    return std::bit_cast<double>(int64At(result, row, column));
}

// Local time of this machine as milliseconds since 1970 "as if UTC", for a day number.
qint64 localMsOf(double dayNumber)
{
    return daynumber::toDateTime(dayNumber).toMSecsSinceEpoch();
}

// The offsets from UTC this zone has around a local time, a day either side.
QList<int> offsetsAround(qint64 localMs)
{
    QList<int> offsets;
    // The local time is taken as if it were UTC; the margin of a day covers that error of some
    // hours. Usually one offset results, near a change two: 7200000 and 3600000 for a zone going
    // from +2 h to +1 h.
    for (const qint64 at : {localMs - kMsPerDay, localMs, localMs + kMsPerDay}) {
        const int offset = LocalClock::offsetAt(at);
        if (!offsets.contains(offset))
            offsets.append(offset);
    }
    return offsets;
}

// Turns the local times of a track, in the order of absolute time, into UTC: across a
// fall-back the repeated hour is taken first with the earlier offset, then with the later.
class UtcFromLocal
{
public:
    // Depends on the calls before it, so the points must come in track order and each track needs
    // an object of its own. Say +2 h turns to +1 h at 01:00 UTC: local 02:30 then fits 00:30 and
    // 01:30 UTC. After a point at 00:50 UTC the first is too early, and 01:30 is taken.
    qint64 utcMs(double dayNumber)
    {
        const qint64 local = localMsOf(dayNumber);
        const qint64 day = LocalClock::floorDiv(local, kMsPerDay);
        // The offsets are looked up once per local day, around its noon, and serve all points of
        // that day.
        if (day != m_day) {
            m_day = day;
            m_offsets = offsetsAround(day * kMsPerDay + kMsPerDay / 2);
        }
        std::optional<qint64> best;
        std::optional<qint64> latest;
        for (const int offset : m_offsets) {
            const qint64 utc = local - offset;
            // An offset counts only if the zone really has it at the resulting instant. This drops
            // the offset from the other side of a change.
            if (m_clock.localMs(utc) != local)
                continue;
            // The earliest fitting instant that does not go back before the previous point.
            if (utc >= m_last && (!best || utc < *best))
                best = utc;
            // Used when all the fitting instants lie before the previous point, which means the
            // track itself steps back.
            if (!latest || utc > *latest)
                latest = utc;
        }
        // A local time that the zone skips is taken with the offset before the skip.
        const qint64 utc = best     ? *best
                           : latest ? *latest
                                    : local - LocalClock::offsetAt(local - kMsPerDay / 2);
        // Also set after a step back, so that the points that follow are measured from there.
        m_last = utc;
        return utc;
    }

private:
    LocalClock m_clock;
    qint64 m_day = std::numeric_limits<qint64>::min();
    QList<int> m_offsets;
    // The lowest value lets the first point take its earliest fitting instant.
    qint64 m_last = std::numeric_limits<qint64>::min();
};

// The password a connection text holds ("" for none), or nothing when libpq cannot read it.
std::optional<QString> passwordIn(const QString& connInfo)
{
    const QString text = connInfo.trimmed();
    if (!text.contains(QLatin1Char('=')) && !text.contains(QLatin1String("://")))
        return QString(); // a database name
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(text.toUtf8().constData(), &error);
    // Exactly one of the two comes back: options, freed by PQconninfoFree, or an error text, freed
    // by PQfreemem. The text is not passed on, since it may quote the password.
    if (!options) {
        PQfreemem(error);
        return std::nullopt;
    }
    QString password;
    // The list ends with an entry without a keyword. Options not given have no value, so a text
    // without a password yields an empty string.
    for (const PQconninfoOption* option = options; option->keyword; ++option)
        if (option->val && qstrcmp(option->keyword, "password") == 0)
            password = QString::fromUtf8(option->val);
    PQconninfoFree(options);
    return password;
}

} // namespace

// One session with the server. Serving sessions are read-only and their statements time out.
class Connection
{
public:
    enum class Use { Serve, Load };

    // Either leaves a ready session or throws. The destructor does not run for a constructor that
    // throws, so each failure after connecting has to call PQfinish itself.
    Connection(const QString& connInfo, Use use) : m_shown(shownConnInfo(connInfo))
    {
        const QByteArray text = connInfo.toUtf8();
        // Defaults first, so that the connection text may set them otherwise.
        const char* keywords[] = {"connect_timeout", "fallback_application_name", "dbname",
                                  nullptr};
        const char* values[] = {"10", "kalvatrek-dispatcher", text.constData(), nullptr};
        // libpq's words about a text it cannot read may quote any part of it.
        const std::optional<QString> password = passwordIn(connInfo);
        if (!password)
            throw AppError(QStringLiteral("%1: libpq reads it neither as key=value pairs nor as "
                                          "a postgresql:// URI")
                               .arg(m_shown));
        // The last argument makes libpq read dbname as a whole connection string or URI where it
        // is one. A null result means that not even the session object could be made.
        m_raw = PQconnectdbParams(keywords, values, 1);
        if (!m_raw)
            throw AppError(QStringLiteral("%1: out of memory").arg(m_shown));
        if (PQstatus(m_raw) != CONNECTION_OK) {
            // Copied before PQfinish, which frees the message together with the session.
            QString reason = oneLine(PQerrorMessage(m_raw));
            // Replacing an empty string would put the stars between all characters, so a missing
            // password is left alone.
            if (!password->isEmpty())
                reason.replace(*password, QStringLiteral("***"));
            PQfinish(m_raw);
            throw AppError(QStringLiteral("%1: %2").arg(m_shown, reason));
        }
        try {
            // With the zone set to UTC, a timestamptz column compares rightly with the plain
            // timestamps sent as bounds. UTF8 matches the conversions of names here. Loading gets
            // neither the read-only mode nor the time limit, as it writes and may copy for long.
            exec(use == Use::Serve ? "SET default_transaction_read_only = on; "
                                     "SET statement_timeout = '60s'; SET TimeZone = 'UTC'; "
                                     "SET client_encoding = 'UTF8'"
                                   : "SET TimeZone = 'UTC'; SET client_encoding = 'UTF8'");
        } catch (...) {
            PQfinish(m_raw);
            throw;
        }
    }
    ~Connection() { PQfinish(m_raw); }
    // A copy would close the same session a second time.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    PGconn* raw() const { return m_raw; }
    bool broken() const { return PQstatus(m_raw) != CONNECTION_OK; }
    const QString& shown() const { return m_shown; }

    // Throws in every case, so callers need no return after it. The server's primary message is
    // preferred; without a result, or one holding no message, the session's last error is used.
    [[noreturn]] void fail(const PGresult* result, const QString& what = {}) const
    {
        const char* primary =
            result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        const QString reason = primary ? oneLine(primary) : oneLine(PQerrorMessage(m_raw));
        throw AppError(what.isEmpty() ? QStringLiteral("%1: %2").arg(m_shown, reason)
                                      : QStringLiteral("%1: %2: %3").arg(m_shown, what, reason));
    }

    // Runs statements that return no rows, or a query returning text rows.
    Result exec(const char* sql, const QString& what = {})
    {
        // PQexec runs several statements separated by semicolons and stops at the first that
        // fails, so the one result speaks for all of them.
        Result result(PQexec(m_raw, sql), &PQclear);
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            fail(result.get(), what);
        return result;
    }

    // A COPY ... FROM STDIN: begun, fed with rows in the binary format, ended.
    void beginCopy(const char* sql, const QString& what)
    {
        // Kept so that errors in putCopy and endCopy, which may come much later, can still name
        // the table.
        m_copying = what;
        Result started(PQexec(m_raw, sql), &PQclear);
        if (!started || PQresultStatus(started.get()) != PGRES_COPY_IN)
            fail(started.get(), what);
    }
    void putCopy(const QByteArray& bytes)
    {
        // libpq takes the length as an int, and large tracks are better sent in parts. The cuts
        // may fall inside a row, as the server sees one stream of bytes.
        constexpr qsizetype kChunk = qsizetype(1) << 20;
        for (qsizetype at = 0; at < bytes.size(); at += kChunk) {
            const qsizetype size = std::min(kChunk, bytes.size() - at);
            if (PQputCopyData(m_raw, bytes.constData() + at, int(size)) != 1)
                fail(nullptr, m_copying);
        }
    }
    void endCopy()
    {
        if (PQputCopyEnd(m_raw, nullptr) != 1)
            fail(nullptr, m_copying);
        // Results must be read up to the null one, or the session would not take another
        // statement. Errors in the rows themselves show here, not in putCopy.
        for (;;) {
            Result done(PQgetResult(m_raw), &PQclear);
            if (!done)
                break;
            if (PQresultStatus(done.get()) != PGRES_COMMAND_OK)
                fail(done.get(), m_copying);
        }
    }

    // A prepared statement belongs to its session, so the flag travels with the session through
    // the idle list.
    bool pointsPrepared = false;

private:
    QString m_shown;
    QString m_copying;
    PGconn* m_raw = nullptr;
};

namespace {

const char kPointsStatement[] = "kalvatrek_points";
// The index on (deviceid, fixtime) gives the order by time; id orders the rows of one time.
// The index on (deviceid, fixtime) gives the order by time; the rows of one time are told
// apart by id here rather than sorted on the server.
const char kPointsQuery[] =
    "SELECT fixtime, latitude::float8, longitude::float8, speed::float8, course::float8, "
    "id::int8 FROM tc_positions WHERE deviceid = $1 AND fixtime >= $2 AND fixtime <= $3 AND "
    "valid ORDER BY fixtime";

QByteArray copyHeader()
{
    // The length is given because the signature ends in a zero byte, which a plain C string would
    // lose.
    QByteArray header("PGCOPY\n\377\r\n\0", 11);
    putInt32(header, 0); // flags
    putInt32(header, 0); // header extension
    return header;
}

} // namespace

// Takes three forms: a URI, a list of key=value pairs, or a bare database name. The result is for
// messages, not for connecting.
QString shownConnInfo(const QString& connInfo)
{
    const QString text = connInfo.trimmed();
    if (text.startsWith(QLatin1String("postgresql://")) ||
        text.startsWith(QLatin1String("postgres://"))) {
        const qsizetype hosts = text.indexOf(QLatin1String("://")) + 3;
        // User, password and hosts end at the first slash or question mark after the scheme, or
        // with the text.
        qsizetype authorityEnd = text.indexOf(QRegularExpression(QStringLiteral("[/?]")), hosts);
        if (authorityEnd < 0)
            authorityEnd = text.size();
        QString shown = text;
        const qsizetype at = text.lastIndexOf(QLatin1Char('@'), authorityEnd - 1);
        if (at >= hosts) {
            const qsizetype colon = text.indexOf(QLatin1Char(':'), hosts);
            if (colon >= 0 && colon < at)
                shown = text.left(colon) + text.mid(at);
        }
        const qsizetype query = shown.indexOf(QLatin1Char('?'));
        if (query >= 0) {
            QStringList kept;
            for (const QString& item :
                 shown.mid(query + 1).split(QLatin1Char('&'), Qt::SkipEmptyParts))
                if (!item.startsWith(QLatin1String("password="), Qt::CaseInsensitive))
                    kept.append(item);
            shown = shown.left(query) +
                    (kept.isEmpty() ? QString() : QLatin1Char('?') + kept.join(QLatin1Char('&')));
        }
        return shown;
    }
    if (!text.contains(QLatin1Char('=')))
        return text; // a database name
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(text.toUtf8().constData(), &error);
    if (!options) {
        PQfreemem(error);
        // Not understood: nothing of it is shown, since it may hold a password anywhere.
        return QStringLiteral("(unreadable connection string)");
    }
    QStringList parts;
    for (const PQconninfoOption* option = options; option->keyword; ++option) {
        // Options without a value were not given. The others are quoted again, so that values with
        // blanks stay readable as one.
        if (!option->val || qstrcmp(option->keyword, "password") == 0)
            continue;
        parts.append(QStringLiteral("%1=%2").arg(QLatin1String(option->keyword),
                                                 quotedConnValue(QString::fromUtf8(option->val))));
    }
    PQconninfoFree(options);
    return parts.join(QLatin1Char(' '));
}

// Names the group that gathers the devices without a group, or with one that tc_groups does not
// list.
QString ungroupedName()
{
    return QStringLiteral("Без группы");
}

// Opens no session; the first take() does, so a wrong address shows only there.
DatabaseTrackSource::DatabaseTrackSource(const QString& connInfo, Warn warn)
    : m_connInfo(connInfo), m_warn(std::move(warn))
{
}

// Defined here, where Connection is a complete type, because destroying the idle sessions needs
// its destructor.
DatabaseTrackSource::~DatabaseTrackSource() = default;

// The caller owns the session until it gives it back. The lock covers the list alone, so a slow
// connect does not hold up other threads. The flag reused tells that the session may have died
// while it lay idle.
std::unique_ptr<Connection> DatabaseTrackSource::take(bool* reused)
{
    {
        const QMutexLocker lock(&m_mutex);
        if (!m_idle.empty()) {
            std::unique_ptr<Connection> connection = std::move(m_idle.back());
            m_idle.pop_back();
            if (reused)
                *reused = true;
            return connection;
        }
    }
    if (reused)
        *reused = false;
    return std::make_unique<Connection>(m_connInfo, Connection::Use::Serve);
}

void DatabaseTrackSource::giveBack(std::unique_ptr<Connection> connection)
{
    // A broken session is not kept: it closes as the pointer goes out of scope. Any other must
    // come back with its results read and out of pipeline mode, as the next user starts a
    // statement at once.
    if (connection->broken())
        return;
    const QMutexLocker lock(&m_mutex);
    m_idle.push_back(std::move(connection));
}

void DatabaseTrackSource::check()
{
    // If a statement below throws, the pointer closes this session and it does not reach the idle
    // list.
    std::unique_ptr<Connection> connection = take();
    // Planned but not run: a missing table or column is named by the server.
    connection->exec("SELECT id, name, groupid FROM tc_groups WHERE false",
                     QStringLiteral("tc_groups"));
    connection->exec(
        "SELECT id, name, groupid, model, phone, contact, disabled FROM tc_devices WHERE false",
        QStringLiteral("tc_devices"));
    connection->exec("SELECT id, deviceid, fixtime, valid, latitude, longitude, speed, course "
                     "FROM tc_positions WHERE false",
                     QStringLiteral("tc_positions"));
    giveBack(std::move(connection));
}

// Reads the tables anew at each call. The two queries do not share a transaction, so a device may
// name a group that the first did not return; it then counts as ungrouped.
QList<FleetGroup> DatabaseTrackSource::groups()
{
    std::unique_ptr<Connection> connection = take();
    const Result groupRows = connection->exec("SELECT id, name, groupid FROM tc_groups ORDER BY id",
                                              QStringLiteral("tc_groups"));
    const Result deviceRows =
        connection->exec("SELECT id, name, groupid, model, phone, contact FROM tc_devices "
                         "WHERE disabled IS NOT TRUE ORDER BY id",
                         QStringLiteral("tc_devices"));
    // The rows belong to the results and not to the session, so it can serve others while they are
    // worked through.
    giveBack(std::move(connection));

    const auto text = [](const PGresult* rows, int row, int column) {
        // A NULL reads as an empty string here, which suits model, phone and contact. For groupid
        // the difference matters and is tested apart.
        return QString::fromUtf8(PQgetvalue(rows, row, column));
    };
    struct GroupRow
    {
        QString name;
        std::optional<int> parent;
    };
    QHash<int, GroupRow> byId;
    // Keeps the order of the query, which the hash does not.
    QList<int> order;
    for (int row = 0; row < PQntuples(groupRows.get()); ++row) {
        const int id = text(groupRows.get(), row, 0).toInt();
        std::optional<int> parent;
        if (!PQgetisnull(groupRows.get(), row, 2))
            parent = text(groupRows.get(), row, 2).toInt();
        byId.insert(id, {text(groupRows.get(), row, 1), parent});
        order.append(id);
    }

    QList<FleetGroup> groups;
    QHash<int, qsizetype> indexOf;
    for (const int id : order) {
        // "Parent / Child", from the outermost group in; a loop of parents ends the walk.
        QStringList names{byId[id].name};
        // Holds the group itself from the start. With 1 "North" and 2 "Depot" below it, 2 becomes
        // "North / Depot"; were 2 also the parent of 1, the walk from 2 would still end after
        // North.
        QSet<int> seen{id};
        for (std::optional<int> up = byId[id].parent;
             up && byId.contains(*up) && !seen.contains(*up); up = byId[*up].parent) {
            seen.insert(*up);
            names.prepend(byId[*up].name);
        }
        FleetGroup group;
        group.name = names.join(QStringLiteral(" / "));
        group.file = QStringLiteral("tc_groups/%1").arg(id);
        // The size before appending is the index the group is about to get.
        indexOf.insert(id, groups.size());
        groups.append(group);
    }
    FleetGroup ungrouped;
    ungrouped.name = ungroupedName();
    ungrouped.file = QStringLiteral("tc_groups/none");
    for (int row = 0; row < PQntuples(deviceRows.get()); ++row) {
        FleetVehicle vehicle;
        vehicle.device = text(deviceRows.get(), row, 0).toInt();
        vehicle.number = text(deviceRows.get(), row, 1);
        vehicle.model = text(deviceRows.get(), row, 3);
        vehicle.phone = text(deviceRows.get(), row, 4);
        vehicle.drivers = text(deviceRows.get(), row, 5);
        // A NULL group and an unknown id both end at constEnd and so among the ungrouped. The hash
        // is not changed in this loop, so the iterators stay good.
        const auto group = PQgetisnull(deviceRows.get(), row, 2)
                               ? indexOf.constEnd()
                               : indexOf.constFind(text(deviceRows.get(), row, 2).toInt());
        if (group == indexOf.constEnd())
            ungrouped.vehicles.append(vehicle);
        else
            groups[*group].vehicles.append(vehicle);
    }
    // Comes last, and only if it has devices, whereas groups from the table are kept even when
    // empty.
    if (!ungrouped.vehicles.isEmpty())
        groups.append(ungrouped);
    return groups;
}

// Tries a second time only if a reused session turns out broken; any other error is thrown with
// the device's number put before it.
Track DatabaseTrackSource::points(int device, double beginDay, double endDay)
{
    for (int attempt = 0;; ++attempt) {
        bool reused = false;
        // Declared outside the try so that the handler can ask whether the session broke. It is
        // null when take() itself threw.
        std::unique_ptr<Connection> connection;
        try {
            connection = take(&reused);
            Track track = readPoints(*connection, device, beginDay, endDay);
            giveBack(std::move(connection));
            return track;
        } catch (const AppError& error) {
            // A connection that died while it was idle (a restarted server) is opened afresh.
            if (attempt == 0 && reused && connection && connection->broken())
                continue;
            // An error of the statement leaves the session usable, so it goes back; giveBack drops
            // it if it is broken.
            if (connection)
                giveBack(std::move(connection));
            throw AppError(QStringLiteral("device %1: %2").arg(device).arg(error.message()));
        }
    }
}

namespace {

// Must run before pipeline mode is entered, where libpq allows no blocking call such as PQprepare.
// The flag makes it cost one round trip per session.
void preparePoints(Connection& connection)
{
    if (connection.pointsPrepared)
        return;
    const Oid types[] = {kInt4Oid, kTimestampOid, kTimestampOid};
    Result prepared(PQprepare(connection.raw(), kPointsStatement, kPointsQuery, 3, types),
                    &PQclear);
    if (!prepared || PQresultStatus(prepared.get()) != PGRES_COMMAND_OK)
        connection.fail(prepared.get(), QStringLiteral("tc_positions"));
    connection.pointsPrepared = true;
}

// The UTC instants whose local times may lie in a period, in the server's microseconds; the
// exact local bounds are applied to each point, since an hour that repeats can put a point
// outside them.
struct ServerPeriod
{
    // Takes the largest offset for the begin and the smallest for the end, which gives the widest
    // span. If the period begins at 1.1.2000 00:00 local time and the one offset there is +1 h,
    // fromUs is -3600000000.
    ServerPeriod(double beginDay, double endDay)
    {
        const qint64 beginLocal = localMsOf(beginDay);
        const qint64 endLocal = localMsOf(endDay);
        const QList<int> beginOffsets = offsetsAround(beginLocal);
        const QList<int> endOffsets = offsetsAround(endLocal);
        fromUs = (beginLocal - *std::max_element(beginOffsets.cbegin(), beginOffsets.cend()) -
                  kServerEpochMs) *
                 1000;
        // The 999 takes in the rest of the last millisecond, because decodePoints rounds times
        // down to milliseconds before it compares them.
        toUs = (endLocal - *std::min_element(endOffsets.cbegin(), endOffsets.cend()) -
                kServerEpochMs) *
                   1000 +
               999;
    }

    qint64 fromUs;
    qint64 toUs;
};

// The parameters of the points statement for a device and a period, in the binary format.
struct PointsParameters
{
    // Holds the values already in the server's byte order, ready to be sent as raw bytes.
    PointsParameters(int device, const ServerPeriod& period)
        : deviceValue(qToBigEndian(qint32(device))), fromValue(qToBigEndian(period.fromUs)),
          toValue(qToBigEndian(period.toUs))
    {
    }
    // The pointers in values lead into the object itself; a copy would still point at the first
    // one.
    PointsParameters(const PointsParameters&) = delete;
    PointsParameters& operator=(const PointsParameters&) = delete;

    qint32 deviceValue;
    qint64 fromValue;
    qint64 toValue;
    // Must stay below the three fields whose addresses it takes, with the order of $1, $2 and $3.
    const char* values[3] = {reinterpret_cast<const char*>(&deviceValue),
                             reinterpret_cast<const char*>(&fromValue),
                             reinterpret_cast<const char*>(&toValue)};
    // The sizes in bytes of the three values; the ones below mark each as binary.
    static constexpr int lengths[3] = {4, 8, 8};
    static constexpr int formats[3] = {1, 1, 1};
};

// A result of the points statement as a track; throws AppError for a failed result.
Track decodePoints(Connection& connection, const PGresult* result, int device, double beginDay,
                   double endDay, LocalClock& clock, const DatabaseTrackSource::Warn& warn)
{
    // A null result counts as failed too, and fail() then reports the session's own error.
    if (!result || PQresultStatus(result) != PGRES_TUPLES_OK)
        connection.fail(result, QStringLiteral("tc_positions"));
    // Both timestamp types arrive as microseconds since 2000, so one reading serves either. Types
    // are checked before any row, since the bytes are taken as they come.
    const Oid timeType = PQftype(result, 0);
    if (timeType != kTimestampOid && timeType != kTimestampTzOid)
        connection.fail(nullptr, QStringLiteral("tc_positions.fixtime is not a timestamp"));
    for (int column = 1; column < 5; ++column)
        if (PQftype(result, column) != kFloat8Oid)
            connection.fail(nullptr, QStringLiteral("tc_positions: unexpected column type"));
    if (PQftype(result, 5) != kInt8Oid)
        connection.fail(nullptr, QStringLiteral("tc_positions: unexpected column type"));

    Track track;
    const int count = PQntuples(result);
    track.reserve(count);
    qint64 invalid = 0;
    // The loop head does not advance: the inner loop moves row past all rows of one time, and at
    // least past the first.
    for (int row = 0; row < count;) {
        // Of the rows of one time, the first by id with a position stands.
        const qint64 timeUs = int64At(result, row, 0);
        int chosen = -1;
        qint64 chosenId = 0;
        for (; row < count && int64At(result, row, 0) == timeUs; ++row) {
            const double latitude = doubleAt(result, row, 1, qQNaN());
            const double longitude = doubleAt(result, row, 2, qQNaN());
            // Written as a negated range so that NaN, which stands for NULL here, fails it as
            // well.
            if (!(latitude >= -90 && latitude <= 90 && longitude >= -180 && longitude <= 180)) {
                ++invalid;
                continue;
            }
            // A row without an id gets the highest value and so gives way to rows that have one.
            const qint64 id = PQgetisnull(result, row, 5) ? std::numeric_limits<qint64>::max()
                                                          : int64At(result, row, 5);
            // Rows of one time come in no set order. Of the ids 9, 7, 8 the 7 stands; if its
            // latitude were 95, it would be counted as invalid and 8 would stand.
            if (chosen < 0 || id < chosenId) {
                chosen = row;
                chosenId = id;
            }
        }
        // No row of this time had a usable position.
        if (chosen < 0)
            continue;
        // Rounds down also before 2000, where the counts are negative: -1 microsecond gives -1 ms,
        // while plain division would give 0.
        const qint64 utcMs = LocalClock::floorDiv(timeUs, 1000) + kServerEpochMs;
        const double day = clock.dayNumber(utcMs);
        // The server's span is wider than the period, so points beyond the local bounds do arrive
        // and are dropped here.
        if (day < beginDay || day > endDay)
            continue;
        double speed = doubleAt(result, chosen, 3, 0) * kKmhPerKnot;
        double course = doubleAt(result, chosen, 4, 0);
        // A NULL speed or course was read as 0 already; this does the same for NaN and infinity,
        // so the point is kept for its position.
        if (!std::isfinite(speed))
            speed = 0;
        if (!std::isfinite(course))
            course = 0;
        track.append(TrackPoint{day, doubleAt(result, chosen, 1, 0), doubleAt(result, chosen, 2, 0),
                                speed, course});
    }
    // One message for the whole read instead of one per row. pointsOfDevices decodes on two
    // threads, so warn may be called from both at once.
    if (invalid > 0 && warn)
        warn(QStringLiteral("device %1: %2 positions with a latitude outside -90..90, a "
                            "longitude outside -180..180 or no number left out")
                 .arg(device)
                 .arg(invalid));
    return track;
}

} // namespace

Track DatabaseTrackSource::readPoints(Connection& connection, int device, double beginDay,
                                      double endDay)
{
    preparePoints(connection);
    // A local that outlives the call below, which reads the values through its pointers.
    const PointsParameters parameters(device, ServerPeriod(beginDay, endDay));
    Result rows(PQexecPrepared(connection.raw(), kPointsStatement, 3, parameters.values,
                               PointsParameters::lengths, PointsParameters::formats, 1),
                &PQclear);
    LocalClock clock;
    return decodePoints(connection, rows.get(), device, beginDay, endDay, clock, m_warn);
}

// Element i of the result belongs to device i and holds either its track or the text of its
// failure, so one bad device does not spoil the others.
std::vector<TrackRead> DatabaseTrackSource::pointsOfDevices(const std::vector<int>& devices,
                                                            double beginDay, double endDay)
{
    std::vector<TrackRead> reads(devices.size());
    if (devices.empty())
        return reads;
    // Two sessions, each sent its half of the statements at once: the server reads on both
    // while the points are decoded here, without a round trip between statements.
    const std::size_t firstPart = (devices.size() + 1) / 2;
    const std::span<const int> all(devices);
    const std::span<TrackRead> out(reads);
    // Declared after the data its thread refers to. If the reading below throws, the future's
    // destructor waits for the thread before that data goes away.
    std::future<void> second;
    if (firstPart < devices.size())
        second = std::async(std::launch::async, [&] {
            readPipelined(all.subspan(firstPart), out.subspan(firstPart), beginDay, endDay);
        });
    // The spans do not overlap, so both threads write into the same vector without a lock.
    readPipelined(all.first(firstPart), out.first(firstPart), beginDay, endDay);
    // Waits for the thread and throws again here what was thrown there.
    if (second.valid())
        second.get();
    return reads;
}

void DatabaseTrackSource::readPipelined(std::span<const int> devices, std::span<TrackRead> reads,
                                        double beginDay, double endDay)
{
    // Counts the devices whose outcome is settled. It lives outside the loop so that the handler
    // knows which device an error belongs to.
    std::size_t done = 0;
    LocalClock clock; // shared by the devices, which mostly cover the same period
    const ServerPeriod period(beginDay, endDay);
    // Goes round again only through the continue in the handler; the other ways out leave done at
    // the end or break.
    for (int attempt = 0; done < devices.size(); ++attempt) {
        bool reused = false;
        std::unique_ptr<Connection> connection;
        try {
            connection = take(&reused);
            preparePoints(*connection);
            PGconn* raw = connection->raw();
            // From here statements are sent without waiting for answers, and blocking calls such
            // as PQexec are refused until the mode is left.
            if (PQenterPipelineMode(raw) != 1)
                connection->fail(nullptr, QStringLiteral("tc_positions"));
            for (std::size_t i = done; i < devices.size(); ++i) {
                // libpq puts the values into its send buffer during the call, so they may go at
                // the end of each turn.
                const PointsParameters parameters(devices[i], period);
                if (PQsendQueryPrepared(raw, kPointsStatement, 3, parameters.values,
                                        PointsParameters::lengths, PointsParameters::formats,
                                        1) != 1)
                    connection->fail(nullptr, QStringLiteral("tc_positions"));
            }
            // Marks the end of the batch and makes the server answer for all of it. If one
            // statement fails, the server skips those up to this mark, hence the single reads in
            // the handler.
            if (PQpipelineSync(raw) != 1)
                connection->fail(nullptr, QStringLiteral("tc_positions"));
            // Results come in the order of sending, which ties them to devices by position. done
            // rises only after a statement's closing null result has been read.
            for (; done < devices.size(); ++done) {
                const Result rows(PQgetResult(raw), &PQclear);
                reads[done].track = decodePoints(*connection, rows.get(), devices[done], beginDay,
                                                 endDay, clock, m_warn);
                // Each statement's results end with a null result.
                if (const Result end(PQgetResult(raw), &PQclear); end)
                    connection->fail(end.get(), QStringLiteral("tc_positions"));
            }
            // The mark has a result of its own, and pipeline mode can be left only when nothing is
            // unread. Without leaving it, the session would be of no use to the next user.
            const Result synced(PQgetResult(raw), &PQclear);
            if (!synced || PQresultStatus(synced.get()) != PGRES_PIPELINE_SYNC ||
                PQexitPipelineMode(raw) != 1)
                connection->fail(synced.get(), QStringLiteral("tc_positions"));
            giveBack(std::move(connection));
        } catch (const AppError& error) {
            // A session that died while it was idle (a restarted server) is opened afresh;
            // any other failure is the device's, and the devices after it are read one by one.
            // The session is left, since its pipeline may hold results not read.
            if (attempt == 0 && done == 0 && reused && connection && connection->broken())
                continue;
            connection.reset();
            // The error came after the last track, at the closing mark, so there is no device to
            // charge with it.
            if (done == devices.size())
                break; // every track was read
            // Names the device here because the error comes straight from the session; points()
            // below puts the number into its messages itself.
            reads[done].failure =
                QStringLiteral("device %1: %2").arg(devices[done]).arg(error.message());
            for (++done; done < devices.size(); ++done) {
                try {
                    // Takes a session from the list or opens one, as the one used above has been
                    // closed.
                    reads[done].track = points(devices[done], beginDay, endDay);
                } catch (const AppError& later) {
                    reads[done].failure = later.message();
                }
            }
        }
    }
}

Fleet loadDatabaseFleet(const QString& connInfo, DatabaseTrackSource::Warn warn)
{
    // A period's result and its track take a few MiB: freed memory is kept for the next
    // request instead of being handed back to the system and faulted in again.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    // Blocks below 32 MiB now come from the heap, where the trim threshold of 256 MiB keeps them.
    // Both settings hold for the whole process.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    auto source = std::make_shared<DatabaseTrackSource>(connInfo, std::move(warn));
    // Throws for an unreachable server or a missing table before any fleet is made.
    source->check();
    Fleet fleet;
    fleet.groups = source->groups();
    fleet.tracks = source;
    // Holds a share of the source, which thus lives on even if the fleet's tracks are replaced.
    fleet.rereadGroups = [source] { return source->groups(); };
    return fleet;
}

LoadCount loadIntoDatabase(const QString& connInfo, const Fleet& fleet, double beginDay,
                           double endDay, const DatabaseTrackSource::Warn& warn)
{
    Connection connection(connInfo, Connection::Use::Load);
    // Everything up to the COMMIT is one transaction. An error throws and closes the session,
    // whereupon the server undoes it all. Tables that exist already make the creation fail, so
    // they are not written to.
    connection.exec("BEGIN");
    connection.exec(
        "CREATE TABLE tc_groups (id integer PRIMARY KEY, name varchar(128) NOT NULL, "
        "groupid integer, attributes varchar(4000) NOT NULL DEFAULT '{}'); "
        "CREATE TABLE tc_devices (id integer PRIMARY KEY, name varchar(128) NOT NULL, "
        "uniqueid varchar(128) NOT NULL UNIQUE, groupid integer, model varchar(128), "
        "phone varchar(128), contact varchar(512), category varchar(128), "
        "disabled boolean NOT NULL DEFAULT false, attributes varchar(4000) NOT NULL DEFAULT '{}'); "
        "CREATE TABLE tc_positions (id bigint NOT NULL, protocol varchar(128), "
        "deviceid integer NOT NULL, servertime timestamp NOT NULL, devicetime timestamp NOT NULL, "
        "fixtime timestamp NOT NULL, valid boolean NOT NULL, latitude double precision NOT NULL, "
        "longitude double precision NOT NULL, altitude double precision NOT NULL DEFAULT 0, "
        "speed double precision NOT NULL DEFAULT 0, course double precision NOT NULL DEFAULT 0, "
        "address varchar(512), accuracy double precision NOT NULL DEFAULT 0, "
        "attributes varchar(4000), network varchar(4000))",
        QStringLiteral("creating the tables"));

    LoadCount count;
    QByteArray groupRows = copyHeader();
    QByteArray deviceRows = copyHeader();
    // The devices already written, with the group each went to, which the warning about a second
    // entry names.
    QHash<int, QString> groupOf;
    QList<int> devices;
    for (qsizetype g = 0; g < fleet.groups.size(); ++g) {
        const FleetGroup& group = fleet.groups[g];
        // Groups are numbered from 1 in the fleet's order. Their parents stay NULL, so a name such
        // as "North / Depot" is kept as one flat name.
        const qint32 id = qint32(g + 1);
        // Each row opens with its number of fields. That number and the order of the fields must
        // match the column list of the COPY statement; the same goes for the 7 and the 11 below.
        putInt16(groupRows, 2);
        putInt32Field(groupRows, id);
        putTextField(groupRows, group.name);
        ++count.groups;
        for (const FleetVehicle& vehicle : group.vehicles) {
            // The id is the primary key, so a second row for the device would make the whole load
            // fail.
            if (groupOf.contains(vehicle.device)) {
                if (warn)
                    warn(QStringLiteral("device %1 stands in \"%2\" and \"%3\"; loaded into the "
                                        "first")
                             .arg(vehicle.device)
                             .arg(groupOf[vehicle.device], group.name));
                continue;
            }
            groupOf.insert(vehicle.device, group.name);
            devices.append(vehicle.device);
            putInt16(deviceRows, 7);
            putInt32Field(deviceRows, vehicle.device);
            putTextField(deviceRows, vehicle.number);
            // The column must be filled and unique, and the device number is both.
            putTextField(deviceRows, QString::number(vehicle.device));
            putInt32Field(deviceRows, id);
            putTextField(deviceRows, vehicle.model);
            putTextField(deviceRows, vehicle.phone);
            putTextField(deviceRows, vehicle.drivers);
            ++count.devices;
        }
    }
    // A field count of -1 ends the data in this format.
    putInt16(groupRows, -1);
    putInt16(deviceRows, -1);
    connection.beginCopy("COPY tc_groups (id, name) FROM STDIN (FORMAT binary)",
                         QStringLiteral("tc_groups"));
    // Groups and devices are small enough to be built whole in memory first; a session can run
    // just one COPY at a time.
    connection.putCopy(groupRows);
    connection.endCopy();
    connection.beginCopy("COPY tc_devices (id, name, uniqueid, groupid, model, phone, contact) "
                         "FROM STDIN (FORMAT binary)",
                         QStringLiteral("tc_devices"));
    connection.putCopy(deviceRows);
    connection.endCopy();

    // Positions a device at a time, so that one track at most is held in memory.
    connection.beginCopy("COPY tc_positions (id, protocol, deviceid, servertime, devicetime, "
                         "fixtime, valid, latitude, longitude, speed, course) FROM STDIN "
                         "(FORMAT binary)",
                         QStringLiteral("tc_positions"));
    // The header goes once before the first row, the rows of all devices follow in the same
    // stream, and the trailer after the loop ends it.
    connection.putCopy(copyHeader());
    for (const int device : std::as_const(devices)) {
        const Track track = fleet.tracks->points(device, beginDay, endDay);
        // New for each device, since the last time of one track must not steer the repeated hour
        // of the next.
        UtcFromLocal utc;
        QByteArray rows;
        rows.reserve(track.size() * 100);
        for (const TrackPoint& point : track) {
            const qint64 utcMs = utc.utcMs(point.dayNumber);
            putInt16(rows, 11);
            // The ids run from 1 through all devices, so the last one is also the number of
            // positions loaded.
            putInt64Field(rows, ++count.positions);
            putTextField(rows, QStringLiteral("mobilekt"));
            putInt32Field(rows, device);
            // The same instant fills the server, device and fix times, as a track point has but
            // one.
            putTimestampField(rows, utcMs);
            putTimestampField(rows, utcMs);
            putTimestampField(rows, utcMs);
            putBoolField(rows, true);
            putDoubleField(rows, point.latitude);
            putDoubleField(rows, point.longitude);
            putDoubleField(rows, point.speed / kKmhPerKnot);
            putDoubleField(rows, point.course);
        }
        connection.putCopy(rows);
    }
    QByteArray trailer;
    putInt16(trailer, -1);
    connection.putCopy(trailer);
    connection.endCopy();
    // Built after the rows, which is cheaper than keeping it up to date during the copy. It serves
    // the query by device and time.
    connection.exec("CREATE INDEX position_deviceid_fixtime ON tc_positions (deviceid, fixtime)",
                    QStringLiteral("tc_positions"));
    // Makes tables, rows and index visible at once. It has to precede the VACUUM, which PostgreSQL
    // refuses to run inside a transaction.
    connection.exec("COMMIT");
    // Sets the rows' hint bits and statistics now, so that the first reads need not.
    connection.exec("VACUUM (ANALYZE) tc_groups, tc_devices, tc_positions");
    return count;
}

} // namespace trackdb
