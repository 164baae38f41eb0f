/*
 * Turns a run's result into what the report and its exports need. btnStartClick builds the typed
 * sheet while it still has the rows, moves them into the data set, then passes both to
 * prepareMeetingReport, which loads the template and prepares the report. Separately, the GeoJSON
 * and KML writers are registered once per process; they work from a data set's columns and rows,
 * not from the sheet.
 */
#include "meetingreport.h"

#include "daynumber.h"
#include "exporter.h"
#include "geoexport.h"
#include "meetingplace.h"
#include "reportvariables.h"

std::shared_ptr<const report::DataSheet> meetingDataSheet(const ResultRows& rows)
{
    using Type = report::DataSheet::Type;
    struct Column
    {
        const char* field; // the result column, or null for the times of the place
        QString title;
        Type type;
    };
    // The order here sets the order of titles, types and every row's values, which must stay
    // parallel.
    const std::vector<Column> columns = {
        {"SernumKT", QStringLiteral("Устройство КТ"), Type::Number},
        {"NumberKT", QStringLiteral("Гос. номер КТ"), Type::Text},
        {"ModelKT", QStringLiteral("Модель КТ"), Type::Text},
        {"Group_NameKT", QStringLiteral("Группа КТ"), Type::Text},
        {"SernumVIS", QStringLiteral("Устройство посетителя"), Type::Number},
        {"NumberVIS", QStringLiteral("Гос. номер посетителя"), Type::Text},
        {"ModelVIS", QStringLiteral("Модель посетителя"), Type::Text},
        {"Group_NameVIS", QStringLiteral("Группа посетителя"), Type::Text},
        {"StartTime", QStringLiteral("Начало"), Type::DateTime},
        {"EndTime", QStringLiteral("Окончание"), Type::DateTime},
        {"DiffTime", QStringLiteral("Длительность"), Type::Duration}};
    auto sheet = std::make_shared<report::DataSheet>();
    sheet->name = QStringLiteral("Встречи");
    std::vector<qsizetype> fields;
    for (const Column& column : columns) {
        sheet->columns << column.title;
        sheet->types.push_back(column.type);
        // Looked up once for all rows; a column missing from the result gives -1, which later
        // yields an empty cell.
        fields.push_back(rows.columns.indexOf(QLatin1String(column.field)));
    }
    // The times of a row's place are exact; the row's texts are a fall-back.
    const auto local = [](double day) {
        const QDateTime naive = daynumber::toDateTime(day);
        // Rebuilt as local time with the same date and clock reading, so no zone offset shifts it.
        return QDateTime(naive.date(), naive.time());
    };
    sheet->rows.reserve(rows.rows.size());
    for (std::size_t r = 0; r < rows.rows.size(); ++r) {
        const QVariantList& row = rows.rows[r];
        // Places pair with rows by index: with 3 places, the row at index 3 gets none and falls
        // back to its texts.
        const MeetingPlace* place = r < rows.places.size() ? &rows.places[r] : nullptr;
        QVariantList values;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const QVariant field =
                fields[c] >= 0 && fields[c] < row.size() ? row.at(fields[c]) : QVariant();
            // Without a place, the start and end pass through as stored, while the length text is
            // parsed into seconds; text that does not parse leaves the cell empty.
            const QString name = QLatin1String(columns[c].field);
            if (place && name == QLatin1String("StartTime"))
                values << local(place->startDay);
            else if (place && name == QLatin1String("EndTime"))
                values << local(place->endDay);
            else if (place && name == QLatin1String("DiffTime"))
                values << meetingSeconds(*place);
            else if (columns[c].type == Type::Duration)
                values << (lengthSeconds(field.toString())
                               ? QVariant(double(*lengthSeconds(field.toString())))
                               : QVariant());
            else
                values << field;
        }
        sheet->rows.push_back(std::move(values));
    }
    return sheet;
}

ReportParameters reportParameters(const RunInput& input, double minSeconds)
{
    // Filled by position: the three texts share a type, so swapping them would still compile.
    return {input.beginDay,       input.endDay,   input.radiusText,
            input.radiusPlusText, input.stepText, minSeconds};
}

// The data set goes in by address, and btnStartClick keeps its rows until the preview closes.
// Nothing is caught here: that caller shows a template error or a failed result.
report::PrepareResult prepareMeetingReport(report::Report& runReport,
                                           const report::DataSet& dataSet,
                                           const QString& templatePath,
                                           report::Report::ValueHandler values,
                                           const ReportParameters& parameters,
                                           std::shared_ptr<const report::DataSheet> sheet)
{
    runReport.setValueHandler(std::move(values));
    runReport.setProperties(reportProperties(parameters));
    runReport.setDataSheet(std::move(sheet));
    runReport.addDataSet(&dataSet);
    runReport.loadFromFile(templatePath);
    return runReport.prepareReport();
}

void registerMeetingMapWriters()
{
    // The static's initializer runs on the first call only, so repeated calls register nothing
    // twice.
    static const bool registered = [] {
        report::registerExportWriter(
            report::ExportFormat::GeoJson,
            [](const report::DataSet& dataSet, const DocumentProperties& properties) {
                return meetingsAsGeoJson(dataSet.columns, dataSet.rows, properties);
            });
        report::registerExportWriter(
            report::ExportFormat::Kml,
            [](const report::DataSet& dataSet, const DocumentProperties& properties) {
                return meetingsAsKml(dataSet.columns, dataSet.rows,
                                     QStringLiteral("Отчет по мобильным КТ"), properties);
            });
        return true;
    }();
    Q_UNUSED(registered);
}
