// The word processor documents of a large report: the shipped template on a synthetic day of
// meetings (20 checkpoint vehicles, 200 visitors, 2 494 meetings by default), exported to PDF,
// ODT and RTF; prints each export's time and size and how long LibreOffice takes to open each
// document and convert it to PDF, with the page counts beside the PDF's own.
// build/bin/bench_documents [--checkpoints N] [--visitors N] [--meetings N] [--keep DIR]

#include "carsparams.h"
#include "daynumber.h"
#include "exporter.h"
#include "meetingreport.h"
#include "reportvariables.h"
#include "resulttable.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

namespace {

// Only the device, the group and the number vary from call to call; the model is fixed and the
// other texts stay empty.
TCarsParams vehicle(int device, const QString& group, const QString& number)
{
    return TCarsParams(device, QStringLiteral("ГАЗель Next"), number, {}, {}, {}, {}, {}, group, {},
                       {}, {});
}

// The rows are pseudo-random but repeatable: the seed starts at 11 on each call, so equal counts
// give equal meetings. Checkpoints take turns, visitors are drawn from the seed. Both counts are
// divisors and must be at least 1; main raises smaller values to 1.
ResultRows meetings(int checkpoints, int visitors, int count)
{
    // Moments are day numbers, so a second is a fraction of 1. main gives the report the same date
    // as its period; change the two together.
    const double day = daynumber::fromDateAndTime(QDate(2026, 12, 14), QTime(0, 0));
    constexpr double second = 1.0 / daynumber::kSecondsPerDay;
    ResultTable table;
    int seed = 11;
    for (int made = 0; made < count; ++made) {
        // Stays between 0 and 100002, so neither this product nor seed * 7 below can overflow an
        // int. The first meeting gets 11 * 31 + 17 = 358, which with 200 visitors picks visitor
        // 158.
        seed = (seed * 31 + 17) % 100003;
        const int k = made % checkpoints;
        const int v = seed % visitors;
        // Every third checkpoint, starting with the first, goes into the second group named here:
        // 7 of the default 20, against 13 in the other.
        const TCarsParams kt =
            vehicle(11001 + k,
                    k % 3 ? QStringLiteral("Патрульные машины") : QStringLiteral("Мобильные посты"),
                    QStringLiteral("А%1ВС 77").arg(200 + k));
        const TCarsParams vis =
            vehicle(12001 + v, QStringLiteral("Такси"), QStringLiteral("Е%1КН 77").arg(100 + v));
        // One meeting begins about every 30 s from 00:10 on. The first starts at 600 + 0 + 58 =
        // 658 s, that is 00:10:58, and the last of the default 2 494 before 21:00. From index 2860
        // on, starts fall into the next day. The scatter of up to 99 s exceeds the 30 s step, so
        // rows can be added out of order of time.
        const double start = day + (600 + made * 30 + seed % 100) * second;
        // Lengths run from 60 to 1859 s; the first is 60 + 2506 % 1800 = 766 s.
        table.AddResultRow(kt, vis, start, start + (60 + seed * 7 % 1800) * second);
    }
    return table.sortedRows();
}

// Processor seconds of the children this process has waited for.
double childCpuSeconds()
{
    rusage usage{};
    // A child is counted once it has ended and been waited for, so a difference of two readings is
    // meaningful only after waitForFinished().
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A default-made value stands for failure; convert() returns it as {}.
struct Conversion
{
    double seconds = -1; // wall clock; -1 on failure
    double cpuSeconds = 0;
};

// How long LibreOffice takes to open the file and write it in the format (its extension), in
// a profile of its own that an earlier run has already set up.
Conversion convert(const QString& file, const QString& outDir, const QString& profile,
                   const QString& format = QStringLiteral("pdf"))
{
    QProcess process;
    QElapsedTimer timer;
    // Conversions run one at a time, so the growth of the children's total is the cost of this
    // one. Another child ending in between would be added to it.
    const double cpuBefore = childCpuSeconds();
    timer.start();
    // With a profile of its own the run is not handed over to a LibreOffice the user already has
    // open. The output keeps the base name, so report.odt becomes report.pdf in outDir, where main
    // looks for it.
    process.start(QStringLiteral("soffice"),
                  {QStringLiteral("-env:UserInstallation=file://") + profile,
                   QStringLiteral("--headless"), QStringLiteral("--norestore"),
                   QStringLiteral("--convert-to"), format, QStringLiteral("--outdir"), outDir,
                   file});
    // The program gets 10 s to start and an hour to finish. A missing program, a timeout or a
    // nonzero exit code all end as the failed value.
    if (!process.waitForStarted(10000) || !process.waitForFinished(3600 * 1000) ||
        process.exitCode() != 0)
        return {};
    return {timer.nsecsElapsed() / 1e9, childCpuSeconds() - cpuBefore};
}

// Reads the count from the "Pages:" line pdfinfo prints. Gives -1 when the tool cannot be run,
// takes over a minute or prints no such line, as for a file that does not exist.
int pdfPages(const QString& pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdfinfo"), {pdf});
    if (!process.waitForFinished(60000))
        return -1;
    static const QRegularExpression pages(QStringLiteral("Pages:\\s+(\\d+)"));
    const auto m = pages.match(QString::fromUtf8(process.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption checkpointsOption(QStringLiteral("checkpoints"),
                                               QStringLiteral("checkpoint vehicles"),
                                               QStringLiteral("N"), QStringLiteral("20"));
    const QCommandLineOption visitorsOption(QStringLiteral("visitors"), QStringLiteral("visitors"),
                                            QStringLiteral("N"), QStringLiteral("200"));
    const QCommandLineOption meetingsOption(QStringLiteral("meetings"), QStringLiteral("meetings"),
                                            QStringLiteral("N"), QStringLiteral("2494"));
    const QCommandLineOption keepOption(QStringLiteral("keep"),
                                        QStringLiteral("write the files into DIR and keep them"),
                                        QStringLiteral("DIR"));
    parser.addOptions({checkpointsOption, visitorsOption, meetingsOption, keepOption});
    parser.process(app);

    // Deleted with its contents when main ends. With --keep it stays unused, and the LibreOffice
    // profile and the converted files also go into DIR.
    QTemporaryDir temporary;
    const QString dir = parser.isSet(keepOption) ? parser.value(keepOption) : temporary.path();
    QDir().mkpath(dir);
    // Text that is not a number reads as 0 and so becomes 1.
    ResultRows rows = meetings(std::max(1, parser.value(checkpointsOption).toInt()),
                               std::max(1, parser.value(visitorsOption).toInt()),
                               std::max(1, parser.value(meetingsOption).toInt()));
    // Counted before the next line moves the rows out.
    const int rowCount = int(rows.rows.size());
    const report::DataSet data{kResultDataSetName, rows.columns, std::move(rows.rows)};
    report::Report report;
    const double begin = daynumber::fromDateAndTime(QDate(2026, 12, 14), QTime(0, 0));
    const ReportParameters parameters{
        begin, begin + 1, QStringLiteral("100"), QStringLiteral("20"), QStringLiteral("10"), 0};
    QElapsedTimer timer;
    timer.start();
    const auto prepared = prepareMeetingReport(
        report, data, QStringLiteral(MOBILEKT_TEMPLATES "/Pelorin.fr3"),
        [&parameters](const QString& name, QVariant& value) {
            reportVariable(name, parameters, value);
        },
        parameters);
    // A report that could not be prepared ends the run with 1. A failed conversion or page count
    // further on is printed as -1 and leaves the exit code at 0.
    if (!prepared.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(prepared.message()));
        return 1;
    }
    std::printf("%d meetings, %zu pages prepared in %.2f s\n", rowCount,
                report.prepared().pages.size(), timer.nsecsElapsed() / 1e9);

    const QString profile = QDir(dir).filePath(QStringLiteral("profile"));
    bool profileReady = false;
    for (const report::ExportFormat format :
         {report::ExportFormat::Pdf, report::ExportFormat::Odt, report::ExportFormat::Rtf}) {
        const auto info = report::exportFormatInfo(format);
        const QString path = QDir(dir).filePath(QStringLiteral("report.") + info.extension);
        timer.restart();
        report::exportReport(report.prepared(), format, path);
        // Read before anything else is done with the file, so that pdfinfo and LibreOffice stay
        // out of the export time.
        const double exportSeconds = timer.nsecsElapsed() / 1e9;
        std::printf("%-4s export %6.2f s, %7.1f MiB", qPrintable(info.key), exportSeconds,
                    QFileInfo(path).size() / 1048576.0);
        // The PDF comes first in the loop and is not converted: its page count is what those of
        // the other formats are compared with.
        if (format == report::ExportFormat::Pdf) {
            std::printf(", %d pages\n", pdfPages(path));
            continue;
        }
        // A folder for each format, since both documents convert to a file named report.pdf and
        // would overwrite each other.
        const QString outDir = QDir(dir).filePath(QStringLiteral("converted-") + info.key);
        if (!profileReady) {
            // The first run of a profile sets it up: not counted.
            convert(path, outDir, profile);
            profileReady = true;
        }
        const Conversion c = convert(path, outDir, profile);
        const int pages = pdfPages(QDir(outDir).filePath(QStringLiteral("report.pdf")));
        // Saved as plain text, the document is opened but neither printed nor drawn.
        const Conversion text = convert(path, outDir, profile, QStringLiteral("txt"));
        std::printf("; LibreOffice: to PDF %.1f s (processor %.1f s), %d pages; opened and saved "
                    "as text %.1f s (processor %.1f s)\n",
                    c.seconds, c.cpuSeconds, pages, text.seconds, text.cpuSeconds);
        // The next conversions may take minutes; flushing shows the finished line even when the
        // output goes to a pipe or a file.
        std::fflush(stdout);
    }
    // LibreOffice's own start: a one-line text file to PDF.
    const QString tiny = QDir(dir).filePath(QStringLiteral("start.txt"));
    // The document is next to nothing, so the time is that of starting and closing the program.
    // Subtract it from the figures above to estimate what a report itself costs.
    QFile tinyFile(tiny);
    if (tinyFile.open(QIODevice::WriteOnly))
        tinyFile.write("1\n");
    tinyFile.close();
    const Conversion start =
        convert(tiny, QDir(dir).filePath(QStringLiteral("converted-start")), profile);
    std::printf("LibreOffice's start alone (a one-line text to PDF): %.1f s (processor %.1f s)\n",
                start.seconds, start.cpuSeconds);
    // The one-minute average, to judge how far other work stretched the wall-clock times. Nothing
    // is printed where the system does not give it.
    double load[1] = {0};
    if (getloadavg(load, 1) == 1)
        std::printf("load average %.1f\n", load[0]);
    return 0;
}
