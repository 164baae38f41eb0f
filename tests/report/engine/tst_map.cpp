// The map object: places where the local projection puts them, the scale bar true to its
// label, maps of a group showing only the group's rows, simplified tracks that draw the same
// pixels, rows with unusable values, the template file's map attributes, and the columns a
// map names or takes by their roles in the data set.

#include "mapfixture.h"
#include "maprenderer.h"
#include "tablelayout.h"
#include "templatefile.h"

#include <QLineF>
#include <QRandomGenerator>
#include <QtTest>

using namespace report;
using namespace mapfixture;

Q_DECLARE_METATYPE(std::vector<Meeting>)
Q_DECLARE_METATYPE(report::MapFields)

namespace {

bool isMarkerRed(QRgb c)
{
    return qRed(c) > 170 && qGreen(c) < 90 && qBlue(c) < 90;
}

// The centre of the marker's red pixels within a window around a point (pixels).
std::optional<QPointF> redCentroid(const QImage& image, const QPointF& around, int radius = 25)
{
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = int(around.y()) - radius; y <= int(around.y()) + radius; ++y)
        for (int x = int(around.x()) - radius; x <= int(around.x()) + radius; ++x)
            if (image.rect().contains(x, y) && isMarkerRed(image.pixel(x, y))) {
                sx += x + 0.5;
                sy += y + 0.5;
                ++n;
            }
    if (n == 0)
        return std::nullopt;
    return QPointF(sx / n, sy / n);
}

std::vector<const PreparedItem*> itemsOf(const PreparedPage& page, PreparedItem::Kind kind,
                                         int instance = -1)
{
    std::vector<const PreparedItem*> items;
    for (const PreparedItem& item : page.items)
        if (item.kind == kind && (instance < 0 || item.bandInstance == instance))
            items.push_back(&item);
    return items;
}

// Ground distance in metres between two nearby places, from the series.
double groundMetres(const Meeting& a, const Meeting& b)
{
    const double lat = (a.lat + b.lat) / 2;
    return std::hypot((b.lon - a.lon) * metresPerDegLon(lat),
                      (b.lat - a.lat) * metresPerDegLat(lat));
}

// Every dark pixel of one image has a dark pixel of the other within one pixel.
int strayPixels(const QImage& a, const QImage& b)
{
    const auto dark = [](const QImage& image, int x, int y) {
        return image.rect().contains(x, y) && qGray(image.pixel(x, y)) < 128;
    };
    int stray = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (!dark(a, x, y))
                continue;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx)
                    near = dark(b, x + dx, y + dy);
            stray += near ? 0 : 1;
        }
    return stray;
}

QImage drawPolyline(const QPolygonF& points, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 1.0));
    painter.drawPolyline(points);
    return image;
}

} // namespace

class TestMap : public QObject
{
    Q_OBJECT

private slots:
    void markersAtProjectedPixels();
    void scaleBarMatchesLabel_data();
    void scaleBarMatchesLabel();
    void roundLength_data();
    void roundLength();
    void groupMapShowsOnlyItsRows();
    void markersAtOnePlaceShareALabel();
    void crowdedLabelsDoNotOverlap();
    void tableExportsTakeTheMapWhole_data();
    void tableExportsTakeTheMapWhole();
    void unusableRows_data();
    void unusableRows();
    void simplifyKeepsShape_data();
    void simplifyKeepsShape();
    void longTrackDrawsSamePixelsWithFewPoints();
    void templateFileKeepsMapFields();
    void fieldsByRole_data();
    void fieldsByRole();
};

