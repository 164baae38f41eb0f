// The template's page on screen: the page, band and object items and the view that holds
// them. Longer than our usual file because the items and the view share one drag protocol
// (moves, resizes, rubber bands, drops into another band, grid snapping) that reads best in
// one place.

#include "designercanvas.h"

#include "canvaspainting.h"
#include "layouttools.h"

#include <QCursor>
#include <QDragEnterEvent>
#include <QGraphicsItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <QStyleOptionGraphicsItem>
#include <algorithm>
#include <cmath>
#include <utility>

namespace report::designer {

namespace {

// Draws the template as scene items, one unit to the millimetre, and turns mouse, keyboard and
// drops into document edits. Each change of the document makes rebuild throw the items away and
// create new ones from copies of the bands and objects. During a drag the items change just what
// they show; on release the canvas commits the result to the document, which leads to the next
// rebuild. Those commits are queued, because a rebuild deletes the very item whose mouse handler
// is running. The selection lives in the canvas as band and object indexes and so outlasts the
// items.
constexpr double kHandlePixels = 6.0;
// Sizes in screen pixels are divided by pixelsPerMm where they are used, so that handles and grab
// zones stay equally large at any zoom: at 4 pixels per millimetre this is 1 mm.
constexpr double kGrabPixels = 4.0;
const QColor kStripColor(0xdd, 0xe6, 0xf3);
const QColor kSelectedStripColor(0x9f, 0xbd, 0xea);
const QColor kSelectionColor(0x1f, 0x5f, 0xc8);
const QColor kGridColor(0x9a, 0xa4, 0xb4);
// Grid dots are drawn at least this far apart on screen.
constexpr double kMinGridPixels = 6.0;
// A press and release closer than this is a click, not a rubber band.
constexpr double kRubberBandPixels = 3.0;

// The sheet of paper with its shadow and margin lines. Its height is passed separately, since
// rebuild makes the sheet longer than the page settings say when the bands need more room.
class PageItem : public QGraphicsItem
{
public:
    PageItem(const PageSettings& page, double heightMm) : m_page(page), m_heightMm(heightMm) {}

    QRectF boundingRect() const override
    {
        // The extra 2 mm hold the shadow, which sticks out by 1.2 mm.
        return QRectF(0, 0, m_page.layoutWidthMm() + 2, m_heightMm + 2);
    }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        const QRectF paper(0, 0, m_page.layoutWidthMm(), m_heightMm);
        painter->fillRect(paper.translated(1.2, 1.2), QColor(0, 0, 0, 60));
        painter->fillRect(paper, Qt::white);
        painter->setPen(cosmeticPen(Qt::darkGray));
        painter->drawRect(paper);
        painter->setPen(cosmeticPen(QColor(0xa0, 0xa0, 0xa0), Qt::DashLine));
        painter->drawRect(
            paper.adjusted(m_page.leftMm, m_page.topMm, -m_page.rightMm, -m_page.bottomMm));
    }

private:
    PageSettings m_page;
    double m_heightMm;
};

// The scale of the scene's first view. Falls back to 1 without a scene, a view or a positive
// scale, so callers can divide by it.
double pixelsPerMm(const QGraphicsItem* item)
{
    const auto views = item->scene() ? item->scene()->views() : QList<QGraphicsView*>{};
    const double scale = views.isEmpty() ? 1.0 : views.first()->transform().m11();
    return scale > 0 ? scale : 1.0;
}

} // namespace

// A band: its title strip above the origin and its body below; the objects are children.
class BandItem : public QGraphicsItem
{
public:
    // Keeps a copy of the band and a height of its own: the height follows the mouse during a
    // resize while the copy holds the committed one to compare with.
    BandItem(DesignerCanvas* canvas, int index, const Band& band, double widthMm)
        : m_canvas(canvas), m_index(index), m_band(band), m_widthMm(widthMm),
          m_heightMm(band.heightMm)
    {
        setAcceptHoverEvents(true);
        setZValue(1);
    }

    int index() const { return m_index; }
    const Band& band() const { return m_band; }

    QRectF boundingRect() const override
    {
        // Reaches up over the title strip and 1 mm below the body, which leaves room for the
        // bottom line and for grabbing it from just underneath.
        return QRectF(0, -DesignerCanvas::kStripMm, m_widthMm,
                      m_heightMm + DesignerCanvas::kStripMm + 1.0);
    }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        // A band that dragged objects would drop into is painted like a selected one.
        const bool selected = m_canvas->isBandSelected(m_index) || m_canvas->isDropTarget(m_index);
        const QRectF strip(0, -DesignerCanvas::kStripMm, m_widthMm, DesignerCanvas::kStripMm);
        painter->fillRect(strip, selected ? kSelectedStripColor : kStripColor);
        QString label = bandKindTitle(m_band.kind) + QStringLiteral(": ") + m_band.name;
        if (!m_band.dataSet.isEmpty())
            label += QStringLiteral(" (%1)").arg(m_band.dataSet);
        else if (!m_band.condition.isEmpty())
            label += QStringLiteral(" (%1)").arg(m_band.condition);
        drawLabel(painter, strip, label, 2.6, Qt::AlignLeft | Qt::AlignVCenter);

