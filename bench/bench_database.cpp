// bench_pipeline --database: the same synthetic fleet served from its folder and from a
// tracking server's PostgreSQL database (a server of the benchmark's own, the fleet copied
// in by the dispatcher's loader); the whole batch run and its fetch for both.
//
// The database is timed twice. First on the server just started and filled by the loader: the
// loader's bulk copy leaves no position in the server's shared buffers, so the first round reads
// every page into buffers the server never used before. Then on the same server once it has
// served the positions, with a dispatcher started afresh (new sessions): as a tracking server
// that has been running holds the positions it wrote in its buffers.

#include "bench_database.h"

#include "daynumber.h"
#include "dbusnames.h"
#include "pgserver.h"
#include "syntheticfleet.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <unistd.h>

namespace {

QString programBeside(const char* name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(name));
}

struct Round
{
    bool ok = false;
    QString failure;
    double ready = 0; // the dispatcher's start, until its service answers
    double catalogueDone = -1;
    double fetchDone = -1;
    double total = -1;
};

bool dispatcherAnswers(QDBusConnection& bus)
{
    const QDBusMessage call =
        QDBusMessage::createMethodCall(dispatcherbus::serviceName(), dispatcherbus::objectPath(),
                                       dispatcherbus::interfaceName(), QStringLiteral("GroupsNum"));
    return bus.call(call, QDBus::Block, 1000).type() == QDBusMessage::ReplyMessage;
}

// Starts the dispatcher with arguments and runs the batch rounds times on it; the batch's
// progress lines time the catalogue and the fetch.
QList<Round> serveAndRun(QDBusConnection& bus, const QStringList& dispatcherArguments,
                         const QProcessEnvironment& environment, const QStringList& batchArguments,
                         int rounds)
{
    QList<Round> done;
    QProcess dispatcher;
    dispatcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    dispatcher.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    dispatcher.start(programBeside("kalvatrek-dispatcher"), dispatcherArguments);
    while (!dispatcherAnswers(bus)) {
        if (dispatcher.state() == QProcess::NotRunning || timer.elapsed() > 600000) {
            done.append({false, QStringLiteral("the dispatcher did not come up")});
            return done;
        }
        QThread::msleep(2);
    }
    const double ready = timer.nsecsElapsed() / 1e9;
    for (int round = 0; round < rounds; ++round) {
        Round run;
        run.ready = round == 0 ? ready : 0;
        QProcess batch;
        QByteArray pending;
        QElapsedTimer clock;
        clock.start();
        QObject::connect(&batch, &QProcess::readyReadStandardError, [&] {
            const double now = clock.nsecsElapsed() / 1e9;
            pending += batch.readAllStandardError();
            qsizetype end;
            while ((end = pending.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(pending.left(end));
                pending.remove(0, end + 1);
                if (run.catalogueDone < 0 && line.startsWith(QStringLiteral("Запрос данных")))
                    run.catalogueDone = now;
                if (run.fetchDone < 0 && line.startsWith(QStringLiteral("Треки получены")))
                    run.fetchDone = now;
                run.failure = line;
            }
        });
        batch.start(programBeside("mobilekt-batch"), batchArguments);
        batch.waitForFinished(-1);
        run.total = clock.nsecsElapsed() / 1e9;
        pending += batch.readAllStandardError();
        run.ok = batch.exitCode() == 0 && run.fetchDone >= 0;
        if (!run.ok)
            run.failure += QString::fromUtf8(pending);
        done.append(run);
        if (!run.ok)
            break;
    }
    dispatcher.terminate();
    if (!dispatcher.waitForFinished(10000))
        dispatcher.kill();
    return done;
}

void print(QTextStream& out, const QString& source, const QList<Round>& rounds)
{
    for (qsizetype r = 0; r < rounds.size(); ++r) {
        const Round& run = rounds[r];
        if (!run.ok) {
            out << source << " round " << r + 1 << " failed: " << run.failure << "\n";
            continue;
        }
        out << source << " round " << r + 1 << ": dispatcher ready " << run.ready
            << " s, start and catalogue " << run.catalogueDone << " s, fetch "
            << run.fetchDone - run.catalogueDone << " s, batch total " << run.total
            << " s, whole run with the dispatcher's start " << run.ready + run.total << " s\n";
    }
    out.flush();
}

QString devicesOf(const std::vector<TTrackArray>& tracks)
{
    QStringList devices;
    for (const TTrackArray& track : tracks)
        devices << QString::number(synthetic::deviceOf(track.vehicle));
    return devices.join(QLatin1Char(','));
}

// The memory a server setting "shared_buffers=..." asks for, in MiB (PostgreSQL's 128 MB
// when the settings leave it out); 0 for a size this does not read.
qint64 sharedBuffersMiB(const QString& settings)
{
    static const QRegularExpression setting(
        QStringLiteral("(?:^|\\s)shared_buffers=(\\d+)(kB|MB|GB)(?:\\s|$)"));
    const QRegularExpressionMatch match = setting.match(settings);
    if (!match.hasMatch())
        return settings.contains(QStringLiteral("shared_buffers=")) ? 0 : 128;
    const qint64 size = match.captured(1).toLongLong();
    const QString unit = match.captured(2);
    return unit == QLatin1String("kB")   ? size / 1024
           : unit == QLatin1String("GB") ? size * 1024
                                         : size;
}

// The system's huge pages the server holds: those in use and those it has reserved, from
// /proc/meminfo.
qint64 hugePagesHeld()
{
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    qint64 total = 0;
    qint64 free = 0;
    qint64 reserved = 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 2 && parts[0] == "HugePages_Total:")
            total = parts[1].toLongLong();
        if (parts.size() >= 2 && parts[0] == "HugePages_Free:")
            free = parts[1].toLongLong();
        if (parts.size() >= 2 && parts[0] == "HugePages_Rsvd:")
            reserved = parts[1].toLongLong();
    }
    return total - free + reserved;
}

