#include "templatesource.h"

#include <QXmlStreamReader>
#include <optional>
#include <vector>

namespace report::source {

namespace {

// Positions are indexes into the document's text.
struct Attribute
{
    QString name;
    QString value;          // as the reader gives it, entities resolved
    qsizetype from = 0;     // the blanks before it
    qsizetype nameFrom = 0; // its name
    qsizetype to = 0;       // after the closing quote
    QChar quote;
};

struct Element
{
    QString name;
    qsizetype leadFrom = 0;      // blanks and comments since the previous sibling
    qsizetype from = 0;          // '<'
    qsizetype attributesEnd = 0; // after the last attribute
    qsizetype tagEnd = 0;        // after '>' or '/>'
    qsizetype contentEnd = 0;    // where the end tag starts
    qsizetype to = 0;            // after the end tag
    bool selfClosing = false;
    std::vector<Attribute> attributes;
    std::vector<Element> children;
    QString text; // the characters directly inside it

    const Attribute* attribute(const QString& attributeName) const
    {
        for (const Attribute& a : attributes)
            if (a.name == attributeName)
                return &a;
        return nullptr;
    }
};

struct Document
{
    QString text;
    Element root;

    QString span(qsizetype from, qsizetype to) const { return text.mid(from, to - from); }
    QString span(const Element& e) const { return span(e.from, e.to); }
};

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
           c == QLatin1Char('\r');
}

// Finds the attributes in the start tag between element.from and element.tagEnd; false
// when the text there is not the tag the reader reported.
bool readStartTag(const QString& text, Element& element, const QXmlStreamAttributes& values)
{
    const qsizetype end = element.tagEnd;
    qsizetype i = element.from;
    if (text.mid(i, element.name.size() + 1) != QLatin1Char('<') + element.name)
        return false;
    i += element.name.size() + 1;
    element.attributesEnd = i;
    while (i < end) {
        Attribute a;
        a.from = i;
        while (i < end && isBlank(text[i]))
            ++i;
        if (i >= end || text[i] == QLatin1Char('/') || text[i] == QLatin1Char('>'))
            break;
        a.nameFrom = i;
        while (i < end && !isBlank(text[i]) && text[i] != QLatin1Char('='))
            ++i;
        a.name = text.mid(a.nameFrom, i - a.nameFrom);
        while (i < end && isBlank(text[i]))
            ++i;
        if (i >= end || text[i] != QLatin1Char('='))
            return false;
        ++i;
        while (i < end && isBlank(text[i]))
            ++i;
        if (i >= end || (text[i] != QLatin1Char('"') && text[i] != QLatin1Char('\'')))
            return false;
        a.quote = text[i];
        const qsizetype close = text.indexOf(a.quote, i + 1);
        if (close < 0 || close >= end)
            return false;
        i = close + 1;
        a.to = i;
        if (!values.hasAttribute(a.name))
            return false;
        a.value = values.value(a.name).toString();
        element.attributesEnd = i;
        element.attributes.push_back(std::move(a));
    }
    element.selfClosing = text.mid(end - 2, 2) == QLatin1String("/>");
    return element.attributes.size() == std::size_t(values.size());
}

std::optional<Document> readDocument(const QByteArray& bytes)
{
    Document doc;
    doc.text = QString::fromUtf8(bytes);
    QXmlStreamReader xml(doc.text);
    std::vector<Element> open;
    std::optional<Element> root;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        const qsizetype offset = xml.characterOffset();
        if (token == QXmlStreamReader::StartElement) {
            Element e;
            e.name = xml.qualifiedName().toString();
            if (!open.empty())
                e.leadFrom = open.back().children.empty() ? open.back().tagEnd
                                                          : open.back().children.back().to;
            // The reader's offset after a text may lie past the '<' it looked ahead to, and
            // '<' stands in no attribute value: the tag starts at the last one.
            e.from = doc.text.lastIndexOf(QLatin1Char('<'), offset - 1);
            e.tagEnd = offset;
            if (!readStartTag(doc.text, e, xml.attributes()))
                return std::nullopt;
            open.push_back(std::move(e));
        } else if (token == QXmlStreamReader::Characters && !open.empty()) {
            open.back().text += xml.text();
        } else if (token == QXmlStreamReader::EndElement && !open.empty()) {
            Element e = std::move(open.back());
            open.pop_back();
            e.contentEnd =
                e.selfClosing ? e.tagEnd : doc.text.lastIndexOf(QLatin1Char('<'), offset - 1);
            e.to = offset;
            if (!e.selfClosing && !doc.span(e.contentEnd, e.to).startsWith(QLatin1String("</")))
                return std::nullopt;
            if (open.empty())
                root = std::move(e);
            else
                open.back().children.push_back(std::move(e));
        }
    }
    if (xml.hasError() || !root)
        return std::nullopt;
    doc.root = std::move(*root);
    return doc;
}