        const QRectF body(0, 0, m_widthMm, m_heightMm);
        painter->fillRect(body, QColor(0xfa, 0xfb, 0xfd));
        paintGrid(painter, body);
        painter->setPen(cosmeticPen(QColor(0xc8, 0xc8, 0xc8), Qt::DashLine));
        painter->drawLine(body.topLeft(), body.bottomLeft());
        painter->drawLine(body.topRight(), body.bottomRight());
        // The solid bottom line marks the edge that can be dragged; the sides are dashed.
        painter->setPen(cosmeticPen(selected ? kSelectionColor : QColor(0x80, 0x80, 0x80)));
        painter->drawLine(body.bottomLeft(), body.bottomRight());
    }

protected:
    bool nearBottom(QPointF pos) const
    {
        return std::abs(pos.y() - m_heightMm) <= kGrabPixels / pixelsPerMm(this);
    }

    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override
    {
        setCursor(nearBottom(event->pos()) ? Qt::SizeVerCursor : Qt::ArrowCursor);
    }

    // Sorts a left press into resizing at the bottom edge, a rubber band on the free body, or
    // plain selection on the title strip, where y is negative. Other buttons are ignored, so the
    // event can go on to whatever lies below.
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) {
            event->ignore();
            return;
        }
        m_canvas->noteClick(m_index);
        m_resizing = nearBottom(event->pos());
        // A press on the free body starts a rubber band; with Shift it adds to the selection.
        m_rubberBand = !m_resizing && event->pos().y() >= 0;
        const bool additive = event->modifiers() & Qt::ShiftModifier;
        // Selecting the band empties the object selection, so it is left out when a rubber band is
        // to add to that selection.
        if (!(m_rubberBand && additive))
            m_canvas->selectBand(m_index);
        if (m_rubberBand)
            m_canvas->beginRubberBand(event->scenePos(), additive);
        event->accept();
    }

    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override
    {
        if (m_rubberBand) {
            m_canvas->moveRubberBand(event->scenePos());
            return;
        }
        if (!m_resizing)
            return;
        const double minimum = minimumHeight();
        prepareGeometryChange();
        // The limit is applied after snapping and wins over the grid: if the lowest object ends at
        // 12.3 mm, dragging to 10 gives 12.3.
        m_heightMm = std::max(minimum, m_canvas->snapped(event->pos().y(), event->modifiers()));
        update();
    }

    void mouseReleaseEvent(QGraphicsSceneMouseEvent*) override
    {
        if (std::exchange(m_rubberBand, false))
            m_canvas->endRubberBand();
        // A press on the edge without a change of height makes no edit.
        if (m_resizing && m_heightMm != m_band.heightMm)
            m_canvas->commitBandHeight(m_index, m_heightMm);
        m_resizing = false;
    }

private:
    // Dots where the grid lines cross; zoomed out, every second (fourth...) one.
    void paintGrid(QPainter* painter, const QRectF& body) const
    {
        if (!m_canvas->isGridVisible())
            return;
        double step = m_canvas->gridMm();
        // With a 1 mm grid at 3.78 pixels per millimetre the dots would be too close, so the step
        // doubles to 2 mm, or 7.56 pixels. The step must be above zero for this loop to end, which
        // setGridMm ensures with its lower limit.
        while (step * pixelsPerMm(this) < kMinGridPixels)
            step *= 2;
        QPolygonF dots;
        // Counted from the band's own corner, since snapping works in band coordinates too.
        for (double y = 0; y <= body.bottom(); y += step)
            for (double x = 0; x <= body.right(); x += step)
                dots << QPointF(x, y);
        painter->setPen(cosmeticPen(kGridColor));
        painter->drawPoints(dots);
    }

    // The least height that still holds the band's objects, and at least 2 mm so that an empty
    // band can be grabbed. Rectangles are normalized because their bottom may be stored above
    // their top.
    double minimumHeight() const
    {
        double bottom = 2.0;
        for (const ReportObject& object : m_band.objects)
            bottom = std::max(bottom, object.rectMm.normalized().bottom());
        return bottom;
    }

    DesignerCanvas* m_canvas;
    int m_index;
    Band m_band;
    double m_widthMm;
    // The height being shown, which differs from m_band.heightMm while the edge is dragged.
    double m_heightMm;
    bool m_resizing = false;
    bool m_rubberBand = false;
};

