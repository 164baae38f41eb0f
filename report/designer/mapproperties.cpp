// What a map reads: its data set and columns.
#include "propertygroups.h"
#include "propertypanel.h"

#include <QFormLayout>
#include <QLineEdit>

namespace report::designer {

MapDataGroup::MapDataGroup(PropertyPanel* panel) : PropertyGroup(QStringLiteral("Карта"), panel)
{
    auto* form = new QFormLayout(this);
    // Ties each column member of MapFields to its key and caption. The key serves both as the
    // widget's object name and as the field name of the edit, so a new column needs only a new row
    // here.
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
        // An empty field is not nothing: the map takes the data set's own choice.
        edit->setPlaceholderText(row.field == &MapFields::dataSet
                                     ? QStringLiteral("набор строк карты")
                                     : QStringLiteral("по роли поля в наборе данных"));
        form->addRow(row.title + QLatin1Char(':'), edit);
        // Remembered in pairs so that showValues() can fill the fields without naming them again.
        m_fields.emplace_back(row.field, edit);
        // The row is captured by copy because the table is gone once the constructor returns,
        // while the handler lives as long as the field.
        onLine(edit, [this, row](const QString& text) {
            m_panel->editData<MapData>(QString::fromLatin1(row.key), row.title,
                                       [&](MapData& d) { d.fields.*row.field = text; });
        });
    }
}

void MapDataGroup::showValues(const ReportObject& object)
{
    // The panel passes in objects of other kinds as well; for those the fields, hidden at that
    // time, keep their old contents.
    const MapData* data = std::get_if<MapData>(&object.data);
    if (!data)
        return;
    QWidget* const skip = editingField();
    for (const auto& [field, edit] : m_fields)
        showText(skip, edit, data->fields.*field);
}

} // namespace report::designer
