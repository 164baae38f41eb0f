/*
 * Runs the dispatcher process: it reads the options, then copies a fleet into a database, checks a
 * fleet folder, or serves a fleet on the session bus until the event loop ends. The first two
 * modes return before the bus is touched. Serving depends on its order: connect, see that the
 * serving name is free, take the starting name, load the fleet, export the object, take the
 * serving name, and only then let go of the starting name. An AppError becomes a line on stderr
 * and exit code 1; on the serving path the reason also goes to the report file, if one was named.
 */
#include "apperror.h"
#include "automationservice.h"
#include "busguard.h"
#include "daynumber.h"
#include "dbusnames.h"
#include "demofleet.h"
#include "trackdatabase.h"
#include "trackfile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>
#include <climits>
#include <cstdio>
#include <optional>

namespace {

// The idle timer counts milliseconds in an int.
constexpr int kMaxIdleSeconds = INT_MAX / 1000;

// Goes to stderr, so that stdout holds just the result line of a check or a load.
void complain(const QString& text)
{
    std::fprintf(stderr, "kalvatrek-dispatcher: %s\n", qUtf8Printable(text));
}

// Why the dispatcher could not start, on its error output and, for the client that started
// it, in the file it named.
int failToStart(const QString& reportPath, const QString& text)
{
    // Said on stderr first, so that the reason is out even when the report file cannot be opened.
    complain(text);
    if (!reportPath.isEmpty()) {
        QFile report(reportPath);
        // A report that cannot be opened is passed over, since stderr and the exit code still tell
        // of the failure. Truncating drops the reason of an earlier run.
        if (report.open(QIODevice::WriteOnly | QIODevice::Truncate))
            report.write(text.toUtf8() + '\n');
    }
    // The value is meant as main's exit code, which lets callers write "return failToStart(...)".
    return 1;
}

// The result is the exit code: 0 with the counts on stdout, or 1 with the message of the AppError
// that ended the reading.
int checkFleetDirectory(const QString& directory)
{
    // Empty when neither the option nor the variable names a folder. The demo fleet is not checked
    // in its place.
    if (directory.isEmpty()) {
        complain(QStringLiteral("--check needs a fleet directory: --fleet or KALVATREK_FLEET"));
        return 1;
    }
    try {
        const FleetCheck check = checkFleet(directory);
        std::printf("%s: %lld groups, %lld devices, %lld track files, %lld points; no fault\n",
                    qUtf8Printable(directory), static_cast<long long>(check.groups),
                    static_cast<long long>(check.devices), static_cast<long long>(check.trackFiles),
                    static_cast<long long>(check.points));
        return 0;
    } catch (const AppError& error) {
        complain(error.message());
        return 1;
    }
}

// A fleet folder's tracks, each parsed afresh and let go after its copy.
class TrackAtATime : public TrackSource
{
public:
    explicit TrackAtATime(const QString& directory) : m_tracks(directory + "/tracks") {}
    Track points(int device, double beginDay, double endDay) override
    {
        // The source lives for this one call and takes what it holds of the track with it.
        // loadInto asks for device after device, so parsed tracks do not pile up in memory.
        return FileTrackSource(m_tracks).points(device, beginDay, endDay);
    }

private:
    QString m_tracks;
};

// Copies the fleet folder, or the demo fleet's history, into an empty database.
int loadInto(const QString& connInfo, const QString& directory, int days)
{
    // An empty directory means the demo fleet, and days counts for that fleet alone. The result is
    // the exit code.
    try {
        Fleet fleet = directory.isEmpty() ? demofleet::fleet() : loadFleet(directory);
        if (!directory.isEmpty())
            fleet.tracks = std::make_shared<TrackAtATime>(directory);
        // For a folder the bounds lie a thousand million days, about 2.7 million years, either
        // side of day 0, so its whole history is asked for.
        double beginDay = -1e9;
        double endDay = 1e9;
        if (directory.isEmpty()) {
            const QDateTime now = QDateTime::currentDateTime();
            // Today counts as one of the days: 1 begins at today's date, 7 begins six days
            // earlier. The end is the present moment, so the demo history stops there.
            beginDay = daynumber::fromDate(now.date().addDays(1 - days));
            endDay = daynumber::fromDateTime(now);
        }
        const trackdb::LoadCount count = trackdb::loadIntoDatabase(
            connInfo, fleet, beginDay, endDay, [](const QString& text) { complain(text); });
        // The connection text goes through shownConnInfo because it may hold a password.
        std::printf("%s: %lld groups, %lld devices, %lld positions loaded\n",
                    qUtf8Printable(trackdb::shownConnInfo(connInfo)),
                    static_cast<long long>(count.groups), static_cast<long long>(count.devices),
                    static_cast<long long>(count.positions));
        return 0;
    } catch (const AppError& error) {
        complain(error.message());
        return 1;
    }
}

} // namespace

