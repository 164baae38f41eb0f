// RTF and OpenDocument text documents as flowing text a word processor can edit: the title and
// captions as paragraphs, the rows of the bands as table rows (column slots shared across the
// report, the column header repeated on every page), charts, cross-tabs, maps and pictures as
// pictures, and the page header and footer as the document's own, with page-number fields.
// The word processor breaks the pages itself.
#include "formatwriters.h"
#include "opendocument.h"
#include "pagepainter.h"
#include "textmetrics.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cmath>
#include <map>

namespace report::detail {

namespace {

// The document's flow ---------------------------------------------------------------------

struct FlowCell
{
    // A cell reaches from columnEdgesMm[column] to columnEdgesMm[column + span]. With edges 10,
    // 50, 90 and 200, column 1 and span 2 cover 50 to 200 mm.
    int column = 0;
    int span = 1;
    // These point into the PreparedReport, as do the other item pointers of the flow, so the
    // report has to outlive the FlowDocument. The first text sets the vertical alignment of the
    // whole cell.
    std::vector<const PreparedItem*> texts; // top to bottom; none in a filler cell
    // An invalid colour means no fill. tableRow turns a fully transparent fill into that, so the
    // writers need to test only isValid().
    QColor fill;
    FrameSpec frame;
};

// The cells follow each other without gaps, and their spans add up to the number of slots. Both
// writers depend on it: RTF gives just the right edge of a cell, and OpenDocument counts cells to
// find their columns.
struct FlowRow
{
    std::vector<FlowCell> cells; // left to right, covering every column slot
    double heightMm = 0;         // at least
};

// One struct serves the three kinds; which fields count is decided by kind, and the rest keep
// their defaults. The order of the blocks is the order in which they are written.
struct FlowBlock
{
    enum class Kind { Paragraph, Picture, Table };
    Kind kind = Kind::Paragraph;
    const PreparedItem* text = nullptr; // Paragraph
    double leftMm = 0;                  // Paragraph, Picture: indents from the text area's sides
    double rightMm = 0;
    double spaceBeforeMm = 0;
    double heightMm = 0; // Paragraph: at least; Picture: its height
    QImage picture;
    double widthMm = 0;        // Picture
    std::vector<FlowRow> rows; // Table
    // Set together with the rows it counts, and later rows are appended behind them, so it does
    // not exceed rows.size(). The OpenDocument writer closes its header element on reaching this
    // row; a larger count would leave the element open.
    int headerRows = 0;        // Table: the first rows, repeated on every page
};

// A piece of a page header or footer text: plain text or a page-number field.
struct FieldPiece
{
    // A Tab piece carries no text but still names its item, because the writers set a font for it
    // like for other pieces.
    enum class Field { None, Page, PageCount, Tab };
    Field field = Field::None;
    QString text; // None: the text; Page, PageCount: the value shown on the first page
    const PreparedItem* item = nullptr; // its font
};

// A line of a page header or footer: one paragraph, its texts after the first at tab stops.
struct RunningLine
{
    // Taken from the leftmost text of the line. In OpenDocument it is also the base font: a piece
    // with an equal font gets no span of its own.
    const PreparedItem* item = nullptr; // the paragraph's font and alignment
    std::vector<FieldPiece> pieces;
    struct TabStop
    {
        double positionMm; // from the page's left edge
        Qt::Alignment alignment;
    };
    // Filled when the line holds more than one text. The writers read an empty list as a single
    // text, placed by its own indents and alignment.
    std::vector<TabStop> tabs;
    double leftMm = 0; // on the page
    double rightMm = 0;
    double spaceBeforeMm = 0;
    double heightMm = 0;
};

// Without lines the two positions stay 0 and mean nothing, so callers ask empty() before using
// them for margins or heights.
struct Running
{
    std::vector<RunningLine> lines;
    double topMm = 0; // on the page
    double bottomMm = 0;
    bool empty() const { return lines.empty(); }
};

// The defaults describe an A4 page with 10 mm margins and no blocks; that is what an empty report
// yields, because flowDocument returns before filling anything in.
struct FlowDocument
{
    double widthMm = 210;
    double heightMm = 297;
    double leftMm = 10; // the text area's margins
    double rightMm = 10;
    double topMm = 10;
    double bottomMm = 10;
    // One list for the whole report, so separate tables line up with each other. It is empty when
    // no text belongs to a table. Positions count from the page's edge, and the writers subtract
    // leftMm where they need the distance from the margin.
    std::vector<double> columnEdgesMm; // slot edges from the page's left, one more than slots
    std::vector<FlowBlock> blocks;
    Running header;
    Running footer;

