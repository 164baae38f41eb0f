#pragma once

#include "dataset.h"
#include "preparedreport.h"
#include "reporttemplate.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <vector>

namespace report {

// A fault of the template against the data sets it was given: a data band whose data set
// is missing, or an expression that cannot be read where no text can stand in for it (a
// group condition, a chart or cross-tab attribute).
struct TemplateFault
{
    QString where;   // the band or object, e.g. "MasterData1" or "Chart1 (category)"
    QString message; // what is wrong, for the user
};

// What prepareReport() did. Pages are laid out even when there are faults, but a band
// or object named in a fault does not print what the template meant.
struct PrepareResult
{
    std::vector<TemplateFault> faults;

    bool ok() const { return faults.empty(); }
    explicit operator bool() const { return ok(); }
    // One line per fault, for a message box or the console.
    QString message() const;
};

// A report: a template, the data sets it reads and the value event that answers
// its variables. prepareReport() lays out the pages.
class Report
{
public:
    // Called for every [Variable] that is not a data field or a built-in; the handler
    // may set the value or leave it unchanged (an unknown name then prints empty).
    using ValueHandler = std::function<void(const QString& name, QVariant& value)>;

    void setValueHandler(ValueHandler handler);
    // Not owned; must outlive prepareReport().
    void addDataSet(const DataSet* dataSet);
    void clearDataSets();

    // A missing file leaves an empty template and returns false without an error;
    // a malformed file leaves an empty template and throws TemplateError.
    bool loadFromFile(const QString& path);
    const ReportTemplate& reportTemplate() const { return m_template; }
    void setReportTemplate(ReportTemplate templ) { m_template = std::move(templ); }

    // Lays out the pages (twice when a text shows [TotalPages#]); there is always at least
    // one page, an empty template gives one blank page. The result names the faults of the
    // template; a caller that must not show a wrong report stops when it is not ok.
    PrepareResult prepareReport();
    const PreparedReport& prepared() const { return m_prepared; }

    // What prepareReport() hands on beside the pages (PreparedReport::properties and dataSheet).
    void setProperties(std::vector<std::pair<QString, QString>> properties)
    {
        m_properties = std::move(properties);
    }
    void setDataSheet(std::shared_ptr<const DataSheet> sheet) { m_dataSheet = std::move(sheet); }

private:
    ReportTemplate m_template;
    std::vector<const DataSet*> m_dataSets;
    ValueHandler m_valueHandler;
    PreparedReport m_prepared;
    std::vector<std::pair<QString, QString>> m_properties;
    std::shared_ptr<const DataSheet> m_dataSheet;
};

} // namespace report
