/*
 * Evaluates a report template's expressions against its data sets. Construction turns the bands
 * into sections, each a data band with its group headers and footers, and works out in advance
 * where groups start and end and how lines are numbered. After that, evaluation depends on one
 * shared cursor: its section and row decide which values field() reads, and its scope decides
 * which rows an aggregate covers. Aggregates move this cursor themselves while they run, holding a
 * RowCursorGuard. The sections point into the template and the data sets, so both must outlive the
 * context.
 */
#include "reportcontext.h"

#include "aggregate.h"

#include <QDate>
#include <QTime>
#include <algorithm>

namespace report {

namespace {

using expr::Node;

} // namespace

// Row 0 starts a group on each level, which ends the walk at the latest there. With starts at rows
// 0 and 3, row 5 gives 3. The level and the row are not checked.
int Section::groupStartRow(std::size_t level, int row) const
{
    while (row > 0 && !groupStart[level][std::size_t(row)])
        --row;
    return row;
}

ReportContext::ReportContext(const ReportTemplate& templ,
                             const std::vector<const DataSet*>& dataSets,
                             const ValueHandler& handler, int totalPages)
    : m_dataSets(dataSets), m_handler(handler), m_totalPages(totalPages)
{
    // Group conditions are evaluated in here and may reach the value handler, so the members above
    // must be set first.
    buildSections(templ);
}

QVariant ReportContext::field(const QString& dataSetName, const QString& column) const
{
    const DataSet* dataSet = findDataSet(dataSetName);
    if (!dataSet)
        return {};
    int columnIndex = dataSet->columns.indexOf(column);
    if (columnIndex < 0) {
        // Runs only when no column matches exactly; among several that differ in case, the last
        // one wins.
        for (int i = 0; i < dataSet->columns.size(); ++i)
            if (dataSet->columns[i].compare(column, Qt::CaseInsensitive) == 0)
                columnIndex = i;
    }
    if (columnIndex < 0 || dataSet->rows.empty())
        return {};
    // A data set other than the cursor's is read at its first row. For the cursor's own, a row
    // past the end falls back to the last: row 3 of a three-row set reads row 2.
    int row = 0;
    if (m_cursor.section && m_cursor.section->dataSet == dataSet && m_cursor.row >= 0)
        row = std::min(m_cursor.row, int(dataSet->rows.size()) - 1);
    const QVariantList& values = dataSet->rows[std::size_t(row)];
    return columnIndex < values.size() ? values[columnIndex] : QVariant();
}

QVariant ReportContext::name(const QString& name) const
{
    const QString upper = name.toUpper();
    // The built-in names are tested before the handler, so it cannot redefine them.
    if (upper == QLatin1String("PAGE#"))
        return m_pageNumber;
    if (upper == QLatin1String("TOTALPAGES#"))
        return m_totalPages;
    if (upper == QLatin1String("LINE#"))
        return m_line;
    if (upper == QLatin1String("ROW#"))
        return m_cursor.row + 1;
    if (upper == QLatin1String("DATE"))
        return QDate::currentDate();
    if (upper == QLatin1String("TIME"))
        return QTime::currentTime();
    QVariant value;
    if (m_handler) {
        try {
            m_handler(name, value);
        } catch (...) {
            // A failing handler leaves the value as it was.
        }
    }
    return value;
}

// Arguments arrive as unevaluated nodes, because an aggregate has to evaluate its value again on
// each row. DURATION or FORMAT with another number of arguments goes on to the aggregate lookup.
QVariant ReportContext::call(const QString& function, const std::vector<Node>& args) const
{
    const QString upper = function.toUpper();
    // DURATION(seconds) and FORMAT(value, 'format') render a value as a display format
    // does, for one expression of a text whose others keep their own form.
    if (upper == QLatin1String("DURATION") && args.size() == 1)
        return expr::formatValue(expr::evaluate(args[0], *this), expr::kDurationFormat);
    if (upper == QLatin1String("FORMAT") && args.size() == 2)
        return expr::formatValue(expr::evaluate(args[0], *this),
                                 expr::formatValue(expr::evaluate(args[1], *this)));
    const std::optional<AggregateFunction> aggregated = aggregateFunction(function);
    if (!aggregated)
        return {};
    const Node* valueNode = nullptr;
    const Section* target = nullptr;
    // A bare name that matches a data band chooses the section, wherever it stands; the first
    // other argument is the value and further ones are ignored. With a band name alone there is no
    // value, and rows are counted.
    for (const Node& arg : args) {
        const Section* named = arg.kind == Node::Kind::Name ? sectionByBand(arg.name) : nullptr;
        if (named)
            target = named;
        else if (!valueNode)
            valueNode = &arg;
    }
    return aggregate(*aggregated, valueNode, target);
}

const DataSet* findDataSet(const std::vector<const DataSet*>& dataSets, const QString& name)
{
    for (const DataSet* dataSet : dataSets)
        if (dataSet->userName == name)
            return dataSet;
    // A second pass, so that an exact match later in the list beats an earlier one differing in
    // case.
    for (const DataSet* dataSet : dataSets)
        if (dataSet->userName.compare(name, Qt::CaseInsensitive) == 0)
            return dataSet;
    return nullptr;
}

const Section* ReportContext::sectionByBand(const QString& bandName) const
{
    for (const Section& section : m_sections)
        if (section.data->name.compare(bandName, Qt::CaseInsensitive) == 0)
            return &section;
    return nullptr;
}

void ReportContext::buildSections(const ReportTemplate& templ)
{
    // Headers wait here for the data band that follows them, outermost first, so a header's
    // position is its group level.
    std::vector<const Band*> pendingHeaders;
    for (const Band& band : templ.bands) {
        switch (band.kind) {
        case BandKind::GroupHeader:
            pendingHeaders.push_back(&band);
            break;
        case BandKind::MasterData: {
            Section section;
            section.data = &band;
            section.dataSet = findDataSet(band.dataSet);
            section.headers = std::move(pendingHeaders);
            pendingHeaders.clear();
            // A null footer marks a group without one.
            section.footers.assign(section.headers.size(), nullptr);
            m_sections.push_back(std::move(section));
            break;
        }
        case BandKind::GroupFooter:
            // Footers close the innermost group still open.
            if (!m_sections.empty()) {
                Section& section = m_sections.back();
                // With two headers, the first footer after the data closes level 1 and the second
                // level 0; a third finds no free place and is dropped.
                for (std::size_t i = section.footers.size(); i-- > 0;) {
                    if (!section.footers[i]) {
                        section.footers[i] = &band;
                        break;
                    }
                }
            }
            break;
        default:
            break;
        }
    }
    // Done once the vector is complete: the cursor points into it, and a condition may aggregate
    // over a band that comes later.
    for (Section& section : m_sections)
        computeGroups(section);
}

void ReportContext::computeGroups(Section& section)
{
    const int rows = section.rowCount();
    const std::size_t levels = section.headers.size();
    section.conditions.resize(levels);
    section.groupStart.assign(levels, std::vector<bool>(std::size_t(rows), false));
    section.groupEnd.assign(levels, std::vector<int>(std::size_t(rows), rows));
    for (std::size_t level = 0; level < levels; ++level)
        section.conditions[level] = parsedExpression(section.headers[level]->condition);
    const RowCursorGuard guard(*this);
    m_cursor.section = &section;
    std::vector<QString> previous(levels);
    for (int row = 0; row < rows; ++row) {
        m_cursor.row = row;
        // Carried from outer to inner levels, so a change outside also starts new groups inside,
        // even where the inner key stays the same.
        bool changed = row == 0;
        for (std::size_t level = 0; level < levels; ++level) {
            const auto& condition = section.conditions[level];
            QVariant value;
            if (condition)
                value = expr::evaluate(*condition, *this);
            // The type is part of the key, so the number 1 and the text 1 differ. A level without
            // a condition keeps one key on all rows and starts only with an outer group.
            const QString key =
                QString::number(value.typeId()) + QLatin1Char(':') + expr::formatValue(value);
            changed = changed || key != previous[level];
            previous[level] = key;
            section.groupStart[level][std::size_t(row)] = changed;
        }
    }
    section.lineNumbers.assign(std::size_t(rows), 0);
    for (int row = 0; row < rows; ++row) {
        // The innermost level also starts whenever an outer one does, so it alone decides. Starts
        // at rows 0 and 3 of five rows give 1, 2, 3, 1, 2.
        const bool restart =
            row == 0 || (levels > 0 && section.groupStart[levels - 1][std::size_t(row)]);
        section.lineNumbers[std::size_t(row)] =
            restart ? 1 : section.lineNumbers[std::size_t(row) - 1] + 1;
    }
    for (std::size_t level = 0; level < levels; ++level) {
        int end = rows;
        // Ends are exclusive. Going backwards with starts at 0 and 3 of five rows, rows 4 and 3
        // get 5, then rows 2 to 0 get 3. The end is stored before the start is tested, so a start
        // row keeps its own group's end.
        for (int row = rows - 1; row >= 0; --row) {
            section.groupEnd[level][std::size_t(row)] = end;
            if (section.groupStart[level][std::size_t(row)])
                end = row;
        }
    }
}

void ReportContext::setWholeScope()
{
    const Section* section =
        m_cursor.section ? m_cursor.section : (m_sections.empty() ? nullptr : &m_sections.front());
    m_cursor.scope = {section, 0, section ? section->rowCount() : 0};
}

Scope ReportContext::defaultScope() const
{
    // Until a scope is set, aggregates cover the whole first section.
    if (!m_cursor.scope.section && !m_sections.empty())
        return {&m_sections.front(), 0, m_sections.front().rowCount()};
    return m_cursor.scope;
}

QVariant ReportContext::aggregate(AggregateFunction function, const Node* valueNode,
                                  const Section* target) const
{
    Scope scope = defaultScope();
    // Naming the section already in scope keeps the narrower range, so a group's total stays a
    // group's total; another section is taken whole.
    if (target && target != scope.section)
        scope = {target, 0, target->rowCount()};
    Accumulator acc;
    if (!valueNode)
        acc.countRows();
    if (!scope.section)
        return acc.result(function);

    const RowCursorGuard guard(*this);
    m_cursor.section = scope.section;
    // An aggregate nested in the value takes its default rows from here, so it covers the same
    // ones.
    m_cursor.scope = scope;
    for (int row = scope.from; row < scope.to; ++row) {
        m_cursor.row = row;
        if (valueNode)
            acc.add(expr::evaluate(*valueNode, *this));
        else
            acc.addRow();
    }
    return acc.result(function);
}

QString ReportContext::evaluateText(const QString& text, const QString& displayFormat,
                                    QVariant* single)
{
    // Parsed segments are cached by text alone, since the display format is applied only
    // afterwards.
    auto it = m_segmentCache.find(text);
    if (it == m_segmentCache.end())
        it = m_segmentCache.insert(text, expr::parseText(text));
    // The raw value goes out only when the text is one expression with nothing around it;
    // otherwise the caller's variable stays untouched.
    const bool alone = it.value().size() == 1 && it.value().front().expression;
    QString result;
    for (const expr::Segment& segment : it.value()) {
        if (segment.expression) {
            const QVariant value = expr::evaluate(*segment.expression, *this);
            if (alone && single)
                *single = value;
            result += expr::formatValue(value, displayFormat);
        } else {
            result += segment.literal;
        }
    }
    return result;
}

// Accepts an attribute written with or without brackets: "[ X ]" and "X" both give "X".
QString ReportContext::attributeExpression(const QString& text)
{
    QString expression = text.trimmed();
    if (expression.startsWith(QLatin1Char('[')) && expression.endsWith(QLatin1Char(']')))
        expression = expression.mid(1, expression.size() - 2).trimmed();
    return expression;
}

std::optional<Node> ReportContext::parsedExpression(const QString& text)
{
    const QString stripped = attributeExpression(text);
    if (stripped.isEmpty())
        return std::nullopt;
    return expr::parse(stripped).node;
}

} // namespace report
