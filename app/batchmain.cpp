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
#include "selectionlists.h"
#include "templatefile.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A failed read from the dispatcher ends the batch run.
class FailingPrompt : public HrCheckPrompt
{
public:
    Answer ask(const QString&, const QString&) override { return Answer::Yes; }
};

void printError(const QString& text)
{
    std::fprintf(stderr, "mobilekt-batch: %s\n", text.toLocal8Bit().constData());
}

void printProgress(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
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

// Moves the devices' vehicles into target, as the window's ">>" would; an unknown device is
// an error.
void selectDevices(SelectionLists& lists, CheckListModel& target,
                   const std::vector<int32_t>& devices)
{
    const std::vector<int32_t> unknown = lists.AddDevices(target, devices);
    if (!unknown.empty())
        throw AppError(
            QStringLiteral("устройство %1 не найдено в каталоге диспетчера").arg(unknown.front()));
}

// The result columns; withPlaces adds the place and closest-approach columns after them.
QByteArray rowsAsCsv(const ResultRows& rows, bool withPlaces, const DateTimeFormats& formats)
{
    QStringList header = rows.columns;
    if (withPlaces)
        header += placeFieldNames().mid(0, kPlaceScalarFieldCount);
    QString text = header.join(QLatin1Char(';')) + QLatin1Char('\n');
    for (std::size_t r = 0; r < rows.rows.size(); ++r) {
        QStringList fields;
        for (const QVariant& value : rows.rows[r])
            fields << report::csvField(value.toString());
        if (withPlaces)
            for (const QString& value : placeCsvTexts(rows.places.at(r), formats))
                fields << report::csvField(value);
        text += fields.join(QLatin1Char(';')) + QLatin1Char('\n');
    }
    return text.toUtf8();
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

void writeOutput(const QString& path, const QByteArray& data)
{
    if (!path.isEmpty() && path != QLatin1String("-")) {
        report::writeOutputFile(path, data);
        return;
    }
    errno = 0;
    const bool written = std::fwrite(data.constData(), 1, static_cast<size_t>(data.size()),
                                     stdout) == static_cast<size_t>(data.size()) &&
                         std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (!written) {
        throw AppError(QStringLiteral("не удалось записать в стандартный вывод: %1")
                           .arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
}

int run(QGuiApplication& app)
{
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
        {QStringLiteral("format"),
         QStringLiteral("Формат отчета: pdf, html, xlsx, ods, odt, rtf, csv, txt, xml, png, jpeg, "
                        "bmp, tiff, gif; или карта встреч: geojson, kml. "
                        "Без него пишутся строки результата в CSV."),
         QStringLiteral("FORMAT")},
        {QStringLiteral("with-places"),
         QStringLiteral("В CSV строк результата добавить места встреч и наименьшее расстояние.")},
        {QStringLiteral("min-duration"),
         QStringLiteral("Не включать встречи короче заданного числа секунд."), QStringLiteral("с")},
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
    const MeetingMapFormat* mapFormat = nullptr;
    if (parser.isSet(QStringLiteral("format"))) {
        mapFormat = meetingMapFormat(parser.value(QStringLiteral("format")));
        if (!mapFormat)
            format = report::exportFormatFromKey(parser.value(QStringLiteral("format")).toLower());
        if (!format && !mapFormat)
            throw AppError(QStringLiteral("неизвестный формат \"%1\"")
                               .arg(parser.value(QStringLiteral("format"))));
        if (parser.value(QStringLiteral("out")).isEmpty())
            throw AppError(QStringLiteral("для --format нужен --out FILE"));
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
    input.radiusText = parser.value(QStringLiteral("radius"));
    input.radiusPlusText = parser.value(QStringLiteral("hold"));
    input.stepText = parser.value(QStringLiteral("step"));

    FailingPrompt prompt;
    TKalvatrekAutomation automation(prompt, TKalvatrekAutomation::besideExecutable());
    CheckListModel catalogue;
    CheckListModel checkpoints;
    CheckListModel visitors;
    std::vector<std::unique_ptr<TCarsParams>> records;
    printProgress(QStringLiteral("Загрузка каталога ТС"));
    LoadCarsList(automation, catalogue, records);

    SelectionLists lists(catalogue, checkpoints, visitors);
    if (bySelection) {
        const QString file = parser.value(QStringLiteral("selection"));
        const auto devices = readSelectionDevices(file);
        if (!devices)
            throw AppError(QStringLiteral("не удалось прочитать файл выбора %1").arg(file));
        selectDevices(lists, checkpoints, devices->checkpoints);
        selectDevices(lists, visitors, devices->visitors);
    } else {
        selectDevices(lists, checkpoints,
                      parseDevices(QStringLiteral("checkpoints"),
                                   parser.value(QStringLiteral("checkpoints"))));
        selectDevices(
            lists, visitors,
            parseDevices(QStringLiteral("visitors"), parser.value(QStringLiteral("visitors"))));
    }
    input.checkpoints = checkedVehicles(checkpoints);
    input.visitors = checkedVehicles(visitors);
    if (input.checkpoints.empty() || input.visitors.empty())
        throw AppError(QStringLiteral("Не выбраны ТС для расчета"));

    RunHooks hooks;
    hooks.fetchStarted = printProgress;
    // A report missing a vehicle that has a track is no report.
    hooks.tripHandOverFailed = [](const RunVehicle& vehicle, const TripHandOverFailure& failure) {
        throw TrackFetchError(vehicle.text, failure.reason);
    };
    hooks.tracksFetched = [](int tracks, qint64 points) {
        printProgress(QStringLiteral("Треки получены: ТС %1, точек %2").arg(tracks).arg(points));
    };
    hooks.pairStarted = [](const RunVehicle& kt, const RunVehicle& vis, int pair, int total) {
        printProgress(QStringLiteral("Расчет данных (%1/%2): %3 — %4")
                          .arg(pair)
                          .arg(total)
                          .arg(kt.text, vis.text));
    };
    hooks.rowWriteFailed = [](const QString& message) { printProgress(message); };
    ResultRows rows = runMeetingReport(automation, input, hooks);
    printProgress(QStringLiteral("Встреч найдено: %1").arg(rows.rows.size()));
    if (minSeconds > 0) {
        dropShorterMeetings(rows, minSeconds);
        printProgress(QStringLiteral("Встреч не короче %1 с: %2")
                          .arg(parser.value(QStringLiteral("min-duration")).trimmed())
                          .arg(rows.rows.size()));
    }

    const QString out = parser.value(QStringLiteral("out"));
    if (!format && !mapFormat) {
        writeOutput(out,
                    rowsAsCsv(rows, parser.isSet(QStringLiteral("with-places")), input.formats));
        return 0;
    }

    appendPlaceFields(rows, input.formats);
    if (mapFormat) {
        writeOutput(out,
                    mapFormat->write({kResultDataSetName, rows.columns, std::move(rows.rows)}));
        return 0;
    }
    if (!QFileInfo::exists(templatePath))
        throw AppError(QStringLiteral("шаблон отчета %1 не найден").arg(templatePath));
    const report::DataSet dataSet = meetingDataSet(std::move(rows));
    report::Report runReport;
    useMapBackground(settingsFilePath(QCoreApplication::applicationDirPath()));
    const report::PrepareResult prepared = prepareMeetingReport(
        runReport, dataSet, templatePath, [&input](const QString& name, QVariant& value) {
            reportVariable(name, input.beginDay, input.endDay, value);
        });
    if (!prepared)
        throw AppError(QStringLiteral("отчет не удалось построить по шаблону %1:\n%2")
                           .arg(templatePath, prepared.message()));
    report::exportReport(runReport.prepared(), *format, out, [](int done, int total) {
        printProgress(QStringLiteral("Экспорт: %1 из %2").arg(done).arg(total));
    });
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The batch never shows a window: it needs fonts, not a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int code = 1;
    {
        QGuiApplication app(argc, argv);
        app.setApplicationName(QStringLiteral("mobilekt-batch"));
        try {
            code = run(app);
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
