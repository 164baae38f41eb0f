// The table layout and the typing of its cells. Longer than our usual file because the
// slot placement, the cross-tab and chart grids and the data-only filter share one pass
// over the pages.
#include "tablelayout.h"

#include "expression.h"
#include "pagepainter.h"
#include "variantnumber.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace report {

namespace {

// Turns a prepared report's positioned items into rows and cells, and these into the sheets and
// column widths of a spreadsheet. The left edges of texts over all pages are first clustered into
// column slots, which have to be complete before a row is built because the pages share them. On
// each page, texts are then grouped by band instance, split into lines and placed in slots, while
// items of a grid use their own row and column numbers; the rows are finally sorted from top to
// bottom. Report sheets only point at the layout's rows, so the layout has to outlive them.
bool hasText(const PreparedItem& item)
{
    return item.kind == PreparedItem::Kind::Text && !item.text.trimmed().isEmpty();
}

// An item placed by its slot, not by a grid of its own.
bool isSlotText(const PreparedItem& item)
{
    return hasText(item) && item.grid < 0;
}

// Accepts a comma or a point as the decimal separator but no grouping: "1,5" gives 1.5, while "1
// 000" gives nothing and stays a text.
std::optional<double> numberText(const QString& text)
{
    // No leading zeros ("007" stays a text) and at most 15 digits, which a double holds exactly.
    static const QRegularExpression number(QStringLiteral("^-?(0|[1-9][0-9]*)([.,][0-9]+)?$"));
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 16 || !number.match(t).hasMatch())
        return std::nullopt;
    QString c = t;
    c.replace(QLatin1Char(','), QLatin1Char('.'));
    return c.toDouble();
}

// "N сут. H:mm:ss" with optional milliseconds, in seconds.
std::optional<double> durationText(const QString& text)
{
    static const QRegularExpression length(
        QStringLiteral("^(\\d{1,6}) сут\\. (\\d{1,2}):(\\d{2}):(\\d{2})(?:[.,](\\d{1,3}))?$"));
    const QRegularExpressionMatch m = length.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const int minutes = m.captured(3).toInt();
    const int seconds = m.captured(4).toInt();
    // The expression checks only how many digits there are, so the ranges are checked here. Hours
    // stop at 23 because whole days have their own field.
    if (m.captured(2).toInt() > 23 || minutes > 59 || seconds > 59)
        return std::nullopt;
    // The digits are scaled by their count: "5" is 0.5 and "05" is 0.05.
    const double fraction = m.capturedLength(5) > 0
                                ? m.captured(5).toDouble() / std::pow(10.0, m.capturedLength(5))
                                : 0.0;
    // "2 сут. 3:04:05.5" gives 172800 + 10800 + 240 + 5 + 0.5 = 183845.5.
    return m.captured(1).toDouble() * 86400.0 + m.captured(2).toInt() * 3600.0 + minutes * 60.0 +
           seconds + fraction;
}

// The date and time formats date-time texts are read in: the day-first numeric forms and
// the default locale's short date with its long time (without the zone).
const std::vector<QString>& dateTimeFormats()
{
    // Built at the first call and then kept, so the default locale has to be set before that. The
    // order matters, as the first format that fits wins.
    static const std::vector<QString> formats = [] {
        const QLocale locale = QLocale();
        QString time = locale.timeFormat(QLocale::LongFormat);
        // Takes the zone marks and the spaces around them out of the pattern: "HH:mm:ss t" becomes
        // "HH:mm:ss". A printed text without a zone would not match otherwise.
        time.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*")));
        const QString date = locale.dateFormat(QLocale::ShortFormat);
        return std::vector<QString>{QStringLiteral("d.M.yyyy H:mm:ss"),
                                    QStringLiteral("d.M.yyyy H:mm"), date + QLatin1Char(' ') + time,
                                    QStringLiteral("d.M.yyyy"), date};
    }();
    return formats;
}

std::optional<QDateTime> dateTimeText(const QString& text)
{
    const QString t = text.trimmed();
    // A cheap test that spares most ordinary texts the attempts at parsing below.
    if (t.isEmpty() || t.size() > 40 || !t.front().isDigit())
        return std::nullopt;
    const QLocale locale = QLocale();
    for (const QString& format : dateTimeFormats()) {
        // A date alone is a date-time at midnight.
        QDateTime moment = locale.toDateTime(t, format);
        if (!moment.isValid()) {
            // Reached when the format gives no valid date-time; it may still give a date.
            const QDate day = locale.toDate(t, format);
            if (day.isValid())
                moment = QDateTime(day, QTime(0, 0));
        }
        if (moment.isValid()) {
            // Marks the moment as local time with its clock reading unchanged; nothing is
            // converted.
            moment.setTimeSpec(Qt::LocalTime);
            return moment;
        }
    }
    return std::nullopt;
}