// An object of a band, in its band's coordinates.
class ObjectItem : public QGraphicsItem
{
public:
    // Keeps a copy of the object and shows it at m_rect, which starts at the stored rectangle. The
    // item itself stays at its band's origin, so item coordinates are band coordinates.
    ObjectItem(DesignerCanvas* canvas, ObjectRef ref, const ReportObject& object, QSizeF bandSize,
               QGraphicsItem* parent)
        : QGraphicsItem(parent), m_canvas(canvas), m_ref(ref), m_object(object),
          m_bandSize(bandSize), m_rect(object.rectMm)
    {
        // The width of what the object draws along its edge: a line's pen, else its frame.
        const PreparedItem face = kindInfo(object).face(object);
        m_strokeMm = face.kind == PreparedItem::Kind::Line ? face.lineWidthMm : face.frame.widthMm;
        setAcceptHoverEvents(true);
    }

    ObjectRef ref() const { return m_ref; }
    const ReportObject& object() const { return m_object; }
    QRectF drawnRect() const { return m_rect; }

    // Shows the object moved by the offset while the selection is dragged: kept inside its
    // band, or free while it is carried over another band.
    void showOffset(QPointF offsetMm, bool keepInBand = true)
    {
        prepareGeometryChange();
        // Measured from the stored rectangle and not from the shown one, so repeated calls during
        // a drag do not add up.
        m_rect = m_object.rectMm.translated(offsetMm);
        if (keepInBand)
            m_rect = clampToBand(m_rect, m_bandSize.width(), m_bandSize.height(), m_object.kind());
        update();
    }

    QRectF boundingRect() const override
    {
        // Wide enough for the handles, which stick out by half their size, and for the line or
        // frame drawn along the edge.
        const double margin = kHandlePixels / pixelsPerMm(this) + m_strokeMm;
        return m_rect.normalized().adjusted(-margin, -margin, margin, margin);
    }

    // The area that takes the mouse: the rectangle with a small margin, or for a segment just a
    // strip along it, so that clicks beside a diagonal line reach what lies beneath.
    QPainterPath shape() const override
    {
        const double grab = kGrabPixels / pixelsPerMm(this);
        QPainterPath path;
        if (isSegment(m_object)) {
            path.moveTo(m_rect.topLeft());
            path.lineTo(m_rect.bottomRight());
            QPainterPathStroker stroker;
            // The stroker's width is the whole strip, hence the grab distance twice, once for each
            // side.
            stroker.setWidth(2 * grab + m_strokeMm);
            return stroker.createStroke(path);
        }
        path.addRect(m_rect.normalized().adjusted(-grab, -grab, grab, grab));
        return path;
    }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        paintObject(painter, m_object, m_rect);
        if (!m_canvas->isSelected(m_ref))
            return;
        painter->setPen(cosmeticPen(kSelectionColor, Qt::DashLine));
        painter->setBrush(Qt::NoBrush);
        // A segment is marked by its two end handles alone.
        if (!isSegment(m_object))
            painter->drawRect(m_rect.normalized());
        const double size = kHandlePixels / pixelsPerMm(this);
        painter->setPen(cosmeticPen(Qt::white));
        painter->setBrush(kSelectionColor);
        for (const QPointF& point : handlePoints())
            painter->drawRect(QRectF(point.x() - size / 2, point.y() - size / 2, size, size));
    }

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override
    {
        // In the order of handlePoints: opposite handles, four places apart, share a cursor.
        static const Qt::CursorShape kCursors[] = {
            Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor, Qt::SizeHorCursor,
            Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor, Qt::SizeHorCursor,
        };
        const int handle = m_canvas->isSelected(m_ref) ? handleAt(event->pos()) : -1;
        if (handle < 0)
            setCursor(Qt::SizeAllCursor);
        else if (isSegment(m_object))
            setCursor(Qt::CrossCursor);
        else
            setCursor(kCursors[handle]);
    }

    // Decides what the following drag will do. A press with Ctrl or Shift toggles the selection
    // and starts no drag.
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) {
            event->ignore();
            return;
        }
        m_canvas->noteClick(m_ref.band);
        const bool toggle = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
        // Found before the selection changes, so the press that selects an object moves it and
        // cannot catch a handle that was not yet visible.
        m_handle = m_canvas->isSelected(m_ref) && !toggle ? handleAt(event->pos()) : -1;
        if (!m_canvas->isSelected(m_ref) || toggle)
            m_canvas->selectObject(m_ref, toggle);
        m_dragging = !toggle;
        m_pressPos = event->pos();
        m_startRect = m_rect;
        event->accept();
    }

    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override
    {
        if (!m_dragging)
            return;
        const QPointF delta = event->pos() - m_pressPos;
        if (m_handle < 0) {
            // The canvas moves the whole selection, with this object as the one that lands on the
            // grid.
            m_canvas->showSelectionMoved(m_ref, delta, event->scenePos(), event->modifiers());
            return;
        }
        // The dragged edges follow the mouse, on the grid when it snaps.
        const auto edge = [&](double start, double by) {
            return m_canvas->snapped(start + by, event->modifiers());
        };
        // Computed from the rectangle at the press each time, so rounding does not build up over
        // the drag.
        QRectF r = m_startRect;
        if (isSegment(m_object)) {
            // A segment is not normalized, as its corners are its two ends and swapping them would
            // change its direction.
            if (m_handle == 0)
                r.setTopLeft(QPointF(edge(r.left(), delta.x()), edge(r.top(), delta.y())));
            else
                r.setBottomRight(QPointF(edge(r.right(), delta.x()), edge(r.bottom(), delta.y())));
        } else {
            // Makes left, right, top and bottom match what is on screen, so that the handle
            // numbers pick the right edges. Handle 2, the top-right corner, moves right and top;
            // handle 3 moves right alone.
            r = r.normalized();
            // Handles run clockwise from the top-left corner.
            if (m_handle == 0 || m_handle == 6 || m_handle == 7)
                r.setLeft(edge(r.left(), delta.x()));
            if (m_handle == 2 || m_handle == 3 || m_handle == 4)
                r.setRight(edge(r.right(), delta.x()));
            if (m_handle == 0 || m_handle == 1 || m_handle == 2)
                r.setTop(edge(r.top(), delta.y()));
            if (m_handle == 4 || m_handle == 5 || m_handle == 6)
                r.setBottom(edge(r.bottom(), delta.y()));
        }
        prepareGeometryChange();
        // Shown only; the document learns of it on release.
        m_rect = clampToBand(r, m_bandSize.width(), m_bandSize.height(), m_object.kind());
        update();
    }

    // Commits a move of the selection or the new rectangle of a resize. A resize that ends where
    // it began makes no edit.
    void mouseReleaseEvent(QGraphicsSceneMouseEvent*) override
    {
        if (m_dragging && m_handle < 0)
            m_canvas->commitSelectionMove();
        else if (m_dragging && m_rect != m_object.rectMm)
            m_canvas->commitObjectRect(m_ref, m_rect);
        m_dragging = false;
    }