    int columnCount() const { return std::max(0, int(columnEdgesMm.size()) - 1); }
};

bool isText(const PreparedItem& item)
{
    return item.kind == PreparedItem::Kind::Text;
}

// Tops closer than 0.01 mm count as the same height, so texts at 20.000 and 20.004 mm are ordered
// by their left edges and not by rounding noise.
bool byPlace(const PreparedItem* a, const PreparedItem* b)
{
    if (std::abs(a->rectMm.top() - b->rectMm.top()) > 0.01)
        return a->rectMm.top() < b->rectMm.top();
    return a->rectMm.left() < b->rectMm.left();
}

// Items one beside the other, in lines down the band: an item that starts below all of a
// line's items starts a new line.
std::vector<std::vector<const PreparedItem*>> lines(std::vector<const PreparedItem*> items)
{
    // The single pass below compares an item only with the bottom of the current line, which works
    // because the items come from the top down. Heights may chain: items at 0–10, 5–15 and 12–20
    // mm form one line, although the first and the third do not overlap.
    std::sort(items.begin(), items.end(), byPlace);
    std::vector<std::vector<const PreparedItem*>> result;
    double bottom = -1e9;
    for (const PreparedItem* item : items) {
        if (result.empty() || item->rectMm.top() >= bottom - 0.01) {
            result.emplace_back();
            bottom = item->rectMm.bottom();
        } else {
            bottom = std::max(bottom, item->rectMm.bottom());
        }
        result.back().push_back(item);
    }
    // byPlace puts the higher of two neighbours first even when it stands further right. tableRow
    // fills slots from left to right and needs the order by left edge.
    for (auto& line : result)
        std::sort(line.begin(), line.end(), [](const PreparedItem* a, const PreparedItem* b) {
            return a->rectMm.left() < b->rectMm.left();
        });
    return result;
}

// Whether a band's line is a table row; a single text without frame or fill outside the
// data and its header is a caption.
bool isTableLine(BandKind band, const std::vector<const PreparedItem*>& line)
{
    // These bands keep running text even when several texts stand side by side.
    if (band == BandKind::ReportTitle || band == BandKind::PageHeader ||
        band == BandKind::PageFooter)
        return false;
    // In the remaining bands a line of two or more texts becomes a row, since paragraphs could not
    // keep the texts beside each other.
    if (band == BandKind::MasterData || band == BandKind::ColumnHeader || line.size() > 1)
        return true;
    // front() needs a line with at least one item; lines() starts a line only when it has an item
    // to put in it.
    const PreparedItem& item = *line.front();
    return item.frame.any() || (item.fill.isValid() && item.fill.alpha() > 0);
}

// Column slot edges: the left edges of the data rows' texts (of all table texts when there
// are no data rows) and the right edge of the widest row.
std::vector<double> columnEdges(const std::vector<const PreparedItem*>& tableTexts)
{
    std::vector<double> lefts;
    double right = 0;
    // When there are data rows, they alone decide where slots begin, so a total or group header
    // standing at an odd place does not cut an extra narrow column. Such texts still count for the
    // right edge.
    const bool anyData = std::any_of(tableTexts.begin(), tableTexts.end(),
                                     [](auto* item) { return item->band == BandKind::MasterData; });
    for (const PreparedItem* item : tableTexts) {
        right = std::max(right, item->rectMm.right());
        if (!anyData || item->band == BandKind::MasterData)
            lefts.push_back(item->rectMm.left());
    }
    // Happens when there are no table texts at all; the empty result tells flowDocument that the
    // report has no table.
    if (lefts.empty())
        return {};
    std::sort(lefts.begin(), lefts.end());
    std::vector<double> edges;
    // A left edge is compared with the first one of its cluster, so a series of small shifts
    // cannot drift on without end. Data texts starting at 10, 10 and 50 mm in rows ending at 200
    // give the edges 10, 50 and 200, provided the gaps exceed the tolerance.
    for (const double left : lefts)
        if (edges.empty() || left - edges.back() > columnToleranceMm)
            edges.push_back(left);
    if (right - edges.back() > columnToleranceMm)
        edges.push_back(right);
    else
        edges.back() = right; // a slot too narrow to hold anything: the last edge moves
    // A single left edge with the right edge within the tolerance leaves one value. Adding a
    // second one 1 mm further guarantees at least one slot, which the clamps in tableRow need for
    // their lower bound not to exceed the upper.
    if (edges.size() < 2)
        edges.push_back(edges.front() + 1);
    return edges;
}

// Needs at least one edge. At equal distance the left one wins, because a later edge must be
// strictly nearer to replace it.
int nearestEdge(const std::vector<double>& edges, double x)
{
    int best = 0;
    for (int i = 1; i < int(edges.size()); ++i)
        if (std::abs(edges[size_t(i)] - x) < std::abs(edges[size_t(best)] - x))
            best = i;
    return best;
}

// Snaps the texts of a line to the shared slots and fills the gaps with empty cells. With edges
// 10, 50, 90 and 200, texts at 50–90 and 90–200 mm give a filler for slot 0, then one cell each
// for slots 1 and 2. The line must be ordered by left edge.
FlowRow tableRow(const std::vector<const PreparedItem*>& line, const std::vector<double>& edges)
{
    FlowRow row;
    const int slotCount = int(edges.size()) - 1;
    const QRectF bounds = itemsBounds(line);
    row.heightMm = bounds.height();
    int next = 0; // the first slot not yet covered
    for (const PreparedItem* item : line) {
        // A cell can neither begin at the last edge nor end at the first, hence the different
        // limits of the two clamps.
        int from = std::clamp(nearestEdge(edges, item->rectMm.left()), 0, slotCount - 1);
        int to = std::clamp(nearestEdge(edges, item->rectMm.right()), 1, slotCount);
        // With the edges 10, 50, 90 and 200, a text at 10–90 mm takes slots 0 and 1 and sets next
        // to 2. A second text starting at 52 snaps to slot 1, which is taken, so it joins the
        // first one's cell instead of producing a second cell for the same slot.
        if (from < next) {
            if (!row.cells.empty()) { // overlapping texts share a cell
                row.cells.back().texts.push_back(item);
                continue;
            }
            from = next;
        }
        // Both sides of a short text may snap to the same edge: 52–60 mm gives 1 and 1 with the
        // edges above. Such a text still takes one slot.
        if (to <= from)
            to = from + 1;
        if (to > slotCount) {
            if (!row.cells.empty())
                row.cells.back().texts.push_back(item);
            continue;
        }
        if (from > next)
            row.cells.push_back({next, from - next, {}, {}, {}});
        FlowCell cell{from, to - from, {item}, item->fill, item->frame};
        if (cell.fill.isValid() && cell.fill.alpha() == 0)
            cell.fill = QColor();
        row.cells.push_back(cell);
        next = to;
    }
    // Covers the slots right of the last text, so that the row reaches the table's right edge like
    // its neighbours.
    if (next < slotCount)
        row.cells.push_back({next, slotCount - next, {}, {}, {}});
    return row;
}

// The wording of a header in reading order, used to recognise it when it is printed again.
// Positions and fillers leave no trace here, so a header that differs only in placement counts as
// the same.
QStringList rowTexts(const std::vector<FlowRow>& rows)
{
    QStringList result;
    for (const FlowRow& row : rows)
        for (const FlowCell& cell : row.cells)
            for (const PreparedItem* item : cell.texts)
                result << item->text;
    return result;
}

// A header or footer text split into plain text and page numbers: a number that is the
// page's number on every page, or the page count on every page (told apart on two pages or
// more; a one-page report keeps its text).
std::vector<FieldPiece> fieldPieces(const std::vector<const PreparedItem*>& versions, int pageCount)
{
    // Static, so the pattern is compiled once and not for every header text.
    static const QRegularExpression number(QStringLiteral("\\d+"));
    // Numbers land at odd indexes and plain text at even ones, even where a plain part is empty.
    // "Стр. 3 из 12" becomes "Стр. ", "3", " из ", "12" and an empty last part. The loops below
    // rely on this alternation.
    const auto split = [](const QString& text) {
        QStringList parts;
        qsizetype at = 0;
        for (auto it = number.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            parts << text.mid(at, m.capturedStart() - at) << m.captured();
            at = m.capturedEnd();
        }
        parts << text.mid(at);
        return parts; // plain, number, plain, number, ..., plain
    };
    const PreparedItem* item = versions.front();
    // With a single version nothing shows whether a "1" is the page, the count or just a one, so
    // the text stays whole.
    if (versions.size() < 2)
        return {{FieldPiece::Field::None, item->text, item}};
    const QStringList first = split(item->text);
    std::vector<QStringList> all;
    for (const PreparedItem* v : versions)
        all.push_back(split(v->text));
    // The versions may differ in their numbers alone. The size test comes first because it also
    // makes the indexing below valid: parts are read at the same index from each version only when
    // samePlain holds.
    const bool samePlain = std::all_of(all.begin(), all.end(), [&](const QStringList& parts) {
        if (parts.size() != first.size())
            return false;
        for (qsizetype k = 0; k < parts.size(); k += 2)
            if (parts.at(k) != first.at(k))
                return false;
        return true;
    });
    std::vector<FieldPiece> pieces;
    // With "Стр. 1 из 12", "Стр. 2 из 12" and so on over 12 pages, the first number follows the
    // version's position and becomes Page, while the second equals pageCount throughout and
    // becomes PageCount. A number that does neither, such as a year, remains plain text.
    for (qsizetype i = 0; i < first.size(); ++i) {
        FieldPiece piece{FieldPiece::Field::None, first.at(i), item};
        if (i % 2 == 1 && samePlain) {
            bool pageOnEvery = true;
            bool countOnEvery = true;
            for (size_t p = 0; p < all.size(); ++p) {
                // Digits too long for an int make the conversion fail; ok then rules out both
                // kinds of field and the digits stay as text.
                bool ok = false;
                const int value = all[p].at(i).toInt(&ok);
                pageOnEvery = pageOnEvery && ok && value == int(p) + 1;
                countOnEvery = countOnEvery && ok && value == pageCount;
            }
            if (pageOnEvery)
                piece.field = FieldPiece::Field::Page;
            else if (countOnEvery)
                piece.field = FieldPiece::Field::PageCount;
        }
        // The split leaves empty plain parts at the ends or between numbers, and these need no
        // piece.
        if (piece.field != FieldPiece::Field::None || !piece.text.isEmpty())
            pieces.push_back(piece);
    }
    return pieces;
}

// The page header or footer: its texts on the first page that has it, numbers that count
// pages made into fields from their versions on all pages.
Running runningBand(const PreparedReport& report, BandKind band)
{
    // Works on texts alone: grid items, pictures and empty texts of the band are filtered out
    // below. When no page has such a text, the result is returned without lines.
    Running running;
    std::vector<std::vector<const PreparedItem*>> perPage;
    for (const PreparedPage& page : report.pages) {
        std::vector<const PreparedItem*> items;
        for (const PreparedItem& item : page.items)
            if (item.band == band && item.gridKind == PreparedItem::GridKind::None &&
                isText(item) && !item.text.isEmpty())
                items.push_back(&item);
        std::sort(items.begin(), items.end(), byPlace);
        perPage.push_back(std::move(items));
    }
    const auto first = std::find_if(perPage.begin(), perPage.end(),
                                    [](const auto& items) { return !items.empty(); });
    if (first == perPage.end())
        return running;
    // An item's versions: the item at its place on every page that has as many.
    std::map<const PreparedItem*, std::vector<const PreparedItem*>> versions;
    // Items are matched across pages by their index in the sorted list. That is meaningful only
    // for pages with the same number of texts; on others the index could point to a different
    // item, so those pages are passed over.
    for (size_t i = 0; i < first->size(); ++i)
        for (auto page = first; page != perPage.end(); ++page)
            if (page->size() == first->size())
                versions[(*first)[i]].push_back((*page)[i]);
    const QRectF bounds = itemsBounds(*first);
    running.topMm = bounds.top();
    running.bottomMm = bounds.bottom();
    // Starting at the top of the band gives the first line no space before it. Further down, max
    // keeps the distance from going negative when lines overlap.
    double previousBottom = bounds.top();
    const int pageCount = int(report.pages.size());
    for (const auto& items : lines(*first)) {
        const QRectF lineBounds = itemsBounds(items);
        RunningLine line;
        line.item = items.front();
        line.leftMm = items.size() == 1 ? items.front()->rectMm.left() : lineBounds.left();
        line.rightMm = items.size() == 1 ? items.front()->rectMm.right() : lineBounds.right();
        line.spaceBeforeMm = std::max(0.0, lineBounds.top() - previousBottom);
        line.heightMm = lineBounds.height();
        previousBottom = std::max(previousBottom, lineBounds.bottom());
        // A version's position stands for its page number, which needs the versions to begin on
        // page 1. If the band first appears later, a single version is passed instead and its
        // numbers stay as printed.
        const bool numbered = first == perPage.begin();
        for (const PreparedItem* item : items) {
            if (items.size() > 1) {
                // Several texts on one line: each at a tab stop where it stands on the page.
                const QRectF t = item->rectMm.adjusted(text::kPaddingXMm, 0, -text::kPaddingXMm, 0);
                // The stop sits where the text is anchored: at its right edge, its middle or its
                // left edge, taken inside the padding so that it matches the place of the letters
                // and not the edge of the box.
                const Qt::Alignment a = item->alignment & Qt::AlignHorizontal_Mask;
                const double at = a & Qt::AlignRight     ? t.right()
                                  : a & Qt::AlignHCenter ? t.center().x()
                                                         : t.left();
                line.tabs.push_back({at, a & (Qt::AlignRight | Qt::AlignHCenter)
                                             ? a
                                             : Qt::Alignment(Qt::AlignLeft)});
                // The first text gets a tab as well, so the number of Tab pieces equals the number
                // of stops and each text lands at its own one.
                line.pieces.push_back({FieldPiece::Field::Tab, {}, item});
            }
            const auto pieces =
                fieldPieces(numbered ? versions[item] : std::vector{item}, pageCount);
            line.pieces.insert(line.pieces.end(), pieces.begin(), pieces.end());
        }
        running.lines.push_back(line);
    }
    return running;
}

// Paints the items together into one image over their common bounds, so a chart or cross-tab made
// of many items stays one picture. leftMm is still measured from the page here; flowDocument makes
// it relative to the margin.
FlowBlock pictureBlock(const std::vector<const PreparedItem*>& items)
{
    FlowBlock block;
    block.kind = FlowBlock::Kind::Picture;
    const QRectF bounds = itemsBounds(items);
    block.picture = paintItemsPicture(items, bounds, kExportPicturePixelsPerMm);
    block.leftMm = bounds.left();
    block.widthMm = bounds.width();
    block.heightMm = bounds.height();
    return block;
}

// Works in passes that depend on each other: collect the band instances and the outer bounds,
// derive the margins, find the column edges over the whole report, and then build the blocks. Rows
// cannot be laid out before the third step, as a late row may add an edge that earlier rows must
// respect.
FlowDocument flowDocument(const PreparedReport& report)
{
    FlowDocument doc;
    if (report.pages.empty())
        return doc;
    doc.widthMm = report.pages.front().widthMm;
    doc.heightMm = report.pages.front().heightMm;
    doc.header = runningBand(report, BandKind::PageHeader);
    doc.footer = runningBand(report, BandKind::PageFooter);

    // The band instances in report order, each with its items.
    struct Instance
    {
        BandKind band;
        bool repeated;
        std::vector<const PreparedItem*> items;
    };
    std::vector<Instance> instances;
    std::vector<const PreparedItem*> tableTexts;
    // The extremes start on the wrong sides, so the first item replaces them. All items count for
    // left and right, but those of the page header and footer are left out of top and bottom, as
    // these two bands set their own margins.
    double left = doc.widthMm;
    double right = 0;
    double top = doc.heightMm;
    double bottom = 0;
    for (const PreparedPage& page : report.pages) {
        // Made anew for every page: a band instance that continues on the next page becomes a
        // second Instance there, and items from different pages are not compared by height.
        std::map<int, size_t> onPage; // band instance -> index in instances
        std::vector<const PreparedItem*> items;
        for (const PreparedItem& item : page.items)
            items.push_back(&item);
        std::stable_sort(items.begin(), items.end(),
                         [](auto* a, auto* b) { return a->rectMm.top() < b->rectMm.top() - 0.01; });
        for (const PreparedItem* item : items) {
            left = std::min(left, item->rectMm.left());
            right = std::max(right, item->rectMm.right());
            if (item->band == BandKind::PageHeader || item->band == BandKind::PageFooter)
                continue;
            top = std::min(top, item->rectMm.top());
            bottom = std::max(bottom, item->rectMm.bottom());
            // Items without an instance each stand alone.
            const int key =
                item->bandInstance >= 0 ? item->bandInstance : -2 - int(instances.size());
            // An item without an instance gets a key below -1 that depends on how many instances
            // exist. With 3 instances the key is -5; storing the item makes it 4, so the next one
            // gets -6 and cannot fall together with it.
            auto it = onPage.find(key);
            if (it == onPage.end()) {
                it = onPage.emplace(key, instances.size()).first;
                instances.push_back({item->band, item->repeatedBand, {}});
            }
            instances[it->second].items.push_back(item);
        }
    }
    // A margin is the free space beside the outermost items, held between 0 and a third of the
    // page. On a 210 mm page, items starting at 10 give a margin of 10, while a lone item at 100
    // gives 70 and keeps its remaining distance as an indent.
    doc.leftMm = std::max(0.0, std::min(left, doc.widthMm / 3));
    doc.rightMm = std::max(0.0, std::min(doc.widthMm - right, doc.widthMm / 3));
    // With a header the margin ends at the header's top and not at the body's; the writers add the
    // header's height themselves. The footer mirrors this.
    doc.topMm = doc.header.empty() ? std::min(top, doc.heightMm / 3) : doc.header.topMm;
    doc.bottomMm = doc.footer.empty() ? std::min(doc.heightMm - bottom, doc.heightMm / 3)
                                      : doc.heightMm - doc.footer.bottomMm;
    doc.topMm = std::max(0.0, doc.topMm);
    doc.bottomMm = std::max(0.0, doc.bottomMm);

    // Collects table texts by the same tests as the block pass below, so that the texts of later
    // rows have had their say in the edges. Instances marked as repeated are passed over in both
    // passes, since the table repeats its header rows itself.
    for (const Instance& instance : instances) {
        if (instance.repeated)
            continue;
        std::vector<const PreparedItem*> texts;
        for (const PreparedItem* item : instance.items)
            if (isText(*item) && item->gridKind == PreparedItem::GridKind::None)
                texts.push_back(item);
        for (const auto& line : lines(texts))
            if (isTableLine(instance.band, line))
                tableTexts.insert(tableTexts.end(), line.begin(), line.end());
    }
    doc.columnEdgesMm = columnEdges(tableTexts);

    std::vector<FlowRow> columnHeader; // the last one printed
    QStringList columnHeaderTexts;
    // It becomes true right after a table is appended and false after a picture or paragraph, so
    // while it holds doc.blocks.back() is a table.
    bool inTable = false; // the last block is a table that rows may join
    for (const Instance& instance : instances) {
        if (instance.repeated)
            continue;
        // The instance's parts down the band: lines of text and pictures.
        struct Part
        {
            double top;
            std::vector<const PreparedItem*> items;
            bool picture;
        };
        std::vector<Part> parts;
        // Items with the same grid number go into one part, whose top is that of its highest item.
        // The map keeps the index of the part and not a pointer, because parts may reallocate
        // while it grows.
        std::map<int, size_t> grids;
        std::vector<const PreparedItem*> texts;
        for (const PreparedItem* item : instance.items) {
            if (item->gridKind != PreparedItem::GridKind::None) {
                auto it = grids.find(item->grid);
                if (it == grids.end()) {
                    it = grids.emplace(item->grid, parts.size()).first;
                    parts.push_back({item->rectMm.top(), {}, true});
                }
                parts[it->second].items.push_back(item);
                parts[it->second].top = std::min(parts[it->second].top, item->rectMm.top());
            } else if (item->kind == PreparedItem::Kind::Picture && !item->picture.isNull()) {
                parts.push_back({item->rectMm.top(), {item}, true});
            } else if (isText(*item)) {
                texts.push_back(item);
            }
        }
        // The values in braces are evaluated from left to right, so the top is read before the
        // line is moved away.
        for (auto& line : lines(texts))
            parts.push_back({line.front()->rectMm.top(), std::move(line), false});
        // Pictures and text lines were collected separately and have to be interleaved by height
        // again; parts at the same height keep the order in which they were added.
        std::stable_sort(parts.begin(), parts.end(),
                         [](const Part& a, const Part& b) { return a.top < b.top - 0.01; });

        if (instance.band == BandKind::ColumnHeader && !doc.columnEdgesMm.empty()) {
            std::vector<FlowRow> rows;
            for (const Part& part : parts)
                if (!part.picture)
                    rows.push_back(tableRow(part.items, doc.columnEdgesMm));
            // The same header again (on a new page) is the table's own repeated header.
            if (rows.empty() || rowTexts(rows) == columnHeaderTexts)
                continue;
            // Kept apart from the block because the same rows are needed again when a picture or
            // paragraph interrupts the data and a new table begins. A changed header also starts a
            // new table, since header rows can stand only at the top of one.
            columnHeader = rows;
            columnHeaderTexts = rowTexts(rows);
            FlowBlock table;
            table.kind = FlowBlock::Kind::Table;
            table.rows = rows;
            table.headerRows = int(rows.size());
            doc.blocks.push_back(std::move(table));
            inTable = true;
            continue;
        }

        // The distances are measured inside one band instance. The first part gets no space before
        // it, so gaps between bands do not enter the document.
        double previousBottom = parts.empty() ? 0 : parts.front().top;
        for (const Part& part : parts) {
            const QRectF bounds = itemsBounds(part.items);
            const double space = std::max(0.0, bounds.top() - previousBottom);
            previousBottom = std::max(previousBottom, bounds.bottom());
            if (part.picture) {
                FlowBlock block = pictureBlock(part.items);
                // Nothing could be painted: the part is dropped without ending the current table,
                // though its height has already counted in previousBottom.
                if (block.picture.isNull())
                    continue;
                // From page coordinates to the text area. The result can be slightly off to the
                // left, so the writers clamp it at 0.
                block.leftMm -= doc.leftMm;
                block.spaceBeforeMm = space;
                doc.blocks.push_back(std::move(block));
                inTable = false;
            } else if (!doc.columnEdgesMm.empty() && isTableLine(instance.band, part.items)) {
                // Rows of consecutive bands go into the table already open, whose columns are the
                // same for the whole report. The space before a row is used only when it opens a
                // new table.
                if (!inTable) {
                    FlowBlock table;
                    table.kind = FlowBlock::Kind::Table;
                    table.spaceBeforeMm = space;
                    // Data that goes on after a picture keeps its column header.
                    if (instance.band == BandKind::GroupHeader ||
                        instance.band == BandKind::MasterData) {
                        // Copied with its count, so the repeated rows stay at the top and
                        // headerRows fits them. Before any column header has been printed both are
                        // empty and the table simply starts with its data.
                        table.rows = columnHeader;
                        table.headerRows = int(columnHeader.size());
                    }
                    doc.blocks.push_back(std::move(table));
                    inTable = true;
                }
                doc.blocks.back().rows.push_back(tableRow(part.items, doc.columnEdgesMm));
            } else {
                // A title may hold texts side by side. They become paragraphs one below the other,
                // and the first alone takes the space, which would otherwise be added once for
                // each text.
                for (const PreparedItem* item : part.items) {
                    FlowBlock block;
                    block.kind = FlowBlock::Kind::Paragraph;
                    block.text = item;
                    block.leftMm = std::max(0.0, item->rectMm.left() - doc.leftMm);
                    block.rightMm = std::max(0.0, doc.widthMm - doc.rightMm - item->rectMm.right());
                    block.spaceBeforeMm = item == part.items.front() ? space : 0;
                    block.heightMm = item->rectMm.height();
                    doc.blocks.push_back(std::move(block));
                }
                inTable = false;
            }
        }
    }
    return doc;
}

// Encodes in memory, without a temporary file. Both formats embed these bytes as text: RTF in
// hexadecimal, OpenDocument in Base64.
QByteArray pngBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Progress once per block, reported as a share of the pages.
class BlockProgress
{
public:
    BlockProgress(const ExportProgress& progress, size_t blocks, int pages)
        : m_progress(progress), m_blocks(std::max<size_t>(blocks, 1)), m_pages(pages)
    {
    }
    // Scales finished blocks to pages and reports only when the page number rises. With 10 blocks
    // and 3 pages, blocks 4, 7 and 10 report pages 1, 2 and 3; multiplying before dividing keeps
    // the steps even.
    void step()
    {
        ++m_done;
        const int page = int(m_done * size_t(m_pages) / m_blocks);
        if (page > m_reported) {
            m_reported = page;
            reportProgress(m_progress, page, m_pages);
        }
    }
    // Makes up the last report when the steps did not reach the page count, as with a document
    // without blocks.
    void finish()
    {
        if (m_reported < m_pages)
            reportProgress(m_progress, m_pages, m_pages);
    }

private:
    // A reference: the caller's progress object has to live as long as this one. Both writers use
    // it within a single call.
    const ExportProgress& m_progress;
    // At least 1, because step() divides by it.
    size_t m_blocks;
    int m_pages;
    size_t m_done = 0;
    int m_reported = 0;
};

Qt::Alignment horizontal(const PreparedItem& item)
{
    return item.alignment & Qt::AlignHorizontal_Mask;
}

// RTF ------------------------------------------------------------------------------------

QByteArray rtfText(const QString& text)
{
    // The result is pure ASCII, so it does not depend on the code page named in the document's
    // header. Backslash and braces are control characters in RTF and need a backslash before them.
    QByteArray out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u == '\n') {
            // A line break inside the text and not a new paragraph, so indents and space before
            // are not applied again. The blank ends the control word and is not printed.
            out += "\\line ";
        } else if (u == '\t') {
            out += "\\tab ";
        } else if (u < 0x20) {
            // Other control characters have no meaning in the text and are left out.
            continue;
        } else if (u < 0x80) {
            out += static_cast<char>(u);
        } else {
            // \uN takes a signed 16-bit number; "?" is what readers without Unicode show.
            out += "\\u" + QByteArray::number(static_cast<qint16>(u)) + '?';
        }
    }
    return out;
}

