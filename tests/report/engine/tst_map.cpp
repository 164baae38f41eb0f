// The map object: places where the local projection puts them, the scale bar true to its
// label, maps of a group showing only the group's rows, simplified tracks that draw the same
// pixels, rows with unusable values, the template file's map attributes, and the columns a
// map names or takes by their roles in the data set.

#include "mapfixture.h"
#include "mapitems.h"
#include "maprenderer.h"
#include "tablelayout.h"
#include "templatefile.h"

#include <QLineF>
#include <QRandomGenerator>
#include <QtTest>

using namespace report;
using namespace mapfixture;
using namespace mapitems;

// These types are table columns, so QVariant must know them; the declarations have to be outside
// any namespace.
Q_DECLARE_METATYPE(std::vector<Meeting>)
Q_DECLARE_METATYPE(std::vector<int>)
Q_DECLARE_METATYPE(report::MapFields)

namespace {

// White fails the green and blue limits and black the red one, so white paper and black strokes
// are not counted.
bool isMarkerRed(QRgb c)
{
    return qRed(c) > 170 && qGreen(c) < 90 && qBlue(c) < 90;
}

// The centre of the marker's red pixels within a window around a point (pixels).
std::optional<QPointF> redCentroid(const QImage& image, const QPointF& around, int radius = 25)
{
    // Pixel x covers x to x + 1, so 0.5 is added to average pixel centres; without it a result
    // would be half a pixel off, against a tolerance of one. The window reaches 25 pixels, or 2.5
    // mm at the fixture's 10 pixels per millimetre, to each side. No red in it gives nullopt and
    // avoids dividing by zero.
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

// The pointers lead into the given page, so the page must outlive the list; a temporary page would
// leave them dangling. A negative instance takes the items of all bands.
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
    // A degree of longitude shrinks towards the pole, so its length is taken at the mean latitude
    // and the ground treated as flat. That holds for nearby places; the longest pair measured here
    // is about one degree of latitude apart.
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
    // The count works one way: it finds dark pixels of a that b lacks, not the reverse. Call it
    // twice with the images swapped to compare both ways.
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

// The slots follow one pattern: build rows, let prepare() run the engine, then read the prepared
// items or the painted pixels. Places are checked against expectedProjection(), which works out
// positions apart from the engine. mapSymbols(), mapLabels() and legendBoxes() pick the map's
// parts out of a page. The slots for roundLength() and simplify() call the drawing helpers
// directly. Slots share nothing and can run alone.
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
    void markersAtOnePlaceFormOneCluster();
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
    void legend_data();
    void legend();
    void markersNumberedAsRows_data();
    void markersNumberedAsRows();
    void clustersCountTheirPlaces_data();
    void clustersCountTheirPlaces();
    void largeFleetShowsEveryMeeting();
};

// The three places span about 3140 × 1670 m. Less the margins, the 150 × 100 mm map has 142 × 92
// mm, so 142 / 3140 ≈ 0.045 mm per metre is the smaller scale and the width decides. One pixel,
// the tolerance, is then about 2.2 m on the ground.
void TestMap::markersAtProjectedPixels()
{
    const DataSet dataSet = meetingsDataSet(kMeetings);
    const PreparedReport prepared = prepare(overviewTemplate(), dataSet);
    QCOMPARE(prepared.pages.size(), std::size_t(1));
    const PreparedPage& page = prepared.pages.front();
    const auto area = mapArea(page);
    QVERIFY(area);
    const QImage image = paint(page);
    // The projection is worked out from the printed outline, not kMapRect, because the data rows
    // above move the map down the page.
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
    // At 60° north a degree of longitude is about 55.8 km, half its length at the equator. So
    // 0.0016° is about 89 m, which like the single place is below the 200 m minimum and is shown
    // at 92 / 200 = 0.46 mm per metre. The 0.05° row is about 2.8 km wide.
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
    // The page is copied out of the temporary report; a reference to it would dangle after this
    // statement. The item pointers below lead into this copy.
    const PreparedPage page = prepare(overviewTemplate(), dataSet).pages.front();
    const auto area = mapArea(page);
    QVERIFY(area);

    const PreparedItem* label = nullptr;
    // The space in the two endings matters: " м" does not match "км", and the meetings' own
    // labels, 1 and 2, match neither.
    for (const PreparedItem* text : itemsOf(page, PreparedItem::Kind::Text))
        if (text->text.endsWith(QStringLiteral(" м")) || text->text.endsWith(QStringLiteral(" км")))
            label = text;
    QVERIFY(label);
    const QStringList parts = label->text.split(QLatin1Char(' '));
    const double metres = parts[0].toDouble() * (parts[1] == QStringLiteral("км") ? 1000 : 1);
    // A round length: 1, 2 or 5 times a power of ten.
    const double mantissa = metres / std::pow(10.0, std::floor(std::log10(metres) + 1e-9));
    // For 500 m, log10 is 2.7, the floor is 2 and the mantissa 500 / 100 = 5. The 1e-9 keeps an
    // exact power of ten from falling a decade when its logarithm comes out a hair low, which
    // would give 10 instead of 1.
    QVERIFY2(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 ||
                 std::abs(mantissa - 5) < 1e-9,
             qPrintable(label->text));

    // The bar: the longest horizontal line in the map.
    double barMm = 0;
    for (const PreparedItem* line : itemsOf(page, PreparedItem::Kind::Line))
        if (line->rectMm.height() == 0 && area->contains(line->rectMm.topLeft()))
            barMm = std::max(barMm, line->rectMm.width());
    // The bar is the longest round length within a quarter of the map's width, here 37.5 mm.
    // Neighbouring round lengths differ by a factor of 2.5 at most, so it cannot drop below 0.25 /
    // 2.5 = 0.1 of the width, 15 mm. For a single place, 37.5 / 0.46 ≈ 81.5 m gives a 50 m bar of
    // 23 mm.
    QVERIFY(barMm > area->width() * 0.1 - 1e-9 && barMm <= area->width() * 0.25 + 1e-9);

    // The bar's millimetres per metre are the map's: measured between the two markers where
    // they stand apart, else from the fitted extent.
    const double scale = barMm / metres;
    const Expected expected = expectedProjection(meetings, *area);
    QVERIFY2(std::abs(scale - expected.mmPerMetre) / expected.mmPerMetre < 1e-3,
             qPrintable(QStringLiteral("%1 mm/m, want %2").arg(scale).arg(expected.mmPerMetre)));
    // Skips the first two rows: at one place there is no distance between markers to measure.
    if (spanLon + spanLat > 0.01) {
        const QImage image = paint(page);
        const auto a =
            redCentroid(image, expected.toMm(meetings[0].lat, meetings[0].lon) * kPixelsPerMm);
        const auto b =
            redCentroid(image, expected.toMm(meetings[1].lat, meetings[1].lon) * kPixelsPerMm);
        QVERIFY(a && b);
        // Pixels become millimetres and then millimetres per metre. The limit is 1 percent, ten
        // times looser than above, since marker centres are read from whole pixels and the ground
        // distance uses one mean latitude.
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
    // The steps are 1, 2, 5 and 10: 999.9 just misses 1000 and falls back to 500, and 4321 lies
    // between 2000 and 5000.
    QTest::newRow("just below a power") << 999.9 << 500.0 << QStringLiteral("500 м");
    QTest::newRow("between 2 and 5") << 4321.0 << 2000.0 << QStringLiteral("2 км");
    QTest::newRow("between 5 and 10") << 7.0 << 5.0 << QStringLiteral("5 м");
    QTest::newRow("below a metre") << 0.3 << 0.2 << QStringLiteral("0.2 м");
    // Zero and negative lengths have no logarithm, so they must give 0; the empty label tells the
    // test to skip the label check.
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
        // Naming the key alone inserts an empty list. That limits the next loop to band instances
        // that carry symbols, and a map whose markers had no labels would still be counted.
        for (const MapSymbol& symbol : mapSymbols(page))
            byInstance[symbol.instance];
        // The pattern wants one character and three digits, as in А123, which leaves out the
        // legend, the scale and the numbers in the markers.
        for (const PreparedItem& item : page.items)
            if (item.kind == PreparedItem::Kind::Text && byInstance.count(item.bandInstance) &&
                item.text.contains(QRegularExpression(QStringLiteral("^.\\d{3}$"))))
                byInstance[item.bandInstance] << item.text;
        for (auto& [instance, labels] : byInstance) {
            QCOMPARE(placesShown(mapSymbols(page, instance)), int(labels.size()));
            maps.push_back(labels);
        }
    }
    QCOMPARE(maps.size(), std::size_t(3));
    QCOMPARE(maps[0], (QStringList{QStringLiteral("А123"), QStringLiteral("В456")}));
    QCOMPARE(maps[1], QStringList{QStringLiteral("С789")});
    // The overview in the summary is the last map and takes in all three rows, whatever their
    // group.
    QCOMPARE(maps[2].size(), 3);
}

void TestMap::markersAtOnePlaceFormOneCluster()
{
    // Three visits at one stop (two by the same visitor) and one a kilometre away: the stop's
    // cluster names its rows and each visitor once.
    const DataSet dataSet = meetingsDataSet({{1, QStringLiteral("А123"), 55.75, 37.6},
                                             {1, QStringLiteral("В456"), 55.75, 37.6},
                                             {1, QStringLiteral("А123"), 55.75, 37.6},
                                             {1, QStringLiteral("С789"), 55.759, 37.6}});
    // The fourth place is 0.009° further north, about 1000 m, so it stays a marker of its own.
    const PreparedPage page = prepare(overviewTemplate(), dataSet).pages.front();
    QStringList labels;
    for (const PreparedItem* text : itemsOf(page, PreparedItem::Kind::Text))
        if (text->text.contains(QRegularExpression(QStringLiteral("\\d{3}$"))))
            labels << text->text;
    labels.sort();
    QCOMPARE(labels, (QStringList{QStringLiteral("1–3: А123, В456"), QStringLiteral("С789")}));
    std::vector<std::pair<bool, int>> symbols;
    for (const MapSymbol& symbol : mapSymbols(page))
        symbols.emplace_back(symbol.cluster, symbol.value);
    // A symbol's value has two meanings: the number of places for a cluster, the row number for a
    // marker. So the lone visit shows 4, its row, not 2.
    QCOMPARE(symbols, (std::vector<std::pair<bool, int>>{{true, 3}, {false, 4}}));
}

// Markers a few metres apart along a street: every one is counted in a symbol, and the labels
// that are drawn cover neither one another nor any symbol, the legend or the scale bar.
void TestMap::crowdedLabelsDoNotOverlap()
{
    // Neighbours are about 4.4 m apart in latitude and the whole street, about 174 m, is below the
    // 200 m minimum, so the scale is 0.46 mm per metre and rows lie about 2 mm apart up the page.
    // That is close enough for symbols and labels to compete for room.
    std::vector<Meeting> meetings;
    for (int i = 0; i < 40; ++i)
        meetings.push_back({1, QStringLiteral("Т%1ОК 50").arg(100 + i), 55.75 + i * 0.00004,
                            37.6 + (i % 5) * 0.0001});
    const PreparedPage page = prepare(overviewTemplate(), meetingsDataSet(meetings)).pages.front();
    QCOMPARE(placesShown(mapSymbols(page)), int(meetings.size()));
    const std::vector<QRectF> labels = mapLabels(page);
    // Labels may be left out for lack of room, but with none at all the checks below would pass
    // without testing anything.
    QVERIFY(!labels.empty());
    std::vector<QRectF> others;
    for (const MapSymbol& symbol : mapSymbols(page))
        others.push_back(symbol.rectMm);
    for (const PreparedItem& legend : legendBoxes(page))
        others.push_back(legend.rectMm);
    // Starting b after a compares a pair once and no label with itself. Rectangles that merely
    // touch have an empty intersection, which is not valid, so shared edges are allowed.
    for (std::size_t a = 0; a < labels.size(); ++a) {
        for (std::size_t b = a + 1; b < labels.size(); ++b)
            QVERIFY2(!labels[a].intersected(labels[b]).isValid(), qPrintable(QString::number(a)));
        for (const QRectF& other : others)
            QVERIFY2(!labels[a].intersected(other).isValid(), qPrintable(QString::number(a)));
    }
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
            // The data band of overviewTemplate() holds no objects, so a cell with А123 could come
            // from the map alone.
            for (const TableCell& cell : row.cells)
                QVERIFY2(!cell.text.contains(QStringLiteral("А123")), qPrintable(cell.text));
        }
    QCOMPARE(found, pictures);
}

