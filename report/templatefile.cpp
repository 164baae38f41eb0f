// The template file: its reader with every refusal naming the line, and its writer. Longer
// than our usual file because the reader and the writer of each element are kept side by
// side, so that an attribute added to one is seen to be missing from the other.
#include "templatefile.h"

#include "expression.h"
#include "safefile.h"
#include "templatesource.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <array>
#include <cmath>
#include <utility>

namespace report {

namespace {

constexpr int kFormatVersion = 1;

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

const std::array<std::pair<ObjectKind, const char*>, 7> kObjectNames = {{
    {ObjectKind::Text, "text"},
    {ObjectKind::Line, "line"},
    {ObjectKind::Rect, "rect"},
    {ObjectKind::Picture, "picture"},
    {ObjectKind::Chart, "chart"},
    {ObjectKind::CrossTab, "crosstab"},
    {ObjectKind::Map, "map"},
}};

// The map's attributes: the data set and the columns it reads.
const std::array<std::pair<QString MapFields::*, const char*>, 6> kMapAttributes = {{
    {&MapFields::dataSet, "dataSet"},
    {&MapFields::lat, "lat"},
    {&MapFields::lon, "lon"},
    {&MapFields::firstPath, "firstPath"},
    {&MapFields::secondPath, "secondPath"},
    {&MapFields::label, "label"},
}};

const std::array<std::pair<ChartAggregate, const char*>, 4> kAggregateNames = {{
    {ChartAggregate::Count, "count"},
    {ChartAggregate::Sum, "sum"},
    {ChartAggregate::Min, "min"},
    {ChartAggregate::Max, "max"},
}};

const std::array<std::pair<Qt::Alignment, const char*>, 4> kHAlignNames = {{
    {Qt::AlignLeft, "left"},
    {Qt::AlignHCenter, "center"},
    {Qt::AlignRight, "right"},
    {Qt::AlignJustify, "justify"},
}};

const std::array<std::pair<Qt::Alignment, const char*>, 3> kVAlignNames = {{
    {Qt::AlignTop, "top"},
    {Qt::AlignVCenter, "center"},
    {Qt::AlignBottom, "bottom"},
}};

template <typename T, std::size_t N>
QString nameOf(const std::array<std::pair<T, const char*>, N>& table, T value)
{
    for (const auto& [v, name] : table)
        if (v == value)
            return QString::fromLatin1(name);
    return QString::fromLatin1(table.front().second);
}

QString number(double value)
{
    return QString::number(value, 'g', 10);
}

QString colorName(const QColor& color)
{
    return color.alpha() == 255 ? color.name(QColor::HexRgb) : color.name(QColor::HexArgb);
}

// Reads one document; every fault becomes a TemplateError naming the source and line.
class Reader
{
public:
    Reader(const QByteArray& xml, const QString& sourceName) : m_xml(xml), m_source(sourceName) {}

    ReportTemplate read()
    {
        ReportTemplate templ;
        if (!m_xml.readNextStartElement())
            fail(m_xml.hasError() ? notXml() : QStringLiteral("документ пуст"));
        if (m_xml.name() != QLatin1String("report"))
            fail(QStringLiteral("корневой элемент <%1> вместо <report>").arg(m_xml.name()));
        templ.name = m_xml.attributes().value(QLatin1String("name")).toString();
        const int version = intAttr(QStringLiteral("version"), kFormatVersion);
        if (version > kFormatVersion)
            fail(QStringLiteral("версия формата %1 новее поддерживаемой (%2)")
                     .arg(version)
                     .arg(kFormatVersion));
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() == QLatin1String("page"))
                templ.page = readPage();
            else if (m_xml.name() == QLatin1String("band"))
                templ.bands.push_back(readBand());
            else
                unknownElement();
        }
        checkError();
        return templ;
    }

private:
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

    void checkError() const
    {
        if (m_xml.hasError())
            fail(notXml());
    }

    [[noreturn]] void unknownElement() const
    {
        checkError();
        fail(QStringLiteral("неизвестный элемент <%1>").arg(m_xml.name()));
    }

    bool has(const QString& name) const { return m_xml.attributes().hasAttribute(name); }
    QString str(const QString& name, const QString& fallback = {}) const
    {
        return has(name) ? m_xml.attributes().value(name).toString() : fallback;
    }

