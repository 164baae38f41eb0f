/*
 * Lays a template out into pages and checks it for faults. Layout walks the data sections row by
 * row, renders a band into items placed relative to its own top, then moves them to the running
 * height m_y on the last page. The row cursor and page number inside m_context are shared state:
 * they must be set before a band is rendered, because its expressions read them at that moment. A
 * page break may come in the middle of a row, so page headers and footers move the cursor under a
 * guard. Report::prepareReport() drives it all, with a second layout when a text needs the page
 * count.
 */
#include "reportengine.h"

#include "objectrenderers.h"
#include "objects/objectkinds.h"
#include "reportcontext.h"
#include "templatefile.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

// The layout of a report into pages: bands in the flow, page breaks, headers and
// footers. What expressions read is in reportcontext.h, how each kind of object becomes
// prepared items in objects/objectkinds.h.
namespace report {

namespace {

// The cuts an object of the band allows across pages, and the span they rule.
struct CutRule
{
    // Same coordinates as the band's items. Strictly between top and bottom a cut needs a matching
    // entry in cuts; at the edges it is free.
    double topMm = 0;
    double bottomMm = 0;
    std::vector<ObjectCut> cuts;
};

// A band after its expressions were evaluated; heightMm can exceed the height in the template.
struct RenderedBand
{
    double heightMm = 0;
    std::vector<PreparedItem> items; // y relative to the band's top
    std::vector<CutRule> rules;
};

// Where a band is cut: the first part ends at atMm, the rest starts at resumeMm and gets the
// repeated items above it. atMm 0: no cut.
struct BandCut
{
    // Both positions are measured from the top of the band before the cut.
    double atMm = 0;
    double resumeMm = 0;
    std::vector<PreparedItem> repeat;
    double repeatHeightMm = 0;
};

// Good for one pass: run() moves the finished report out, so another pass needs a new Layout.
class Layout
{
public:
    Layout(const ReportTemplate& templ, const std::vector<const DataSet*>& dataSets,
           const Report::ValueHandler& handler, int totalPages)
        : m_templ(templ), m_context(templ, dataSets, handler, totalPages)
    {
    }

    PreparedReport run()
    {
        const PageSettings& page = m_templ.page;
        m_pageWidth = page.layoutWidthMm();
        m_pageHeight = page.layoutHeightMm();
        m_footerReserve = 0;
        // Taken from the template heights, since bottomLimit() is needed before any footer is
        // rendered.
        for (const Band* band : bandsOf(BandKind::PageFooter))
            m_footerReserve += band->heightMm;

        // Must come first: place() writes to the last page, so one has to exist.
        startPage();
        for (Section& section : m_context.sections())
            runSection(section);
        const auto& sections = m_context.sections();
        // runSection() leaves the cursor empty. The summary reads the last row of the first
        // section; with no rows, 0 - 1 gives row -1.
        cursor().section = sections.empty() ? nullptr : &sections.front();
        cursor().row = cursor().section ? cursor().section->rowCount() - 1 : -1;
        // After the section is chosen, because the whole scope follows the cursor's section.
        m_context.setWholeScope();
        for (const Band* band : bandsOf(BandKind::ReportSummary))
            emitBand(*band);
        // newPage() closes the earlier pages; the last one gets its footers here.
        endPage();
        m_report.title = reportTitle();
        return std::move(m_report);
    }

private:
    RowCursor& cursor() { return m_context.cursor(); }

