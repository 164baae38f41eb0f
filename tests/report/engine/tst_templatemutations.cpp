/*
 * Builds one valid template in memory, damages a copy of it in a chosen way and runs the result
 * through parsing, layout and saving. Each row of the data-driven test carries the name of a kind
 * of damage, and Mutator::mutate picks its branch by that string. The free functions find byte
 * ranges in the XML, and Mutator draws a range and a replacement from one seeded generator. A
 * range is valid only for the bytes it was computed from, so each mutation finds its ranges afresh
 * and then edits.
 */
#include "reportengine.h"
#include "templatefile.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

using namespace report;

namespace {

// The shipped template with a picture added, so that every element kind is there to mutate.
QByteArray baseTemplate()
{
    QFile file(QStringLiteral(MOBILEKT_FIXTURES "/../templates/Pelorin.fr3"));
    // An unreadable file yields an empty array, which mutants() rejects before any damage is done.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray xml = file.readAll();
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(Qt::darkGreen);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The fragment ends with its own closing band tag, because it replaces the one found below.
    // The picture so becomes the last child of the first band and the band stays closed.
    const QByteArray picture = "<picture name=\"Logo\" x=\"0\" y=\"0\" width=\"8\" height=\"6\">"
                               "<data>" +
                               png.toBase64() + "</data></picture>\n  </band>";
    const qsizetype firstBandEnd = xml.indexOf("</band>");
    // 7 is the length of the closing band tag that the fragment replaces.
    return xml.replace(firstBandEnd, 7, picture);
}

DataSet meetingRows()
{
    DataSet data;
    data.userName = QStringLiteral("DBDataset");
    // Each row below lists its values in this column order. The two rows with SernumKT 501 stand
    // together, so a group on that column sees one change, before 502.
    data.columns =
        QStringList{"SernumKT", "SernumVIS", "Group_NameKT", "Group_NameVIS", "ModelKT", "ModelVIS",
                    "NumberKT", "NumberVIS", "StartTime",    "EndTime",       "DiffTime"};
    data.rows = {
        {501, 601, "Патруль", "Автобусы", "УАЗ", "ПАЗ", "А001АА", "В601ВВ", "14.12.2026 08:00:10",
         "14.12.2026 08:05:00", "00:04:50"},
        {501, 602, "Патруль", "Такси", "УАЗ", "Лада", "А001АА", "Т602ТТ", "14.12.2026 09:00:00",
         "14.12.2026 09:00:40", "00:00:40"},
        {502, 601, "Инспекция", "Автобусы", "Газель", "ПАЗ", "К502КК", "В601ВВ",
         "14.12.2026 10:00:00", "14.12.2026 11:30:00", "01:30:00"},
    };
    return data;
}

// Makes a token fit for an attribute value or an element text without adding markup:
// DBDataset."Nope" goes in as DBDataset.&quot;Nope&quot;. The damage is then in the expression,
// not in the XML around it.
QByteArray escaped(const QString& text)
{
    return text.toHtmlEscaped().replace(QLatin1Char('"'), QLatin1String("&quot;")).toUtf8();
}

// Byte ranges of the values of the attributes named, or of every attribute when none is.
QList<QPair<qsizetype, qsizetype>> attributeValues(const QByteArray& xml,
                                                   const QStringList& names = {})
{
    static const QRegularExpression attribute(QStringLiteral("(\\w+)=\"([^\"]*)\""));
    QList<QPair<qsizetype, qsizetype>> ranges;
    // Latin-1 gives one character per byte. Decoded as UTF-8, a two-byte Cyrillic letter would
    // count as one and every later range would be off.
    const QString text = QString::fromLatin1(xml); // byte offsets stay offsets
    for (auto it = attribute.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        if (names.isEmpty() || names.contains(match.captured(1)))
            ranges.append({match.capturedStart(2), match.capturedEnd(2)});
    }
    return ranges;
}

// Byte ranges of the texts of the elements named.
QList<QPair<qsizetype, qsizetype>> elementTexts(const QByteArray& xml, const QByteArray& element)
{
    // Ranges exclude the tags: for <data>AB</data> at offset 0 the range is 6 to 8. An opening tag
    // that has attributes is not found, an empty element gives an empty range, and one without a
    // closing tag is skipped.
    QList<QPair<qsizetype, qsizetype>> ranges;
    const QByteArray open = '<' + element + '>';
    const QByteArray close = "</" + element + '>';
    for (qsizetype at = xml.indexOf(open); at >= 0; at = xml.indexOf(open, at + 1)) {
        const qsizetype end = xml.indexOf(close, at);
        if (end > at)
            ranges.append({at + open.size(), end});
    }
    return ranges;
}

// Every place an expression stands: texts, band conditions and chart expressions.
QList<QPair<qsizetype, qsizetype>> expressionPlaces(const QByteArray& xml)
{
    return elementTexts(xml, "content") +
           attributeValues(xml, {"condition", "category", "columns", "value"});
}

// All choices come from one generator, so a seed and a kind name a mutant. Adding or reordering
// draws in a branch changes the mutants that its seeds give.
class Mutator
{
public:
    explicit Mutator(quint32 seed) : m_random(seed) {}

