/*
 * Turns the canvas's selection into document edits and its grid and zoom state into tool bar
 * controls. The constructor fills the action lists in a fixed order, and updateActions enables
 * them as the selection or the document changes. Copying goes from the selection through XML to
 * the clipboard, while pasting and duplicating both end in placeCopies, which looks for a free
 * place and adds the objects. Aligning and distributing compute new rectangles from the selected
 * ones and hand them to the document through placeRects. Cut, paste and duplicate wrap their
 * document calls in an undo macro, so that one undo takes the whole edit back.
 */
#include "arrangetools.h"

#include "designercanvas.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QUndoStack>
#include <algorithm>
#include <cmath>

namespace report::designer {

namespace {

// Small drawn icons: a guide line and the boxes lined up on it.
struct ArrangeIcon
{
    // In icon pixels, 0 to 16. A null line is not drawn, which is how the distribute icons go
    // without a guide.
    QLineF guide;
    // Null boxes are skipped, so an icon may fill fewer than three: the align icons leave the last
    // one default.
    QRect boxes[3];
};

QIcon drawIcon(const ArrangeIcon& shape)
{
    QPixmap pixmap(16, 16);
    // A new pixmap starts with undefined pixels, so it has to be cleared before anything is
    // painted on it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    for (const QRect& box : shape.boxes)
        if (!box.isNull())
            painter.fillRect(box, QColor(0x1f, 0x5f, 0xc8));
    if (!shape.guide.isNull()) {
        painter.setPen(QPen(QColor(0x30, 0x30, 0x30), 1.0));
        painter.drawLine(shape.guide);
    }
    return QIcon(pixmap);
}

struct AlignChoice
{
    // The action's object name, read as Latin-1; the text below holds Cyrillic and is read as
    // UTF-8.
    const char* name;
    const char* text;
    AlignEdge edge;
    ArrangeIcon icon;
};

// These actions are created before the distribute ones, and updateActions tells the two groups
// apart by this array's length. A new alignment can be added here without touching that code, but
// the two loops in the constructor must keep their order.
const AlignChoice kAlignChoices[] = {
    {"actionAlignLeft",
     "Выровнять по левому краю",
     AlignEdge::Left,
     {QLineF(1.5, 0, 1.5, 16), {QRect(2, 3, 11, 4), QRect(2, 9, 7, 4)}}},
    {"actionAlignHCentre",
     "Выровнять центры по горизонтали",
     AlignEdge::HorizontalCentre,
     {QLineF(8, 0, 8, 16), {QRect(2, 3, 12, 4), QRect(4, 9, 8, 4)}}},
    {"actionAlignRight",
     "Выровнять по правому краю",
     AlignEdge::Right,
     {QLineF(14.5, 0, 14.5, 16), {QRect(3, 3, 11, 4), QRect(7, 9, 7, 4)}}},
    {"actionAlignTop",
     "Выровнять по верхнему краю",
     AlignEdge::Top,
     {QLineF(0, 1.5, 16, 1.5), {QRect(3, 2, 4, 11), QRect(9, 2, 4, 7)}}},
    {"actionAlignVCentre",
     "Выровнять центры по вертикали",
     AlignEdge::VerticalCentre,
     {QLineF(0, 8, 16, 8), {QRect(3, 2, 4, 12), QRect(9, 4, 4, 8)}}},
    {"actionAlignBottom",
     "Выровнять по нижнему краю",
     AlignEdge::Bottom,
     {QLineF(0, 14.5, 16, 14.5), {QRect(3, 3, 4, 11), QRect(9, 7, 4, 7)}}},
};

struct DistributeChoice
{
    const char* name;
    const char* text;
    Qt::Orientation orientation;
    ArrangeIcon icon;
};

const DistributeChoice kDistributeChoices[] = {
    {"actionDistributeHorizontally",
     "Распределить по горизонтали",
     Qt::Horizontal,
     {QLineF(), {QRect(1, 4, 3, 8), QRect(6, 4, 4, 8), QRect(12, 4, 3, 8)}}},
    {"actionDistributeVertically",
     "Распределить по вертикали",
     Qt::Vertical,
     {QLineF(), {QRect(4, 1, 8, 3), QRect(4, 6, 8, 4), QRect(4, 12, 8, 3)}}},
};

// Serves both as the list entry and as the value that makeZoomBox compares the chosen text with,
// so the two cannot drift apart.
const QString kFitWidth = QStringLiteral("По ширине");
constexpr int kZoomPercents[] = {50, 75, 100, 150, 200};

} // namespace

// Builds the actions, binds them to this object's methods or to the canvas, and sets their first
// enabled state. The document and the canvas are kept as plain pointers and must outlive the
// tools.
ArrangeTools::ArrangeTools(TemplateDocument* document, DesignerCanvas* canvas, QWidget* window)
    : QObject(window), m_document(document), m_canvas(canvas), m_window(window)
{
    const auto makeAction = [&](const QString& name, const QString& text, QKeySequence key,
                                QList<QAction*>& list) {
        auto* action = new QAction(text, this);
        action->setObjectName(name);
        // An action with a key is also added to the canvas, because the shortcut's context is the
        // widget that holds the action and that widget's children. Without addAction the key would
        // have no widget to work in. Align, distribute and grid actions pass an empty key and skip
        // this.
        if (!key.isEmpty()) {
            action->setShortcut(key);
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            m_canvas->addAction(action);
        }
        list.push_back(action);
        return action;
    };
    const std::pair<QAction*, void (ArrangeTools::*)()> clipboard[] = {
        {makeAction(QStringLiteral("actionCut"), QStringLiteral("Вырезать"), QKeySequence::Cut,
                    m_clipboardActions),
         &ArrangeTools::cut},
        {makeAction(QStringLiteral("actionCopy"), QStringLiteral("Копировать"), QKeySequence::Copy,
                    m_clipboardActions),
         &ArrangeTools::copy},
        {makeAction(QStringLiteral("actionPaste"), QStringLiteral("Вставить"), QKeySequence::Paste,
                    m_clipboardActions),
         &ArrangeTools::paste},
        {makeAction(QStringLiteral("actionDuplicate"), QStringLiteral("Дублировать"),
                    QKeySequence(Qt::CTRL | Qt::Key_D), m_clipboardActions),
         &ArrangeTools::duplicate},
    };
    for (const auto& [action, slot] : clipboard)
        connect(action, &QAction::triggered, this, slot);

    for (const AlignChoice& choice : kAlignChoices) {
        QAction* action = makeAction(QString::fromLatin1(choice.name),
                                     QString::fromUtf8(choice.text), {}, m_arrangeActions);
        action->setIcon(drawIcon(choice.icon));
        // The edge is copied into the lambda, as the loop variable is gone by the time the action
        // fires.
        connect(action, &QAction::triggered, this, [this, edge = choice.edge] { align(edge); });
    }
    for (const DistributeChoice& choice : kDistributeChoices) {
        QAction* action = makeAction(QString::fromLatin1(choice.name),
                                     QString::fromUtf8(choice.text), {}, m_arrangeActions);
        action->setIcon(drawIcon(choice.icon));
        connect(action, &QAction::triggered, this,
                [this, orientation = choice.orientation] { distribute(orientation); });
    }

    QAction* showGrid =
        makeAction(QStringLiteral("actionShowGrid"), QStringLiteral("Сетка"), {}, m_gridActions);
    showGrid->setCheckable(true);
    // The state is taken from the canvas before the signal is connected, so that setting it does
    // not call back into the canvas.
    showGrid->setChecked(m_canvas->isGridVisible());
    connect(showGrid, &QAction::toggled, m_canvas, &DesignerCanvas::setGridVisible);
    QAction* snap = makeAction(QStringLiteral("actionSnapToGrid"),
                               QStringLiteral("Привязка к сетке"), {}, m_gridActions);
    snap->setCheckable(true);
    snap->setChecked(m_canvas->snapsToGrid());
    snap->setToolTip(QStringLiteral("Привязка к сетке (Alt при перетаскивании отключает)"));
    connect(snap, &QAction::toggled, m_canvas, &DesignerCanvas::setSnapToGrid);

    connect(m_canvas, &DesignerCanvas::selectionChanged, this, &ArrangeTools::updateActions);
    // The canvas connected its rebuild to this signal in its own constructor, and Qt calls slots
    // in the order of connection. The selection has therefore been checked against the changed
    // document before the actions are updated.
    connect(m_document, &TemplateDocument::changed, this, &ArrangeTools::updateActions);
    updateActions();
}

// Returns a box without a parent, so the caller has to put it into a tool bar or otherwise own it.
// Text goes from the box to the canvas through choose, and the canvas's zoom comes back through
// show.
QComboBox* ArrangeTools::makeZoomBox()
{
    auto* box = new QComboBox;
    box->setObjectName(QStringLiteral("zoomBox"));
    box->setEditable(true);
    // Typed percentages are applied but not added to the list.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setToolTip(QStringLiteral("Масштаб"));
    box->addItem(kFitWidth);
    for (int percent : kZoomPercents)
        box->addItem(QStringLiteral("%1%").arg(percent));
    box->setMinimumContentsLength(9);
    // Writes the canvas's real state into the edit field: a zoom of 1.054 reads as 105%, and
    // fit-width mode shows its name instead of a number.
    const auto show = [this, box] {
        box->setEditText(m_canvas->fitsWidth()
                             ? kFitWidth
                             : QStringLiteral("%1%").arg(std::lround(m_canvas->zoom() * 100)));
    };
    const auto choose = [this, show](const QString& text) {
        if (text == kFitWidth) {
            m_canvas->setFitWidth(true);
        } else {
            bool ok = false;
            // The percent sign and the spaces around the number are optional: "150 %" becomes 150
            // and then a zoom of 1.5. Text that is no number, zero or a negative value leaves the
            // zoom as it is.
            const double percent = QString(text).remove(QLatin1Char('%')).trimmed().toDouble(&ok);
            if (ok && percent > 0)
                m_canvas->setZoom(percent / 100.0);
        }
        // Needed even when the zoom did not change, since no signal comes then: it replaces
        // rejected text, and turns a typed 1000 into the 800% the canvas limits it to.
        show();
    };
    connect(box, &QComboBox::textActivated, this, choose);
    connect(box->lineEdit(), &QLineEdit::returnPressed, this,
            [box, choose] { choose(box->currentText()); });
    // The box is the context object, so the connection ends with the box and show cannot reach a
    // deleted one.
    connect(m_canvas, &DesignerCanvas::zoomChanged, box, show);
    show();
    return box;
}

QDoubleSpinBox* ArrangeTools::makeGridStepBox()
{
    auto* box = new QDoubleSpinBox;
    box->setObjectName(QStringLiteral("gridStep"));
    box->setRange(0.5, 50.0);
    box->setDecimals(1);
    box->setSingleStep(0.5);
    box->setSuffix(QStringLiteral(" мм"));
    box->setToolTip(QStringLiteral("Шаг сетки привязки"));
    // Set before connecting, so that a step outside the box's range, or with more decimals than it
    // keeps, is not written back to the canvas just by making the box.
    box->setValue(m_canvas->gridMm());
    connect(box, &QDoubleSpinBox::valueChanged, m_canvas, &DesignerCanvas::setGridMm);
    // Beside the snapping's button, a step that can be changed reads as snapping on.
    box->setEnabled(m_canvas->snapsToGrid());
    // Index 1 is the snapping action; this relies on the constructor adding it straight after the
    // grid's visibility action.
    connect(m_gridActions.at(1), &QAction::toggled, box, &QWidget::setEnabled);
    return box;
}

// Sets what can be done with the number of objects selected. Paste is left alone, as it depends on
// the clipboard and not on the selection.
void ArrangeTools::updateActions()
{
    const size_t selected = m_canvas->selectedObjects().size();
    for (QAction* action : m_clipboardActions)
        if (action->objectName() != QLatin1String("actionPaste"))
            action->setEnabled(selected > 0);
    // The first entries are the alignments, which need two objects; the ones after them distribute
    // and need three. With two objects selected, indexes 0 to 5 are enabled and 6 and 7 are not.
    for (int i = 0; i < m_arrangeActions.size(); ++i)
        m_arrangeActions[i]->setEnabled(selected >= (i < int(std::size(kAlignChoices)) ? 2u : 3u));
}

// Copies the objects in selection order and passes over refs the document no longer resolves.
// Being copies, they stay valid while the document changes.
std::vector<ReportObject> ArrangeTools::selectedObjects() const
{
    std::vector<ReportObject> objects;
    for (ObjectRef ref : m_canvas->selectedObjects())
        if (const ReportObject* object = m_document->object(ref))
            objects.push_back(*object);
    return objects;
}

void ArrangeTools::copy()
{
    const std::vector<ReportObject> objects = selectedObjects();
    if (objects.empty())
        return;
    const QByteArray xml = objectsToXml(objects);
    auto* data = new QMimeData;
    // The same XML goes out in two formats: under its own type, which paste prefers, and as plain
    // text for editors.
    data->setData(QString::fromLatin1(kObjectsMimeType), xml);
    data->setText(QString::fromUtf8(xml));
    // The clipboard takes ownership of the data.
    QApplication::clipboard()->setMimeData(data);
}

void ArrangeTools::cut()
{
    // A copy is needed here, because selectBand below empties the canvas's own list before the
    // objects are removed.
    const auto selected = m_canvas->selectedObjects();
    if (selected.empty())
        return;
    copy();
    const int band = selected.front().band;
    // Done before the removal: refs are positions, so one left selected could come to mean another
    // object. It also makes the band the target of the next paste.
    m_canvas->selectBand(band);
    QUndoStack* stack = m_document->undoStack();
    stack->beginMacro(QStringLiteral("Вырезать"));
    m_document->removeObjects(selected);
    stack->endMacro();
}

void ArrangeTools::paste()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data)
        return;
    const QString type = QString::fromLatin1(kObjectsMimeType);
    // Plain text is tried when the clipboard lacks the designer's own format, so XML that passed
    // through a text editor can be pasted.
    const auto objects =
        objectsFromXml(data->hasFormat(type) ? data->data(type) : data->text().toUtf8());
    // Checked before the macro begins, so that unreadable content leaves no empty step on the undo
    // stack.
    if (!objects)
        return;
    QUndoStack* stack = m_document->undoStack();
    stack->beginMacro(QStringLiteral("Вставить"));
    // The target is the first band that exists out of these: the selected one, the last clicked
    // one, the fallback's answer, and finally a new data band. That band is added inside the
    // macro, so undoing the paste removes it as well.
    int band = m_canvas->currentBand();
    if (!m_document->band(band))
        band = m_canvas->lastClickedBand();
    if (!m_document->band(band) && fallbackBand)
        band = fallbackBand();
    if (!m_document->band(band))
        band = m_document->addBand(BandKind::MasterData);
    const std::vector<ObjectRef> added = placeCopies(band, *objects);
    stack->endMacro();
    m_canvas->selectObjects(added);
}