    // Joins the title band's texts on the first page in reading order, or falls back to the
    // template's name. It reads m_report, so it must run before the report is moved out.
    QString reportTitle() const
    {
        std::vector<const PreparedItem*> texts;
        for (const PreparedItem& item : m_report.pages.front().items)
            if (item.band == BandKind::ReportTitle && item.kind == PreparedItem::Kind::Text &&
                !item.text.trimmed().isEmpty())
                texts.push_back(&item);
        // Tops are compared exactly: a text at 10.0 comes before one at 10.1, even if it stands
        // further right. Texts at the same position keep their item order.
        std::stable_sort(texts.begin(), texts.end(), [](const auto* a, const auto* b) {
            return a->rectMm.top() < b->rectMm.top() ||
                   (a->rectMm.top() == b->rectMm.top() && a->rectMm.left() < b->rectMm.left());
        });
        QStringList parts;
        for (const PreparedItem* item : texts)
            parts << item->text.simplified();
        return parts.isEmpty() ? m_templ.name : parts.join(QLatin1Char(' '));
    }

    // In template order. The pointers lead into m_templ.bands, so the template must not change
    // during the layout.
    std::vector<const Band*> bandsOf(BandKind kind) const
    {
        std::vector<const Band*> bands;
        for (const Band& band : m_templ.bands)
            if (band.kind == kind)
                bands.push_back(&band);
        return bands;
    }

    // Evaluates the band at the current cursor without touching pages or m_y, so emitBand() can
    // throw the result away and render again.
    RenderedBand render(const Band& band)
    {
        RenderedBand out;
        out.heightMm = band.heightMm;
        // The items one object produced, held as indices because out.items may reallocate while
        // later objects add theirs.
        struct Placed
        {
            std::size_t first;
            std::size_t count;
            const ReportObject* object;
        };
        std::vector<Placed> placed;
        for (const ReportObject& object : band.objects) {
            const ObjectKindInfo& kind = kindInfo(object);
            const std::size_t first = out.items.size();
            std::vector<ObjectCut> cuts;
            const double height = kind.render(object, m_context, out.items, cuts);
            if (kind.exportGrid != PreparedItem::GridKind::None) {
                const int grid = nextGridNumber();
                for (std::size_t i = first; i < out.items.size(); ++i) {
                    out.items[i].gridKind = kind.exportGrid;
                    out.items[i].grid = grid;
                }
                // Items repeated at a cut carry the grid number of their object, so that they
                // belong to the same grid as its other items.
                for (ObjectCut& cut : cuts) {
                    for (PreparedItem& item : cut.repeat) {
                        item.gridKind = kind.exportGrid;
                        item.grid = grid;
                    }
                }
            }
            if (!cuts.empty() && first < out.items.size()) {
                // Starts with the first item's span and widens it to cover all items of the
                // object.
                CutRule rule{out.items[first].rectMm.top(), out.items[first].rectMm.bottom(),
                             std::move(cuts)};
                for (std::size_t i = first; i < out.items.size(); ++i) {
                    rule.topMm = std::min(rule.topMm, out.items[i].rectMm.top());
                    rule.bottomMm = std::max(rule.bottomMm, out.items[i].rectMm.bottom());
                }
                out.rules.push_back(std::move(rule));
            }
            // The band grows with its lowest object: with 10 mm in the template and an object at 4
            // mm that rendered 9 mm high, it becomes 13 mm.
            out.heightMm = std::max(out.heightMm, object.rectMm.top() + height);
            placed.push_back({first, out.items.size() - first, &object});
        }
        // A second pass, since the final height is known only after every object has been
        // rendered. The max() lets an item grow but not shrink.
        for (const Placed& p : placed) {
            if (!p.object->stretch || !kindInfo(*p.object).followsBandBottom)
                continue;
            for (std::size_t i = p.first; i < p.first + p.count; ++i) {
                QRectF& r = out.items[i].rectMm;
                r.setBottom(std::max(r.bottom(), out.heightMm));
            }
        }
        return out;
    }

    // Turns band coordinates into page coordinates and uses up one instance number per call, even
    // for a band without items. It does not advance m_y; that is left to the caller.
    void place(RenderedBand out, BandKind kind, double y)
    {
        const int instance = m_bandInstance++;
        for (PreparedItem& item : out.items) {
            item.rectMm.translate(m_templ.page.leftMm, y);
            item.band = kind;
            item.bandInstance = instance;
            item.repeatedBand = item.repeatedBand || m_repeating;
            m_report.pages.back().items.push_back(std::move(item));
        }
    }