void TestMap::markersAtProjectedPixels()
{
    const DataSet dataSet = meetingsDataSet(kMeetings);
    const PreparedReport prepared = prepare(overviewTemplate(), dataSet);
    QCOMPARE(prepared.pages.size(), std::size_t(1));
    const PreparedPage& page = prepared.pages.front();
    const auto area = mapArea(page);
    QVERIFY(area);
    const QImage image = paint(page);
    const Expected expected = expectedProjection(kMeetings, *area);
    for (const Meeting& m : kMeetings) {
        const QPointF want = expected.toMm(m.lat, m.lon) * kPixelsPerMm;
        const auto got = redCentroid(image, want);
        QVERIFY2(got, qPrintable(m.label));
        QVERIFY2(QLineF(want, *got).length() <= 1.0,
                 qPrintable(QStringLiteral("%1: want %2,%3 got %4,%5")
                                .arg(m.label)
                                .arg(want.x())
                                .arg(want.y())
                                .arg(got->x())
                                .arg(got->y())));
    }
    // Each marker carries its label.
    QStringList labels;
    for (const PreparedItem* text : itemsOf(page, PreparedItem::Kind::Text))
        labels << text->text;
    for (const Meeting& m : kMeetings)
        QVERIFY(labels.contains(m.label));
}

void TestMap::scaleBarMatchesLabel_data()
{
    QTest::addColumn<double>("spanLon");
    QTest::addColumn<double>("spanLat");
    // Below the smallest extent shown, a town, a region wider than tall and taller than wide.
    QTest::newRow("one place") << 0.0 << 0.0;
    QTest::newRow("100 m") << 0.0016 << 0.0;
    QTest::newRow("3 km") << 0.05 << 0.01;
    QTest::newRow("60 km wide") << 1.0 << 0.05;
    QTest::newRow("110 km tall") << 0.05 << 1.0;
}

void TestMap::scaleBarMatchesLabel()
{
    QFETCH(double, spanLon);
    QFETCH(double, spanLat);
    const std::vector<Meeting> meetings = {
        {1, QStringLiteral("1"), 60.0, 30.0},
        {1, QStringLiteral("2"), 60.0 + spanLat, 30.0 + spanLon}};
    const DataSet dataSet = meetingsDataSet(meetings);
    const PreparedPage page = prepare(overviewTemplate(), dataSet).pages.front();
    const auto area = mapArea(page);
    QVERIFY(area);

    const PreparedItem* label = nullptr;
    for (const PreparedItem* text : itemsOf(page, PreparedItem::Kind::Text))
        if (text->text.endsWith(QStringLiteral(" м")) || text->text.endsWith(QStringLiteral(" км")))
            label = text;
    QVERIFY(label);
    const QStringList parts = label->text.split(QLatin1Char(' '));
    const double metres = parts[0].toDouble() * (parts[1] == QStringLiteral("км") ? 1000 : 1);
    // A round length: 1, 2 or 5 times a power of ten.
    const double mantissa = metres / std::pow(10.0, std::floor(std::log10(metres) + 1e-9));
    QVERIFY2(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 ||
                 std::abs(mantissa - 5) < 1e-9,
             qPrintable(label->text));

    // The bar: the longest horizontal line in the map.
    double barMm = 0;
    for (const PreparedItem* line : itemsOf(page, PreparedItem::Kind::Line))
        if (line->rectMm.height() == 0 && area->contains(line->rectMm.topLeft()))
            barMm = std::max(barMm, line->rectMm.width());
    QVERIFY(barMm > area->width() * 0.1 - 1e-9 && barMm <= area->width() * 0.25 + 1e-9);

    // The bar's millimetres per metre are the map's: measured between the two markers where
    // they stand apart, else from the fitted extent.
    const double scale = barMm / metres;
    const Expected expected = expectedProjection(meetings, *area);
    QVERIFY2(std::abs(scale - expected.mmPerMetre) / expected.mmPerMetre < 1e-3,
             qPrintable(QStringLiteral("%1 mm/m, want %2").arg(scale).arg(expected.mmPerMetre)));
    if (spanLon + spanLat > 0.01) {
        const QImage image = paint(page);
        const auto a =
            redCentroid(image, expected.toMm(meetings[0].lat, meetings[0].lon) * kPixelsPerMm);
        const auto b =
            redCentroid(image, expected.toMm(meetings[1].lat, meetings[1].lon) * kPixelsPerMm);
        QVERIFY(a && b);
        const double measured =
            QLineF(*a, *b).length() / kPixelsPerMm / groundMetres(meetings[0], meetings[1]);
        QVERIFY2(std::abs(measured - scale) / scale < 0.01,
                 qPrintable(QStringLiteral("markers %1 mm/m, bar %2").arg(measured).arg(scale)));
    }
}

