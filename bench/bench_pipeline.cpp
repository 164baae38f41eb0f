// The whole batch run on synthetic fleets on disk, phase by phase: the bundled dispatcher's
// start, the catalogue, the track fetch, the comparison and the output, each set beside one
// in-memory pass over the same points; and the peak memory of both processes.
// Run it on a private bus:
//   dbus-run-session -- bench_pipeline [--sizes 20x200,200x2000] [--days 1,7] [--repeat N]
// (--database: see bench_database.cpp)

#include "bench_database.h"
#include "daynumber.h"
#include "dbusnames.h"
#include "syntheticfleet.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <cerrno>
#include <memory>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// After checking the bus and the options, main takes each fleet size and number of days in turn
// and passes them to benchFleet, or passes the day counts to benchDatabase instead. benchFleet
// writes a fleet to a temporary directory, starts a dispatcher on it and polls the bus until it
// answers, then calls runBatch for round after round. runBatch turns the batch's progress lines
// into times, and benchFleet subtracts neighbouring times to get the phases. The dispatcher must
// answer before a batch starts, and it stays up between rounds, so its CPU time is taken as a
// difference around each run.
extern char** environ;

namespace {

// The batch and the dispatcher are looked up in the directory of this executable, not on PATH, so
// the three must be built into the same place. The QCoreApplication must already exist.
QString programBeside(const char* name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(name));
}

// Seconds of one pass that reads every value of every track, as a comparison would.
double inMemoryPassSeconds(const synthetic::Fleet& fleet)
{
    QElapsedTimer timer;
    timer.start();
    double sum = 0;
    for (const auto* list : {&fleet.checkpoints, &fleet.visitors})
        for (const TTrackArray& track : *list)
            for (const double value : track.values)
                sum += value;
    // The time is taken before the sum is looked at, so the check below costs the figure nothing.
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (sum == 42) // keeps the loop from being optimised away
        std::puts("");
    return seconds;
}

// Peak resident set of a running process, in bytes.
qint64 peakResidentBytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Read whole rather than line by line until the end: files under /proc report a size of zero,
    // so an atEnd() test would stop at once.
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The kernel gives the figure in kB after the label and some blanks: "VmHWM:   1234 kB"
        // becomes 1234, then 1234 * 1024 = 1263616 bytes.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// User and system time a running process has used so far, in seconds.
double cpuSecondsOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The fields after the command name, which ends with the last ')'; utime and stime are
    // the 14th and 15th fields of the line.
    const QByteArray line = stat.readAll();
    // A command name may itself hold blanks and brackets, so counting starts after the last ')'
    // and the blank behind it. That makes fields[0] the third field of the line, and so fields[11]
    // and fields[12] the 14th and 15th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // Thirteen entries are needed for index 12 to exist; a shorter or empty line gives -1.
    if (fields.size() < 13)
        return -1;
    // Both counters are in clock ticks: with 100 ticks a second, 250 user and 50 system ticks make
    // 3.0 seconds.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// True only for a proper reply. An error message, which the bus also sends while nobody owns the
// name, or no answer within 1000 ms counts as not ready, so a caller can simply ask again.
bool dispatcherAnswers(QDBusConnection& bus)
{
    const QDBusMessage call =
        QDBusMessage::createMethodCall(dispatcherbus::serviceName(), dispatcherbus::objectPath(),
                                       dispatcherbus::interfaceName(), QStringLiteral("GroupsNum"));
    return bus.call(call, QDBus::Block, 1000).type() == QDBusMessage::ReplyMessage;
}

// What runBatch learnt of one run. A -1 means the value was never obtained, for instance because
// the matching progress line did not appear; benchFleet relies on this to tell a failed run.
struct BatchRun
{
    int exitCode = -1;
    // The last few lines of standard error joined with " | ", or the reason when the process could
    // not be started.
    QString lastLines;
    // Seconds from the start at which the batch reported each phase's end.
    double catalogueDone = -1;
    double fetchDone = -1;
    double comparisonDone = -1;
    double total = -1;
    qint64 peakBytes = -1;
    double cpuSeconds = -1; // user and system time of the batch process
    qint64 rows = -1;       // the meetings found
};