// Merges left edges that lie close together into one slot, given by the smallest edge of its
// group. An empty list gives no slots.
std::vector<double> clusterLefts(std::vector<double> lefts)
{
    std::sort(lefts.begin(), lefts.end());
    std::vector<double> columnSlots;
    for (const double x : lefts) {
        // The distance is taken from the slot's first edge, not from the previous edge, so a slow
        // drift can't stretch a slot. With a tolerance of 1, the edges 10, 10.8 and 11.6 give
        // slots at 10 and 11.6.
        if (columnSlots.empty() || x - columnSlots.back() > columnToleranceMm)
            columnSlots.push_back(x);
    }
    return columnSlots;
}

// The last slot that starts at or before x (within the tolerance); 0 when none does.
int slotAt(const std::vector<double>& columnSlots, double x)
{
    // The first slot beyond x is one past the wanted one. With a tolerance of 1 and slots at 10
    // and 40, x = 38.9 gives 0 and x = 39 gives 1.
    const auto it = std::upper_bound(columnSlots.begin(), columnSlots.end(), x + columnToleranceMm);
    return it == columnSlots.begin() ? 0 : static_cast<int>(it - columnSlots.begin()) - 1;
}

QString cellText(const QString& text)
{
    QString t = text;
    // The pair has to go first; otherwise each "\r\n" would turn into two line breaks.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

// An object with the slots it covers, both ends included and lastColumn never below column. The
// item still belongs to the report.
struct PlacedItem
{
    const PreparedItem* item;
    int column;
    int lastColumn;
};

// Makes one row from the objects of one line. The list must not be empty, as the band is taken
// from its first object. The cells come out in ascending columns, one per column, with no span
// reaching into the next cell.
TableRow buildRow(const std::vector<const PreparedItem*>& items,
                  const std::vector<double>& columnSlots)
{
    std::vector<PlacedItem> placed;
    placed.reserve(items.size());
    for (const PreparedItem* item : items) {
        const int first = slotAt(columnSlots, item->rectMm.left());
        // Together with the tolerance that slotAt adds, an object has to pass the next slot's left
        // edge by a full tolerance to cover it. With a tolerance of 1 and a slot at 40, a right
        // edge of 40.5 stays out and 41 goes in. The maximum keeps very narrow objects in their
        // first slot.
        const int last =
            std::max(first, slotAt(columnSlots, item->rectMm.right() - 2 * columnToleranceMm));
        placed.push_back({item, first, last});
    }
    // Puts objects of one slot side by side, from top to bottom, which the merging below relies
    // on: it looks only at the last cell added.
    std::stable_sort(placed.begin(), placed.end(), [](const PlacedItem& a, const PlacedItem& b) {
        if (a.column != b.column)
            return a.column < b.column;
        if (a.item->rectMm.top() != b.item->rectMm.top())
            return a.item->rectMm.top() < b.item->rectMm.top();
        return a.item->rectMm.left() < b.item->rectMm.left();
    });

    TableRow row;
    row.band = items.front()->band;
    row.bandInstance = items.front()->bandInstance;
    double lastTop = 0.0;
    for (const PlacedItem& p : placed) {
        const QString text = cellText(p.item->text);
        if (!row.cells.empty() && row.cells.back().column == p.column) {
            // Two objects in one slot: stacked ones become lines of one cell.
            TableCell& cell = row.cells.back();
            // Compared with the object merged last, not with the cell's first one, so a third line
            // is also recognised. Objects at about the same height are joined by a space instead.
            const bool below = p.item->rectMm.top() >= lastTop + columnToleranceMm;
            cell.text += below ? QLatin1Char('\n') : QLatin1Char(' ');
            cell.text += text;
            // The typed value described the first object alone and would no longer match the
            // joined text.
            cell.value = CellValue();
            cell.span = std::max(cell.span, p.lastColumn - p.column + 1);
            lastTop = p.item->rectMm.top();
            continue;
        }
        if (!row.cells.empty()) {
            TableCell& previous = row.cells.back();
            // A wide object gives way to the next one: starting at column 0 with a span of 3, it
            // keeps 2 when the next cell starts at column 2. The columns differ here, so at least
            // 1 is left.
            previous.span = std::min(previous.span, p.column - previous.column);
        }
        TableCell cell;
        cell.column = p.column;
        cell.span = p.lastColumn - p.column + 1;
        cell.text = text;
        cell.bold = p.item->font.bold;
        cell.alignment = p.item->alignment & Qt::AlignHorizontal_Mask;
        cell.value = cellValue(p.item->text, p.item->value, p.item->displayFormat);
        cell.fill = p.item->fill;
        cell.frame = p.item->frame;
        row.cells.push_back(std::move(cell));
        lastTop = p.item->rectMm.top();
    }
    return row;
}

// The objects of one band instance in lines: objects whose vertical extents overlap,
// directly or through a taller one, share a line; a band printed as two lines of text
// (a title over a period) gives two rows.
std::vector<std::vector<const PreparedItem*>> splitLines(std::vector<const PreparedItem*> items)
{
    // Sorting by the top edge lets one running bottom edge decide where a line ends.
    std::stable_sort(items.begin(), items.end(), [](const PreparedItem* a, const PreparedItem* b) {
        return a->rectMm.top() < b->rectMm.top();
    });
    constexpr double touchMm = 0.1; // objects that only touch start a new line
    std::vector<std::vector<const PreparedItem*>> lines;
    double bottom = 0.0;
    for (const PreparedItem* item : items) {
        // Objects at 10–15, 12–20 and 19–25 mm form one line, as each starts above the bottom
        // reached so far; one that starts at 25 opens the next line.
        if (lines.empty() || item->rectMm.top() > bottom - touchMm) {
            lines.emplace_back();
            bottom = item->rectMm.bottom();
        }
        lines.back().push_back(item);
        // The maximum keeps a tall object's bottom when a shorter one beside it ends earlier.
        bottom = std::max(bottom, item->rectMm.bottom());
    }
    return lines;
}

// Whether a band instance belongs in a data-only table.
bool keptInData(const PreparedItem& item, int firstColumnHeader)
{
    switch (item.band) {
    case BandKind::PageHeader:
    case BandKind::PageFooter:
        return false;
    case BandKind::ColumnHeader:
        // Column headers printed again on later pages have other instances and are dropped, so the
        // data stays under a single header.
        return item.bandInstance == firstColumnHeader;
    default:
        return !item.repeatedBand;
    }
}

// A row waiting to be put in order on its page. The top edge in millimetres decides, and the band
// instance settles equal tops.
struct Pending
{
    double top;
    int instance;
    TableRow row;
};

// Takes the column from the grid instead of the object's position and leaves the span at its
// default. The fields copied are those buildRow sets for a new cell, so an item property added
// there is likely to be needed here too.
TableCell gridCell(const PreparedItem& item, int column)
{
    TableCell cell;
    cell.column = column;
    cell.text = cellText(item.text);
    cell.bold = item.font.bold;
    cell.alignment = item.alignment & Qt::AlignHorizontal_Mask;
    cell.value = cellValue(item.text, item.value, item.displayFormat);
    cell.fill = item.fill;
    cell.frame = item.frame;
    return cell;
}

// A cross-tab's rows: one per grid row, a cell per grid column; captions repeated over
// blocks of columns fall onto the same cell.
void crossTabRows(const std::vector<const PreparedItem*>& items, std::vector<Pending>& rows)
{
    // Ordered maps make the rows and the cells within them come out by ascending grid number,
    // whatever the order of the items.
    std::map<int, Pending> byRow;
    std::map<int, std::map<int, const PreparedItem*>> cells;
    for (const PreparedItem* item : items) {
        if (item->kind != PreparedItem::Kind::Text || item->gridRow < 0 || item->gridColumn < 0)
            continue;
        auto [it, added] = byRow.try_emplace(item->gridRow);
        if (added) {
            it->second.top = item->rectMm.top();
            it->second.instance = item->bandInstance;
            it->second.row.band = item->band;
            it->second.row.bandInstance = item->bandInstance;
            // Only cross-tab rows get a grid number, although chart rows are built here too. That
            // number later sends a row to the sheet of cross-tabs and out of the report's own
            // sheet, where chart rows have to stay.
            if (item->gridKind == PreparedItem::GridKind::CrossTab) {
                it->second.row.grid = item->grid;
                it->second.row.gridRow = item->gridRow;
            }
        }
        it->second.top = std::min(it->second.top, item->rectMm.top());
        // The first item to claim a cell keeps it, and later ones for the same cell are ignored.
        cells[item->gridRow].try_emplace(item->gridColumn, item);
    }
    for (auto& [gridRow, pending] : byRow) {
        for (const auto& [column, item] : cells[gridRow])
            pending.row.cells.push_back(gridCell(*item, column));
        rows.push_back(std::move(pending));
    }
}

// A chart's or map's picture row, then a (category, value) row per bar of a chart. A map
// without a place or track on it (only its ground, scale and arrow) gives no row.
void chartRows(const std::vector<const PreparedItem*>& items, std::vector<Pending>& rows)
{
    const auto drawsPlaces = [](const PreparedItem* item) {
        return item->kind == PreparedItem::Kind::Ellipse ||
               item->kind == PreparedItem::Kind::Polyline;
    };
    if (items.front()->gridKind == PreparedItem::GridKind::Map &&
        std::none_of(items.begin(), items.end(), drawsPlaces))
        return;
    const QRectF bounds = itemsBounds(items);
    const PreparedItem& first = *items.front();
    Pending picture{bounds.top(), first.bandInstance, {}};
    picture.row.band = first.band;
    picture.row.bandInstance = first.bandInstance;
    picture.row.part = TableRow::Part::ChartPicture;
    picture.row.picture = paintItemsPicture(items, bounds, kExportPicturePixelsPerMm);
    picture.row.pictureWidthMm = bounds.width();
    picture.row.pictureHeightMm = bounds.height();
    // A null picture means that nothing could be painted. The values are then written as plain
    // rows rather than as data belonging to a picture.
    const bool pictured = !picture.row.picture.isNull();

    std::vector<Pending> data;
    crossTabRows(items, data);
    for (Pending& p : data) {
        p.row.part = pictured ? TableRow::Part::ChartData : TableRow::Part::Plain;
        // Column 0 holds the category; the columns after it hold values.
        for (TableCell& cell : p.row.cells)
            cell.alignment = cell.column == 0 ? Qt::AlignLeft : Qt::AlignRight;
        // Just after the picture, however the bars lie.
        p.top = std::max(p.top, bounds.top());
    }
    // The picture goes in ahead of its data. When tops and instances are equal, the later stable
    // sort keeps this order.
    if (pictured)
        rows.push_back(std::move(picture));
    for (Pending& p : data)
        rows.push_back(std::move(p));
}

} // namespace