// Copies the selected objects into their own bands, without using the clipboard, and selects the
// copies.
void ArrangeTools::duplicate()
{
    const auto selected = m_canvas->selectedObjects();
    if (selected.empty())
        return;
    // The bands in order of first appearance, each once: objects 0:1, 2:0 and 0:3 give bands 0 and
    // 2. The copies of one band are then placed together and keep their arrangement.
    std::vector<int> bands;
    for (ObjectRef ref : selected)
        if (std::find(bands.begin(), bands.end(), ref.band) == bands.end())
            bands.push_back(ref.band);
    QUndoStack* stack = m_document->undoStack();
    stack->beginMacro(QStringLiteral("Дублировать"));
    std::vector<ObjectRef> added;
    for (int band : bands) {
        std::vector<ReportObject> copies;
        for (ObjectRef ref : selected)
            if (ref.band == band)
                copies.push_back(*m_document->object(ref));
        for (ObjectRef ref : placeCopies(band, std::move(copies)))
            added.push_back(ref);
    }
    stack->endMacro();
    m_canvas->selectObjects(added);
}

// Adds the copies to an existing band, which the caller must have checked, and returns their refs
// for the caller to select. All copies move by one common shift, so they keep their places
// relative to each other.
std::vector<ObjectRef> ArrangeTools::placeCopies(int band, std::vector<ReportObject> copies)
{
    const Band& target = *m_document->band(band);
    const double width = bandWidthMm(m_document->reportTemplate().page);
    // Heights are normalized because a rectangle may be stored with a negative one, which would
    // lose the comparison.
    const double height =
        std::max_element(copies.begin(), copies.end(),
                         [](auto& a, auto& b) {
                             return a.rectMm.normalized().height() < b.rectMm.normalized().height();
                         })
            ->rectMm.normalized()
            .height();
    const double bandHeight = std::max(target.heightMm, height);
    // A fine grid still gives a visible shift: with a 0.5 mm grid the copies move by 1 mm.
    const double step = std::max(1.0, m_canvas->gridMm());
    // Shifted right and down a step at a time, then, at the band's edge, right only.
    const auto covers = [&](QPointF shift) {
        return std::any_of(copies.begin(), copies.end(), [&](const ReportObject& copy) {
            const QRectF placed =
                clampToBand(copy.rectMm.translated(shift), width, bandHeight, copy.kind());
            return std::any_of(target.objects.begin(), target.objects.end(),
                               [&](const ReportObject& other) { return other.rectMm == placed; });
        });
    };
    QPointF shift;
    // If a copy would land exactly on an object at 10, 10 and the grid is 5 mm, the next try is
    // 15, 15. The count is limited because clamping can hold the copies at the same covered place
    // however far they are shifted.
    for (int i = 0; i < 100 && covers(shift); ++i)
        shift += QPointF(step, step);
    for (ReportObject& copy : copies)
        copy.rectMm.translate(shift);
    // Built before the call below, which moves the copies away.
    const QString text = copies.size() == 1 ? QStringLiteral("Вставить %1").arg(copies.front().name)
                                            : QStringLiteral("Вставить объекты");
    return m_document->addObjects(band, std::move(copies), text);
}

