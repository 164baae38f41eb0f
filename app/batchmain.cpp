// mobilekt-batch: the report run from the command line, for scheduled reports.
#include "apperror.h"
#include "catalogueloader.h"
#include "datetimetext.h"
#include "daynumber.h"
#include "errormessage.h"
#include "exporter.h"
#include "kalvatrekautomation.h"
#include "mapbackground.h"
#include "meetingreport.h"
#include "outputfile.h"
#include "programpaths.h"
#include "reportengine.h"
#include "reportvariables.h"
#include "runpipeline.h"
#include "selectionfile.h"
#include "startlocale.h"
#include "stopsignals.h"
#include "templatefile.h"
#include "textguard.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_set>

namespace {

// The per-pair progress lines on standard error come at most this often.
constexpr qint64 kPairLineIntervalMs = 250;

// Requested by SIGINT and SIGTERM: the run stops and nothing is written.
RunStop g_stop;

// A failed read from the dispatcher ends the batch run.
class FailingPrompt : public HrCheckPrompt
{
public:
    Answer ask(const QString&, const QString&) override { return Answer::Yes; }
};

// Lines on stderr carry vehicle texts: their control characters must not reach the terminal.
void printError(const QString& text)
{
    std::fprintf(stderr, "mobilekt-batch: %s\n",
                 textguard::escapeControls(text).toLocal8Bit().constData());
}

void printProgress(const QString& text)
{
    std::fprintf(stderr, "%s\n", textguard::escapeControls(text).toLocal8Bit().constData());
    std::fflush(stderr);
}

double parseBound(const QCommandLineParser& parser, const QString& option)
{
    const QString text = parser.value(option);
    if (text.isEmpty())
        throw AppError(QStringLiteral("не задан --%1 \"дд.мм.гггг чч:мм:сс\"").arg(option));
    const auto parsed = daynumber::parsePeriodText(text);
    if (!parsed)
        throw AppError(
            QStringLiteral("--%1: \"%2\" не в формате \"дд.мм.гггг чч:мм:сс\"").arg(option, text));
    return daynumber::fromDateTime(*parsed);
}

std::vector<int32_t> parseDevices(const QString& option, const QString& text)
{
    std::vector<int32_t> devices;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int device = part.trimmed().toInt(&ok);
        if (!ok)
            throw AppError(QStringLiteral("--%1: \"%2\" не номер устройства").arg(option, part));
        devices.push_back(device);
    }
    return devices;
}

// A device in both lists stays a checkpoint vehicle only, as in the window: the user is told.
void warnOfDevicesInBothLists(const SelectionDevices& devices)
{
    std::vector<int32_t> warned;
    for (const int32_t device : devices.visitors) {
        if (std::find(devices.checkpoints.begin(), devices.checkpoints.end(), device) ==
                devices.checkpoints.end() ||
            std::find(warned.begin(), warned.end(), device) != warned.end())
            continue;
        warned.push_back(device);
        printError(QStringLiteral("предупреждение: устройство %1 указано и в контрольных точках, "
                                  "и в посетителях; оно будет только контрольной точкой")
                       .arg(device));
    }
}

// The devices' vehicles in the order the window's ">>" would list them, those in `taken`
// passed over; an unknown device is an error.
std::vector<RunVehicle> selectDevices(const std::vector<CatalogueGroup>& catalogue,
                                      const std::vector<int32_t>& devices,
                                      std::unordered_set<int32_t>& taken)
{
    std::vector<int32_t> unknown;
    const std::vector<const TCarsParams*> cars = pickDevices(catalogue, devices, taken, unknown);
    if (!unknown.empty())
        throw AppError(
            QStringLiteral("устройство %1 не найдено в каталоге диспетчера").arg(unknown.front()));
    std::vector<RunVehicle> vehicles;
    for (const TCarsParams* car : cars)
        vehicles.push_back({car, vehicleDisplayText(*car)});
    return vehicles;
}

