#pragma once

#include "objects/objectkinds.h"
#include "reporttemplate.h"

#include <QByteArray>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QUndoStack>
#include <functional>
#include <optional>
#include <vector>

// The template being edited in the designer, with its undo history. Every change goes
// through edit() and becomes one step of the history; the class has no widgets, so the
// editing rules can be driven without a window.
namespace report::designer {

// An object addressed by its band's index and its index inside the band.
struct ObjectRef
{
    int band = -1;
    int object = -1;
    bool isValid() const { return band >= 0 && object >= 0; }
    bool operator==(const ObjectRef&) const = default;
};

// The width of the printable area between the left and right margins.
double bandWidthMm(const PageSettings& page);
// Keeps the rectangle inside a band of the given size: moved back in first, then cut to
// fit. Lines may have a zero width or height; other objects keep a small minimum size.
QRectF clampToBand(QRectF rectMm, double bandWidthMm, double bandHeightMm, ObjectKind kind);
// The part of the offset that keeps every one of the objects inside its band, so that a
// group moves as one block and stops as a whole at an edge. An object that already sticks
// out of its band never keeps the others from moving.
QPointF blockOffset(const ReportTemplate& templ, const std::vector<ObjectRef>& refs,
                    QPointF deltaMm);

// "MasterData1", "Memo3": the first free name of the kind in the template.
QString uniqueBandName(const ReportTemplate& templ, BandKind kind);
QString uniqueObjectName(const ReportTemplate& templ, ObjectKind kind);
// Where a new band of the kind stands in layout order: headers above the data, the
// new group header innermost, the new group footer right after the data, footers last.
int bandInsertIndex(const ReportTemplate& templ, BandKind kind);
// A new band or object of the kind with usable defaults. Without a position the object
// goes to the right of the band's other objects, or to the band's left edge when there
// is no room left.
Band makeBand(const ReportTemplate& templ, BandKind kind, const NewObjectData& data = {});
ReportObject makeObject(const ReportTemplate& templ, ObjectKind kind, const Band& band,
                        std::optional<QPointF> topLeftMm = {}, const NewObjectData& data = {});

QString bandKindTitle(BandKind kind);
QString objectKindTitle(ObjectKind kind);
inline constexpr BandKind kAllBandKinds[] = {
    BandKind::ReportTitle, BandKind::PageHeader,  BandKind::ColumnHeader,  BandKind::GroupHeader,
    BandKind::MasterData,  BandKind::GroupFooter, BandKind::ReportSummary, BandKind::PageFooter,
};

class TemplateDocument : public QObject
{
    Q_OBJECT
public:
    explicit TemplateDocument(QObject* parent = nullptr);
    ~TemplateDocument() override;

    const ReportTemplate& reportTemplate() const { return m_template; }
    // What new bands and objects read (addBand() and the window's new objects).
    const NewObjectData& newObjectData() const { return m_newObjectData; }
    void setNewObjectData(NewObjectData data) { m_newObjectData = std::move(data); }
    QUndoStack* undoStack() { return &m_undoStack; }
    bool isModified() const { return !m_undoStack.isClean(); }
    void markSaved() { m_undoStack.setClean(); }

    // Replaces the whole template and forgets the history (a freshly loaded file).
    void reset(ReportTemplate templ);
    // The text of the file as last read or saved; a save writes over it, so that what the
    // edits did not touch keeps its bytes.
    const QByteArray& savedText() const { return m_savedText; }
    void setSavedText(QByteArray text) { m_savedText = std::move(text); }

    // Applies the change as one undoable step named by text; a change that alters nothing
    // adds no step. Consecutive edits with the same non-empty mergeKey become one step
    // (typing in a field, dragging a spin box).
    void edit(const QString& text, const std::function<void(ReportTemplate&)>& change,
              const QString& mergeKey = {});
    // Ends the step being merged: the next edit starts a step of its own whatever its
    // mergeKey (the user left the field or pressed Enter in it).
    void closeStep() { ++m_stepNumber; }

    const Band* band(int index) const;
    const ReportObject* object(ObjectRef ref) const;

    void setObject(ObjectRef ref, const ReportObject& value, const QString& text,
                   const QString& mergeKey = {});
    // The rectangle is kept inside the band.
    void setObjectRect(ObjectRef ref, QRectF rectMm, const QString& mergeKey = {});
    // Moves the objects together by the block offset (see blockOffset) as one step.
    void moveObjects(std::vector<ObjectRef> refs, QPointF deltaMm, const QString& mergeKey = {});
    // Returns where the object landed.
    ObjectRef addObject(int band, const ReportObject& value);
    void removeObjects(std::vector<ObjectRef> refs);
    // Returns the index of the new band.
    int addBand(BandKind kind);
    void removeBand(int index);
    void setBand(int index, const Band& value, const QString& text, const QString& mergeKey = {});
    // A band shorter than its objects would cut them, so the height stops at their bottom.
    void setBandHeight(int index, double heightMm);
    void moveBand(int index, int delta);
    void setPage(const PageSettings& page, const QString& mergeKey = {});

    double minimumBandHeightMm(int index) const;

    // Puts each object at its rectangle (kept inside its band) as one step named by text.
    void placeObjects(const std::vector<std::pair<ObjectRef, QRectF>>& places, const QString& text);
    // Adds the objects to the band as one step named by text: a name already taken gets a
    // new one, and a band lower than an object grows to hold it. Returns where they landed.
    std::vector<ObjectRef> addObjects(int band, std::vector<ReportObject> objects,
                                      const QString& text);
    // Moves the objects into the band as one step, each to its rectangle in the band's
    // coordinates (rectsMm[i] for refs[i]); the band grows as for addObjects.
    // Returns where they landed, in the order given.
    std::vector<ObjectRef> moveObjectsToBand(const std::vector<ObjectRef>& refs, int band,
                                             const std::vector<QRectF>& rectsMm);

signals:
    // After every change of the template: an edit, an undo or redo, a reset.
    void changed();

private:
    friend class SnapshotCommand;
    void apply(const ReportTemplate& templ);

    ReportTemplate m_template;
    QByteArray m_savedText;
    NewObjectData m_newObjectData;
    QUndoStack m_undoStack;
    // Part of every merge key, so that closeStep() stops the merging.
    int m_stepNumber = 0;
};

} // namespace report::designer
