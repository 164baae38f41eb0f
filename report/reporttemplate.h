#pragma once

#include "objects/chartobject.h"
#include "objects/crosstabobject.h"
#include "objects/lineobject.h"
#include "objects/mapobject.h"
#include "objects/pictureobject.h"
#include "objects/rectobject.h"
#include "objects/textobject.h"

#include <QColor>
#include <QRectF>
#include <QString>
#include <algorithm>
#include <iterator>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// The in-memory form of a report template: a page with banded layout and the
// objects on each band. Geometry is in millimetres; a band object's rectangle is
// relative to its band's top-left corner. Font sizes are in points.
namespace report {

enum class BandKind {
    ReportTitle,   // once, at the top of the first page
    PageHeader,    // at the top of every page
    ColumnHeader,  // under the page header on every page with data
    GroupHeader,   // when the value of `condition` changes between rows
    MasterData,    // once per row of `dataSet`
    GroupFooter,   // closes the group opened by the preceding GroupHeader
    ReportSummary, // once, after the last row
    PageFooter,    // at the bottom of every page
};

// In the order of the alternatives of ObjectData.
enum class ObjectKind { Text, Line, Rect, Picture, Chart, CrossTab, Map };

struct FontSpec
{
    QString family = QStringLiteral("DejaVu Sans");
    double pointSize = 9.0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QColor color = Qt::black;
    bool operator==(const FontSpec&) const = default;
};

struct FrameSpec
{
    bool left = false;
    bool top = false;
    bool right = false;
    bool bottom = false;
    double widthMm = 0.2;
    QColor color = Qt::black;
    bool any() const { return left || top || right || bottom; }
    bool operator==(const FrameSpec&) const = default;
};

// What each kind of object holds of its own (objects/*.h); the kind is the alternative held.
using ObjectData =
    std::variant<TextData, LineData, RectData, PictureData, ChartData, CrossTabData, MapData>;

inline constexpr std::size_t kObjectKindCount = std::variant_size_v<ObjectData>;

template <typename Data, typename Variant> struct AlternativeIndex;
template <typename Data, typename... Alternatives>
struct AlternativeIndex<Data, std::variant<Alternatives...>>
{
    static_assert((std::is_same_v<Data, Alternatives> + ...) == 1, "one of the alternatives");
    static constexpr bool kSame[] = {std::is_same_v<Data, Alternatives>...};
    static constexpr std::size_t value =
        std::find(std::begin(kSame), std::end(kSame), true) - std::begin(kSame);
};

// The kind whose data is Data.
template <typename Data> constexpr ObjectKind kindOf()
{
    return ObjectKind(AlternativeIndex<Data, ObjectData>::value);
}

// The data a new object of the kind starts with.
ObjectData defaultData(ObjectKind kind);

struct ReportObject
{
    QString name;
    QRectF rectMm;
    FontSpec font;
    FrameSpec frame;
    QColor fill; // invalid = transparent
    // The object's bottom follows its band's bottom when the band grows (table cells
    // of one row keep one height).
    bool stretch = false;
    ObjectData data;

    ReportObject() = default;
    explicit ReportObject(ObjectData kindData) : data(std::move(kindData)) {}

    ObjectKind kind() const { return ObjectKind(data.index()); }
    // The kind's own data; the object must be of that kind.
    template <typename Data> Data& as() { return std::get<Data>(data); }
    template <typename Data> const Data& as() const { return std::get<Data>(data); }

    bool operator==(const ReportObject&) const = default;
};

struct Band
{
    BandKind kind = BandKind::MasterData;
    QString name;
    double heightMm = 6.0;
    QString dataSet;              // MasterData: the data set's user name, e.g. "Orders"
    QString condition;            // GroupHeader: expression whose change starts a new group
    bool repeatOnNewPage = false; // GroupHeader: printed again on each page the group continues on
    std::vector<ReportObject> objects;
    bool operator==(const Band&) const = default;
};

struct PageSettings
{
    double widthMm = 210.0;
    double heightMm = 297.0;
    bool landscape = false; // swaps width and height when laying out
    double leftMm = 10.0;
    double topMm = 10.0;
    double rightMm = 10.0;
    double bottomMm = 10.0;
    // The laid-out page size, with the orientation applied.
    double layoutWidthMm() const { return landscape ? heightMm : widthMm; }
    double layoutHeightMm() const { return landscape ? widthMm : heightMm; }
    bool operator==(const PageSettings&) const = default;
};

struct ReportTemplate
{
    QString name;
    PageSettings page;
    // In layout order; group headers nest in the order they stand.
    std::vector<Band> bands;
    bool isEmpty() const { return bands.empty(); }
    bool operator==(const ReportTemplate&) const = default;
};

} // namespace report