// Huge pages set aside for the benchmark's server while it runs, given back after. With
// 4 KiB pages every session faults in each buffer it is handed, and a fault is dear on a
// virtual machine; a tracking server of any size runs on huge pages. Only root may set them
// aside; without them the server uses ordinary pages (huge_pages=try).
class HugePagesForServer
{
public:
    HugePagesForServer(QTextStream& out, qint64 bufferMiB)
    {
        if (::geteuid() != 0 || bufferMiB <= 0) {
            out << "huge pages: none set aside (root only)\n";
            return;
        }
        m_before = readCount();
        // The buffers and the rest of the server's shared memory, in 2 MiB pages.
        const qint64 wanted = (bufferMiB + 64) / 2;
        if (m_before < 0 || !writeCount(m_before + wanted)) {
            out << "huge pages: none set aside (" << kCountFile << " refused)\n";
            m_before = -1;
            return;
        }
        out << "huge pages: " << readCount() - m_before << " of 2 MiB set aside for the server ("
            << kCountFile << " " << m_before << " -> " << readCount() << ", given back after)\n";
    }
    ~HugePagesForServer()
    {
        if (m_before >= 0)
            writeCount(m_before);
    }
    HugePagesForServer(const HugePagesForServer&) = delete;
    HugePagesForServer& operator=(const HugePagesForServer&) = delete;

private:
    static constexpr const char* kCountFile = "/proc/sys/vm/nr_hugepages";
    static qint64 readCount()
    {
        QFile file(QString::fromLatin1(kCountFile));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : -1;
    }
    static bool writeCount(qint64 count)
    {
        QFile file(QString::fromLatin1(kCountFile));
        return file.open(QIODevice::WriteOnly) && file.write(QByteArray::number(count)) > 0 &&
               file.flush();
    }

    qint64 m_before = -1;
};

} // namespace

