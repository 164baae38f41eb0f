/*
 * Packs the result rows into the data set that report templates read, adding the computed fields
 * and marking which columns hold the place and the tracks.
 */
#include "meetingdataset.h"

#include "meetingplace.h"
#include "reportvariables.h"

report::DataSet meetingDataSet(ResultRows rows)
{
    // Has to run while rows is still whole, because the next statement moves its columns and rows
    // away.
    addComputedFields(rows);
    report::DataSet dataSet{kResultDataSetName, std::move(rows.columns), std::move(rows.rows)};
    // A role is declared only if its column exists, while the titles below are set in any case.
    for (const auto& [role, column] :
         {std::pair{report::FieldRole::PlaceLatitude, kPlaceLatField},
          std::pair{report::FieldRole::PlaceLongitude, kPlaceLonField},
          std::pair{report::FieldRole::FirstPath, kCheckpointPathField},
          std::pair{report::FieldRole::SecondPath, kVisitorPathField},
          std::pair{report::FieldRole::PlaceLabel, kVisitorNumberColumn}})
        if (dataSet.columns.contains(column))
            dataSet.roles.emplace(role, column);
    // How a map's legend names them.
    dataSet.titles = {{report::FieldRole::PlaceLatitude, QStringLiteral("Встреча")},
                      {report::FieldRole::PlaceLongitude, QStringLiteral("Встреча")},
                      {report::FieldRole::FirstPath, QStringLiteral("Трек КТ")},
                      {report::FieldRole::SecondPath, QStringLiteral("Трек посетителя")}};
    return dataSet;
}
