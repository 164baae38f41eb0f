/*
 * Collects the meetings of a run as compact rows that point into a list of vehicles, sorts them,
 * and writes the column texts on request. AddResultRow fills the table, takeSorted moves
 * everything out in order and leaves it empty, and toResultRows expands the outcome into one value
 * per column. Rows refer to vehicles by index, so the vehicle list has to travel with them
 * unchanged. Places, when kept, run parallel to the rows, so sorting or dropping rows has to treat
 * both alike.
 */
#include "resulttable.h"

#include "carsparams.h"
#include "datetimetext.h"

#include <algorithm>

namespace {

// Empty texts are stored as empty texts, never as NULL.
QString stored(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

QStringList ResultTable::columnNames()
{
    // The order is tied to the case numbers in MeetingRows::value(): a column moved here must move
    // there too. toResultRows() asks for as many columns as this list has.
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

ResultTable::ResultTable(const DateTimeFormats& formats, bool keepPlaces) : m_keepPlaces(keepPlaces)
{
    m_rows.formats = formats;
}

int32_t ResultTable::vehicleIndex(const TCarsParams& car)
{
    // QString's == treats null and empty as equal, so a car with a null text still matches the
    // entry that stored() made from it.
    const auto sameAs = [&car](const MeetingRows::Vehicle& vehicle) {
        return vehicle.device == car.Device && vehicle.groupName == car.GroupName &&
               vehicle.model == car.Model && vehicle.number == car.Number;
    };
    // A run hands over the same records again and again; a record seen before at this
    // address but changed since (a temporary, say) gets an entry of its own.
    const auto seen = m_vehicleAt.find(&car);
    if (seen != m_vehicleAt.end() && sameAs(m_rows.vehicles[std::size_t(seen->second)]))
        return seen->second;
    // Earlier rows may still point at the old entry, so it is left alone and a new one added. One
    // device can therefore have several entries, and code that groups by vehicle has to compare
    // devices, not indexes.
    const auto index = int32_t(m_rows.vehicles.size());
    m_rows.vehicles.push_back(
        {car.Device, stored(car.GroupName), stored(car.Model), stored(car.Number)});
    m_vehicleAt[&car] = index;
    return index;
}

void ResultTable::AddResultRow(const TCarsParams& kt, const TCarsParams& vis, double start,
                               double end, const MeetingPlace& place)
{
    const int32_t checkpoint = vehicleIndex(kt);
    const int32_t visitor = vehicleIndex(vis);
    if (m_keepPlaces)
        m_rows.places.push_back(place);
    m_rows.rows.push_back({checkpoint, visitor, start, end});
}

namespace {

// Texts compared as the UTF-8 bytes they are written in: by code point, so a character
// beyond the 16-bit range sorts after every one within it.
int compareByCodePoint(const QString& a, const QString& b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a.at(i).unicode();
        const char16_t y = b.at(i).unicode();
        if (x == y)
            continue;
        // Surrogate units, D800 to DFFF, are lifted above the rest of the 16-bit range. U+1F600
        // begins with D83D, which ranks as 1D83D and so comes after FFFD, though the bare unit is
        // smaller.
        const auto rank = [](char16_t unit) {
            return unit >= 0xD800 && unit <= 0xDFFF ? int(unit) + 0x10000 : int(unit);
        };
        return rank(x) < rank(y) ? -1 : 1;
    }
    // One text is the beginning of the other here, or they are equal; the shorter goes first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

MeetingRows ResultTable::takeSorted()
{
    MeetingRows& all = m_rows;
    // Only indexes are sorted, so that one order can then be applied to both the rows and their
    // places.
    std::vector<uint32_t> order(all.rows.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = uint32_t(i);
    const auto deviceOf = [&all](int32_t vehicle) {
        return all.vehicles[std::size_t(vehicle)].device;
    };
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const MeetingRows::Row& x = all.rows[a];
        const MeetingRows::Row& y = all.rows[b];
        return std::pair(deviceOf(x.checkpoint), deviceOf(x.visitor)) <
               std::pair(deviceOf(y.checkpoint), deviceOf(y.visitor));
    });
    // Within a pair of devices the start times are ordered as texts, which a day-first date
    // or an hour without a leading zero orders otherwise than time does.
    const DateTimeWriter writer(all.formats);
    std::vector<std::pair<QString, uint32_t>> texts;
    for (std::size_t first = 0; first < order.size();) {
        const MeetingRows::Row& head = all.rows[order[first]];
        // The sort above made the rows of one device pair adjacent, so a group ends at the first
        // row that differs.
        std::size_t last = first + 1;
        while (last < order.size() &&
               deviceOf(all.rows[order[last]].checkpoint) == deviceOf(head.checkpoint) &&
               deviceOf(all.rows[order[last]].visitor) == deviceOf(head.visitor))
            ++last;
        // A lone row needs no text. In a larger group each start is written once, not again in
        // every comparison.
        if (last - first > 1) {
            texts.clear();
            for (std::size_t i = first; i < last; ++i)
                texts.emplace_back(writer.dateTime(all.rows[order[i]].startDay), order[i]);
            // With unpadded hours, 10:00 comes before 9:00 of the same day, as '1' is below '9'.
            // Equal texts keep their order of arrival, which holds only because both sorts are
            // stable.
            std::stable_sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) {
                return compareByCodePoint(a.first, b.first) < 0;
            });
            for (std::size_t i = first; i < last; ++i)
                order[i] = texts[i - first].second;
        }
        first = last;
    }

    MeetingRows sorted;
    // The list is moved whole and in its old order, so the indexes in the rows stay valid.
    sorted.vehicles = std::move(all.vehicles);
    sorted.formats = all.formats;
    sorted.rows.reserve(order.size());
    for (const uint32_t i : order)
        sorted.rows.push_back(all.rows[i]);
    // Swapping with an empty vector gives the memory back, which clear() would not, before the
    // places are gathered.
    std::vector<MeetingRows::Row>().swap(all.rows);
    if (!all.places.empty()) {
        sorted.places.reserve(order.size());
        for (const uint32_t i : order)
            sorted.places.push_back(std::move(all.places[i]));
        std::vector<MeetingPlace>().swap(all.places);
    }
    all = MeetingRows{};
    all.formats = sorted.formats;
    // The remembered indexes point into the list just moved out; if kept, they would send the next
    // vehicleIndex() past the end of the empty one.
    m_vehicleAt.clear();
    return sorted;
}

ResultRows ResultTable::sortedRows() const
{
    ResultTable copy(m_rows.formats, m_keepPlaces);
    // The address map is not copied, as takeSorted() only clears it; this table keeps its rows.
    copy.m_rows = m_rows;
    return copy.takeSorted().toResultRows();
}

ResultRows ResultTable::takeSortedRows()
{
    return takeSorted().toResultRows();
}

QVariant MeetingRows::value(std::size_t r, int column) const
{
    // A row number out of range throws std::out_of_range here, while an unknown column gives an
    // invalid QVariant.
    const Row& row = rows.at(r);
    const Vehicle& kt = vehicles.at(std::size_t(row.checkpoint));
    const Vehicle& vis = vehicles.at(std::size_t(row.visitor));
    switch (column) {
    case 0:
        return qlonglong(kt.device);
    case 1:
        return qlonglong(vis.device);
    case 2:
        return kt.groupName;
    case 3:
        return vis.groupName;
    case 4:
        return kt.model;
    case 5:
        return vis.model;
    case 6:
        return kt.number;
    case 7:
        return vis.number;
    case 8:
        return dateTimeText(row.startDay, formats);
    case 9:
        return dateTimeText(row.endDay, formats);
    case 10:
        return lengthText(row.startDay, row.endDay, formats);
    default:
        return {};
    }
}

void MeetingRows::dropShorterMeetings(double minSeconds)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The comparison is strict: with a minimum of 20, a meeting of exactly 20 seconds stays.
        if (meetingSeconds(rows[i].startDay, rows[i].endDay) < minSeconds)
            continue;
        // The index kept is at most i, so a row is written only over one already examined.
        // Vehicles that no row uses any longer stay in the list, since removing them would shift
        // the indexes.
        rows[kept] = rows[i];
        if (i < places.size())
            places[kept] = std::move(places[i]);
        ++kept;
    }
    rows.resize(kept);
    // Without places the smaller count is 0, and the vector stays empty.
    places.resize(std::min(kept, places.size()));
}

ResultRows MeetingRows::toResultRows() &&
{
    ResultRows result;
    result.columns = ResultTable::columnNames();
    const int columnCount = int(result.columns.size());
    result.rows.reserve(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        QVariantList row;
        row.reserve(columnCount);
        for (int c = 0; c < columnCount; ++c)
            row.append(value(r, c));
        result.rows.push_back(std::move(row));
    }
    result.places = std::move(places);
    // Move assignment promises no particular contents for its source, so the vector is emptied
    // explicitly.
    places.clear();
    return result;
}

void appendPlaceFields(ResultRows& rows, const DateTimeFormats& formats)
{
    rows.columns += placeFieldNames();
    // A row with no place beside it gets the values of a default MeetingPlace, so the new columns
    // are filled even when the run kept no places.
    for (std::size_t i = 0; i < rows.rows.size(); ++i)
        rows.rows[i] +=
            placeFieldValues(i < rows.places.size() ? rows.places[i] : MeetingPlace{}, formats);
}
