#pragma once

#include "datetimetext.h"
#include "meetingplace.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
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
// Leaves out the meetings shorter than minSeconds (their length rounded to the millisecond).
void dropShorterMeetings(ResultRows& rows, double minSeconds);

// The meeting intervals of one run. The table lives in a private in-memory SQLite
// database, so runs and program instances never share rows and nothing is left on disk.
// Every failure throws AppError with the database's error text.
class ResultTable
{
public:
    // Creates the empty table with its eleven columns; times are written in formats.
    explicit ResultTable(const DateTimeFormats& formats = DateTimeFormats::system());
    ~ResultTable();
    ResultTable(const ResultTable&) = delete;
    ResultTable& operator=(const ResultTable&) = delete;

    // Appends the meeting of the visitor at the checkpoint vehicle from start to end
    // (day numbers) and where it took place; the row is in the table when the call returns.
    void AddResultRow(const TCarsParams& kt, const TCarsParams& vis, double start, double end,
                      const MeetingPlace& place = {});

    // All rows ordered by SernumKT, SernumVIS (as numbers), then StartTime as text,
    // character by character.
    ResultRows sortedRows() const;
    // As sortedRows(), but the places move into the result instead of being copied: for the
    // last read of a table, when a large run's places would otherwise be held twice.
    ResultRows takeSortedRows();

    static QStringList columnNames();
    // The columns of the vehicles' and groups' texts; the others hold numbers and times.
    static QStringList textColumnNames();

private:
    ResultRows readSorted(const std::function<MeetingPlace(std::size_t)>& placeAt) const;

    DateTimeFormats m_formats;
    QString m_connectionName;
    QSqlDatabase m_db;
    std::unique_ptr<QSqlQuery> m_insert;
    std::vector<MeetingPlace> m_places; // by the rows' hidden PlaceIndex
};
