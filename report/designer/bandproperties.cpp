// The selected band, and the page when nothing is selected.
#include "propertygroups.h"
#include "propertypanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

namespace report::designer {

// Shows the selected band and the page as forms and turns what is typed into edits of the
// template. Both groups work the same way: the constructor builds the fields and connects them to
// the panel's editBand or editPage, and showValues writes the current values back. Every edit
// passes a field key and a small function that changes one member, so the groups do not touch the
// document themselves. Those functions capture the new value by reference and so have to run
// before the edit call returns.
BandGroup::BandGroup(PropertyPanel* panel, const QStringList& dataSetNames)
    : PropertyGroup(QStringLiteral("Бэнд"), panel)
{
    auto* form = new QFormLayout(this);
    m_name = named(new QLineEdit, QStringLiteral("bandName"));
    m_height = makeSpin(QStringLiteral("bandHeight"), 0, 1000);
    m_dataSet = named(new QComboBox, QStringLiteral("bandDataSet"));
    // Editable, so that a template can name a data set that is not in the list.
    m_dataSet->setEditable(true);
    m_dataSet->addItems(dataSetNames);
    m_condition = named(new QLineEdit, QStringLiteral("bandCondition"));
    // The labels of these two rows are kept as members because showValues hides them together with
    // their fields.
    m_dataSetLabel = new QLabel(QStringLiteral("Набор данных:"));
    m_conditionLabel = new QLabel(QStringLiteral("Условие группы:"));
    m_repeat = makeCheck(QStringLiteral("bandRepeat"),
                         QStringLiteral("Повторять на каждой странице группы"));
    form->addRow(QStringLiteral("Имя:"), m_name);
    form->addRow(QStringLiteral("Высота:"), m_height);
    form->addRow(m_dataSetLabel, m_dataSet);
    form->addRow(m_conditionLabel, m_condition);
    form->addRow(m_repeat);

    onLine(m_name, [this](const QString& text) {
        m_panel->editBand(QStringLiteral("name"), QStringLiteral("Имя бэнда"),
                          [&](Band& b) { b.name = text; });
    });
    onSpin(m_height, [this](double height) {
        m_panel->editBand(QStringLiteral("height"), QStringLiteral("Высота бэнда"),
                          [&](Band& b) { b.heightMm = height; });
    });
    onComboText(m_dataSet, [this](const QString& text) {
        m_panel->editBand(QStringLiteral("dataSet"), QStringLiteral("Набор данных"),
                          [&](Band& b) { b.dataSet = text; });
    });
    onLine(m_condition, [this](const QString& text) {
        m_panel->editBand(QStringLiteral("condition"), QStringLiteral("Условие группы"),
                          [&](Band& b) { b.condition = text; });
    });
    onCheck(m_repeat, [this](bool repeat) {
        m_panel->editBand(QStringLiteral("repeat"), QStringLiteral("Повтор заголовка группы"),
                          [&](Band& b) { b.repeatOnNewPage = repeat; });
    });
}

// Fills the form from the band, passing the field being edited to the helpers as the one to skip.
// The rows that do not apply to the band's kind are filled too and then hidden.
void BandGroup::showValues(const Band& band)
{
    QWidget* const skip = editingField();
    showText(skip, m_name, band.name);
    showValue(skip, m_height, band.heightMm);
    showComboText(skip, m_dataSet, band.dataSet);
    showText(skip, m_condition, band.condition);
    showChecked(m_repeat, band.repeatOnNewPage);
    // A data band shows its data set, a group header its condition and the repeat box; other kinds
    // are left with name and height.
    const bool data = band.kind == BandKind::MasterData;
    const bool group = band.kind == BandKind::GroupHeader;
    m_dataSetLabel->setVisible(data);
    m_dataSet->setVisible(data);
    m_conditionLabel->setVisible(group);
    m_condition->setVisible(group);
    m_repeat->setVisible(group);
}

// Builds the page's form, all sizes in millimetres. The spin boxes' object names double as the
// field keys of their edits.
PageGroup::PageGroup(PropertyPanel* panel) : PropertyGroup(QStringLiteral("Страница"), panel)
{
    auto* form = new QFormLayout(this);
    m_width = makeSpin(QStringLiteral("pageWidth"), 20, 2000);
    m_height = makeSpin(QStringLiteral("pageHeight"), 20, 2000);
    m_landscape = makeCheck(QStringLiteral("pageLandscape"), QStringLiteral("Альбомная"));
    m_marginLeft = makeSpin(QStringLiteral("marginLeft"), 0, 500);
    m_marginTop = makeSpin(QStringLiteral("marginTop"), 0, 500);
    m_marginRight = makeSpin(QStringLiteral("marginRight"), 0, 500);
    m_marginBottom = makeSpin(QStringLiteral("marginBottom"), 0, 500);
    form->addRow(QStringLiteral("Ширина:"), m_width);
    form->addRow(QStringLiteral("Высота:"), m_height);
    form->addRow(m_landscape);
    form->addRow(QStringLiteral("Поле слева:"), m_marginLeft);
    form->addRow(QStringLiteral("Поле сверху:"), m_marginTop);
    form->addRow(QStringLiteral("Поле справа:"), m_marginRight);
    form->addRow(QStringLiteral("Поле снизу:"), m_marginBottom);

    // Width and height as the page lies: on a landscape page they are the sheet's height
    // and width.
    for (auto [spin, across] : {std::pair{m_width, true}, std::pair{m_height, false}}) {
        onSpin(spin, [this, spin, across](double value) {
            // Orientation is read when the edit runs, so switching it needs no new connections.
            // For a sheet of 210 by 297 lying landscape, typing 300 as the width finds across and
            // landscape both true and sets heightMm to 300; on a portrait page the same edit sets
            // widthMm.
            m_panel->editPage(spin->objectName(), [&](PageSettings& page) {
                (across != page.landscape ? page.widthMm : page.heightMm) = value;
            });
        });
    }
    // Margins are stored for the page as it lies, so unlike width and height they need no swap and
    // a pointer to the member is enough.
    const std::pair<QDoubleSpinBox*, double PageSettings::*> margins[] = {
        {m_marginLeft, &PageSettings::leftMm},
        {m_marginTop, &PageSettings::topMm},
        {m_marginRight, &PageSettings::rightMm},
        {m_marginBottom, &PageSettings::bottomMm},
    };
    for (const auto& [spin, field] : margins) {
        onSpin(spin, [this, spin, field](double value) {
            m_panel->editPage(spin->objectName(), [&](PageSettings& page) { page.*field = value; });
        });
    }
    onCheck(m_landscape, [this](bool on) {
        // Changes the flag alone. The sheet's own width and height stay as stored, so turning the
        // page back restores the earlier layout.
        m_panel->editPage(QStringLiteral("landscape"),
                          [&](PageSettings& page) { page.landscape = on; });
    });
}

void PageGroup::showValues(const PageSettings& page)
{
    QWidget* const skip = editingField();
    // The layout sizes already take the orientation into account and so match what the width and
    // height handlers expect to be typed.
    showValue(skip, m_width, page.layoutWidthMm());
    showValue(skip, m_height, page.layoutHeightMm());
    showChecked(m_landscape, page.landscape);
    showValue(skip, m_marginLeft, page.leftMm);
    showValue(skip, m_marginTop, page.topMm);
    showValue(skip, m_marginRight, page.rightMm);
    showValue(skip, m_marginBottom, page.bottomMm);
}

} // namespace report::designer