void TestMap::unusableRows_data()
{
    // The values follow the column order of meetingsDataSet(): checkpoint, label, latitude,
    // longitude, first and second path. One bad value must cost only itself: a row without a place
    // keeps its track, and one with unusable paths keeps its marker.
    QTest::addColumn<QVariantList>("row");
    QTest::addColumn<int>("markers");
    QTest::addColumn<int>("tracks");
    // Path points hold longitude as x and latitude as y, the reverse of the two place columns.
    const QVariant track = QVariant::fromValue(QPolygonF{{37.60, 55.75}, {37.61, 55.76}});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("no place, a track")
        << QVariantList{1, "x", QVariant(), QVariant(), track, QVariant()} << 0 << 1;
    // Numbers given as text are converted; "north" in the next row is not one and loses the place.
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
    // The NaN point is dropped and the other one kept, and a path of one point still counts as a
    // track, as the next row shows. The empty second path adds none.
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
    QCOMPARE(placesShown(mapSymbols(page)), markers);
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
    // Start and end coincide, so there is no line between them to measure distances from; the
    // corners must be kept all the same.
    QTest::newRow("closed square") << QPolygonF{{0, 0}, {5, 0}, {5, 5}, {0, 5}, {0, 0}} << 5;
    // Both wobbles are 0.02 off the line, under the tolerance of 0.05, so the two ends remain.
    QTest::newRow("jitter below the tolerance")
        << QPolygonF{{0, 0}, {1, 0.02}, {2, -0.02}, {3, 0}} << 2;
    QTest::newRow("points along a triangle's sides")
        << QPolygonF{{0, 0}, {1, 1}, {2, 2}, {3, 1}, {4, 0}} << 3;
    // Two, not one: the first and last points stay even when they are equal.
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
    // 30 days at a point every 10 s are 259,200 points. A step is 0.004 mm, or 0.08 pixel at 20
    // pixels per millimetre, so many points fall on one pixel. The seed is fixed, so repeated runs
    // test the same walk.
    for (int i = 0; i < 260000; ++i) {
        heading += (random.generateDouble() - 0.5) * 0.3;
        p += QPointF(std::cos(heading), std::sin(heading)) * 0.004;
        // Kept 1 mm inside the 40 mm, or 800 pixel, image, so no part of the line is cut off and
        // lost to the comparison.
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
    // The first check finds parts of the track the simplified line misses, the second finds lines
    // it adds; 0.05 mm of tolerance times 20 is the one pixel that strayPixels() allows.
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
    // A reference into templ: the fields set through it are part of what is written to the file.
    // back() is the summary band, which holds the map.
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
    // With lat alone in the file, the other five names must equal those of a default-made
    // MapFields.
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
    // The columns are right and the roles are there, but the data set name matches none in the
    // report. The map must then stay empty, not fall back to the roles.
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
    // Prepared before the roles are cleared below, since both reports use the same dataSet object.
    const PreparedPage reference = prepare(overviewTemplate(), dataSet).pages.front();
    QCOMPARE(placesShown(mapSymbols(reference)), 2);
    QCOMPARE(int(itemsOf(reference, PreparedItem::Kind::Polyline).size()), 2 + 1); // the arrow

    if (!rolesDeclared)
        dataSet.roles.clear();
    ReportTemplate templ = overviewTemplate();
    templ.bands.back().objects.front().as<MapData>().fields = fields;
    const PreparedPage page = prepare(templ, dataSet).pages.front();
    QVERIFY(mapArea(page));
    if (drawn) {
        // Equal pixels mean that the other ways of finding the columns give the same map, labels
        // and legend included.
        QCOMPARE(paint(page), paint(reference));
    } else {
        QVERIFY(itemsOf(page, PreparedItem::Kind::Ellipse).empty());
        QVERIFY(itemsOf(page, PreparedItem::Kind::Polyline).empty());
    }
}

void TestMap::legend_data()
{
    QTest::addColumn<std::vector<Meeting>>("meetings");
    QTest::addColumn<bool>("titled");
    QTest::addColumn<QSizeF>("mapSize");
    QTest::addColumn<QStringList>("entries"); // empty: no legend
    const QPolygonF first{{37.60, 55.75}, {37.62, 55.76}};
    const QPolygonF second{{37.63, 55.76}, {37.64, 55.75}};
    // The first track is in one row and the second in the other, so using either row alone gives a
    // legend with one track.
    const std::vector<Meeting> both = {{1, QStringLiteral("А123"), 55.75, 37.60, first, {}},
                                       {2, QStringLiteral("В456"), 55.76, 37.63, {}, second}};
    // The data set's title for the latitude role, Встреча, replaces the engine's Место; the rest
    // of the entry stays the same.
    const QString meeting = QStringLiteral("Встреча, № строки таблицы");
    const QString cluster = QStringLiteral("Несколько рядом, их число");
    const QSizeF normal = kMapRect.size();
    QTest::newRow("markers and both tracks, in the data set's words")
        << both << true << normal
        << QStringList{meeting, QStringLiteral("Трек КТ"), QStringLiteral("Трек посетителя")};
    QTest::newRow("a data set without titles: the engine's words")
        << both << false << normal
        << QStringList{QStringLiteral("Место, № строки таблицы"), QStringLiteral("Первый трек"),
                       QStringLiteral("Второй трек")};
    QTest::newRow("the first track only") << std::vector<Meeting>{both[0]} << true << normal
                                          << QStringList{meeting, QStringLiteral("Трек КТ")};
    QTest::newRow("the second track only")
        << std::vector<Meeting>{both[1]} << true << normal
        << QStringList{meeting, QStringLiteral("Трек посетителя")};
    QTest::newRow("markers and a cluster")
        << std::vector<Meeting>{{1, QStringLiteral("А1"), 55.75, 37.6},
                                {1, QStringLiteral("А2"), 55.75, 37.6},
                                {1, QStringLiteral("А3"), 55.76, 37.63}}
        << true << normal << QStringList{meeting, cluster};
    QTest::newRow("a cluster only") << std::vector<Meeting>{{1, QStringLiteral("А1"), 55.75, 37.6},
                                                            {1, QStringLiteral("А2"), 55.75, 37.6}}
                                    << true << normal << QStringList{cluster};
    QTest::newRow("a map too small to hold one") << both << true << QSizeF(40, 20) << QStringList{};
}

// The legend names what the map draws, in a corner box inside the map that hides no symbol
// where a corner is free, with samples in the colours of the map's own symbols and tracks.
void TestMap::legend()
{
    QFETCH(std::vector<Meeting>, meetings);
    QFETCH(bool, titled);
    QFETCH(QSizeF, mapSize);
    QFETCH(QStringList, entries);
    DataSet dataSet = meetingsDataSet(meetings);
    if (!titled)
        dataSet.titles.clear();
    ReportTemplate templ = overviewTemplate();
    ReportObject& map = templ.bands.back().objects.front();
    map.rectMm.setSize(mapSize);
    const PreparedPage page = prepare(templ, dataSet).pages.front();
    const auto boxes = legendBoxes(page);
    if (entries.isEmpty()) {
        QVERIFY(boxes.empty());
        // An absent legend must be due to the lack of room, so the map is checked to have drawn
        // its symbols.
        QVERIFY(!mapSymbols(page).empty());
        return;
    }
    QCOMPARE(boxes.size(), std::size_t(1));
    const QRectF box = boxes.front().rectMm;
    // The template's rectangle can be compared with the printed box because the page has no
    // margins and the data rows push the map down by just 0.1 mm apiece.
    QVERIFY(map.rectMm.contains(box));
    QVERIFY(box.width() * box.height() < map.rectMm.width() * map.rectMm.height() / 8);
    for (const MapSymbol& symbol : mapSymbols(page))
        QVERIFY(!symbol.rectMm.intersects(box));

    QStringList texts;
    std::vector<QColor> trackSamples;
    std::vector<QColor> symbolSamples;
    for (const PreparedItem& item : page.items) {
        if (!box.contains(item.rectMm))
            continue;
        // Text starting with a digit is the number in a sample symbol, not an entry. The entries
        // must use the map's own font and size.
        if (item.kind == PreparedItem::Kind::Text && !item.text.front().isDigit()) {
            texts << item.text;
            QCOMPARE(item.font.family, map.font.family);
            QCOMPARE(item.font.pointSize, map.font.pointSize);
        }
        if (item.kind == PreparedItem::Kind::Line)
            trackSamples.push_back(item.lineColor);
        if (item.kind == PreparedItem::Kind::Ellipse ||
            (item.kind == PreparedItem::Kind::Rect && item.fill.alpha() == 255))
            symbolSamples.push_back(item.fill);
    }
    QCOMPARE(texts, entries);
    std::vector<QColor> tracks;
    for (const PreparedItem* line : itemsOf(page, PreparedItem::Kind::Polyline))
        if (line->lineColor != QColor(Qt::black))
            tracks.push_back(line->lineColor);
    for (const QColor& sample : trackSamples)
        QVERIFY(std::find(tracks.begin(), tracks.end(), sample) != tracks.end());
    std::vector<QColor> symbols;
    // An unset QColor reports full opacity, so isValid() is asked as well; the frame test leaves
    // out plain filled areas.
    for (const PreparedItem& item : page.items)
        if (!box.contains(item.rectMm) &&
            (item.kind == PreparedItem::Kind::Ellipse ||
             (item.kind == PreparedItem::Kind::Rect && item.fill.isValid() &&
              item.fill.alpha() == 255 && item.frame.any())))
            symbols.push_back(item.fill);
    for (const QColor& sample : symbolSamples)
        QVERIFY(std::find(symbols.begin(), symbols.end(), sample) != symbols.end());
}

void TestMap::markersNumberedAsRows_data()
{
    QTest::addColumn<std::vector<int>>("checkpoints"); // of the rows, in order
    QTest::addColumn<bool>("grouped");
    QTest::newRow("no groups: 1 to n over all rows") << std::vector<int>{1, 1, 2, 2, 2} << false;
    QTest::newRow("grouped: from 1 in each group") << std::vector<int>{1, 1, 2, 2, 2} << true;
    // Rows 1, 2, 2, 1, 1 count as 1, 1, 2, 1, 2: a change of checkpoint starts a group, even for
    // one seen before.
    QTest::newRow("a checkpoint's rows split by another's: each run counts from 1")
        << std::vector<int>{1, 2, 2, 1, 1} << true;
}

// Every marker carries the number its row has in the table's [Line#] column, on the maps of
// the groups and on the overview.
void TestMap::markersNumberedAsRows()
{
    QFETCH(std::vector<int>, checkpoints);
    QFETCH(bool, grouped);
    std::vector<Meeting> meetings;
    // Latitudes rise by 0.013°, about 1450 m, so neighbours on the overview are at least some 23
    // mm apart and none join a cluster, whose value would not be a row number. i * i % 7 gives 0,
    // 1, 4, 2, 2 and scatters them sideways.
    for (std::size_t i = 0; i < checkpoints.size(); ++i)
        meetings.push_back({checkpoints[i], QStringLiteral("Р%1").arg(i), 55.70 + 0.013 * double(i),
                            37.50 + 0.021 * double(i * i % 7)});
    ReportTemplate templ = grouped ? groupedTemplate() : overviewTemplate();
    for (Band& band : templ.bands)
        if (band.kind == BandKind::MasterData) {
            band.heightMm = 4;
            ReportObject number(TextData{});
            number.rectMm = QRectF(0, 0, 10, 4);
            number.as<TextData>().text = QStringLiteral("[Line#]");
            ReportObject label(TextData{});
            label.rectMm = QRectF(10, 0, 20, 4);
            label.as<TextData>().text = QStringLiteral("[DBDataset.\"NumberVIS\"]");
            band.objects = {number, label};
        }
    const PreparedReport prepared = prepare(templ, meetingsDataSet(meetings));

    // The number each row should have.
    std::vector<int> expected;
    for (std::size_t i = 0; i < checkpoints.size(); ++i)
        expected.push_back(
            i == 0 || (grouped && checkpoints[i] != checkpoints[i - 1]) ? 1 : expected.back() + 1);
    // The table prints them.
    std::map<int, std::pair<QString, QString>> rows; // band instance: number, label
    std::vector<std::pair<int, const PreparedPage*>> maps;
    for (const PreparedPage& page : prepared.pages)
        for (const PreparedItem& item : page.items) {
            // The two texts of a row share a band instance and are told apart by position: the
            // number is at 0 mm, the label at 10.
            if (item.band == BandKind::MasterData && item.kind == PreparedItem::Kind::Text)
                (item.rectMm.left() < 5 ? rows[item.bandInstance].first
                                        : rows[item.bandInstance].second) = item.text;
            // A map's outline.
            if (item.kind == PreparedItem::Kind::Rect && item.frame.any() &&
                std::abs(item.rectMm.width() - kMapRect.width()) < 1e-9)
                maps.emplace_back(item.bandInstance, &page);
        }
    QStringList printed;
    for (const auto& [instance, row] : rows)
        printed << row.first;
    QStringList want;
    for (int n : expected)
        want << QString::number(n);
    QCOMPARE(printed, want);

    // The maps in print order: one per run of a checkpoint's rows, then the overview.
    std::vector<std::vector<std::size_t>> scopes;
    // For 1, 2, 2, 1, 1 the scopes are {0}, {1, 2}, {3, 4} and then all five rows for the
    // overview.
    if (grouped)
        for (std::size_t i = 0; i < meetings.size(); ++i) {
            if (i == 0 || checkpoints[i] != checkpoints[i - 1])
                scopes.emplace_back();
            scopes.back().push_back(i);
        }
    scopes.emplace_back();
    for (std::size_t i = 0; i < meetings.size(); ++i)
        scopes.back().push_back(i);
    QCOMPARE(maps.size(), scopes.size());

    for (std::size_t m = 0; m < maps.size(); ++m) {
        const auto [instance, page] = maps[m];
        std::vector<Meeting> scope;
        for (std::size_t i : scopes[m])
            scope.push_back(meetings[i]);
        // A map is fitted to its own rows, so the projection has to be worked out from the scope;
        // a place can sit elsewhere on the group's map than on the overview.
        const Expected projection = expectedProjection(scope, *mapArea(*page, instance));
        const std::vector<MapSymbol> symbols = mapSymbols(*page, instance);
        QCOMPARE(symbols.size(), scope.size());
        for (std::size_t i : scopes[m]) {
            const QPointF place = projection.toMm(meetings[i].lat, meetings[i].lon);
            // Found by place, within 0.1 mm, because the symbol's value is what is being tested
            // and its order is not fixed.
            const auto at = std::find_if(symbols.begin(), symbols.end(), [&](const MapSymbol& s) {
                return QLineF(s.rectMm.center(), place).length() < 0.1;
            });
            QVERIFY2(at != symbols.end(), qPrintable(meetings[i].label));
            QVERIFY(!at->cluster);
            QCOMPARE(at->value, expected[i]);
        }
    }
}

void TestMap::clustersCountTheirPlaces_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("apartMm");           // on paper, between neighbours in a row
    QTest::addColumn<std::vector<int>>("symbols"); // a cluster's count, 1 for a marker
    QTest::newRow("one place") << 1 << 0.0 << std::vector<int>{1};
    QTest::newRow("two at one place") << 2 << 0.0 << std::vector<int>{2};
    QTest::newRow("two a millimetre apart") << 2 << 1.0 << std::vector<int>{2};
    QTest::newRow("two within a marker's size") << 2 << 2.5 << std::vector<int>{2};
    QTest::newRow("two clear of each other") << 2 << 4.0 << std::vector<int>{1, 1};
    QTest::newRow("twelve at one place") << 12 << 0.0 << std::vector<int>{12};
    // The first three merge, the last two, and then the two clusters.
    QTest::newRow("a row of five a millimetre apart") << 5 << 1.0 << std::vector<int>{5};
    // The first two have their middle at 1.25 mm and the third place is at 5 mm, 3.75 mm away, so
    // it is expected to stay on its own.
    QTest::newRow("a row of three 2.5 mm apart: a pair and a marker")
        << 3 << 2.5 << std::vector<int>{2, 1};
}

