#pragma once

#include "datetimetext.h"
#include "meetingplace.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <unordered_map>
#include <vector>

class TCarsParams;

// The result column that names the visitor (its number plate).
inline const QString kVisitorNumberColumn = QStringLiteral("NumberVIS");

// Rows of a table read back: column names and one value per column in each row, and
// beside each row where its meeting took place (places[i] belongs to rows[i]).
struct ResultRows
{
    QStringList columns;
    std::vector<QVariantList> rows;
    std::vector<MeetingPlace> places;
};

// Appends the place fields (placeFieldNames()) to the columns and their values to each row.
void appendPlaceFields(ResultRows& rows,
                       const DateTimeFormats& formats = DateTimeFormats::system());

// The rows of a run in their sorted order, held compactly: a row is its two vehicles (by
// their place in `vehicles`) and its start and end, and the texts of the result columns are
// written when asked for. A large run's rows cost a few dozen bytes each this way.
class MeetingRows
{
public:
    struct Vehicle
    {
        int32_t device = 0;
        QString groupName;
        QString model;
        QString number;
    };
    struct Row
    {
        int32_t checkpoint = 0; // in vehicles
        int32_t visitor = 0;    // in vehicles
        double startDay = 0;
        double endDay = 0;
    };

    std::vector<Vehicle> vehicles;
    std::vector<Row> rows;
    // Beside each row where its meeting took place (places[i] belongs to rows[i]); empty when
    // the run kept no places.
    std::vector<MeetingPlace> places;
    DateTimeFormats formats;

    std::size_t size() const { return rows.size(); }
    // The text or number of a result column (ResultTable::columnNames()) of row r.
    QVariant value(std::size_t r, int column) const;
    // Leaves out the meetings shorter than minSeconds (their length rounded to the millisecond).
    void dropShorterMeetings(double minSeconds);
    // The rows as one value per column each, with the places moved over.
    ResultRows toResultRows() &&;
};

// The meeting intervals of one run, kept in memory in the order they come, so that runs and
// program instances never share rows and nothing is left on disk. The sorted read orders them
// once.
class ResultTable
{
public:
    // An empty table with its eleven columns; times are written in formats. Without
    // keepPlaces the places handed to AddResultRow are dropped.
    explicit ResultTable(const DateTimeFormats& formats = DateTimeFormats::system(),
                         bool keepPlaces = true);

    // Appends the meeting of the visitor at the checkpoint vehicle from start to end
    // (day numbers) and where it took place; the row is in the table when the call returns.
    // The vehicles' fields are copied.
    void AddResultRow(const TCarsParams& kt, const TCarsParams& vis, double start, double end,
                      const MeetingPlace& place = {});

    // All rows ordered by SernumKT, SernumVIS (as numbers), then StartTime as text,
    // character by character; rows equal in all three keep the order they came in.
    ResultRows sortedRows() const;
    // As sortedRows(), but the places move into the result instead of being copied: for the
    // last read of a table, when a large run's places would otherwise be held twice.
    ResultRows takeSortedRows();
    // The rows in the same order, compact; the table is left empty.
    MeetingRows takeSorted();

    static QStringList columnNames();
    // The columns of the vehicles' and groups' texts; the others hold numbers and times.
    static QStringList textColumnNames();

private:
    int32_t vehicleIndex(const TCarsParams& car);

    MeetingRows m_rows;
    bool m_keepPlaces = true;
    // Where each vehicle's record was last seen, to find its entry without comparing texts.
    std::unordered_map<const TCarsParams*, int32_t> m_vehicleAt;
};