    // The lowest y the flow may reach: a 297 mm page with a 10 mm margin and 15 mm of footers
    // gives 272.
    double bottomLimit() const { return m_pageHeight - m_templ.page.bottomMm - m_footerReserve; }

    // Places without testing for a page break. startPage() relies on that: emitBand() could call
    // it again from within itself.
    void placeFlow(const Band& band)
    {
        RenderedBand out = render(band);
        const double height = out.heightMm;
        place(std::move(out), band.kind, m_y);
        m_y += height;
    }

    // Opens a page and prints what stands above the flow. The page is added first, as both place()
    // and the page number depend on it.
    void startPage()
    {
        PreparedPage page;
        page.widthMm = m_pageWidth;
        page.heightMm = m_pageHeight;
        m_report.pages.push_back(std::move(page));
        m_pageNumber = int(m_report.pages.size());
        m_context.setPageNumber(m_pageNumber);
        m_y = m_templ.page.topMm;

        // A break can happen while a row is being printed; the caller's row and scope must be back
        // when this returns.
        const RowCursorGuard guard(m_context);
        if (m_pageNumber == 1) {
            // The report title reads the first row.
            const RowCursorGuard titleGuard(m_context);
            const auto& sections = m_context.sections();
            cursor().section = sections.empty() ? nullptr : &sections.front();
            cursor().row = cursor().section && cursor().section->rowCount() > 0 ? 0 : -1;
            m_context.setWholeScope();
            for (const Band* band : bandsOf(BandKind::ReportTitle))
                placeFlow(*band);
        }
        m_context.setWholeScope();
        for (const Band* band : bandsOf(BandKind::PageHeader))
            placeFlow(*band);
        // Set only while the rows of a section run, so a page opened for anything else gets no
        // column headers here.
        if (m_inData) {
            for (const Band* band : bandsOf(BandKind::ColumnHeader))
                placeFlow(*band);
            repeatOpenGroupHeaders();
        }
        // emitBand() compares m_y with this to tell whether anything has been placed in the flow
        // of this page yet.
        m_flowTop = m_y;
    }

    // The headers of the groups the current row belongs to that ask to be repeated,
    // outermost first; each with its own group as aggregate scope.
    void repeatOpenGroupHeaders()
    {
        const Section* section = cursor().section;
        const int row = cursor().row;
        if (!section || row < 0)
            return;
        // Only levels already printed for this row count. A break just before the header of level
        // 1 repeats level 0 alone, as level 1 is about to be printed anyway.
        for (std::size_t level = 0; level < m_openGroupLevels; ++level) {
            const Band* header = section->headers[level];
            if (!header->repeatOnNewPage)
                continue;
            // The whole group, not just its remaining rows: at row 7 of a group holding rows 5 to
            // 8, the scope is [5, 9).
            cursor().scope = {section, section->groupStartRow(level, row),
                              section->groupEnd[level][std::size_t(row)]};
            m_repeating = true;
            placeFlow(*header);
            m_repeating = false;
        }
    }

    // Renders all footers before placing any, because their total height decides where the first
    // one starts. Their fields read the cursor's row at the break, which is the row of the band
    // that did not fit.
    void endPage()
    {
        const RowCursorGuard guard(m_context);
        m_context.setWholeScope();
        std::vector<std::pair<const Band*, RenderedBand>> footers;
        double total = 0;
        for (const Band* band : bandsOf(BandKind::PageFooter)) {
            footers.emplace_back(band, render(*band));
            total += footers.back().second.heightMm;
        }
        double y = m_pageHeight - m_templ.page.bottomMm - total;
        for (auto& [band, out] : footers) {
            const double height = out.heightMm;
            place(std::move(out), band->kind, y);
            y += height;
        }
    }