private:
    // Eight points clockwise from the top-left corner, or a segment's start and end.
    // hoverMoveEvent and mouseMoveEvent depend on this order.
    std::vector<QPointF> handlePoints() const
    {
        if (isSegment(m_object))
            return {m_rect.topLeft(), m_rect.bottomRight()};
        const QRectF r = m_rect.normalized();
        const QPointF c = r.center();
        return {
            r.topLeft(),     QPointF(c.x(), r.top()),    r.topRight(),   QPointF(r.right(), c.y()),
            r.bottomRight(), QPointF(c.x(), r.bottom()), r.bottomLeft(), QPointF(r.left(), c.y())};
    }

    int handleAt(QPointF pos) const
    {
        const double grab = kHandlePixels / pixelsPerMm(this);
        const auto points = handlePoints();
        // The nearest handle in reach; on an object drawn small, a press nearer its middle
        // than any handle moves it.
        double nearest = QLineF(pos, m_rect.center()).length();
        int found = -1;
        for (int i = 0; i < int(points.size()); ++i) {
            const double distance = QLineF(pos, points[i]).length();
            if (std::abs(points[i].x() - pos.x()) <= grab &&
                std::abs(points[i].y() - pos.y()) <= grab && distance < nearest) {
                nearest = distance;
                found = i;
            }
        }
        // Still -1 when no handle is in reach, which the callers take as moving the object.
        return found;
    }

    DesignerCanvas* m_canvas;
    ObjectRef m_ref;
    // The object as it was at the last rebuild; m_rect is where it is shown now.
    ReportObject m_object;
    double m_strokeMm = 0.0;
    QSizeF m_bandSize;
    QRectF m_rect;
    QRectF m_startRect;
    QPointF m_pressPos;
    int m_handle = -1;
    bool m_dragging = false;
};

DesignerCanvas::DesignerCanvas(TemplateDocument* document, QWidget* parent)
    : QGraphicsView(parent), m_document(document), m_scene(new QGraphicsScene(this))
{
    setObjectName(QStringLiteral("canvas"));
    setScene(m_scene);
    setBackgroundBrush(QColor(0x9a, 0x9a, 0x9a));
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                   QPainter::SmoothPixmapTransform);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // A bar that comes and goes would change the width the page is fitted to.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Sets the scale before the first items are built, as they ask for it when working out their
    // bounds.
    applyZoom(1.0);
    connect(m_document, &TemplateDocument::changed, this, &DesignerCanvas::rebuild);
    rebuild();
}

DesignerCanvas::~DesignerCanvas() = default;

// The band of the first selected object, else the selected band, or -1 when there is neither.
int DesignerCanvas::currentBand() const
{
    if (!m_selectedObjects.empty())
        return m_selectedObjects.front().band;
    return m_selectedBand;
}

bool DesignerCanvas::isSelected(ObjectRef ref) const
{
    return std::find(m_selectedObjects.begin(), m_selectedObjects.end(), ref) !=
           m_selectedObjects.end();
}

// While objects are selected m_selectedBand still names a band, but that band does not count as
// selected.
bool DesignerCanvas::isBandSelected(int band) const
{
    return m_selectedObjects.empty() && m_selectedBand == band;
}

