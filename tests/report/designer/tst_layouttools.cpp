/*
 * Checks the layout helpers and the document edits that put objects into bands. Table-driven tests
 * feed rectangles, numbers or raw bytes to free functions and compare the results with worked-out
 * values. The clipboard tests send objects through XML and back, and expect no result for other
 * content. The last two tests edit a TemplateDocument, then undo once and compare the whole
 * template with the one passed to reset, so an edit must be a single, fully reversible step.
 */
#include "layouttools.h"
#include "templatedocument.h"
#include "templatefile.h"

#include <QtTest>

using namespace report;
using namespace report::designer;

// QTest::addColumn and QFETCH need these types known to Qt's meta-type system. The macro has to
// stand at global scope, hence the fully qualified name in spite of the using directives above.
Q_DECLARE_METATYPE(report::designer::AlignEdge)
Q_DECLARE_METATYPE(std::vector<QRectF>)

namespace {

// Builds an object from the default data of its kind. The rectangle is stored as given, without
// normalizing: a line keeps a negative width or height, which tells its start point from its end
// point.
ReportObject object(ObjectKind kind, QRectF rect, const QString& name = {})
{
    ReportObject o(defaultData(kind));
    o.name = name;
    o.rectMm = rect;
    return o;
}

} // namespace

// Qt Test runs the private slots as tests and calls the slot with the suffix _data first to fill
// the table for its namesake. The two names must therefore change together, or QFETCH finds no
// columns.
class TestLayoutTools : public QObject
{
    Q_OBJECT

private slots:
    void alignedRects_data()
    {
        QTest::addColumn<AlignEdge>("edge");
        QTest::addColumn<std::vector<QRectF>>("expected");
        // From {10,2 30×5}, {50,8 20×5} and a line rising from (100,9) to (125,3).
        QTest::newRow("left") << AlignEdge::Left
                              << std::vector<QRectF>{
                                     {10, 2, 30, 5}, {10, 8, 20, 5}, {10, 9, 25, -6}};
        // The outermost right edge is the line's, 100 + 25 = 125, so the 30 wide box moves to 125
        // - 30 = 95 and the line stays.
        QTest::newRow("right") << AlignEdge::Right
                               << std::vector<QRectF>{
                                      {95, 2, 30, 5}, {105, 8, 20, 5}, {100, 9, 25, -6}};
        // Centres go to the middle of the common bounds, not to the mean of the centres: (10 +
        // 125) / 2 = 67.5, and 67.5 - 15 = 52.5 for the first box.
        QTest::newRow("horizontal centres")
            << AlignEdge::HorizontalCentre
            << std::vector<QRectF>{{52.5, 2, 30, 5}, {57.5, 8, 20, 5}, {55, 9, 25, -6}};
        // The line's top is its end point, not its start.
        QTest::newRow("top") << AlignEdge::Top
                             << std::vector<QRectF>{
                                    {10, 2, 30, 5}, {50, 2, 20, 5}, {100, 8, 25, -6}};
        // The lowest edge is 8 + 5 = 13. For the rising line the bottom is its start point, so y
        // itself becomes 13 and the height stays -6.
        QTest::newRow("bottom") << AlignEdge::Bottom
                                << std::vector<QRectF>{
                                       {10, 8, 30, 5}, {50, 8, 20, 5}, {100, 13, 25, -6}};
        // The bounds run from 2 to 13 with the middle at 7.5. The line's centre lies 3 above its
        // start, which gives y = 10.5.
        QTest::newRow("vertical centres")
            << AlignEdge::VerticalCentre
            << std::vector<QRectF>{{10, 5, 30, 5}, {50, 5, 20, 5}, {100, 10.5, 25, -6}};
    }
    void alignedRects()
    {
        QFETCH(AlignEdge, edge);
        QFETCH(std::vector<QRectF>, expected);
        const std::vector<QRectF> rects{{10, 2, 30, 5}, {50, 8, 20, 5}, {100, 9, 25, -6}};
        // The qualified name is required: inside the class the slot of the same name hides the
        // free function.
        QCOMPARE(report::designer::alignedRects(rects, edge), expected);
    }

