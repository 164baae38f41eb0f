/*
 * Draws a map object of a report as a flat list of prepared items, appended in the order they are
 * to be painted. The rows of the scope are read into markers and tracks, their common bounds fix
 * one local projection, and the background, tracks, scale bar, north arrow, symbols, legend and
 * labels are placed through it in millimetres on the page. Each rectangle taken by a symbol or a
 * piece of furniture is remembered as an obstacle, so what is placed later can keep clear of it.
 * The tile source is shared by the whole process behind a mutex; the rest of the state lives for
 * one rendering. The geodesy, simplification and tile arithmetic are free functions in the map
 * namespace and keep no state.
 */
#include "maprenderer.h"

#include "mapsymbols.h"
#include "objectrenderers.h"
#include "reportcontext.h"
#include "textmetrics.h"

#include <QHash>
#include <QLineF>
#include <QMetaType>
#include <QMutex>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>

namespace report {

namespace {

// Guards installedSource. It is held just while the pointer is swapped or copied, not while tiles
// are fetched, so a slow fetch does not block setTileSource.
QMutex sourceMutex;
std::shared_ptr<TileSource> installedSource;

// Tracks are simplified to a twentieth of a millimetre: below a pixel at 500 dpi.
constexpr double kToleranceMm = 0.05;
// Keeps markers and track ends off the edge.
constexpr double kMarginMm = 4.0;
// A single place is shown with this much ground around it.
constexpr double kMinExtentMetres = 200.0;
// The smallest marker; a marker grows to hold its number.
constexpr double kMarkerRadiusMm = 1.3;
// Numbers in markers and clusters: at most this size, bold.
constexpr double kNumberPointSize = 5.0;
// The legend's text at most this size.
constexpr double kLegendPointSize = 7.0;
// Symbols closer than this merge into a cluster.
constexpr double kSymbolGapMm = 0.2;
// A cluster's label lists at most this many row numbers and this many different labels.
constexpr int kClusterLabelNumbers = 6;
constexpr int kClusterLabelTexts = 3;
// The background picture's resolution, and the most tiles one map asks for.
constexpr double kBackgroundPixelsPerMm = 8.0;
// A map that would exceed this many pixels gets a coarser picture instead of a larger one. At 8
// pixels per millimetre the cap is reached at 93750 square millimetres, about 306 by 306 mm.
constexpr double kMaxBackgroundPixels = 6.0e6;
// Bounds the work of one request: the zoom is lowered until the tiles under the map are no more
// than this.
constexpr int kMaxTiles = 64;
constexpr int kMaxZoom = 19;
// The latitude at which the square Web Mercator world ends. Nearer the poles the projection runs
// off to infinity, so latitudes are clamped to this before they are projected.
constexpr double kMaxMercatorLat = 85.0511287798;
// Metres per pixel of zoom level 0 at the equator.
constexpr double kMetresPerTilePixelZ0 = 40075016.686 / kTileSize;

// The tracks and their samples in the legend take their colours from the same constants, so the
// two cannot drift apart.
const QColor kFirstTrackColor(0x1f, 0x5f, 0xbf);
const QColor kSecondTrackColor(0xe0, 0x7b, 0x00);
const QColor kMarkerColor(0xd0, 0x1c, 0x1c);
const QColor kClusterColor(0x5e, 0x2a, 0x84);
// Under labels and the legend: the map shows through a little.
const QColor kLabelGround(255, 255, 255, 175);
const QColor kLegendGround(255, 255, 255, 225);

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

// Distance from p to the segment, not to the endless line through it: t is the foot of the
// perpendicular as a fraction of ab, clamped to the ends. For a (0,0), b (2,0) and p (5,4), t is
// 2.5, becomes 1, and the result is hypot(3,4) = 5.
double segmentDistance(const QPointF& p, const QPointF& a, const QPointF& b)
{
    const QPointF ab = b - a;
    const double length2 = QPointF::dotProduct(ab, ab);
    // Ends that coincide leave no direction to project on; t = 0 then gives the plain distance to
    // a.
    double t = length2 > 0 ? QPointF::dotProduct(p - a, ab) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const QPointF d = p - (a + t * ab);
    return std::hypot(d.x(), d.y());
}

// Reads one coordinate in degrees. A missing value, text that is not a number, or a value beyond
// the limit gives nullopt; the limit itself is accepted.
std::optional<double> coordinate(const QVariant& value, double limit)
{
    bool ok = false;
    const double v = value.toDouble(&ok);
    // The finiteness test is needed besides the limit, because a NaN compares false with any limit
    // and would slip through.
    if (!ok || !std::isfinite(v) || std::abs(v) > limit)
        return std::nullopt;
    return v;
}

// The positions of a QPolygonF value that are real coordinates; empty for any other value.
QPolygonF trackOf(const QVariant& value)
{
    if (value.metaType() != QMetaType::fromType<QPolygonF>())
        return {};
    // A bad position is dropped by itself and the track goes on, so its two neighbours become
    // joined directly.
    QPolygonF track;
    for (const QPointF& p : value.value<QPolygonF>())
        if (std::isfinite(p.x()) && std::isfinite(p.y()) && std::abs(p.x()) <= 180 &&
            std::abs(p.y()) <= 90)
            track << p;
    return track;
}

struct Marker
{
    QPointF lonLat;
    QString label;
    int number = 0; // the row's number as the table's [Line#] prints it
};

// What the rows of the scope give the map.
struct MapRows
{
    // In row order. Clusters refer to markers by their index here, so the order must not change
    // once the positions have been handed to clusterPlaces.
    std::vector<Marker> markers;
    std::vector<QPolygonF> firstTracks;
    std::vector<QPolygonF> secondTracks;
    // The y axis holds latitude, so top() is the southernmost value and bottom() the northernmost,
    // the reverse of the page.
    QRectF bounds; // longitude, latitude
    bool empty = true;
    // What the data set calls its places and tracks; empty: the engine's words.
    QString placeTitle;
    QString firstTitle;
    QString secondTitle;

