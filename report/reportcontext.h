#pragma once

#include "dataset.h"
#include "expression.h"
#include "reporttemplate.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

// What the expressions of a report read while it is laid out: the data bands with their
// groups, the row cursor, the page numbers and the variables of the value handler.
namespace report {

enum class AggregateFunction;

// The data set of that user name, matched exactly first, then ignoring case; null if none.
const DataSet* findDataSet(const std::vector<const DataSet*>& dataSets, const QString& name);

// A data band with the group headers standing before it and the footers closing them.
struct Section
{
    const Band* data = nullptr;
    const DataSet* dataSet = nullptr;
    std::vector<const Band*> headers; // outer to inner
    std::vector<const Band*> footers; // footers[i] closes headers[i]; may be null
    std::vector<std::optional<expr::Node>> conditions;
    // groupEnd[level][row]: the row after the group of that level containing row.
    std::vector<std::vector<int>> groupEnd;
    std::vector<std::vector<bool>> groupStart;
    // lineNumbers[row]: the row's number as [Line#] prints it, from 1 in each innermost group.
    std::vector<int> lineNumbers;

    int rowCount() const { return dataSet ? int(dataSet->rows.size()) : 0; }
    // The first row of the group of that level containing row.
    int groupStartRow(std::size_t level, int row) const;
};

// The rows [from, to) of a section that aggregates run over.
struct Scope
{
    const Section* section = nullptr;
    int from = 0;
    int to = 0;
};

// Where the layout stands: the row that fields read and the rows aggregates run over.
struct RowCursor
{
    const Section* section = nullptr;
    int row = -1;
    Scope scope;
};

class ReportContext : public expr::Context
{
public:
    using ValueHandler = std::function<void(const QString& name, QVariant& value)>;

    ReportContext(const ReportTemplate& templ, const std::vector<const DataSet*>& dataSets,
                  const ValueHandler& handler, int totalPages);

    // expr::Context
    QVariant field(const QString& dataSetName, const QString& column) const override;
    QVariant name(const QString& name) const override;
    QVariant call(const QString& function, const std::vector<expr::Node>& args) const override;

    std::vector<Section>& sections() { return m_sections; }
    const DataSet* findDataSet(const QString& name) const
    {
        return report::findDataSet(m_dataSets, name);
    }

    RowCursor& cursor() { return m_cursor; }
    const RowCursor& cursor() const { return m_cursor; }
    // Aggregates run over all rows of the current section (or the first one).
    void setWholeScope();
    void setLine(int line) { m_line = line; }
    int line() const { return m_line; }
    void setPageNumber(int page) { m_pageNumber = page; }

    // A text with its [expressions] evaluated and formatted with displayFormat. A text that is
    // one expression and nothing else also gives its value in *single (when given), so that
    // exports can type the cell; otherwise *single is left invalid.
    QString evaluateText(const QString& text, const QString& displayFormat,
                         QVariant* single = nullptr);
    // An attribute expression, with or without surrounding brackets; nullopt when it is
    // empty or not valid.
    static std::optional<expr::Node> parsedExpression(const QString& text);
    // An attribute expression without its surrounding brackets; empty when there is none.
    static QString attributeExpression(const QString& text);

    // The data set of the current scope's rows; null when there is none.
    const DataSet* scopeDataSet() const
    {
        const Scope scope = defaultScope();
        return scope.section ? scope.section->dataSet : nullptr;
    }
    // Calls visit() with the cursor on every row of the current scope.
    template <typename Visit> void forEachRow(const Visit& visit);

private:
    friend class RowCursorGuard;

    const Section* sectionByBand(const QString& bandName) const;
    void buildSections(const ReportTemplate& templ);
    void computeGroups(Section& section);
    QVariant aggregate(AggregateFunction function, const expr::Node* valueNode,
                       const Section* target) const;
    Scope defaultScope() const;

    const std::vector<const DataSet*>& m_dataSets;
    const ValueHandler m_handler;
    const int m_totalPages;
    std::vector<Section> m_sections;
    QHash<QString, std::vector<expr::Segment>> m_segmentCache;
    // Mutable: aggregates move it while they evaluate, under a RowCursorGuard.
    mutable RowCursor m_cursor;
    int m_line = 0;
    int m_pageNumber = 0;
};

// Puts the row cursor back as it was when the guard goes out of scope. It takes a const
// context because aggregates, evaluated through the const expr::Context, move the cursor
// over the rows they sum.
class RowCursorGuard
{
public:
    explicit RowCursorGuard(const ReportContext& context)
        : m_cursor(context.m_cursor), m_saved(m_cursor)
    {
    }
    ~RowCursorGuard() { m_cursor = m_saved; }
    RowCursorGuard(const RowCursorGuard&) = delete;
    RowCursorGuard& operator=(const RowCursorGuard&) = delete;

private:
    RowCursor& m_cursor;
    const RowCursor m_saved;
};

template <typename Visit> void ReportContext::forEachRow(const Visit& visit)
{
    const Scope scope = defaultScope();
    if (!scope.section)
        return;
    const RowCursorGuard guard(*this);
    m_cursor.section = scope.section;
    for (int row = scope.from; row < scope.to; ++row) {
        m_cursor.row = row;
        visit();
    }
}

} // namespace report
