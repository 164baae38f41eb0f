#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <map>
#include <vector>

// A named table of rows that templates address as [UserName."Column"].
namespace report {

// What a column stands for beside its name. Objects that draw a kind of data (a map) find
// their columns by role, so that the engine knows no data set's column names.
enum class FieldRole {
    PlaceLatitude,  // a place's latitude, degrees
    PlaceLongitude, // a place's longitude, degrees
    FirstPath,      // a track piece as a QPolygonF (x = longitude, y = latitude, degrees)
    SecondPath,     // another track piece, drawn apart from the first
    PlaceLabel,     // the text beside a place
};

struct DataSet
{
    QString userName; // e.g. "Orders" for [Orders."Customer"]
    QStringList columns;
    std::vector<QVariantList> rows; // each row holds one value per column, in column order
    // The column standing for each role the data set declares.
    std::map<FieldRole, QString> roles{};
    // What the things of a role are called where a reader sees them (a map's legend): the
    // place roles name a place, the path roles a track. Roles without one get the engine's
    // own words.
    std::map<FieldRole, QString> titles{};

    // The column of that role; empty when the data set declares none.
    QString column(FieldRole role) const
    {
        const auto found = roles.find(role);
        return found != roles.end() ? found->second : QString();
    }
    // The title of that role; empty when the data set gives none.
    QString title(FieldRole role) const
    {
        const auto found = titles.find(role);
        return found != titles.end() ? found->second : QString();
    }
};

} // namespace report
