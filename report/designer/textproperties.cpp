// A text object's text, format, alignment and font.
#include "propertygroups.h"
#include "propertypanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFocusEvent>
#include <QFontComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QSignalBlocker>

namespace report::designer {

namespace {

// The order matches the entries added to m_alignH, so a combo index is also an index into this
// array: entry 2, "По правому краю", is Qt::AlignRight. The constructor goes from index to flag
// and showValues from flag to index, so a new choice has to enter both lists at the same position.
constexpr Qt::Alignment kHorizontal[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight,
                                         Qt::AlignJustify};
// Parallel to the entries of m_alignV in the same way: 0 is top, 1 centre, 2 bottom.
constexpr Qt::Alignment kVertical[] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};

} // namespace

// The fields are created and filled first and connected afterwards. Adding entries to an empty
// combo box moves its current index to 0 and emits a signal, which would reach the edit handlers
// if they were already connected.
TextGroup::TextGroup(PropertyPanel* panel) : PropertyGroup(QStringLiteral("Текст"), panel)
{
    auto* form = new QFormLayout(this);
    m_text = named(new QPlainTextEdit, QStringLiteral("textEdit"));
    m_text->setTabChangesFocus(true);
    m_text->setFixedHeight(80);
    m_displayFormat = named(new QComboBox, QStringLiteral("displayFormat"));
    m_displayFormat->setEditable(true);
    m_displayFormat->addItems({QString(), QStringLiteral("%d"), QStringLiteral("%2.2f"),
                               QStringLiteral("%2.2n"), QStringLiteral("dd.MM.yyyy"),
                               QStringLiteral("dd.MM.yyyy hh:mm:ss"), QStringLiteral("hh:mm:ss")});
    m_alignH = named(new QComboBox, QStringLiteral("alignH"));
    m_alignH->addItems({QStringLiteral("По левому краю"), QStringLiteral("По центру"),
                        QStringLiteral("По правому краю"), QStringLiteral("По ширине")});
    m_alignV = named(new QComboBox, QStringLiteral("alignV"));
    m_alignV->addItems(
        {QStringLiteral("По верху"), QStringLiteral("По центру"), QStringLiteral("По низу")});
    m_wordWrap = makeCheck(QStringLiteral("wordWrap"), QStringLiteral("Перенос по словам"));
    m_canGrow = makeCheck(QStringLiteral("canGrow"), QStringLiteral("Растягиваться по тексту"));
    m_stretch = makeCheck(QStringLiteral("stretch"), QStringLiteral("До низа бэнда"));
    form->addRow(m_text);
    form->addRow(QStringLiteral("Формат:"), m_displayFormat);
    form->addRow(QStringLiteral("По горизонтали:"), m_alignH);
    form->addRow(QStringLiteral("По вертикали:"), m_alignV);
    form->addRow(m_wordWrap);
    form->addRow(m_canGrow);
    form->addRow(m_stretch);

    // The inner lambdas here and in the handlers below refer to locals or parameters of the
    // running handler, so they are valid during the call and must not be stored for later.
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        m_panel->applyFromField(m_text, [this] {
            const QString text = m_text->toPlainText();
            m_panel->editData<TextData>(QStringLiteral("text"), QStringLiteral("Текст"),
                                        [&](TextData& d) { d.text = text; });
        });
    });
    // Enter starts a new line here, so only leaving the field ends the step.
    m_text->installEventFilter(this);
    onComboText(m_displayFormat, [this](const QString& text) {
        m_panel->editData<TextData>(QStringLiteral("format"), QStringLiteral("Формат"),
                                    [&](TextData& d) { d.displayFormat = text; });
    });
    // Both combos share one handler that reads both boxes, because the two directions live in a
    // single alignment value. Changing one direction writes the other again as it stands: indexes
    // 2 and 1 give AlignRight | AlignVCenter.
    for (QComboBox* combo : {m_alignH, m_alignV})
        onIndex(combo, [this](int) {
            m_panel->editData<TextData>(
                QStringLiteral("align"), QStringLiteral("Выравнивание"), [this](TextData& d) {
                    // currentIndex() is -1 while nothing is selected; max turns that into the
                    // first entry instead of indexing before the array.
                    d.alignment = kHorizontal[std::max(0, m_alignH->currentIndex())] |
                                  kVertical[std::max(0, m_alignV->currentIndex())];
                });
        });
    onCheck(m_wordWrap, [this](bool on) {
        m_panel->editData<TextData>(QStringLiteral("wrap"), QStringLiteral("Перенос"),
                                    [&](TextData& d) { d.wordWrap = on; });
    });
    onCheck(m_canGrow, [this](bool on) {
        m_panel->editData<TextData>(QStringLiteral("grow"), QStringLiteral("Растягивание"),
                                    [&](TextData& d) { d.canGrow = on; });
    });
    // stretch is a member of ReportObject itself and not of TextData, hence editObject in place of
    // editData.
    onCheck(m_stretch, [this](bool on) {
        m_panel->editObject(QStringLiteral("stretch"), QStringLiteral("До низа бэнда"),
                            [&](ReportObject& o) { o.stretch = on; });
    });
}