// Runs mobilekt-batch with its standard error read line by line as it comes, so that its
// progress lines time the phases; wait4 gives the child's own peak memory.
BatchRun runBatch(const QStringList& arguments)
{
    BatchRun run;
    const QByteArray program = programBeside("mobilekt-batch").toLocal8Bit();
    // argv holds bare pointers into these arrays, so storage must stay alive and unchanged until
    // posix_spawn has returned.
    std::vector<QByteArray> storage{program};
    for (const QString& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : storage)
        argv.push_back(argument.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);

    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard error goes into the pipe; the child's standard output stays the one of this
    // process.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its own write end: while it stays open, read would never report the
    // end of the stream and the loop below would hang after the child's exit.
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        run.lastLines = QStringLiteral("cannot start %1").arg(QString::fromLocal8Bit(program));
        return run;
    }

    QByteArray pending;
    QStringList tail;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        // A signal may interrupt read without anything being wrong, so it is tried again. Zero,
        // the end of the stream, or another error ends the loop.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // One time stands for all lines completed by this read; lines that arrive together get the
        // same time, and a phase between them then shows as zero.
        const double now = timer.nsecsElapsed() / 1e9;
        pending.append(buffer, got);
        qsizetype end;
        // A read may end in the middle of a line, or of a multi-byte character. Only whole lines
        // are decoded, and the rest waits in pending for the next read.
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            // This line announces the data request, so its first appearance marks the end of the
            // catalogue phase. Later ones are ignored, because the time is already set. The texts
            // here must match the batch's messages exactly.
            if (run.catalogueDone < 0 && line.startsWith(QStringLiteral("Запрос данных")))
                run.catalogueDone = now;
            if (run.fetchDone < 0 && line.startsWith(QStringLiteral("Треки получены")))
                run.fetchDone = now;
            // Unlike the two above, the last such line wins. The count is whatever follows the
            // final blank: a line ending in " 1234" gives 1234, and one not ending in a number
            // gives 0.
            if (line.startsWith(QStringLiteral("Встреч найдено"))) {
                run.comparisonDone = now;
                run.rows = line.section(QLatin1Char(' '), -1).toLongLong();
            }
            tail.append(line);
            // Four lines are enough to explain a failure; benchFleet prints the very last one
            // after a good run.
            if (tail.size() > 4)
                tail.removeFirst();
        }
    }
    close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    // Reaps the child, which would otherwise stay a zombie, and fills usage for this child alone.
    // The empty body only repeats the call after a signal.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.total = timer.nsecsElapsed() / 1e9;
    // A child ended by a signal has no exit code, so it gets the shell's form: signal 9 gives 128
    // + 9 = 137, which can't be mistaken for success.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Linux reports ru_maxrss in KiB.
    run.peakBytes = qint64(usage.ru_maxrss) * 1024;
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.lastLines = tail.join(QStringLiteral(" | "));
    return run;
}

// The device numbers in track order, joined by commas as one argument for the batch: devices 5, 6
// and 9 give "5,6,9".
QString devicesOf(const std::vector<TTrackArray>& tracks)
{
    QStringList devices;
    for (const TTrackArray& track : tracks)
        devices << QString::number(synthetic::deviceOf(track.vehicle));
    return devices.join(QLatin1Char(','));
}

QString megabytes(qint64 bytes)
{
    return QString::number(bytes / 1048576.0, 'f', 1) + QStringLiteral(" MiB");
}