namespace {

// Where parsed track points are kept between requests and between runs; empty (points kept
// in memory) when this user has no cache folder.
QString pointCacheDirectory()
{
    // Qt builds this path from the application name, so main has to set the name before the first
    // call.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    return cache.isEmpty() ? QString() : cache + QStringLiteral("/tracks");
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Set before the help text below asks for the cache folder, whose path contains this name.
    QCoreApplication::setApplicationName(QStringLiteral("kalvatrek-dispatcher"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Serves vehicle groups and recorded tracks on the session bus as %1 "
                       "(object %2, interface %3).\n"
                       "The fleet comes from --fleet, else from the directory named by "
                       "KALVATREK_FLEET; --database (or KALVATREK_DATABASE) serves a tracking "
                       "server's PostgreSQL database instead; without any a built-in demo fleet "
                       "is served.\n"
                       "Track files are parsed at their first request; their points are kept "
                       "under %4.")
            .arg(dispatcherbus::serviceName(), dispatcherbus::objectPath(),
                 dispatcherbus::interfaceName(), pointCacheDirectory()));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption fleetOption(
        QStringLiteral("fleet"),
        QStringLiteral("Serve the fleet of <directory>: fleet.json and tracks/<device>.csv "
                       "or .gpx."),
        QStringLiteral("directory"));
    const QCommandLineOption idleOption(
        QStringLiteral("exit-when-idle"),
        QStringLiteral("Quit <seconds> after the last client has left the bus, or after start "
                       "if no client comes."),
        QStringLiteral("seconds"));
    const QCommandLineOption reportOption(
        QStringLiteral("failure-report"),
        QStringLiteral("Should the dispatcher fail to start, also write the reason to <file>."),
        QStringLiteral("file"));
    const QCommandLineOption checkOption(
        QStringLiteral("check"),
        QStringLiteral("Read the whole fleet, every track file included, and exit: 0 when it "
                       "has no fault, else 1 with the first fault on stderr. Serves nothing."));
    const QCommandLineOption databaseOption(
        QStringLiteral("database"),
        QStringLiteral("Serve the groups, devices and positions of a tracking server's "
                       "PostgreSQL database: <conninfo> is a libpq connection string or a "
                       "postgresql:// URI."),
        QStringLiteral("conninfo"));
    const QCommandLineOption loadOption(
        QStringLiteral("load-into"),
        QStringLiteral("Create the tracking server's tables in the empty database <conninfo> "
                       "and copy the fleet of --fleet (else the demo fleet) into them; serves "
                       "nothing."),
        QStringLiteral("conninfo"));
    const QCommandLineOption daysOption(
        QStringLiteral("days"),
        QStringLiteral("With --load-into and the demo fleet: only the last <days> days of its "
                       "history, today included (all %1 by default).")
            .arg(demofleet::kDays),
        QStringLiteral("days"));
    parser.addOption(fleetOption);
    parser.addOption(databaseOption);
    parser.addOption(loadOption);
    parser.addOption(daysOption);
    parser.addOption(idleOption);
    parser.addOption(reportOption);
    parser.addOption(checkOption);
    // Prints and ends the process by itself for --help, --version or an unknown option; those
    // cases do not come back here.
    parser.process(app);
    const QString reportPath = parser.value(reportOption);

    if (!parser.positionalArguments().isEmpty()) {
        return failToStart(reportPath, QStringLiteral("unexpected argument \"%1\"; see --help")
                                           .arg(parser.positionalArguments().constFirst()));
    }
    // -1 stands for "option not given" and is handed to the service as it is; 0 is a value the
    // user may ask for.
    int idleSeconds = -1;
    if (parser.isSet(idleOption)) {
        bool ok = false;
        idleSeconds = parser.value(idleOption).trimmed().toInt(&ok);
        // The upper bound keeps the milliseconds within an int: 2147483 seconds make 2147483000
        // ms, just under INT_MAX. Text such as "5s" or nothing at all clears ok.
        if (!ok || idleSeconds < 0 || idleSeconds > kMaxIdleSeconds) {
            return failToStart(reportPath,
                               QStringLiteral("--exit-when-idle needs a whole number of seconds "
                                              "from 0 to %1, got \"%2\"")
                                   .arg(kMaxIdleSeconds)
                                   .arg(parser.value(idleOption)));
        }
    }

    // Being set decides, not the value: an empty --fleet still hides the variable and so leads to
    // the demo fleet.
    const QString fleetDirectory = parser.isSet(fleetOption)
                                       ? parser.value(fleetOption)
                                       : qEnvironmentVariable("KALVATREK_FLEET");
    // Tested ahead of the one-off modes, so it holds for --load-into and --check as well.
    if (parser.isSet(fleetOption) && parser.isSet(databaseOption))
        return failToStart(reportPath, QStringLiteral("--fleet and --database exclude each other"));
    // An option outweighs the other source's variable.
    const QString database = parser.isSet(databaseOption) ? parser.value(databaseOption)
                             : parser.isSet(fleetOption)
                                 ? QString()
                                 : qEnvironmentVariable("KALVATREK_DATABASE");
    if (parser.isSet(loadOption)) {
        // Without --days ok starts true and the demo fleet's full length is taken. With it, toInt
        // decides, and the range test below follows for either case.
        bool ok = !parser.isSet(daysOption);
        const int days = ok ? demofleet::kDays : parser.value(daysOption).trimmed().toInt(&ok);
        if (!ok || days < 1 || days > demofleet::kDays) {
            complain(QStringLiteral("--days needs a whole number of days from 1 to %1, got \"%2\"")
                         .arg(demofleet::kDays)
                         .arg(parser.value(daysOption)));
            return 1;
        }
        // Stands before the check, so a command line with both options loads and does not check.
        return loadInto(parser.value(loadOption), fleetDirectory, days);
    }
    if (parser.isSet(checkOption))
        return checkFleetDirectory(fleetDirectory);
    // Reached with both sources set by variables alone. With --database given, a set
    // KALVATREK_FLEET does no harm: the loading below looks at the database first.
    if (!database.isEmpty() && !fleetDirectory.isEmpty() && !parser.isSet(databaseOption) &&
        !parser.isSet(fleetOption))
        return failToStart(reportPath, QStringLiteral("KALVATREK_DATABASE and KALVATREK_FLEET "
                                                      "exclude each other; unset one"));

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return failToStart(
            reportPath,
            QStringLiteral("cannot reach the session bus: %1").arg(bus.lastError().message()));
    }
    // Held in an optional so that it can be ended by hand after the event loop. Left to itself it
    // would go after the service, which is declared later and destroyed earlier.
    std::optional<BusLossGuard> busLossGuard(std::in_place, bus, std::chrono::seconds(5));
    // One dispatcher per session bus: the starting name, held while fleet.json loads, keeps
    // a second one (and the clients that would start it) from racing the first.
    QDBusConnectionInterface& names = *bus.interface();
    // An early look that spares loading a fleet in vain. The registration after the load is what
    // decides, since the name may be taken in between.
    if (names.isServiceRegistered(dispatcherbus::serviceName())) {
        return failToStart(
            reportPath, QStringLiteral("another dispatcher already serves %1 on this session bus")
                            .arg(dispatcherbus::serviceName()));
    }
    // Without queueing the bus answers at once whether the name is ours. The name belongs to the
    // connection, so the bus frees it when the process ends, and the failing returns below need no
    // clean-up.
    if (names
            .registerService(dispatcherbus::startingServiceName(),
                             QDBusConnectionInterface::DontQueueService,
                             QDBusConnectionInterface::DontAllowReplacement)
            .value() != QDBusConnectionInterface::ServiceRegistered) {
        return failToStart(reportPath,
                           QStringLiteral("another dispatcher is starting on this session bus"));
    }

