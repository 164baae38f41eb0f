// What a chart or a cross-tab counts.
#include "propertygroups.h"
#include "propertypanel.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

namespace report::designer {

namespace {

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
    m_aggregate->addItems({QStringLiteral("Количество"), QStringLiteral("Сумма"),
                           QStringLiteral("Минимум"), QStringLiteral("Максимум")});
    m_columnLabel = new QLabel(QStringLiteral("Столбцы:"));
    form->addRow(QStringLiteral("Категории (строки):"), m_category);
    form->addRow(m_columnLabel, m_column);
    form->addRow(QStringLiteral("Значение:"), m_value);
    form->addRow(QStringLiteral("Функция:"), m_aggregate);

    onLine(m_category, [this](const QString& text) {
        m_panel->editObject(QStringLiteral("category"), QStringLiteral("Категории"),
                            [&](ReportObject& o) { o.categoryExpression = text; });
    });
    onLine(m_column, [this](const QString& text) {
        m_panel->editObject(QStringLiteral("column"), QStringLiteral("Столбцы"),
                            [&](ReportObject& o) { o.columnExpression = text; });
    });
    onLine(m_value, [this](const QString& text) {
        m_panel->editObject(QStringLiteral("value"), QStringLiteral("Значение"),
                            [&](ReportObject& o) { o.valueExpression = text; });
    });
    onIndex(m_aggregate, [this](int index) {
        if (index >= 0)
            m_panel->editObject(QStringLiteral("aggregate"), QStringLiteral("Функция"),
                                [&](ReportObject& o) { o.aggregate = kAggregates[index]; });
    });
}

void ChartDataGroup::showValues(const ReportObject& object)
{
    QWidget* const skip = editingField();
    showText(skip, m_category, object.categoryExpression);
    showText(skip, m_column, object.columnExpression);
    showText(skip, m_value, object.valueExpression);
    const bool crossTab = object.kind == ObjectKind::CrossTab;
    m_columnLabel->setVisible(crossTab);
    m_column->setVisible(crossTab);
    showIndex(m_aggregate, indexOf(kAggregates, object.aggregate, 0));
}

} // namespace report::designer
