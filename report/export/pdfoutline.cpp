/*
 * Adds bookmarks to a finished PDF by an incremental update: the given bytes stay unchanged, and
 * new objects, a replaced catalog, a short cross-reference table and a trailer are appended.
 * withOutline first follows the existing tables to the catalog and its pages, then derives a tree
 * from the items' levels, and last writes the objects. Offsets are taken from the length of the
 * output so far, so the order of writing matters. When the input does not have the expected form
 * the answer is nullopt, and the caller can go on with the bytes it has.
 */
#include "pdfoutline.h"

#include <QRegularExpression>
#include <algorithm>
#include <map>

// Only what the update needs is read: the last cross-reference table (and those before it,
// through /Prev), the trailer's /Size and /Root, the catalog and the page tree's /Kids. Any
// other layout is refused rather than guessed at.
namespace report::pdf {

namespace {

struct ObjectRef
{
    qint64 number = 0;
    int generation = 0;
};

// The six white-space characters of PDF syntax. The C library's isspace would miss the zero byte
// and accept a vertical tab.
bool isPdfSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

// The dictionary starting at `from` ("<<"), up to and with its closing ">>"; empty when it is
// not closed. Strings and nested dictionaries are stepped over.
QByteArray dictionaryAt(const QByteArray& pdf, qsizetype from)
{
    // A negative position is accepted, so the result of a failed indexOf can be passed straight
    // in.
    if (from < 0 || !pdf.mid(from, 2).startsWith("<<"))
        return {};
    int depth = 0;
    for (qsizetype i = from; i < pdf.size(); ++i) {
        const char c = pdf[i];
        // Parentheses may nest in a string and a backslash hides the next character, so a ">>"
        // within "(a \) >> b)" does not close the dictionary.
        if (c == '(') {
            int parens = 1;
            for (++i; i < pdf.size() && parens > 0; ++i) {
                if (pdf[i] == '\\')
                    ++i;
                else if (pdf[i] == '(')
                    ++parens;
                else if (pdf[i] == ')')
                    --parens;
            }
            // The inner loop stops one past the closing parenthesis; the outer loop's own step
            // must land there, not beyond it.
            --i;
        } else if (c == '<' && i + 1 < pdf.size() && pdf[i + 1] == '<') {
            ++depth;
            ++i;
        } else if (c == '>' && i + 1 < pdf.size() && pdf[i + 1] == '>') {
            --depth;
            // Both characters of the pair are consumed, so ">>>>" closes two levels and not three.
            ++i;
            if (depth == 0)
                return pdf.mid(from, i + 1 - from);
        } else if (c == '<') {
            // A hexadecimal string. In "<41>>>" the first ">" ends the string and the other two
            // close the dictionary.
            const qsizetype end = pdf.indexOf('>', i);
            if (end < 0)
                return {};
            i = end;
        }
    }
    return {};
}

// The unsigned integer after `at` and blanks; `at` moves past it.
std::optional<qint64> readInteger(const QByteArray& pdf, qsizetype& at)
{
    while (at < pdf.size() && isPdfSpace(pdf[at]))
        ++at;
    qsizetype end = at;
    while (end < pdf.size() && pdf[end] >= '0' && pdf[end] <= '9')
        ++end;
    // At most 15 digits, so the value fits a qint64 without overflow. On failure only the blanks
    // have been passed.
    if (end == at || end - at > 15)
        return std::nullopt;
    const qint64 value = pdf.mid(at, end - at).toLongLong();
    at = end;
    return value;
}

// Finds "/Root 12 0 R" as number 12, generation 0. The key goes into the pattern unescaped, so it
// must consist of plain letters. Latin-1 maps each byte to one character, so binary bytes do no
// harm.
std::optional<ObjectRef> referenceIn(const QByteArray& dict, const char* key)
{
    static const QString pattern = QStringLiteral("/%1\\s+(\\d+)\\s+(\\d+)\\s+R\\b");
    const QRegularExpression re(pattern.arg(QLatin1String(key)));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(dict));
    if (!m.hasMatch())
        return std::nullopt;
    return ObjectRef{m.captured(1).toLongLong(), m.captured(2).toInt()};
}

// The cross-reference tables from the last one back through /Prev: object number to offset
// (the newest entry wins), and the last trailer's dictionary.
struct CrossReference
{
    std::map<qint64, qint64> offsets; // objects in use only
    QByteArray trailer;
    // Becomes /Prev in the new trailer.
    qint64 lastOffset = 0;
};

std::optional<CrossReference> readCrossReference(const QByteArray& pdf)
{
    // Each update appends its own startxref, so the last one is in force.
    const qsizetype keyword = pdf.lastIndexOf("startxref");
    if (keyword < 0)
        return std::nullopt;
    qsizetype afterKeyword = keyword + 9;
    const std::optional<qint64> start = readInteger(pdf, afterKeyword);
    if (!start)
        return std::nullopt;
    CrossReference xref;
    xref.lastOffset = *start;
    std::optional<qint64> offset = start;
    std::map<qint64, qint64> seen; // tables read, against a /Prev loop
    while (offset) {
        // Refuses an offset outside the file, a table already read, and a chain of more than 65
        // tables.
        if (*offset < 0 || *offset >= pdf.size() || seen.count(*offset) || seen.size() > 64)
            return std::nullopt;
        seen[*offset] = 0;
        qsizetype at = *offset;
        if (!pdf.mid(at, 4).startsWith("xref")) // a cross-reference stream
            return std::nullopt;
        at += 4;
        while (true) {
            while (at < pdf.size() && isPdfSpace(pdf[at]))
                ++at;
            if (pdf.mid(at, 7).startsWith("trailer"))
                break;
            const std::optional<qint64> first = readInteger(pdf, at);
            // Both reads advance the position, so the order counts. An entry takes 20 bytes, so a
            // count above a twentieth of the file's size cannot be true.
            const std::optional<qint64> count = first ? readInteger(pdf, at) : std::nullopt;
            if (!count || *count > pdf.size() / 20)
                return std::nullopt;
            while (at < pdf.size() && isPdfSpace(pdf[at]))
                ++at;
            for (qint64 i = 0; i < *count; ++i, at += 20) {
                // Ten digits of offset, a blank, five of generation, a blank, then the letter at
                // index 17: "0000000017 00000 n". The line end after it may be cut short.
                const QByteArray entry = pdf.mid(at, 20);
                if (entry.size() < 18 || (entry[17] != 'n' && entry[17] != 'f'))
                    return std::nullopt;
                // Tables are read from newest to oldest, and try_emplace leaves an existing entry
                // alone. In a section starting at 5, the third entry is object 7.
                if (entry[17] == 'n')
                    xref.offsets.try_emplace(*first + i, entry.left(10).toLongLong());
            }
        }
        const QByteArray trailer = dictionaryAt(pdf, pdf.indexOf("<<", at));
        // /XRefStm means that some entries are in a stream, which is not read here.
        if (trailer.isEmpty() || trailer.contains("/XRefStm"))
            return std::nullopt;
        if (xref.trailer.isEmpty())
            xref.trailer = trailer;
        const QRegularExpression prev(QStringLiteral("/Prev\\s+(\\d+)"));
        const QRegularExpressionMatch m = prev.match(QString::fromLatin1(trailer));
        offset = m.hasMatch() ? std::optional<qint64>(m.captured(1).toLongLong()) : std::nullopt;
    }
    return xref;
}

// The dictionary of an object in use ("n g obj << ... >>"); empty when it is not one.
QByteArray objectDictionary(const QByteArray& pdf, const CrossReference& xref, ObjectRef ref)
{
    const auto it = xref.offsets.find(ref.number);
    if (it == xref.offsets.end() || it->second < 0 || it->second >= pdf.size())
        return {};
    const QByteArray head =
        QStringLiteral("%1 %2 obj").arg(ref.number).arg(ref.generation).toLatin1();
    // The header must stand exactly at the recorded offset, with the same number and generation,
    // so a wrong offset cannot pass for the object.
    if (!pdf.mid(it->second, head.size()).startsWith(head))
        return {};
    qsizetype at = it->second + head.size();
    while (at < pdf.size() && isPdfSpace(pdf[at]))
        ++at;
    return dictionaryAt(pdf, at);
}

bool hasType(const QByteArray& dict, const char* type)
{
    // The lookahead keeps "Page" from matching "/Type /Pages".
    const QRegularExpression re(
        QStringLiteral("/Type\\s*/%1(?![A-Za-z0-9])").arg(QLatin1String(type)));
    return re.match(QString::fromLatin1(dict)).hasMatch();
}

// A PDF text string: UTF-16BE with a byte order mark, as hexadecimal.
QByteArray textString(const QString& text)
{
    // Hexadecimal needs no escaping of parentheses or backslashes: "A" becomes <FEFF0041>.
    QByteArray out = "<FEFF";
    for (const char16_t unit : text.toStdU16String())
        out += QByteArray::number(unit, 16).rightJustified(4, '0').toUpper();
    return out + '>';
}

QByteArray number(double value)
{
    // Fixed notation, as PDF numbers allow no exponent: 770 is written as 770.00.
    return QByteArray::number(value, 'f', 2);
}

} // namespace

