/*
 * Builds a prepared report by hand and, apart from it, the rows that a table export of that report
 * should give. Both makeReport and expectedPages take their texts from the same small functions,
 * which depend only on the row or page number. Each has its own copy of the paging loop, so a
 * change to the paging or the order of rows in one has to be made in the other.
 */
#include "samplereport.h"

namespace sample {

using report::BandKind;
using report::PreparedItem;

namespace {

struct ColumnSpec
{
    double leftMm;
    double widthMm;
};
// Left edge and width in mm. The columns touch: 10 + 25 = 35, 35 + 45 = 80, 80 + 30 = 110, and the
// last ends at 170, which matches the 160 mm wide title, rule and footer.
constexpr ColumnSpec columns[columnCount] = {{10, 25}, {35, 45}, {80, 30}, {110, 60}};
constexpr double rowHeightMm = 10.0;

} // namespace

QString title()
{
    return QStringLiteral("ОТЧЕТ ПО МОБИЛЬНЫМ КТ");
}

QStringList headerTexts()
{
    return {QStringLiteral("Номер"), QStringLiteral("Группа"), QStringLiteral("Госномер"),
            QStringLiteral("Примечание")};
}

QStringList dataTexts(int row)
{
    static const QStringList notes = {
        QStringLiteral("O'Brien"),      QStringLiteral("a;b"),
        QStringLiteral("say \"hi\""),   QStringLiteral("первая строка\nвторая строка"),
        QStringLiteral("Ёлка & <ель>"),
    };
    // Row 3 gives "1004", group 3 % 3 + 1 = 1, a plate number with 004 and the two-line note. The
    // five notes repeat, so row 5 has the note of row 0 again.
    return {QString::number(1001 + row), QStringLiteral("Группа «Север» №%1").arg(row % 3 + 1),
            QStringLiteral("А%1ВС 77").arg(row + 1, 3, 10, QLatin1Char('0')),
            notes.at(row % notes.size())};
}

QString footerText(int page)
{
    return QStringLiteral("Страница %1").arg(page);
}

PreparedItem textItem(const QRectF& rectMm, const QString& text, BandKind band, int instance)
{
    PreparedItem item;
    item.kind = PreparedItem::Kind::Text;
    item.rectMm = rectMm;
    item.text = text;
    item.band = band;
    item.bandInstance = instance;
    return item;
}

report::PreparedReport makeReport(int rows, int rowsPerPage)
{
    report::PreparedReport result;
    // Numbers the printed bands across all pages. Items that share a number belong to one band,
    // which is how the cells of a row are held together.
    int instance = 0;
    int row = 0;
    int pageNumber = 0;
    // The body runs before the test, so a report with no rows still gets one page with title,
    // header and footer.
    do {
        report::PreparedPage page;
        ++pageNumber;
        double y = 10.0;
        if (pageNumber == 1) {
            PreparedItem t =
                textItem(QRectF(10, y, 160, 12), title(), BandKind::ReportTitle, instance++);
            t.font.bold = true;
            t.alignment = Qt::AlignHCenter | Qt::AlignVCenter;
            page.items.push_back(t);
            y += 14;
        }
        // Taken once before the loop, so the four cells and the rule below them share one
        // instance.
        const int headerInstance = instance++;
        for (int c = 0; c < columnCount; ++c) {
            PreparedItem h = textItem(QRectF(columns[c].leftMm, y, columns[c].widthMm, 8),
                                      headerTexts().at(c), BandKind::ColumnHeader, headerInstance);
            h.font.bold = true;
            h.frame.bottom = true;
            page.items.push_back(h);
        }
        // A rule under the header: not text, so not a row.
        PreparedItem rule;
        rule.kind = PreparedItem::Kind::Line;
        rule.rectMm = QRectF(10, y + 8, 160, 0);
        rule.band = BandKind::ColumnHeader;
        rule.bandInstance = headerInstance;
        page.items.push_back(rule);
        // 8 mm of header and a 1 mm gap. Data starts at 10 + 14 + 9 = 33 mm on the first page and
        // at 19 mm on the others.
        y += 9;
        // k starts anew on each page while row runs on, so 7 rows at 3 a page give pages of 3, 3
        // and 1.
        for (int k = 0; k < rowsPerPage && row < rows; ++k, ++row) {
            const int dataInstance = instance++;
            const QStringList texts = dataTexts(row);
            for (int c = 0; c < columnCount; ++c) {
                PreparedItem d =
                    textItem(QRectF(columns[c].leftMm, y, columns[c].widthMm, rowHeightMm),
                             texts.at(c), BandKind::MasterData, dataInstance);
                // Only the note column wraps, the one whose texts hold a line break.
                d.wordWrap = c == columnCount - 1;
                if (c == 0)
                    d.alignment = Qt::AlignRight | Qt::AlignVCenter;
                page.items.push_back(d);
            }
            y += rowHeightMm;
        }
        page.items.push_back(textItem(QRectF(10, 280, 160, 6), footerText(pageNumber),
                                      BandKind::PageFooter, instance++));
        result.pages.push_back(std::move(page));
    } while (row < rows);
    return result;
}

std::vector<std::vector<QStringList>> expectedPages(int rows, int rowsPerPage)
{
    std::vector<std::vector<QStringList>> pages;
    const auto padded = [](const QString& text) {
        QStringList r{text};
        while (r.size() < columnCount)
            r << QString();
        return r;
    };
    int row = 0;
    do {
        std::vector<QStringList> page;
        if (pages.empty())
            page.push_back(padded(title()));
        page.push_back(headerTexts());
        for (int k = 0; k < rowsPerPage && row < rows; ++k, ++row)
            page.push_back(dataTexts(row));
        // The page is not in the list yet, so its number is the current size plus one.
        page.push_back(padded(footerText(static_cast<int>(pages.size()) + 1)));
        pages.push_back(std::move(page));
    } while (row < rows);
    return pages;
}

} // namespace sample