    // Only fleet.json is read here: track files are read at their first request.
    Fleet fleet;
    try {
        // A database comes first, then a folder, whose parsed points are kept in the cache folder,
        // and the demo fleet when neither is named.
        if (!database.isEmpty())
            fleet =
                trackdb::loadDatabaseFleet(database, [](const QString& text) { complain(text); });
        else
            fleet = fleetDirectory.isEmpty() ? demofleet::fleet()
                                             : loadFleet(fleetDirectory, pointCacheDirectory());
    } catch (const AppError& error) {
        return failToStart(reportPath, error.message());
    }

    // The fleet is moved into the service, so it must not be used below this line.
    AutomationService service(std::move(fleet), bus, idleSeconds);
    // Exported before the serving name is taken, so that a client that sees the name also finds
    // the object. Only the adaptors attached to the service are exported, not its own slots.
    if (!bus.registerObject(dispatcherbus::objectPath(), &service,
                            QDBusConnection::ExportAdaptors)) {
        return failToStart(reportPath,
                           QStringLiteral("cannot export %1: %2")
                               .arg(dispatcherbus::objectPath(), bus.lastError().message()));
    }
    if (!bus.registerService(dispatcherbus::serviceName())) {
        return failToStart(reportPath,
                           QStringLiteral("the name %1 is already taken on the session bus; "
                                          "another dispatcher is probably running")
                               .arg(dispatcherbus::serviceName()));
    }
    // Given up only once the serving name is held: from the first registration on, one of the two
    // names is there for others to see.
    bus.unregisterService(dispatcherbus::startingServiceName());

    // Leave with the bus, so that no dispatcher outlives a private test bus.
    QTimer busCheck;
    // Asks for the shared connection anew at each tick, so a lost bus is noticed after about a
    // second. The 1 given to exit() comes back from exec() as the exit code.
    QObject::connect(&busCheck, &QTimer::timeout, &app, [] {
        if (!QDBusConnection::sessionBus().isConnected()) {
            complain(QStringLiteral("the session bus has gone; quitting"));
            QCoreApplication::exit(1);
        }
    });
    busCheck.start(std::chrono::seconds(1));
    const int exitCode = app.exec();
    busLossGuard.reset(); // pending kept copies are written before the exit
    return exitCode;
}
