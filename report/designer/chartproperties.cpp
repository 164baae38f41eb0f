// What a chart or a cross-tab counts.
#include "propertygroups.h"
#include "propertypanel.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

namespace report::designer {

namespace {

// Edits what a chart or a cross-tab tabulates: category, value and aggregate for both, and a
// column expression for the cross-tab alone. The shared fields go through editTabulation, which
// finds the Tabulation inside whichever of the two the object holds. showValues takes the reverse
// way, from the object to the fields, and hides the column row for a chart. This array links the
// aggregate box to the data, its positions being the box's indexes.
constexpr ChartAggregate kAggregates[] = {ChartAggregate::Count, ChartAggregate::Sum,
                                          ChartAggregate::Min, ChartAggregate::Max};

} // namespace

ChartDataGroup::ChartDataGroup(PropertyPanel* panel)
    : PropertyGroup(QStringLiteral("Данные"), panel)
{
    auto* form = new QFormLayout(this);
    m_category = named(new QLineEdit, QStringLiteral("categoryExpression"));
    m_column = named(new QLineEdit, QStringLiteral("columnExpression"));
    m_value = named(new QLineEdit, QStringLiteral("valueExpression"));
    m_aggregate = named(new QComboBox, QStringLiteral("aggregate"));
    // The entries must follow the order of kAggregates: "Сумма" is entry 1 and is stored as
    // kAggregates[1], the sum.
    m_aggregate->addItems({QStringLiteral("Количество"), QStringLiteral("Сумма"),
                           QStringLiteral("Минимум"), QStringLiteral("Максимум")});
    m_columnLabel = new QLabel(QStringLiteral("Столбцы:"));
    form->addRow(QStringLiteral("Категории (строки):"), m_category);
    form->addRow(m_columnLabel, m_column);
    form->addRow(QStringLiteral("Значение:"), m_value);
    form->addRow(QStringLiteral("Функция:"), m_aggregate);

    onLine(m_category, [this](const QString& text) {
        editTabulation(QStringLiteral("category"), QStringLiteral("Категории"),
                       [&](Tabulation& t) { t.categoryExpression = text; });
    });
    onLine(m_column, [this](const QString& text) {
        // Edits the cross-tab's data directly, as the column expression lies outside the
        // Tabulation it shares with charts.
        m_panel->editData<CrossTabData>(QStringLiteral("column"), QStringLiteral("Столбцы"),
                                        [&](CrossTabData& d) { d.columnExpression = text; });
    });
    onLine(m_value, [this](const QString& text) {
        editTabulation(QStringLiteral("value"), QStringLiteral("Значение"),
                       [&](Tabulation& t) { t.valueExpression = text; });
    });
    onIndex(m_aggregate, [this](int index) {
        // A combo box reports -1 when no entry is current, which must not be used to index the
        // array.
        if (index >= 0)
            editTabulation(QStringLiteral("aggregate"), QStringLiteral("Функция"),
                           [&](Tabulation& t) { t.aggregate = kAggregates[index]; });
    });
}

// Applies the change to the tabulation of a chart or cross-tab; an object of another kind passes
// through unchanged. The change is called inside editObject, so callers may capture their
// arguments by reference.
void ChartDataGroup::editTabulation(const QString& field, const QString& text,
                                    const std::function<void(Tabulation&)>& change)
{
    m_panel->editObject(field, text, [&](ReportObject& o) {
        if (auto* chart = std::get_if<ChartData>(&o.data))
            change(chart->tabulation);
        else if (auto* crossTab = std::get_if<CrossTabData>(&o.data))
            change(crossTab->tabulation);
    });
}

void ChartDataGroup::showValues(const ReportObject& object)
{
    const auto* chart = std::get_if<ChartData>(&object.data);
    const auto* crossTab = std::get_if<CrossTabData>(&object.data);
    // For other kinds of object the fields keep their earlier contents. The check also guarantees
    // that crossTab is set below whenever chart is null.
    if (!chart && !crossTab)
        return;
    const Tabulation& tabulation = chart ? chart->tabulation : crossTab->tabulation;
    QWidget* const skip = editingField();
    showText(skip, m_category, tabulation.categoryExpression);
    // Cleared for a chart, so that the hidden field does not keep the expression of a cross-tab
    // shown before.
    showText(skip, m_column, crossTab ? crossTab->columnExpression : QString());
    showText(skip, m_value, tabulation.valueExpression);
    m_columnLabel->setVisible(crossTab != nullptr);
    m_column->setVisible(crossTab != nullptr);
    // Turns the stored aggregate back into its position, so a sum selects entry 1.
    showIndex(m_aggregate, indexOf(kAggregates, tabulation.aggregate, 0));
}

} // namespace report::designer