void TestMap::roundLength_data()
{
    QTest::addColumn<double>("maxMetres");
    QTest::addColumn<double>("length");
    QTest::addColumn<QString>("label");
    QTest::newRow("exact power of ten") << 1000.0 << 1000.0 << QStringLiteral("1 км");
    QTest::newRow("just below a power") << 999.9 << 500.0 << QStringLiteral("500 м");
    QTest::newRow("between 2 and 5") << 4321.0 << 2000.0 << QStringLiteral("2 км");
    QTest::newRow("between 5 and 10") << 7.0 << 5.0 << QStringLiteral("5 м");
    QTest::newRow("below a metre") << 0.3 << 0.2 << QStringLiteral("0.2 м");
    QTest::newRow("nothing") << 0.0 << 0.0 << QString();
    QTest::newRow("negative") << -5.0 << 0.0 << QString();
}

void TestMap::roundLength()
{
    QFETCH(double, maxMetres);
    QFETCH(double, length);
    QFETCH(QString, label);
    QCOMPARE(map::roundLength(maxMetres), length);
    if (!label.isEmpty())
        QCOMPARE(map::lengthLabel(length), label);
}

void TestMap::groupMapShowsOnlyItsRows()
{
    const DataSet dataSet = meetingsDataSet(kMeetings);
    const PreparedReport prepared = prepare(groupedTemplate(), dataSet);

    // Labels of the markers of each map, in print order.
    std::vector<QStringList> maps;
    for (const PreparedPage& page : prepared.pages) {
        std::map<int, QStringList> byInstance;
        for (const PreparedItem& item : page.items)
            if (item.kind == PreparedItem::Kind::Ellipse)
                byInstance[item.bandInstance];
        for (const PreparedItem& item : page.items)
            if (item.kind == PreparedItem::Kind::Text && byInstance.count(item.bandInstance) &&
                item.text.contains(QRegularExpression(QStringLiteral("^.\\d{3}$"))))
                byInstance[item.bandInstance] << item.text;
        for (auto& [instance, labels] : byInstance) {
            QCOMPARE(itemsOf(page, PreparedItem::Kind::Ellipse, instance).size(),
                     std::size_t(labels.size()));
            maps.push_back(labels);
        }
    }
    QCOMPARE(maps.size(), std::size_t(3));
    QCOMPARE(maps[0], (QStringList{QStringLiteral("А123"), QStringLiteral("В456")}));
    QCOMPARE(maps[1], QStringList{QStringLiteral("С789")});
    QCOMPARE(maps[2].size(), 3);
}

void TestMap::markersAtOnePlaceShareALabel()
{
    // Three visits at one stop (two by the same visitor) and one a kilometre away.
    const DataSet dataSet = meetingsDataSet({{1, QStringLiteral("А123"), 55.75, 37.6},
                                             {1, QStringLiteral("В456"), 55.75, 37.6},
                                             {1, QStringLiteral("А123"), 55.75, 37.6},
                                             {1, QStringLiteral("С789"), 55.759, 37.6}});
    const PreparedPage page = prepare(overviewTemplate(), dataSet).pages.front();
    QStringList labels;
    for (const PreparedItem* text : itemsOf(page, PreparedItem::Kind::Text))
        if (text->text.contains(QRegularExpression(QStringLiteral("\\d{3}$"))))
            labels << text->text;
    labels.sort();
    QCOMPARE(labels, (QStringList{QStringLiteral("А123, В456"), QStringLiteral("С789")}));
}