    void newPage()
    {
        // The footers need the old page as the last one and its page number, so they go before
        // startPage() changes both.
        endPage();
        startPage();
    }

    // Where a band's first part went: page (from 0), top on it and band instance.
    struct BandStart
    {
        int page = 0;
        double yMm = 0;
        int instance = 0;
    };

    // Places a band in the flow, on a new page when it (with the bands it must stay
    // with) does not fit. A band taller than a whole page (a long cross-tab) continues
    // on the next pages, cut between its items where its objects allow it; what an object
    // repeats at a cut (a table's header row) is placed above the rest as a band instance of
    // its own, marked as repeated.
    BandStart emitBand(const Band& band, double keepWithNextMm = 0)
    {
        constexpr double kEpsilon = 1e-6;
        RenderedBand out = render(band);
        // With the limit at 272, a 15 mm band at 250 would fit, but with 10 mm to keep with it the
        // sum is 275 and it moves. On a page whose flow is still empty moving gains nothing, so
        // the band stays and is cut below if need be.
        if (m_y + out.heightMm + keepWithNextMm > bottomLimit() + kEpsilon &&
            m_y > m_flowTop + kEpsilon) {
            newPage();
            // Rendered again because its expressions may read the page number, which has just
            // changed.
            out = render(band);
        }
        // Taken after a possible break and before anything is placed, so m_bandInstance is the
        // number the first part will get.
        const BandStart start{int(m_report.pages.size()) - 1, m_y, m_bandInstance};
        std::vector<PreparedItem> repeat; // above the part placed next
        // Leaves m_y alone: the rest of the band was shifted to leave room for these items at its
        // top, and its height includes them.
        const auto placeRepeated = [&] {
            if (repeat.empty())
                return;
            RenderedBand repeated;
            repeated.items = std::move(repeat);
            // A moved-from vector has no guaranteed content; clearing it makes the empty() test
            // above reliable.
            repeat.clear();
            m_repeating = true;
            place(std::move(repeated), band.kind, m_y);
            m_repeating = false;
        };
        // One round per page. When no cut is possible the loop ends and the remainder is placed
        // whole, past the limit, rather than dropped.
        while (m_y + out.heightMm > bottomLimit() + kEpsilon) {
            BandCut cut = cutPosition(out, bottomLimit() - m_y);
            if (cut.atMm <= kEpsilon)
                break;
            // With a cut at 100, resuming at 102 and 8 mm of repeated items, the shift is -94: an
            // item at 102 lands at 8, right under them, and a height of 250 becomes 156.
            const double shift = cut.repeatHeightMm - cut.resumeMm;
            RenderedBand head;
            RenderedBand tail;
            head.heightMm = cut.atMm;
            tail.heightMm = out.heightMm + shift;
            for (PreparedItem& item : out.items) {
                if (item.rectMm.top() < cut.atMm - kEpsilon) {
                    head.items.push_back(std::move(item));
                } else {
                    item.rectMm.translate(0, shift);
                    tail.items.push_back(std::move(item));
                }
            }
            for (CutRule& rule : out.rules) {
                CutRule rest;
                // An object that the cut goes through now starts at the top of the rest, so its
                // span covers the repeated items too.
                rest.topMm = rule.topMm < cut.atMm - kEpsilon ? 0 : rule.topMm + shift;
                rest.bottomMm = rule.bottomMm + shift;
                for (ObjectCut& objectCut : rule.cuts) {
                    // Cuts at or above this one are used up; the later ones move along with the
                    // items.
                    if (objectCut.atMm <= cut.atMm + kEpsilon)
                        continue;
                    objectCut.atMm += shift;
                    objectCut.resumeMm += shift;
                    rest.cuts.push_back(std::move(objectCut));
                }
                if (rest.bottomMm > kEpsilon)
                    tail.rules.push_back(std::move(rest));
            }
            // Items repeated from the previous cut belong on this page, so they are placed before
            // newPage() moves on.
            placeRepeated();
            place(std::move(head), band.kind, m_y);
            newPage();
            // The rest is not rendered again: its texts keep the values read on the page where the
            // band began.
            out = std::move(tail);
            repeat = std::move(cut.repeat);
        }
        placeRepeated();
        const double height = out.heightMm;
        place(std::move(out), band.kind, m_y);
        m_y += height;
        return start;
    }

