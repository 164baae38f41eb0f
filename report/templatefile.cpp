// The template file: its reader with every refusal naming the line, and its writer. Longer
// than our usual file because the reader and the writer of each element are kept side by
// side, so that an attribute added to one is seen to be missing from the other.
#include "templatefile.h"

#include "expression.h"
#include "objects/objectfile.h"
#include "objects/objectkinds.h"
#include "safefile.h"
#include "templatesource.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <utility>

namespace report {

namespace {

// Turns the XML text of a template into a ReportTemplate and back. Reading walks the document once
// through a single stream cursor that the read methods share, so each one takes its attributes
// before going to a child element and leaves the cursor at its own end tag. Object kinds read and
// write their own attributes and children through the ElementReader and ElementWriter interfaces.
// Writing builds the whole text in memory, then, if the original text is at hand, tries to carry
// the change into it and checks the result by parsing it again. Faults in a template or its file
// leave as TemplateError.
constexpr int kFormatVersion = 1;

// Used in both directions, by readBand() for a name and by nameOf() for a kind, so what is written
// is what is accepted. A new BandKind needs a row here and a larger array size.
const std::array<std::pair<BandKind, const char*>, 8> kBandNames = {{
    {BandKind::ReportTitle, "ReportTitle"},
    {BandKind::PageHeader, "PageHeader"},
    {BandKind::ColumnHeader, "ColumnHeader"},
    {BandKind::GroupHeader, "GroupHeader"},
    {BandKind::MasterData, "MasterData"},
    {BandKind::GroupFooter, "GroupFooter"},
    {BandKind::ReportSummary, "ReportSummary"},
    {BandKind::PageFooter, "PageFooter"},
}};

// Attributes of objects are written in this order, whichever kind writes them, so that files
// diff cleanly; one not named here follows those named.
constexpr const char* kObjectAttributeOrder[] = {
    "name",     "x",         "y",       "width", "height",    "halign",    "valign",     "format",
    "wordWrap", "canGrow",   "stretch", "fill",  "lineWidth", "lineColor", "category",   "columns",
    "value",    "aggregate", "dataSet", "lat",   "lon",       "firstPath", "secondPath", "label",
};

// Reads one document; every fault becomes a TemplateError naming the source and line.
class Reader : private ElementReader
{
public:
    // The stream only moves forward, so a Reader serves for one call of read().
    Reader(const QByteArray& xml, const QString& sourceName) : m_xml(xml), m_source(sourceName) {}

    // Bands are kept in the order they stand in the file, which is their layout order. A second
    // page element replaces the settings of the first.
    ReportTemplate read()
    {
        ReportTemplate templ;
        // False means either broken XML or no element at all; the reader's error state tells which
        // message fits.
        if (!m_xml.readNextStartElement())
            fail(m_xml.hasError() ? notXml() : QStringLiteral("документ пуст"));
        if (m_xml.name() != QLatin1String("report"))
            fail(QStringLiteral("корневой элемент <%1> вместо <report>").arg(m_xml.name()));
        templ.name = m_xml.attributes().value(QLatin1String("name")).toString();
        // A file without a version is read as the current one. Version 2 is refused here, before
        // its contents are looked at, rather than failing later on an element this reader does not
        // know.
        const int version = intAttr(QStringLiteral("version"), kFormatVersion);
        if (version > kFormatVersion)
            fail(QStringLiteral("версия формата %1 новее поддерживаемой (%2)")
                     .arg(version)
                     .arg(kFormatVersion));
        // Each branch must finish on the child's end tag. Stopping earlier would make the next
        // turn take a nested element for a child of the report.
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() == QLatin1String("page"))
                templ.page = readPage();
            else if (m_xml.name() == QLatin1String("band"))
                templ.bands.push_back(readBand());
            else
                unknownElement();
        }
        // The loop ends in the same way at the closing tag and at an XML error. Without this check
        // a file cut off in the middle would pass as a shorter template.
        checkError();
        return templ;
    }

private:
    // The line is the one the cursor has reached, so a fault has to be raised before reading on.
    // Since it does not return, flag() and choice() can end with it and need no value after it.
    [[noreturn]] void fail(const QString& fault) const
    {
        throw TemplateError(QStringLiteral("Ошибка в шаблоне отчета \"%1\", строка %2: %3")
                                .arg(m_source)
                                .arg(m_xml.lineNumber())
                                .arg(fault));
    }