    void include(const QPointF& p)
    {
        // A separate flag marks the first point, since the rectangle of a single place has no size
        // and could not be told from an unset one.
        if (empty) {
            bounds = QRectF(p, QSizeF(0, 0));
            empty = false;
            return;
        }
        bounds.setLeft(std::min(bounds.left(), p.x()));
        bounds.setRight(std::max(bounds.right(), p.x()));
        bounds.setTop(std::min(bounds.top(), p.y()));
        bounds.setBottom(std::max(bounds.bottom(), p.y()));
    }
};

// The fields the map reads: those it names, the others by their role in its data set.
MapFields resolvedFields(const MapFields& named, const ReportContext& context)
{
    // A column named in the template wins; a role fills in just those left empty. Without a data
    // set the names are returned as they were given.
    MapFields fields = named;
    const DataSet* dataSet =
        fields.dataSet.isEmpty() ? context.scopeDataSet() : context.findDataSet(fields.dataSet);
    if (!dataSet)
        return fields;
    // The resolved name is stored back, so that readRows finds its titles and fields in this data
    // set even when the template named none.
    fields.dataSet = dataSet->userName;
    for (const auto& [field, role] : {std::pair{&MapFields::lat, FieldRole::PlaceLatitude},
                                      std::pair{&MapFields::lon, FieldRole::PlaceLongitude},
                                      std::pair{&MapFields::firstPath, FieldRole::FirstPath},
                                      std::pair{&MapFields::secondPath, FieldRole::SecondPath},
                                      std::pair{&MapFields::label, FieldRole::PlaceLabel}})
        if ((fields.*field).isEmpty())
            fields.*field = dataSet->column(role);
    return fields;
}

// Collects markers, tracks and their common bounds in one pass over the rows. If no row gives a
// usable position, the result stays empty and renderMap draws just the ground and the outline.
MapRows readRows(const MapFields& named, ReportContext& context)
{
    const MapFields fields = resolvedFields(named, context);
    MapRows data;
    if (const DataSet* dataSet = context.findDataSet(fields.dataSet)) {
        data.placeTitle = dataSet->title(FieldRole::PlaceLatitude);
        // The places' title may be declared on either coordinate; the latitude's goes first.
        if (data.placeTitle.isEmpty())
            data.placeTitle = dataSet->title(FieldRole::PlaceLongitude);
        data.firstTitle = dataSet->title(FieldRole::FirstPath);
        data.secondTitle = dataSet->title(FieldRole::SecondPath);
    }
    // A field neither named nor declared reads as nothing.
    const auto value = [&](const QString& column) {
        return column.isEmpty() ? QVariant() : context.field(fields.dataSet, column);
    };
    context.forEachRow([&] {
        const auto lat = coordinate(value(fields.lat), 90);
        const auto lon = coordinate(value(fields.lon), 180);
        // A marker needs both coordinates. A row without them may still bring tracks, which are
        // read below regardless.
        if (lat && lon) {
            const QPointF place(*lon, *lat);
            const RowCursor& cursor = context.cursor();
            // The number comes from the section's line numbers at the cursor's row, not from a
            // count of markers: if the second of three rows has no place, the markers still read 1
            // and 3 where the table numbers its rows 1, 2, 3.
            data.markers.push_back({place, value(fields.label).toString(),
                                    cursor.section->lineNumbers[std::size_t(cursor.row)]});
            data.include(place);
        }
        for (auto [name, tracks] : {std::pair{&fields.firstPath, &data.firstTracks},
                                    std::pair{&fields.secondPath, &data.secondTracks}}) {
            // Tracks widen the bounds as places do, so the scale is chosen to fit them as well.
            // The points are visited before the track is moved into its list.
            QPolygonF track = trackOf(value(*name));
            for (const QPointF& p : track)
                data.include(p);
            if (!track.isEmpty())
                tracks->push_back(std::move(track));
        }
    });
    return data;
}

// The local projection: equirectangular about the centre of the data, to scale.
struct Projection
{
    // The point of the data that falls on centreMm, the middle of the map's area on the page.
    QPointF centreLonLat;
    QPointF centreMm;
    // One scale for both axes; the two metres-per-degree factors below take up the difference
    // between a degree of longitude and one of latitude.
    double mmPerMetre = 1;
    double metresPerDegLat = 1;
    double metresPerDegLon = 1;

