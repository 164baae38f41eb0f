#pragma once

#include "layouttools.h"
#include "templatedocument.h"

#include <QList>
#include <QObject>
#include <functional>

class QAction;
class QComboBox;
class QDoubleSpinBox;
class QWidget;

namespace report::designer {

class DesignerCanvas;

// The designer's arranging tools as actions for the window's menus and tool bars: the
// clipboard (the objects travel as template XML, so they paste into another designer or a
// text editor), align and distribute, the grid and the zoom. Every edit is one step.
class ArrangeTools : public QObject
{
    Q_OBJECT
public:
    // The actions belong to the page: their shortcuts work while it has the focus, so that
    // Ctrl+C in a property field still copies the field's text.
    ArrangeTools(TemplateDocument* document, DesignerCanvas* canvas, QWidget* window);

    // Cut, copy, paste, duplicate.
    const QList<QAction*>& clipboardActions() const { return m_clipboardActions; }
    // Align left, horizontal centres, right, top, vertical centres, bottom; distribute
    // horizontally and vertically.
    const QList<QAction*>& arrangeActions() const { return m_arrangeActions; }
    // Show the grid, snap to the grid.
    const QList<QAction*>& gridActions() const { return m_gridActions; }
    // A zoom choice ("По ширине" or a percentage, typed or picked) and the grid step in mm
    // (enabled while snapping is on), each made once for a tool bar.
    QComboBox* makeZoomBox();
    QDoubleSpinBox* makeGridStepBox();

    // Where a paste goes when no band is selected and no click landed in one; -1 adds a
    // data band.
    std::function<int()> fallbackBand;

    void copy();
    void cut();
    // Foreign clipboard content is passed over quietly.
    void paste();
    void duplicate();
    void align(AlignEdge edge);
    void distribute(Qt::Orientation orientation);

private:
    void updateActions();
    std::vector<ReportObject> selectedObjects() const;
    // Adds the copies to the band, shifted by grid steps until none covers an object of the
    // band exactly, and selects them.
    std::vector<ObjectRef> placeCopies(int band, std::vector<ReportObject> copies);
    void placeRects(const std::vector<QRectF>& rects, const QString& text);

    TemplateDocument* m_document;
    DesignerCanvas* m_canvas;
    QWidget* m_window;
    QList<QAction*> m_clipboardActions;
    QList<QAction*> m_arrangeActions;
    QList<QAction*> m_gridActions;
};

} // namespace report::designer