    QString notXml() const
    {
        return QStringLiteral("файл не является документом XML (%1)").arg(m_xml.errorString());
    }

    // The stream reader does not throw: after an error it just stops giving elements. Each loop
    // over child elements is therefore followed by this call.
    void checkError() const
    {
        if (m_xml.hasError())
            fail(notXml());
    }

    // Broken XML is reported first, because the element name means little once the stream has
    // failed.
    [[noreturn]] void unknownElement() const
    {
        checkError();
        fail(QStringLiteral("неизвестный элемент <%1>").arg(m_xml.name()));
    }

    // ElementReader
    bool has(const QString& name) const override { return m_xml.attributes().hasAttribute(name); }
    // The fallback stands in for a missing attribute only; one written as "" gives an empty
    // string. Attributes belong to the start tag under the cursor and are gone once the cursor
    // moves to a child or to text.
    QString text(const QString& name, const QString& fallback = {}) const override
    {
        return has(name) ? m_xml.attributes().value(name).toString() : fallback;
    }

    // Takes a decimal point whatever the user's locale, so "2.5" is read and "2,5" is refused.
    // Zero passes even with nonNegative.
    double number(const QString& name, double fallback, bool nonNegative = false) const override
    {
        if (!has(name))
            return fallback;
        const QString written = text(name).trimmed();
        bool ok = false;
        const double value = written.toDouble(&ok);
        if (!ok || !std::isfinite(value))
            fail(QStringLiteral("атрибут %1=\"%2\" не является числом").arg(name, written));
        if (nonNegative && value < 0)
            fail(
                QStringLiteral("атрибут %1=\"%2\" не может быть отрицательным").arg(name, written));
        return value;
    }

    // The whole text must be an integer that fits an int: "1.0" and "3000000000" are both refused.
    int intAttr(const QString& name, int fallback) const
    {
        if (!has(name))
            return fallback;
        bool ok = false;
        const int value = text(name).trimmed().toInt(&ok);
        if (!ok)
            fail(
                QStringLiteral("атрибут %1=\"%2\" не является целым числом").arg(name, text(name)));
        return value;
    }

    // Case matters, and an empty value is a fault: "True" and "" are refused, while " 1 " is
    // trimmed and means true.
    bool flag(const QString& name, bool fallback) const override
    {
        if (!has(name))
            return fallback;
        const QString written = text(name).trimmed();
        if (written == QLatin1String("true") || written == QLatin1String("1"))
            return true;
        if (written == QLatin1String("false") || written == QLatin1String("0"))
            return false;
        fail(QStringLiteral("атрибут %1=\"%2\" должен быть true или false").arg(name, written));
    }

    // There are three outcomes: a missing attribute gives the fallback, "none" or an empty value
    // gives an invalid colour (transparent for a fill), and anything else must be a colour Qt can
    // read, such as "#ff0000".
    QColor color(const QString& name, const QColor& fallback) const override
    {
        if (!has(name))
            return fallback;
        const QString written = text(name).trimmed();
        if (written.isEmpty() || written == QLatin1String("none"))
            return QColor();
        const QColor value = QColor::fromString(written);
        if (!value.isValid())
            fail(QStringLiteral("атрибут %1=\"%2\" не является цветом").arg(name, written));
        return value;
    }

    // A text with [expressions] is refused when one nests too deeply to be evaluated.
    void checkNesting(const QString& text) const
    {
        const QString fault = expr::nestingFault(text);
        if (!fault.isEmpty())
            fail(fault);
    }

    // The attribute holds a bare expression, while checkNesting() expects text with brackets. So
    // "Orders.Id" is checked as "[Orders.Id]" but returned without the brackets.
    QString expression(const QString& name) const override
    {
        const QString value = text(name);
        checkNesting(QLatin1Char('[') + value + QLatin1Char(']'));
        return value;
    }

