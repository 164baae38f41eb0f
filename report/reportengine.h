#pragma once

#include "dataset.h"
#include "preparedreport.h"
#include "reporttemplate.h"

#include <QString>
#include <QVariant>
#include <functional>

namespace report {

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

    // Lays out the pages (twice when a text shows [TotalPages#]). Returns whether pages
    // were produced: an empty template still gives one blank page, so this is true.
    bool prepareReport();
    const PreparedReport& prepared() const { return m_prepared; }

private:
    ReportTemplate m_template;
    std::vector<const DataSet*> m_dataSets;
    ValueHandler m_valueHandler;
    PreparedReport m_prepared;
};

} // namespace report