// Places whose markers would overlap on paper become one cluster symbol showing how many they
// are; the two far places that fix the scale keep their markers.
void TestMap::clustersCountTheirPlaces()
{
    QFETCH(int, count);
    QFETCH(double, apartMm);
    QFETCH(std::vector<int>, symbols);
    // The two far places span 0.1° of latitude, about 11.1 km, which gives 92 / 11,134 ≈ 0.0083 mm
    // per metre. Places added between them leave the bounding box as it is, so the scale worked
    // out in advance still holds.
    std::vector<Meeting> meetings = {{1, QStringLiteral("С1"), 55.70, 37.50},
                                     {1, QStringLiteral("С2"), 55.80, 37.70}};
    // A first report with the two far places alone supplies the map's size. The rectangle is
    // copied out before the lambda's page is gone.
    const auto area = [&] {
        const PreparedPage page = prepare(overviewTemplate(), meetingsDataSet(meetings)).pages[0];
        return *mapArea(page);
    }();
    const Expected projection = expectedProjection(meetings, area);
    // 1 mm on paper is about 121 m on the ground, or about 0.0019° of longitude here.
    const double degLonPerMm =
        1 / (projection.mmPerMetre * metresPerDegLon(projection.centreLonLat.y()));
    for (int i = 0; i < count; ++i)
        meetings.push_back({1, QString(), 55.75, 37.60 + i * apartMm * degLonPerMm});
    const PreparedPage page = prepare(overviewTemplate(), meetingsDataSet(meetings)).pages.front();
    // The rows' band pushes the map down a little.
    const Expected anchors = expectedProjection({meetings[0], meetings[1]}, *mapArea(page));
    std::vector<int> shown;
    for (const MapSymbol& symbol : mapSymbols(page)) {
        const QPointF c = symbol.rectMm.center();
        if (QLineF(c, anchors.toMm(55.70, 37.50)).length() < 0.1 ||
            QLineF(c, anchors.toMm(55.80, 37.70)).length() < 0.1)
            continue;
        // A marker's value is its row number, so 1 is noted for it instead.
        shown.push_back(symbol.cluster ? symbol.value : 1);
    }
    QCOMPARE(shown, symbols);
    // No place may be lost in merging: the symbols add up to the added places and the two far
    // ones.
    QCOMPARE(placesShown(mapSymbols(page)), count + 2);
}