// Pairs rectangles with refs by position, so the rectangles must come in selection order, as align
// and distribute produce them. All of them go to the document in one call.
void ArrangeTools::placeRects(const std::vector<QRectF>& rects, const QString& text)
{
    const auto& refs = m_canvas->selectedObjects();
    std::vector<std::pair<ObjectRef, QRectF>> places;
    for (size_t i = 0; i < refs.size() && i < rects.size(); ++i)
        places.emplace_back(refs[i], rects[i]);
    m_document->placeObjects(places, text);
}

void ArrangeTools::align(AlignEdge edge)
{
    std::vector<QRectF> rects;
    for (const ReportObject& object : selectedObjects())
        rects.push_back(object.rectMm);
    // The method is public, so the count is checked here too and not just by disabling the action.
    if (rects.size() < 2)
        return;
    placeRects(alignedRects(rects, edge), QStringLiteral("Выровнять объекты"));
}

void ArrangeTools::distribute(Qt::Orientation orientation)
{
    std::vector<QRectF> rects;
    for (const ReportObject& object : selectedObjects())
        rects.push_back(object.rectMm);
    // With fewer than three there is no object between two others whose place could be evened out.
    if (rects.size() < 3)
        return;
    placeRects(distributedRects(rects, orientation), QStringLiteral("Распределить объекты"));
}

} // namespace report::designer