    // Gives 0 to n - 1. An n of zero or less counts as 1 and gives 0.
    int below(int n) { return int(m_random.bounded(quint32(std::max(1, n)))); }
    template <typename T> const T& pick(const QList<T>& list)
    {
        // The list must not be empty, since below(0) is still index 0. The result refers into the
        // list, so callers that pass a temporary copy it at once with "const auto"; a reference
        // kept longer would dangle.
        return list[below(int(list.size()))];
    }
    qsizetype within(const QPair<qsizetype, qsizetype>& range)
    {
        // The end counts as a position too, so an insertion can follow the last byte: a range of
        // 10 to 13 gives 10, 11, 12 or 13, and an empty range gives its start.
        return range.first + below(int(range.second - range.first + 1));
    }

    QByteArray mutate(QByteArray xml, const QString& kind)
    {
        const int size = int(xml.size());
        // At least one byte is lost, and a draw of 0 leaves an empty file.
        if (kind == QLatin1String("truncate"))
            return xml.left(below(size));
        if (kind == QLatin1String("delete bytes"))
            return xml.remove(below(size), 1 + below(8));
        if (kind == QLatin1String("insert byte")) {
            // The length is given because the text holds a zero byte: without it the array would
            // stop there and lose the last four bytes. 0xd0 starts a two-byte UTF-8 character and
            // 0xff never occurs in UTF-8.
            static const QByteArray bytes("<>\"'&[]()=/#.-\n\t\0\x7f\xd0\xff", 20);
            return xml.insert(below(size + 1), bytes[below(int(bytes.size()))]);
        }
        if (kind == QLatin1String("duplicate slice")) {
            const int from = below(size);
            const QByteArray slice = xml.mid(from, 1 + below(400));
            return xml.insert(below(size + 1), slice);
        }
        if (kind == QLatin1String("number attribute")) {
            // Besides plain wrong text, these hold a decimal comma, a value one above the largest
            // 32-bit int and 1e-320, which is below the normal range of a double.
            static const QList<QByteArray> numbers = {
                "-1",  "0",      "1e308", "-1e308", "nan", "inf", "1e-320", "99999",
                "1e6", "0.0001", "",      "abc",    "1,5", " 7 ", "0x10",   "2147483648"};
            const auto range =
                pick(attributeValues(xml, {"width", "height", "x", "y", "left", "top", "right",
                                           "bottom", "size", "lineWidth", "version"}));
            // Only the value between the quotes is replaced, so the XML stays as well formed as it
            // was and the reader of the number has to cope.
            return xml.replace(range.first, range.second - range.first, pick(numbers));
        }
        if (kind == QLatin1String("any attribute")) {
            static const QList<QByteArray> values = {
                "",         "true",     "1",         "x",   "#zzz", "none", "#12345678",
                "all,left", "Footnote", "landscape", "sum", "&lt;", "&#0;"};
            const auto range = pick(attributeValues(xml));
            return xml.replace(range.first, range.second - range.first, pick(values));
        }
        if (kind == QLatin1String("expression token")) {
            // The long numbers probe 64-bit arithmetic: the first product overflows, while
            // -9223372036854775807-1 is exactly the smallest value. 1e309 is beyond a double.
            static const QStringList tokens = {"[",
                                               "]",
                                               "(",
                                               ")",
                                               "+",
                                               "-",
                                               "*",
                                               "/",
                                               "'",
                                               "\"",
                                               ",",
                                               "<",
                                               ">",
                                               ".",
                                               "SUM(",
                                               "COUNT(",
                                               "MIN(",
                                               "AVG(",
                                               "DBDataset.",
                                               "DBDataset.\"Nope\"",
                                               "Page#",
                                               "TotalPages#",
                                               "1/0",
                                               "9223372036854775807*9",
                                               "-9223372036854775807-1",
                                               "1e309",
                                               "MasterData1",
                                               "[Line#]",
                                               "[Row#]",
                                               "%"};
            const auto range = pick(expressionPlaces(xml));
            return xml.insert(within(range), escaped(tokens[below(int(tokens.size()))]));
        }
        if (kind == QLatin1String("deep expression")) {
            const auto range = pick(expressionPlaces(xml));
            const int depth = 1 + below(300);
            static const QStringList shapes = {"()", "[]", "SUM()", "-", "+1"};
            const QString shape = shapes[below(int(shapes.size()))];
            const qsizetype at = within(range);
            // Shapes without a closing part are repeated whole: "+1" at depth 3 gives +1+1+1.
            if (shape.size() == 1 || shape == QLatin1String("+1"))
                return xml.insert(at, escaped(shape.repeated(depth)));
            const QString open = shape.chopped(1);
            const qsizetype end = at + below(int(range.second - at + 1));
            // The closing part goes in first. It stands at or after the opening position, so that
            // offset still holds for the second insertion. With "()" at depth 2 around the "ab" of
            // "abc", the result is ((ab))c.
            xml.insert(end, escaped(shape.right(1).repeated(depth)));
            return xml.insert(at, escaped(open.repeated(depth)));
        }
        if (kind == QLatin1String("format")) {
            static const QStringList formats = {"%d", "%99.99f", "%-0+5.2n",   "%e",    "%s",
                                                "%",  "%5",      "dd.MM.yyyy", "%2.2x", "%%d"};
            QList<qsizetype> texts;
            // The offset kept is that of the space after the tag name, so the new attribute goes
            // in front of the existing ones. Where the element already has a format, the mutant
            // has it twice, which XML forbids.
            for (qsizetype at = xml.indexOf("<text "); at >= 0; at = xml.indexOf("<text ", at + 1))
                texts.append(at + 5);
            return xml.insert(pick(texts), " format=\"" + escaped(pick(formats)) + '"');
        }
        if (kind == QLatin1String("picture data")) {
            // baseTemplate() adds a picture with a data element, so the list has a first entry.
            const auto range = elementTexts(xml, "data").front();
            const qsizetype at = within(range);
            switch (below(3)) {
            case 0:
                return xml.insert(at, "*#!");
            case 1:
                return xml.remove(at, range.second - at); // cut short
            default:
                // A drawn position may be the end of the range, which is the "<" of the closing
                // tag; qMin moves it back onto the last data byte.
                xml[qMin(at, range.second - 1)] = 'A' + char(below(26)); // still base64
                return xml;
            }
        }
        // A kind that matches no branch comes back undamaged, so the names in mutants_data() must
        // equal the strings compared above.
        return xml;
    }

private:
    QRandomGenerator m_random;
};

// The file name must be the one mutants() passes to parseTemplate. After the line number some
// visible text is required, and since the dot does not match a line break, the message has to fit
// on one line.
const QRegularExpression
    kRefusal(QStringLiteral("^Ошибка в шаблоне отчета \"mutant\\.fr3\", строка \\d+: \\S.*$"));

} // namespace