    // An outline entry for a group header placed at start: its texts joined by blanks.
    void addOutlineEntry(const BandStart& start, int level)
    {
        // Looks only at the page where the band started, so a header cut across pages gives the
        // texts of its first part. Without any text there is no entry.
        QStringList texts;
        for (const PreparedItem& item : m_report.pages[std::size_t(start.page)].items)
            if (item.bandInstance == start.instance && item.kind == PreparedItem::Kind::Text &&
                !item.text.trimmed().isEmpty())
                texts << item.text.simplified();
        if (!texts.isEmpty())
            m_report.outline.push_back(
                {texts.join(QLatin1Char(' ')), start.page, start.yMm, level});
    }

    // The lowest position within room where no item is cut in two and every object whose
    // span it crosses allows a cut; a cut that parts a row from its header or total only when
    // no other fits. atMm 0 if there is none.
    static BandCut cutPosition(const RenderedBand& out, double room)
    {
        constexpr double kEpsilon = 1e-6;
        // Preferred cuts win even when they lie higher: with 100 mm of room, a preferred cut at 60
        // is taken over another at 95, which only the second pass accepts.
        for (const bool preferredOnly : {true, false}) {
            double best = 0;
            std::vector<const ObjectCut*> bestCuts;
            // Keeps y if it is lower on the page than the best so far and passes every test, so
            // the order of the candidates does not matter.
            auto consider = [&](double y) {
                if (y <= best || y > room + kEpsilon)
                    return;
                for (const PreparedItem& item : out.items)
                    if (item.rectMm.top() < y - kEpsilon && item.rectMm.bottom() > y + kEpsilon)
                        return;
                std::vector<const ObjectCut*> matched;
                for (const CutRule& rule : out.rules) {
                    // At or outside the edges of a span the object is not parted, so its rule has
                    // no say.
                    if (y <= rule.topMm + kEpsilon || y >= rule.bottomMm - kEpsilon)
                        continue;
                    const auto allowed =
                        std::find_if(rule.cuts.begin(), rule.cuts.end(), [&](const ObjectCut& cut) {
                            return std::abs(cut.atMm - y) <= kEpsilon &&
                                   (cut.preferred || !preferredOnly);
                        });
                    if (allowed == rule.cuts.end())
                        return;
                    // Points into out.rules, which stays unchanged until the repeated items are
                    // copied below.
                    matched.push_back(&*allowed);
                }
                best = y;
                bestCuts = std::move(matched);
            };
            // Only item edges and the declared cuts are tried as positions.
            for (const PreparedItem& item : out.items) {
                consider(item.rectMm.top());
                consider(item.rectMm.bottom());
            }
            for (const CutRule& rule : out.rules)
                for (const ObjectCut& cut : rule.cuts)
                    consider(cut.atMm);
            if (best <= kEpsilon)
                continue;

            BandCut cut{best, best, {}, 0};
            for (const ObjectCut* objectCut : bestCuts) {
                // Several objects may be cut at the same height. Side by side, repeated headers of
                // 6 and 8 mm reserve 8, so the rest starts below both.
                cut.resumeMm = std::max(cut.resumeMm, objectCut->resumeMm);
                cut.repeat.insert(cut.repeat.end(), objectCut->repeat.begin(),
                                  objectCut->repeat.end());
                cut.repeatHeightMm = std::max(cut.repeatHeightMm, objectCut->repeatHeightMm);
            }
            // A gap is left out only where no other item starts in it.
            for (const PreparedItem& item : out.items)
                if (item.rectMm.top() >= best - kEpsilon)
                    cut.resumeMm = std::min(cut.resumeMm, item.rectMm.top());
            return cut;
        }
        return {};
    }