// Markers a few metres apart along a street: each keeps its dot, and the labels that are drawn
// never cover one another.
void TestMap::crowdedLabelsDoNotOverlap()
{
    std::vector<Meeting> meetings;
    for (int i = 0; i < 40; ++i)
        meetings.push_back({1, QStringLiteral("Т%1ОК 50").arg(100 + i), 55.75 + i * 0.00004,
                            37.6 + (i % 5) * 0.0001});
    const PreparedPage page = prepare(overviewTemplate(), meetingsDataSet(meetings)).pages.front();
    QCOMPARE(itemsOf(page, PreparedItem::Kind::Ellipse).size(), meetings.size());
    std::vector<QRectF> labels;
    for (const PreparedItem* text : itemsOf(page, PreparedItem::Kind::Text))
        if (text->text.contains(QStringLiteral("ОК 50")))
            labels.push_back(text->rectMm);
    QVERIFY(!labels.empty());
    for (std::size_t a = 0; a < labels.size(); ++a)
        for (std::size_t b = a + 1; b < labels.size(); ++b)
            QVERIFY2(!labels[a].intersects(labels[b]), qPrintable(QString::number(a)));
}

void TestMap::tableExportsTakeTheMapWhole_data()
{
    QTest::addColumn<std::vector<Meeting>>("meetings");
    QTest::addColumn<int>("pictures");
    QTest::newRow("two places") << std::vector<Meeting>{{1, QStringLiteral("А123"), 55.75, 37.6},
                                                        {1, QStringLiteral("С789"), 55.759, 37.6}}
                                << 1;
    QTest::newRow("no place: only the ground") << std::vector<Meeting>{} << 0;
}

// Spreadsheets and text exports take a map as one picture, not its labels as cells; a map
// with nothing on it is left out.
void TestMap::tableExportsTakeTheMapWhole()
{
    QFETCH(std::vector<Meeting>, meetings);
    QFETCH(int, pictures);
    const TableLayout table =
        buildTableLayout(prepare(overviewTemplate(), meetingsDataSet(meetings)));
    int found = 0;
    for (const TablePage& page : table.pages)
        for (const TableRow& row : page.rows) {
            found += row.part == TableRow::Part::ChartPicture ? 1 : 0;
            for (const TableCell& cell : row.cells)
                QVERIFY2(!cell.text.contains(QStringLiteral("А123")), qPrintable(cell.text));
        }
    QCOMPARE(found, pictures);
}

void TestMap::unusableRows_data()
{
    QTest::addColumn<QVariantList>("row");
    QTest::addColumn<int>("markers");
    QTest::addColumn<int>("tracks");
    const QVariant track = QVariant::fromValue(QPolygonF{{37.60, 55.75}, {37.61, 55.76}});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("no place, a track")
        << QVariantList{1, "x", QVariant(), QVariant(), track, QVariant()} << 0 << 1;
    QTest::newRow("place as text")
        << QVariantList{1, "x", "55.75", "37.6", QVariant(), QVariant()} << 1 << 0;
    QTest::newRow("not a number") << QVariantList{1, "x", "north", 37.6, QVariant(), QVariant()}
                                  << 0 << 0;
    QTest::newRow("NaN latitude") << QVariantList{1, "x", nan, 37.6, QVariant(), QVariant()} << 0
                                  << 0;
    QTest::newRow("latitude out of range")
        << QVariantList{1, "x", 91.0, 37.6, QVariant(), QVariant()} << 0 << 0;
    QTest::newRow("path not a polygon")
        << QVariantList{1, "x", 55.75, 37.6, "37.6 55.75", 12} << 1 << 0;
    QTest::newRow("path with a NaN point")
        << QVariantList{1,
                        "x",
                        55.75,
                        37.6,
                        QVariant::fromValue(QPolygonF{{37.6, nan}, {37.61, 55.76}}),
                        QVariant::fromValue(QPolygonF{})}
        << 1 << 1;
    QTest::newRow("one-point path") << QVariantList{1,
                                                    "x",
                                                    QVariant(),
                                                    QVariant(),
                                                    QVariant::fromValue(QPolygonF{{37.6, 55.75}}),
                                                    QVariant()}
                                    << 0 << 1;
    QTest::newRow("nothing at all") << QVariantList{} << 0 << 0;
}