    // Returns the position of the value in names, so the caller's table must be in the same order
    // as the names it passes. With names in the order of kBandNames, "MasterData" gives 4. The
    // text in what opens the fault message.
    std::size_t choice(const QString& name, std::span<const char* const> names,
                       std::size_t fallback, const QString& what) const override
    {
        if (!has(name))
            return fallback;
        const QString value = text(name).trimmed();
        for (std::size_t i = 0; i < names.size(); ++i)
            if (value == QLatin1String(names[i]))
                return i;
        fail(QStringLiteral("%1 \"%2\"").arg(what, value));
    }

    // Moves the cursor to the end tag, so the element's attributes must be read before this. A
    // child element inside the text sets the stream's error, which readObject() reports after its
    // loop.
    QString expressionText() override
    {
        const QString value = m_xml.readElementText();
        checkNesting(value);
        return value;
    }

    QImage picture() override
    {
        QImage image;
        readPicture(image);
        return image;
    }

    // Each field is its own fallback, so an attribute left out keeps the PageSettings default.
    // Width and height are taken as written; landscape swaps them only at layout.
    PageSettings readPage()
    {
        PageSettings page;
        page.widthMm = number(QStringLiteral("width"), page.widthMm, true);
        page.heightMm = number(QStringLiteral("height"), page.heightMm, true);
        const QString orientation = text(QStringLiteral("orientation"), QStringLiteral("portrait"));
        if (orientation == QLatin1String("landscape"))
            page.landscape = true;
        else if (orientation != QLatin1String("portrait"))
            fail(QStringLiteral("неизвестная ориентация страницы \"%1\"").arg(orientation));
        page.leftMm = number(QStringLiteral("left"), page.leftMm, true);
        page.topMm = number(QStringLiteral("top"), page.topMm, true);
        page.rightMm = number(QStringLiteral("right"), page.rightMm, true);
        page.bottomMm = number(QStringLiteral("bottom"), page.bottomMm, true);
        if (page.widthMm <= page.leftMm + page.rightMm ||
            page.heightMm <= page.topMm + page.bottomMm)
            fail(QStringLiteral("поля не оставляют места на странице"));
        // Takes the cursor to the end tag, as the loop in read() needs; whatever stands inside the
        // element is passed over.
        m_xml.skipCurrentElement();
        return page;
    }

    Band readBand()
    {
        Band band;
        // Without this test a band lacking its kind would silently become MasterData, the fallback
        // that the call below has to pass.
        if (!has(QStringLiteral("kind")))
            fail(QStringLiteral("у полосы не указан вид (kind)"));
        band.kind = readChoice(*this, QStringLiteral("kind"), kBandNames, BandKind::MasterData,
                               QStringLiteral("неизвестный вид полосы"));
        band.name = text(QStringLiteral("name"));
        band.heightMm = number(QStringLiteral("height"), band.heightMm, true);
        band.dataSet = text(QStringLiteral("dataSet"));
        // Checked on every kind of band, though only a group header has a use for it.
        band.condition = expression(QStringLiteral("condition"));
        band.repeatOnNewPage = flag(QStringLiteral("repeat"), false);
        // Going to the first child drops the band's attributes, so they are all read above.
        while (m_xml.readNextStartElement())
            band.objects.push_back(readObject());
        checkError();
        return band;
    }