// The result columns; withPlaces adds the place and closest-approach columns after them.
// Handed to sink a piece at a time, so that a million rows never stand as one text.
void writeRowsAsCsv(const MeetingRows& rows, bool withPlaces, const report::OutputSink& sink)
{
    QStringList header = ResultTable::columnNames();
    if (withPlaces)
        header += placeFieldNames().mid(0, kPlaceScalarFieldCount);
    // Only the vehicles' and groups' texts are guarded against formulas: numbers such as a
    // device "-5" or a western longitude, and times, stay as they are.
    const auto textField = [](const QString& text) {
        return report::csvField(textguard::csvText(text)).toUtf8();
    };
    const auto otherField = [](const QString& text) {
        return report::csvField(textguard::escapeControls(text)).toUtf8();
    };
    // A vehicle's fields are the same in each of its rows.
    struct VehicleFields
    {
        QByteArray device, groupName, model, number;
    };
    std::vector<VehicleFields> vehicles;
    for (const MeetingRows::Vehicle& vehicle : rows.vehicles)
        vehicles.push_back({otherField(QString::number(vehicle.device)),
                            textField(vehicle.groupName), textField(vehicle.model),
                            textField(vehicle.number)});

    constexpr qsizetype pieceBytes = 1 << 20;
    QByteArray piece = header.join(QLatin1Char(';')).toUtf8() + '\n';
    piece.reserve(pieceBytes + 4096);
    // A time's text of plain printable ASCII needs neither quotes nor escapes and goes in as
    // written; any other (a month's name, a separator in the format) takes the guarded way.
    const DateTimeWriter times(rows.formats);
    QByteArray written;
    const auto isPlain = [](const QByteArray& text) {
        return std::all_of(text.cbegin(), text.cend(),
                           [](char c) { return c >= 0x20 && c < 0x7f && c != ';' && c != '"'; });
    };
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const MeetingRows::Row& row = rows.rows[r];
        const VehicleFields& kt = vehicles[std::size_t(row.checkpoint)];
        const VehicleFields& vis = vehicles[std::size_t(row.visitor)];
        for (const QByteArray* field : {&kt.device, &vis.device, &kt.groupName, &vis.groupName,
                                        &kt.model, &vis.model, &kt.number, &vis.number}) {
            piece += *field;
            piece += ';';
        }
        for (int field = 0; field < 3; ++field) { // start, end, length
            written.clear();
            if (field < 2)
                times.appendDateTimeUtf8(field == 0 ? row.startDay : row.endDay, written);
            else
                times.appendLengthUtf8(row.startDay, row.endDay, written);
            if (field > 0)
                piece += ';';
            piece += isPlain(written) ? written : otherField(QString::fromUtf8(written));
        }
        if (withPlaces) {
            for (const QString& value : placeCsvTexts(rows.places.at(r), rows.formats)) {
                piece += ';';
                piece += report::csvField(value).toUtf8();
            }
        }
        piece += '\n';
        if (piece.size() >= pieceBytes) {
            sink(piece);
            piece.clear();
        }
    }
    sink(piece);
}

// A whole number from least to the largest 32-bit one, as the comparison takes it; the text
// is handed on as it was given.
QString checkedWhole(const QCommandLineParser& parser, const QString& option, qlonglong least,
                     const QString& unit)
{
    const QString text = parser.value(option);
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    bool ok = whole.match(trimmed).hasMatch();
    const qlonglong value = ok ? trimmed.toLongLong(&ok, 10) : 0;
    if (!ok || value < least || value > std::numeric_limits<int32_t>::max())
        throw AppError(QStringLiteral("--%1: \"%2\" не целое число %3 от %4 до %5")
                           .arg(option, text, unit, QString::number(least),
                                QString::number(std::numeric_limits<int32_t>::max())));
    return text;
}

// A length in seconds: a number not below zero.
double parseSeconds(const QString& option, const QString& text)
{
    bool ok = false;
    const double seconds = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < 0)
        throw AppError(QStringLiteral("--%1: \"%2\" не число секунд").arg(option, text));
    return seconds;
}

// Whether the report the template describes draws maps, which show the meetings' track
// pieces. A template that cannot be read draws nothing; its fault is reported after the run.
bool templateDrawsMaps(const QString& path)
{
    try {
        const report::ReportTemplate templ = report::loadTemplate(path);
        for (const report::Band& band : templ.bands)
            for (const report::ReportObject& object : band.objects)
                if (object.kind() == report::ObjectKind::Map)
                    return true;
    } catch (const report::TemplateError&) {
    }
    return false;
}

// Lets the tests see a run run out of memory at a given stage ("run": while comparing,
// "output": while writing the result), which they cannot safely bring about for real.
void failAllocationAt(const char* stage)
{
    if (qEnvironmentVariable("MOBILEKT_BATCH_FAIL_ALLOCATION") == QLatin1String(stage))
        throw std::bad_alloc();
}