// Without toggle the object replaces the selection; with it the object is added or taken out. A
// ref the document does not know changes nothing.
void DesignerCanvas::selectObject(ObjectRef ref, bool toggle)
{
    if (!m_document->object(ref))
        return;
    if (!toggle) {
        m_selectedObjects = {ref};
    } else if (isSelected(ref)) {
        std::erase(m_selectedObjects, ref);
    } else {
        m_selectedObjects.push_back(ref);
    }
    // Set even when the object was just taken out, so removing the last one leaves its band
    // selected.
    m_selectedBand = ref.band;
    m_scene->update();
    emit selectionChanged();
}

void DesignerCanvas::selectObjects(std::vector<ObjectRef> refs)
{
    // Refs that do not resolve are dropped; if none is left, both the object and the band
    // selection end up empty.
    std::erase_if(refs, [this](ObjectRef ref) { return !m_document->object(ref); });
    m_selectedObjects = std::move(refs);
    m_selectedBand = m_selectedObjects.empty() ? -1 : m_selectedObjects.front().band;
    m_scene->update();
    emit selectionChanged();
}

void DesignerCanvas::selectBand(int band)
{
    m_selectedObjects.clear();
    // A band that does not exist clears the selection instead of leaving a bad index behind.
    m_selectedBand = m_document->band(band) ? band : -1;
    m_scene->update();
    emit selectionChanged();
}

void DesignerCanvas::clearSelection()
{
    m_selectedObjects.clear();
    m_selectedBand = -1;
    m_scene->update();
    emit selectionChanged();
}

// Sets a fixed zoom and leaves fit-width mode.
void DesignerCanvas::setZoom(double zoom)
{
    const bool wasFitting = std::exchange(m_fitWidth, false);
    const double before = m_zoom;
    applyZoom(zoom);
    // applyZoom stays silent when the number is the same, yet the mode has changed: going from a
    // fitted 1.2 to a fixed 1.2 must still switch the zoom box from its fit-width text to 120%.
    if (wasFitting && m_zoom == before)
        emit zoomChanged();
}

void DesignerCanvas::applyZoom(double zoom)
{
    zoom = std::clamp(zoom, 0.25, 8.0);
    // Zoom 1 is life size by the logical resolution: at 96 dots per inch it is 96 / 25.4, about
    // 3.78 pixels per millimetre.
    const double scale = zoom * logicalDpiX() / 25.4;
    setTransform(QTransform::fromScale(scale, scale));
    // Emitted after the transform and m_zoom are set, so listeners read the new value.
    if (std::exchange(m_zoom, zoom) != zoom)
        emit zoomChanged();
}

void DesignerCanvas::setFitWidth(bool fit)
{
    const bool changed = m_fitWidth != fit;
    // Set before fitting, because the signal sent from applyZoom makes listeners ask for the mode.
    m_fitWidth = fit;
    if (fit)
        applyFitWidth();
    if (changed)
        emit zoomChanged();
}

// Scales the scene's width, border included, to the viewport. With 226 mm and a viewport of 902
// pixels the scale is 900 / 226, or 3.98 pixels per millimetre, which at 96 dots per inch is a
// zoom of about 1.05.
void DesignerCanvas::applyFitWidth()
{
    const double widthMm = m_scene->sceneRect().width();
    const int widthPixels = viewport()->width() - 2;
    // Without a scene or a usable width the current zoom stays.
    if (widthMm <= 0 || widthPixels <= 0)
        return;
    applyZoom(widthPixels / widthMm * 25.4 / logicalDpiX());
}

void DesignerCanvas::setGridVisible(bool visible)
{
    m_gridVisible = visible;
    m_scene->update();
}

void DesignerCanvas::setSnapToGrid(bool snap)
{
    m_snapToGrid = snap;
}

void DesignerCanvas::setGridMm(double stepMm)
{
    // A step of zero would keep the doubling loop in paintGrid running forever.
    m_gridMm = std::max(0.1, stepMm);
    m_scene->update();
}

double DesignerCanvas::snapped(double valueMm, Qt::KeyboardModifiers modifiers) const
{
    if (m_snapToGrid && !(modifiers & Qt::AltModifier))
        return snapToGrid(valueMm, m_gridMm);
    return std::round(valueMm * 10.0) / 10.0;
}

// Finds the band by height alone, wherever the point lies sideways. A band reaches from its title
// strip to the end of the gap below it, where the next strip begins, so there are no holes between
// bands. Above the first and below the last the answer is -1.
int DesignerCanvas::bandAt(QPointF scenePos) const
{
    const auto& bands = m_document->reportTemplate().bands;
    for (int i = 0; i < int(bands.size()) && i < int(m_bandItems.size()); ++i) {
        const double top = bandOrigin(i).y();
        if (scenePos.y() >= top - kStripMm && scenePos.y() < top + bands[i].heightMm + kGapMm)
            return i;
    }
    return -1;
}

