#pragma once

#include "templatedocument.h"

#include <QGraphicsView>
#include <vector>

class QGraphicsScene;

namespace report::designer {

class BandItem;
class ObjectItem;

// The page of the template drawn to scale, one millimetre per scene unit: the margins,
// the bands stacked in layout order under their title strips, and their objects.
// Objects are selected by clicking (Ctrl or Shift adds or removes one), moved together and
// resized with the mouse; a band's height follows its bottom edge. Every finished drag
// becomes one edit of the document.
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
    void selectBand(int band);
    void clearSelection();

    double zoom() const { return m_zoom; }
    void setZoom(double zoom);

    ObjectItem* objectItem(ObjectRef ref) const;
    BandItem* bandItem(int band) const;
    // The top-left corner of a band's body in scene millimetres.
    QPointF bandOrigin(int band) const;

    // Called by the items when a drag ends; the edit is applied once the mouse event
    // has been handled, because it rebuilds the items.
    void commitObjectRect(ObjectRef ref, QRectF rectMm);
    void commitBandHeight(int band, double heightMm);
    // Called by the item under the mouse while the selected objects are dragged, with the
    // offset from where the drag began, and when the drag ends.
    void showSelectionMoved(QPointF deltaMm);
    void commitSelectionMove();

    // The template as the items draw it now, a drag in progress included (its name, which
    // the page does not show, from the document).
    ReportTemplate drawnTemplate() const;

signals:
    void selectionChanged();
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
    // Arrow keys move the selected objects by a millimetre, with Shift by a tenth.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuild();
    void validateSelection();

    TemplateDocument* m_document;
    QGraphicsScene* m_scene;
    std::vector<BandItem*> m_bandItems;
    std::vector<std::vector<ObjectItem*>> m_objectItems;
    std::vector<ObjectRef> m_selectedObjects;
    PageSettings m_drawnPage;
    QPointF m_dragOffsetMm;
    int m_selectedBand = -1;
    double m_zoom = 1.0;
};

} // namespace report::designer