// A twip is 1/1440 inch, so 10 mm are 566.9, rounded to 567, and a width of 210 mm gives 11906.
// Rounding happens once per value, on positions counted from a fixed edge, so errors do not add up
// along a row.
int twips(double mm)
{
    return static_cast<int>(std::lround(mm * 1440.0 / 25.4));
}

QByteArray tw(double mm)
{
    return QByteArray::number(twips(mm));
}

// Hands out table numbers while the text is being built and prints the tables afterwards. header()
// shows just what has been asked for so far, so it must be called after the last font() and
// color().
class RtfTables
{
public:
    int font(const QString& family)
    {
        // The number is the table's size before the insertion, so the first family gets 0, the
        // font that \deff0 names. The map finds a number by family, while the vector keeps the
        // order needed for printing, which the map's sorting would lose.
        const auto [it, added] = m_fonts.try_emplace(family, static_cast<int>(m_fonts.size()));
        if (added)
            m_fontOrder.push_back(family);
        return it->second;
    }
    int color(const QColor& color)
    {
        // Opacity is dropped, as RTF has none: colours that differ only in alpha share an entry.
        const QRgb rgb = color.rgb();
        // Numbers start at 1 because entry 0 is the automatic colour, printed in header() as the
        // lone semicolon after \colortbl.
        const auto [it, added] = m_colors.try_emplace(rgb, static_cast<int>(m_colors.size()) + 1);
        if (added)
            m_colorOrder.push_back(rgb);
        return it->second;
    }
    QByteArray header() const
    {
        QByteArray out = "{\\fonttbl";
        for (size_t i = 0; i < m_fontOrder.size(); ++i)
            out += "{\\f" + QByteArray::number(static_cast<int>(i)) + "\\fswiss\\fcharset204 " +
                   rtfText(m_fontOrder[i]) + ";}";
        out += "}\n{\\colortbl;";
        for (const QRgb rgb : m_colorOrder)
            out += "\\red" + QByteArray::number(qRed(rgb)) + "\\green" +
                   QByteArray::number(qGreen(rgb)) + "\\blue" + QByteArray::number(qBlue(rgb)) +
                   ';';
        out += "}\n";
        return out;
    }

private:
    std::map<QString, int> m_fonts;
    std::vector<QString> m_fontOrder;
    std::map<QRgb, int> m_colors;
    std::vector<QRgb> m_colorOrder;
};

