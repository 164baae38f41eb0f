#include "apperror.h"
#include "automationservice.h"
#include "busguard.h"
#include "dbusnames.h"
#include "demofleet.h"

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

void complain(const QString& text)
{
    std::fprintf(stderr, "kalvatrek-dispatcher: %s\n", qUtf8Printable(text));
}

// Why the dispatcher could not start, on its error output and, for the client that started
// it, in the file it named.
int failToStart(const QString& reportPath, const QString& text)
{
    complain(text);
    if (!reportPath.isEmpty()) {
        QFile report(reportPath);
        if (report.open(QIODevice::WriteOnly | QIODevice::Truncate))
            report.write(text.toUtf8() + '\n');
    }
    return 1;
}

int checkFleetDirectory(const QString& directory)
{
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

} // namespace

namespace {

// Where parsed track points are kept between requests and between runs; empty (points kept
// in memory) when this user has no cache folder.
QString pointCacheDirectory()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    return cache.isEmpty() ? QString() : cache + QStringLiteral("/tracks");
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kalvatrek-dispatcher"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Serves vehicle groups and recorded tracks on the session bus as %1 "
                       "(object %2, interface %3).\n"
                       "The fleet comes from --fleet, else from the directory named by "
                       "KALVATREK_FLEET; without either a built-in demo fleet is served.\n"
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
    parser.addOption(fleetOption);
    parser.addOption(idleOption);
    parser.addOption(reportOption);
    parser.addOption(checkOption);
    parser.process(app);
    const QString reportPath = parser.value(reportOption);

    if (!parser.positionalArguments().isEmpty()) {
        return failToStart(reportPath, QStringLiteral("unexpected argument \"%1\"; see --help")
                                           .arg(parser.positionalArguments().constFirst()));
    }
    int idleSeconds = -1;
    if (parser.isSet(idleOption)) {
        bool ok = false;
        idleSeconds = parser.value(idleOption).trimmed().toInt(&ok);
        if (!ok || idleSeconds < 0 || idleSeconds > kMaxIdleSeconds) {
            return failToStart(reportPath,
                               QStringLiteral("--exit-when-idle needs a whole number of seconds "
                                              "from 0 to %1, got \"%2\"")
                                   .arg(kMaxIdleSeconds)
                                   .arg(parser.value(idleOption)));
        }
    }

    const QString fleetDirectory = parser.isSet(fleetOption)
                                       ? parser.value(fleetOption)
                                       : qEnvironmentVariable("KALVATREK_FLEET");
    if (parser.isSet(checkOption))
        return checkFleetDirectory(fleetDirectory);

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return failToStart(
            reportPath,
            QStringLiteral("cannot reach the session bus: %1").arg(bus.lastError().message()));
    }
    std::optional<BusLossGuard> busLossGuard(std::in_place, bus, std::chrono::seconds(5));
    // One dispatcher per session bus: the starting name, held while fleet.json loads, keeps
    // a second one (and the clients that would start it) from racing the first.
    QDBusConnectionInterface& names = *bus.interface();
    if (names.isServiceRegistered(dispatcherbus::serviceName())) {
        return failToStart(
            reportPath, QStringLiteral("another dispatcher already serves %1 on this session bus")
                            .arg(dispatcherbus::serviceName()));
    }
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
        fleet = fleetDirectory.isEmpty() ? demofleet::fleet()
                                         : loadFleet(fleetDirectory, pointCacheDirectory());
    } catch (const AppError& error) {
        return failToStart(reportPath, error.message());
    }

    AutomationService service(std::move(fleet), bus, idleSeconds);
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
    bus.unregisterService(dispatcherbus::startingServiceName());

    // Leave with the bus, so that no dispatcher outlives a private test bus.
    QTimer busCheck;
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