bool benchDatabase(QTextStream& out, QDBusConnection& bus, int repeat, int days,
                   const QStringList& serverSettings)
{
    if (!PgServer::installed()) {
        out << "no PostgreSQL server in " << PgServer::binDirectory() << "\n";
        return false;
    }
    synthetic::FleetSpec shape;
    shape.days = days;
    const synthetic::Fleet fleet = synthetic::makeFleet(shape);
    out << "\n== database beside folder: " << shape.checkpoints << " x " << shape.visitors
        << " vehicles, " << days << (days == 1 ? " day, " : " days, ") << fleet.pointCount()
        << " points\n";
    QTemporaryDir directory(QDir::tempPath() + QStringLiteral("/bench-database-XXXXXX"));
    const QString written = directory.isValid()
                                ? synthetic::writeFleet(directory.path(), fleet, shape)
                                : QStringLiteral("no directory to write the fleet into");
    if (!written.isEmpty()) {
        out << "cannot write the fleet: " << written << "\n";
        return false;
    }

    qint64 bufferMiB = 0;
    for (const QString& settings : serverSettings)
        bufferMiB = std::max(bufferMiB, sharedBuffersMiB(settings));
    const HugePagesForServer hugePages(out, bufferMiB);
    PgServer server;
    QString failed = server.start();
    if (failed.isEmpty())
        failed = server.exec(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE bench"));
    if (!failed.isEmpty()) {
        out << "cannot start the PostgreSQL server: " << failed << "\n";
        return false;
    }
    const QString connInfo = server.connInfo(QStringLiteral("bench"));
    QElapsedTimer timer;
    timer.start();
    QProcess loader;
    loader.setProcessChannelMode(QProcess::ForwardedChannels);
    loader.start(
        programBeside("kalvatrek-dispatcher"),
        {QStringLiteral("--load-into"), connInfo, QStringLiteral("--fleet"), directory.path()});
    if (!loader.waitForFinished(-1) || loader.exitCode() != 0) {
        out << "the loader failed\n";
        return false;
    }
    out << "loaded by the dispatcher's loader in " << timer.elapsed() / 1000.0 << " s ("
        << server.value(QStringLiteral("bench"),
                        QStringLiteral("SELECT pg_size_pretty(pg_table_size('tc_positions')) || "
                                       "' of table, ' || pg_size_pretty(pg_indexes_size("
                                       "'tc_positions')) || ' of index'"))
        << ")\n";
    out.flush();

    const QDateTime begin = daynumber::toDateTime(shape.beginDay);
    const QStringList batchArguments{
        QStringLiteral("--begin"),       daynumber::periodText(begin),
        QStringLiteral("--end"),         daynumber::periodText(begin.addDays(shape.days)),
        QStringLiteral("--checkpoints"), devicesOf(fleet.checkpoints),
        QStringLiteral("--visitors"),    devicesOf(fleet.visitors),
        QStringLiteral("--out"),         QDir(directory.path()).filePath("meetings.csv")};
    bool ok = true;
    for (qsizetype setting = 0; setting < serverSettings.size(); ++setting) {
        // Restarted with these settings: its shared buffers start empty, as after the load,
        // while the system's cache still holds the table.
        QStringList options;
        for (const QString& item :
             serverSettings[setting].split(QLatin1Char(' '), Qt::SkipEmptyParts))
            options << QStringLiteral("-c ") + item;
        server.stop();
        server.setOptions(options.join(QLatin1Char(' ')));
        failed = server.startServer();
        if (!failed.isEmpty()) {
            out << "cannot start the PostgreSQL server with " << serverSettings[setting] << ": "
                << failed << "\n";
            return false;
        }
        out << "\n-- server settings \"" << serverSettings[setting] << "\": shared_buffers "
            << server.value(QStringLiteral("bench"), QStringLiteral("SHOW shared_buffers"))
            << ", huge_pages "
            << server.value(QStringLiteral("bench"), QStringLiteral("SHOW huge_pages"))
            << ", work_mem "
            << server.value(QStringLiteral("bench"), QStringLiteral("SHOW work_mem"))
            << ", huge pages held " << hugePagesHeld() << "\n";
        out.flush();
        // A fresh cache folder each time: the folder's first round parses every track file.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(
            QStringLiteral("XDG_CACHE_HOME"),
            QDir(directory.path()).filePath(QStringLiteral("cache-%1").arg(setting)));
        const QList<Round> folder = serveAndRun(bus, {QStringLiteral("--fleet"), directory.path()},
                                                environment, batchArguments, 1);
        print(out, QStringLiteral("folder"), folder);
        const QList<Round> database = serveAndRun(bus, {QStringLiteral("--database"), connInfo},
                                                  environment, batchArguments, std::max(1, repeat));
        print(out, QStringLiteral("database, server just started and loaded"), database);
        const QList<Round> running = serveAndRun(bus, {QStringLiteral("--database"), connInfo},
                                                 environment, batchArguments, 1);
        print(out, QStringLiteral("database, running server, dispatcher just started"), running);
        if (folder.isEmpty() || database.isEmpty() || !folder[0].ok || !database[0].ok ||
            running.isEmpty() || !running[0].ok) {
            ok = false;
            continue;
        }
        const auto compare = [&](const QString& what, const Round& run) {
            out << what << " / folder first round: whole run "
                << (run.ready + run.total) / (folder[0].ready + folder[0].total) << "x, fetch "
                << (run.fetchDone - run.catalogueDone) /
                       (folder[0].fetchDone - folder[0].catalogueDone)
                << "x (goal: whole run within 2x)\n";
        };
        compare(QStringLiteral("database first round, server just started"), database[0]);
        compare(QStringLiteral("database first round, running server"), running[0]);
        out.flush();
    }
    return ok;
}
