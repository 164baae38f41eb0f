// The object's name and rectangle, and its picture.
#include "propertygroups.h"
#include "propertypanel.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace report::designer {

GeometryGroup::GeometryGroup(PropertyPanel* panel) : PropertyGroup(QStringLiteral("Объект"), panel)
{
    auto* form = new QFormLayout(this);
    m_name = named(new QLineEdit, QStringLiteral("nameEdit"));
    m_x = makeSpin(QStringLiteral("geomX"), -1000, 1000);
    m_y = makeSpin(QStringLiteral("geomY"), -1000, 1000);
    // Sizes may be negative: the sign of a line's width and height holds its direction.
    m_width = makeSpin(QStringLiteral("geomWidth"), -1000, 1000);
    m_height = makeSpin(QStringLiteral("geomHeight"), -1000, 1000);
    form->addRow(QStringLiteral("Имя:"), m_name);
    form->addRow(QStringLiteral("Слева:"), m_x);
    form->addRow(QStringLiteral("Сверху:"), m_y);
    form->addRow(QStringLiteral("Ширина:"), m_width);
    form->addRow(QStringLiteral("Высота:"), m_height);

    onLine(m_name, [this](const QString& text) {
        m_panel->editObject(QStringLiteral("name"), QStringLiteral("Имя"),
                            [&](ReportObject& o) { o.name = text; });
    });
    // Makes a spin box handler out of a function that changes one side of a rectangle. The handler
    // looks up the current object, takes the rectangle remembered for this typing, changes it and
    // hands the whole of it to the document.
    const auto geometry = [this](auto apply) {
        return [this, apply](double value) {
            const ObjectRef ref = m_panel->currentObject();
            const ReportObject* object = m_panel->object(ref);
            if (!object)
                return;
            // Every value typed applies to the rectangle as the typing found it, so that a
            // value the band cuts on the way (1000 on the way to 100) leaves no trace.
            if (m_typingRef != ref) {
                // Only the first change of a typing gets here, until finishTyping() clears the
                // reference or another object becomes current. With x 20 and width 50, typing 1
                // and then 12 into the width starts from that same rectangle both times and ends
                // at x 20, width 12.
                m_typingRef = ref;
                m_typingStart = object->rectMm;
            }
            QRectF rect = m_typingStart;
            apply(rect, value);
            m_panel->setObjectRect(ref, rect);
        };
    };
    // Moving keeps the size, while setWidth() and setHeight() below keep the left and top edges.
    onSpin(m_x, geometry([](QRectF& r, double v) { r.moveLeft(v); }));
    onSpin(m_y, geometry([](QRectF& r, double v) { r.moveTop(v); }));
    onSpin(m_width, geometry([](QRectF& r, double v) { r.setWidth(v); }));
    onSpin(m_height, geometry([](QRectF& r, double v) { r.setHeight(v); }));
}

void GeometryGroup::showValues(const ReportObject& object)
{
    // The field being typed into is left out, since rewriting it would disturb the half-typed
    // number; finishField() refreshes it once the typing is over.
    QWidget* const skip = editingField();
    showText(skip, m_name, object.name);
    showValue(skip, m_x, object.rectMm.x());
    showValue(skip, m_y, object.rectMm.y());
    showValue(skip, m_width, object.rectMm.width());
    showValue(skip, m_height, object.rectMm.height());
}

PictureGroup::PictureGroup(PropertyPanel* panel) : PropertyGroup(QStringLiteral("Рисунок"), panel)
{
    auto* layout = new QHBoxLayout(this);
    m_load = named(new QPushButton(QStringLiteral("Загрузить...")), QStringLiteral("loadPicture"));
    m_clear = named(new QPushButton(QStringLiteral("Очистить")), QStringLiteral("clearPicture"));
    layout->addWidget(m_load);
    layout->addWidget(m_clear);

    connect(m_load, &QPushButton::clicked, this, &PictureGroup::loadPicture);
    // A null image stands for no picture, which is also what showValues() checks to enable this
    // button.
    connect(m_clear, &QPushButton::clicked, this, [this] {
        m_panel->editData<PictureData>(QStringLiteral("picture"),
                                       QStringLiteral("Очистить рисунок"),
                                       [](PictureData& d) { d.picture = QImage(); });
    });
}

void PictureGroup::showValues(const ReportObject& object)
{
    // Null for an object that is not a picture, which leaves the button disabled.
    const PictureData* data = std::get_if<PictureData>(&object.data);
    m_clear->setEnabled(data && !data->picture.isNull());
}

void PictureGroup::loadPicture()
{
    // Checked before the dialog opens, so that the user is not asked for a file that no object
    // could take.
    const ReportObject* current = m_panel->object(m_panel->currentObject());
    if (!current || current->kind() != ObjectKind::Picture)
        return;
    const QImage image =
        askForPicture(this, QStringLiteral("Загрузить рисунок"), [this](const QString& message) {
            // The panel's callback is optional, and calling an empty std::function would throw.
            if (m_panel->reportError)
                m_panel->reportError(message);
        });
    // Either the choice was cancelled or the failure has been reported already; the object keeps
    // the picture it has.
    if (image.isNull())
        return;
    m_panel->editData<PictureData>(QStringLiteral("picture"), QStringLiteral("Рисунок"),
                                   [&](PictureData& d) { d.picture = image; });
}

} // namespace report::designer