    // Latitude is subtracted because the page's y grows downwards while north is up. At 0.1 mm per
    // metre, a place 50 m east and 20 m north of the centre lands 5 mm to the right of it and 2 mm
    // above.
    QPointF toMm(const QPointF& lonLat) const
    {
        return {centreMm.x() + (lonLat.x() - centreLonLat.x()) * metresPerDegLon * mmPerMetre,
                centreMm.y() - (lonLat.y() - centreLonLat.y()) * metresPerDegLat * mmPerMetre};
    }
    // The inverse of toMm, used to find the ground under the map's corners and under each
    // background pixel. It divides by the scale and by metres per degree, which projectionFor
    // keeps above zero for an area with a size.
    QPointF toLonLat(const QPointF& mm) const
    {
        return {centreLonLat.x() + (mm.x() - centreMm.x()) / (metresPerDegLon * mmPerMetre),
                centreLonLat.y() - (mm.y() - centreMm.y()) / (metresPerDegLat * mmPerMetre)};
    }
};

// Chooses the largest scale at which the data fits both ways inside the margins. Data of 1000 by
// 400 m on an area of 108 by 58 mm has 100 by 50 mm to use; the ratios are 0.1 and 0.125, and the
// smaller, 0.1 mm per metre, is taken.
Projection projectionFor(const QRectF& bounds, const QRectF& area)
{
    Projection p;
    p.centreLonLat = bounds.center();
    p.centreMm = area.center();
    p.metresPerDegLat = map::metresPerDegreeLat(p.centreLonLat.y());
    // A degree of longitude shrinks to nothing at the poles; the floor of one metre keeps the
    // divisions in toLonLat finite.
    p.metresPerDegLon = std::max(map::metresPerDegreeLon(p.centreLonLat.y()), 1.0);
    // A single place, or places in one line, give bounds of no width or height, and the division
    // below would have no finite result. With the minimum, one place on 100 usable millimetres is
    // drawn at 0.5 mm per metre.
    const double widthMetres = std::max(bounds.width() * p.metresPerDegLon, kMinExtentMetres);
    const double heightMetres = std::max(bounds.height() * p.metresPerDegLat, kMinExtentMetres);
    // On a tiny map the margins could eat up the whole area: 6 mm less two margins of 4 mm would
    // be negative, so half the width, 3 mm, is used instead.
    const double innerWidth = std::max(area.width() - 2 * kMarginMm, area.width() * 0.5);
    const double innerHeight = std::max(area.height() - 2 * kMarginMm, area.height() * 0.5);
    p.mmPerMetre = std::min(innerWidth / widthMetres, innerHeight / heightMetres);
    return p;
}

// Takes points in page millimetres and stores them relative to the area's top left corner, while
// rectMm itself stays in page coordinates.
PreparedItem polyline(const QRectF& area, QPolygonF pointsMm, const QColor& color, double widthMm)
{
    PreparedItem item;
    item.kind = PreparedItem::Kind::Polyline;
    item.rectMm = area;
    pointsMm.translate(-area.topLeft());
    item.points = std::move(pointsMm);
    item.lineColor = color;
    item.lineWidthMm = widthMm;
    return item;
}

// The tiles under the map resampled into the local projection; null when no tile came.
QImage backgroundPicture(TileSource& source, const QRectF& area, const Projection& projection)
{
    double pixelsPerMm = kBackgroundPixelsPerMm;
    const double areaMm2 = area.width() * area.height();
    // Solves area times resolution squared for the cap. An area of 420 by 297 mm would need about
    // 8 million pixels at 8 per millimetre, so the resolution falls to about 6.9.
    if (areaMm2 * pixelsPerMm * pixelsPerMm > kMaxBackgroundPixels)
        pixelsPerMm = std::sqrt(kMaxBackgroundPixels / areaMm2);
    const int width = std::max(1, int(std::lround(area.width() * pixelsPerMm)));
    const int height = std::max(1, int(std::lround(area.height() * pixelsPerMm)));

    const double lat = projection.centreLonLat.y();
    const double metresPerPixel = 1.0 / (projection.mmPerMetre * pixelsPerMm);
    // The zoom at which a tile pixel covers as much ground as a picture pixel. Each level halves
    // the ground per pixel, hence the logarithm, and Mercator stretches the map by 1/cos of the
    // latitude, hence the cosine.
    const double wanted =
        std::log2(kMetresPerTilePixelZ0 * std::cos(radians(lat)) / metresPerPixel);
    // Rounded up so that the tiles are at least as fine as the picture where the limits allow: a
    // wanted zoom of 13.2 becomes 14.
    int zoom = std::clamp(int(std::ceil(wanted)), 0, kMaxZoom);

    const QPointF topLeft = projection.toLonLat(area.topLeft());
    const QPointF bottomRight = projection.toLonLat(area.bottomRight());
    QPoint first;
    QPoint last;
    // Each step down roughly halves the tiles in both directions, so 12 by 9 tiles, 108 in all,
    // shrink to about 6 by 5. Level 0 ends the loop whatever the count.
    for (;; --zoom) {
        const QPointF a = map::tilePosition(topLeft.x(), topLeft.y(), zoom);
        const QPointF b = map::tilePosition(bottomRight.x(), bottomRight.y(), zoom);
        // Rows are clamped to the world, which has no tiles past its top and bottom. Columns are
        // left as they are, even negative, so that a map across the date line keeps one unbroken
        // range from first to last.
        const int limit = (1 << zoom) - 1;
        first = QPoint(int(std::floor(a.x())), std::clamp(int(std::floor(a.y())), 0, limit));
        last = QPoint(int(std::floor(b.x())), std::clamp(int(std::floor(b.y())), 0, limit));
        const int count = (last.x() - first.x() + 1) * (last.y() - first.y() + 1);
        if (count <= kMaxTiles || zoom == 0)
            break;
    }

    std::vector<TileKey> keys;
    const int tilesPerSide = 1 << zoom;
    // Row by row from the top left; the drawing loop below works out a tile's place from its index
    // and relies on this order. The column is wrapped round the world here: at zoom 3, x = -1
    // gives (-1 + 8) % 8 = 7.
    for (int y = first.y(); y <= last.y(); ++y)
        for (int x = first.x(); x <= last.x(); ++x)
            keys.push_back({zoom, ((x % tilesPerSide) + tilesPerSide) % tilesPerSide, y});
    const std::vector<QImage> tiles = source.tiles(keys);

    const int columns = last.x() - first.x() + 1;
    QImage mosaic(columns * kTileSize, (last.y() - first.y() + 1) * kTileSize,
                  QImage::Format_RGB32);
    // Tiles that did not come leave white squares instead of uninitialised pixels.
    mosaic.fill(Qt::white);
    bool any = false;
    {
        // The braces end the painter before the mosaic's pixels are read directly below.
        QPainter painter(&mosaic);
        // The second bound allows for a source that returns fewer images than it was asked for.
        for (std::size_t i = 0; i < keys.size() && i < tiles.size(); ++i) {
            if (tiles[i].isNull())
                continue;
            any = true;
            const int column = int(i) % columns;
            const int row = int(i) / columns;
            painter.drawImage(QRect(column * kTileSize, row * kTileSize, kTileSize, kTileSize),
                              tiles[i]);
        }
    }
    if (!any)
        return {};

    // Longitude is linear across both projections; latitude is resampled row by row.
    std::vector<int> sourceX(static_cast<std::size_t>(width));
    // A pixel's longitude does not depend on its row, so the source columns are worked out once
    // and reused for each line. The half added to i samples the middle of the pixel.
    for (int i = 0; i < width; ++i) {
        const double mmX = area.left() + (i + 0.5) / width * area.width();
        const double lon = projection.toLonLat(QPointF(mmX, area.top())).x();
        const double tx = (map::tilePosition(lon, lat, zoom).x() - first.x()) * kTileSize;
        // Rounding at the edges may point just outside the mosaic; the clamp keeps the index
        // inside the scan line.
        sourceX[std::size_t(i)] = std::clamp(int(tx), 0, mosaic.width() - 1);
    }
    QImage picture(width, height, QImage::Format_RGB32);
    for (int j = 0; j < height; ++j) {
        const double mmY = area.top() + (j + 0.5) / height * area.height();
        const double rowLat = projection.toLonLat(QPointF(area.left(), mmY)).y();
        const double ty =
            (map::tilePosition(projection.centreLonLat.x(), rowLat, zoom).y() - first.y()) *
            kTileSize;
        // Reading and writing pixels as QRgb holds because both images are Format_RGB32, 32 bits a
        // pixel. Another format for either would need a different loop. A row outside the mosaic
        // repeats its nearest edge row.
        const auto* in = reinterpret_cast<const QRgb*>(
            mosaic.constScanLine(std::clamp(int(ty), 0, mosaic.height() - 1)));
        auto* out = reinterpret_cast<QRgb*>(picture.scanLine(j));
        for (int i = 0; i < width; ++i)
            out[i] = in[sourceX[std::size_t(i)]];
    }
    return picture;
}

// Returns the rectangle it covers; empty when the map has no room for one.
QRectF addScaleBar(const QRectF& area, const Projection& projection, const FontSpec& font,
                   std::vector<PreparedItem>& items)
{
    // The bar takes at most a quarter of the map's width. On 100 mm at 0.1 mm per metre that is
    // 250 m, rounded down to 200 m, so the bar is 20 mm long.
    const double metres = map::roundLength(area.width() * 0.25 / projection.mmPerMetre);
    if (metres <= 0)
        return {};
    const double lengthMm = metres * projection.mmPerMetre;
    const QString label = map::lengthLabel(metres);
    FontSpec small = font;
    small.pointSize = std::min(font.pointSize, 7.0);
    small.color = Qt::black;
    const double textHeight = text::heightMm(label, small, 1000, false);
    const double textWidth = text::widthMm(label, small);
    const double left = area.left() + kMarginMm * 0.5;
    const double y = area.bottom() - kMarginMm * 0.5;

    PreparedItem halo;
    halo.kind = PreparedItem::Kind::Rect;
    // The ground spans the longer of bar and label, with half a millimetre to spare at each side,
    // and is pushed first so that both lie on top of it.
    halo.rectMm =
        QRectF(left - 0.5, y - textHeight - 1.5, std::max(lengthMm, textWidth) + 1, textHeight + 2);
    halo.fill = QColor(255, 255, 255, 190);
    items.push_back(halo);

    const auto line = [&](QPointF from, QPointF to) {
        PreparedItem item;
        item.kind = PreparedItem::Kind::Line;
        // For a line the rectangle just carries the two ends: its top left is the start and its
        // bottom right the end, so a level line has no height.
        item.rectMm = QRectF(from, to);
        item.lineWidthMm = 0.4;
        item.lineColor = Qt::black;
        items.push_back(item);
    };
    line(QPointF(left, y), QPointF(left + lengthMm, y));
    line(QPointF(left, y - 1.2), QPointF(left, y));
    line(QPointF(left + lengthMm, y - 1.2), QPointF(left + lengthMm, y));
    items.push_back(textItem(QRectF(left, y - textHeight - 1.2, textWidth, textHeight), label,
                             small, Qt::AlignLeft | Qt::AlignBottom));
    return halo.rectMm;
}

// Returns the rectangle it covers.
QRectF addNorthArrow(const QRectF& area, const FontSpec& font, std::vector<PreparedItem>& items)
{
    const double width = 3.0;
    const double height = 5.0;
    const QPointF tip(area.right() - kMarginMm * 0.5 - width / 2, area.top() + kMarginMm * 0.5);
    QPolygonF arrow;
    // The tip, the right foot, the notch at 70 % of the height and the left foot, in page
    // millimetres; polyline makes them relative to the area.
    arrow << tip << tip + QPointF(width / 2, height) << tip + QPointF(0, height * 0.7)
          << tip + QPointF(-width / 2, height);
    PreparedItem item = polyline(area, arrow, Qt::black, 0.1);
    item.fill = Qt::black;
    items.push_back(item);
    FontSpec letterFont = font;
    letterFont.pointSize = 7;
    letterFont.bold = true;
    letterFont.color = Qt::black;
    const QString letter = QStringLiteral("С");
    const double letterHeight = text::heightMm(letter, letterFont, 1000, false);
    const double letterWidth = text::widthMm(letter, letterFont);
    const QRectF letterRect(tip.x() - letterWidth / 2, tip.y() + height, letterWidth, letterHeight);
    items.push_back(textItem(letterRect, letter, letterFont, Qt::AlignHCenter | Qt::AlignTop));
    // The letter stands below the arrow, so the space to keep free is the union of both.
    return QRectF(tip.x() - width / 2, tip.y(), width, height).united(letterRect);
}

// How markers and clusters look: a marker is a red disc holding its row's number, a cluster a
// purple square holding the count of its places; both grow to hold their text.
class Symbols
{
public:
    // The font is fixed here for the object's lifetime; the cached widths depend on that.
    explicit Symbols(const FontSpec& objectFont)
    {
        m_font = objectFont;
        m_font.pointSize = std::min(objectFont.pointSize, kNumberPointSize);
        m_font.bold = true;
        m_font.italic = m_font.underline = false;
        m_font.color = Qt::white;
    }

