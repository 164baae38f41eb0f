// RTF and OpenDocument text documents. Every page is laid out as on paper: each prepared
// item becomes a shape (fill, line, text box, picture) placed on its page, and the body is
// one empty paragraph per page, each after a page break. A word processor then shows the
// PDF's pages, page breaks and fonts, whatever its own text flow would have made of them.
#include "formatwriters.h"
#include "opendocument.h"
#include "pagepainter.h"
#include "textmetrics.h"

#include <QBuffer>
#include <QImage>
#include <QLineF>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cmath>
#include <map>

namespace report::detail {

namespace {

// Shapes ---------------------------------------------------------------------------------

struct Shape
{
    enum class Kind { Fill, Line, TextBox, Picture };
    Kind kind = Kind::Fill;
    QRectF rectMm;                      // Fill, TextBox, Picture
    QLineF lineMm;                      // Line
    QColor color;                       // Fill, Line
    double lineWidthMm = 0;             // Line
    const PreparedItem* item = nullptr; // TextBox: font and alignment
    QImage picture;                     // Picture
    // TextBox: the text; several texts of one line are joined by tabs, each at its stop.
    QString text;
    struct TabStop
    {
        double positionMm; // from the box's left edge
        Qt::Alignment alignment;
    };
    std::vector<TabStop> tabs;
};

Shape lineShape(const QLineF& lineMm, const QColor& color, double widthMm)
{
    Shape s;
    s.kind = Shape::Kind::Line;
    s.lineMm = lineMm;
    s.color = color;
    s.lineWidthMm = std::max(widthMm, 0.05);
    return s;
}

Shape itemShape(Shape::Kind kind, const QRectF& rectMm, const PreparedItem& item)
{
    Shape s;
    s.kind = kind;
    s.rectMm = rectMm;
    s.color = item.fill;
    s.item = &item;
    if (kind == Shape::Kind::TextBox)
        s.text = item.text;
    if (kind == Shape::Kind::Picture)
        s.picture = item.picture;
    return s;
}

// Room a text box gets beyond its text area on the sides the alignment leaves free: a word
// processor measures text a little differently, and a line must neither wrap nor be cut.
constexpr double kSlackMm = 3.0;

// How the shapes of a page are made for one word processor.
struct ShapeOptions
{
    bool joinTexts = false;   // the texts of a line share a box (see joinedTexts())
    bool textFromTop = false; // the box's text starts at its top; else it is aligned in it
    // A map goes in as one picture. Writer lays a large picture of an RTF file into the text,
    // which pushes a blank page on, so RTF keeps the map's own shapes instead.
    bool mapsAsPictures = true;
};

QRectF textBoxRect(const PreparedItem& item, const ShapeOptions& options)
{
    using text::kPaddingXMm;
    using text::kPaddingYMm;
    QRectF r = item.rectMm.adjusted(kPaddingXMm, kPaddingYMm, -kPaddingXMm, -kPaddingYMm);
    if (!item.wordWrap) {
        const double extra = kSlackMm;
        if (item.alignment & Qt::AlignRight)
            r.setLeft(r.left() - extra);
        else if (item.alignment & Qt::AlignHCenter)
            r.adjust(-extra / 2, 0, extra / 2, 0);
        else
            r.setRight(r.right() + extra);
    }
    if (options.textFromTop) {
        // Where the page's text starts, as measured for the page, with room below it.
        const double height =
            text::heightMm(item.text, item.font, item.rectMm.width(), item.wordWrap) -
            2 * kPaddingYMm;
        if (item.alignment & Qt::AlignBottom)
            r.setTop(r.bottom() - height);
        else if (!(item.alignment & Qt::AlignTop))
            r.setTop(r.top() + (r.height() - height) / 2);
        r.setHeight(height + kSlackMm);
    } else if (item.alignment & Qt::AlignTop)
        r.setBottom(r.bottom() + kSlackMm);
    else if (item.alignment & Qt::AlignBottom)
        r.setTop(r.top() - kSlackMm);
    else
        r.adjust(0, -kSlackMm, 0, kSlackMm);
    return r;
}

void addFrame(std::vector<Shape>& shapes, const QRectF& r, const FrameSpec& frame)
{
    if (!frame.any() || !frame.color.isValid())
        return;
    const auto side = [&](bool set, QPointF from, QPointF to) {
        if (set)
            shapes.push_back(lineShape(QLineF(from, to), frame.color, frame.widthMm));
    };
    side(frame.left, r.topLeft(), r.bottomLeft());
    side(frame.top, r.topLeft(), r.topRight());
    side(frame.right, r.topRight(), r.bottomRight());
    side(frame.bottom, r.bottomLeft(), r.bottomRight());
}

bool sameMm(double a, double b)
{
    return std::abs(a - b) < 0.01;
}

// Frame sides of neighbouring cells as single lines: touching or overlapping pieces of one
// horizontal or vertical line become one.
std::vector<Shape> joinedLines(std::vector<Shape> lines)
{
    const auto horizontal = [](const Shape& s) { return sameMm(s.lineMm.y1(), s.lineMm.y2()); };
    const auto vertical = [](const Shape& s) { return sameMm(s.lineMm.x1(), s.lineMm.x2()); };
    for (Shape& s : lines) {
        // Each straight line from its smaller to its larger end.
        if ((horizontal(s) && s.lineMm.x1() > s.lineMm.x2()) ||
            (vertical(s) && s.lineMm.y1() > s.lineMm.y2()))
            s.lineMm = QLineF(s.lineMm.p2(), s.lineMm.p1());
    }
    std::vector<Shape> joined;
    std::vector<bool> used(lines.size(), false);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (used[i])
            continue;
        Shape line = lines[i];
        used[i] = true;
        const bool h = horizontal(line);
        if (!h && !vertical(line)) {
            joined.push_back(line);
            continue;
        }
        // Grow the line while another piece of it touches an end.
        for (bool grown = true; grown;) {
            grown = false;
            for (size_t k = 0; k < lines.size(); ++k) {
                const Shape& other = lines[k];
                if (used[k] || other.color != line.color ||
                    !sameMm(other.lineWidthMm, line.lineWidthMm) || horizontal(other) != h ||
                    vertical(other) == h)
                    continue;
                const double across = h ? line.lineMm.y1() : line.lineMm.x1();
                const double otherAcross = h ? other.lineMm.y1() : other.lineMm.x1();
                if (!sameMm(across, otherAcross))
                    continue;
                const double from = h ? line.lineMm.x1() : line.lineMm.y1();
                const double to = h ? line.lineMm.x2() : line.lineMm.y2();
                const double otherFrom = h ? other.lineMm.x1() : other.lineMm.y1();
                const double otherTo = h ? other.lineMm.x2() : other.lineMm.y2();
                if (otherFrom > to + 0.01 || otherTo < from - 0.01)
                    continue;
                const double newFrom = std::min(from, otherFrom);
                const double newTo = std::max(to, otherTo);
                line.lineMm = h ? QLineF(newFrom, across, newTo, across)
                                : QLineF(across, newFrom, across, newTo);
                used[k] = true;
                grown = true;
            }
        }
        joined.push_back(line);
    }
    return joined;
}

Qt::Alignment verticalAlignment(const PreparedItem& item)
{
    return item.alignment & Qt::AlignVertical_Mask;
}

// Texts of one line (same top, height, font and vertical alignment, one line each, not
// wrapped) as one text box with a tab stop per text: a word processor lays out a page of
// tab-separated lines far faster than one box per cell.
std::vector<Shape> joinedTexts(const std::vector<Shape>& texts, const ShapeOptions& options)
{
    std::vector<Shape> joined;
    std::vector<bool> used(texts.size(), false);
    const auto joinable = [](const Shape& s) {
        const PreparedItem& item = *s.item;
        return !item.text.contains(QLatin1Char('\n')) && !item.text.contains(QLatin1Char('\t')) &&
               (!item.wordWrap || text::widthMm(item.text, item.font) <= item.rectMm.width());
    };
    for (size_t i = 0; i < texts.size(); ++i) {
        if (used[i])
            continue;
        used[i] = true;
        if (!joinable(texts[i])) {
            joined.push_back(texts[i]);
            continue;
        }
        const PreparedItem& first = *texts[i].item;
        std::vector<const PreparedItem*> line{&first};
        for (size_t k = i + 1; k < texts.size(); ++k) {
            const PreparedItem& other = *texts[k].item;
            if (!used[k] && joinable(texts[k]) && sameMm(other.rectMm.top(), first.rectMm.top()) &&
                sameMm(other.rectMm.height(), first.rectMm.height()) && other.font == first.font &&
                verticalAlignment(other) == verticalAlignment(first)) {
                line.push_back(&other);
                used[k] = true;
            }
        }
        if (line.size() == 1) {
            joined.push_back(texts[i]);
            continue;
        }
        std::sort(line.begin(), line.end(), [](const PreparedItem* a, const PreparedItem* b) {
            return a->rectMm.left() < b->rectMm.left();
        });
        Shape box = texts[i];
        QRectF r = textBoxRect(first, options);
        r.setLeft(line.front()->rectMm.left() - kSlackMm);
        r.setRight(line.back()->rectMm.right() + kSlackMm);
        box.rectMm = r;
        box.text.clear();
        box.tabs.clear();
        for (const PreparedItem* item : line) {
            const QRectF t = item->rectMm.adjusted(text::kPaddingXMm, 0, -text::kPaddingXMm, 0);
            const Qt::Alignment a = item->alignment & Qt::AlignHorizontal_Mask;
            const double at = a & Qt::AlignRight     ? t.right()
                              : a & Qt::AlignHCenter ? t.center().x()
                                                     : t.left();
            box.tabs.push_back({at - r.left(), a & (Qt::AlignRight | Qt::AlignHCenter)
                                                   ? a
                                                   : Qt::Alignment(Qt::AlignLeft)});
            box.text += QLatin1Char('\t') + item->text;
        }
        joined.push_back(box);
    }
    return joined;
}

// The shapes of a page: fills and pictures, texts in front of them, lines on top.
std::vector<Shape> pageShapes(const PreparedPage& page, const ShapeOptions& options)
{
    std::vector<Shape> shapes;
    // A map's tracks and markers have no shape of their own: the map goes in as its picture.
    std::map<int, std::vector<const PreparedItem*>> maps;
    for (const PreparedItem& item : page.items) {
        const QRectF& r = item.rectMm;
        if (item.gridKind == PreparedItem::GridKind::Map && options.mapsAsPictures) {
            maps[item.grid].push_back(&item);
            continue;
        }
        if (item.kind == PreparedItem::Kind::Line) {
            if (item.lineColor.isValid())
                shapes.push_back(lineShape(QLineF(r.topLeft(), r.bottomRight()), item.lineColor,
                                           item.lineWidthMm));
            continue;
        }
        // A polyline's or ellipse's fill is inside its outline, not over its whole rectangle
        // (a map's north arrow spans the map): those shapes are left out here.
        const bool fillsRect = item.kind == PreparedItem::Kind::Text ||
                               item.kind == PreparedItem::Kind::Rect ||
                               item.kind == PreparedItem::Kind::Picture;
        if (fillsRect && item.fill.isValid() && item.fill.alpha() > 0 && !r.isEmpty())
            shapes.push_back(itemShape(Shape::Kind::Fill, r, item));
        if (item.kind == PreparedItem::Kind::Text && !item.text.isEmpty())
            shapes.push_back(itemShape(Shape::Kind::TextBox, textBoxRect(item, options), item));
        if (item.kind == PreparedItem::Kind::Picture && !item.picture.isNull() && !r.isEmpty()) {
            // Proportions kept, centred, as on the page.
            QRectF target(QPointF(),
                          QSizeF(item.picture.size()).scaled(r.size(), Qt::KeepAspectRatio));
            target.moveCenter(r.center());
            shapes.push_back(itemShape(Shape::Kind::Picture, target, item));
        }
        addFrame(shapes, r, item.frame);
    }
    for (const auto& [grid, items] : maps) {
        const QRectF bounds = itemsBounds(items);
        Shape picture;
        picture.kind = Shape::Kind::Picture;
        picture.rectMm = bounds;
        picture.picture = paintItemsPicture(items, bounds, kExportPicturePixelsPerMm);
        if (!picture.picture.isNull())
            shapes.push_back(picture);
    }
    std::vector<Shape> ordered;
    std::vector<Shape> texts;
    std::vector<Shape> lines;
    for (Shape& shape : shapes) {
        if (shape.kind == Shape::Kind::TextBox)
            texts.push_back(std::move(shape));
        else if (shape.kind == Shape::Kind::Line)
            lines.push_back(std::move(shape));
        else
            ordered.push_back(std::move(shape));
    }
    for (auto& part :
         {options.joinTexts ? joinedTexts(texts, options) : texts, joinedLines(std::move(lines))})
        ordered.insert(ordered.end(), part.begin(), part.end());
    // A word processor moves a box that leaves the page back onto it.
    const QRectF pageRect(0, 0, page.widthMm, page.heightMm);
    for (Shape& shape : ordered) {
        if (shape.kind == Shape::Kind::TextBox)
            shape.rectMm = shape.rectMm.intersected(pageRect);
    }
    return ordered;
}

const std::vector<PreparedPage>& pagesOrBlank(const PreparedReport& report)
{
    static const std::vector<PreparedPage> blank(1);
    return report.pages.empty() ? blank : report.pages;
}

QByteArray pngBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// RTF ------------------------------------------------------------------------------------

QByteArray rtfText(const QString& text)
{
    QByteArray out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u == '\n') {
            out += "\\line ";
        } else if (u == '\t') {
            out += "\\tab ";
        } else if (u < 0x20) {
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

int twips(double mm)
{
    return static_cast<int>(std::lround(mm * 1440.0 / 25.4));
}

// Shape line widths are in EMU: 36000 per millimetre.
int emu(double mm)
{
    return static_cast<int>(std::lround(mm * 36000.0));
}

// Colours as shape properties take them: red + 256 * green + 65536 * blue.
int rtfShapeColor(const QColor& color)
{
    return color.red() + 256 * color.green() + 65536 * color.blue();
}

QByteArray shapeProperty(const char* name, const QByteArray& value)
{
    return QByteArray("{\\sp{\\sn ") + name + "}{\\sv " + value + "}}";
}

QByteArray shapeProperty(const char* name, int value)
{
    return shapeProperty(name, QByteArray::number(value));
}

class RtfTables
{
public:
    int font(const QString& family)
    {
        const auto [it, added] = m_fonts.try_emplace(family, static_cast<int>(m_fonts.size()));
        if (added)
            m_fontOrder.push_back(family);
        return it->second;
    }
    int color(const QColor& color)
    {
        const QRgb rgb = color.rgb();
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

QByteArray rtfTextBox(const Shape& shape, RtfTables& tables)
{
    const PreparedItem& item = *shape.item;
    QByteArray out =
        shapeProperty("shapeType", 202) + shapeProperty("fFilled", 0) + shapeProperty("fLine", 0);
    for (const char* inset : {"dxTextLeft", "dyTextTop", "dxTextRight", "dyTextBottom"})
        out += shapeProperty(inset, 0);
    out += shapeProperty("anchorText", 0); // top: the box starts where the text does
    out += "{\\shptxt \\pard\\plain";
    for (const Shape::TabStop& tab : shape.tabs) {
        if (tab.alignment & Qt::AlignRight)
            out += "\\tqr";
        else if (tab.alignment & Qt::AlignHCenter)
            out += "\\tqc";
        out += "\\tx" + QByteArray::number(twips(tab.positionMm));
    }
    if (!shape.tabs.empty())
        out += "\\ql";
    else if (item.alignment & Qt::AlignRight)
        out += "\\qr";
    else if (item.alignment & Qt::AlignHCenter)
        out += "\\qc";
    else
        out += "\\ql";
    const FontSpec& font = item.font;
    out += "\\f" + QByteArray::number(tables.font(font.family)) + "\\fs" +
           QByteArray::number(std::max(2, static_cast<int>(std::lround(font.pointSize * 2))));
    if (font.bold)
        out += "\\b";
    if (font.italic)
        out += "\\i";
    if (font.underline)
        out += "\\ul";
    out += "\\cf" + QByteArray::number(tables.color(font.color.isValid() ? font.color : Qt::black));
    out += ' ' + rtfText(shape.text) + "\\par}";
    return out;
}

QByteArray rtfPicture(const QImage& image, const QRectF& rectMm)
{
    QByteArray out = "{\\pict\\pngblip\\picw" + QByteArray::number(image.width()) + "\\pich" +
                     QByteArray::number(image.height()) + "\\picwgoal" +
                     QByteArray::number(twips(rectMm.width())) + "\\pichgoal" +
                     QByteArray::number(twips(rectMm.height())) + '\n';
    const QByteArray hex = pngBytes(image).toHex();
    for (qsizetype at = 0; at < hex.size(); at += 128)
        out += hex.mid(at, 128) + '\n';
    out += '}';
    return shapeProperty("shapeType", 75) + shapeProperty("pib", out);
}

QByteArray rtfShape(const Shape& shape, int z, RtfTables& tables)
{
    QRectF box = shape.rectMm;
    QByteArray properties;
    switch (shape.kind) {
    case Shape::Kind::Fill:
        properties = shapeProperty("shapeType", 1) + shapeProperty("fFilled", 1) +
                     shapeProperty("fillColor", rtfShapeColor(shape.color)) +
                     shapeProperty("fLine", 0);
        break;
    case Shape::Kind::Line: {
        const QLineF& l = shape.lineMm;
        box = QRectF(l.p1(), l.p2()).normalized();
        properties = shapeProperty("shapeType", 20) +
                     shapeProperty("lineColor", rtfShapeColor(shape.color)) +
                     shapeProperty("lineWidth", emu(shape.lineWidthMm));
        // A line runs from the box's top-left to its bottom-right unless flipped.
        if ((l.dx() < 0) != (l.dy() < 0) && l.dx() != 0 && l.dy() != 0)
            properties += shapeProperty("fFlipH", 1);
        break;
    }
    case Shape::Kind::TextBox:
        properties = rtfTextBox(shape, tables);
        break;
    case Shape::Kind::Picture:
        properties = rtfPicture(shape.picture, shape.rectMm) + shapeProperty("fLine", 0);
        break;
    }
    QByteArray out = "{\\shp{\\*\\shpinst\\shpleft" + QByteArray::number(twips(box.left())) +
                     "\\shptop" + QByteArray::number(twips(box.top())) + "\\shpright" +
                     QByteArray::number(twips(box.right())) + "\\shpbottom" +
                     QByteArray::number(twips(box.bottom())) +
                     "\\shpfhdr0\\shpbxpage\\shpbypage"
                     "\\shpwr3\\shpwrk0\\shpfblwtxt0\\shpz" +
                     QByteArray::number(z) + '\n';
    // Placed relative to the page, in front of the (empty) text.
    out += properties + shapeProperty("posrelh", 1) + shapeProperty("posrelv", 1) +
           shapeProperty("fBehindDocument", 0) + "}}\n";
    return out;
}

// OpenDocument text -----------------------------------------------------------------------

QString mm(double value)
{
    return QString::number(value, 'f', 2) + QLatin1String("mm");
}

// Automatic styles named by what they hold, each written once.
class OdtStyles
{
public:
    QString paragraph(const Shape& shape)
    {
        const PreparedItem& item = *shape.item;
        const FontSpec& f = item.font;
        QStringList tabs;
        for (const Shape::TabStop& tab : shape.tabs)
            tabs << tabType(tab.alignment) + QLatin1Char(' ') + mm(tab.positionMm);
        const QString align = !tabs.isEmpty()                     ? QStringLiteral("start")
                              : item.alignment & Qt::AlignRight   ? QStringLiteral("end")
                              : item.alignment & Qt::AlignHCenter ? QStringLiteral("center")
                                                                  : QStringLiteral("start");
        const QColor color = f.color.isValid() ? f.color : QColor(Qt::black);
        m_fonts.insert({f.family, 0});
        const QString styleName =
            name(m_paragraphs, QStringLiteral("P"),
                 {f.family, QString::number(f.pointSize), f.bold ? QStringLiteral("b") : QString(),
                  f.italic ? QStringLiteral("i") : QString(),
                  f.underline ? QStringLiteral("u") : QString(), color.name(), align,
                  tabs.join(QLatin1Char(';'))});
        if (!shape.tabs.empty())
            m_tabs.emplace(styleName, shape.tabs);
        return styleName;
    }
    QString graphic(const Shape& shape)
    {
        switch (shape.kind) {
        case Shape::Kind::Fill:
            return name(m_graphics, QStringLiteral("gr"), {"fill", shape.color.name()});
        case Shape::Kind::Line:
            return name(m_graphics, QStringLiteral("gr"),
                        {"line", shape.color.name(), QString::number(shape.lineWidthMm)});
        case Shape::Kind::TextBox: {
            const Qt::Alignment a = shape.item->alignment;
            return name(m_graphics, QStringLiteral("fr"),
                        {"text", a & Qt::AlignTop      ? QStringLiteral("top")
                                 : a & Qt::AlignBottom ? QStringLiteral("bottom")
                                                       : QStringLiteral("middle")});
        }
        case Shape::Kind::Picture:
            return name(m_graphics, QStringLiteral("fr"), {"picture"});
        }
        return {};
    }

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

    void writeStyles(QXmlStreamWriter& xml) const
    {
        for (const auto& [key, styleName] : m_paragraphs) {
            startStyle(xml, styleName, QStringLiteral("paragraph"));
            xml.writeStartElement(styleNs, QStringLiteral("paragraph-properties"));
            xml.writeAttribute(foNs, QStringLiteral("text-align"), key.at(6));
            for (const char* margin :
                 {"margin-top", "margin-bottom", "margin-left", "margin-right"})
                xml.writeAttribute(foNs, QLatin1String(margin), QStringLiteral("0mm"));
            if (const auto tabs = m_tabs.find(styleName); tabs != m_tabs.end()) {
                xml.writeStartElement(styleNs, QStringLiteral("tab-stops"));
                for (const Shape::TabStop& tab : tabs->second) {
                    xml.writeEmptyElement(styleNs, QStringLiteral("tab-stop"));
                    xml.writeAttribute(styleNs, QStringLiteral("position"), mm(tab.positionMm));
                    xml.writeAttribute(styleNs, QStringLiteral("type"), tabType(tab.alignment));
                }
                xml.writeEndElement();
            }
            xml.writeEndElement();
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
            xml.writeEndElement();
        }
        for (const auto& [key, styleName] : m_graphics) {
            startStyle(xml, styleName, QStringLiteral("graphic"));
            xml.writeEmptyElement(styleNs, QStringLiteral("graphic-properties"));
            // Placed on the page, in front of the (empty) body, pushing nothing aside.
            xml.writeAttribute(styleNs, QStringLiteral("wrap"), QStringLiteral("run-through"));
            xml.writeAttribute(styleNs, QStringLiteral("run-through"),
                               QStringLiteral("foreground"));
            xml.writeAttribute(styleNs, QStringLiteral("vertical-pos"), QStringLiteral("from-top"));
            xml.writeAttribute(styleNs, QStringLiteral("vertical-rel"), QStringLiteral("page"));
            xml.writeAttribute(styleNs, QStringLiteral("horizontal-pos"),
                               QStringLiteral("from-left"));
            xml.writeAttribute(styleNs, QStringLiteral("horizontal-rel"), QStringLiteral("page"));
            xml.writeAttribute(foNs, QStringLiteral("padding"), QStringLiteral("0mm"));
            xml.writeAttribute(foNs, QStringLiteral("border"), QStringLiteral("none"));
            for (const char* margin :
                 {"margin-top", "margin-bottom", "margin-left", "margin-right"})
                xml.writeAttribute(foNs, QLatin1String(margin), QStringLiteral("0mm"));
            const QString& kind = key.at(0);
            if (kind == QLatin1String("fill")) {
                xml.writeAttribute(drawNs, QStringLiteral("stroke"), QStringLiteral("none"));
                xml.writeAttribute(drawNs, QStringLiteral("fill"), QStringLiteral("solid"));
                xml.writeAttribute(drawNs, QStringLiteral("fill-color"), key.at(1));
            } else if (kind == QLatin1String("line")) {
                xml.writeAttribute(drawNs, QStringLiteral("stroke"), QStringLiteral("solid"));
                xml.writeAttribute(svgNs, QStringLiteral("stroke-color"), key.at(1));
                xml.writeAttribute(svgNs, QStringLiteral("stroke-width"), mm(key.at(2).toDouble()));
            } else {
                xml.writeAttribute(drawNs, QStringLiteral("stroke"), QStringLiteral("none"));
                xml.writeAttribute(drawNs, QStringLiteral("fill"), QStringLiteral("none"));
                xml.writeAttribute(styleNs, QStringLiteral("background-transparency"),
                                   QStringLiteral("100%"));
                if (kind == QLatin1String("text"))
                    xml.writeAttribute(drawNs, QStringLiteral("textarea-vertical-align"),
                                       key.at(1));
            }
            xml.writeEndElement();
        }
    }

private:
    using Names = std::map<QStringList, QString>;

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

    Names m_paragraphs;
    Names m_graphics;
    std::map<QString, std::vector<Shape::TabStop>> m_tabs; // by paragraph style name
    std::map<QString, int> m_fonts;
};

// The common attributes of a shape anchored to page pageNumber (from 1).
void writePlacement(QXmlStreamWriter& xml, const QString& style, int pageNumber, int z)
{
    xml.writeAttribute(drawNs, QStringLiteral("style-name"), style);
    xml.writeAttribute(textNs, QStringLiteral("anchor-type"), QStringLiteral("page"));
    xml.writeAttribute(textNs, QStringLiteral("anchor-page-number"), QString::number(pageNumber));
    xml.writeAttribute(drawNs, QStringLiteral("z-index"), QString::number(z));
}

void writeRectAttributes(QXmlStreamWriter& xml, const QRectF& r)
{
    xml.writeAttribute(svgNs, QStringLiteral("x"), mm(r.x()));
    xml.writeAttribute(svgNs, QStringLiteral("y"), mm(r.y()));
    xml.writeAttribute(svgNs, QStringLiteral("width"), mm(r.width()));
    xml.writeAttribute(svgNs, QStringLiteral("height"), mm(r.height()));
}

void writeOdtShape(QXmlStreamWriter& xml, const Shape& shape, int pageNumber, int z,
                   OdtStyles& styles)
{
    const QString style = styles.graphic(shape);
    switch (shape.kind) {
    case Shape::Kind::Fill:
        xml.writeEmptyElement(drawNs, QStringLiteral("rect"));
        writePlacement(xml, style, pageNumber, z);
        writeRectAttributes(xml, shape.rectMm);
        return;
    case Shape::Kind::Line:
        xml.writeEmptyElement(drawNs, QStringLiteral("line"));
        writePlacement(xml, style, pageNumber, z);
        xml.writeAttribute(svgNs, QStringLiteral("x1"), mm(shape.lineMm.x1()));
        xml.writeAttribute(svgNs, QStringLiteral("y1"), mm(shape.lineMm.y1()));
        xml.writeAttribute(svgNs, QStringLiteral("x2"), mm(shape.lineMm.x2()));
        xml.writeAttribute(svgNs, QStringLiteral("y2"), mm(shape.lineMm.y2()));
        return;
    case Shape::Kind::TextBox: {
        xml.writeStartElement(drawNs, QStringLiteral("frame"));
        writePlacement(xml, style, pageNumber, z);
        writeRectAttributes(xml, shape.rectMm);
        xml.writeStartElement(drawNs, QStringLiteral("text-box"));
        writeOdfParagraph(xml, shape.text, styles.paragraph(shape));
        xml.writeEndElement();
        xml.writeEndElement();
        return;
    }
    case Shape::Kind::Picture:
        xml.writeStartElement(drawNs, QStringLiteral("frame"));
        writePlacement(xml, style, pageNumber, z);
        writeRectAttributes(xml, shape.rectMm);
        xml.writeStartElement(drawNs, QStringLiteral("image"));
        xml.writeStartElement(officeNs, QStringLiteral("binary-data"));
        xml.writeCharacters(QString::fromLatin1(pngBytes(shape.picture).toBase64()));
        xml.writeEndElement();
        xml.writeEndElement();
        xml.writeEndElement();
        return;
    }
}

// The body: the shapes of every page, then one empty paragraph per page.
void writeOdtBody(QXmlStreamWriter& xml, const std::vector<std::vector<Shape>>& shapes,
                  OdtStyles& styles, const ExportProgress& progress)
{
    xml.writeStartElement(officeNs, QStringLiteral("body"));
    xml.writeStartElement(officeNs, QStringLiteral("text"));
    const int total = static_cast<int>(shapes.size());
    for (int p = 0; p < total; ++p) {
        int z = 0;
        for (const Shape& shape : shapes[static_cast<size_t>(p)])
            writeOdtShape(xml, shape, p + 1, z++, styles);
        reportProgress(progress, p + 1, total);
    }
    for (int p = 0; p < total; ++p)
        writeOdfParagraph(xml, QString(),
                          p == 0 ? QStringLiteral("Page") : QStringLiteral("Break"));
    xml.writeEndElement();
    xml.writeEndElement();
}

} // namespace

QByteArray writeRtf(const PreparedReport& report, const ExportProgress& progress)
{
    // Writer reads the vertical alignment of an RTF text box as top alignment: the boxes
    // start where the text does.
    const ShapeOptions rtfShapes{true, true, false};
    const auto& pages = pagesOrBlank(report);
    const PreparedPage& first = pages.front();
    RtfTables tables;
    tables.color(Qt::black);
    QByteArray body;
    const int total = static_cast<int>(pages.size());
    for (int p = 0; p < total; ++p) {
        // The shapes stand in the page's only paragraph, placed relative to the page.
        body += p == 0 ? "\\pard\\plain\\fs2\n" : "\\pard\\plain\\pagebb\\fs2\n";
        int z = 0;
        for (const Shape& shape : pageShapes(pages[static_cast<size_t>(p)], rtfShapes))
            body += rtfShape(shape, z++, tables);
        body += "\\par\n";
        reportProgress(progress, p + 1, total);
    }

    QByteArray out = "{\\rtf1\\ansi\\ansicpg1251\\deff0\\uc1\n" + tables.header();
    out += "\\paperw" + QByteArray::number(twips(first.widthMm)) + "\\paperh" +
           QByteArray::number(twips(first.heightMm));
    if (first.widthMm > first.heightMm)
        out += "\\landscape";
    out += "\\margl0\\margr0\\margt0\\margb0\n";
    out += body + "}\n";
    return out;
}

QByteArray writeOdt(const PreparedReport& report, const ExportProgress& progress)
{
    const auto& pages = pagesOrBlank(report);
    // The styles come first in the file: name them all before writing.
    OdtStyles styles;
    std::vector<std::vector<Shape>> shapes;
    shapes.reserve(pages.size());
    for (const PreparedPage& page : pages) {
        // One box per text: Writer places the tab stops of a box anchored to the page
        // elsewhere than the box's own edge.
        shapes.push_back(pageShapes(page, {}));
        for (const Shape& shape : shapes.back()) {
            styles.graphic(shape);
            if (shape.kind == Shape::Kind::TextBox)
                styles.paragraph(shape);
        }
    }

    QByteArray content;
    QXmlStreamWriter xml(&content);
    startOdfDocument(xml, QStringLiteral("document-content"));
    styles.writeFontFaces(xml);
    xml.writeStartElement(officeNs, QStringLiteral("automatic-styles"));
    styles.writeStyles(xml);
    // The body's paragraphs: as small as a line can be, the later ones each on a new page.
    for (const QString& name : {QStringLiteral("Page"), QStringLiteral("Break")}) {
        xml.writeStartElement(styleNs, QStringLiteral("style"));
        xml.writeAttribute(styleNs, QStringLiteral("name"), name);
        xml.writeAttribute(styleNs, QStringLiteral("family"), QStringLiteral("paragraph"));
        if (name == QLatin1String("Break")) {
            xml.writeEmptyElement(styleNs, QStringLiteral("paragraph-properties"));
            xml.writeAttribute(foNs, QStringLiteral("break-before"), QStringLiteral("page"));
        }
        xml.writeEmptyElement(styleNs, QStringLiteral("text-properties"));
        xml.writeAttribute(foNs, QStringLiteral("font-size"), QStringLiteral("1pt"));
        xml.writeEndElement();
    }
    xml.writeEndElement(); // automatic-styles
    writeOdtBody(xml, shapes, styles, progress);
    xml.writeEndElement(); // document-content
    xml.writeEndDocument();
    return odfPackage(odtMime, {{"content.xml", content},
                                {"styles.xml", odfPageStyles(pages.front().widthMm,
                                                             pages.front().heightMm, false, 0.0)}});
}

} // namespace report::detail