// The item's own number wins over its text, but blank text leaves the cell untyped even when there
// is a number behind it. Otherwise the text is tried as a number, a duration and a date, in that
// order, so "12.05" is a number and "12.05.2024" a date. If nothing fits, the result keeps its
// default.
CellValue cellValue(const QString& text, const QVariant& value, const QString& displayFormat)
{
    CellValue result;
    // These two display formats mark a number as a length of time in seconds.
    const bool duration =
        displayFormat == expr::kDurationFormat || displayFormat == expr::kHoursFormat;
    if (holdsNumber(value) && !text.trimmed().isEmpty()) {
        result.type = duration ? CellValue::Type::Duration : CellValue::Type::Number;
        result.number = value.toDouble();
    } else if (const auto number = numberText(text)) {
        result.type = CellValue::Type::Number;
        result.number = *number;
    } else if (const auto seconds = durationText(text)) {
        result.type = CellValue::Type::Duration;
        result.number = *seconds;
    } else if (const auto moment = dateTimeText(text)) {
        result.type = CellValue::Type::DateTime;
        result.dateTime = *moment;
    }
    return result;
}

// Makes several passes over the pages: for the first column header, the left edges, the last
// slot's width and then the rows. With dataOnly, bands that only serve the printed page are left
// out and the header row is found.
TableLayout buildTableLayout(const PreparedReport& report, bool dataOnly)
{
    TableLayout layout;
    layout.dataOnly = dataOnly;

    // Stays at -1 when no column header has text. The test after the inner loop is needed because
    // the break leaves only that loop.
    int firstColumnHeader = -1;
    for (const PreparedPage& page : report.pages) {
        for (const PreparedItem& item : page.items) {
            if (item.band == BandKind::ColumnHeader && hasText(item)) {
                firstColumnHeader = item.bandInstance;
                break;
            }
        }
        if (firstColumnHeader >= 0)
            break;
    }
    const auto kept = [&](const PreparedItem& item) {
        return !dataOnly || keptInData(item, firstColumnHeader);
    };

    std::vector<double> dataLefts;
    std::vector<double> headerLefts;
    std::vector<double> allLefts;
    int gridColumns = 0;
    for (const PreparedPage& page : report.pages) {
        for (const PreparedItem& item : page.items) {
            // Grid items only raise the number of columns. Their positions are kept out of the
            // slots, since a chart's labels would otherwise create columns in the middle of the
            // data.
            if (item.grid >= 0 && kept(item))
                gridColumns = std::max(gridColumns, item.gridColumn + 1);
            if (!isSlotText(item) || !kept(item))
                continue;
            allLefts.push_back(item.rectMm.left());
            if (item.band == BandKind::MasterData)
                dataLefts.push_back(item.rectMm.left());
            else if (item.band == BandKind::ColumnHeader)
                headerLefts.push_back(item.rectMm.left());
        }
    }
    // Without data rows the column header keeps the table's columns.
    const BandKind slotBand = dataLefts.empty() ? BandKind::ColumnHeader : BandKind::MasterData;
    // The band for the last slot's width was picked above, while dataLefts still told whether
    // there are data rows. Done after this line, the choice would always find a filled list when
    // there are headers.
    if (dataLefts.empty())
        dataLefts = headerLefts;
    // The slots come from data rows if there are some, else from the column headers, else from all
    // kept texts.
    const std::vector<double> columnSlots = clusterLefts(dataLefts.empty() ? allLefts : dataLefts);
    layout.columnLeftMm = columnSlots;

    // Widths: up to the next slot; the last slot as wide as its widest data object.
    layout.columnWidthMm.assign(columnSlots.size(), 0.0);
    // Written as i + 1 < size because size - 1 would wrap round for an empty list.
    for (size_t i = 0; i + 1 < columnSlots.size(); ++i)
        layout.columnWidthMm[i] = columnSlots[i + 1] - columnSlots[i];
    if (!columnSlots.empty()) {
        double right = columnSlots.back();
        for (const PreparedPage& page : report.pages) {
            for (const PreparedItem& item : page.items) {
                if (isSlotText(item) && (dataLefts.empty() || item.band == slotBand) &&
                    slotAt(columnSlots, item.rectMm.left()) ==
                        static_cast<int>(columnSlots.size()) - 1)
                    right = std::max(right, item.rectMm.right());
            }
        }
        // The last slot has no neighbour to end at, so it gets the widest right edge found, but at
        // least 10 mm.
        layout.columnWidthMm.back() = std::max(right - columnSlots.back(), 10.0);
    }
    // Grids wider than the data add slots of their own.
    constexpr double gridColumnMm = 20.0;
    // With 2 slots and a grid of 5 columns, three slots of 20 mm are added, each starting where
    // the one before ends. Without slots the first starts at 0.
    while (layout.columnCount() < gridColumns) {
        const double left = layout.columnLeftMm.empty()
                                ? 0.0
                                : layout.columnLeftMm.back() + layout.columnWidthMm.back();
        layout.columnLeftMm.push_back(left);
        layout.columnWidthMm.push_back(gridColumnMm);
    }

    for (const PreparedPage& page : report.pages) {
        // Row key: the band instance, or for objects without one their band.
        std::map<std::pair<int, int>, std::vector<const PreparedItem*>> groups;
        std::map<int, std::vector<const PreparedItem*>> grids;
        for (const PreparedItem& item : page.items) {
            if (!kept(item))
                continue;
            if (item.grid >= 0) {
                // Tested before the check for text, so that a chart's bars and lines, which have
                // no text, still reach its picture.
                grids[item.grid].push_back(&item);
                continue;
            }
            if (!hasText(item))
                continue;
            // The -1 in one half or the other keeps the two kinds of key apart: instance 3 is (3,
            // -1), while band 3 without an instance is (-1, 3).
            const auto key = item.bandInstance >= 0 ? std::pair(item.bandInstance, -1)
                                                    : std::pair(-1, static_cast<int>(item.band));
            groups[key].push_back(&item);
        }

        std::vector<Pending> rows;
        rows.reserve(groups.size());
        for (const auto& [key, items] : groups) {
            for (const auto& line : splitLines(items))
                rows.push_back(
                    {line.front()->rectMm.top(), key.first, buildRow(line, columnSlots)});
        }
        for (const auto& [grid, items] : grids) {
            if (items.front()->gridKind != PreparedItem::GridKind::CrossTab)
                chartRows(items, rows);
            else
                crossTabRows(items, rows);
        }
        // Tops are compared in whole hundredths of a millimetre, so 10.001 and 10.004 count as
        // equal and the instance decides. Rounding keeps the order consistent, which a comparison
        // with a tolerance would not: a could equal b and b equal c while a came before c.
        std::stable_sort(rows.begin(), rows.end(), [](const Pending& a, const Pending& b) {
            const long at = std::lround(a.top * 100);
            const long bt = std::lround(b.top * 100);
            if (at != bt)
                return at < bt;
            return a.instance < b.instance;
        });

        TablePage tablePage;
        tablePage.rows.reserve(rows.size());
        for (Pending& p : rows)
            tablePage.rows.push_back(std::move(p.row));
        // Added even when it has no rows, so the layout has as many pages as the report.
        layout.pages.push_back(std::move(tablePage));
    }

    // The header's index counts rows over all pages from 0. Outside data-only tables it isn't set,
    // which later means no frozen header and no filter.
    if (dataOnly) {
        int index = 0;
        for (const TablePage& page : layout.pages) {
            for (const TableRow& row : page.rows) {
                if (row.band == BandKind::ColumnHeader && layout.headerRow < 0)
                    layout.headerRow = index;
                ++index;
            }
        }
    }
    return layout;
}