    // Prints one section: column headers, then for each row the headers of groups starting there,
    // the data band and the footers of groups ending there. The scope is set anew before each of
    // these bands, since their aggregates cover different rows.
    void runSection(Section& section)
    {
        const int rows = section.rowCount();
        if (rows == 0) {
            // An empty table still shows its column header, so that it keeps its shape.
            cursor() = {&section, -1, {&section, 0, 0}};
            for (const Band* band : bandsOf(BandKind::ColumnHeader))
                emitBand(*band);
            return;
        }
        cursor() = {&section, 0, {&section, 0, rows}};
        m_context.setLine(0);
        const std::size_t levels = section.headers.size();

        // Template heights of the data band and all group headers. Only the last column header
        // keeps this much with it, so that it does not end a page with no row below.
        double firstRowHeight = section.data->heightMm;
        for (const Band* header : section.headers)
            firstRowHeight += header->heightMm;
        const auto columnHeaders = bandsOf(BandKind::ColumnHeader);
        for (std::size_t i = 0; i < columnHeaders.size(); ++i)
            emitBand(*columnHeaders[i], i + 1 == columnHeaders.size() ? firstRowHeight : 0);
        // Only now, so that a break among the column headers above does not print them twice.
        m_inData = true;

        for (int row = 0; row < rows; ++row) {
            cursor().row = row;
            for (std::size_t level = 0; level < levels; ++level) {
                if (!section.groupStart[level][std::size_t(row)])
                    continue;
                m_context.setLine(0);
                cursor().scope = {&section, row, section.groupEnd[level][std::size_t(row)]};
                // Room for the inner headers and one row: with headers of 10 and 7 mm and a data
                // band of 5, the outer header keeps 12 and the inner one 5.
                double keep = section.data->heightMm;
                for (std::size_t inner = level + 1; inner < levels; ++inner)
                    keep += section.headers[inner]->heightMm;
                m_openGroupLevels = level; // a break before this header repeats the outer ones only
                addOutlineEntry(emitBand(*section.headers[level], keep), int(level));
            }
            m_openGroupLevels = levels;
            m_context.setLine(section.lineNumbers[std::size_t(row)]);
            // The data band sees its innermost group, or all rows without groups. The header and
            // footer loops leave other scopes behind, so it is set for every row.
            cursor().scope = levels == 0 ? Scope{&section, 0, rows}
                                         : Scope{&section, section.groupStartRow(levels - 1, row),
                                                 section.groupEnd[levels - 1][std::size_t(row)]};
            emitBand(*section.data);
            // Inner groups close before outer ones. The test runs before the decrement, so the
            // unsigned level does not wrap below 0 inside the loop.
            for (std::size_t level = levels; level-- > 0;) {
                const int end = section.groupEnd[level][std::size_t(row)];
                // A group [5, 9) prints its footer at row 8, where its end equals row + 1.
                if (end != row + 1 || !section.footers[level])
                    continue;
                cursor().scope = {&section, section.groupStartRow(level, row), end};
                emitBand(*section.footers[level]);
            }
        }
        // Later pages, such as one opened by the summary, must not repeat this section's headers.
        m_inData = false;
        m_openGroupLevels = 0;
        cursor().section = nullptr;
        cursor().row = -1;
    }

    const ReportTemplate& m_templ;
    ReportContext m_context;
    bool m_inData = false;
    // Group levels whose headers are printed for the current row.
    std::size_t m_openGroupLevels = 0;
    bool m_repeating = false; // placing a group header again on a new page