    void distributedRects_data()
    {
        QTest::addColumn<std::vector<QRectF>>("rects");
        // Orientation travels as a plain int column and is cast back at the call.
        QTest::addColumn<int>("orientation");
        QTest::addColumn<std::vector<QRectF>>("expected");
        // Listed out of order: the gaps follow the positions, not the list.
        QTest::newRow("horizontal gaps equal")
            << std::vector<QRectF>{{100, 3, 25, 6}, {10, 2, 30, 5}, {45, 8, 20, 5}}
            << int(Qt::Horizontal)
            << std::vector<QRectF>{{100, 3, 25, 6}, {10, 2, 30, 5}, {60, 8, 20, 5}};
        // From 0 to 24 the heights take 4 + 2 + 4 = 10, leaving 14 for two gaps of 7. The outer
        // boxes stay and the middle one starts at 4 + 7 = 11.
        QTest::newRow("vertical gaps equal")
            << std::vector<QRectF>{{0, 0, 10, 4}, {0, 5, 10, 2}, {0, 20, 10, 4}}
            << int(Qt::Vertical)
            << std::vector<QRectF>{{0, 0, 10, 4}, {0, 11, 10, 2}, {0, 20, 10, 4}};
        QTest::newRow("two are left alone")
            << std::vector<QRectF>{{0, 0, 10, 4}, {50, 0, 10, 4}} << int(Qt::Horizontal)
            << std::vector<QRectF>{{0, 0, 10, 4}, {50, 0, 10, 4}};
        // A line drawn right to left is placed by its left end.
        QTest::newRow("a reversed line")
            << std::vector<QRectF>{{0, 0, 10, 0}, {40, 0, -10, 0}, {90, 0, 10, 0}}
            << int(Qt::Horizontal)
            << std::vector<QRectF>{{0, 0, 10, 0}, {55, 0, -10, 0}, {90, 0, 10, 0}};
    }
    void distributedRects()
    {
        QFETCH(std::vector<QRectF>, rects);
        QFETCH(int, orientation);
        QFETCH(std::vector<QRectF>, expected);
        QCOMPARE(report::designer::distributedRects(rects, Qt::Orientation(orientation)), expected);
    }

