#include "tablelayout.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace report {

namespace {

bool hasText(const PreparedItem& item)
{
    return item.kind == PreparedItem::Kind::Text && !item.text.trimmed().isEmpty();
}

std::vector<double> clusterLefts(std::vector<double> lefts)
{
    std::sort(lefts.begin(), lefts.end());
    std::vector<double> columnSlots;
    for (const double x : lefts) {
        if (columnSlots.empty() || x - columnSlots.back() > columnToleranceMm)
            columnSlots.push_back(x);
    }
    return columnSlots;
}

// The last slot that starts at or before x (within the tolerance); 0 when none does.
int slotAt(const std::vector<double>& columnSlots, double x)
{
    const auto it = std::upper_bound(columnSlots.begin(), columnSlots.end(), x + columnToleranceMm);
    return it == columnSlots.begin() ? 0 : static_cast<int>(it - columnSlots.begin()) - 1;
}

QString cellText(const QString& text)
{
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

struct PlacedItem
{
    const PreparedItem* item;
    int column;
    int lastColumn;
};

TableRow buildRow(const std::vector<const PreparedItem*>& items,
                  const std::vector<double>& columnSlots)
{
    std::vector<PlacedItem> placed;
    placed.reserve(items.size());
    for (const PreparedItem* item : items) {
        const int first = slotAt(columnSlots, item->rectMm.left());
        const int last =
            std::max(first, slotAt(columnSlots, item->rectMm.right() - 2 * columnToleranceMm));
        placed.push_back({item, first, last});
    }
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
            const bool below = p.item->rectMm.top() >= lastTop + columnToleranceMm;
            cell.text += below ? QLatin1Char('\n') : QLatin1Char(' ');
            cell.text += text;
            cell.span = std::max(cell.span, p.lastColumn - p.column + 1);
            lastTop = p.item->rectMm.top();
            continue;
        }
        if (!row.cells.empty()) {
            TableCell& previous = row.cells.back();
            previous.span = std::min(previous.span, p.column - previous.column);
        }
        TableCell cell;
        cell.column = p.column;
        cell.span = p.lastColumn - p.column + 1;
        cell.text = text;
        cell.bold = p.item->font.bold;
        cell.alignment = p.item->alignment & Qt::AlignHorizontal_Mask;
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
    std::stable_sort(items.begin(), items.end(), [](const PreparedItem* a, const PreparedItem* b) {
        return a->rectMm.top() < b->rectMm.top();
    });
    constexpr double touchMm = 0.1; // objects that only touch start a new line
    std::vector<std::vector<const PreparedItem*>> lines;
    double bottom = 0.0;
    for (const PreparedItem* item : items) {
        if (lines.empty() || item->rectMm.top() > bottom - touchMm) {
            lines.emplace_back();
            bottom = item->rectMm.bottom();
        }
        lines.back().push_back(item);
        bottom = std::max(bottom, item->rectMm.bottom());
    }
    return lines;
}

} // namespace

TableLayout buildTableLayout(const PreparedReport& report)
{
    TableLayout layout;

    std::vector<double> dataLefts;
    std::vector<double> allLefts;
    for (const PreparedPage& page : report.pages) {
        for (const PreparedItem& item : page.items) {
            if (!hasText(item))
                continue;
            allLefts.push_back(item.rectMm.left());
            if (item.band == BandKind::MasterData)
                dataLefts.push_back(item.rectMm.left());
        }
    }
    const std::vector<double> columnSlots = clusterLefts(dataLefts.empty() ? allLefts : dataLefts);
    layout.columnLeftMm = columnSlots;

    // Widths: up to the next slot; the last slot as wide as its widest data object.
    layout.columnWidthMm.assign(columnSlots.size(), 0.0);
    for (size_t i = 0; i + 1 < columnSlots.size(); ++i)
        layout.columnWidthMm[i] = columnSlots[i + 1] - columnSlots[i];
    if (!columnSlots.empty()) {
        double right = columnSlots.back();
        for (const PreparedPage& page : report.pages) {
            for (const PreparedItem& item : page.items) {
                if (hasText(item) && (dataLefts.empty() || item.band == BandKind::MasterData) &&
                    slotAt(columnSlots, item.rectMm.left()) ==
                        static_cast<int>(columnSlots.size()) - 1)
                    right = std::max(right, item.rectMm.right());
            }
        }
        layout.columnWidthMm.back() = std::max(right - columnSlots.back(), 10.0);
    }

    for (const PreparedPage& page : report.pages) {
        // Row key: the band instance, or for objects without one their band.
        std::map<std::pair<int, int>, std::vector<const PreparedItem*>> groups;
        for (const PreparedItem& item : page.items) {
            if (!hasText(item))
                continue;
            const auto key = item.bandInstance >= 0 ? std::pair(item.bandInstance, -1)
                                                    : std::pair(-1, static_cast<int>(item.band));
            groups[key].push_back(&item);
        }

        struct Pending
        {
            double top;
            int instance;
            TableRow row;
        };
        std::vector<Pending> rows;
        rows.reserve(groups.size());
        for (const auto& [key, items] : groups) {
            for (const auto& line : splitLines(items))
                rows.push_back(
                    {line.front()->rectMm.top(), key.first, buildRow(line, columnSlots)});
        }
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
        layout.pages.push_back(std::move(tablePage));
    }
    return layout;
}

} // namespace report
