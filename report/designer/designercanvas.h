#pragma once

#include "templatedocument.h"

#include <QGraphicsView>
#include <vector>

class QGraphicsRectItem;
class QGraphicsScene;

namespace report::designer {

class BandItem;
class ObjectItem;

// The page of the template drawn to scale, one millimetre per scene unit: the margins,
// the bands stacked in layout order under their title strips, and their objects.
// Objects are selected by clicking (Ctrl or Shift adds or removes one) or by dragging a
// rubber band over a band's free area or the page (Shift adds), moved together and resized
// with the mouse, and dropped over another band to move them there; a band's height follows
// its bottom edge. Moves and resizes snap to the grid unless Alt is held. Every finished
// drag becomes one edit of the document.
class DesignerCanvas : public QGraphicsView
{
    Q_OBJECT
public:
    explicit DesignerCanvas(TemplateDocument* document, QWidget* parent = nullptr);
    ~DesignerCanvas() override;

    // Height of the title strip above each band and the gap below it.
    static constexpr double kStripMm = 5.0;
    static constexpr double kGapMm = 3.0;

    const std::vector<ObjectRef>& selectedObjects() const { return m_selectedObjects; }
    // The band of the selection: the selected band or the band of the first selected object.
    int currentBand() const;
    bool isSelected(ObjectRef ref) const;
    bool isBandSelected(int band) const;

    void selectObject(ObjectRef ref, bool toggle = false);
    void selectObjects(std::vector<ObjectRef> refs);
    void selectBand(int band);
    void clearSelection();
    // The band the last click on the page landed in, -1 when it missed every band.
    int lastClickedBand() const { return m_lastClickedBand; }

    // The zoom is a factor of real size; setZoom() leaves the width-following mode.
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    // Keeps the page's width filling the viewport's, the window resized or not.
    void setFitWidth(bool fit);
    bool fitsWidth() const { return m_fitWidth; }

    bool isGridVisible() const { return m_gridVisible; }
    void setGridVisible(bool visible);
    bool snapsToGrid() const { return m_snapToGrid; }
    void setSnapToGrid(bool snap);
    double gridMm() const { return m_gridMm; }
    void setGridMm(double stepMm);
    // A band coordinate as a drag with these modifiers puts it (Alt: not snapped).
    double snapped(double valueMm, Qt::KeyboardModifiers modifiers) const;

    ObjectItem* objectItem(ObjectRef ref) const;
    BandItem* bandItem(int band) const;
    // The top-left corner of a band's body in scene millimetres.
    QPointF bandOrigin(int band) const;

    // Called by the items when a drag ends; the edit is applied once the mouse event
    // has been handled, because it rebuilds the items.
    void commitObjectRect(ObjectRef ref, QRectF rectMm);
    void commitBandHeight(int band, double heightMm);
    // Called by the item under the mouse while the selected objects are dragged, with the
    // offset from where the drag began, and when the drag ends. Over another band the
    // objects follow the mouse freely and the release moves them into that band.
    void showSelectionMoved(ObjectRef anchor, QPointF deltaMm, QPointF scenePos,
                            Qt::KeyboardModifiers modifiers);
    void commitSelectionMove();
    // The band whose title strip, body or the gap below holds the scene point, or -1.
    int bandAt(QPointF scenePos) const;
    bool isDropTarget(int band) const { return m_dropBand == band; }
    // A press on a band notes it as the last clicked one.
    void noteClick(int band) { m_lastClickedBand = band; }

    // A drag over free space selects the objects the band touches; additive keeps the
    // selection it started with.
    void beginRubberBand(QPointF scenePos, bool additive);
    void moveRubberBand(QPointF scenePos);
    void endRubberBand();

    // The template as the items draw it now, a drag in progress included (its name, which
    // the page does not show, from the document).
    ReportTemplate drawnTemplate() const;

signals:
    void selectionChanged();
    void zoomChanged();
    // A field expression was dropped on a text object (target valid) or on a band's free
    // area (target invalid, band and positionMm inside the band).
    void expressionDropped(const QString& expression, ObjectRef target, int band,
                           QPointF positionMm);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Arrow keys move the selected objects by a millimetre, with Shift by a tenth.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuild();
    void validateSelection();
    void applyZoom(double zoom);
    void applyFitWidth();

    TemplateDocument* m_document;
    QGraphicsScene* m_scene;
    std::vector<BandItem*> m_bandItems;
    std::vector<std::vector<ObjectItem*>> m_objectItems;
    std::vector<ObjectRef> m_selectedObjects;
    PageSettings m_drawnPage;
    QPointF m_dragOffsetMm;
    int m_dropBand = -1;
    int m_selectedBand = -1;
    int m_lastClickedBand = -1;
    double m_zoom = 1.0;
    bool m_fitWidth = false;
    bool m_gridVisible = true;
    bool m_snapToGrid = false;
    double m_gridMm = 2.5;
    QGraphicsRectItem* m_rubberBand = nullptr;
    QPointF m_rubberOrigin;
    std::vector<ObjectRef> m_rubberBase;
    bool m_viewRubberBand = false;
};

} // namespace report::designer