QByteArray rtfAlignment(const PreparedItem& item)
{
    const Qt::Alignment a = horizontal(item);
    return a & Qt::AlignRight ? "\\qr" : a & Qt::AlignHCenter ? "\\qc" : "\\ql";
}

// \fs counts half points: 10.5 pt gives 21. The lower limit of 2 keeps a tiny or zero size at one
// point. An invalid colour becomes black.
QByteArray rtfFont(const FontSpec& font, RtfTables& tables)
{
    QByteArray out = "\\f" + QByteArray::number(tables.font(font.family)) + "\\fs" +
                     QByteArray::number(std::max(2, int(std::lround(font.pointSize * 2))));
    if (font.bold)
        out += "\\b";
    if (font.italic)
        out += "\\i";
    if (font.underline)
        out += "\\ul";
    out += "\\cf" + QByteArray::number(tables.color(font.color.isValid() ? font.color : Qt::black));
    return out;
}

// A paragraph's indents, space before and least height.
QByteArray rtfParagraphPlace(double leftMm, double rightMm, double spaceMm, double heightMm)
{
    // A positive \sl with \slmult0 means "at least", so longer text still makes the line grow. A
    // height of 0 leaves it to the contents, which pictures use.
    return "\\li" + tw(leftMm) + "\\ri" + tw(rightMm) + "\\sb" + tw(spaceMm) + "\\sa0\\sl" +
           tw(heightMm) + "\\slmult0";
}

// Registers its fonts and colours in the shared tables, so it has to run before the tables are
// printed, although its result stands after them in the file. An empty band gives no group at all.
QByteArray rtfRunning(const Running& running, const char* destination, double leftMarginMm,
                      double textRightMm, RtfTables& tables)
{
    if (running.empty())
        return {};
    QByteArray out = QByteArray("{\\") + destination + '\n';
    for (const RunningLine& line : running.lines) {
        out += "\\pard\\plain";
        if (line.tabs.empty()) {
            out += rtfParagraphPlace(std::max(0.0, line.leftMm - leftMarginMm),
                                     std::max(0.0, textRightMm - line.rightMm), line.spaceBeforeMm,
                                     line.heightMm) +
                   rtfAlignment(*line.item);
        } else {
            // Tab stops count from the left margin.
            out += rtfParagraphPlace(0, 0, line.spaceBeforeMm, line.heightMm) + "\\ql";
            // The kind of a stop must come before its \tx; a left stop needs no word. The stops
            // are set in order of the texts, one for each Tab piece.
            for (const RunningLine::TabStop& tab : line.tabs) {
                if (tab.alignment & Qt::AlignRight)
                    out += "\\tqr";
                else if (tab.alignment & Qt::AlignHCenter)
                    out += "\\tqc";
                out += "\\tx" + tw(std::max(0.0, tab.positionMm - leftMarginMm));
            }
        }
        out += '\n';
        // Each piece is a group of its own, so bold or colour ends with the closing brace and does
        // not reach the next piece.
        for (const FieldPiece& piece : line.pieces) {
            out += "{" + rtfFont(piece.item->font, tables) + ' ';
            switch (piece.field) {
            case FieldPiece::Field::None:
                out += rtfText(piece.text);
                break;
            case FieldPiece::Field::Tab:
                out += "\\tab ";
                break;
            case FieldPiece::Field::Page:
            case FieldPiece::Field::PageCount:
                // The printed number goes along as the field's result, which a reader shows until
                // it works the field out itself.
                out += QByteArray("{\\field{\\*\\fldinst ") +
                       (piece.field == FieldPiece::Field::Page ? "PAGE" : "NUMPAGES") +
                       "}{\\fldrslt " + rtfText(piece.text) + "}}";
                break;
            }
            out += "}";
        }
        out += "\\par\n";
    }
    return out + "}\n";
}