// finishField() runs in addition to the base class's handling, whose result is returned, so this
// override swallows no event of its own accord.
bool TextGroup::eventFilter(QObject* watched, QEvent* event)
{
    // A context menu opening over the field does not end the typing.
    if (watched == m_text && event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
        m_panel->finishField();
    return PropertyGroup::eventFilter(watched, event);
}

// The opposite direction of the handlers: from the object into the widgets. An object that holds
// no TextData leaves the fields as they are.
void TextGroup::showValues(const ReportObject& object)
{
    const TextData* data = std::get_if<TextData>(&object.data);
    if (!data)
        return;
    QWidget* const skip = editingField();
    // setPlainText() resets the cursor and the undo history, so it runs only for a different text
    // and not for the field being skipped. The blocker keeps textChanged from sending this refresh
    // back as an edit.
    if (m_text != skip && m_text->toPlainText() != data->text) {
        const QSignalBlocker blocker(m_text);
        m_text->setPlainText(data->text);
    }
    showComboText(skip, m_displayFormat, data->displayFormat);
    // The mask leaves one direction for the comparison: AlignRight | AlignVCenter is looked up as
    // plain AlignRight here and as plain AlignVCenter in the next line. Without it a combined
    // value would equal no entry of either array.
    showIndex(m_alignH, indexOf(kHorizontal, data->alignment & Qt::AlignHorizontal_Mask, 0));
    showIndex(m_alignV, indexOf(kVertical, data->alignment & Qt::AlignVertical_Mask, 1));
    showChecked(m_wordWrap, data->wordWrap);
    showChecked(m_canGrow, data->canGrow);
    showChecked(m_stretch, object.stretch);
}

FontGroup::FontGroup(PropertyPanel* panel) : PropertyGroup(QStringLiteral("Шрифт"), panel)
{
    auto* form = new QFormLayout(this);
    m_family = named(new QFontComboBox, QStringLiteral("fontFamily"));
    m_size = makeSpin(QStringLiteral("fontSize"), 1, 200, 1, QStringLiteral(" пт"));
    m_bold = makeCheck(QStringLiteral("fontBold"), QStringLiteral("Жирный"));
    m_italic = makeCheck(QStringLiteral("fontItalic"), QStringLiteral("Курсив"));
    m_underline = makeCheck(QStringLiteral("fontUnderline"), QStringLiteral("Подчеркнутый"));
    m_color = named(new ColorButton, QStringLiteral("fontColor"));
    auto* styles = new QHBoxLayout;
    styles->addWidget(m_bold);
    styles->addWidget(m_italic);
    styles->addWidget(m_underline);
    form->addRow(QStringLiteral("Гарнитура:"), m_family);
    form->addRow(QStringLiteral("Размер:"), m_size);
    form->addRow(styles);
    form->addRow(QStringLiteral("Цвет:"), m_color);

    // The family as typed or picked: the template may name a font this computer lacks.
    onComboText(m_family, [this](const QString& family) {
        m_panel->editObject(QStringLiteral("family"), QStringLiteral("Шрифт"),
                            [&](ReportObject& o) { o.font.family = family; });
    });
    onSpin(m_size, [this](double size) {
        m_panel->editObject(QStringLiteral("size"), QStringLiteral("Размер шрифта"),
                            [&](ReportObject& o) { o.font.pointSize = size; });
    });
    // Pointers to members let one loop connect the three style boxes; another on/off style of
    // FontSpec needs a box and a row here.
    const std::tuple<QCheckBox*, bool FontSpec::*, QString, QString> styleFields[] = {
        {m_bold, &FontSpec::bold, QStringLiteral("bold"), QStringLiteral("Жирный")},
        {m_italic, &FontSpec::italic, QStringLiteral("italic"), QStringLiteral("Курсив")},
        {m_underline, &FontSpec::underline, QStringLiteral("underline"),
         QStringLiteral("Подчеркивание")},
    };
    for (const auto& [box, style, field, text] : styleFields) {
        // style, field and text are captured by value because the table is a local of the
        // constructor, while the handler runs long after it has returned.
        onCheck(box, [this, style, field, text](bool on) {
            m_panel->editObject(field, text, [&](ReportObject& o) { o.font.*style = on; });
        });
    }
    onColor(m_color, [this](const QColor& color) {
        m_panel->editObject(QStringLiteral("fontColor"), QStringLiteral("Цвет шрифта"),
                            [&](ReportObject& o) { o.font.color = color; });
    });
}

void FontGroup::showValues(const ReportObject& object)
{
    QWidget* const skip = editingField();
    // The blocker covers both calls below, since choosing the font and then replacing the edit
    // text would otherwise each count as a change by the user.
    if (m_family != skip && m_family->currentText() != object.font.family) {
        const QSignalBlocker blocker(m_family);
        m_family->setCurrentFont(QFont(object.font.family));
        // A family this computer lacks is still shown as the template names it.
        m_family->setEditText(object.font.family);
    }
    showValue(skip, m_size, object.font.pointSize);
    showChecked(m_bold, object.font.bold);
    showChecked(m_italic, object.font.italic);
    showChecked(m_underline, object.font.underline);
    m_color->setColor(object.font.color);
}

} // namespace report::designer