void DesignerCanvas::beginRubberBand(QPointF scenePos, bool additive)
{
    delete m_rubberBand;
    // The objects to which the caught ones are added; empty for a plain rubber band.
    m_rubberBase = additive ? m_selectedObjects : std::vector<ObjectRef>{};
    m_rubberOrigin = scenePos;
    m_rubberBand = new QGraphicsRectItem(QRectF(scenePos, QSizeF()));
    m_rubberBand->setPen(cosmeticPen(kSelectionColor, Qt::DashLine));
    m_rubberBand->setBrush(QColor(0x1f, 0x5f, 0xc8, 0x20));
    // Above the bands, which lie at 1, or at 2 while their objects are carried elsewhere.
    m_rubberBand->setZValue(10);
    m_scene->addItem(m_rubberBand);
}

void DesignerCanvas::moveRubberBand(QPointF scenePos)
{
    // Normalized so that dragging up or to the left works as well.
    if (m_rubberBand)
        m_rubberBand->setRect(QRectF(m_rubberOrigin, scenePos).normalized());
}

void DesignerCanvas::endRubberBand()
{
    if (!m_rubberBand)
        return;
    const QRectF area = m_rubberBand->rect();
    // Deleting the item also takes it out of the scene, and the cleared pointer makes a second
    // call return early.
    delete std::exchange(m_rubberBand, nullptr);
    const double pixels = transform().m11();
    // Measured in screen pixels, so what counts as a click does not depend on the zoom. The
    // selection made by the press then stays.
    if (area.width() * pixels < kRubberBandPixels && area.height() * pixels < kRubberBandPixels)
        return;
    std::vector<ObjectRef> chosen = std::move(m_rubberBase);
    const auto& bands = m_document->reportTemplate().bands;
    for (int i = 0; i < int(bands.size()); ++i) {
        const QPointF origin = bandOrigin(i);
        for (int j = 0; j < int(bands[i].objects.size()); ++j) {
            const ReportObject& object = bands[i].objects[j];
            const ObjectRef ref{i, j};
            // The area is in scene coordinates, so the object's rectangle is moved by its band's
            // origin first. Objects already chosen are not added twice.
            if (touches(area, object, object.rectMm.translated(origin)) &&
                std::find(chosen.begin(), chosen.end(), ref) == chosen.end())
                chosen.push_back(ref);
        }
    }
    // A rubber band that catches nothing leaves the selection as the press set it, for example
    // with the band selected.
    if (!chosen.empty())
        selectObjects(std::move(chosen));
}

// Returns null for a ref without an item, so refs older than the last rebuild can be looked up.
ObjectItem* DesignerCanvas::objectItem(ObjectRef ref) const
{
    if (ref.band < 0 || ref.band >= int(m_objectItems.size()))
        return nullptr;
    const auto& items = m_objectItems[ref.band];
    return ref.object >= 0 && ref.object < int(items.size()) ? items[ref.object] : nullptr;
}

BandItem* DesignerCanvas::bandItem(int band) const
{
    return band >= 0 && band < int(m_bandItems.size()) ? m_bandItems[band] : nullptr;
}

QPointF DesignerCanvas::bandOrigin(int band) const
{
    const BandItem* item = bandItem(band);
    return item ? item->pos() : QPointF();
}

// Called from the item's release handler. The edit is queued so that the handler has returned
// before rebuild deletes the item.
void DesignerCanvas::commitObjectRect(ObjectRef ref, QRectF rectMm)
{
    QMetaObject::invokeMethod(
        this, [this, ref, rectMm] { m_document->setObjectRect(ref, rectMm); },
        Qt::QueuedConnection);
}

// Queued for the same reason as commitObjectRect.
void DesignerCanvas::commitBandHeight(int band, double heightMm)
{
    QMetaObject::invokeMethod(
        this, [this, band, heightMm] { m_document->setBandHeight(band, heightMm); },
        Qt::QueuedConnection);
}

// Shows the selection moved by the mouse and notes the offset and the target band for
// commitSelectionMove. The document is not changed here.
void DesignerCanvas::showSelectionMoved(ObjectRef anchor, QPointF deltaMm, QPointF scenePos,
                                        Qt::KeyboardModifiers modifiers)
{
    const ReportObject* anchorObject = m_document->object(anchor);
    if (!anchorObject)
        return;
    int target = bandAt(scenePos);
    if (target < 0)
        target = anchor.band;
    // The anchor's top-left corner lands on the grid of the band it is over.
    const QPointF start =
        anchorObject->rectMm.normalized().topLeft() + bandOrigin(anchor.band) - bandOrigin(target);
    // In the target band's coordinates. If the anchor's top is at 5 in a band at 20 and the target
    // band is at 60, it starts at -35; moved by 42.34 it gets to 7.34, which rounds to 7.3 without
    // the grid, so the offset becomes 42.3.
    const QPointF wanted = start + deltaMm;
    deltaMm = QPointF(snapped(wanted.x(), modifiers), snapped(wanted.y(), modifiers)) - start;
    const int dropBand = target == anchor.band ? -1 : target;
    // The stacking and the highlight are refreshed just when the target changes, not on each mouse
    // move.
    if (std::exchange(m_dropBand, dropBand) != dropBand) {
        // Carried over another band, the objects are drawn above it.
        for (ObjectRef ref : m_selectedObjects)
            if (BandItem* source = bandItem(ref.band))
                source->setZValue(dropBand < 0 ? 1 : 2);
        m_scene->update();
    }
    m_dragOffsetMm = dropBand < 0
                         ? blockOffset(m_document->reportTemplate(), m_selectedObjects, deltaMm)
                         : deltaMm;
    // The same offset goes to all selected items; over another band they are not held inside their
    // own.
    for (ObjectRef ref : m_selectedObjects)
        if (ObjectItem* item = objectItem(ref))
            item->showOffset(m_dragOffsetMm, dropBand < 0);
}

