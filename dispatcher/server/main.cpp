#include "apperror.h"
#include "automationservice.h"
#include "dbusnames.h"
#include "demofleet.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QTimer>
#include <cstdio>

namespace {

void complain(const QString& text)
{
    std::fprintf(stderr, "kalvatrek-dispatcher: %s\n", qUtf8Printable(text));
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
                       "KALVATREK_FLEET; without either a built-in demo fleet is served.")
            .arg(dispatcherbus::serviceName(), dispatcherbus::objectPath(),
                 dispatcherbus::interfaceName()));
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
    parser.addOption(fleetOption);
    parser.addOption(idleOption);
    parser.process(app);

    if (!parser.positionalArguments().isEmpty()) {
        complain(QStringLiteral("unexpected argument \"%1\"; see --help")
                     .arg(parser.positionalArguments().constFirst()));
        return 1;
    }
    int idleSeconds = -1;
    if (parser.isSet(idleOption)) {
        bool ok = false;
        idleSeconds = parser.value(idleOption).toInt(&ok);
        if (!ok || idleSeconds < 0) {
            complain(QStringLiteral("--exit-when-idle needs a whole number of seconds, got \"%1\"")
                         .arg(parser.value(idleOption)));
            return 1;
        }
    }

    const QString fleetDirectory = parser.isSet(fleetOption)
                                       ? parser.value(fleetOption)
                                       : qEnvironmentVariable("KALVATREK_FLEET");
    Fleet fleet;
    try {
        fleet = fleetDirectory.isEmpty() ? demofleet::fleet() : loadFleet(fleetDirectory);
    } catch (const AppError& error) {
        complain(error.message());
        return 1;
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        complain(QStringLiteral("cannot reach the session bus: %1").arg(bus.lastError().message()));
        return 1;
    }
    AutomationService service(std::move(fleet), bus, idleSeconds);
    if (!bus.registerObject(dispatcherbus::objectPath(), &service,
                            QDBusConnection::ExportAllSlots)) {
        complain(QStringLiteral("cannot export %1: %2")
                     .arg(dispatcherbus::objectPath(), bus.lastError().message()));
        return 1;
    }
    if (!bus.registerService(dispatcherbus::serviceName())) {
        complain(QStringLiteral("the name %1 is already taken on the session bus; another "
                                "dispatcher is probably running")
                     .arg(dispatcherbus::serviceName()));
        return 1;
    }

    // Leave with the bus, so that no dispatcher outlives a private test bus.
    QTimer busCheck;
    QObject::connect(&busCheck, &QTimer::timeout, &app, [] {
        if (!QDBusConnection::sessionBus().isConnected()) {
            complain(QStringLiteral("the session bus has gone; quitting"));
            QCoreApplication::exit(1);
        }
    });
    busCheck.start(std::chrono::seconds(1));
    return app.exec();
}