    double numAttr(const QString& name, double fallback, bool nonNegative = false) const
    {
        if (!has(name))
            return fallback;
        const QString text = str(name).trimmed();
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (!ok || !std::isfinite(value))
            fail(QStringLiteral("атрибут %1=\"%2\" не является числом").arg(name, text));
        if (nonNegative && value < 0)
            fail(QStringLiteral("атрибут %1=\"%2\" не может быть отрицательным").arg(name, text));
        return value;
    }

    int intAttr(const QString& name, int fallback) const
    {
        if (!has(name))
            return fallback;
        bool ok = false;
        const int value = str(name).trimmed().toInt(&ok);
        if (!ok)
            fail(QStringLiteral("атрибут %1=\"%2\" не является целым числом").arg(name, str(name)));
        return value;
    }

    bool boolAttr(const QString& name, bool fallback) const
    {
        if (!has(name))
            return fallback;
        const QString text = str(name).trimmed();
        if (text == QLatin1String("true") || text == QLatin1String("1"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("0"))
            return false;
        fail(QStringLiteral("атрибут %1=\"%2\" должен быть true или false").arg(name, text));
    }

    QColor colorAttr(const QString& name, const QColor& fallback) const
    {
        if (!has(name))
            return fallback;
        const QString text = str(name).trimmed();
        if (text.isEmpty() || text == QLatin1String("none"))
            return QColor();
        const QColor color = QColor::fromString(text);
        if (!color.isValid())
            fail(QStringLiteral("атрибут %1=\"%2\" не является цветом").arg(name, text));
        return color;
    }

    // A text with [expressions] is refused when one nests too deeply to be evaluated.
    void checkNesting(const QString& text) const
    {
        const QString fault = expr::nestingFault(text);
        if (!fault.isEmpty())
            fail(fault);
    }

    // An expression, with or without surrounding brackets.
    QString expressionAttr(const QString& name) const
    {
        const QString text = str(name);
        checkNesting(QLatin1Char('[') + text + QLatin1Char(']'));
        return text;
    }

    template <typename T, std::size_t N>
    T enumAttr(const QString& name, const std::array<std::pair<T, const char*>, N>& table,
               T fallback, const QString& what) const
    {
        if (!has(name))
            return fallback;
        const QString text = str(name).trimmed();
        for (const auto& [value, valueName] : table)
            if (text == QLatin1String(valueName))
                return value;
        fail(QStringLiteral("%1 \"%2\"").arg(what, text));
    }

    PageSettings readPage()
    {
        PageSettings page;
        page.widthMm = numAttr(QStringLiteral("width"), page.widthMm, true);
        page.heightMm = numAttr(QStringLiteral("height"), page.heightMm, true);
        const QString orientation = str(QStringLiteral("orientation"), QStringLiteral("portrait"));
        if (orientation == QLatin1String("landscape"))
            page.landscape = true;
        else if (orientation != QLatin1String("portrait"))
            fail(QStringLiteral("неизвестная ориентация страницы \"%1\"").arg(orientation));
        page.leftMm = numAttr(QStringLiteral("left"), page.leftMm, true);
        page.topMm = numAttr(QStringLiteral("top"), page.topMm, true);
        page.rightMm = numAttr(QStringLiteral("right"), page.rightMm, true);
        page.bottomMm = numAttr(QStringLiteral("bottom"), page.bottomMm, true);
        if (page.widthMm <= page.leftMm + page.rightMm ||
            page.heightMm <= page.topMm + page.bottomMm)
            fail(QStringLiteral("поля не оставляют места на странице"));
        m_xml.skipCurrentElement();
        return page;
    }

    Band readBand()
    {
        Band band;
        if (!has(QStringLiteral("kind")))
            fail(QStringLiteral("у полосы не указан вид (kind)"));
        band.kind = enumAttr(QStringLiteral("kind"), kBandNames, BandKind::MasterData,
                             QStringLiteral("неизвестный вид полосы"));
        band.name = str(QStringLiteral("name"));
        band.heightMm = numAttr(QStringLiteral("height"), band.heightMm, true);
        band.dataSet = str(QStringLiteral("dataSet"));
        band.condition = expressionAttr(QStringLiteral("condition"));
        band.repeatOnNewPage = boolAttr(QStringLiteral("repeat"), false);
        while (m_xml.readNextStartElement())
            band.objects.push_back(readObject());
        checkError();
        return band;
    }

    ReportObject readObject()
    {
        ReportObject object;
        bool known = false;
        for (const auto& [kind, name] : kObjectNames) {
            if (m_xml.name() == QLatin1String(name)) {
                object.kind = kind;
                known = true;
            }
        }
        if (!known) {
            checkError();
            fail(QStringLiteral("неизвестный вид объекта <%1>").arg(m_xml.name()));
        }
        object.name = str(QStringLiteral("name"));
        // A line runs from its rectangle's top-left to its bottom-right corner, so a line
        // rising to the right or drawn leftwards has a negative width or height.
        const bool sized = object.kind != ObjectKind::Line;
        object.rectMm = QRectF(numAttr(QStringLiteral("x"), 0), numAttr(QStringLiteral("y"), 0),
                               numAttr(QStringLiteral("width"), 0, sized),
                               numAttr(QStringLiteral("height"), 0, sized));
        object.displayFormat = str(QStringLiteral("format"));
        const Qt::Alignment h =
            enumAttr(QStringLiteral("halign"), kHAlignNames, Qt::Alignment(Qt::AlignLeft),
                     QStringLiteral("неизвестное выравнивание"));
        const Qt::Alignment v =
            enumAttr(QStringLiteral("valign"), kVAlignNames, Qt::Alignment(Qt::AlignVCenter),
                     QStringLiteral("неизвестное выравнивание"));
        object.alignment = h | v;
        object.wordWrap = boolAttr(QStringLiteral("wordWrap"), false);
        object.canGrow = boolAttr(QStringLiteral("canGrow"), false);
        object.stretch = boolAttr(QStringLiteral("stretch"), false);
        object.fill = colorAttr(QStringLiteral("fill"), QColor());
        object.lineWidthMm = numAttr(QStringLiteral("lineWidth"), object.lineWidthMm, true);
        object.lineColor = colorAttr(QStringLiteral("lineColor"), object.lineColor);
        object.categoryExpression = expressionAttr(QStringLiteral("category"));
        object.columnExpression = expressionAttr(QStringLiteral("columns"));
        object.valueExpression = expressionAttr(QStringLiteral("value"));
        object.aggregate = enumAttr(QStringLiteral("aggregate"), kAggregateNames,
                                    ChartAggregate::Count, QStringLiteral("неизвестная функция"));
        if (object.kind == ObjectKind::Map)
            for (const auto& [field, name] : kMapAttributes)
                object.map.*field = str(QString::fromLatin1(name), object.map.*field);

        while (m_xml.readNextStartElement()) {
            const auto name = m_xml.name();
            if (name == QLatin1String("font")) {
                readFont(object.font);
            } else if (name == QLatin1String("frame")) {
                readFrame(object.frame);
            } else if (name == QLatin1String("content")) {
                object.text = m_xml.readElementText();
                checkNesting(object.text);
            } else if (name == QLatin1String("data")) {
                readPicture(object.picture);
            } else {
                unknownElement();
            }
        }
        checkError();
        return object;
    }

    void readFont(FontSpec& font)
    {
        font.family = str(QStringLiteral("family"), font.family);
        font.pointSize = numAttr(QStringLiteral("size"), font.pointSize, true);
        if (font.pointSize <= 0)
            fail(QStringLiteral("размер шрифта должен быть больше нуля"));
        font.bold = boolAttr(QStringLiteral("bold"), false);
        font.italic = boolAttr(QStringLiteral("italic"), false);
        font.underline = boolAttr(QStringLiteral("underline"), false);
        font.color = colorAttr(QStringLiteral("color"), font.color);
        m_xml.skipCurrentElement();
    }

    void readFrame(FrameSpec& frame)
    {
        const QStringList sides =
            str(QStringLiteral("sides")).split(QLatin1Char(','), Qt::SkipEmptyParts);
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
        frame.widthMm = numAttr(QStringLiteral("width"), frame.widthMm, true);
        frame.color = colorAttr(QStringLiteral("color"), frame.color);
        m_xml.skipCurrentElement();
    }

    void readPicture(QImage& picture)
    {
        // Line breaks and indentation may split the base64 text; anything else that is
        // not base64 refuses the picture.
        QByteArray base64 = m_xml.readElementText().toLatin1();
        checkError();
        base64.replace(' ', "").replace('\n', "").replace('\r', "").replace('\t', "");
        const auto decoded =
            QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            fail(QStringLiteral("данные рисунка не являются текстом base64"));
        const QByteArray& data = *decoded;
        if (data.isEmpty()) {
            picture = QImage();
            return;
        }
        QImage image;
        if (!image.loadFromData(data, "PNG"))
            fail(QStringLiteral("данные рисунка не являются изображением PNG в base64"));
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
    XmlWriter() { m_out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"); }

    void writeStartElement(const QString& name)
    {
        closeStartTag();
        if (!m_open.empty())
            m_out += QLatin1Char('\n') + QString(2 * m_open.size(), QLatin1Char(' '));
        m_out += QLatin1Char('<') + name;
        m_open.push_back(name);
        m_inStartTag = true;
    }
    void writeAttribute(const QString& name, const QString& value)
    {
        m_out += QLatin1Char(' ') + name + QLatin1Char('=') + source::quotedAttribute(value);
    }
    void writeTextElement(const QString& name, const QString& text)
    {
        writeStartElement(name);
        m_out += QLatin1Char('>') + source::escapedText(text) + QStringLiteral("</") + name +
                 QLatin1Char('>');
        m_inStartTag = false;
        m_open.pop_back();
    }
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
    QByteArray finish() { return (m_out + QLatin1Char('\n')).toUtf8(); }

private:
    void closeStartTag()
    {
        if (m_inStartTag)
            m_out += QLatin1Char('>');
        m_inStartTag = false;
    }

    QString m_out;
    std::vector<QString> m_open;
    bool m_inStartTag = false;
};

void writeObject(XmlWriter& xml, const ReportObject& object)
{
    const ReportObject defaults;
    xml.writeStartElement(nameOf(kObjectNames, object.kind));
    if (!object.name.isEmpty())
        xml.writeAttribute(QStringLiteral("name"), object.name);
    xml.writeAttribute(QStringLiteral("x"), number(object.rectMm.x()));
    xml.writeAttribute(QStringLiteral("y"), number(object.rectMm.y()));
    xml.writeAttribute(QStringLiteral("width"), number(object.rectMm.width()));
    xml.writeAttribute(QStringLiteral("height"), number(object.rectMm.height()));

    const bool isText = object.kind == ObjectKind::Text;
    const bool hasFont = isText || object.kind == ObjectKind::Chart ||
                         object.kind == ObjectKind::CrossTab || object.kind == ObjectKind::Map;
    if (isText || object.alignment != defaults.alignment) {
        const Qt::Alignment h = object.alignment & Qt::AlignHorizontal_Mask;
        const Qt::Alignment v = object.alignment & Qt::AlignVertical_Mask;
        xml.writeAttribute(QStringLiteral("halign"), nameOf(kHAlignNames, h ? h : Qt::AlignLeft));
        xml.writeAttribute(QStringLiteral("valign"),
                           nameOf(kVAlignNames, v ? v : Qt::AlignVCenter));
    }
    if (!object.displayFormat.isEmpty())
        xml.writeAttribute(QStringLiteral("format"), object.displayFormat);
    if (object.wordWrap)
        xml.writeAttribute(QStringLiteral("wordWrap"), QStringLiteral("true"));
    if (object.canGrow)
        xml.writeAttribute(QStringLiteral("canGrow"), QStringLiteral("true"));
    if (object.stretch)
        xml.writeAttribute(QStringLiteral("stretch"), QStringLiteral("true"));
    if (object.fill.isValid())
        xml.writeAttribute(QStringLiteral("fill"), colorName(object.fill));
    if (object.kind == ObjectKind::Line || object.kind == ObjectKind::Rect ||
        object.lineWidthMm != defaults.lineWidthMm || object.lineColor != defaults.lineColor) {
        xml.writeAttribute(QStringLiteral("lineWidth"), number(object.lineWidthMm));
        xml.writeAttribute(QStringLiteral("lineColor"), object.lineColor.isValid()
                                                            ? colorName(object.lineColor)
                                                            : QStringLiteral("none"));
    }
    if (object.kind == ObjectKind::Chart || object.kind == ObjectKind::CrossTab) {
        xml.writeAttribute(QStringLiteral("category"), object.categoryExpression);
        if (object.kind == ObjectKind::CrossTab)
            xml.writeAttribute(QStringLiteral("columns"), object.columnExpression);
        xml.writeAttribute(QStringLiteral("value"), object.valueExpression);
        xml.writeAttribute(QStringLiteral("aggregate"), nameOf(kAggregateNames, object.aggregate));
    } else {
        if (!object.categoryExpression.isEmpty())
            xml.writeAttribute(QStringLiteral("category"), object.categoryExpression);
        if (!object.columnExpression.isEmpty())
            xml.writeAttribute(QStringLiteral("columns"), object.columnExpression);
        if (!object.valueExpression.isEmpty())
            xml.writeAttribute(QStringLiteral("value"), object.valueExpression);
        if (object.aggregate != defaults.aggregate)
            xml.writeAttribute(QStringLiteral("aggregate"),
                               nameOf(kAggregateNames, object.aggregate));
    }

    if (object.kind == ObjectKind::Map)
        for (const auto& [field, name] : kMapAttributes)
            xml.writeAttribute(QString::fromLatin1(name), object.map.*field);

    if (hasFont || object.font != defaults.font) {
        xml.writeStartElement(QStringLiteral("font"));
        xml.writeAttribute(QStringLiteral("family"), object.font.family);
        xml.writeAttribute(QStringLiteral("size"), number(object.font.pointSize));
        if (object.font.bold)
            xml.writeAttribute(QStringLiteral("bold"), QStringLiteral("true"));
        if (object.font.italic)
            xml.writeAttribute(QStringLiteral("italic"), QStringLiteral("true"));
        if (object.font.underline)
            xml.writeAttribute(QStringLiteral("underline"), QStringLiteral("true"));
        if (object.font.color != defaults.font.color)
            xml.writeAttribute(QStringLiteral("color"), colorName(object.font.color));
        xml.writeEndElement();
    }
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
        xml.writeAttribute(QStringLiteral("width"), number(object.frame.widthMm));
        xml.writeAttribute(QStringLiteral("color"), colorName(object.frame.color));
        xml.writeEndElement();
    }
    if (!object.text.isEmpty())
        xml.writeTextElement(QStringLiteral("content"), object.text);
    if (!object.picture.isNull()) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        object.picture.save(&buffer, "PNG");
        xml.writeTextElement(QStringLiteral("data"), QString::fromLatin1(png.toBase64()));
    }
    xml.writeEndElement();
}

} // namespace