    // Half the number's width plus 0.35 mm of rim, but not below the smallest marker. Digits 2 mm
    // wide give 1.35 mm; digits 1 mm wide would give 0.85 and get 1.3.
    double markerRadius(int number)
    {
        return std::max(kMarkerRadiusMm, textWidth(number) / 2 + 0.35);
    }
    double clusterHalfSide(int count)
    {
        return std::max(kMarkerRadiusMm, textWidth(count) / 2 + 0.45);
    }
    // The radius within which another symbol would touch: a square reaches out past its half
    // side towards its corners.
    double reach(const std::vector<int>& members, const std::vector<Marker>& markers)
    {
        // Sizes follow the same rules as the drawn shapes: one member by its row number, more by
        // their count. members must not be empty. A cluster with a half side of 2 mm reaches 2.3
        // mm.
        return members.size() == 1 ? markerRadius(markers[std::size_t(members.front())].number)
                                   : clusterHalfSide(int(members.size())) * 1.15;
    }
    QRectF markerRect(const QPointF& centre, int number)
    {
        const double r = markerRadius(number);
        return QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    }
    QRectF clusterRect(const QPointF& centre, int count)
    {
        const double h = clusterHalfSide(count);
        return QRectF(centre.x() - h, centre.y() - h, 2 * h, 2 * h);
    }