// The width is held between 1 and 75 twips, 75 being the most \brdrw takes: 0.5 mm gives 28, while
// 2 mm would give 113 and becomes 75. A zero width still draws a line.
QByteArray rtfBorder(const char* side, const FrameSpec& frame, RtfTables& tables)
{
    return QByteArray("\\clbrdr") + side + "\\brdrs\\brdrw" +
           QByteArray::number(std::clamp(twips(frame.widthMm), 1, 75)) + "\\brdrcf" +
           QByteArray::number(tables.color(frame.color.isValid() ? frame.color : Qt::black));
}

// RTF wants the definitions of all cells before the contents of the first, so the cells are walked
// twice in the same order. Expects column edges, which exist whenever a table block does.
QByteArray rtfRow(const FlowRow& row, bool header, const FlowDocument& doc, RtfTables& tables)
{
    const double tableLeft = doc.columnEdgesMm.front() - doc.leftMm;
    QByteArray out = "\\trowd\\trgaph0\\trleft" + tw(tableLeft) + "\\trrh" + tw(row.heightMm) +
                     "\\trpaddl" + tw(text::kPaddingXMm) + "\\trpaddr" + tw(text::kPaddingXMm) +
                     "\\trpaddt" + tw(text::kPaddingYMm) + "\\trpaddb" + tw(text::kPaddingYMm) +
                     "\\trpaddfl3\\trpaddfr3\\trpaddft3\\trpaddfb3";
    // Word processors repeat rows with this mark only from the table's start on; flowDocument puts
    // the header rows there.
    if (header)
        out += "\\trhdr";
    out += '\n';
    for (const FlowCell& cell : row.cells) {
        // A filler has no text to ask and takes the top alignment.
        const PreparedItem* item = cell.texts.empty() ? nullptr : cell.texts.front();
        const Qt::Alignment v = item ? item->alignment & Qt::AlignVertical_Mask : Qt::AlignTop;
        out += v & Qt::AlignBottom ? "\\clvertalb"
               : v & Qt::AlignTop  ? "\\clvertalt"
                                   : "\\clvertalc";
        if (cell.frame.any()) {
            if (cell.frame.top)
                out += rtfBorder("t", cell.frame, tables);
            if (cell.frame.left)
                out += rtfBorder("l", cell.frame, tables);
            if (cell.frame.bottom)
                out += rtfBorder("b", cell.frame, tables);
            if (cell.frame.right)
                out += rtfBorder("r", cell.frame, tables);
        }
        if (cell.fill.isValid())
            out += "\\clcbpat" + QByteArray::number(tables.color(cell.fill));
        // \cellx is the cell's right edge from the left margin and not its width. It must come
        // last, as it ends the definition of the cell; borders and fill written after it would go
        // to the next one.
        out +=
            "\\cellx" + tw(doc.columnEdgesMm[size_t(cell.column + cell.span)] - doc.leftMm) + '\n';
    }
    for (const FlowCell& cell : row.cells) {
        out += "\\pard\\plain\\intbl";
        if (cell.texts.empty()) {
            // An empty cell still holds a paragraph mark with a font size. One point keeps it from
            // making a low row taller.
            out += "\\fs2\\cell\n";
            continue;
        }
        for (size_t i = 0; i < cell.texts.size(); ++i) {
            const PreparedItem& item = *cell.texts[i];
            // Texts sharing a cell become paragraphs of it. \intbl is needed again because \pard
            // has just reset it.
            if (i > 0)
                out += "\\par\\pard\\plain\\intbl";
            out += rtfAlignment(item) + rtfFont(item.font, tables) + ' ' + rtfText(item.text);
        }
        out += "\\cell\n";
    }
    return out + "\\row\n";
}

// \picw and \pich are the image's size in pixels, the two goal values its size on paper in twips.
// The line height of 0 lets the line grow to the picture's height.
QByteArray rtfPicture(const FlowBlock& block)
{
    QByteArray out = "\\pard\\plain" +
                     rtfParagraphPlace(std::max(0.0, block.leftMm), 0, block.spaceBeforeMm, 0) +
                     "\\ql{\\pict\\pngblip\\picw" + QByteArray::number(block.picture.width()) +
                     "\\pich" + QByteArray::number(block.picture.height()) + "\\picwgoal" +
                     tw(block.widthMm) + "\\pichgoal" + tw(block.heightMm) + '\n';
    const QByteArray hex = pngBytes(block.picture).toHex();
    // Breaks the long digit string into lines of 128; RTF readers skip line ends inside picture
    // data.
    for (qsizetype at = 0; at < hex.size(); at += 128)
        out += hex.mid(at, 128) + '\n';
    return out + "}\\par\n";
}

// OpenDocument text -----------------------------------------------------------------------

QString mm(double value)
{
    // Two decimals and a point whatever the locale: 10 gives "10.00mm". These texts are also parts
    // of style keys, so sizes that differ by less than the rounding share a style.
    return QString::number(value, 'f', 2) + QLatin1String("mm");
}

QString odfBorder(bool set, const FrameSpec& frame)
{
    if (!set)
        return QStringLiteral("none");
    // At least 0.05 mm, since a thinner line could be printed as "0.00mm" and vanish.
    return mm(std::max(frame.widthMm, 0.05)) + QLatin1String(" solid ") +
           (frame.color.isValid() ? frame.color : QColor(Qt::black)).name();
}

// Automatic styles named by what they hold, each written once.
class OdtStyles
{
public:
    // A paragraph of an item's font and alignment; indents, space before and least height
    // for paragraphs outside tables.
    // Tab stops (from the paragraph's left edge) set the alignment to the start.
    QString paragraph(const PreparedItem& item, double leftMm = 0, double rightMm = 0,
                      double spaceMm = 0, double heightMm = 0,
                      const std::vector<RunningLine::TabStop>& tabs = {})
    {
        // The key is the six font entries followed by alignment, left, right, space, height and
        // the tabs' text. writeStyles reads it back by number, 6 to 10 for the middle ones, so a
        // change of order has to be made in both.
        const Qt::Alignment a = horizontal(item);
        const QString align = !tabs.empty() || !(a & (Qt::AlignRight | Qt::AlignHCenter))
                                  ? QStringLiteral("start")
                              : a & Qt::AlignRight ? QStringLiteral("end")
                                                   : QStringLiteral("center");
        QStringList tabTexts;
        for (const RunningLine::TabStop& tab : tabs)
            tabTexts << tabType(tab.alignment) + QLatin1Char(' ') + mm(tab.positionMm);
        const QString styleName =
            name(m_paragraphs, QStringLiteral("P"),
                 fontKey(item.font) + QStringList{align, mm(leftMm), mm(rightMm), mm(spaceMm),
                                                  mm(heightMm), tabTexts.join(QLatin1Char(';'))});
        // Kept under the style's name because the key holds the stops merely as joined text. A
        // repeated call with an equal key gets the same name and leaves the stored stops alone.
        if (!tabs.empty())
            m_tabs.emplace(styleName, tabs);
        return styleName;
    }
    QString span(const FontSpec& font) { return name(m_spans, QStringLiteral("S"), fontKey(font)); }
    QString picture(double leftMm, double spaceMm)
    {
        return name(m_pictures, QStringLiteral("G"), {mm(leftMm), mm(spaceMm)});
    }
    QString table(double leftMm, double widthMm, double spaceMm)
    {
        return name(m_tables, QStringLiteral("T"), {mm(leftMm), mm(widthMm), mm(spaceMm)});
    }
    QString column(double widthMm) { return name(m_columns, QStringLiteral("C"), {mm(widthMm)}); }
    QString row(double heightMm) { return name(m_rows, QStringLiteral("R"), {mm(heightMm)}); }
    QString cell(const FlowCell& cell)
    {
        const PreparedItem* item = cell.texts.empty() ? nullptr : cell.texts.front();
        const Qt::Alignment v = item ? item->alignment & Qt::AlignVertical_Mask : Qt::AlignTop;
        // Order of the key: vertical alignment, fill, then the left, top, right and bottom
        // borders. writeStyles reads entries 0 to 5 in this order; an empty fill entry means no
        // background.
        return name(m_cells, QStringLiteral("E"),
                    {v & Qt::AlignBottom ? QStringLiteral("bottom")
                     : v & Qt::AlignTop  ? QStringLiteral("top")
                                         : QStringLiteral("middle"),
                     cell.fill.isValid() ? cell.fill.name() : QString(),
                     odfBorder(cell.frame.left, cell.frame), odfBorder(cell.frame.top, cell.frame),
                     odfBorder(cell.frame.right, cell.frame),
                     odfBorder(cell.frame.bottom, cell.frame)});
    }