    // Finds the kind by the element's tag, gives the object that kind's default data, then reads
    // the common attributes, the kind's attributes and the children.
    ReportObject readObject()
    {
        const ObjectKindInfo* kind = nullptr;
        for (const ObjectKindInfo* candidate : objectKinds())
            if (m_xml.name() == QLatin1String(candidate->fileTag))
                kind = candidate;
        if (!kind) {
            checkError();
            fail(QStringLiteral("неизвестный вид объекта <%1>").arg(m_xml.name()));
        }
        ReportObject object;
        // Has to come before readAttributes(): it makes the variant hold this kind's alternative,
        // and as() throws when another one is held.
        object.data = defaultData(kind->kind);
        object.name = text(QStringLiteral("name"));
        // A line runs from its rectangle's top-left to its bottom-right corner, so a line
        // rising to the right or drawn leftwards has a negative width or height.
        const bool sized = kind->shape == ObjectShape::Box;
        // For a box, width="-5" is a fault; for a line it is kept, and a line starting at x 50
        // then ends at x 45.
        object.rectMm = QRectF(number(QStringLiteral("x"), 0), number(QStringLiteral("y"), 0),
                               number(QStringLiteral("width"), 0, sized),
                               number(QStringLiteral("height"), 0, sized));
        object.stretch = flag(QStringLiteral("stretch"), false);
        object.fill = color(QStringLiteral("fill"), QColor());
        // What the format names is read the same wherever it stands: an attribute or child
        // element of another kind is checked as on its own kind, then left out.
        for (const ObjectKindInfo* each : objectKinds()) {
            // A fresh object takes what the other kinds read and is dropped at the end of the
            // turn. A malformed attribute of another kind thus refuses the file but never reaches
            // the object.
            ReportObject other(defaultData(each->kind));
            each->readAttributes(*this, each == kind ? object : other);
        }
        while (m_xml.readNextStartElement()) {
            // Copied because the stream's own name is a view that changes as soon as a readChild()
            // moves the cursor, and the name may be offered to several kinds.
            const QString name = m_xml.name().toString();
            if (name == QLatin1String("font")) {
                readFont(object.font);
            } else if (name == QLatin1String("frame")) {
                readFrame(object.frame);
            } else if (!kind->readChild(name, *this, object)) {
                // The search stops at the first kind that takes the element, since it has then
                // been consumed. A readChild() that returns false must leave the cursor on the
                // start tag, because the next kind tries the same element.
                const bool read =
                    std::any_of(objectKinds().begin(), objectKinds().end(), [&](auto* each) {
                        ReportObject other(defaultData(each->kind));
                        return each != kind && each->readChild(name, *this, other);
                    });
                if (!read)
                    unknownElement();
            }
        }
        checkError();
        return object;
    }

    // Family, size and colour keep what the object already has when they are left out; bold,
    // italic and underline go back to false.
    void readFont(FontSpec& font)
    {
        font.family = text(QStringLiteral("family"), font.family);
        font.pointSize = number(QStringLiteral("size"), font.pointSize, true);
        // number() lets zero through, and a font of size 0 cannot be laid out, so it is refused
        // here.
        if (font.pointSize <= 0)
            fail(QStringLiteral("размер шрифта должен быть больше нуля"));
        font.bold = flag(QStringLiteral("bold"), false);
        font.italic = flag(QStringLiteral("italic"), false);
        font.underline = flag(QStringLiteral("underline"), false);
        font.color = color(QStringLiteral("color"), font.color);
        m_xml.skipCurrentElement();
    }

    // Sides are only ever switched on. "left, bottom" gives two sides, "all" gives four, and an
    // empty list gives none while still reading width and colour.
    void readFrame(FrameSpec& frame)
    {
        const QStringList sides =
            text(QStringLiteral("sides")).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& raw : sides) {
            const QString side = raw.trimmed();
            if (side == QLatin1String("left"))
                frame.left = true;
            else if (side == QLatin1String("top"))
                frame.top = true;
            else if (side == QLatin1String("right"))
                frame.right = true;
            else if (side == QLatin1String("bottom"))
                frame.bottom = true;
            else if (side == QLatin1String("all"))
                frame.left = frame.top = frame.right = frame.bottom = true;
            else
                fail(QStringLiteral("неизвестная сторона рамки \"%1\"").arg(side));
        }
        frame.widthMm = number(QStringLiteral("width"), frame.widthMm, true);
        frame.color = color(QStringLiteral("color"), frame.color);
        m_xml.skipCurrentElement();
    }

    void readPicture(QImage& picture)
    {
        // Line breaks and indentation may split the base64 text; anything else that is
        // not base64 refuses the picture.
        QByteArray base64 = m_xml.readElementText().toLatin1();
        // A cut-off document must be reported as broken XML, not as bad base64, so this comes
        // before decoding.
        checkError();
        // The decoder below stops at any character outside the alphabet, blanks included, so the
        // permitted white space has to go first.
        base64.replace(' ', "").replace('\n', "").replace('\r', "").replace('\t', "");
        const auto decoded =
            QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            fail(QStringLiteral("данные рисунка не являются текстом base64"));
        const QByteArray& data = *decoded;
        // An empty element means no picture and gives a null image; loading zero bytes as PNG
        // would fail.
        if (data.isEmpty()) {
            picture = QImage();
            return;
        }
        QImage image;
        if (!image.loadFromData(data, "PNG"))
            fail(QStringLiteral("данные рисунка не являются изображением PNG в base64"));
        // A PNG may decode to an indexed, grey or RGB image, and QImage treats images of different
        // formats as unequal. One format for all lets pictures be compared by their pixels.
        picture = image.convertToFormat(QImage::Format_ARGB32);
    }

    QXmlStreamReader m_xml;
    QString m_source;
};