// One fleet: write it, start the dispatcher on it, run the batch `repeat` times.
bool benchFleet(QTextStream& out, QDBusConnection& bus, int checkpoints, int visitors, int days,
                int repeat, const QString& keepIn, bool checkPairwise)
{
    synthetic::FleetSpec spec;
    spec.checkpoints = checkpoints;
    spec.visitors = visitors;
    spec.days = days;
    QElapsedTimer timer;
    timer.start();
    const synthetic::Fleet fleet = synthetic::makeFleet(spec);
    const std::size_t points = fleet.pointCount();
    // The bare size of the values in memory, eight bytes per double; the memory ratios printed
    // below are measured against it.
    const qint64 pointBytes = qint64(points) * TTrackArray::kValuesPerPoint * sizeof(double);
    out << "\n== " << spec.checkpoints << " x " << spec.visitors << " vehicles, " << days
        << (days == 1 ? " day, " : " days, ") << points << " points (" << megabytes(pointBytes)
        << "), a point every " << spec.pointSeconds << " s\n";
    if (!keepIn.isEmpty())
        QDir().mkpath(keepIn);
    QTemporaryDir directory(
        keepIn.isEmpty() ? QDir::tempPath() + QStringLiteral("/bench-fleet-XXXXXX")
                         : QDir(keepIn).filePath(QStringLiteral("%1-days-XXXXXX").arg(days)));
    // Without a directory to keep it in, the fleet goes when this function returns, and with it
    // the cache and the result files, which all lie inside.
    directory.setAutoRemove(keepIn.isEmpty());
    const QString failed = directory.isValid()
                               ? synthetic::writeFleet(directory.path(), fleet, spec)
                               : QStringLiteral("no directory to write the fleet into");
    if (!failed.isEmpty()) {
        out << "cannot write the fleet: " << failed << "\n";
        return false;
    }
    out << "fleet made and written in " << timer.elapsed() / 1000.0 << " s"
        << (keepIn.isEmpty() ? QString() : QStringLiteral(", kept in ") + directory.path()) << "\n";
    double pass = inMemoryPassSeconds(fleet);
    // The faster of two passes is used, since the first may still pay for cold caches: 0.012 s and
    // then 0.010 s give 0.010 s as the yardstick for the fetch.
    pass = std::min(pass, inMemoryPassSeconds(fleet));
    out << "one in-memory pass over the points: " << pass << " s\n";
    out.flush();

    // The dispatcher keeps its parsed tracks beside the fleet, so that they go with it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CACHE_HOME"),
                       QDir(directory.path()).filePath(QStringLiteral("cache")));
    // Declared after directory and so destroyed before it: on an early return the QProcess
    // destructor kills the dispatcher and waits for its end before the fleet is removed.
    std::unique_ptr<QProcess> dispatcher;
    double ready = 0;
    // Serves for the first start and for the restart. The old process must be gone before the
    // polling begins, or its answer could be taken for that of the new one. The environment is the
    // same both times, so the new process finds the same cache directory.
    const auto startDispatcher = [&] {
        if (dispatcher) {
            dispatcher->terminate();
            if (!dispatcher->waitForFinished(10000))
                dispatcher->kill();
        }
        dispatcher = std::make_unique<QProcess>();
        dispatcher->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        dispatcher->setProcessEnvironment(environment);
        timer.restart();
        dispatcher->start(programBeside("kalvatrek-dispatcher"),
                          {QStringLiteral("--fleet"), directory.path()});
        if (!dispatcher->waitForStarted()) {
            out << "cannot start kalvatrek-dispatcher: " << dispatcher->errorString() << "\n";
            return false;
        }
        // A started process is not yet a usable service, so the method is called until it replies,
        // with 2 ms between tries and ten minutes as the limit. The time to ready thus includes
        // reading whatever the dispatcher needs before it answers.
        while (!dispatcherAnswers(bus)) {
            if (dispatcher->state() != QProcess::Running || timer.elapsed() > 600000) {
                out << "the dispatcher did not come up\n";
                return false;
            }
            QThread::msleep(2);
        }
        ready = timer.nsecsElapsed() / 1e9;
        out << "dispatcher ready (service answering): " << ready << " s\n";
        out.flush();
        return true;
    };
    if (!startDispatcher())
        return false;

    const QDateTime begin = daynumber::toDateTime(spec.beginDay);
    const QString csv = QDir(directory.path()).filePath(QStringLiteral("meetings.csv"));
    // The value of --out must stay last: the pairwise check below replaces the last argument to
    // get its own file.
    const QStringList arguments{
        QStringLiteral("--begin"),       daynumber::periodText(begin),
        QStringLiteral("--end"),         daynumber::periodText(begin.addDays(days)),
        QStringLiteral("--checkpoints"), devicesOf(fleet.checkpoints),
        QStringLiteral("--visitors"),    devicesOf(fleet.visitors),
        QStringLiteral("--out"),         csv};
    bool ok = true;
    // The first round parses the tracks; the later ones read the points kept, the last one
    // through a dispatcher started afresh.
    for (int round = 1; round <= repeat + 1; ++round) {
        if (round == repeat + 1) {
            out << "the dispatcher restarted, its kept points staying:\n";
            if (!startDispatcher())
                return false;
        }
        // The counter runs from the dispatcher's start, so only the difference across the run
        // belongs to this round. It must be read after a restart, as the process id changes.
        const double dispatcherCpuBefore = cpuSecondsOf(dispatcher->processId());
        const BatchRun run = runBatch(arguments);
        const double dispatcherCpu = cpuSecondsOf(dispatcher->processId()) - dispatcherCpuBefore;
        if (run.exitCode != 0 || run.fetchDone < 0 || run.comparisonDone < 0) {
            out << "batch run failed (exit " << run.exitCode << "): " << run.lastLines << "\n";
            ok = false;
            break;
        }
        // The times count from the batch's start, so a phase is the difference of two: a catalogue
        // done at 0.4 s and a fetch done at 1.9 s make 1.5 s of fetching, or 150 times a pass of
        // 0.01 s.
        const double fetch = run.fetchDone - run.catalogueDone;
        out << "batch round " << round << ": start and catalogue " << run.catalogueDone
            << " s, fetch " << fetch << " s (" << fetch / pass
            << "x the in-memory pass), comparison and sorted read "
            << run.comparisonDone - run.fetchDone << " s, output " << run.total - run.comparisonDone
            << " s, batch total " << run.total << " s\n";
        out << "  whole run with the dispatcher's start: " << ready + run.total << " s; "
            << run.lastLines.section(QStringLiteral(" | "), -1) << "\n";
        out << "  processor time: batch " << run.cpuSeconds << " s, dispatcher " << dispatcherCpu
            << " s\n";
        // The dispatcher's peak covers its whole life so far, not this round alone, so it can't
        // fall from one round to the next until the restart.
        out << "  peak memory: batch " << megabytes(run.peakBytes) << " ("
            << double(run.peakBytes) / double(pointBytes) << "x the points), dispatcher "
            << megabytes(peakResidentBytes(dispatcher->processId())) << " ("
            << double(peakResidentBytes(dispatcher->processId())) / double(pointBytes)
            << "x the points)\n";
        // Guards the division. A peak of 3000000 bytes with 1000000 bytes of points and 10000 rows
        // gives 200 bytes per row.
        if (run.rows > 0)
            out << "  batch memory beside the points: "
                << double(run.peakBytes - pointBytes) / double(run.rows)
                << " bytes per result row\n";
        out.flush();
    }
    if (ok && checkPairwise) {
        // The same run once more on the pairwise comparison, whatever its size: its rows
        // must be those of the runs above, byte for byte.
        QStringList reference = arguments;
        reference.last() = csv + QStringLiteral(".pairwise");
        // runBatch passes on environ, so the variable set here reaches the batch; the dispatcher
        // already runs and doesn't see it. It is removed right after, so that fleets measured
        // later run without it.
        qputenv("MOBILEKT_COMPARISON", "pairwise");
        const BatchRun run = runBatch(reference);
        qunsetenv("MOBILEKT_COMPARISON");
        QFile cells(csv);
        QFile pairwise(reference.last());
        // The file at csv is the one left by the last round, the run through the restarted
        // dispatcher. A failed run or a file that can't be opened counts as a difference.
        const bool same = run.exitCode == 0 && cells.open(QIODevice::ReadOnly) &&
                          pairwise.open(QIODevice::ReadOnly) &&
                          cells.readAll() == pairwise.readAll();
        out << "pairwise comparison through the batch: comparison and sorted read "
            << run.comparisonDone - run.fetchDone << " s; its rows "
            << (same ? "identical to those above" : "DIFFERENT from those above") << "\n";
        ok = same;
    }
    dispatcher->terminate();
    if (!dispatcher->waitForFinished(10000))
        dispatcher->kill();
    return ok;
}