    // The families are gathered by fontKey() while paragraphs and spans are named, so this comes
    // after the naming, like writeStyles. The face's name is the family itself, which font-name
    // then refers to.
    void writeFontFaces(QXmlStreamWriter& xml) const
    {
        xml.writeStartElement(officeNs, QStringLiteral("font-face-decls"));
        for (const auto& [family, unused] : m_fonts) {
            xml.writeEmptyElement(styleNs, QStringLiteral("font-face"));
            xml.writeAttribute(styleNs, QStringLiteral("name"), family);
            xml.writeAttribute(svgNs, QStringLiteral("font-family"),
                               QLatin1Char('\'') + family + QLatin1Char('\''));
            xml.writeAttribute(styleNs, QStringLiteral("font-family-generic"),
                               QStringLiteral("swiss"));
            xml.writeAttribute(styleNs, QStringLiteral("font-pitch"), QStringLiteral("variable"));
        }
        xml.writeEndElement();
    }

    // Builds each style from its key alone, without going back to the report. Attributes written
    // after writeEmptyElement belong to that element, so they have to follow it directly.
    void writeStyles(QXmlStreamWriter& xml) const
    {
        for (const auto& [key, styleName] : m_paragraphs) {
            startStyle(xml, styleName, QStringLiteral("paragraph"));
            xml.writeStartElement(styleNs, QStringLiteral("paragraph-properties"));
            xml.writeAttribute(foNs, QStringLiteral("text-align"), key.at(6));
            xml.writeAttribute(foNs, QStringLiteral("margin-left"), key.at(7));
            xml.writeAttribute(foNs, QStringLiteral("margin-right"), key.at(8));
            xml.writeAttribute(foNs, QStringLiteral("margin-top"), key.at(9));
            xml.writeAttribute(foNs, QStringLiteral("margin-bottom"), QStringLiteral("0mm"));
            // A height of 0 means none was asked for, as in table cells, where the row sets the
            // least height instead.
            if (key.at(10) != mm(0))
                xml.writeAttribute(styleNs, QStringLiteral("line-height-at-least"), key.at(10));
            if (const auto tabs = m_tabs.find(styleName); tabs != m_tabs.end()) {
                xml.writeStartElement(styleNs, QStringLiteral("tab-stops"));
                for (const RunningLine::TabStop& tab : tabs->second) {
                    xml.writeEmptyElement(styleNs, QStringLiteral("tab-stop"));
                    xml.writeAttribute(styleNs, QStringLiteral("position"), mm(tab.positionMm));
                    xml.writeAttribute(styleNs, QStringLiteral("type"), tabType(tab.alignment));
                }
                xml.writeEndElement();
            }
            xml.writeEndElement(); // paragraph-properties
            writeTextProperties(xml, key);
            xml.writeEndElement();
        }
        for (const auto& [key, styleName] : m_spans) {
            startStyle(xml, styleName, QStringLiteral("text"));
            writeTextProperties(xml, key);
            xml.writeEndElement();
        }
        for (const auto& [key, styleName] : m_pictures) {
            startStyle(xml, styleName, QStringLiteral("paragraph"));
            xml.writeEmptyElement(styleNs, QStringLiteral("paragraph-properties"));
            xml.writeAttribute(foNs, QStringLiteral("margin-left"), key.at(0));
            xml.writeAttribute(foNs, QStringLiteral("margin-top"), key.at(1));
            xml.writeAttribute(foNs, QStringLiteral("margin-bottom"), QStringLiteral("0mm"));
            // One point, so that the line's own text height adds nothing noticeable beside the
            // picture.
            xml.writeEmptyElement(styleNs, QStringLiteral("text-properties"));
            xml.writeAttribute(foNs, QStringLiteral("font-size"), QStringLiteral("1pt"));
            xml.writeEndElement();
        }
        // A fixed style that writeOdtBlock names literally, so it is written even when the
        // document has no pictures.
        startStyle(xml, QStringLiteral("Pic"), QStringLiteral("graphic"));
        xml.writeEmptyElement(styleNs, QStringLiteral("graphic-properties"));
        xml.writeAttribute(styleNs, QStringLiteral("vertical-pos"), QStringLiteral("top"));
        xml.writeAttribute(styleNs, QStringLiteral("vertical-rel"), QStringLiteral("baseline"));
        xml.writeAttribute(foNs, QStringLiteral("padding"), QStringLiteral("0mm"));
        xml.writeAttribute(foNs, QStringLiteral("border"), QStringLiteral("none"));
        xml.writeEndElement();
        for (const auto& [key, styleName] : m_tables) {
            startStyle(xml, styleName, QStringLiteral("table"));
            xml.writeEmptyElement(styleNs, QStringLiteral("table-properties"));
            xml.writeAttribute(styleNs, QStringLiteral("width"), key.at(1));
            xml.writeAttribute(tableNs, QStringLiteral("align"), QStringLiteral("left"));
            xml.writeAttribute(foNs, QStringLiteral("margin-left"), key.at(0));
            xml.writeAttribute(foNs, QStringLiteral("margin-top"), key.at(2));
            xml.writeAttribute(foNs, QStringLiteral("margin-bottom"), QStringLiteral("0mm"));
            xml.writeEndElement();
        }
        for (const auto& [key, styleName] : m_columns) {
            startStyle(xml, styleName, QStringLiteral("table-column"));
            xml.writeEmptyElement(styleNs, QStringLiteral("table-column-properties"));
            xml.writeAttribute(styleNs, QStringLiteral("column-width"), key.at(0));
            xml.writeEndElement();
        }
        for (const auto& [key, styleName] : m_rows) {
            startStyle(xml, styleName, QStringLiteral("table-row"));
            xml.writeEmptyElement(styleNs, QStringLiteral("table-row-properties"));
            xml.writeAttribute(styleNs, QStringLiteral("min-row-height"), key.at(0));
            xml.writeEndElement();
        }
        for (const auto& [key, styleName] : m_cells) {
            startStyle(xml, styleName, QStringLiteral("table-cell"));
            xml.writeEmptyElement(styleNs, QStringLiteral("table-cell-properties"));
            xml.writeAttribute(styleNs, QStringLiteral("vertical-align"), key.at(0));
            if (!key.at(1).isEmpty())
                xml.writeAttribute(foNs, QStringLiteral("background-color"), key.at(1));
            xml.writeAttribute(foNs, QStringLiteral("border-left"), key.at(2));
            xml.writeAttribute(foNs, QStringLiteral("border-top"), key.at(3));
            xml.writeAttribute(foNs, QStringLiteral("border-right"), key.at(4));
            xml.writeAttribute(foNs, QStringLiteral("border-bottom"), key.at(5));
            xml.writeAttribute(foNs, QStringLiteral("padding-left"), mm(text::kPaddingXMm));
            xml.writeAttribute(foNs, QStringLiteral("padding-right"), mm(text::kPaddingXMm));
            xml.writeAttribute(foNs, QStringLiteral("padding-top"), mm(text::kPaddingYMm));
            xml.writeAttribute(foNs, QStringLiteral("padding-bottom"), mm(text::kPaddingYMm));
            xml.writeEndElement();
        }
    }

private:
    using Names = std::map<QStringList, QString>;

    // Asking twice with the same key gives the same name, which is what lets the naming pass and
    // the writing pass agree. Entries are not removed, so the size plus one is a fresh number: the
    // first paragraph style is P1, the next P2.
    static QString name(Names& names, const QString& prefix, const QStringList& key)
    {
        const auto it = names.find(key);
        if (it != names.end())
            return it->second;
        const QString fresh = prefix + QString::number(names.size() + 1);
        names.emplace(key, fresh);
        return fresh;
    }

    static void startStyle(QXmlStreamWriter& xml, const QString& styleName, const QString& family)
    {
        xml.writeStartElement(styleNs, QStringLiteral("style"));
        xml.writeAttribute(styleNs, QStringLiteral("name"), styleName);
        xml.writeAttribute(styleNs, QStringLiteral("family"), family);
    }

    static QString tabType(Qt::Alignment alignment)
    {
        return alignment & Qt::AlignRight     ? QStringLiteral("right")
               : alignment & Qt::AlignHCenter ? QStringLiteral("center")
                                              : QStringLiteral("left");
    }

    // Family, size, bold, italic, underline, colour: the first six entries of a text's key.
    QStringList fontKey(const FontSpec& f)
    {
        // Collecting the family here means that naming a text style is enough to have its font
        // declared. Only the map's keys matter; the number is unused.
        m_fonts.insert({f.family, 0});
        const QColor color = f.color.isValid() ? f.color : QColor(Qt::black);
        return {f.family,
                QString::number(f.pointSize),
                f.bold ? QStringLiteral("b") : QString(),
                f.italic ? QStringLiteral("i") : QString(),
                f.underline ? QStringLiteral("u") : QString(),
                color.name()};
    }

    static void writeTextProperties(QXmlStreamWriter& xml, const QStringList& key)
    {
        xml.writeEmptyElement(styleNs, QStringLiteral("text-properties"));
        xml.writeAttribute(styleNs, QStringLiteral("font-name"), key.at(0));
        xml.writeAttribute(foNs, QStringLiteral("font-size"), key.at(1) + QLatin1String("pt"));
        if (!key.at(2).isEmpty())
            xml.writeAttribute(foNs, QStringLiteral("font-weight"), QStringLiteral("bold"));
        if (!key.at(3).isEmpty())
            xml.writeAttribute(foNs, QStringLiteral("font-style"), QStringLiteral("italic"));
        if (!key.at(4).isEmpty()) {
            xml.writeAttribute(styleNs, QStringLiteral("text-underline-style"),
                               QStringLiteral("solid"));
            xml.writeAttribute(styleNs, QStringLiteral("text-underline-width"),
                               QStringLiteral("auto"));
            xml.writeAttribute(styleNs, QStringLiteral("text-underline-color"),
                               QStringLiteral("font-color"));
        }
        xml.writeAttribute(foNs, QStringLiteral("color"), key.at(5));
    }