// Writes elements one per line, indented by two blanks a level, attribute values in
// double quotes or, when they hold one, in single quotes.
class XmlWriter
{
public:
    // The encoding named here must match the conversion in finish().
    XmlWriter() { m_out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"); }

    // A child completes its parent's start tag first. The indent is taken before the push: an
    // element directly under the root sees one open element and gets two blanks. The new tag stays
    // open for attributes.
    void writeStartElement(const QString& name)
    {
        closeStartTag();
        if (!m_open.empty())
            m_out += QLatin1Char('\n') + QString(2 * m_open.size(), QLatin1Char(' '));
        m_out += QLatin1Char('<') + name;
        m_open.push_back(name);
        m_inStartTag = true;
    }
    // Valid only between writeStartElement() and the first child or end of that element; nothing
    // checks this, and a later call would put the attribute outside the tag.
    void writeAttribute(const QString& name, const QString& value)
    {
        m_out += QLatin1Char(' ') + name + QLatin1Char('=') + source::quotedAttribute(value);
    }
    // No line break or indent goes around the text, as it would be read back as part of it. The
    // element is closed here, so no writeEndElement() may follow for it.
    void writeTextElement(const QString& name, const QString& text)
    {
        writeStartElement(name);
        m_out += QLatin1Char('>') + source::escapedText(text) + QStringLiteral("</") + name +
                 QLatin1Char('>');
        m_inStartTag = false;
        m_open.pop_back();
    }
    // An element still in its start tag has no children and ends as "/>". The name is popped
    // before the indent is worked out, so the end tag lines up with its start tag. At least one
    // element must be open.
    void writeEndElement()
    {
        const QString name = m_open.back();
        m_open.pop_back();
        if (m_inStartTag)
            m_out += QStringLiteral("/>");
        else
            m_out += QLatin1Char('\n') + QString(2 * m_open.size(), QLatin1Char(' ')) +
                     QStringLiteral("</") + name + QLatin1Char('>');
        m_inStartTag = false;
    }
    // Closes nothing: each started element must have been ended before this.
    QByteArray finish() { return (m_out + QLatin1Char('\n')).toUtf8(); }

private:
    void closeStartTag()
    {
        if (m_inStartTag)
            m_out += QLatin1Char('>');
        m_inStartTag = false;
    }

    QString m_out;
    // Names of the elements not yet ended, outermost first; the size gives the indent level.
    std::vector<QString> m_open;
    // True while the last start tag still lacks its closing bracket.
    bool m_inStartTag = false;
};

// Takes an object's attributes in any order and writes them in kObjectAttributeOrder; its
// child elements go straight to the document.
class ObjectElementWriter : public ElementWriter
{
public:
    explicit ObjectElementWriter(XmlWriter& xml) : m_xml(xml) {}

    // Only collects; nothing reaches the document until writeAttributes().
    void attribute(const QString& name, const QString& value) override
    {
        m_attributes.emplace_back(name, value);
    }
    // Starting a child closes the object's start tag, so writeAttributes() must have been called
    // before.
    void textElement(const QString& name, const QString& text) override
    {
        m_xml.writeTextElement(name, text);
    }

