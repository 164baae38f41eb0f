#include "resulttable.h"

#include "apperror.h"
#include "carsparams.h"
#include "datetimetext.h"

#include <QSqlError>
#include <QSqlRecord>
#include <atomic>

namespace {

std::atomic<int> connectionCounter{0};

// Empty texts are stored as empty texts, never as NULL.
QString stored(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

[[noreturn]] void fail(const QSqlError& error)
{
    throw AppError(error.text());
}

} // namespace

QStringList ResultTable::columnNames()
{
    return {QStringLiteral("SernumKT"),     QStringLiteral("SernumVIS"),
            QStringLiteral("Group_NameKT"), QStringLiteral("Group_NameVIS"),
            QStringLiteral("ModelKT"),      QStringLiteral("ModelVIS"),
            QStringLiteral("NumberKT"),     kVisitorNumberColumn,
            QStringLiteral("StartTime"),    QStringLiteral("EndTime"),
            QStringLiteral("DiffTime")};
}

QStringList ResultTable::textColumnNames()
{
    return {QStringLiteral("Group_NameKT"), QStringLiteral("Group_NameVIS"),
            QStringLiteral("ModelKT"),      QStringLiteral("ModelVIS"),
            QStringLiteral("NumberKT"),     kVisitorNumberColumn};
}

ResultTable::ResultTable(const DateTimeFormats& formats)
    : m_formats(formats),
      m_connectionName(
          QStringLiteral("mobilekt-results-%1").arg(connectionCounter.fetch_add(1) + 1))
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(QStringLiteral(":memory:"));
    if (!m_db.open()) {
        const QSqlError error = m_db.lastError();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        fail(error);
    }
    try {
        QSqlQuery create(m_db);
        const QString sql = QStringLiteral(
            "CREATE TABLE results (SernumKT INTEGER, SernumVIS INTEGER, Group_NameKT TEXT, "
            "Group_NameVIS TEXT, ModelKT TEXT, ModelVIS TEXT, NumberKT TEXT, NumberVIS TEXT, "
            "StartTime TEXT, EndTime TEXT, DiffTime TEXT, PlaceIndex INTEGER)");
        if (!create.exec(sql))
            fail(create.lastError());
        m_insert = std::make_unique<QSqlQuery>(m_db);
        const QString insert =
            QStringLiteral("INSERT INTO results (%1, PlaceIndex) VALUES (?%2)")
                .arg(columnNames().join(QStringLiteral(", ")), QStringLiteral(", ?").repeated(11));
        if (!m_insert->prepare(insert))
            fail(m_insert->lastError());
        // One transaction for the table's life: a row then costs no commit of its own, and
        // the reads see every row written on this connection.
        if (!m_db.transaction())
            fail(m_db.lastError());
    } catch (...) {
        m_insert.reset();
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        throw;
    }
}

ResultTable::~ResultTable()
{
    m_insert.reset();
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

void ResultTable::AddResultRow(const TCarsParams& kt, const TCarsParams& vis, double start,
                               double end, const MeetingPlace& place)
{
    const QVariantList values{kt.Device,
                              vis.Device,
                              stored(kt.GroupName),
                              stored(vis.GroupName),
                              stored(kt.Model),
                              stored(vis.Model),
                              stored(kt.Number),
                              stored(vis.Number),
                              dateTimeText(start, m_formats),
                              dateTimeText(end, m_formats),
                              lengthText(start, end, m_formats),
                              qlonglong(m_places.size())};
    for (int i = 0; i < values.size(); ++i)
        m_insert->bindValue(i, values.at(i));
    if (!m_insert->exec())
        fail(m_insert->lastError());
    m_places.push_back(place);
}

ResultRows ResultTable::sortedRows() const
{
    return readSorted([this](std::size_t index) { return m_places.at(index); });
}

ResultRows ResultTable::takeSortedRows()
{
    ResultRows result =
        readSorted([this](std::size_t index) { return std::move(m_places.at(index)); });
    m_places.clear();
    m_places.shrink_to_fit();
    return result;
}

ResultRows ResultTable::readSorted(const std::function<MeetingPlace(std::size_t)>& placeAt) const
{
    QSqlQuery select(m_db);
    select.setForwardOnly(true);
    const QString sql = QStringLiteral("SELECT %1, PlaceIndex FROM results ORDER BY SernumKT, "
                                       "SernumVIS, StartTime COLLATE BINARY")
                            .arg(columnNames().join(QStringLiteral(", ")));
    if (!select.exec(sql))
        fail(select.lastError());
    ResultRows result;
    result.columns = columnNames();
    const int columnCount = int(result.columns.size());
    while (select.next()) {
        QVariantList row;
        row.reserve(columnCount);
        for (int c = 0; c < columnCount; ++c)
            row.append(select.value(c));
        result.rows.push_back(std::move(row));
        result.places.push_back(placeAt(std::size_t(select.value(columnCount).toLongLong())));
    }
    if (select.lastError().isValid())
        fail(select.lastError());
    return result;
}

void appendPlaceFields(ResultRows& rows, const DateTimeFormats& formats)
{
    rows.columns += placeFieldNames();
    for (std::size_t i = 0; i < rows.rows.size(); ++i)
        rows.rows[i] +=
            placeFieldValues(i < rows.places.size() ? rows.places[i] : MeetingPlace{}, formats);
}

void dropShorterMeetings(ResultRows& rows, double minSeconds)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < rows.rows.size(); ++i) {
        if (i < rows.places.size() && meetingSeconds(rows.places[i]) < minSeconds)
            continue;
        rows.rows[kept] = std::move(rows.rows[i]);
        if (i < rows.places.size())
            rows.places[kept] = std::move(rows.places[i]);
        ++kept;
    }
    rows.rows.resize(kept);
    rows.places.resize(std::min(kept, rows.places.size()));
}