    Names m_paragraphs;
    Names m_spans;
    // Entries exist just for paragraphs with tab stops; writeStyles takes a missing one as a
    // paragraph without any.
    std::map<QString, std::vector<RunningLine::TabStop>> m_tabs; // by paragraph style name
    Names m_pictures;
    Names m_tables;
    Names m_columns;
    Names m_rows;
    Names m_cells;
    std::map<QString, int> m_fonts;
};

// Writes a block, or with xml null only names the styles it uses.
void writeOdtBlock(QXmlStreamWriter* xml, const FlowBlock& block, const FlowDocument& doc,
                   OdtStyles& styles, int& tableNumber)
{
    // Both passes have to ask for styles with the same values. A style first asked for while
    // writing would get a name that the finished style section does not contain, so the requests
    // stand outside the tests for xml.
    switch (block.kind) {
    case FlowBlock::Kind::Paragraph: {
        const QString style = styles.paragraph(*block.text, block.leftMm, block.rightMm,
                                               block.spaceBeforeMm, block.heightMm);
        if (xml)
            writeOdfParagraph(*xml, block.text->text, style);
        return;
    }
    case FlowBlock::Kind::Picture: {
        const QString style = styles.picture(std::max(0.0, block.leftMm), block.spaceBeforeMm);
        if (!xml)
            return;
        xml->writeStartElement(textNs, QStringLiteral("p"));
        xml->writeAttribute(textNs, QStringLiteral("style-name"), style);
        xml->writeStartElement(drawNs, QStringLiteral("frame"));
        xml->writeAttribute(drawNs, QStringLiteral("style-name"), QStringLiteral("Pic"));
        // Placed like a letter in its paragraph, so the picture flows with the text and the
        // paragraph's margins position it.
        xml->writeAttribute(textNs, QStringLiteral("anchor-type"), QStringLiteral("as-char"));
        xml->writeAttribute(svgNs, QStringLiteral("width"), mm(block.widthMm));
        xml->writeAttribute(svgNs, QStringLiteral("height"), mm(block.heightMm));
        xml->writeStartElement(drawNs, QStringLiteral("image"));
        xml->writeStartElement(officeNs, QStringLiteral("binary-data"));
        xml->writeCharacters(QString::fromLatin1(pngBytes(block.picture).toBase64()));
        xml->writeEndElement();
        xml->writeEndElement();
        xml->writeEndElement();
        xml->writeEndElement();
        return;
    }
    case FlowBlock::Kind::Table:
        break;
    }
    const std::vector<double>& edges = doc.columnEdgesMm;
    // Tables are made only when column edges exist, so front() and back() are valid here.
    const QString tableStyle =
        styles.table(edges.front() - doc.leftMm, edges.back() - edges.front(), block.spaceBeforeMm);
    std::vector<QString> columns;
    // One width for each slot, the difference of neighbouring edges: edges 10, 50 and 200 give 40
    // and 150 mm.
    for (size_t c = 0; c + 1 < edges.size(); ++c)
        columns.push_back(styles.column(edges[c + 1] - edges[c]));
    if (xml) {
        xml->writeStartElement(tableNs, QStringLiteral("table"));
        // The number rises only in the writing pass, so the naming pass uses none up and the
        // tables are counted from 1.
        xml->writeAttribute(tableNs, QStringLiteral("name"),
                            QStringLiteral("Таблица%1").arg(++tableNumber));
        xml->writeAttribute(tableNs, QStringLiteral("style-name"), tableStyle);
        for (const QString& column : columns) {
            xml->writeEmptyElement(tableNs, QStringLiteral("table-column"));
            xml->writeAttribute(tableNs, QStringLiteral("style-name"), column);
        }
    }
    for (size_t r = 0; r < block.rows.size(); ++r) {
        const FlowRow& row = block.rows[r];
        const QString rowStyle = styles.row(row.heightMm);
        // The header element wraps the first headerRows rows: it opens before row 0 and closes
        // after row headerRows - 1. With a count of 0 neither end is written.
        if (xml && block.headerRows > 0 && r == 0)
            xml->writeStartElement(tableNs, QStringLiteral("table-header-rows"));
        if (xml) {
            xml->writeStartElement(tableNs, QStringLiteral("table-row"));
            xml->writeAttribute(tableNs, QStringLiteral("style-name"), rowStyle);
        }
        for (const FlowCell& cell : row.cells) {
            const QString cellStyle = styles.cell(cell);
            std::vector<QString> paragraphs;
            for (const PreparedItem* item : cell.texts)
                paragraphs.push_back(styles.paragraph(*item));
            if (!xml)
                continue;
            xml->writeStartElement(tableNs, QStringLiteral("table-cell"));
            xml->writeAttribute(tableNs, QStringLiteral("style-name"), cellStyle);
            if (cell.span > 1)
                xml->writeAttribute(tableNs, QStringLiteral("number-columns-spanned"),
                                    QString::number(cell.span));
            xml->writeAttribute(officeNs, QStringLiteral("value-type"), QStringLiteral("string"));
            for (size_t i = 0; i < cell.texts.size(); ++i)
                writeOdfParagraph(*xml, cell.texts[i]->text, paragraphs[i]);
            xml->writeEndElement();
            // OpenDocument wants a cell for every column even under a span: a span of 3 is
            // followed by two covered cells. Without them the following cells would move to the
            // wrong columns.
            for (int k = 1; k < cell.span; ++k)
                xml->writeEmptyElement(tableNs, QStringLiteral("covered-table-cell"));
        }
        if (xml) {
            xml->writeEndElement(); // table-row
            if (block.headerRows > 0 && int(r) + 1 == block.headerRows)
                xml->writeEndElement(); // table-header-rows
        }
    }
    if (xml)
        xml->writeEndElement(); // table
}