    // The rank is the position in the table: "halign" (5) goes before "stretch" (10) even when
    // added after it. A name not in the table gets 24, the table's length, and the stable sort
    // keeps such names in the order they were added.
    void writeAttributes()
    {
        const auto rank = [](const QString& name) {
            const auto* end = std::end(kObjectAttributeOrder);
            return std::find_if(std::begin(kObjectAttributeOrder), end,
                                [&](const char* known) { return name == QLatin1String(known); }) -
                   std::begin(kObjectAttributeOrder);
        };
        std::stable_sort(
            m_attributes.begin(), m_attributes.end(),
            [&](const auto& a, const auto& b) { return rank(a.first) < rank(b.first); });
        for (const auto& [name, value] : m_attributes)
            m_xml.writeAttribute(name, value);
        m_attributes.clear();
    }

private:
    // Not owned; must outlive this writer.
    XmlWriter& m_xml;
    std::vector<std::pair<QString, QString>> m_attributes;
};

// Position and size are written for every object; most other values only when they differ from
// what the reader would fall back to, which keeps files short without losing anything on reading.
void writeObject(XmlWriter& xml, const ReportObject& object)
{
    const ReportObject defaults;
    const ObjectKindInfo& kind = kindInfo(object);
    xml.writeStartElement(QString::fromLatin1(kind.fileTag));
    ObjectElementWriter element(xml);
    if (!object.name.isEmpty())
        element.attribute(QStringLiteral("name"), object.name);
    element.attribute(QStringLiteral("x"), fileNumber(object.rectMm.x()));
    element.attribute(QStringLiteral("y"), fileNumber(object.rectMm.y()));
    element.attribute(QStringLiteral("width"), fileNumber(object.rectMm.width()));
    element.attribute(QStringLiteral("height"), fileNumber(object.rectMm.height()));
    if (object.stretch)
        element.attribute(QStringLiteral("stretch"), QStringLiteral("true"));
    if (object.fill.isValid())
        element.attribute(QStringLiteral("fill"), fileColor(object.fill));
    kind.writeAttributes(element, object);
    // Must follow the kind's own attributes, so that they are sorted with the common ones, and
    // precede the first child, which closes the start tag.
    element.writeAttributes();

    // Kinds with a font panel get the element every time. For the others it appears only when the
    // font was changed, so that the change is not lost on reading back.
    if (kind.groups.testFlag(PanelGroup::Font) || object.font != defaults.font) {
        xml.writeStartElement(QStringLiteral("font"));
        xml.writeAttribute(QStringLiteral("family"), object.font.family);
        xml.writeAttribute(QStringLiteral("size"), fileNumber(object.font.pointSize));
        if (object.font.bold)
            xml.writeAttribute(QStringLiteral("bold"), QStringLiteral("true"));
        if (object.font.italic)
            xml.writeAttribute(QStringLiteral("italic"), QStringLiteral("true"));
        if (object.font.underline)
            xml.writeAttribute(QStringLiteral("underline"), QStringLiteral("true"));
        if (object.font.color != defaults.font.color)
            xml.writeAttribute(QStringLiteral("color"), fileColor(object.font.color));
        xml.writeEndElement();
    }
    // Compared as a whole, not by any(): a frame with no sides but another width or colour is
    // still written, with empty sides, and reads back the same.
    if (object.frame != defaults.frame) {
        QStringList sides;
        if (object.frame.left)
            sides << QStringLiteral("left");
        if (object.frame.top)
            sides << QStringLiteral("top");
        if (object.frame.right)
            sides << QStringLiteral("right");
        if (object.frame.bottom)
            sides << QStringLiteral("bottom");
        xml.writeStartElement(QStringLiteral("frame"));
        xml.writeAttribute(QStringLiteral("sides"), sides.join(QLatin1Char(',')));
        xml.writeAttribute(QStringLiteral("width"), fileNumber(object.frame.widthMm));
        xml.writeAttribute(QStringLiteral("color"), fileColor(object.frame.color));
        xml.writeEndElement();
    }
    kind.writeChildren(element, object);
    xml.writeEndElement();
}

} // namespace

// The source name is used only in fault messages.
ReportTemplate parseTemplate(const QByteArray& xml, const QString& sourceName)
{
    return Reader(xml, sourceName).read();
}

QString bandKindName(BandKind kind)
{
    return nameOf(kBandNames, kind);
}

