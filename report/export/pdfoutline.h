#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// Bookmarks (the document outline) for a finished PDF, added as an incremental update: the
// file's bytes stay as they are and the outline's objects, a new version of the catalog, a
// cross-reference section and a trailer pointing back at the old one follow them.
namespace report::pdf {

struct OutlineItem
{
    QString title;
    int page = 0;     // from 0, in the order of the page tree
    double topPt = 0; // the place shown at the window's top: points up from the page's bottom
    int level = 0;    // 0 outermost; an item nests under the nearest earlier one of a lower level
};

// The PDF with the outline appended, opening with the outline shown. nullopt when there are no
// items or the file is not laid out as expected (a cross-reference stream, a page tree of more
// than one level, a catalog that has an outline already, an item's page beyond the last): the
// caller then keeps the file as it is.
std::optional<QByteArray> withOutline(const QByteArray& pdf, const std::vector<OutlineItem>& items);

} // namespace report::pdf