// styleNames runs parallel to running.lines, as built by odtPageStyles. By now the style section
// has been written, so the spans asked for here must have been named before.
void writeOdtRunning(QXmlStreamWriter& xml, const Running& running, const QString& element,
                     const std::vector<QString>& styleNames, OdtStyles& styles)
{
    if (running.empty())
        return;
    xml.writeStartElement(styleNs, element);
    for (size_t i = 0; i < running.lines.size(); ++i) {
        const RunningLine& line = running.lines[i];
        xml.writeStartElement(textNs, QStringLiteral("p"));
        xml.writeAttribute(textNs, QStringLiteral("style-name"), styleNames[i]);
        for (const FieldPiece& piece : line.pieces) {
            // The line's paragraph style already carries the first text's font; a span is needed
            // just for a piece that differs from it.
            const bool ownFont = !(piece.item->font == line.item->font);
            if (ownFont) {
                xml.writeStartElement(textNs, QStringLiteral("span"));
                xml.writeAttribute(textNs, QStringLiteral("style-name"),
                                   styles.span(piece.item->font));
            }
            switch (piece.field) {
            case FieldPiece::Field::None:
                xml.writeCharacters(piece.text);
                break;
            case FieldPiece::Field::Tab:
                xml.writeEmptyElement(textNs, QStringLiteral("tab"));
                break;
            // The printed number is the element's text until the word processor replaces it by the
            // page's own.
            case FieldPiece::Field::Page:
                xml.writeStartElement(textNs, QStringLiteral("page-number"));
                xml.writeAttribute(textNs, QStringLiteral("select-page"),
                                   QStringLiteral("current"));
                xml.writeCharacters(piece.text);
                xml.writeEndElement();
                break;
            case FieldPiece::Field::PageCount:
                xml.writeTextElement(textNs, QStringLiteral("page-count"), piece.text);
                break;
            }
            if (ownFont)
                xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
}

// styles.xml: the page, its header and footer.
QByteArray odtPageStyles(const FlowDocument& doc)
{
    // A set of styles apart from the one in writeOdt. Automatic styles belong to the file they
    // stand in, so a P1 here and a P1 in content.xml do not meet.
    OdtStyles styles;
    const double textRight = doc.widthMm - doc.rightMm;
    const auto lineStyles = [&](const Running& running) {
        std::vector<QString> names;
        for (const RunningLine& line : running.lines) {
            // A line with a single text needs no spans, since its pieces all come from that one
            // item.
            if (line.tabs.empty()) {
                names.push_back(styles.paragraph(
                    *line.item, std::max(0.0, line.leftMm - doc.leftMm),
                    std::max(0.0, textRight - line.rightMm), line.spaceBeforeMm, line.heightMm));
                continue;
            }
            // A copy, moved from page coordinates to distances from the left margin; the document
            // itself stays unchanged for other uses.
            std::vector<RunningLine::TabStop> tabs = line.tabs;
            for (RunningLine::TabStop& tab : tabs)
                tab.positionMm = std::max(0.0, tab.positionMm - doc.leftMm);
            names.push_back(
                styles.paragraph(*line.item, 0, 0, line.spaceBeforeMm, line.heightMm, tabs));
            // Nothing is written yet: the calls only register the span styles that writeOdtRunning
            // will ask for after the styles are out.
            for (const FieldPiece& piece : line.pieces)
                if (!(piece.item->font == line.item->font))
                    styles.span(piece.item->font);
        }
        return names;
    };
    // Both bands are named before the first byte is written, because the style section stands
    // ahead of the master page that uses it.
    const std::vector<QString> headerStyles = lineStyles(doc.header);
    const std::vector<QString> footerStyles = lineStyles(doc.footer);

    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    startOdfDocument(xml, QStringLiteral("document-styles"));
    styles.writeFontFaces(xml);
    xml.writeStartElement(officeNs, QStringLiteral("automatic-styles"));
    styles.writeStyles(xml);
    xml.writeStartElement(styleNs, QStringLiteral("page-layout"));
    xml.writeAttribute(styleNs, QStringLiteral("name"), QStringLiteral("PageLayout"));
    xml.writeEmptyElement(styleNs, QStringLiteral("page-layout-properties"));
    xml.writeAttribute(foNs, QStringLiteral("page-width"), mm(doc.widthMm));
    xml.writeAttribute(foNs, QStringLiteral("page-height"), mm(doc.heightMm));
    xml.writeAttribute(styleNs, QStringLiteral("print-orientation"),
                       doc.widthMm > doc.heightMm ? QStringLiteral("landscape")
                                                  : QStringLiteral("portrait"));
    xml.writeAttribute(foNs, QStringLiteral("margin-left"), mm(doc.leftMm));
    xml.writeAttribute(foNs, QStringLiteral("margin-right"), mm(doc.rightMm));
    xml.writeAttribute(foNs, QStringLiteral("margin-top"), mm(doc.topMm));
    xml.writeAttribute(foNs, QStringLiteral("margin-bottom"), mm(doc.bottomMm));
    // The header's and footer's heights as on the page, the body between them.
    for (const auto& [running, element] :
         {std::pair{&doc.header, QStringLiteral("header-style")},
          std::pair{&doc.footer, QStringLiteral("footer-style")}}) {
        xml.writeStartElement(styleNs, element);
        // OpenDocument places the header inside the page margin and the body below it. A header
        // from 10 to 20 mm gives a top margin of 10 and a height of 10, so the body starts at 20
        // as on the printed page.
        if (!running->empty()) {
            xml.writeEmptyElement(styleNs, QStringLiteral("header-footer-properties"));
            xml.writeAttribute(foNs, QStringLiteral("min-height"),
                               mm(running->bottomMm - running->topMm));
            xml.writeAttribute(foNs, QStringLiteral("margin-top"), QStringLiteral("0mm"));
            xml.writeAttribute(foNs, QStringLiteral("margin-bottom"), QStringLiteral("0mm"));
        }
        xml.writeEndElement();
    }
    xml.writeEndElement(); // page-layout
    xml.writeEndElement(); // automatic-styles
    xml.writeStartElement(officeNs, QStringLiteral("master-styles"));
    xml.writeStartElement(styleNs, QStringLiteral("master-page"));
    xml.writeAttribute(styleNs, QStringLiteral("name"), QStringLiteral("Standard"));
    xml.writeAttribute(styleNs, QStringLiteral("page-layout-name"), QStringLiteral("PageLayout"));
    writeOdtRunning(xml, doc.header, QStringLiteral("header"), headerStyles, styles);
    writeOdtRunning(xml, doc.footer, QStringLiteral("footer"), footerStyles, styles);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

} // namespace

// Builds body, header and footer first and joins them at the end, because the font and colour
// tables stand at the start of the file but are complete only after the last text.
QByteArray writeRtf(const PreparedReport& report, const ExportProgress& progress)
{
    const FlowDocument doc = flowDocument(report);
    RtfTables tables;
    // Makes black colour number 1 before other colours are asked for.
    tables.color(Qt::black);
    const double textRight = doc.widthMm - doc.rightMm;
    QByteArray body;
    // At least one page, so that an empty report also ends with a final progress report.
    BlockProgress blockProgress(progress, doc.blocks.size(), std::max(1, int(report.pages.size())));
    for (const FlowBlock& block : doc.blocks) {
        switch (block.kind) {
        case FlowBlock::Kind::Paragraph:
            body += "\\pard\\plain" +
                    rtfParagraphPlace(block.leftMm, block.rightMm, block.spaceBeforeMm,
                                      block.heightMm) +
                    rtfAlignment(*block.text) + rtfFont(block.text->font, tables) + ' ' +
                    rtfText(block.text->text) + "\\par\n";
            break;
        case FlowBlock::Kind::Picture:
            body += rtfPicture(block);
            break;
        case FlowBlock::Kind::Table:
            // RTF rows have no space before them, so a blank paragraph stands in for it. The
            // negative \sl sets its height exactly: 5 mm give -283, and the one-point font fits
            // inside.
            if (block.spaceBeforeMm > 0.01)
                body += "\\pard\\plain\\sb0\\sa0\\sl-" + tw(block.spaceBeforeMm) +
                        "\\slmult0\\fs2\\par\n";
            for (size_t r = 0; r < block.rows.size(); ++r)
                body += rtfRow(block.rows[r], int(r) < block.headerRows, doc, tables);
            break;
        }
        blockProgress.step();
    }
    blockProgress.finish();
    // Has to come before tables.header() below, as the running texts may bring fonts and colours
    // that the body does not use.
    const QByteArray header = rtfRunning(doc.header, "header", doc.leftMm, textRight, tables) +
                              rtfRunning(doc.footer, "footer", doc.leftMm, textRight, tables);

    QByteArray out = "{\\rtf1\\ansi\\ansicpg1251\\deff0\\uc1\n" + tables.header();
    out += "\\paperw" + tw(doc.widthMm) + "\\paperh" + tw(doc.heightMm);
    if (doc.widthMm > doc.heightMm)
        out += "\\landscape";
    // The header starts at the page's top margin and the body below it; the same below.
    const double bodyTop = doc.header.empty() ? doc.topMm : doc.header.bottomMm;
    // In RTF the margins bound the body, and \headery and \footery place the running texts within
    // them. On a 297 mm page a footer from 280 to 287 mm gives a bottom margin of 17 and a footer
    // distance of 10.
    const double bodyBottom = doc.footer.empty() ? doc.bottomMm : doc.heightMm - doc.footer.topMm;
    out += "\\margl" + tw(doc.leftMm) + "\\margr" + tw(doc.rightMm) + "\\margt" + tw(bodyTop) +
           "\\margb" + tw(bodyBottom) + "\\headery" + tw(doc.topMm) + "\\footery" +
           tw(doc.bottomMm) + '\n';
    // The first section repeats the page's size and margins from the document settings, so both
    // levels must be changed together.
    out += "\\sectd\\pgwsxn" + tw(doc.widthMm) + "\\pghsxn" + tw(doc.heightMm) + "\\marglsxn" +
           tw(doc.leftMm) + "\\margrsxn" + tw(doc.rightMm) + "\\margtsxn" + tw(bodyTop) +
           "\\margbsxn" + tw(bodyBottom) + "\\headery" + tw(doc.topMm) + "\\footery" +
           tw(doc.bottomMm) + '\n';
    out += header + body;
    // A document ends with a paragraph, also after a table.
    if (doc.blocks.empty() || doc.blocks.back().kind == FlowBlock::Kind::Table)
        out += "\\pard\\plain\\par\n";
    out += "}\n";
    return out;
}

// Runs over the blocks twice with the same OdtStyles: first to name the styles, then to write the
// contents that refer to them. The declarations of fonts and styles go out between the two.
QByteArray writeOdt(const PreparedReport& report, const ExportProgress& progress)
{
    const FlowDocument doc = flowDocument(report);
    // The styles come first in the file: name them all before writing.
    OdtStyles styles;
    int tableNumber = 0;
    for (const FlowBlock& block : doc.blocks)
        writeOdtBlock(nullptr, block, doc, styles, tableNumber);

    QByteArray content;
    QXmlStreamWriter xml(&content);
    startOdfDocument(xml, QStringLiteral("document-content"));
    styles.writeFontFaces(xml);
    xml.writeStartElement(officeNs, QStringLiteral("automatic-styles"));
    styles.writeStyles(xml);
    xml.writeEndElement();
    xml.writeStartElement(officeNs, QStringLiteral("body"));
    xml.writeStartElement(officeNs, QStringLiteral("text"));
    BlockProgress blockProgress(progress, doc.blocks.size(), std::max(1, int(report.pages.size())));
    tableNumber = 0;
    for (const FlowBlock& block : doc.blocks) {
        writeOdtBlock(&xml, block, doc, styles, tableNumber);
        blockProgress.step();
    }
    // Gives the document one empty paragraph, so that the text body is not left without contents.
    if (doc.blocks.empty())
        writeOdfParagraph(xml, QString());
    blockProgress.finish();
    xml.writeEndElement(); // text
    xml.writeEndElement(); // body
    xml.writeEndElement(); // document-content
    xml.writeEndDocument();
    // The page's size, margins and running texts travel in styles.xml, which is built from the
    // same FlowDocument and so shares the margins that the indents in content.xml count from.
    return odfPackage(odtMime, {{"content.xml", content}, {"styles.xml", odtPageStyles(doc)}});
}

} // namespace report::detail