// PostgreSQL's own defaults, written out to be printed beside the figures.
constexpr auto kServerSettings = "shared_buffers=128MB";

} // namespace

// Exits with 0 when every benchmark succeeded, 1 when the bus is unusable or a benchmark failed,
// and 2 for a malformed size or number of days.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOptions(
        {{QStringLiteral("sizes"),
          QStringLiteral("Fleets of these many checkpoint x visitor vehicles "
                         "(20x200, 200x2000, 500x5000, 1000x10000; the large ones take long)."),
          QStringLiteral("KxV,KxV"), QStringLiteral("20x200")},
         {QStringLiteral("days"),
          QStringLiteral("Fleets of these many days (1 and 7 unless told, but 1 "
                         "only for fleets larger than 20x200: a week of those is "
                         "tens of gigabytes)."),
          QStringLiteral("N,N")},
         {QStringLiteral("repeat"), QStringLiteral("Batch runs per fleet."), QStringLiteral("N"),
          QStringLiteral("2")},
         {QStringLiteral("database"),
          QStringLiteral("Compare the folder with a PostgreSQL database instead.")},
         {QStringLiteral("server-settings"),
          QStringLiteral("With --database: the server's settings, as "
                         "\"name=value name=value\"; given again, the rounds are "
                         "run once more with each (default: %1).")
              .arg(kServerSettings),
          QStringLiteral("SETTINGS")},
         {QStringLiteral("check-pairwise"),
          QStringLiteral("Run the batch once more on the pairwise comparison and "
                         "check that its rows are the same.")},
         {QStringLiteral("keep"),
          QStringLiteral("Write the fleets into DIR/<days>-days and keep them."),
          QStringLiteral("DIR")}});
    parser.process(app);
    QTextStream out(stdout);

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        out << "no session bus: run as dbus-run-session -- bench_pipeline\n";
        return 1;
    }
    // Another dispatcher would answer the readiness calls and serve the batch in place of the one
    // started here, so the figures would describe the wrong process and fleet.
    if (bus.interface()->isServiceRegistered(dispatcherbus::serviceName())) {
        out << "a dispatcher already runs on this bus: use a private one (dbus-run-session)\n";
        return 1;
    }
    out << "machine: " << QThread::idealThreadCount() << " cores\n";
    // Visitors' item indexes start at 1000: more checkpoint vehicles would share them.
    std::vector<std::pair<int, int>> sizes;
    // Every size is checked before the first fleet is made. A missing or non-numeric part becomes
    // 0 and is refused: "20x200" passes, while "20", "20x" and "1001x5" don't.
    for (const QString& size : parser.value(QStringLiteral("sizes")).split(QLatin1Char(','))) {
        const QStringList parts = size.split(QLatin1Char('x'));
        const int checkpoints = parts.value(0).toInt();
        const int visitors = parts.value(1).toInt();
        if (parts.size() != 2 || checkpoints < 1 || checkpoints > 1000 || visitors < 1) {
            out << "--sizes: \"" << size << "\" is not KxV, K from 1 to 1000\n";
            return 2;
        }
        sizes.emplace_back(checkpoints, visitors);
    }
    // An explicit --days holds for all sizes. Otherwise the product decides: 20 x 200 = 4000
    // vehicle pairs get 1 and 7 days, 200 x 2000 = 400000 only 1.
    const auto dayCounts = [&parser](int checkpoints, int visitors) {
        if (parser.isSet(QStringLiteral("days")))
            return parser.value(QStringLiteral("days")).split(QLatin1Char(','));
        return checkpoints * visitors <= 20 * 200
                   ? QStringList{QStringLiteral("1"), QStringLiteral("7")}
                   : QStringList{QStringLiteral("1")};
    };
    bool ok = true;
    if (parser.isSet(QStringLiteral("database"))) {
        // The 20 x 200 here only selects the default days, 1 and 7; the sizes given are not passed
        // to benchDatabase.
        for (const QString& days : dayCounts(20, 200)) {
            const int count = days.toInt();
            if (count < 1) {
                out << "--days: \"" << days << "\" is not a number of days\n";
                return 2;
            }
            QStringList settings = parser.values(QStringLiteral("server-settings"));
            if (settings.isEmpty())
                settings << kServerSettings;
            // The call stands before "&& ok" so that it runs even after an earlier failure; the
            // other way round, the first failure would skip all later benchmarks.
            ok = benchDatabase(out, bus, parser.value(QStringLiteral("repeat")).toInt(), count,
                               settings) &&
                 ok;
        }
        return ok ? 0 : 1;
    }
    for (const auto& [checkpoints, visitors] : sizes) {
        for (const QString& days : dayCounts(checkpoints, visitors)) {
            const int count = days.toInt();
            // Days are checked only when their turn comes: with "1,x" the one-day fleet is
            // measured first, and then the program ends with 2.
            if (count < 1) {
                out << "--days: \"" << days << "\" is not a number of days\n";
                return 2;
            }
            // At least one round is run, even for a --repeat of 0 or one that isn't a number, plus
            // the round after the restart. As above, the call comes before "&& ok", so that one
            // failed fleet doesn't stop the others.
            ok = benchFleet(out, bus, checkpoints, visitors, count,
                            std::max(1, parser.value(QStringLiteral("repeat")).toInt()),
                            parser.value(QStringLiteral("keep")),
                            parser.isSet(QStringLiteral("check-pairwise"))) &&
                 ok;
        }
    }
    return ok ? 0 : 1;
}
