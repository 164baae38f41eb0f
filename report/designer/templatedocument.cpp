/*
 * Carries out the designer's edits on a copy of the template and records each as a before/after
 * pair on the undo stack. The public methods check their indexes, work out names and rectangles
 * from the current template, then hand edit() a function that alters the copy. edit() pushes a
 * SnapshotCommand, the stack runs its redo() at once, and that calls apply(), which replaces the
 * template and emits changed(). Undo takes the same way back. Pointers and references into the
 * template must therefore not be kept across an edit, and indexes to be returned are worked out
 * before it.
 */
#include "templatedocument.h"

#include "objects/objectkinds.h"
#include "templatefile.h"

#include <QUndoCommand>
#include <algorithm>
#include <cmath>

namespace report::designer {

namespace {

constexpr double kMinObjectSizeMm = 1.0;
constexpr double kMinBandHeightMm = 2.0;

// Rank of a band kind in layout order.
int bandRank(BandKind kind)
{
    // The order of kAllBandKinds is the layout order, so reordering that array moves where new
    // bands are inserted. A kind absent from it would rank past the last entry.
    return int(std::find(std::begin(kAllBandKinds), std::end(kAllBandKinds), kind) -
               std::begin(kAllBandKinds));
}

QString uniqueName(const QString& stem, const std::function<bool(const QString&)>& taken)
{
    // Counts up from 1 and takes the first gap: with Memo1 and Memo3 taken the result is Memo2, so
    // the number of a deleted item is used again.
    for (int n = 1;; ++n) {
        const QString name = stem + QString::number(n);
        if (!taken(name))
            return name;
    }
}

// Shifts [pos, pos + size] back into [0, limit], then cuts it to fit.
void clampSpan(double& pos, double& size, double limit, double minSize)
{
    // The size is settled first because the room left for the position depends on it: with a limit
    // of 190, a span at 180 of size 30 keeps its size and moves to 160. The inner min keeps the
    // lower bound of std::clamp from exceeding the upper one when the limit is smaller than
    // minSize.
    size = std::clamp(size, std::min(minSize, limit), std::max(0.0, limit));
    pos = std::clamp(pos, 0.0, std::max(0.0, limit - size));
}

double round2(double value)
{
    return std::round(value * 100.0) / 100.0;
}

// Keeps the object inside the band, growing the band rather than cutting an object
// taller than it.
void fitIntoBand(Band& band, ReportObject& object, double bandWidth)
{
    // The band must grow before the clamp, which would otherwise cut the object to the old height.
    // Only the object's height counts, not its bottom edge: 5 mm high at y = 4 in a 6 mm band
    // leaves the band alone and moves the object up to y = 1. The width is still cut to the band.
    band.heightMm = std::max(band.heightMm, round2(object.rectMm.normalized().height()));
    object.rectMm = clampToBand(object.rectMm, bandWidth, band.heightMm, object.kind());
}

} // namespace

double bandWidthMm(const PageSettings& page)
{
    // Margins wider than the page give 0 rather than a negative width, which the clamping code
    // could not use as a limit.
    return std::max(0.0, page.layoutWidthMm() - page.leftMm - page.rightMm);
}

QRectF clampToBand(QRectF rectMm, double bandWidth, double bandHeight, ObjectKind kind)
{
    if (kindInfo(kind).shape == ObjectShape::Segment) {
        // A line keeps its direction: only its bounding box is kept inside.
        const bool flipX = rectMm.width() < 0;
        const bool flipY = rectMm.height() < 0;
        QRectF box = rectMm.normalized();
        double x = box.x(), y = box.y(), w = box.width(), h = box.height();
        clampSpan(x, w, bandWidth, 0.0);
        clampSpan(y, h, bandHeight, 0.0);
        box = QRectF(round2(x), round2(y), round2(w), round2(h));
        QPointF from(flipX ? box.right() : box.left(), flipY ? box.bottom() : box.top());
        QPointF to(flipX ? box.left() : box.right(), flipY ? box.top() : box.bottom());
        return QRectF(from, to);
    }
    rectMm = rectMm.normalized();
    double x = rectMm.x(), y = rectMm.y(), w = rectMm.width(), h = rectMm.height();
    clampSpan(x, w, bandWidth, kMinObjectSizeMm);
    clampSpan(y, h, bandHeight, kMinObjectSizeMm);
    return QRectF(round2(x), round2(y), round2(w), round2(h));
}

QPointF blockOffset(const ReportTemplate& templ, const std::vector<ObjectRef>& refs,
                    QPointF deltaMm)
{
    const double width = bandWidthMm(templ.page);
    double dx = deltaMm.x();
    double dy = deltaMm.y();
    // Every allowed range holds 0, so clamping into each in turn lands in all of them.
    for (ObjectRef ref : refs) {
        if (ref.band < 0 || ref.band >= int(templ.bands.size()))
            continue;
        const Band& band = templ.bands[ref.band];
        if (ref.object < 0 || ref.object >= int(band.objects.size()))
            continue;
        const QRectF r = band.objects[ref.object].rectMm.normalized();
        // The bounds with 0 matter for an object that sticks out: a right edge at 195 in a band
        // 190 wide would give an upper limit of -5 and force the whole block left. Otherwise the
        // tightest object wins: right edges at 150 and 180 cut a dx of 50 to 40 and then to 10.
        // Each object limits dy by the height of its own band.
        dx = std::clamp(dx, std::min(0.0, -r.left()), std::max(0.0, width - r.right()));
        dy = std::clamp(dy, std::min(0.0, -r.top()), std::max(0.0, band.heightMm - r.bottom()));
    }
    return QPointF(dx, dy);
}

QString uniqueBandName(const ReportTemplate& templ, BandKind kind)
{
    return uniqueName(bandKindName(kind), [&](const QString& name) {
        return std::any_of(templ.bands.begin(), templ.bands.end(),
                           [&](const Band& band) { return band.name == name; });
    });
}

QString uniqueObjectName(const ReportTemplate& templ, ObjectKind kind)
{
    // Names are compared across all bands, not just the one that will receive the object, so an
    // object can change bands without a clash.
    return uniqueName(QString::fromLatin1(kindInfo(kind).nameStem), [&](const QString& name) {
        for (const Band& band : templ.bands)
            for (const ReportObject& object : band.objects)
                if (object.name == name)
                    return true;
        return false;
    });
}

int bandInsertIndex(const ReportTemplate& templ, BandKind kind)
{
    const int rank = bandRank(kind);
    // A new group footer closes the innermost group, so it goes before the other footers.
    const auto fits = [&](const Band& band) {
        return kind == BandKind::GroupFooter ? bandRank(band.kind) < rank
                                             : bandRank(band.kind) <= rank;
    };
    // Takes the place after the last band that fits, not before the first that does not, so it
    // also works when the user has reordered bands. With title, group header, data and group
    // footer, a new group header gets index 2, inside the old one, and a new group footer gets
    // index 3, ahead of the old one. An empty template gives 0.
    int index = 0;
    for (int i = 0; i < int(templ.bands.size()); ++i)
        if (fits(templ.bands[i]))
            index = i + 1;
    return index;
}

// The band is only built here, not inserted, and its name is free only with respect to templ as
// passed. The data set goes to a data band alone and the condition to a group header alone.
Band makeBand(const ReportTemplate& templ, BandKind kind, const NewObjectData& data)
{
    Band band;
    band.kind = kind;
    band.name = uniqueBandName(templ, kind);
    switch (kind) {
    case BandKind::ReportTitle:
    case BandKind::ReportSummary:
        band.heightMm = 12.0;
        break;
    case BandKind::MasterData:
        band.heightMm = 6.0;
        band.dataSet = data.dataSet;
        break;
    case BandKind::GroupHeader:
        band.heightMm = 7.0;
        band.condition = data.groupCondition;
        break;
    default:
        band.heightMm = 8.0;
        break;
    }
    return band;
}

ReportObject makeObject(const ReportTemplate& templ, ObjectKind kind, const Band& band,
                        std::optional<QPointF> topLeftMm, const NewObjectData& data)
{
    ReportObject object = kindInfo(kind).makeNew(data);
    object.name = uniqueObjectName(templ, kind);
    const QSizeF size = kindInfo(kind).defaultSizeMm;
    const double width = bandWidthMm(templ.page);
    if (!topLeftMm) {
        double right = 0.0;
        for (const ReportObject& other : band.objects)
            right = std::max(right, other.rectMm.normalized().right());
        // With a band 190 wide and the rightmost edge at 170, an object 30 wide would end at 200,
        // so it goes to x = 0, where it may overlap others. An empty band leaves right at 0.
        topLeftMm = QPointF(right + size.width() <= width ? right : 0.0, 0.0);
    }
    object.rectMm = clampToBand(QRectF(*topLeftMm, size), width, band.heightMm, kind);
    return object;
}

QString bandKindTitle(BandKind kind)
{
    switch (kind) {
    case BandKind::ReportTitle:
        return QStringLiteral("Заголовок отчета");
    case BandKind::PageHeader:
        return QStringLiteral("Заголовок страницы");
    case BandKind::ColumnHeader:
        return QStringLiteral("Заголовок колонки");
    case BandKind::GroupHeader:
        return QStringLiteral("Заголовок группы");
    case BandKind::MasterData:
        return QStringLiteral("Данные");
    case BandKind::GroupFooter:
        return QStringLiteral("Подвал группы");
    case BandKind::ReportSummary:
        return QStringLiteral("Итог отчета");
    case BandKind::PageFooter:
        return QStringLiteral("Подвал страницы");
    }
    return {};
}

QString objectKindTitle(ObjectKind kind)
{
    return kindInfo(kind).titleText();
}

// One step of the history: the whole template before and after. Templates are small and
// their pictures are shared, so snapshots are cheap and undo can never go out of step.
class SnapshotCommand : public QUndoCommand
{
public:
    SnapshotCommand(TemplateDocument* document, ReportTemplate before, ReportTemplate after,
                    const QString& text, const QString& mergeKey)
        : QUndoCommand(text), m_document(document), m_before(std::move(before)),
          m_after(std::move(after)), m_mergeKey(mergeKey)
    {
    }