    PreparedReport m_report;
    int m_pageNumber = 0;
    // Runs on over the whole report and does not restart per page.
    int m_bandInstance = 0;
    double m_pageWidth = 0;
    double m_pageHeight = 0;
    double m_footerReserve = 0;
    // Measured from the top edge of the page, margin included.
    double m_y = 0;
    double m_flowTop = 0;
};

// An expression attribute that is set but cannot be read.
void checkExpression(const QString& text, const QString& where, std::vector<TemplateFault>& faults)
{
    const QString expression = ReportContext::attributeExpression(text);
    if (expression.isEmpty())
        return;
    // Parsed here rather than with parsedExpression(), which returns nullopt for empty and invalid
    // alike and gives no message.
    const expr::ParseResult parsed = expr::parse(expression);
    if (parsed.error)
        faults.push_back(
            {where,
             QStringLiteral("выражение \"%1\" не читается: %2").arg(text, parsed.error->message)});
}

// Collects faults without stopping at the first, in template order. Data sets are looked up
// without regard to case if no exact match exists.
std::vector<TemplateFault> checkTemplate(const ReportTemplate& templ,
                                         const std::vector<const DataSet*>& dataSets)
{
    std::vector<TemplateFault> faults;
    for (const Band& band : templ.bands) {
        if (band.kind == BandKind::MasterData && !findDataSet(dataSets, band.dataSet))
            faults.push_back(
                {band.name, QStringLiteral("нет набора данных \"%1\"").arg(band.dataSet)});
        if (band.kind == BandKind::GroupHeader)
            checkExpression(band.condition, band.name, faults);
        for (const ReportObject& object : band.objects)
            for (const QString& expression : kindInfo(object).checkedExpressions(object))
                checkExpression(expression, object.name, faults);
    }
    return faults;
}

// A plain text search that ignores case. A match outside an expression only costs a second layout.
bool mentionsTotalPages(const ReportTemplate& templ)
{
    for (const Band& band : templ.bands)
        for (const ReportObject& object : band.objects)
            if (kindInfo(object).printedText(object).contains(QLatin1String("TotalPages#"),
                                                              Qt::CaseInsensitive))
                return true;
    return false;
}

} // namespace

void Report::setValueHandler(ValueHandler handler)
{
    m_valueHandler = std::move(handler);
}

// Null is ignored. Only the pointer is kept, so the data set must live until the report has been
// prepared.
void Report::addDataSet(const DataSet* dataSet)
{
    if (dataSet)
        m_dataSets.push_back(dataSet);
}

void Report::clearDataSets()
{
    m_dataSets.clear();
}

bool Report::loadFromFile(const QString& path)
{
    // Reset before the check, so a missing file leaves an empty template and not the previous one.
    m_template = ReportTemplate();
    if (!QFileInfo::exists(path))
        return false;
    m_template = loadTemplate(path);
    return true;
}

// One line per fault; empty when there are none.
QString PrepareResult::message() const
{
    QStringList lines;
    for (const TemplateFault& fault : faults)
        lines << QStringLiteral("%1: %2").arg(fault.where, fault.message);
    return lines.join(QLatin1Char('\n'));
}

// The page count is known only after a layout, so the first pass runs with 0 and, if a text prints
// the count, a second one runs with the number found, say 12. Expressions are then evaluated
// twice, which a value handler that keeps state must allow for.
PrepareResult Report::prepareReport()
{
    m_prepared = Layout(m_template, m_dataSets, m_valueHandler, 0).run();
    if (mentionsTotalPages(m_template)) {
        const int totalPages = int(m_prepared.pages.size());
        m_prepared = Layout(m_template, m_dataSets, m_valueHandler, totalPages).run();
    }
    // Set after the layouts, since each of them replaces m_prepared as a whole.
    m_prepared.properties = m_properties;
    m_prepared.dataSheet = m_dataSheet;
    // Faults are reported beside the prepared pages and do not prevent them.
    return {checkTemplate(m_template, m_dataSets)};
}

} // namespace report