// Ends a drag of the selection: into another band if one is the target, else by the offset within
// the bands. Both notes are reset first, so the next drag starts clean.
void DesignerCanvas::commitSelectionMove()
{
    const QPointF offset = std::exchange(m_dragOffsetMm, QPointF());
    const int target = std::exchange(m_dropBand, -1);
    if (target >= 0) {
        // Each object keeps the place on the page it was dropped at.
        std::vector<QRectF> rects;
        // Translates each rectangle from its own band to the target: an object at 5 in a band at
        // 20, moved by 42, is at 67 on the page and so at 7 in a band at 60.
        for (ObjectRef ref : m_selectedObjects)
            rects.push_back(m_document->object(ref)->rectMm.translated(
                offset + bandOrigin(ref.band) - bandOrigin(target)));
        QMetaObject::invokeMethod(
            this,
            [this, refs = m_selectedObjects, target, rects] {
                selectObjects(m_document->moveObjectsToBand(refs, target, rects));
            },
            Qt::QueuedConnection);
        return;
    }
    // A click without a drag ends here and makes no undo step.
    if (offset.isNull())
        return;
    QMetaObject::invokeMethod(
        this, [this, refs = m_selectedObjects, offset] { m_document->moveObjects(refs, offset); },
        Qt::QueuedConnection);
}

// Puts together a template from the items, with objects at the rectangles now shown. During a drag
// it therefore differs from the document.
ReportTemplate DesignerCanvas::drawnTemplate() const
{
    ReportTemplate drawn;
    drawn.name = m_document->reportTemplate().name;
    drawn.page = m_drawnPage;
    for (size_t i = 0; i < m_bandItems.size(); ++i) {
        Band band = m_bandItems[i]->band();
        for (size_t j = 0; j < m_objectItems[i].size(); ++j) {
            band.objects[j] = m_objectItems[i][j]->object();
            band.objects[j].rectMm = m_objectItems[i][j]->drawnRect();
        }
        drawn.bands.push_back(std::move(band));
    }
    return drawn;
}

// Replaces all items by new ones for the current document and ends with a selection that fits it.
void DesignerCanvas::rebuild()
{
    // The scene owns the rubber band's item.
    m_rubberBand = nullptr;
    m_dropBand = -1;
    // Deletes the items, so the lists of pointers to them have to be emptied along with it.
    m_scene->clear();
    m_bandItems.clear();
    m_objectItems.clear();

    const ReportTemplate& templ = m_document->reportTemplate();
    const PageSettings& page = templ.page;
    m_drawnPage = page;
    const double width = bandWidthMm(page);
    double y = page.topMm;
    for (int i = 0; i < int(templ.bands.size()); ++i) {
        const Band& band = templ.bands[i];
        // The origin of a band is the top of its body, so the strip's height is added before the
        // band is placed, and the body and the gap after it.
        y += kStripMm;
        auto* bandItem = new BandItem(this, i, band, width);
        bandItem->setPos(page.leftMm, y);
        m_bandItems.push_back(bandItem);
        std::vector<ObjectItem*> objects;
        for (int j = 0; j < int(band.objects.size()); ++j)
            objects.push_back(new ObjectItem(this, {i, j}, band.objects[j],
                                             QSizeF(width, band.heightMm), bandItem));
        m_objectItems.push_back(std::move(objects));
        y += band.heightMm + kGapMm;
    }
    // The sheet grows beyond its set height when the bands with their strips and gaps, which take
    // more room than in print, need it.
    const double pageHeight = std::max(page.layoutHeightMm(), y + page.bottomMm);
    m_scene->addItem(new PageItem(page, pageHeight));
    // The objects are children of their bands and enter the scene with them.
    for (BandItem* item : m_bandItems)
        m_scene->addItem(item);
    m_scene->setSceneRect(QRectF(0, 0, page.layoutWidthMm(), pageHeight).adjusted(-8, -8, 8, 8));
    if (m_fitWidth)
        applyFitWidth();
    validateSelection();
}