    // An id of -1 tells QUndoStack not to try merging. Commands with a key share id 1, and
    // mergeWith() then compares the keys. The cast there relies on no other command class on this
    // stack using that id.
    int id() const override { return m_mergeKey.isEmpty() ? -1 : 1; }
    bool mergeWith(const QUndoCommand* other) override
    {
        const auto* next = static_cast<const SnapshotCommand*>(other);
        if (next->m_mergeKey != m_mergeKey)
            return false;
        // Only the later state is taken over, so one undo returns to the state before the first
        // merged edit. If the user types 5, then 56, then 5 again, both states are equal and the
        // stack drops the obsolete step.
        m_after = next->m_after;
        setObsolete(m_after == m_before);
        return true;
    }
    void undo() override { m_document->apply(m_before); }
    void redo() override { m_document->apply(m_after); }

private:
    TemplateDocument* m_document;
    ReportTemplate m_before;
    ReportTemplate m_after;
    QString m_mergeKey;
};

namespace {

// The objects of the list that exist, each once, from the last in the template backwards.
std::vector<ObjectRef> existingFromLast(const TemplateDocument& document,
                                        std::vector<ObjectRef> refs)
{
    std::erase_if(refs, [&](ObjectRef ref) { return !document.object(ref); });
    std::sort(refs.begin(), refs.end(), [](ObjectRef a, ObjectRef b) {
        return a.band != b.band ? a.band > b.band : a.object > b.object;
    });
    // std::unique removes only neighbouring duplicates, so it depends on the sort above.
    refs.erase(std::unique(refs.begin(), refs.end()), refs.end());
    return refs;
}

} // namespace

TemplateDocument::TemplateDocument(QObject* parent) : QObject(parent) {}

TemplateDocument::~TemplateDocument()
{
    // The commands point back here; drop them before the template goes.
    m_undoStack.clear();
}

void TemplateDocument::reset(ReportTemplate templ)
{
    m_undoStack.clear();
    m_template = std::move(templ);
    m_undoStack.setClean();
    // Emitted last, so that listeners find the new template, an empty history and isModified()
    // false.
    emit changed();
}

void TemplateDocument::apply(const ReportTemplate& templ)
{
    m_template = templ;
    emit changed();
}

void TemplateDocument::edit(const QString& text, const std::function<void(ReportTemplate&)>& change,
                            const QString& mergeKey)
{
    // The change works on a copy while m_template stays as it was, so a change function may still
    // query the document, as placeObjects() does.
    ReportTemplate after = m_template;
    change(after);
    if (after == m_template)
        return;
    // The step number makes the key unique to one stretch of typing: a key "x" at step 4 becomes
    // "x#4", and after closeStep() the next is "x#5", which no longer merges.
    const QString key =
        mergeKey.isEmpty() ? QString() : QStringLiteral("%1#%2").arg(mergeKey).arg(m_stepNumber);
    m_undoStack.push(new SnapshotCommand(this, m_template, std::move(after), text, key));
}

const Band* TemplateDocument::band(int index) const
{
    if (index < 0 || index >= int(m_template.bands.size()))
        return nullptr;
    return &m_template.bands[index];
}

const ReportObject* TemplateDocument::object(ObjectRef ref) const
{
    const Band* owner = band(ref.band);
    if (!owner || ref.object < 0 || ref.object >= int(owner->objects.size()))
        return nullptr;
    return &owner->objects[ref.object];
}

// The value is stored exactly as given: neither its rectangle nor its name is checked, unlike in
// setObjectRect() and addObjects().
void TemplateDocument::setObject(ObjectRef ref, const ReportObject& value, const QString& text,
                                 const QString& mergeKey)
{
    if (!object(ref))
        return;
    edit(
        text, [&](ReportTemplate& templ) { templ.bands[ref.band].objects[ref.object] = value; },
        mergeKey);
}

void TemplateDocument::setObjectRect(ObjectRef ref, QRectF rectMm, const QString& mergeKey)
{
    const ReportObject* current = object(ref);
    if (!current)
        return;
    const QRectF clamped = clampToBand(rectMm, bandWidthMm(m_template.page),
                                       m_template.bands[ref.band].heightMm, current->kind());
    edit(
        QStringLiteral("Положение %1").arg(current->name),
        [&](ReportTemplate& templ) { templ.bands[ref.band].objects[ref.object].rectMm = clamped; },
        mergeKey);
}

void TemplateDocument::moveObjects(std::vector<ObjectRef> refs, QPointF deltaMm,
                                   const QString& mergeKey)
{
    refs = existingFromLast(*this, std::move(refs));
    const QPointF offset = blockOffset(m_template, refs, deltaMm);
    // With no objects left blockOffset() returns the delta unchanged, so the empty list needs its
    // own test; it must also come before refs.front() is used for the text.
    if (refs.empty() || offset.isNull())
        return;
    const QString text = refs.size() == 1
                             ? QStringLiteral("Сдвинуть %1").arg(object(refs.front())->name)
                             : QStringLiteral("Сдвинуть объекты");
    const double width = bandWidthMm(m_template.page);
    edit(
        text,
        [&](ReportTemplate& templ) {
            for (ObjectRef ref : refs) {
                Band& band = templ.bands[ref.band];
                ReportObject& moved = band.objects[ref.object];
                // blockOffset() has already limited the move; this clamp rounds the result and
                // also pulls in an object that stuck out before the move.
                moved.rectMm = clampToBand(moved.rectMm.translated(offset), width, band.heightMm,
                                           moved.kind());
            }
        },
        mergeKey);
}

ObjectRef TemplateDocument::addObject(int bandIndex, const ReportObject& value)
{
    const Band* owner = band(bandIndex);
    if (!owner)
        return {};
    ReportObject added = value;
    if (added.name.isEmpty())
        added.name = uniqueObjectName(m_template, added.kind());
    added.rectMm =
        clampToBand(added.rectMm, bandWidthMm(m_template.page), owner->heightMm, added.kind());
    // push_back puts the object at the present size of the list, so the index is read before the
    // edit, after which owner may dangle.
    const int index = int(owner->objects.size());
    edit(QStringLiteral("Добавить %1").arg(added.name),
         [&](ReportTemplate& templ) { templ.bands[bandIndex].objects.push_back(added); });
    return {bandIndex, index};
}

void TemplateDocument::removeObjects(std::vector<ObjectRef> refs)
{
    // Erase from the back so the remaining indexes stay valid.
    refs = existingFromLast(*this, std::move(refs));
    if (refs.empty())
        return;
    const QString text = refs.size() == 1
                             ? QStringLiteral("Удалить %1").arg(object(refs.front())->name)
                             : QStringLiteral("Удалить объекты");
    edit(text, [&](ReportTemplate& templ) {
        for (ObjectRef ref : refs) {
            auto& objects = templ.bands[ref.band].objects;
            objects.erase(objects.begin() + ref.object);
        }
    });
}

// Inserting shifts the bands from the returned index on by one, so an ObjectRef held for one of
// them then points at the wrong band.
int TemplateDocument::addBand(BandKind kind)
{
    const Band added = makeBand(m_template, kind, m_newObjectData);
    const int index = bandInsertIndex(m_template, kind);
    edit(QStringLiteral("Добавить бэнд %1").arg(added.name),
         [&](ReportTemplate& templ) { templ.bands.insert(templ.bands.begin() + index, added); });
    return index;
}

void TemplateDocument::removeBand(int index)
{
    const Band* removed = band(index);
    if (!removed)
        return;
    edit(QStringLiteral("Удалить бэнд %1").arg(removed->name),
         [&](ReportTemplate& templ) { templ.bands.erase(templ.bands.begin() + index); });
}

void TemplateDocument::setBand(int index, const Band& value, const QString& text,
                               const QString& mergeKey)
{
    if (!band(index))
        return;
    Band changedBand = value;
    // The minimum is measured on the band as it stands in the document, not on the objects in
    // value.
    changedBand.heightMm = std::max(value.heightMm, minimumBandHeightMm(index));
    edit(
        text, [&](ReportTemplate& templ) { templ.bands[index] = changedBand; }, mergeKey);
}

void TemplateDocument::setBandHeight(int index, double heightMm)
{
    const Band* current = band(index);
    if (!current)
        return;
    Band changedBand = *current;
    changedBand.heightMm = round2(heightMm);
    setBand(index, changedBand, QStringLiteral("Высота %1").arg(current->name));
}

// Swaps two bands together with their objects; bands between them stay put when delta is more than
// one step. A target outside the list does nothing.
void TemplateDocument::moveBand(int index, int delta)
{
    const int target = index + delta;
    if (!band(index) || !band(target))
        return;
    edit(QStringLiteral("Переместить бэнд %1").arg(m_template.bands[index].name),
         [&](ReportTemplate& templ) { std::swap(templ.bands[index], templ.bands[target]); });
}

// Only the settings change. Objects keep their rectangles even when a narrower page leaves them
// beyond the right edge.
void TemplateDocument::setPage(const PageSettings& page, const QString& mergeKey)
{
    edit(
        QStringLiteral("Параметры страницы"), [&](ReportTemplate& templ) { templ.page = page; },
        mergeKey);
}

// An object whose bottom is at 9.5 mm gives 9.5; an empty band, or an index that does not exist,
// gives kMinBandHeightMm.
double TemplateDocument::minimumBandHeightMm(int index) const
{
    const Band* owner = band(index);
    double bottom = kMinBandHeightMm;
    if (owner)
        for (const ReportObject& object : owner->objects)
            bottom = std::max(bottom, object.rectMm.normalized().bottom());
    return bottom;
}

void TemplateDocument::placeObjects(const std::vector<std::pair<ObjectRef, QRectF>>& places,
                                    const QString& text)
{
    const double width = bandWidthMm(m_template.page);
    edit(text, [&](ReportTemplate& templ) {
        for (const auto& [ref, rect] : places) {
            // The check reads the document while templ is being changed; the indexes agree because
            // this loop alters only rectangles. Bands do not grow here, so a rectangle that is too
            // tall is cut.
            if (!object(ref))
                continue;
            Band& owner = templ.bands[ref.band];
            ReportObject& placed = owner.objects[ref.object];
            placed.rectMm = clampToBand(rect, width, owner.heightMm, placed.kind());
        }
    });
}

std::vector<ObjectRef>
TemplateDocument::addObjects(int bandIndex, std::vector<ReportObject> objects, const QString& text)
{
    if (!band(bandIndex) || objects.empty())
        return {};
    // The result is built before edit() because each name must be checked against the objects
    // added just before it, and the new indexes are needed for the return value. The target
    // reference stays valid since no band is added to or removed from the copy.
    ReportTemplate after = m_template;
    Band& target = after.bands[bandIndex];
    const double width = bandWidthMm(after.page);
    std::vector<ObjectRef> added;
    for (ReportObject& object : objects) {
        bool taken = object.name.isEmpty();
        for (const Band& other : after.bands)
            for (const ReportObject& existing : other.objects)
                taken = taken || existing.name == object.name;
        if (taken)
            object.name = uniqueObjectName(after, object.kind());
        fitIntoBand(target, object, width);
        added.push_back({bandIndex, int(target.objects.size())});
        target.objects.push_back(std::move(object));
    }
    edit(text, [&](ReportTemplate& templ) { templ = after; });
    return added;
}

std::vector<ObjectRef> TemplateDocument::moveObjectsToBand(const std::vector<ObjectRef>& refs,
                                                           int bandIndex,
                                                           const std::vector<QRectF>& rectsMm)
{
    if (!band(bandIndex))
        return {};
    std::vector<ReportObject> moving;
    std::vector<ObjectRef> sources;
    for (size_t i = 0; i < refs.size() && i < rectsMm.size(); ++i) {
        const ReportObject* found = object(refs[i]);
        // A repeated reference counts once, with the rectangle of its first occurrence. References
        // beyond the end of rectsMm are ignored.
        if (!found || std::find(sources.begin(), sources.end(), refs[i]) != sources.end())
            continue;
        sources.push_back(refs[i]);
        moving.push_back(*found);
        moving.back().rectMm = rectsMm[i];
    }
    if (moving.empty())
        return {};
    ReportTemplate after = m_template;
    // The objects were copied above, so they can now be erased, from the back to keep the other
    // indexes right. This also applies to objects already in the target band: moving the first of
    // three within its own band lands it at index 2. Erasing must precede the appending below, or
    // the returned indexes would shift.
    for (ObjectRef ref : existingFromLast(*this, sources)) {
        auto& objects = after.bands[ref.band].objects;
        objects.erase(objects.begin() + ref.object);
    }
    Band& target = after.bands[bandIndex];
    const double width = bandWidthMm(after.page);
    std::vector<ObjectRef> landed;
    for (ReportObject& object : moving) {
        fitIntoBand(target, object, width);
        landed.push_back({bandIndex, int(target.objects.size())});
        target.objects.push_back(std::move(object));
    }
    const QString text =
        moving.size() == 1
            ? QStringLiteral("Перенести %1 в %2").arg(moving.front().name, target.name)
            : QStringLiteral("Перенести объекты в %1").arg(target.name);
    edit(text, [&](ReportTemplate& templ) { templ = after; });
    return landed;
}

} // namespace report::designer
