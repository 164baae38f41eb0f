// What a map reads: its data set and columns.
#include "propertygroups.h"
#include "propertypanel.h"

#include <QFormLayout>
#include <QLineEdit>

namespace report::designer {

MapDataGroup::MapDataGroup(PropertyPanel* panel) : PropertyGroup(QStringLiteral("Карта"), panel)
{
    auto* form = new QFormLayout(this);
    const struct
    {
        QString MapFields::*field;
        const char* key;
        QString title;
    } rows[] = {
        {&MapFields::dataSet, "mapDataSet", QStringLiteral("Набор данных")},
        {&MapFields::lat, "mapLat", QStringLiteral("Широта")},
        {&MapFields::lon, "mapLon", QStringLiteral("Долгота")},
        {&MapFields::firstPath, "mapFirstPath", QStringLiteral("Трек КТ")},
        {&MapFields::secondPath, "mapSecondPath", QStringLiteral("Трек посетителя")},
        {&MapFields::label, "mapLabel", QStringLiteral("Подпись")},
    };
    for (const auto& row : rows) {
        auto* edit = named(new QLineEdit, QString::fromLatin1(row.key));
        form->addRow(row.title + QLatin1Char(':'), edit);
        m_fields.emplace_back(row.field, edit);
        onLine(edit, [this, row](const QString& text) {
            m_panel->editObject(QString::fromLatin1(row.key), row.title,
                                [&](ReportObject& o) { o.map.*row.field = text; });
        });
    }
}

void MapDataGroup::showValues(const ReportObject& object)
{
    QWidget* const skip = editingField();
    for (const auto& [field, edit] : m_fields)
        showText(skip, edit, object.map.*field);
}

} // namespace report::designer