// Writes what produce hands over, piece after piece: to the file at path (see
// report::writeOutputFile), or to the standard output when path is empty or "-". A stop asked
// for before the last piece leaves a file unwritten.
void writeOutput(const QString& path, const std::function<void(const report::OutputSink&)>& produce)
{
    g_stop.throwIfRequested();
    if (!path.isEmpty() && path != QLatin1String("-")) {
        report::writeOutputFileInPieces(path, [&](const report::OutputSink& sink) {
            produce([&](const QByteArray& piece) {
                g_stop.throwIfRequested();
                sink(piece);
            });
            g_stop.throwIfRequested(); // the last moment the output can still be left unwritten
        });
        return;
    }
    const auto failed = [] {
        return AppError(QStringLiteral("не удалось записать в стандартный вывод: %1")
                            .arg(QString::fromLocal8Bit(std::strerror(errno))));
    };
    produce([&failed](const QByteArray& piece) {
        errno = 0;
        if (std::fwrite(piece.constData(), 1, std::size_t(piece.size()), stdout) !=
                std::size_t(piece.size()) ||
            std::ferror(stdout))
            throw failed();
    });
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw failed();
}

void writeOutput(const QString& path, const QByteArray& data)
{
    writeOutput(path, [&data](const report::OutputSink& sink) { sink(data); });
}

// The --format keys from the format table: the report's, then the meeting maps.
QString formatHelp()
{
    QStringList reportKeys;
    QStringList mapKeys;
    for (const report::ExportFormatInfo& info : report::exportFormats()) {
        switch (info.kind) {
        case report::ExportKind::Page:
        case report::ExportKind::Table:
        case report::ExportKind::Picture:
            reportKeys << info.key;
            break;
        case report::ExportKind::Geo:
            mapKeys << info.key;
            break;
        }
    }
    QString help = QStringLiteral("Формат отчета: ") + reportKeys.join(QStringLiteral(", "));
    if (!mapKeys.isEmpty())
        help += QStringLiteral("; или карта встреч: ") + mapKeys.join(QStringLiteral(", "));
    return help + QStringLiteral(". Без него пишутся строки результата в CSV.");
}