    // The disc goes in before the digits, which would otherwise be hidden under it; addCluster
    // keeps the same order.
    void addMarker(const QPointF& centre, int number, std::vector<PreparedItem>& items)
    {
        PreparedItem dot;
        dot.kind = PreparedItem::Kind::Ellipse;
        dot.rectMm = markerRect(centre, number);
        dot.fill = kMarkerColor;
        dot.lineColor = Qt::white;
        dot.lineWidthMm = 0.3;
        items.push_back(dot);
        addNumber(centre, number, items);
    }
    void addCluster(const QPointF& centre, int count, std::vector<PreparedItem>& items)
    {
        PreparedItem square;
        square.kind = PreparedItem::Kind::Rect;
        square.rectMm = clusterRect(centre, count);
        square.fill = kClusterColor;
        square.frame.left = square.frame.top = square.frame.right = square.frame.bottom = true;
        square.frame.color = Qt::white;
        square.frame.widthMm = 0.3;
        items.push_back(square);
        addNumber(centre, count, items);
    }

private:
    // The width of the digits alone: the measured width less the text padding of both sides and
    // another 0.2 mm. Clustering may ask for the same numbers many times, so results are cached,
    // which is why the sizing methods are not const.
    double textWidth(int number)
    {
        auto found = m_widths.constFind(number);
        if (found == m_widths.constEnd())
            found = m_widths.insert(number, text::widthMm(QString::number(number), m_font) -
                                                2 * text::kPaddingXMm - 0.2);
        return found.value();
    }
    void addNumber(const QPointF& centre, int number, std::vector<PreparedItem>& items)
    {
        const QString digits = QString::number(number);
        // This box keeps the padding that textWidth takes off, so it may be wider than the symbol;
        // being centred, it still puts the digits in the middle.
        const double width = text::widthMm(digits, m_font);
        const double height = text::heightMm(digits, m_font, 1000, false);
        QRectF rect(0, 0, width, height);
        rect.moveCenter(centre);
        items.push_back(textItem(rect, digits, m_font, Qt::AlignCenter));
    }

    FontSpec m_font;
    QHash<int, double> m_widths;
};

// The corner box naming what the map draws: the markers, the clusters when there are any, and
// the two kinds of track present.
struct Legend
{
    struct Entry
    {
        enum class Sample { Marker, Cluster, FirstTrack, SecondTrack };
        Sample sample;
        QString text;
    };
    std::vector<Entry> entries;
    FontSpec font;
    double sampleWidthMm = 6.0;
    double rowHeightMm = 0;
    // Set by measure, together with rowHeightMm. The caller places a box of this size and passes
    // it to add.
    QSizeF sizeMm;

    static constexpr double kPaddingMm = 0.8;

    // Call it once the entries and the font are set, and before sizeMm is read or add is called:
    // add steps down by the row height found here.
    void measure(Symbols& symbols)
    {
        double textWidth = 0;
        // The 5 is the count shown in the sample cluster that add draws; the two must agree for
        // the sample to fit its row, with 0.4 mm to spare.
        rowHeightMm = 2 * symbols.clusterHalfSide(5) + 0.4;
        for (const Entry& entry : entries) {
            textWidth = std::max(textWidth, text::widthMm(entry.text, font));
            rowHeightMm = std::max(rowHeightMm, text::heightMm(entry.text, font, 1000, false));
        }
        sizeMm = QSizeF(2 * kPaddingMm + sampleWidthMm + textWidth,
                        2 * kPaddingMm + rowHeightMm * double(entries.size()));
    }