namespace {

// Widths in characters that fit the rows' single-column cells.
template <typename Rows> std::vector<double> widthsOf(const Rows& rows, int columnCount)
{
    std::vector<double> widths(static_cast<size_t>(std::max(columnCount, 0)), 0.0);
    for (const TableRow* row : rows) {
        for (const TableCell& cell : row->cells) {
            // A text spread over several columns says little about the width of any one of them.
            if (cell.span != 1 || cell.column >= columnCount)
                continue;
            double chars = 0;
            switch (cell.value.type) {
            case CellValue::Type::DateTime:
                chars = 19; // dd.mm.yyyy hh:mm:ss
                break;
            case CellValue::Type::Duration:
                // Ten characters hold durations up to 9999:59:59.
                chars = 10;
                break;
            default:
                for (const QString& line : cell.text.split(QLatin1Char('\n')))
                    chars = std::max(chars, double(line.size()));
                break;
            }
            // Bold text is a little wider.
            chars *= cell.bold ? 1.15 : 1.0;
            auto& width = widths[static_cast<size_t>(cell.column)];
            width = std::max(width, chars);
        }
    }
    // Two characters of margin, then the limits: an empty column gets 6, a bold date-time 19 ×
    // 1.15 + 2 = 23.85, and a text of 100 characters 60.
    for (double& width : widths)
        width = std::clamp(width + 2.0, 6.0, 60.0);
    return widths;
}

std::vector<const TableRow*> allRows(const std::vector<std::vector<const TableRow*>>& pages)
{
    std::vector<const TableRow*> rows;
    for (const auto& page : pages)
        rows.insert(rows.end(), page.begin(), page.end());
    return rows;
}

// The column's type is a wish, not a promise: a value that doesn't fit it falls through to the end
// and is written as text, so nothing is lost.
TableCell dataCell(int column, const QVariant& value, DataSheet::Type type)
{
    TableCell cell;
    cell.column = column;
    switch (type) {
    case DataSheet::Type::Number:
        if (holdsNumber(value)) {
            cell.value.type = CellValue::Type::Number;
            cell.value.number = value.toDouble();
            // Unlike durations and dates, a number goes on to the end, where its text is taken
            // from the value itself.
            cell.alignment = Qt::AlignRight;
        }
        break;
    case DataSheet::Type::Duration:
        if (holdsNumber(value)) {
            cell.value.type = CellValue::Type::Duration;
            cell.value.number = value.toDouble();
            cell.text = hoursText(cell.value.number);
            cell.alignment = Qt::AlignRight;
            return cell;
        }
        break;
    case DataSheet::Type::DateTime:
        // Only a real QDateTime is taken. A string that looks like a date stays a text here, as
        // the data sheet's values aren't parsed.
        if (value.typeId() == QMetaType::QDateTime && value.toDateTime().isValid()) {
            cell.value.type = CellValue::Type::DateTime;
            cell.value.dateTime = value.toDateTime();
            cell.text = cell.value.dateTime.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
            return cell;
        }
        break;
    case DataSheet::Type::Text:
        break;
    }
    cell.text = cellText(value.toString());
    return cell;
}

// Builds a sheet that owns its rows: the column names as a grey header, then one row per record.
// The data must hold a type for each column.
SheetLayout dataSheetLayout(const DataSheet& data)
{
    SheetLayout sheet;
    sheet.name = data.name;
    sheet.columnCount = static_cast<int>(data.columns.size());
    sheet.landscape = true;
    sheet.ownRows.reserve(data.rows.size() + 1);
    TableRow header;
    header.band = BandKind::ColumnHeader;
    for (int c = 0; c < sheet.columnCount; ++c) {
        TableCell cell;
        cell.column = c;
        cell.text = data.columns.at(c);
        cell.bold = true;
        cell.alignment = Qt::AlignHCenter;
        cell.fill = QColor(0xe0, 0xe0, 0xe0);
        header.cells.push_back(std::move(cell));
    }
    sheet.ownRows.push_back(std::move(header));
    for (const QVariantList& record : data.rows) {
        TableRow row;
        // A record shorter than the header just ends early, and values beyond the last column are
        // ignored.
        for (int c = 0; c < sheet.columnCount && c < record.size(); ++c) {
            const QVariant& value = record.at(c);
            // An empty value gives no cell at all, which leaves a gap in the row's column numbers.
            if (value.isNull() || !value.isValid())
                continue;
            row.cells.push_back(dataCell(c, value, data.types.at(static_cast<size_t>(c))));
        }
        sheet.ownRows.push_back(std::move(row));
    }
    sheet.pages.emplace_back();
    // Pointers are taken only now that the last row is in, since a growing vector may move its
    // rows. Moving the sheet keeps them valid; a copy would still point at the rows of the
    // original.
    for (const TableRow& row : sheet.ownRows)
        sheet.pages.back().push_back(&row);
    sheet.rowCount = static_cast<int>(sheet.ownRows.size());
    sheet.headerRow = 0;
    // With no records this is the header row itself, so the filter's range never ends above its
    // start.
    sheet.filterLastRow = sheet.rowCount - 1;
    sheet.widths = widthsOf(sheet.pages.back(), sheet.columnCount);
    return sheet;
}

// Texts in the order people sort vehicle numbers: runs of digits by their value ("9" before
// "10", "А9" before "А10"), the rest character by character.
bool naturalLess(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype iEnd = i;
            qsizetype jEnd = j;
            while (iEnd < a.size() && a[iEnd].isDigit())
                ++iEnd;
            while (jEnd < b.size() && b[jEnd].isDigit())
                ++jEnd;
            QStringView x = QStringView(a).mid(i, iEnd - i);
            QStringView y = QStringView(b).mid(j, jEnd - j);
            // Leading zeros don't count, but one digit stays so that "0" and "00" compare as
            // equal.
            while (x.size() > 1 && x.front() == QLatin1Char('0'))
                x = x.mid(1);
            while (y.size() > 1 && y.front() == QLatin1Char('0'))
                y = y.mid(1);
            // Without leading zeros, the longer run is the larger number. Comparing lengths and
            // then digits needs no conversion, so long runs can't overflow.
            if (x.size() != y.size())
                return x.size() < y.size();
            if (const int order = x.compare(y); order != 0)
                return order < 0;
            // The runs are equal in value but may differ in length, as "07" and "7" do, so each
            // side skips its own.
            i = iEnd;
            j = jEnd;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // One text is used up here; the one with less left comes first. Equal remainders give false,
    // as sorting requires.
    return a.size() - i < b.size() - j;
}

// The cross-tabs' rows joined per grid and grid row over all pages, value columns sorted.
SheetLayout matrixSheetLayout(const TableLayout& table)
{
    // grid -> grid row -> grid column -> cell
    std::map<int, std::map<int, std::map<int, const TableCell*>>> grids;
    // A cross-tab spread over several pages is put together here. A cell met again on a later
    // page, such as a repeated caption, is ignored in favour of the first.
    for (const TablePage& page : table.pages)
        for (const TableRow& row : page.rows)
            if (row.grid >= 0)
                for (const TableCell& cell : row.cells)
                    grids[row.grid][row.gridRow].try_emplace(cell.column, &cell);

    SheetLayout sheet;
    sheet.name = matrixSheetName;
    sheet.landscape = true;
    for (const auto& [grid, rows] : grids) {
        // The caption column stays first; the others by their caption, "Итого" last.
        std::vector<int> columns;
        std::map<int, QString> captions;
        // Captions come from grid row 0, which the map visits first. A column missing there is
        // still added, with an empty caption.
        for (const auto& [gridRow, cells] : rows)
            for (const auto& [column, cell] : cells)
                if (captions.try_emplace(column, gridRow == 0 ? cell->text : QString()).second)
                    columns.push_back(column);
        // Sorting by number first makes the last entry the highest column and gives columns with
        // equal captions a fixed order in the stable sort below.
        std::sort(columns.begin(), columns.end());
        const int last = columns.empty() ? -1 : columns.back();
        // The caption alone isn't enough: only the highest column counts as the total, and never
        // column 0. A column with the same caption elsewhere is sorted like the rest.
        const auto isTotal = [&](int column) {
            return column == last && column > 0 && captions[column] == QStringLiteral("Итого");
        };
        // Columns 1, 2 and 3 with the captions "10", "9" and "Итого" end up as 0, 2, 1, 3, so
        // placeOf sends column 2 to place 1 and column 1 to place 2.
        std::stable_sort(columns.begin(), columns.end(), [&](int a, int b) {
            if ((a == 0) != (b == 0))
                return a == 0;
            if (isTotal(a) != isTotal(b))
                return isTotal(b);
            return naturalLess(captions[a], captions[b]);
        });
        std::map<int, int> placeOf;
        for (std::size_t i = 0; i < columns.size(); ++i)
            placeOf[columns[i]] = static_cast<int>(i);
        // The cross-tabs share one sheet, so the widest sets its number of columns.
        sheet.columnCount = std::max(sheet.columnCount, static_cast<int>(columns.size()));
        if (!sheet.ownRows.empty())
            sheet.ownRows.emplace_back(); // an empty row between two cross-tabs
        for (const auto& [gridRow, cells] : rows) {
            TableRow row;
            row.band = BandKind::ReportSummary;
            row.grid = grid;
            row.gridRow = gridRow;
            for (const auto& [column, cell] : cells) {
                // A copy, because the layout's own cell must keep its column. The span goes back
                // to 1, as the columns it covered may no longer be neighbours.
                TableCell placed = *cell;
                placed.column = placeOf[column];
                placed.span = 1;
                row.cells.push_back(std::move(placed));
            }
            // The cells came in their old column order; writing needs them ascending by the new
            // one.
            std::sort(row.cells.begin(), row.cells.end(),
                      [](const TableCell& a, const TableCell& b) { return a.column < b.column; });
            sheet.ownRows.push_back(std::move(row));
        }
    }
    // The joined rows count as a single page. As above, the pointers are taken only once the rows
    // are complete.
    sheet.pages.emplace_back();
    for (const TableRow& row : sheet.ownRows)
        sheet.pages.back().push_back(&row);
    sheet.rowCount = static_cast<int>(sheet.ownRows.size());
    sheet.widths = widthsOf(sheet.pages.back(), sheet.columnCount);
    return sheet;
}

} // namespace