int run(QGuiApplication& app)
{
    registerMeetingMapWriters();
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Отчет по мобильным КТ из командной строки: встречи посетителей с мобильными "
        "контрольными точками за период, в CSV или в формате отчета."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("begin"), QStringLiteral("Начало периода."),
         QStringLiteral("дд.мм.гггг чч:мм:сс")},
        {QStringLiteral("end"), QStringLiteral("Конец периода."),
         QStringLiteral("дд.мм.гггг чч:мм:сс")},
        {QStringLiteral("radius"), QStringLiteral("Радиус КТ, м (100)."), QStringLiteral("м"),
         QStringLiteral("100")},
        {QStringLiteral("hold"), QStringLiteral("Удержание контрольной точки, м (20)."),
         QStringLiteral("м"), QStringLiteral("20")},
        {QStringLiteral("step"), QStringLiteral("Приращение времени, с (10)."), QStringLiteral("с"),
         QStringLiteral("10")},
        {QStringLiteral("checkpoints"), QStringLiteral("Устройства контрольных точек."),
         QStringLiteral("D,D,...")},
        {QStringLiteral("visitors"), QStringLiteral("Устройства посетителей."),
         QStringLiteral("D,D,...")},
        {QStringLiteral("selection"),
         QStringLiteral("Файл выбора ТС вместо --checkpoints и --visitors."),
         QStringLiteral("FILE")},
        {QStringLiteral("out"), QStringLiteral("Файл результата (по умолчанию стандартный вывод)."),
         QStringLiteral("FILE")},
        {QStringLiteral("format"), formatHelp(), QStringLiteral("FORMAT")},
        {QStringLiteral("with-places"),
         QStringLiteral("В CSV строк результата добавить места встреч и наименьшее расстояние.")},
        {QStringLiteral("min-duration"),
         QStringLiteral("Не включать встречи короче заданного числа секунд."), QStringLiteral("с")},
        {QStringLiteral("data-only"),
         QStringLiteral("Для xlsx, ods, csv и xml: только лист данных «Встречи» (и матрица), без "
                        "листа с макетом отчета.")},
        {QStringLiteral("template"),
         QStringLiteral("Шаблон отчета (по умолчанию templates/Pelorin.fr3 рядом с программой)."),
         QStringLiteral("FILE")},
    });
    if (!parser.parse(app.arguments())) {
        printError(parser.errorText());
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        writeOutput({}, parser.helpText().toLocal8Bit());
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        throw AppError(
            QStringLiteral("лишние аргументы: %1").arg(parser.positionalArguments().join(' ')));

    const bool bySelection = parser.isSet(QStringLiteral("selection"));
    const bool byDevices =
        parser.isSet(QStringLiteral("checkpoints")) || parser.isSet(QStringLiteral("visitors"));
    if (bySelection == byDevices)
        throw AppError(QStringLiteral("задайте либо --checkpoints и --visitors, либо --selection"));

    std::optional<report::ExportFormat> format;
    if (parser.isSet(QStringLiteral("format"))) {
        format = report::exportFormatFromKey(parser.value(QStringLiteral("format")));
        if (!format)
            throw AppError(QStringLiteral("неизвестный формат \"%1\"")
                               .arg(parser.value(QStringLiteral("format"))));
        if (parser.value(QStringLiteral("out")).isEmpty())
            throw AppError(QStringLiteral("для --format нужен --out FILE"));
    }
    const bool dataOnly = parser.isSet(QStringLiteral("data-only"));
    if (dataOnly && (!format || !report::exportFormatInfo(*format).dataOnlyApplies)) {
        QStringList keys;
        for (const report::ExportFormatInfo& info : report::exportFormats())
            if (info.dataOnlyApplies)
                keys << info.key;
        throw AppError(QStringLiteral("--data-only применим только к форматам %1")
                           .arg(keys.join(QStringLiteral(", "))));
    }
    const double minSeconds = parser.isSet(QStringLiteral("min-duration"))
                                  ? parseSeconds(QStringLiteral("min-duration"),
                                                 parser.value(QStringLiteral("min-duration")))
                                  : 0.0;
    const QString templatePath = parser.isSet(QStringLiteral("template"))
                                     ? parser.value(QStringLiteral("template"))
                                     : reportTemplatePath(QCoreApplication::applicationDirPath());

    RunInput input;
    input.beginDay = parseBound(parser, QStringLiteral("begin"));
    input.endDay = parseBound(parser, QStringLiteral("end"));
    // A radius of 0 m finds nothing, a negative hold ends every meeting where it starts, and a
    // step not above 0 lays out no grid: each is refused before the dispatcher is asked.
    input.radiusText = checkedWhole(parser, QStringLiteral("radius"), 1, QStringLiteral("метров"));
    input.radiusPlusText =
        checkedWhole(parser, QStringLiteral("hold"), 0, QStringLiteral("метров"));
    input.stepText = checkedWhole(parser, QStringLiteral("step"), 1, QStringLiteral("секунд"));

    SelectionDevices devices;
    if (bySelection) {
        const QString file = parser.value(QStringLiteral("selection"));
        const auto read = readSelectionDevices(file);
        if (!read)
            throw AppError(QStringLiteral("не удалось прочитать файл выбора %1").arg(file));
        devices = *read;
    } else {
        devices.checkpoints = parseDevices(QStringLiteral("checkpoints"),
                                           parser.value(QStringLiteral("checkpoints")));
        devices.visitors =
            parseDevices(QStringLiteral("visitors"), parser.value(QStringLiteral("visitors")));
    }
    warnOfDevicesInBothLists(devices);

    FailingPrompt prompt;
    TKalvatrekAutomation automation(prompt, TKalvatrekAutomation::besideExecutable());
    std::vector<CatalogueGroup> catalogue;
    std::vector<std::unique_ptr<TCarsParams>> records;
    printProgress(QStringLiteral("Загрузка каталога ТС"));
    g_stop.throwIfRequested();
    LoadCatalogue(automation, catalogue, records);
    g_stop.throwIfRequested();

    std::unordered_set<int32_t> taken;
    input.checkpoints = selectDevices(catalogue, devices.checkpoints, taken);
    input.visitors = selectDevices(catalogue, devices.visitors, taken);
    if (input.checkpoints.empty() || input.visitors.empty())
        throw AppError(QStringLiteral("Не выбраны ТС для расчета"));

    input.stop = &g_stop;
    RunHooks hooks;
    hooks.fetchStarted = printProgress;
    // The waits for the dispatcher let the event loop read the signals that came.
    hooks.whileWaiting = [] { QCoreApplication::processEvents(); };
    // A report missing a vehicle that has a track is no report.
    hooks.tripHandOverFailed = [](const RunVehicle& vehicle, const TripHandOverFailure& failure) {
        throw TrackFetchError(vehicle.text, failure.reason);
    };
    hooks.tracksFetched = [](int tracks, qint64 points) {
        printProgress(QStringLiteral("Треки получены: ТС %1, точек %2").arg(tracks).arg(points));
        failAllocationAt("run");
    };
    // A line for each of millions of pairs would cost more than comparing them: the first,
    // a few a second and the last.
    QElapsedTimer sincePairLine;
    hooks.pairStarted = [&sincePairLine](const RunVehicle& kt, const RunVehicle& vis, int pair,
                                         int total) {
        if (pair != 1 && pair != total && sincePairLine.isValid() &&
            sincePairLine.elapsed() < kPairLineIntervalMs)
            return;
        sincePairLine.start();
        printProgress(QStringLiteral("Расчет данных (%1/%2): %3 — %4")
                          .arg(pair)
                          .arg(total)
                          .arg(kt.text, vis.text));
    };
    hooks.rowWriteFailed = [](const QString& message) { printProgress(message); };
    // Only the maps draw the track pieces; a CSV, with places or not, has no use for them.
    const bool mapFile =
        format && report::exportFormatInfo(*format).kind == report::ExportKind::Geo;
    input.keepPaths = mapFile || (format && templateDrawsMaps(templatePath));
    const bool withPlaces = parser.isSet(QStringLiteral("with-places"));
    // A CSV of the rows alone shows no place, and a large run's rows then stay small.
    input.keepPlaces = format || withPlaces;
    MeetingRows meetings = runMeetingRows(automation, input, hooks);
    printProgress(QStringLiteral("Встреч найдено: %1").arg(meetings.size()));
    if (minSeconds > 0) {
        meetings.dropShorterMeetings(minSeconds);
        printProgress(QStringLiteral("Встреч не короче %1 с: %2")
                          .arg(parser.value(QStringLiteral("min-duration")).trimmed())
                          .arg(meetings.size()));
    }

    failAllocationAt("output");
    const QString out = parser.value(QStringLiteral("out"));
    if (!format) {
        writeOutput(out, [&](const report::OutputSink& sink) {
            writeRowsAsCsv(meetings, withPlaces, sink);
        });
        return 0;
    }

    ResultRows rows = std::move(meetings).toResultRows();
    appendPlaceFields(rows, input.formats);
    const ReportParameters parameters = reportParameters(input, minSeconds);
    const report::ExportFormatInfo& chosen = report::exportFormatInfo(*format);
    if (chosen.kind == report::ExportKind::Geo) {
        // Like the rows, a map may go to the standard output ("--out -").
        writeOutput(out,
                    chosen.dataSetWriter({kResultDataSetName, rows.columns, std::move(rows.rows)},
                                         reportProperties(parameters)));
        return 0;
    }
    if (!QFileInfo::exists(templatePath))
        throw AppError(QStringLiteral("шаблон отчета %1 не найден").arg(templatePath));
    // Only the spreadsheets show the meetings as a sheet of data.
    std::shared_ptr<const report::DataSheet> sheet;
    if (chosen.dataOnlyApplies)
        sheet = meetingDataSheet(rows);
    const report::DataSet dataSet = meetingDataSet(std::move(rows));
    report::Report runReport;
    useMapBackground(settingsFilePath(QCoreApplication::applicationDirPath()));
    const report::PrepareResult prepared = prepareMeetingReport(
        runReport, dataSet, templatePath,
        [&parameters](const QString& name, QVariant& value) {
            reportVariable(name, parameters, value);
        },
        parameters, std::move(sheet));
    if (!prepared)
        throw AppError(QStringLiteral("отчет не удалось построить по шаблону %1:\n%2")
                           .arg(templatePath, prepared.message()));
    report::ExportOptions options;
    options.dataOnly = dataOnly;
    g_stop.throwIfRequested();
    // A stop while exporting leaves no file: the one being written is removed.
    report::exportReport(runReport.prepared(), *format, out, options, [](int done, int total) {
        g_stop.throwIfRequested();
        printProgress(QStringLiteral("Экспорт: %1 из %2").arg(done).arg(total));
    });
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    stopsignals::install(g_stop);
    // The batch never shows a window: it needs fonts, not a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int code = 1;
    {
        QGuiApplication app(argc, argv);
        app.setApplicationName(QStringLiteral("mobilekt-batch"));
        useRussianWhereNoLocaleIsNamed();
        stopsignals::watch(&app);
        try {
            code = run(app);
        } catch (const RunAbandoned&) {
            // Exit codes as a shell gives a process that a signal ended: 128 + the signal.
            const int signal = stopsignals::received() != 0 ? stopsignals::received() : SIGINT;
            printError(
                QStringLiteral("прервано сигналом %1, результат не записан")
                    .arg(signal == SIGTERM ? QStringLiteral("SIGTERM") : QStringLiteral("SIGINT")));
            code = 128 + signal;
        } catch (const std::bad_alloc&) {
            printError(QStringLiteral("Недостаточно памяти для построения отчета"));
        } catch (...) {
            printError(currentExceptionMessage());
        }
    }
    // Answers to calls still on their way to a dispatcher that failed reach Qt's D-Bus
    // thread whenever they come, also while the exit handlers tear down what it uses: the
    // run is over and written, so the process ends without them.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}
