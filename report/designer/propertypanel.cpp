/*
 * Shows the properties of the current selection and turns changes in the fields into edits of the
 * document. Which groups appear depends on the selection: an object comes first, then the current
 * band, then the page. An edit copies the current object, band or page, changes the copy and hands
 * it to the document, whose changed signal leads back to refresh(). Two members keep this loop in
 * order: m_updating marks a refresh, during which field signals are ignored, and m_editingField
 * names the field being typed into, so that a refresh leaves it alone and its edits get a merge
 * key.
 */
#include "propertypanel.h"

#include "designercanvas.h"
#include "propertygroups.h"

#include <QComboBox>
#include <QLabel>
#include <QScopedValueRollback>
#include <QVBoxLayout>

namespace report::designer {

PropertyPanel::PropertyPanel(TemplateDocument* document, DesignerCanvas* canvas,
                             const QStringList& dataSetNames, QWidget* parent)
    : QWidget(parent), m_document(document), m_canvas(canvas)
{
    setObjectName(QStringLiteral("propertyPanel"));
    auto* layout = new QVBoxLayout(this);
    m_title = named(new QLabel, QStringLiteral("selectionTitle"));
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    layout->addWidget(m_title);
    // The groups get their parent only from addWidget() below; the panel passed in here is just
    // the object they report to.
    m_geometry = new GeometryGroup(this);
    m_text = new TextGroup(this);
    m_font = new FontGroup(this);
    m_frame = new FrameGroup(this);
    m_line = new LineGroup(this);
    m_picture = new PictureGroup(this);
    m_chartData = new ChartDataGroup(this);
    m_mapData = new MapDataGroup(this);
    m_band = new BandGroup(this, dataSetNames);
    m_page = new PageGroup(this);
    for (QWidget* group :
         std::initializer_list<QWidget*>{m_geometry, m_text, m_font, m_frame, m_line, m_picture,
                                         m_chartData, m_mapData, m_band, m_page})
        layout->addWidget(group);
    layout->addStretch(1);

    // Let the lists shrink with the panel instead of widening it to their longest entry.
    for (QComboBox* combo : findChildren<QComboBox*>()) {
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(8);
    }

    // An edit from a typed field can come back here while its handler is still running;
    // m_editingField is set at that time, so the field keeps its text.
    connect(m_document, &TemplateDocument::changed, this, &PropertyPanel::refresh);
    connect(m_canvas, &DesignerCanvas::selectionChanged, this, &PropertyPanel::refresh);
    refresh();
}

void PropertyPanel::applyFromField(QWidget* field, const std::function<void()>& apply)
{
    // Changes that refresh() itself causes stop here, otherwise showing a value would write it
    // back to the document.
    if (m_updating || !m_document)
        return;
    // Puts the previous value back on leaving, even if the handler throws, so that the mark covers
    // just this one change.
    const QScopedValueRollback<QWidget*> editing(m_editingField, field);
    apply();
}

void PropertyPanel::finishField()
{
    // Forgets the rectangle remembered at the start of the typing, so that the next typing starts
    // from the rectangle the document holds by then.
    m_geometry->finishTyping();
    if (!m_document)
        return;
    m_document->closeStep();
    // Show what the document made of the typing (a position kept inside its band).
    refresh();
}

// Only typing gets a key. A check box, list or button works without an editing field, so its edits
// carry an empty one.
QString PropertyPanel::mergeKey(const QString& key) const
{
    return m_editingField ? key : QString();
}

ObjectRef PropertyPanel::currentObject() const
{
    // With several objects selected, the first one is both shown and edited.
    const auto& selected = m_canvas->selectedObjects();
    return selected.empty() ? ObjectRef{} : selected.front();
}

const ReportObject* PropertyPanel::object(ObjectRef ref) const
{
    return m_document ? m_document->object(ref) : nullptr;
}

void PropertyPanel::editObject(const QString& field, const QString& text,
                               const std::function<void(ReportObject&)>& change)
{
    const ObjectRef ref = currentObject();
    const ReportObject* current = object(ref);
    if (!current)
        return;
    // The change works on a copy, so the document's own object is altered only through
    // setObject().
    ReportObject changedObject = *current;
    change(changedObject);
    // The step is titled with the name from before the change, which matters when the change is a
    // renaming. The key holds the field and the object's place, so typing a name for object 2 of
    // band 1 gives "object/name/1/2" and cannot merge with another field or object.
    m_document->setObject(
        ref, changedObject, QStringLiteral("%1: %2").arg(current->name, text),
        mergeKey(QStringLiteral("object/%1/%2/%3").arg(field).arg(ref.band).arg(ref.object)));
}

void PropertyPanel::setObjectRect(ObjectRef ref, QRectF rectMm)
{
    // The key names the object but not the field, because position and size travel together as one
    // rectangle.
    if (m_document)
        m_document->setObjectRect(
            ref, rectMm, mergeKey(QStringLiteral("geometry/%1/%2").arg(ref.band).arg(ref.object)));
}

void PropertyPanel::editBand(const QString& field, const QString& text,
                             const std::function<void(Band&)>& change)
{
    const int index = m_canvas->currentBand();
    // Null when there is no current band, and then nothing is edited.
    const Band* current = m_document ? m_document->band(index) : nullptr;
    if (!current)
        return;
    Band changedBand = *current;
    change(changedBand);
    m_document->setBand(index, changedBand, QStringLiteral("%1: %2").arg(current->name, text),
                        mergeKey(QStringLiteral("band/%1/%2").arg(field).arg(index)));
}

void PropertyPanel::editPage(const QString& field, const std::function<void(PageSettings&)>& change)
{
    if (!m_document)
        return;
    // A copy, so that the change reaches the document through setPage() and not behind its back.
    PageSettings page = m_document->reportTemplate().page;
    change(page);
    m_document->setPage(page, mergeKey(QStringLiteral("page/%1").arg(field)));
}

void PropertyPanel::refresh()
{
    if (!m_document)
        return;
    // Set for the whole refresh, as signals from any field filled below must not become edits.
    const QScopedValueRollback<bool> updating(m_updating, true);
    const ObjectRef ref = currentObject();
    const ReportObject* object = m_document->object(ref);
    // The band is looked up only when no object is selected, so at most one of the two pointers is
    // set.
    const Band* band = object ? nullptr : m_document->band(m_canvas->currentBand());

    // Without an object the flags are empty, which hides the groups that depend on the object's
    // kind.
    const PanelGroups shown = object ? kindInfo(*object).groups : PanelGroups();
    const std::pair<QGroupBox*, bool> groups[] = {
        {m_geometry, object != nullptr},
        {m_text, shown.testFlag(PanelGroup::Text)},
        {m_font, shown.testFlag(PanelGroup::Font)},
        {m_frame, shown.testFlag(PanelGroup::Frame)},
        {m_line, shown.testFlag(PanelGroup::Line)},
        {m_picture, shown.testFlag(PanelGroup::Picture)},
        {m_chartData, shown.testFlag(PanelGroup::ChartData)},
        {m_mapData, shown.testFlag(PanelGroup::MapData)},
        {m_band, band != nullptr},
        {m_page, !object && !band},
    };
    // Each group is shown or hidden once: hiding the group of the field being typed into,
    // even for a moment, would take the keyboard focus from it.
    for (const auto& [group, visible] : groups)
        group->setVisible(visible);

    // The hidden groups are filled as well, so a group's showValues() has to cope with an object
    // of a kind it does not handle.
    if (object) {
        m_title->setText(
            QStringLiteral("%1: %2").arg(objectKindTitle(object->kind()), object->name));
        m_geometry->showValues(*object);
        m_text->showValues(*object);
        m_font->showValues(*object);
        m_frame->showValues(*object);
        m_line->showValues(*object);
        m_picture->showValues(*object);
        m_chartData->showValues(*object);
        m_mapData->showValues(*object);
    } else if (band) {
        m_title->setText(QStringLiteral("%1: %2").arg(bandKindTitle(band->kind), band->name));
        m_band->showValues(*band);
    } else {
        m_title->setText(QStringLiteral("Страница"));
        m_page->showValues(m_document->reportTemplate().page);
    }
}

} // namespace report::designer