// Rounds to whole seconds and takes negative input as 0. Hours aren't padded and don't stop at 24:
// 3661.4 gives "1:01:01" and 90000 gives "25:00:00".
QString hoursText(double seconds)
{
    const auto total = static_cast<qint64>(std::llround(std::max(seconds, 0.0)));
    return QStringLiteral("%1:%2:%3")
        .arg(total / 3600)
        .arg(total / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(total % 60, 2, 10, QLatin1Char('0'));
}

// Measures all rows of the layout, cross-tabs included, whereas a sheet's own widths come only
// from the rows it holds.
std::vector<double> contentWidths(const TableLayout& table)
{
    std::vector<const TableRow*> rows;
    for (const TablePage& page : table.pages)
        for (const TableRow& row : page.rows)
            rows.push_back(&row);
    return widthsOf(rows, table.columnCount());
}

// Gives the sheets in a fixed order: the report, the data and the joined cross-tabs, each only
// when there is something to fill it. The report's sheet points at rows in the table; the other
// two own theirs.
std::vector<SheetLayout> spreadsheetSheets(const TableLayout& table, const DataSheet* dataSheet,
                                           bool holdsPictures)
{
    std::vector<SheetLayout> sheets;
    bool crossTabs = false;
    // A data-only export with a data sheet drops the report's sheet. Without a data sheet the
    // report's sheet stays, so the export isn't left empty.
    if (!table.dataOnly || !dataSheet) {
        SheetLayout sheet;
        sheet.name = reportSheetName;
        sheet.columnCount = table.columnCount();
        sheet.reportPages = true;
        for (const TablePage& page : table.pages) {
            sheet.pages.emplace_back();
            for (const TableRow& row : page.rows) {
                if (row.grid >= 0) {
                    crossTabs = true;
                    continue;
                }
                if (!writesRow(row, holdsPictures))
                    continue;
                // Counts written rows only, so the index may differ from the table's own header
                // row, which counts skipped rows too. The table's value serves just as the sign
                // that a header is wanted.
                if (table.headerRow >= 0 && sheet.headerRow < 0 &&
                    row.band == BandKind::ColumnHeader)
                    sheet.headerRow = sheet.rowCount;
                sheet.pages.back().push_back(&row);
                ++sheet.rowCount;
            }
        }
        // Keeps the filter from ending above the header.
        if (sheet.headerRow >= 0)
            sheet.filterLastRow = std::max(sheet.rowCount - 1, sheet.headerRow);
        double width = 0.0;
        for (const double w : table.columnWidthMm)
            width += w;
        // A data-only table is landscape whatever its width; other tables only when their columns
        // add up to more than 190 mm.
        sheet.landscape = table.dataOnly || width > 190.0;
        sheet.widths = widthsOf(allRows(sheet.pages), sheet.columnCount);
        sheets.push_back(std::move(sheet));
    } else {
        // Without the report's sheet the rows are still searched for cross-tabs, which get their
        // sheet either way.
        for (const TablePage& page : table.pages)
            for (const TableRow& row : page.rows)
                crossTabs = crossTabs || row.grid >= 0;
    }
    if (dataSheet)
        sheets.push_back(dataSheetLayout(*dataSheet));
    if (crossTabs)
        sheets.push_back(matrixSheetLayout(table));
    return sheets;
}

} // namespace report