// Drops selected refs that no longer resolve and corrects the band, and signals just when
// something changed.
void DesignerCanvas::validateSelection()
{
    const auto before = m_selectedObjects.size();
    const int bandBefore = m_selectedBand;
    std::erase_if(m_selectedObjects, [this](ObjectRef ref) { return !m_document->object(ref); });
    if (!m_document->band(m_selectedBand))
        m_selectedBand = m_selectedObjects.empty() ? -1 : m_selectedObjects.front().band;
    if (before != m_selectedObjects.size() || bandBefore != m_selectedBand)
        emit selectionChanged();
}

// Lets the items have the press first; if none of them grabbed the mouse, it fell on empty ground.
void DesignerCanvas::mousePressEvent(QMouseEvent* event)
{
    QGraphicsView::mousePressEvent(event);
    // A press on the page or around it, away from any band or object, drops the selection
    // (unless Shift adds to it) and starts a rubber band.
    if (event->button() == Qt::LeftButton && !m_scene->mouseGrabberItem()) {
        const bool additive = event->modifiers() & Qt::ShiftModifier;
        m_lastClickedBand = -1;
        if (!additive)
            clearSelection();
        // Begun after clearSelection, and with Shift it takes the current selection as the base to
        // add to.
        beginRubberBand(mapToScene(event->position().toPoint()), additive);
        // No item holds the mouse here, so the view itself has to pass the later moves to the
        // rubber band.
        m_viewRubberBand = true;
    }
}

void DesignerCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (m_viewRubberBand)
        moveRubberBand(mapToScene(event->position().toPoint()));
    else
        QGraphicsView::mouseMoveEvent(event);
}

void DesignerCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    QGraphicsView::mouseReleaseEvent(event);
    if (std::exchange(m_viewRubberBand, false) && event->button() == Qt::LeftButton)
        endRubberBand();
}

void DesignerCanvas::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    // The fitted zoom depends on the viewport's width and has to follow it.
    if (m_fitWidth)
        applyFitWidth();
}

// The arrow keys move the selected objects by 1 mm, or by 0.1 mm with Shift. Without selected
// objects they keep the view's usual behaviour.
void DesignerCanvas::keyPressEvent(QKeyEvent* event)
{
    QPointF delta;
    switch (event->key()) {
    case Qt::Key_Left:
        delta = QPointF(-1, 0);
        break;
    case Qt::Key_Right:
        delta = QPointF(1, 0);
        break;
    case Qt::Key_Up:
        delta = QPointF(0, -1);
        break;
    case Qt::Key_Down:
        delta = QPointF(0, 1);
        break;
    default:
        QGraphicsView::keyPressEvent(event);
        return;
    }
    if (m_selectedObjects.empty()) {
        QGraphicsView::keyPressEvent(event);
        return;
    }
    if (event->modifiers() & Qt::ShiftModifier)
        delta /= 10.0;
    // Repeated presses on one selection make one step.
    QString nudgeKey = QStringLiteral("nudge");
    // The key names the selected objects, for example "nudge/0:1/2:0", so another selection starts
    // another step.
    for (ObjectRef ref : m_selectedObjects)
        nudgeKey += QStringLiteral("/%1:%2").arg(ref.band).arg(ref.object);
    m_document->moveObjects(m_selectedObjects, delta, nudgeKey);
    event->accept();
}

void DesignerCanvas::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
}

void DesignerCanvas::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
}

void DesignerCanvas::dropEvent(QDropEvent* event)
{
    const QString expression = event->mimeData()->text();
    if (expression.isEmpty())
        return;
    const QPointF scenePos = mapToScene(event->position().toPoint());
    // The scene lists items from the top down. A text object takes the expression; other objects
    // are passed over until the band beneath them is reached. A drop outside the bands is not
    // accepted.
    for (QGraphicsItem* item : m_scene->items(scenePos)) {
        if (auto* object = dynamic_cast<ObjectItem*>(item)) {
            if (object->object().kind() == ObjectKind::Text) {
                event->acceptProposedAction();
                emit expressionDropped(expression, object->ref(), object->ref().band, {});
                return;
            }
        }
        if (auto* band = dynamic_cast<BandItem*>(item)) {
            const QPointF local = band->mapFromScene(scenePos);
            event->acceptProposedAction();
            // An empty ref tells the receiver that no object was hit. A drop on the title strip
            // has a negative y and is moved to the top of the body.
            emit expressionDropped(expression, {}, band->index(),
                                   QPointF(local.x(), std::max(0.0, local.y())));
            return;
        }
    }
}

void DesignerCanvas::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        // The two factors are each other's inverse, so one notch in and one out return to the same
        // zoom unless a limit was hit. Going through setZoom also ends fit-width mode.
        setZoom(m_zoom * (event->angleDelta().y() > 0 ? 1.25 : 0.8));
        event->accept();
        return;
    }
    QGraphicsView::wheelEvent(event);
}

} // namespace report::designer