// For each of the new children, the old child it continues, or -1 for a new one. Named
// elements follow their name wherever they moved; the others, and renamed ones, pair with
// the old child of their kind at the same place.
std::vector<int> matchChildren(const std::vector<Element>& before,
                               const std::vector<Element>& after)
{
    auto key = [](const Element& e) {
        const Attribute* name = e.attribute(QStringLiteral("name"));
        return e.name + QLatin1Char('\n') + (name ? name->value : QString());
    };
    std::vector<int> match(after.size(), -1);
    std::vector<bool> used(before.size(), false);
    for (std::size_t j = 0; j < after.size(); ++j) {
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (!used[i] && key(before[i]) == key(after[j])) {
                match[j] = int(i);
                used[i] = true;
                break;
            }
        }
    }
    for (std::size_t j = 0; j < after.size(); ++j) {
        if (match[j] < 0 && j < before.size() && !used[j] && before[j].name == after[j].name) {
            match[j] = int(j);
            used[j] = true;
        }
    }
    return match;
}

// For each canonical child, the original child of the same name at the same rank.
std::vector<int> matchByRank(const std::vector<Element>& canonical,
                             const std::vector<Element>& original)
{
    std::vector<int> match(canonical.size(), -1);
    std::vector<bool> used(original.size(), false);
    for (std::size_t j = 0; j < canonical.size(); ++j) {
        for (std::size_t i = 0; i < original.size(); ++i) {
            if (!used[i] && original[i].name == canonical[j].name) {
                match[j] = int(i);
                used[i] = true;
                break;
            }
        }
    }
    return match;
}

class Overlay
{
public:
    Overlay(const Document& original, const Document& before, const Document& after)
        : o(original), a(before), b(after)
    {
    }

    QString run() const
    {
        return o.span(0, o.root.from) + element(o.root, a.root, b.root) +
               o.span(o.root.to, o.text.size());
    }

private:
    // The new element eb, which continues ea, written over eo, the original of ea.
    QString element(const Element& eo, const Element& ea, const Element& eb) const
    {
        if (a.span(ea) == b.span(eb))
            return o.span(eo);
        const bool hasContent = !eb.children.empty() || !eb.text.isEmpty();
        if (eo.selfClosing && hasContent)
            return b.span(eb);
        QString out = startTag(eo, ea, eb);
        if (eo.selfClosing)
            return out;
        if (eb.children.empty()) {
            if (ea.children.empty() && eo.children.empty() && ea.text == eb.text)
                return out + o.span(eo.tagEnd, eo.to);
            return out + escapedText(eb.text) + o.span(eo.contentEnd, eo.to);
        }
        const std::vector<int> beforeOf = matchChildren(ea.children, eb.children);
        const std::vector<int> originalOf = matchByRank(ea.children, eo.children);
        for (std::size_t j = 0; j < eb.children.size(); ++j) {
            const Element& child = eb.children[j];
            const int ia = beforeOf[j];
            const int io = ia >= 0 ? originalOf[std::size_t(ia)] : -1;
            if (io >= 0) {
                const Element& co = eo.children[std::size_t(io)];
                out +=
                    o.span(co.leadFrom, co.from) + element(co, ea.children[std::size_t(ia)], child);
            } else if (ia < 0 || a.span(ea.children[std::size_t(ia)]) != b.span(child)) {
                // New, or left out of the original as a default and now set.
                out += b.span(child.leadFrom, child.from) + b.span(child);
            }
        }
        if (!eo.children.empty())
            return out + o.span(eo.children.back().to, eo.to);
        return out + b.span(eb.children.back().to, eb.contentEnd) + o.span(eo.contentEnd, eo.to);
    }