std::optional<QByteArray> withOutline(const QByteArray& pdf, const std::vector<OutlineItem>& items)
{
    if (items.empty())
        return std::nullopt;
    const std::optional<CrossReference> xref = readCrossReference(pdf);
    if (!xref)
        return std::nullopt;
    const std::optional<ObjectRef> root = referenceIn(xref->trailer, "Root");
    const QRegularExpression sizeKey(QStringLiteral("/Size\\s+(\\d+)"));
    const QRegularExpressionMatch sizeMatch = sizeKey.match(QString::fromLatin1(xref->trailer));
    if (!root || !sizeMatch.hasMatch())
        return std::nullopt;
    // One more than the highest object number, hence the first free one. The new objects are
    // numbered from here.
    const qint64 size = sizeMatch.captured(1).toLongLong();
    if (root->number <= 0 || root->number >= size)
        return std::nullopt;

    const QByteArray catalog = objectDictionary(pdf, *xref, *root);
    // A document that already has an outline is refused, not merged.
    if (catalog.isEmpty() || !hasType(catalog, "Catalog") || catalog.contains("/Outlines"))
        return std::nullopt;
    const std::optional<ObjectRef> pagesRef = referenceIn(catalog, "Pages");
    if (!pagesRef)
        return std::nullopt;
    const QByteArray pages = objectDictionary(pdf, *xref, *pagesRef);
    const QRegularExpression kidsKey(QStringLiteral("/Kids\\s*\\[([^\\]]*)\\]"));
    const QRegularExpressionMatch kidsMatch = kidsKey.match(QString::fromLatin1(pages));
    if (!hasType(pages, "Pages") || !kidsMatch.hasMatch())
        return std::nullopt;
    std::vector<ObjectRef> kids;
    const QRegularExpression refPattern(QStringLiteral("(\\d+)\\s+(\\d+)\\s+R"));
    for (auto it = refPattern.globalMatch(kidsMatch.captured(1)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const ObjectRef kid{m.captured(1).toLongLong(), m.captured(2).toInt()};
        // A nested page tree is refused, so an index into kids is the page's index.
        if (!hasType(objectDictionary(pdf, *xref, kid), "Page"))
            return std::nullopt;
        kids.push_back(kid);
    }
    for (const OutlineItem& item : items)
        if (item.page < 0 || std::size_t(item.page) >= kids.size())
            return std::nullopt;

    // The tree: each item's parent (-1: the outline's root) and children, from the levels.
    const std::size_t n = items.size();
    std::vector<int> parent(n, -1);
    std::vector<std::vector<int>> children(n + 1); // [n]: the root's
    std::vector<int> descendants(n, 0);
    std::vector<std::size_t> placeAmongSiblings(n, 0);
    std::vector<std::pair<int, int>> open; // (level, item) down the current branch
    for (std::size_t i = 0; i < n; ++i) {
        const int level = std::max(items[i].level, 0);
        // Levels 0, 1, 1, 0, 2 give parents -1, 0, 0, -1, 3: an entry at the same or a deeper
        // level is closed first, and a skipped level simply nests one step down.
        while (!open.empty() && open.back().first >= level)
            open.pop_back();
        parent[i] = open.empty() ? -1 : open.back().second;
        std::vector<int>& siblings = children[open.empty() ? n : std::size_t(parent[i])];
        placeAmongSiblings[i] = siblings.size();
        siblings.push_back(int(i));
        // Counts the item for each of its ancestors, not just its parent; in that example item 0
        // gets 2 and item 3 gets 1.
        for (int p = parent[i]; p >= 0; p = parent[std::size_t(p)])
            ++descendants[std::size_t(p)];
        open.emplace_back(level, int(i));
    }

    const qint64 rootNumber = size;
    // With size 20 the outline's root is object 20 and the items are 21, 22 and so on; parent -1
    // maps to the root.
    const auto objectOf = [&](int item) { return item < 0 ? rootNumber : size + 1 + item; };
    const auto ref = [](qint64 number) { return QByteArray::number(number) + " 0 R"; };

    QByteArray out = pdf;
    if (!out.endsWith('\n'))
        out += '\n';
    std::map<qint64, qint64> offsets;
    const auto beginObject = [&](qint64 number, int generation = 0) {
        // The offset is the length before the header is added, so call this directly before
        // writing the object's body.
        offsets[number] = out.size();
        out += QByteArray::number(number) + ' ' + QByteArray::number(generation) + " obj\n";
    };

    beginObject(rootNumber);
    // A positive /Count shows the entries opened, so it covers the items of every level. The list
    // of top entries is not empty, as the first item has no parent.
    out += "<< /Type /Outlines /First " + ref(objectOf(children[n].front())) + " /Last " +
           ref(objectOf(children[n].back())) + " /Count " + QByteArray::number(qint64(n)) +
           " >>\nendobj\n";
    for (std::size_t i = 0; i < n; ++i) {
        const OutlineItem& item = items[i];
        const std::vector<int>& siblings = children[parent[i] < 0 ? n : std::size_t(parent[i])];
        const auto place = siblings.begin() + std::ptrdiff_t(placeAmongSiblings[i]);
        const ObjectRef page = kids[std::size_t(item.page)];
        beginObject(objectOf(int(i)));
        out += "<< /Title " + textString(item.title) + "\n/Parent " + ref(objectOf(parent[i]));
        if (place != siblings.begin())
            out += " /Prev " + ref(objectOf(*(place - 1)));
        if (place + 1 != siblings.end())
            out += " /Next " + ref(objectOf(*(place + 1)));
        if (!children[i].empty())
            out += " /First " + ref(objectOf(children[i].front())) + " /Last " +
                   ref(objectOf(children[i].back())) + " /Count " +
                   QByteArray::number(descendants[i]);
        // Left edge 0, the given top, and null to keep the reader's current zoom.
        out += "\n/Dest [" + QByteArray::number(page.number) + ' ' +
               QByteArray::number(page.generation) + " R /XYZ 0 " + number(item.topPt) +
               " null] >>\nendobj\n";
    }

    // The catalog again, now with the outline, opened on it.
    QByteArray newCatalog = catalog.left(catalog.size() - 2);
    // The closing ">>" is cut off to add keys, and an old /PageMode is removed because a key may
    // not appear twice.
    newCatalog = QString::fromLatin1(newCatalog)
                     .remove(QRegularExpression(QStringLiteral("/PageMode\\s*/[A-Za-z]+")))
                     .toLatin1();
    // The same number and generation as before, so the new catalog replaces the old one and the
    // trailer's /Root stays valid.
    beginObject(root->number, root->generation);
    out += newCatalog + "\n/Outlines " + ref(rootNumber) + "\n/PageMode /UseOutlines\n>>\nendobj\n";

    const qint64 newSize = size + 1 + qint64(n);
    const qint64 xrefOffset = out.size();
    out += "xref\n";
    const auto entry = [](qint64 offset, int generation) {
        // Exactly 20 bytes with the blank and line feed at the end, as readers step through the
        // table by that length.
        return QByteArray::number(offset).rightJustified(10, '0') + ' ' +
               QByteArray::number(generation).rightJustified(5, '0') + " n \n";
    };
    // Two sections, as the numbers are not adjacent: with catalog 1, size 20 and three items, "1
    // 1" and then "20 4".
    out +=
        QByteArray::number(root->number) + " 1\n" + entry(offsets[root->number], root->generation);
    out += QByteArray::number(size) + ' ' + QByteArray::number(qint64(n) + 1) + '\n';
    for (qint64 number = size; number < newSize; ++number)
        out += entry(offsets[number], 0);

    QString trailer = QString::fromLatin1(xref->trailer.left(xref->trailer.size() - 2));
    // The old /Prev gives way to one naming the table that was last until now, through which the
    // unchanged objects are still found.
    trailer.remove(QRegularExpression(QStringLiteral("/Prev\\s+\\d+")));
    trailer.replace(sizeKey, QStringLiteral("/Size %1").arg(newSize));
    out += "trailer\n" + trailer.toLatin1() + "\n/Prev " + QByteArray::number(xref->lastOffset) +
           "\n>>\nstartxref\n" + QByteArray::number(xrefOffset) + "\n%%EOF\n";
    return out;
}

} // namespace report::pdf