void TestMap::unusableRows()
{
    QFETCH(QVariantList, row);
    QFETCH(int, markers);
    QFETCH(int, tracks);
    DataSet dataSet = meetingsDataSet({});
    if (!row.isEmpty())
        dataSet.rows.push_back(row);
    const PreparedPage page = prepare(overviewTemplate(), dataSet).pages.front();
    QCOMPARE(int(itemsOf(page, PreparedItem::Kind::Ellipse).size()), markers);
    // Tracks, and the north arrow whenever something is drawn.
    const int arrows = markers + tracks > 0 ? 1 : 0;
    QCOMPARE(int(itemsOf(page, PreparedItem::Kind::Polyline).size()), tracks + arrows);
    QVERIFY(mapArea(page));
    paint(page);
}

void TestMap::simplifyKeepsShape_data()
{
    QTest::addColumn<QPolygonF>("points");
    QTest::addColumn<int>("kept");
    QTest::newRow("two points") << QPolygonF{{0, 0}, {5, 5}} << 2;
    QTest::newRow("dense straight line") << [] {
        QPolygonF line;
        for (int i = 0; i <= 1000; ++i)
            line << QPointF(i * 0.01, i * 0.005);
        return line;
    }() << 2;
    QTest::newRow("corner") << QPolygonF{{0, 0}, {5, 0}, {5, 5}} << 3;
    QTest::newRow("closed square") << QPolygonF{{0, 0}, {5, 0}, {5, 5}, {0, 5}, {0, 0}} << 5;
    QTest::newRow("jitter below the tolerance")
        << QPolygonF{{0, 0}, {1, 0.02}, {2, -0.02}, {3, 0}} << 2;
    QTest::newRow("points along a triangle's sides")
        << QPolygonF{{0, 0}, {1, 1}, {2, 2}, {3, 1}, {4, 0}} << 3;
    QTest::newRow("all one point") << QPolygonF{{1, 1}, {1, 1}, {1, 1}, {1, 1}} << 2;
}

void TestMap::simplifyKeepsShape()
{
    QFETCH(QPolygonF, points);
    QFETCH(int, kept);
    const QPolygonF simple = map::simplify(points, 0.05);
    QCOMPARE(simple.size(), kept);
    QCOMPARE(simple.front(), points.front());
    QCOMPARE(simple.back(), points.back());
}

void TestMap::longTrackDrawsSamePixelsWithFewPoints()
{
    // A month of points every 10 s wandering over a city: a random walk in millimetres, drawn
    // at 20 pixels per millimetre (one pixel is the tolerance).
    QRandomGenerator random(13);
    QPolygonF track;
    QPointF p(20, 20);
    double heading = 0;
    for (int i = 0; i < 260000; ++i) {
        heading += (random.generateDouble() - 0.5) * 0.3;
        p += QPointF(std::cos(heading), std::sin(heading)) * 0.004;
        p.setX(std::clamp(p.x(), 1.0, 39.0));
        p.setY(std::clamp(p.y(), 1.0, 39.0));
        track << p;
    }
    const QPolygonF simple = map::simplify(track, 0.05);
    QVERIFY2(simple.size() * 20 < track.size(), qPrintable(QString::number(simple.size())));
    const auto scaled = [](QPolygonF points) {
        for (QPointF& q : points)
            q *= 20.0;
        return points;
    };
    const QImage full = drawPolyline(scaled(track), QSize(800, 800));
    const QImage reduced = drawPolyline(scaled(simple), QSize(800, 800));
    QCOMPARE(strayPixels(full, reduced), 0);
    QCOMPARE(strayPixels(reduced, full), 0);

    // The map draws a track through the simplification.
    const double lat = 55.75;
    QPolygonF lonLat;
    for (const QPointF& q : track)
        lonLat << QPointF(37.6 + q.x() / 1000.0, lat + q.y() / 2000.0);
    const DataSet dataSet = meetingsDataSet({{1, QStringLiteral("1"), lat, 37.6, lonLat, {}}});
    const PreparedPage page = prepare(overviewTemplate(), dataSet).pages.front();
    qsizetype drawn = 0;
    for (const PreparedItem* line : itemsOf(page, PreparedItem::Kind::Polyline))
        drawn += line->points.size();
    QVERIFY2(drawn * 20 < track.size(), qPrintable(QString::number(drawn)));
}