    void snapToGrid_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("grid");
        QTest::addColumn<double>("expected");
        QTest::newRow("down") << 17.3 << 2.5 << 17.5;
        // 3.75 / 2.5 is exactly 1.5 steps, which rounds to 2 steps, or 5.0.
        QTest::newRow("halfway rounds away from zero") << 3.75 << 2.5 << 5.0;
        // -1.4 / 2.5 = -0.56, and the nearest whole step is -1. Truncation would give 0 instead.
        QTest::newRow("negative") << -1.4 << 2.5 << -2.5;
        // 0.1 has no exact binary form, so the result may differ from 0.7 in the last bits;
        // QCOMPARE compares doubles with a tolerance.
        QTest::newRow("fractional step has no drift") << 0.7 << 0.1 << 0.7;
        // A zero step must not be divided by; the value comes back unchanged.
        QTest::newRow("no step leaves the value") << 3.14 << 0.0 << 3.14;
    }
    void snapToGrid()
    {
        QFETCH(double, value);
        QFETCH(double, grid);
        QFETCH(double, expected);
        QCOMPARE(report::designer::snapToGrid(value, grid), expected);
    }

    void touches_data()
    {
        QTest::addColumn<ObjectKind>("kind");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<bool>("expected");
        // The area: 10,10 to 20,20.
        QTest::newRow("inside") << ObjectKind::Text << QRectF(12, 12, 2, 2) << true;
        QTest::newRow("overlapping a corner") << ObjectKind::Text << QRectF(18, 18, 10, 10) << true;
        // The rectangle starts at x = 20, where the area ends: a shared edge counts as touching.
        QTest::newRow("edge to edge") << ObjectKind::Rect << QRectF(20, 10, 5, 5) << true;
        QTest::newRow("beside") << ObjectKind::Text << QRectF(21, 10, 5, 5) << false;
        // Zero height: empty for QRectF::intersects, still a line to catch.
        QTest::newRow("horizontal line across") << ObjectKind::Line << QRectF(0, 15, 50, 0) << true;
        QTest::newRow("vertical line above") << ObjectKind::Line << QRectF(15, 0, 0, 9) << false;
        // Its box covers the area's corner, the stroke passes beside it.
        QTest::newRow("slanted line passing by")
            << ObjectKind::Line << QRectF(0, 12, 12, -12) << false;
        // The stroke runs from (0,30) to (30,0), where x + y = 30, and so crosses the area along
        // its diagonal from (10,20) to (20,10).
        QTest::newRow("slanted line through") << ObjectKind::Line << QRectF(0, 30, 30, -30) << true;
    }
    void touches()
    {
        QFETCH(ObjectKind, kind);
        QFETCH(QRectF, rect);
        QFETCH(bool, expected);
        const ReportObject o = object(kind, rect);
        QCOMPARE(report::designer::touches(QRectF(10, 10, 10, 10), o, rect), expected);
        // The same area dragged from its bottom right corner, with negative width and height, must
        // give the same answer.
        QCOMPARE(report::designer::touches(QRectF(20, 20, -10, -10), o, rect), expected);
    }

    void objectsSurviveTheClipboard()
    {
        ReportObject text = object(ObjectKind::Text, QRectF(10, 2, 30, 5), QStringLiteral("A"));
        // Quotes, angle brackets, an ampersand and Cyrillic letters check both XML escaping and
        // text encoding.
        text.as<TextData>().text = QStringLiteral("Итого: \"[COUNT(MasterData1)]\" <&>");
        text.font.bold = true;
        text.fill = QColor(0xee, 0xee, 0xff);
        ReportObject line = object(ObjectKind::Line, QRectF(20, 3, 20, 0), QStringLiteral("L"));
        ReportObject chart = object(ObjectKind::Chart, QRectF(0, 0, 90, 50), QStringLiteral("C"));
        chart.as<ChartData>().tabulation.categoryExpression =
            QStringLiteral("DBDataset.\"NumberKT\"");
        const std::vector<ReportObject> objects{text, line, chart};
        const auto back = objectsFromXml(objectsToXml(objects));
        // QVERIFY leaves the test on failure, so the dereference below is reached only with a
        // result.
        QVERIFY(back);
        QCOMPARE(*back, objects);
    }

    void foreignClipboardTextIsNoObjects_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("plain text") << QByteArray("Итого по группе");
        QTest::newRow("broken XML") << QByteArray("<report version=\"1\"><band kind=");
        QTest::newRow("other XML") << QByteArray("<settings><x/></settings>");
        // Well-formed output of the serializer itself, but its only band is empty: having nothing
        // to paste counts as no result.
        QTest::newRow("a template without objects")
            << serializeTemplate(ReportTemplate{QString(), {}, {Band{}}});
        QTest::newRow("a newer format") << QByteArray("<report version=\"99\"/>");
    }
    void foreignClipboardTextIsNoObjects()
    {
        QFETCH(QByteArray, content);
        QVERIFY(!objectsFromXml(content));
    }

    void addedObjectsGetFreeNamesAndRoom()
    {
        TemplateDocument document;
        ReportTemplate templ;
        Band data;
        data.name = QStringLiteral("MasterData1");
        data.heightMm = 6;
        data.objects.push_back(
            object(ObjectKind::Text, QRectF(0, 0, 20, 5), QStringLiteral("Memo1")));
        templ.bands.push_back(data);
        document.reset(templ);
        // Two copies of Memo1, one of them taller than the band, and one off its right edge.
        const auto refs = document.addObjects(
            0,
            {object(ObjectKind::Text, QRectF(0, 0, 20, 5), QStringLiteral("Memo1")),
             object(ObjectKind::Chart, QRectF(10, 3, 40, 30), QStringLiteral("Memo1")),
             object(ObjectKind::Text, QRectF(185, 1, 20, 5), QStringLiteral("Kept"))},
            QStringLiteral("Вставить"));
        QCOMPARE(refs, (std::vector<ObjectRef>{{0, 1}, {0, 2}, {0, 3}}));
        const Band& band = *document.band(0);
        // A taken name is replaced by the first free one for the object's kind, so the copied text
        // becomes Memo2 while the chart, also called Memo1, becomes Chart1. A name not yet in use
        // is kept.
        QCOMPARE(band.objects[1].name, QStringLiteral("Memo2"));
        QCOMPARE(band.objects[2].name, QStringLiteral("Chart1"));
        QCOMPARE(band.objects[3].name, QStringLiteral("Kept"));
        // The band grows to the tallest; nothing is cut.
        QCOMPARE(band.heightMm, 30.0);
        // The chart is as tall as the grown band, so its top moves from 3 to 0 to fit.
        QCOMPARE(band.objects[2].rectMm, QRectF(10, 0, 40, 30));
        // The right edge is pulled back to 190: 170 + 20, instead of 185 + 20 = 205.
        QCOMPARE(band.objects[3].rectMm, QRectF(170, 1, 20, 5));
        QCOMPARE(document.undoStack()->count(), 1);
        document.undoStack()->undo();
        QCOMPARE(document.reportTemplate(), templ);
    }

    void objectsMoveToAnotherBandAsOneStep()
    {
        TemplateDocument document;
        ReportTemplate templ;
        for (const char* name : {"Header", "Data"}) {
            Band band;
            band.name = QString::fromLatin1(name);
            band.heightMm = 10;
            templ.bands.push_back(band);
        }
        auto& data = templ.bands[1].objects;
        for (int i = 0; i < 3; ++i)
            data.push_back(
                object(ObjectKind::Text, QRectF(i * 30, 0, 20, 5), QStringLiteral("M%1").arg(i)));
        templ.bands[0].objects.push_back(
            object(ObjectKind::Text, QRectF(0, 0, 20, 5), QStringLiteral("H")));
        document.reset(templ);
        // M2 and M0 (listed in that order, M2 twice) into the header; M0 lands low and stays
        // inside.
        const auto landed = document.moveObjectsToBand(
            {{1, 2}, {1, 0}, {1, 2}}, 0, {QRectF(60, 1, 20, 5), QRectF(5, 8, 20, 5), QRectF()});
        // The repeated reference to M2 is dropped together with its empty rectangle. The others
        // are appended after H in the order requested, not in their order in the source band.
        QCOMPARE(landed, (std::vector<ObjectRef>{{0, 1}, {0, 2}}));
        const auto& header = document.band(0)->objects;
        QCOMPARE(header.size(), size_t(3));
        QCOMPARE(header[1].name, QStringLiteral("M2"));
        QCOMPARE(header[1].rectMm, QRectF(60, 1, 20, 5));
        QCOMPARE(header[2].name, QStringLiteral("M0"));
        // Asked for y = 8 with height 5, it would end at 13 in a band 10 high, so it is moved up
        // to 10 - 5 = 5 and keeps its size.
        QCOMPARE(header[2].rectMm, QRectF(5, 5, 20, 5));
        QCOMPARE(document.band(1)->objects.size(), size_t(1));
        QCOMPARE(document.band(1)->objects[0].name, QStringLiteral("M1"));
        QCOMPARE(document.undoStack()->count(), 1);
        QCOMPARE(document.undoStack()->undoText(), QStringLiteral("Перенести объекты в Header"));
        document.undoStack()->undo();
        // One undo has to bring back both bands, including the order M0, M1, M2 in the source.
        QCOMPARE(document.reportTemplate(), templ);
    }
};

// The Q_OBJECT class is defined in this source file, so the moc output must be included here,
// after the class definition, or the meta-object would be missing at link time.
QTEST_MAIN(TestLayoutTools)
#include "tst_layouttools.moc"