    void add(const QRectF& box, Symbols& symbols, double lineWidthMm,
             std::vector<PreparedItem>& items) const
    {
        PreparedItem ground;
        ground.kind = PreparedItem::Kind::Rect;
        ground.rectMm = box;
        ground.fill = kLegendGround;
        ground.frame.left = ground.frame.top = ground.frame.right = ground.frame.bottom = true;
        ground.frame.color = Qt::gray;
        ground.frame.widthMm = 0.1;
        items.push_back(ground);
        double y = box.top() + kPaddingMm;
        for (const Entry& entry : entries) {
            const QPointF sampleCentre(box.left() + kPaddingMm + sampleWidthMm / 2,
                                       y + rowHeightMm / 2);
            switch (entry.sample) {
            case Entry::Sample::Marker:
                symbols.addMarker(sampleCentre, 1, items);
                break;
            case Entry::Sample::Cluster:
                symbols.addCluster(sampleCentre, 5, items);
                break;
            case Entry::Sample::FirstTrack:
            case Entry::Sample::SecondTrack: {
                // Leaves half a millimetre free at both ends: a sample width of 6 mm gives a line
                // of 5 mm.
                const double half = sampleWidthMm / 2 - 0.5;
                PreparedItem line;
                line.kind = PreparedItem::Kind::Line;
                line.rectMm =
                    QRectF(sampleCentre - QPointF(half, 0), sampleCentre + QPointF(half, 0));
                line.lineColor = entry.sample == Entry::Sample::FirstTrack ? kFirstTrackColor
                                                                           : kSecondTrackColor;
                // Tracks thinner than half a millimetre get a thicker sample, so that their colour
                // can still be told in the legend.
                line.lineWidthMm = std::max(lineWidthMm, 0.5);
                items.push_back(line);
                break;
            }
            }
            const double left = box.left() + kPaddingMm + sampleWidthMm;
            items.push_back(textItem(QRectF(left, y, box.right() - kPaddingMm - left, rowHeightMm),
                                     entry.text, font, Qt::AlignLeft | Qt::AlignVCenter));
            y += rowHeightMm;
        }
    }
};

} // namespace

// Replaces the source for later maps. A null pointer removes it, and maps are then drawn without a
// background.
void setTileSource(std::shared_ptr<TileSource> source)
{
    const QMutexLocker lock(&sourceMutex);
    installedSource = std::move(source);
}

// Hands out a copy of the shared pointer, so a rendering under way keeps its source alive when
// another is installed meanwhile.
std::shared_ptr<TileSource> tileSource()
{
    const QMutexLocker lock(&sourceMutex);
    return installedSource;
}

namespace map {

// Length of a degree along the meridian on the WGS 84 ellipsoid. The flattening makes it grow from
// about 110574 m at the equator to about 111694 m at the poles.
double metresPerDegreeLat(double latDegrees)
{
    constexpr double a = 6378137.0;
    constexpr double e2 = 6.69437999014e-3;
    const double s = std::sin(radians(latDegrees));
    const double meridianRadius = a * (1 - e2) / std::pow(1 - e2 * s * s, 1.5);
    return meridianRadius * std::numbers::pi / 180.0;
}

// Length of a degree along the parallel, from the ellipsoid's normal radius and the cosine of the
// latitude: about 111320 m at the equator, 55800 m at 60 degrees and practically nothing at the
// poles.
double metresPerDegreeLon(double latDegrees)
{
    constexpr double a = 6378137.0;
    constexpr double e2 = 6.69437999014e-3;
    const double s = std::sin(radians(latDegrees));
    const double normalRadius = a / std::sqrt(1 - e2 * s * s);
    return normalRadius * std::cos(radians(latDegrees)) * std::numbers::pi / 180.0;
}

// The largest of 1, 2 or 5 times a power of ten that does not exceed maxMetres: for 250 the power
// is 100, 500 is too long, and 200 is returned. Zero, negative and non-finite input gives 0, which
// addScaleBar takes as no bar.
double roundLength(double maxMetres)
{
    // Written as a negated comparison so that NaN is caught too.
    if (!(maxMetres > 0) || !std::isfinite(maxMetres))
        return 0;
    double power = std::pow(10.0, std::floor(std::log10(maxMetres)));
    // log10 may land a hair below an exact power of ten.
    if (power * 10 <= maxMetres)
        power *= 10;
    // The steps must run from large to small, as the first that fits is returned.
    for (double step : {5.0, 2.0, 1.0})
        if (step * power <= maxMetres)
            return step * power;
    // Reached when log10 rounded up and the power itself is already too long; half of it is the 5
    // of the decade below, which fits.
    return power / 2;
}

// Up to six significant digits without trailing zeros: 500 gives "500 м", 2000 gives "2 км".
QString lengthLabel(double metres)
{
    if (metres >= 1000)
        return QStringLiteral("%1 км").arg(metres / 1000, 0, 'g', 6);
    return QStringLiteral("%1 м").arg(metres, 0, 'g', 6);
}

// Thins a line in two passes: a linear one that drops points crowding the last one kept, then
// Douglas-Peucker on what is left. The first and last points survive both. As each pass may move
// the line by one tolerance, a dropped point can lie up to two from the result.
QPolygonF simplify(const QPolygonF& points, double tolerance)
{
    if (points.size() < 3 || !(tolerance > 0))
        return points;
    // Runs of points within tolerance of the last point kept collapse onto it.
    QPolygonF runs;
    runs << points.front();
    for (qsizetype i = 1; i + 1 < points.size(); ++i)
        if (QLineF(runs.back(), points[i]).length() > tolerance)
            runs << points[i];
    // The last point is added without a distance test, so the line keeps its true end and runs has
    // at least two points.
    runs << points.back();

    std::vector<bool> keep(std::size_t(runs.size()), false);
    keep.front() = keep.back() = true;
    // The spans still to split are kept on an explicit stack instead of in recursive calls, so a
    // long winding track cannot exhaust the call stack.
    std::vector<std::pair<qsizetype, qsizetype>> pending{{0, runs.size() - 1}};
    while (!pending.empty()) {
        const auto [from, to] = pending.back();
        pending.pop_back();
        double farthest = 0;
        qsizetype index = -1;
        for (qsizetype i = from + 1; i < to; ++i) {
            const double d = segmentDistance(runs[i], runs[from], runs[to]);
            if (d > farthest) {
                farthest = d;
                index = i;
            }
        }
        // With a tolerance of 0.05, the middle of (0,0), (1,0.02), (2,0) lies 0.02 off the chord
        // and is dropped; at (1,1) it would be kept and the span split there. Both halves are
        // shorter than the span, so the loop ends.
        if (index >= 0 && farthest > tolerance) {
            keep[std::size_t(index)] = true;
            pending.push_back({from, index});
            pending.push_back({index, to});
        }
    }
    QPolygonF kept;
    for (qsizetype i = 0; i < runs.size(); ++i)
        if (keep[std::size_t(i)])
            kept << runs[i];
    return kept;
}

// Position in units of tiles from the north-west corner of the world: the whole part names the
// tile, the fraction the place within it. Longitude 0, latitude 0 at zoom 1 gives (1, 1).
// Longitude is neither clamped nor wrapped, and backgroundPicture relies on that across the date
// line.
QPointF tilePosition(double lonDegrees, double latDegrees, int zoom)
{
    const double n = std::ldexp(1.0, zoom);
    const double lat = radians(std::clamp(latDegrees, -kMaxMercatorLat, kMaxMercatorLat));
    return {(lonDegrees + 180.0) / 360.0 * n,
            (1.0 - std::asinh(std::tan(lat)) / std::numbers::pi) / 2.0 * n};
}

} // namespace map

// Fills items from the bottom layer to the top and returns the height of the object's rectangle,
// which the content does not change. No cuts are reported, so the last parameter is left unnamed.
double renderMap(const ReportObject& object, ReportContext& context,
                 std::vector<PreparedItem>& items, std::vector<ObjectCut>&)
{
    const MapData& mapData = object.as<MapData>();
    const QRectF area = object.rectMm;
    PreparedItem ground;
    ground.kind = PreparedItem::Kind::Rect;
    ground.rectMm = area;
    ground.fill = object.fill.isValid() ? object.fill : QColor(Qt::white);
    items.push_back(ground);

    const MapRows data = readRows(mapData.fields, context);
    // Without positions there are no bounds to project, and an area without size would give no
    // usable scale; the map is then just its ground and outline.
    if (!data.empty && area.width() > 0 && area.height() > 0) {
        const Projection projection = projectionFor(data.bounds, area);
        QString attribution;
        // The pointer is held for the whole block, so the picture and its attribution come from
        // one source even if another is installed in between.
        if (const std::shared_ptr<TileSource> source = tileSource()) {
            const QImage picture = backgroundPicture(*source, area, projection);
            if (!picture.isNull()) {
                PreparedItem background;
                background.kind = PreparedItem::Kind::Picture;
                background.rectMm = area;
                background.picture = picture;
                items.push_back(background);
                // Taken just when a picture is drawn, so the credit line does not appear on a map
                // without a background.
                attribution = source->attribution();
            }
        }

        const auto addTracks = [&](const std::vector<QPolygonF>& tracks, const QColor& color) {
            for (const QPolygonF& track : tracks) {
                QPolygonF mm;
                mm.reserve(track.size());
                for (const QPointF& p : track)
                    mm << projection.toMm(p);
                // A track of one position is doubled to give the polyline two ends; simplify
                // returns fewer than three points untouched.
                if (mm.size() == 1)
                    mm << mm.front();
                items.push_back(
                    polyline(area, map::simplify(mm, kToleranceMm), color, mapData.lineWidthMm));
            }
        };
        // The second kind goes in first, so where tracks coincide the first kind lies on top.
        addTracks(data.secondTracks, kSecondTrackColor);
        addTracks(data.firstTracks, kFirstTrackColor);

        // The scale bar and the north arrow lie under the symbols, which stay whole.
        const QRectF scaleBar = addScaleBar(area, projection, object.font, items);
        const QRectF northArrow = addNorthArrow(area, object.font, items);

        Symbols symbols(object.font);
        std::vector<QPointF> positions;
        positions.reserve(data.markers.size());
        // One position per marker in the same order, so that a cluster's member indexes fit both
        // lists.
        for (const Marker& marker : data.markers)
            positions.push_back(projection.toMm(marker.lonLat));
        const std::vector<map::Cluster> clusters = map::clusterPlaces(
            positions,
            [&](const std::vector<int>& members) { return symbols.reach(members, data.markers); },
            kSymbolGapMm);

        // Labels keep clear of the symbols and of the map's furniture.
        std::vector<QRectF> obstacles;
        // Room for the four pieces of furniture besides the symbols: scale bar, north arrow,
        // credit and legend.
        obstacles.reserve(clusters.size() + 4);
        bool anyMarker = false;
        bool anyCluster = false;
        // Each cluster pushes exactly one obstacle, and before any other is added, so obstacles[i]
        // is the symbol of clusters[i]. The label loop below depends on it.
        for (const map::Cluster& cluster : clusters) {
            if (cluster.members.size() == 1) {
                const int number = data.markers[std::size_t(cluster.members.front())].number;
                obstacles.push_back(symbols.markerRect(cluster.centreMm, number));
                symbols.addMarker(cluster.centreMm, number, items);
                anyMarker = true;
            } else {
                const int count = int(cluster.members.size());
                obstacles.push_back(symbols.clusterRect(cluster.centreMm, count));
                symbols.addCluster(cluster.centreMm, count, items);
                anyCluster = true;
            }
        }
        // Splits the obstacles in two: those before this index are symbols, which the legend may
        // cover if it must; those after are furniture, which it may not touch.
        const std::size_t symbolCount = obstacles.size();

        if (!scaleBar.isEmpty())
            obstacles.push_back(scaleBar);
        obstacles.push_back(northArrow);
        QRectF credit;
        if (!attribution.isEmpty()) {
            FontSpec small = object.font;
            small.pointSize = 6;
            small.bold = small.italic = small.underline = false;
            small.color = QColor(0x33, 0x33, 0x33);
            // A credit wider than the map is cut to the map's width, so that its box does not
            // stick out on the left.
            const double width = std::min(text::widthMm(attribution, small), area.width());
            const double height = text::heightMm(attribution, small, 1000, false);
            credit = QRectF(area.right() - width, area.bottom() - height, width, height);
            PreparedItem item =
                textItem(credit, attribution, small, Qt::AlignRight | Qt::AlignVCenter);
            item.fill = QColor(255, 255, 255, 200);
            items.push_back(item);
            obstacles.push_back(credit);
        }

        Legend legend;
        legend.font = object.font;
        legend.font.pointSize = std::min(object.font.pointSize, kLegendPointSize);
        const QString placeTitle =
            data.placeTitle.isEmpty() ? QStringLiteral("Место") : data.placeTitle;
        // The legend names just what was drawn: with all places merged into clusters, the line for
        // single markers is left out.
        if (anyMarker)
            legend.entries.push_back({Legend::Entry::Sample::Marker,
                                      QStringLiteral("%1, № строки таблицы").arg(placeTitle)});
        if (anyCluster)
            legend.entries.push_back(
                {Legend::Entry::Sample::Cluster, QStringLiteral("Несколько рядом, их число")});
        if (!data.firstTracks.empty())
            legend.entries.push_back(
                {Legend::Entry::Sample::FirstTrack,
                 data.firstTitle.isEmpty() ? QStringLiteral("Первый трек") : data.firstTitle});
        if (!data.secondTracks.empty())
            legend.entries.push_back(
                {Legend::Entry::Sample::SecondTrack,
                 data.secondTitle.isEmpty() ? QStringLiteral("Второй трек") : data.secondTitle});
        legend.measure(symbols);
        // The legend takes the corner where it hides the fewest symbols; a map too small to
        // give it a quarter of its width and half its height goes without.
        const QSizeF box = legend.sizeMm;
        const double inset = 1.0;
        // The two right-hand corners are shifted to clear what already stands there: the top one
        // starts under the north arrow, the bottom one ends above the credit. At the bottom left
        // the legend ends above the scale bar.
        const double belowArrow = northArrow.bottom() + inset;
        const double aboveScale =
            scaleBar.isEmpty() ? area.bottom() - inset : scaleBar.top() - inset;
        const double aboveCredit = credit.isEmpty() ? area.bottom() - inset : credit.top() - inset;
        std::optional<QRectF> legendBox;
        int hidden = 0;
        // The limit in both directions is half the map: on 100 by 80 mm the legend may take up to
        // 50 by 40 mm.
        if (!legend.entries.empty() && box.width() <= area.width() * 0.5 &&
            box.height() <= area.height() * 0.5) {
            for (const QPointF corner :
                 {QPointF(area.left() + inset, area.top() + inset),
                  QPointF(area.left() + inset, aboveScale - box.height()),
                  QPointF(area.right() - inset - box.width(), belowArrow),
                  QPointF(area.right() - inset - box.width(), aboveCredit - box.height())}) {
                const QRectF candidate(corner, box);
                // A corner is out if the legend would leave the map or touch furniture; symbols do
                // not rule it out, they are counted below.
                if (!area.contains(candidate) ||
                    std::any_of(obstacles.begin() + std::ptrdiff_t(symbolCount), obstacles.end(),
                                [&](const QRectF& r) { return r.intersects(candidate); }))
                    continue;
                const int covered = int(std::count_if(
                    obstacles.begin(), obstacles.begin() + std::ptrdiff_t(symbolCount),
                    [&](const QRectF& r) { return r.intersects(candidate); }));
                // The strict comparison leaves a tie with the earlier corner, so the order of the
                // list is an order of preference. If the corners hide 3, 1, 1 and 2 symbols, the
                // second is taken.
                if (!legendBox || covered < hidden) {
                    legendBox = candidate;
                    hidden = covered;
                }
            }
        }
        if (legendBox) {
            // Added after the symbols, so it covers those it overlaps, and made an obstacle so
            // that no label is set under or over it.
            legend.add(*legendBox, symbols, mapData.lineWidthMm, items);
            obstacles.push_back(*legendBox);
        }

        // Labels beside their symbols where they cover nothing: a marker's own label, a
        // cluster's row numbers and labels while they are few.
        const FontSpec& labelFont = object.font;
        // Requests and texts grow together and leave out clusters without a usable label, so their
        // index is their own and not that of the cluster.
        std::vector<map::LabelRequest> requests;
        QStringList texts;
        for (std::size_t i = 0; i < clusters.size(); ++i) {
            const map::Cluster& cluster = clusters[i];
            QString label;
            if (cluster.members.size() == 1) {
                label = data.markers[std::size_t(cluster.members.front())].label;
            } else {
                std::vector<int> numbers;
                std::vector<QString> labels;
                for (int member : cluster.members) {
                    numbers.push_back(data.markers[std::size_t(member)].number);
                    labels.push_back(data.markers[std::size_t(member)].label);
                }
                // The limits keep the label of a crowded cluster short; as with a marker, an empty
                // label means that none is requested.
                label =
                    map::clusterLabel(numbers, labels, kClusterLabelNumbers, kClusterLabelTexts);
            }
            if (label.isEmpty())
                continue;
            const QSizeF size(text::widthMm(label, labelFont),
                              text::heightMm(label, labelFont, 1000, false));
            // Text wider than the map could not fit at any place, so it is not even tried.
            if (size.width() > area.width())
                continue;
            requests.push_back({obstacles[i], size});
            texts << label;
        }
        const std::vector<std::optional<QRectF>> placed =
            map::placeLabels(requests, area, obstacles);
        for (std::size_t i = 0; i < placed.size(); ++i) {
            // A label that found no free place is left out; its symbol still shows the row's
            // number or the count.
            if (!placed[i])
                continue;
            PreparedItem label = textItem(*placed[i], texts[qsizetype(i)], labelFont,
                                          Qt::AlignLeft | Qt::AlignVCenter);
            label.fill = kLabelGround;
            items.push_back(label);
        }
    }

    PreparedItem outline;
    outline.kind = PreparedItem::Kind::Rect;
    outline.rectMm = area;
    outline.frame = object.frame;
    // A map without a frame of its own gets a thin grey one on all sides. It goes in last, so the
    // background and the tracks do not paint over it.
    if (!outline.frame.any()) {
        outline.frame.left = outline.frame.top = outline.frame.right = outline.frame.bottom = true;
        outline.frame.color = Qt::gray;
    }
    items.push_back(outline);
    return area.height();
}

} // namespace report