ReportTemplate parseTemplate(const QByteArray& xml, const QString& sourceName)
{
    return Reader(xml, sourceName).read();
}

QString bandKindName(BandKind kind)
{
    return nameOf(kBandNames, kind);
}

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

QByteArray serializeTemplate(const ReportTemplate& templ)
{
    XmlWriter xml;
    xml.writeStartElement(QStringLiteral("report"));
    xml.writeAttribute(QStringLiteral("version"), QString::number(kFormatVersion));
    if (!templ.name.isEmpty())
        xml.writeAttribute(QStringLiteral("name"), templ.name);

    const PageSettings& page = templ.page;
    xml.writeStartElement(QStringLiteral("page"));
    xml.writeAttribute(QStringLiteral("width"), number(page.widthMm));
    xml.writeAttribute(QStringLiteral("height"), number(page.heightMm));
    xml.writeAttribute(QStringLiteral("orientation"),
                       page.landscape ? QStringLiteral("landscape") : QStringLiteral("portrait"));
    xml.writeAttribute(QStringLiteral("left"), number(page.leftMm));
    xml.writeAttribute(QStringLiteral("top"), number(page.topMm));
    xml.writeAttribute(QStringLiteral("right"), number(page.rightMm));
    xml.writeAttribute(QStringLiteral("bottom"), number(page.bottomMm));
    xml.writeEndElement();

    for (const Band& band : templ.bands) {
        xml.writeStartElement(QStringLiteral("band"));
        xml.writeAttribute(QStringLiteral("kind"), nameOf(kBandNames, band.kind));
        if (!band.name.isEmpty())
            xml.writeAttribute(QStringLiteral("name"), band.name);
        xml.writeAttribute(QStringLiteral("height"), number(band.heightMm));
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

QByteArray serializeTemplate(const ReportTemplate& templ, const QByteArray& original)
{
    const QByteArray written = serializeTemplate(templ);
    if (original.isEmpty())
        return written;
    try {
        const ReportTemplate before = parseTemplate(original, QString());
        if (before == templ)
            return original;
        const QByteArray merged = source::overlay(original, serializeTemplate(before), written);
        // The merged text must mean what the written one means, or it is not used.
        if (!merged.isEmpty() &&
            parseTemplate(merged, QString()) == parseTemplate(written, QString()))
            return merged;
    } catch (const TemplateError&) {
        // An original that does not read gives nothing to keep.
    }
    return written;
}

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