// A missing file gives an empty result without an error; a directory, an unreadable file or a
// malformed template throws. The bytes are returned beside the template so that a later save can
// pass them as the original.
TemplateText readTemplateFile(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        throw TemplateError(QStringLiteral("Не удалось прочитать шаблон отчета \"%1\": %2")
                                .arg(path, file.errorString()));
    TemplateText result;
    result.text = file.readAll();
    result.templ = parseTemplate(result.text, path);
    return result;
}

ReportTemplate loadTemplate(const QString& path)
{
    return readTemplateFile(path).templ;
}

// The plain form, the same for equal templates. Optional band attributes are left out when empty
// or false, the values readBand() falls back to.
QByteArray serializeTemplate(const ReportTemplate& templ)
{
    XmlWriter xml;
    xml.writeStartElement(QStringLiteral("report"));
    xml.writeAttribute(QStringLiteral("version"), QString::number(kFormatVersion));
    if (!templ.name.isEmpty())
        xml.writeAttribute(QStringLiteral("name"), templ.name);

    const PageSettings& page = templ.page;
    xml.writeStartElement(QStringLiteral("page"));
    xml.writeAttribute(QStringLiteral("width"), fileNumber(page.widthMm));
    xml.writeAttribute(QStringLiteral("height"), fileNumber(page.heightMm));
    xml.writeAttribute(QStringLiteral("orientation"),
                       page.landscape ? QStringLiteral("landscape") : QStringLiteral("portrait"));
    xml.writeAttribute(QStringLiteral("left"), fileNumber(page.leftMm));
    xml.writeAttribute(QStringLiteral("top"), fileNumber(page.topMm));
    xml.writeAttribute(QStringLiteral("right"), fileNumber(page.rightMm));
    xml.writeAttribute(QStringLiteral("bottom"), fileNumber(page.bottomMm));
    xml.writeEndElement();

    for (const Band& band : templ.bands) {
        xml.writeStartElement(QStringLiteral("band"));
        xml.writeAttribute(QStringLiteral("kind"), nameOf(kBandNames, band.kind));
        if (!band.name.isEmpty())
            xml.writeAttribute(QStringLiteral("name"), band.name);
        xml.writeAttribute(QStringLiteral("height"), fileNumber(band.heightMm));
        if (!band.dataSet.isEmpty())
            xml.writeAttribute(QStringLiteral("dataSet"), band.dataSet);
        if (!band.condition.isEmpty())
            xml.writeAttribute(QStringLiteral("condition"), band.condition);
        if (band.repeatOnNewPage)
            xml.writeAttribute(QStringLiteral("repeat"), QStringLiteral("true"));
        for (const ReportObject& object : band.objects)
            writeObject(xml, object);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    return xml.finish();
}

// Keeps as much of the original text as it can. The plain form is returned when there is no
// original, when it does not read, or when the merge fails.
QByteArray serializeTemplate(const ReportTemplate& templ, const QByteArray& original)
{
    const QByteArray written = serializeTemplate(templ);
    if (original.isEmpty())
        return written;
    try {
        const ReportTemplate before = parseTemplate(original, QString());
        // Nothing was changed, so the original goes back byte for byte, with its comments and
        // spacing.
        if (before == templ)
            return original;
        // The second and third texts come from the same writer, so they differ only where the two
        // templates do.
        const QByteArray merged = source::overlay(original, serializeTemplate(before), written);
        // The merged text must mean what the written one means, or it is not used.
        if (!merged.isEmpty() &&
            parseTemplate(merged, QString()) == parseTemplate(written, QString()))
            return merged;
    } catch (const TemplateError&) {
        // An original that does not read gives nothing to keep.
    }
    // A merged text that does not parse also ends here, by way of the catch.
    return written;
}

// The text is complete before the file is touched. The bytes written are returned so that the
// caller can pass them as the original of the next save.
QByteArray saveTemplate(const ReportTemplate& templ, const QString& path,
                        const QByteArray& original)
{
    const QByteArray text = serializeTemplate(templ, original);
    QString reason;
    if (!safefile::write(path, text, &reason))
        throw TemplateError(
            QStringLiteral("Не удалось записать шаблон отчета \"%1\": %2").arg(path, reason));
    return text;
}

} // namespace report
