#pragma once

#include "templatedocument.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;

namespace report::designer {

class DesignerCanvas;
class GeometryGroup;
class TextGroup;
class FontGroup;
class FrameGroup;
class LineGroup;
class PictureGroup;
class ChartDataGroup;
class MapDataGroup;
class BandGroup;
class PageGroup;

// The properties of the selection: the selected object's text, font, alignment, frame,
// fill, format and geometry; the selected band's height, data set and group condition;
// the page when nothing is selected. Every click is one edit of the document; what the user
// types into a field is applied keystroke by keystroke and becomes one edit when the user
// leaves the field or presses Enter. The fields live in one group per kind of property
// (propertygroups.h); the panel shows the groups that fit the selection and carries their
// edits to the document.
class PropertyPanel : public QWidget
{
    Q_OBJECT
public:
    // dataSetNames: what the data band's data set list offers.
    PropertyPanel(TemplateDocument* document, DesignerCanvas* canvas,
                  const QStringList& dataSetNames, QWidget* parent = nullptr);

    // Shows the values of the current selection.
    void refresh();

    // Reports a failure to the user; the window supplies it.
    std::function<void(const QString&)> reportError;

    // For the groups: the edits of the selected object, the current band and the page.
    ObjectRef currentObject() const;
    const ReportObject* object(ObjectRef ref) const;
    void editObject(const QString& field, const QString& text,
                    const std::function<void(ReportObject&)>& change);
    // An edit of the selected object's own data (objects/*object.h), when it has that kind.
    template <typename Data>
    void editData(const QString& field, const QString& text,
                  const std::function<void(Data&)>& change)
    {
        editObject(field, text, [&](ReportObject& object) {
            if (Data* data = std::get_if<Data>(&object.data))
                change(*data);
        });
    }
    void editBand(const QString& field, const QString& text,
                  const std::function<void(Band&)>& change);
    void editPage(const QString& field, const std::function<void(PageSettings&)>& change);
    // Moves or resizes the object, kept inside its band.
    void setObjectRect(ObjectRef ref, QRectF rectMm);
    // Applies a change the user made in the field; the field keeps what the user typed.
    void applyFromField(QWidget* field, const std::function<void()>& apply);
    // The user left the field or pressed Enter in it.
    void finishField();
    // The field whose change is being applied: refresh() leaves it as the user typed it.
    QWidget* editingField() const { return m_editingField; }
    // refresh() is filling the fields: what they report is no edit.
    bool isUpdating() const { return m_updating; }

private:
    // Typing into a field merges into one step; a click is a step of its own.
    QString mergeKey(const QString& key) const;

    // The window drops the document before its widgets, and a field that loses the focus
    // then must not reach it.
    QPointer<TemplateDocument> m_document;
    DesignerCanvas* m_canvas;
    QWidget* m_editingField = nullptr;
    bool m_updating = false;

    QLabel* m_title = nullptr;
    GeometryGroup* m_geometry = nullptr;
    TextGroup* m_text = nullptr;
    FontGroup* m_font = nullptr;
    FrameGroup* m_frame = nullptr;
    LineGroup* m_line = nullptr;
    PictureGroup* m_picture = nullptr;
    ChartDataGroup* m_chartData = nullptr;
    MapDataGroup* m_mapData = nullptr;
    BandGroup* m_band = nullptr;
    PageGroup* m_page = nullptr;
};

} // namespace report::designer