// Seeded random damage to the template file and its expressions: every mutant is either
// refused with a message naming the file and line, or read, laid out with a few rows and
// written back by the designer's writer.
class TestTemplateMutations : public QObject
{
    Q_OBJECT

private slots:
    void mutants_data();
    void mutants();
};

void TestTemplateMutations::mutants_data()
{
    QTest::addColumn<QString>("kind");
    for (const char* kind :
         {"truncate", "delete bytes", "insert byte", "duplicate slice", "number attribute",
          "any attribute", "expression token", "deep expression", "format", "picture data"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void TestTemplateMutations::mutants()
{
    QFETCH(QString, kind);
    const QByteArray base = baseTemplate();
    QVERIFY(!base.isEmpty());
    // The undamaged template has to read first, or a refusal of a mutant would say nothing about
    // the damage.
    QVERIFY(!parseTemplate(base, QStringLiteral("base.fr3")).isEmpty());
    const DataSet data = meetingRows();

    constexpr int kCases = 25;
    int refused = 0;
    for (quint32 seed = 1; seed <= kCases; ++seed) {
        // A fresh Mutator per seed lets a case such as "truncate #7" be repeated without the six
        // before it. The hash of the kind shifts the seeds, so that kinds do not share the same
        // draws.
        const QByteArray mutant = Mutator(seed * 7919 + quint32(qHash(kind))).mutate(base, kind);
        const QString name = QStringLiteral("%1 #%2").arg(kind).arg(seed);
        ReportTemplate templ;
        try {
            templ = parseTemplate(mutant, QStringLiteral("mutant.fr3"));
        } catch (const TemplateError& error) {
            QVERIFY2(kRefusal.match(error.message()).hasMatch(),
                     qPrintable(name + ": " + error.message()));
            ++refused;
            continue;
        }
        Report report;
        // The report is given the address of data, which is declared outside the loop and so
        // outlives each report.
        report.addDataSet(&data);
        report.setValueHandler([](const QString& variable, QVariant& value) {
            if (variable == QLatin1String("StartTime"))
                value = QStringLiteral("14.12.2026");
        });
        report.setReportTemplate(templ);
        // A mutant that reads may still not fit the data (a broken group condition): it is
        // laid out all the same, and the result says what is wrong.
        const PrepareResult prepared = report.prepareReport();
        for (const TemplateFault& fault : prepared.faults)
            QVERIFY2(!fault.message.isEmpty(), qPrintable(name));
        // Even with faults there must be at least one page.
        QVERIFY2(!report.prepared().pages.empty(), qPrintable(name));
        try {
            parseTemplate(serializeTemplate(templ), QStringLiteral("saved.fr3"));
        } catch (const TemplateError& error) {
            QFAIL(qPrintable(name + ", written back: " + error.message()));
        }
    }
    // The count is for information only: a kind whose mutants are all read, or all refused, still
    // passes.
    qInfo("%s: %d of %d refused", qPrintable(kind), refused, kCases);
}

QTEST_MAIN(TestTemplateMutations)
#include "tst_templatemutations.moc"