// A large fleet's report: on every map, the group's and the overview, the symbols stand for
// exactly the rows of its scope, no two symbols overlap and no label covers another.
void TestMap::largeFleetShowsEveryMeeting()
{
    // 20 checkpoints with 125 rows apiece make 2500 places. The fixed seed and the left-to-right
    // order of a braced list give the same places in every run.
    QRandomGenerator random(11);
    std::vector<Meeting> meetings;
    for (int checkpoint = 1; checkpoint <= 20; ++checkpoint)
        for (int m = 0; m < 125; ++m)
            meetings.push_back({checkpoint, QStringLiteral("В%1").arg(random.bounded(200)),
                                55.60 + random.generateDouble() * 0.3,
                                37.40 + random.generateDouble() * 0.4});
    const PreparedReport prepared = prepare(groupedTemplate(), meetingsDataSet(meetings));
    std::vector<int> shown;
    for (const PreparedPage& page : prepared.pages) {
        std::map<int, std::vector<MapSymbol>> byMap;
        for (const MapSymbol& symbol : mapSymbols(page))
            byMap[symbol.instance].push_back(symbol);
        for (const auto& [instance, symbols] : byMap) {
            shown.push_back(placesShown(symbols));
            // Half the sum of the widths is the distance at which two round symbols touch;
            // touching is allowed.
            for (std::size_t a = 0; a < symbols.size(); ++a)
                for (std::size_t b = a + 1; b < symbols.size(); ++b)
                    QVERIFY(
                        QLineF(symbols[a].rectMm.center(), symbols[b].rectMm.center()).length() >=
                        (symbols[a].rectMm.width() + symbols[b].rectMm.width()) / 2);
            const std::vector<QRectF> labels = mapLabels(page, instance);
            for (std::size_t a = 0; a < labels.size(); ++a)
                for (std::size_t b = a + 1; b < labels.size(); ++b)
                    QVERIFY(!labels[a].intersected(labels[b]).isValid());
            QCOMPARE(legendBoxes(page, instance).size(), std::size_t(1));
        }
    }
    // Parentheses matter: braces would make a list of two numbers, 20 and 125. The order is that
    // of printing, twenty group maps and then the overview with 2500.
    std::vector<int> rows(20, 125);
    rows.push_back(int(meetings.size()));
    QCOMPARE(shown, rows);
}

QTEST_MAIN(TestMap)
#include "tst_map.moc"