void TestMap::templateFileKeepsMapFields()
{
    ReportTemplate templ = overviewTemplate();
    ReportObject& map = templ.bands.back().objects.front();
    map.as<MapData>().fields =
        MapFields{QStringLiteral("Встречи"), QStringLiteral("Lat"), QStringLiteral("Lon"),
                  QStringLiteral("A"),       QStringLiteral("B"),   QStringLiteral("Num")};
    const QByteArray xml = serializeTemplate(templ);
    QCOMPARE(parseTemplate(xml, QStringLiteral("map")), templ);

    // Attributes left out read as the defaults.
    const ReportTemplate bare = parseTemplate(
        "<report version=\"1\"><band kind=\"ReportSummary\" height=\"50\">"
        "<map name=\"Map1\" x=\"0\" y=\"0\" width=\"40\" height=\"30\" lat=\"Y\"/></band></report>",
        QStringLiteral("bare"));
    MapFields expected;
    expected.lat = QStringLiteral("Y");
    QCOMPARE(bare.bands.front().objects.front().kind(), ObjectKind::Map);
    QCOMPARE(bare.bands.front().objects.front().as<MapData>().fields, expected);
}

void TestMap::fieldsByRole_data()
{
    QTest::addColumn<MapFields>("fields");
    QTest::addColumn<bool>("rolesDeclared");
    QTest::addColumn<bool>("drawn");
    const MapFields named{QStringLiteral("DBDataset"),   QStringLiteral("PlaceLat"),
                          QStringLiteral("PlaceLon"),    QStringLiteral("CheckpointPath"),
                          QStringLiteral("VisitorPath"), QStringLiteral("NumberVIS")};
    MapFields dataSetOnly;
    dataSetOnly.dataSet = named.dataSet;
    MapFields latitudeOnly;
    latitudeOnly.lat = named.lat;
    MapFields elsewhere = named;
    elsewhere.dataSet = QStringLiteral("Другой");
    QTest::newRow("no names, roles") << MapFields() << true << true;
    QTest::newRow("data set named, columns by role") << dataSetOnly << true << true;
    QTest::newRow("latitude named, the rest by role") << latitudeOnly << true << true;
    QTest::newRow("all named, no roles") << named << false << true;
    QTest::newRow("no names, no roles") << MapFields() << false << false;
    QTest::newRow("data set named, no roles") << dataSetOnly << false << false;
    QTest::newRow("unknown data set") << elsewhere << true << false;
}

void TestMap::fieldsByRole()
{
    QFETCH(MapFields, fields);
    QFETCH(bool, rolesDeclared);
    QFETCH(bool, drawn);
    const std::vector<Meeting> meetings = {
        {1, QStringLiteral("А123"), 55.7500, 37.6000, {{37.60, 55.75}, {37.62, 55.76}}, {}},
        {2, QStringLiteral("В456"), 55.7600, 37.6300, {}, {{37.63, 55.76}, {37.64, 55.75}}}};
    DataSet dataSet = meetingsDataSet(meetings);
    const PreparedPage reference = prepare(overviewTemplate(), dataSet).pages.front();
    QCOMPARE(int(itemsOf(reference, PreparedItem::Kind::Ellipse).size()), 2);
    QCOMPARE(int(itemsOf(reference, PreparedItem::Kind::Polyline).size()), 2 + 1); // the arrow

    if (!rolesDeclared)
        dataSet.roles.clear();
    ReportTemplate templ = overviewTemplate();
    templ.bands.back().objects.front().as<MapData>().fields = fields;
    const PreparedPage page = prepare(templ, dataSet).pages.front();
    QVERIFY(mapArea(page));
    if (drawn) {
        QCOMPARE(paint(page), paint(reference));
    } else {
        QVERIFY(itemsOf(page, PreparedItem::Kind::Ellipse).empty());
        QVERIFY(itemsOf(page, PreparedItem::Kind::Polyline).empty());
    }
}

QTEST_MAIN(TestMap)
#include "tst_map.moc"
