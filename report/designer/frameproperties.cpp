// The frame and fill of an object, and the pen of a line.
#include "propertygroups.h"
#include "propertypanel.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>

namespace report::designer {

// Builds the controls and connects them to edits of the selected object. The way back, from object
// to controls, is showValues().
FrameGroup::FrameGroup(PropertyPanel* panel)
    : PropertyGroup(QStringLiteral("Рамка и заливка"), panel)
{
    auto* form = new QFormLayout(this);
    m_left = makeCheck(QStringLiteral("frameLeft"), QStringLiteral("Слева"));
    m_top = makeCheck(QStringLiteral("frameTop"), QStringLiteral("Сверху"));
    m_right = makeCheck(QStringLiteral("frameRight"), QStringLiteral("Справа"));
    m_bottom = makeCheck(QStringLiteral("frameBottom"), QStringLiteral("Снизу"));
    auto* sides = new QGridLayout;
    sides->addWidget(m_left, 0, 0);
    sides->addWidget(m_top, 0, 1);
    sides->addWidget(m_right, 1, 0);
    sides->addWidget(m_bottom, 1, 1);
    m_width = makeSpin(QStringLiteral("frameWidth"), 0, 10, 2);
    m_color = named(new ColorButton, QStringLiteral("frameColor"));
    m_fillEnabled = makeCheck(QStringLiteral("fillEnabled"), QStringLiteral("Заливка"));
    m_fillColor = named(new ColorButton, QStringLiteral("fillColor"));
    form->addRow(QStringLiteral("Стороны:"), sides);
    form->addRow(QStringLiteral("Толщина:"), m_width);
    form->addRow(QStringLiteral("Цвет рамки:"), m_color);
    form->addRow(m_fillEnabled, m_fillColor);

    // Pairs each box with the frame member it controls, so one loop can connect the four sides. A
    // handler changes its own side and leaves the other three alone.
    const std::pair<QCheckBox*, bool FrameSpec::*> sideFields[] = {
        {m_left, &FrameSpec::left},
        {m_top, &FrameSpec::top},
        {m_right, &FrameSpec::right},
        {m_bottom, &FrameSpec::bottom},
    };
    for (const auto& [box, side] : sideFields) {
        // The member pointer is captured by value because the handler runs long after the loop has
        // ended. The inner lambda captures by reference, so editObject() has to run it before
        // returning.
        onCheck(box, [this, side](bool on) {
            m_panel->editObject(QStringLiteral("frame"), QStringLiteral("Рамка"),
                                [&](ReportObject& o) { o.frame.*side = on; });
        });
    }
    onSpin(m_width, [this](double width) {
        m_panel->editObject(QStringLiteral("frameWidth"), QStringLiteral("Толщина рамки"),
                            [&](ReportObject& o) { o.frame.widthMm = width; });
    });
    onColor(m_color, [this](const QColor& color) {
        m_panel->editObject(QStringLiteral("frameColor"), QStringLiteral("Цвет рамки"),
                            [&](ReportObject& o) { o.frame.color = color; });
    });
    onCheck(m_fillEnabled, [this](bool on) {
        m_panel->editObject(
            QStringLiteral("fill"), QStringLiteral("Заливка"), [&](ReportObject& o) {
                // The fill has no flag of its own: an invalid colour means no fill. Switching it
                // on takes the button's colour if that is valid, else white. After showValues()
                // has shown an unfilled object the button's colour is invalid, so ticking the box
                // then gives white.
                o.fill =
                    on ? (m_fillColor->color().isValid() ? m_fillColor->color() : QColor(Qt::white))
                       : QColor();
            });
    });
    // Writes the same field as the check box above.
    onColor(m_fillColor, [this](const QColor& color) {
        m_panel->editObject(QStringLiteral("fill"), QStringLiteral("Заливка"),
                            [&](ReportObject& o) { o.fill = color; });
    });
}

// Copies the object's frame and fill into the controls.
void FrameGroup::showValues(const ReportObject& object)
{
    showChecked(m_left, object.frame.left);
    showChecked(m_top, object.frame.top);
    showChecked(m_right, object.frame.right);
    showChecked(m_bottom, object.frame.bottom);
    showValue(editingField(), m_width, object.frame.widthMm);
    m_color->setColor(object.frame.color);
    // The check box is derived from the validity of the colour, and the colour button can be used
    // only while there is a fill to recolour.
    showChecked(m_fillEnabled, object.fill.isValid());
    m_fillColor->setColor(object.fill);
    m_fillColor->setEnabled(object.fill.isValid());
}

// The pen's width and colour belong to the line's own data rather than to the common frame, so
// edits go through editData() for LineData.
LineGroup::LineGroup(PropertyPanel* panel) : PropertyGroup(QStringLiteral("Линия"), panel)
{
    auto* form = new QFormLayout(this);
    m_width = makeSpin(QStringLiteral("lineWidth"), 0, 10, 2);
    m_color = named(new ColorButton, QStringLiteral("lineColor"));
    form->addRow(QStringLiteral("Толщина:"), m_width);
    form->addRow(QStringLiteral("Цвет:"), m_color);

    onSpin(m_width, [this](double width) {
        m_panel->editData<LineData>(QStringLiteral("lineWidth"), QStringLiteral("Толщина линии"),
                                    [&](LineData& d) { d.lineWidthMm = width; });
    });
    onColor(m_color, [this](const QColor& color) {
        m_panel->editData<LineData>(QStringLiteral("lineColor"), QStringLiteral("Цвет линии"),
                                    [&](LineData& d) { d.lineColor = color; });
    });
}

void LineGroup::showValues(const ReportObject& object)
{
    // An object of another kind holds no LineData; get_if() then gives null, and the controls keep
    // what they showed before.
    const LineData* data = std::get_if<LineData>(&object.data);
    if (!data)
        return;
    showValue(editingField(), m_width, data->lineWidthMm);
    m_color->setColor(data->lineColor);
}

} // namespace report::designer