    // The original start tag with the changed attribute values in its own quotes, the
    // attributes that became defaults left out and the new ones beside their neighbours.
    QString startTag(const Element& eo, const Element& ea, const Element& eb) const
    {
        struct Part
        {
            QString name;
            QString text;
        };
        std::vector<Part> parts;
        for (const Attribute& ao : eo.attributes) {
            const Attribute* before = ea.attribute(ao.name);
            const Attribute* after = eb.attribute(ao.name);
            if (after && before && before->value == after->value)
                parts.push_back({ao.name, o.span(ao.from, ao.to)});
            else if (after)
                parts.push_back({ao.name, o.span(ao.from, ao.nameFrom) + ao.name +
                                              QLatin1Char('=') +
                                              quotedAttribute(after->value, ao.quote)});
            else if (!before) // unknown to the program, or a default written out
                parts.push_back({ao.name, o.span(ao.from, ao.to)});
        }
        for (std::size_t k = 0; k < eb.attributes.size(); ++k) {
            const Attribute& added = eb.attributes[k];
            const Attribute* before = ea.attribute(added.name);
            // Left out of the original and unchanged: still left out.
            if (eo.attribute(added.name) || (before && before->value == added.value))
                continue;
            std::size_t at = 0;
            for (std::size_t prev = 0; prev < k; ++prev)
                for (std::size_t p = 0; p < parts.size(); ++p)
                    if (parts[p].name == eb.attributes[prev].name)
                        at = std::max(at, p + 1);
            parts.insert(parts.begin() + qsizetype(at),
                         {added.name, QLatin1Char(' ') + added.name + QLatin1Char('=') +
                                          quotedAttribute(added.value)});
        }
        QString out = o.span(eo.from, eo.from + 1 + eo.name.size());
        for (const Part& part : parts)
            out += part.text;
        return out + o.span(eo.attributesEnd, eo.tagEnd);
    }

    const Document& o;
    const Document& a;
    const Document& b;
};

} // namespace

namespace {

// The characters a reader would take for markup or change, as references; in an attribute
// value (quote set) also the quote and the blanks that the reader would turn into spaces.
QString escaped(const QString& text, QChar quote)
{
    QString out;
    out.reserve(text.size());
    const bool attribute = !quote.isNull();
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '\r':
            out += QLatin1String("&#13;");
            break;
        case '>':
            out += attribute ? QString(c) : QStringLiteral("&gt;");
            break;
        case '\n':
            out += attribute ? QStringLiteral("&#10;") : QString(c);
            break;
        case '\t':
            out += attribute ? QStringLiteral("&#9;") : QString(c);
            break;
        case '"':
        case '\'':
            out += c != quote              ? QString(c)
                   : c == QLatin1Char('"') ? QStringLiteral("&quot;")
                                           : QStringLiteral("&apos;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

QString escapedText(const QString& text)
{
    return escaped(text, QChar());
}

QString quotedAttribute(const QString& value, QChar quote)
{
    const QChar doubleQuote(QLatin1Char('"'));
    const QChar singleQuote(QLatin1Char('\''));
    QChar q = quote.isNull() ? doubleQuote : quote;
    const QChar other = q == doubleQuote ? singleQuote : doubleQuote;
    if (value.contains(q) && !value.contains(other))
        q = other;
    return q + escaped(value, q) + q;
}

QByteArray overlay(const QByteArray& originalText, const QByteArray& canonicalOriginal,
                   const QByteArray& changedText)
{
    const auto original = readDocument(originalText);
    const auto before = readDocument(canonicalOriginal);
    const auto after = readDocument(changedText);
    if (!original || !before || !after || original->root.name != before->root.name ||
        before->root.name != after->root.name)
        return {};
    return Overlay(*original, *before, *after).run().toUtf8();
}

} // namespace report::source
