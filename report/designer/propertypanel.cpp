#include "propertypanel.h"

#include "designercanvas.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFocusEvent>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace report::designer {

namespace {

constexpr Qt::Alignment kHorizontal[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight,
                                         Qt::AlignJustify};
constexpr Qt::Alignment kVertical[] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
constexpr ChartAggregate kAggregates[] = {ChartAggregate::Count, ChartAggregate::Sum,
                                          ChartAggregate::Min, ChartAggregate::Max};

QDoubleSpinBox* makeSpin(const QString& name, double minimum, double maximum, int decimals = 1,
                         const QString& suffix = QStringLiteral(" мм"))
{
    auto* spin = new QDoubleSpinBox;
    spin->setObjectName(name);
    spin->setRange(minimum, maximum);
    spin->setDecimals(decimals);
    spin->setSuffix(suffix);
    return spin;
}

template <typename W> W* named(W* widget, const QString& name)
{
    widget->setObjectName(name);
    return widget;
}

QCheckBox* makeCheck(const QString& name, const QString& caption)
{
    return named(new QCheckBox(caption), name);
}

// The helpers below leave alone the field the user is typing into (skip).
void setValue(const QWidget* skip, QDoubleSpinBox* spin, double value)
{
    if (spin == skip)
        return;
    const QSignalBlocker blocker(spin);
    spin->setValue(value);
}

void setChecked(QCheckBox* box, bool checked)
{
    const QSignalBlocker blocker(box);
    box->setChecked(checked);
}

void setText(const QWidget* skip, QLineEdit* edit, const QString& text)
{
    if (edit == skip || edit->text() == text)
        return;
    const QSignalBlocker blocker(edit);
    edit->setText(text);
}

void setIndex(QComboBox* combo, int index)
{
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(index);
}

void setComboText(const QWidget* skip, QComboBox* combo, const QString& text)
{
    if (combo == skip || combo->currentText() == text)
        return;
    const QSignalBlocker blocker(combo);
    combo->setCurrentText(text);
}

template <typename T, size_t N> int indexOf(const T (&values)[N], T value, int fallback)
{
    for (size_t i = 0; i < N; ++i)
        if (values[i] == value)
            return int(i);
    return fallback;
}

} // namespace

ColorButton::ColorButton(QWidget* parent) : QToolButton(parent)
{
    setColor(Qt::black);
    connect(this, &QToolButton::clicked, this, [this] {
        const QColor picked = QColorDialog::getColor(m_color, this, QStringLiteral("Цвет"),
                                                     QColorDialog::ShowAlphaChannel);
        if (picked.isValid() && picked != m_color) {
            setColor(picked);
            emit colorPicked(picked);
        }
    });
}

void ColorButton::setColor(const QColor& color)
{
    m_color = color;
    QPixmap swatch(24, 14);
    swatch.fill(color.isValid() ? color : QColor(Qt::transparent));
    QPainter painter(&swatch);
    painter.setPen(Qt::darkGray);
    painter.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
    setIcon(swatch);
    setToolTip(color.isValid() ? color.name(QColor::HexArgb) : QString());
}

PropertyPanel::PropertyPanel(TemplateDocument* document, DesignerCanvas* canvas,
                             const QStringList& dataSetNames, QWidget* parent)
    : QWidget(parent), m_document(document), m_canvas(canvas)
{
    setObjectName(QStringLiteral("propertyPanel"));
    buildUi(dataSetNames);
    connectEditors();
    connect(m_document, &TemplateDocument::changed, this, &PropertyPanel::refresh);
    connect(m_canvas, &DesignerCanvas::selectionChanged, this, &PropertyPanel::refresh);
    refresh();
}

void PropertyPanel::buildUi(const QStringList& dataSetNames)
{
    auto* layout = new QVBoxLayout(this);
    m_title = named(new QLabel, QStringLiteral("selectionTitle"));
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    layout->addWidget(m_title);

    m_objectGroup = new QGroupBox(QStringLiteral("Объект"));
    auto* objectForm = new QFormLayout(m_objectGroup);
    m_name = named(new QLineEdit, QStringLiteral("nameEdit"));
    m_x = makeSpin(QStringLiteral("geomX"), -1000, 1000);
    m_y = makeSpin(QStringLiteral("geomY"), -1000, 1000);
    m_width = makeSpin(QStringLiteral("geomWidth"), -1000, 1000);
    m_height = makeSpin(QStringLiteral("geomHeight"), -1000, 1000);
    objectForm->addRow(QStringLiteral("Имя:"), m_name);
    objectForm->addRow(QStringLiteral("Слева:"), m_x);
    objectForm->addRow(QStringLiteral("Сверху:"), m_y);
    objectForm->addRow(QStringLiteral("Ширина:"), m_width);
    objectForm->addRow(QStringLiteral("Высота:"), m_height);
    layout->addWidget(m_objectGroup);

    m_textGroup = new QGroupBox(QStringLiteral("Текст"));
    auto* textForm = new QFormLayout(m_textGroup);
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
    textForm->addRow(m_text);
    textForm->addRow(QStringLiteral("Формат:"), m_displayFormat);
    textForm->addRow(QStringLiteral("По горизонтали:"), m_alignH);
    textForm->addRow(QStringLiteral("По вертикали:"), m_alignV);
    textForm->addRow(m_wordWrap);
    textForm->addRow(m_canGrow);
    textForm->addRow(m_stretch);
    layout->addWidget(m_textGroup);

    m_fontGroup = new QGroupBox(QStringLiteral("Шрифт"));
    auto* fontForm = new QFormLayout(m_fontGroup);
    m_fontFamily = named(new QFontComboBox, QStringLiteral("fontFamily"));
    m_fontSize = makeSpin(QStringLiteral("fontSize"), 1, 200, 1, QStringLiteral(" пт"));
    m_bold = makeCheck(QStringLiteral("fontBold"), QStringLiteral("Жирный"));
    m_italic = makeCheck(QStringLiteral("fontItalic"), QStringLiteral("Курсив"));
    m_underline = makeCheck(QStringLiteral("fontUnderline"), QStringLiteral("Подчеркнутый"));
    m_fontColor = named(new ColorButton, QStringLiteral("fontColor"));
    auto* styles = new QHBoxLayout;
    styles->addWidget(m_bold);
    styles->addWidget(m_italic);
    styles->addWidget(m_underline);
    fontForm->addRow(QStringLiteral("Гарнитура:"), m_fontFamily);
    fontForm->addRow(QStringLiteral("Размер:"), m_fontSize);
    fontForm->addRow(styles);
    fontForm->addRow(QStringLiteral("Цвет:"), m_fontColor);
    layout->addWidget(m_fontGroup);

    m_frameGroup = new QGroupBox(QStringLiteral("Рамка и заливка"));
    auto* frameForm = new QFormLayout(m_frameGroup);
    m_frameLeft = makeCheck(QStringLiteral("frameLeft"), QStringLiteral("Слева"));
    m_frameTop = makeCheck(QStringLiteral("frameTop"), QStringLiteral("Сверху"));
    m_frameRight = makeCheck(QStringLiteral("frameRight"), QStringLiteral("Справа"));
    m_frameBottom = makeCheck(QStringLiteral("frameBottom"), QStringLiteral("Снизу"));
    auto* sides = new QGridLayout;
    sides->addWidget(m_frameLeft, 0, 0);
    sides->addWidget(m_frameTop, 0, 1);
    sides->addWidget(m_frameRight, 1, 0);
    sides->addWidget(m_frameBottom, 1, 1);
    m_frameWidth = makeSpin(QStringLiteral("frameWidth"), 0, 10, 2);
    m_frameColor = named(new ColorButton, QStringLiteral("frameColor"));
    m_fillEnabled = makeCheck(QStringLiteral("fillEnabled"), QStringLiteral("Заливка"));
    m_fillColor = named(new ColorButton, QStringLiteral("fillColor"));
    frameForm->addRow(QStringLiteral("Стороны:"), sides);
    frameForm->addRow(QStringLiteral("Толщина:"), m_frameWidth);
    frameForm->addRow(QStringLiteral("Цвет рамки:"), m_frameColor);
    frameForm->addRow(m_fillEnabled, m_fillColor);
    layout->addWidget(m_frameGroup);

    m_lineGroup = new QGroupBox(QStringLiteral("Линия"));
    auto* lineForm = new QFormLayout(m_lineGroup);
    m_lineWidth = makeSpin(QStringLiteral("lineWidth"), 0, 10, 2);
    m_lineColor = named(new ColorButton, QStringLiteral("lineColor"));
    lineForm->addRow(QStringLiteral("Толщина:"), m_lineWidth);
    lineForm->addRow(QStringLiteral("Цвет:"), m_lineColor);
    layout->addWidget(m_lineGroup);

    m_pictureGroup = new QGroupBox(QStringLiteral("Рисунок"));
    auto* pictureLayout = new QHBoxLayout(m_pictureGroup);
    m_loadPicture =
        named(new QPushButton(QStringLiteral("Загрузить...")), QStringLiteral("loadPicture"));
    m_clearPicture =
        named(new QPushButton(QStringLiteral("Очистить")), QStringLiteral("clearPicture"));
    pictureLayout->addWidget(m_loadPicture);
    pictureLayout->addWidget(m_clearPicture);
    layout->addWidget(m_pictureGroup);

    m_dataGroup = new QGroupBox(QStringLiteral("Данные"));
    auto* dataForm = new QFormLayout(m_dataGroup);
    m_category = named(new QLineEdit, QStringLiteral("categoryExpression"));
    m_column = named(new QLineEdit, QStringLiteral("columnExpression"));
    m_value = named(new QLineEdit, QStringLiteral("valueExpression"));
    m_aggregate = named(new QComboBox, QStringLiteral("aggregate"));
    m_aggregate->addItems({QStringLiteral("Количество"), QStringLiteral("Сумма"),
                           QStringLiteral("Минимум"), QStringLiteral("Максимум")});
    m_columnLabel = new QLabel(QStringLiteral("Столбцы:"));
    dataForm->addRow(QStringLiteral("Категории (строки):"), m_category);
    dataForm->addRow(m_columnLabel, m_column);
    dataForm->addRow(QStringLiteral("Значение:"), m_value);
    dataForm->addRow(QStringLiteral("Функция:"), m_aggregate);
    layout->addWidget(m_dataGroup);

    m_bandGroup = new QGroupBox(QStringLiteral("Бэнд"));
    auto* bandForm = new QFormLayout(m_bandGroup);
    m_bandName = named(new QLineEdit, QStringLiteral("bandName"));
    m_bandHeight = makeSpin(QStringLiteral("bandHeight"), 0, 1000);
    m_bandDataSet = named(new QComboBox, QStringLiteral("bandDataSet"));
    m_bandDataSet->setEditable(true);
    m_bandDataSet->addItems(dataSetNames);
    m_bandCondition = named(new QLineEdit, QStringLiteral("bandCondition"));
    m_bandDataSetLabel = new QLabel(QStringLiteral("Набор данных:"));
    m_bandConditionLabel = new QLabel(QStringLiteral("Условие группы:"));
    m_bandRepeat = makeCheck(QStringLiteral("bandRepeat"),
                             QStringLiteral("Повторять на каждой странице группы"));
    bandForm->addRow(QStringLiteral("Имя:"), m_bandName);
    bandForm->addRow(QStringLiteral("Высота:"), m_bandHeight);
    bandForm->addRow(m_bandDataSetLabel, m_bandDataSet);
    bandForm->addRow(m_bandConditionLabel, m_bandCondition);
    bandForm->addRow(m_bandRepeat);
    layout->addWidget(m_bandGroup);

    m_pageGroup = new QGroupBox(QStringLiteral("Страница"));
    auto* pageForm = new QFormLayout(m_pageGroup);
    m_pageWidth = makeSpin(QStringLiteral("pageWidth"), 20, 2000);
    m_pageHeight = makeSpin(QStringLiteral("pageHeight"), 20, 2000);
    m_landscape = makeCheck(QStringLiteral("pageLandscape"), QStringLiteral("Альбомная"));
    m_marginLeft = makeSpin(QStringLiteral("marginLeft"), 0, 500);
    m_marginTop = makeSpin(QStringLiteral("marginTop"), 0, 500);
    m_marginRight = makeSpin(QStringLiteral("marginRight"), 0, 500);
    m_marginBottom = makeSpin(QStringLiteral("marginBottom"), 0, 500);
    pageForm->addRow(QStringLiteral("Ширина:"), m_pageWidth);
    pageForm->addRow(QStringLiteral("Высота:"), m_pageHeight);
    pageForm->addRow(m_landscape);
    pageForm->addRow(QStringLiteral("Поле слева:"), m_marginLeft);
    pageForm->addRow(QStringLiteral("Поле сверху:"), m_marginTop);
    pageForm->addRow(QStringLiteral("Поле справа:"), m_marginRight);
    pageForm->addRow(QStringLiteral("Поле снизу:"), m_marginBottom);
    layout->addWidget(m_pageGroup);

    layout->addStretch(1);

    // Let the lists shrink with the panel instead of widening it to their longest entry.
    for (QComboBox* combo : findChildren<QComboBox*>()) {
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(8);
    }
}

void PropertyPanel::connectEditors()
{
    const auto onSpin = [this](QDoubleSpinBox* spin, auto handler) {
        connect(spin, &QDoubleSpinBox::valueChanged, this, [this, spin, handler](double value) {
            applyFromField(spin, [&] { handler(value); });
        });
        connect(spin, &QAbstractSpinBox::editingFinished, this, &PropertyPanel::finishField);
    };
    const auto onCheck = [this](QCheckBox* box, auto handler) {
        connect(box, &QCheckBox::toggled, this, [this, handler](bool on) {
            if (!m_updating)
                handler(on);
        });
    };
    const auto onLine = [this](QLineEdit* edit, auto handler) {
        connect(edit, &QLineEdit::textEdited, this, [this, edit, handler](const QString& text) {
            applyFromField(edit, [&] { handler(text); });
        });
        connect(edit, &QLineEdit::editingFinished, this, &PropertyPanel::finishField);
    };
    const auto onComboText = [this](QComboBox* combo, auto handler) {
        connect(combo, &QComboBox::currentTextChanged, this,
                [this, combo, handler](const QString& text) {
                    applyFromField(combo, [&] { handler(text); });
                });
        connect(combo->lineEdit(), &QLineEdit::editingFinished, this, &PropertyPanel::finishField);
    };
    const auto onColor = [this](ColorButton* button, auto handler) {
        connect(button, &ColorButton::colorPicked, this, [this, handler](const QColor& color) {
            if (!m_updating)
                handler(color);
        });
    };

    // Object.
    onLine(m_name, [this](const QString& text) {
        editObject(QStringLiteral("name"), QStringLiteral("Имя"),
                   [&](ReportObject& o) { o.name = text; });
    });
    const auto geometry = [this](auto apply) {
        return [this, apply](double value) {
            const ObjectRef ref = currentObject();
            const ReportObject* object = m_document->object(ref);
            if (!object)
                return;
            // Every value typed applies to the rectangle as the typing found it, so that a
            // value the band cuts on the way (1000 on the way to 100) leaves no trace.
            if (m_geometryRef != ref) {
                m_geometryRef = ref;
                m_geometryStart = object->rectMm;
            }
            QRectF rect = m_geometryStart;
            apply(rect, value);
            m_document->setObjectRect(
                ref, rect,
                mergeKey(QStringLiteral("geometry/%1/%2").arg(ref.band).arg(ref.object)));
        };
    };
    onSpin(m_x, geometry([](QRectF& r, double v) { r.moveLeft(v); }));
    onSpin(m_y, geometry([](QRectF& r, double v) { r.moveTop(v); }));
    onSpin(m_width, geometry([](QRectF& r, double v) { r.setWidth(v); }));
    onSpin(m_height, geometry([](QRectF& r, double v) { r.setHeight(v); }));

    // Text.
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        applyFromField(m_text, [this] {
            const QString text = m_text->toPlainText();
            editObject(QStringLiteral("text"), QStringLiteral("Текст"),
                       [&](ReportObject& o) { o.text = text; });
        });
    });
    // Enter starts a new line here, so only leaving the field ends the step.
    m_text->installEventFilter(this);
    onComboText(m_displayFormat, [this](const QString& text) {
        editObject(QStringLiteral("format"), QStringLiteral("Формат"),
                   [&](ReportObject& o) { o.displayFormat = text; });
    });
    const auto alignment = [this] {
        editObject(QStringLiteral("align"), QStringLiteral("Выравнивание"),
                   [this](ReportObject& o) {
                       o.alignment = kHorizontal[std::max(0, m_alignH->currentIndex())] |
                                     kVertical[std::max(0, m_alignV->currentIndex())];
                   });
    };
    for (QComboBox* combo : {m_alignH, m_alignV})
        connect(combo, &QComboBox::currentIndexChanged, this, [this, alignment] {
            if (!m_updating)
                alignment();
        });
    onCheck(m_wordWrap, [this](bool on) {
        editObject(QStringLiteral("wrap"), QStringLiteral("Перенос"),
                   [&](ReportObject& o) { o.wordWrap = on; });
    });
    onCheck(m_canGrow, [this](bool on) {
        editObject(QStringLiteral("grow"), QStringLiteral("Растягивание"),
                   [&](ReportObject& o) { o.canGrow = on; });
    });
    onCheck(m_stretch, [this](bool on) {
        editObject(QStringLiteral("stretch"), QStringLiteral("До низа бэнда"),
                   [&](ReportObject& o) { o.stretch = on; });
    });

    // Font.
    // The family as typed or picked: the template may name a font this computer lacks.
    onComboText(m_fontFamily, [this](const QString& family) {
        editObject(QStringLiteral("family"), QStringLiteral("Шрифт"),
                   [&](ReportObject& o) { o.font.family = family; });
    });
    onSpin(m_fontSize, [this](double size) {
        editObject(QStringLiteral("size"), QStringLiteral("Размер шрифта"),
                   [&](ReportObject& o) { o.font.pointSize = size; });
    });
    onCheck(m_bold, [this](bool on) {
        editObject(QStringLiteral("bold"), QStringLiteral("Жирный"),
                   [&](ReportObject& o) { o.font.bold = on; });
    });
    onCheck(m_italic, [this](bool on) {
        editObject(QStringLiteral("italic"), QStringLiteral("Курсив"),
                   [&](ReportObject& o) { o.font.italic = on; });
    });
    onCheck(m_underline, [this](bool on) {
        editObject(QStringLiteral("underline"), QStringLiteral("Подчеркивание"),
                   [&](ReportObject& o) { o.font.underline = on; });
    });
    onColor(m_fontColor, [this](const QColor& color) {
        editObject(QStringLiteral("fontColor"), QStringLiteral("Цвет шрифта"),
                   [&](ReportObject& o) { o.font.color = color; });
    });

    // Frame and fill.
    const std::pair<QCheckBox*, bool FrameSpec::*> sides[] = {
        {m_frameLeft, &FrameSpec::left},
        {m_frameTop, &FrameSpec::top},
        {m_frameRight, &FrameSpec::right},
        {m_frameBottom, &FrameSpec::bottom},
    };
    for (const auto& [box, side] : sides) {
        onCheck(box, [this, side](bool on) {
            editObject(QStringLiteral("frame"), QStringLiteral("Рамка"),
                       [&](ReportObject& o) { o.frame.*side = on; });
        });
    }
    onSpin(m_frameWidth, [this](double width) {
        editObject(QStringLiteral("frameWidth"), QStringLiteral("Толщина рамки"),
                   [&](ReportObject& o) { o.frame.widthMm = width; });
    });
    onColor(m_frameColor, [this](const QColor& color) {
        editObject(QStringLiteral("frameColor"), QStringLiteral("Цвет рамки"),
                   [&](ReportObject& o) { o.frame.color = color; });
    });
    onCheck(m_fillEnabled, [this](bool on) {
        editObject(QStringLiteral("fill"), QStringLiteral("Заливка"), [&](ReportObject& o) {
            o.fill =
                on ? (m_fillColor->color().isValid() ? m_fillColor->color() : QColor(Qt::white))
                   : QColor();
        });
    });
    onColor(m_fillColor, [this](const QColor& color) {
        editObject(QStringLiteral("fill"), QStringLiteral("Заливка"),
                   [&](ReportObject& o) { o.fill = color; });
    });

    // Line.
    onSpin(m_lineWidth, [this](double width) {
        editObject(QStringLiteral("lineWidth"), QStringLiteral("Толщина линии"),
                   [&](ReportObject& o) { o.lineWidthMm = width; });
    });
    onColor(m_lineColor, [this](const QColor& color) {
        editObject(QStringLiteral("lineColor"), QStringLiteral("Цвет линии"),
                   [&](ReportObject& o) { o.lineColor = color; });
    });

    // Picture.
    connect(m_loadPicture, &QPushButton::clicked, this, &PropertyPanel::loadPicture);
    connect(m_clearPicture, &QPushButton::clicked, this, [this] {
        editObject(QStringLiteral("picture"), QStringLiteral("Очистить рисунок"),
                   [](ReportObject& o) { o.picture = QImage(); });
    });

    // Chart and cross-tab data.
    onLine(m_category, [this](const QString& text) {
        editObject(QStringLiteral("category"), QStringLiteral("Категории"),
                   [&](ReportObject& o) { o.categoryExpression = text; });
    });
    onLine(m_column, [this](const QString& text) {
        editObject(QStringLiteral("column"), QStringLiteral("Столбцы"),
                   [&](ReportObject& o) { o.columnExpression = text; });
    });
    onLine(m_value, [this](const QString& text) {
        editObject(QStringLiteral("value"), QStringLiteral("Значение"),
                   [&](ReportObject& o) { o.valueExpression = text; });
    });
    connect(m_aggregate, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_updating && index >= 0)
            editObject(QStringLiteral("aggregate"), QStringLiteral("Функция"),
                       [&](ReportObject& o) { o.aggregate = kAggregates[index]; });
    });

    // Band.
    onLine(m_bandName, [this](const QString& text) {
        editBand(QStringLiteral("name"), QStringLiteral("Имя бэнда"),
                 [&](Band& b) { b.name = text; });
    });
    onSpin(m_bandHeight, [this](double height) {
        editBand(QStringLiteral("height"), QStringLiteral("Высота бэнда"),
                 [&](Band& b) { b.heightMm = height; });
    });
    onComboText(m_bandDataSet, [this](const QString& text) {
        editBand(QStringLiteral("dataSet"), QStringLiteral("Набор данных"),
                 [&](Band& b) { b.dataSet = text; });
    });
    onLine(m_bandCondition, [this](const QString& text) {
        editBand(QStringLiteral("condition"), QStringLiteral("Условие группы"),
                 [&](Band& b) { b.condition = text; });
    });
    connect(m_bandRepeat, &QCheckBox::toggled, this, [this](bool repeat) {
        if (!m_updating)
            editBand(QStringLiteral("repeat"), QStringLiteral("Повтор заголовка группы"),
                     [&](Band& b) { b.repeatOnNewPage = repeat; });
    });

    // Page.
    const std::pair<QDoubleSpinBox*, double PageSettings::*> pageFields[] = {
        {m_pageWidth, &PageSettings::widthMm},   {m_pageHeight, &PageSettings::heightMm},
        {m_marginLeft, &PageSettings::leftMm},   {m_marginTop, &PageSettings::topMm},
        {m_marginRight, &PageSettings::rightMm}, {m_marginBottom, &PageSettings::bottomMm},
    };
    for (const auto& [spin, field] : pageFields) {
        onSpin(spin, [this, spin, field](double value) {
            editPage(spin->objectName(), [&](PageSettings& page) { page.*field = value; });
        });
    }
    onCheck(m_landscape, [this](bool on) {
        editPage(QStringLiteral("landscape"), [&](PageSettings& page) { page.landscape = on; });
    });
}

void PropertyPanel::applyFromField(QWidget* field, const std::function<void()>& apply)
{
    if (m_updating || !m_document)
        return;
    const QScopedValueRollback<QWidget*> editing(m_editingField, field);
    apply();
}

void PropertyPanel::finishField()
{
    m_geometryRef = {};
    if (!m_document)
        return;
    m_document->closeStep();
    // Show what the document made of the typing (a position kept inside its band).
    refresh();
}

bool PropertyPanel::eventFilter(QObject* watched, QEvent* event)
{
    // A context menu opening over the field does not end the typing.
    if (watched == m_text && event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
        finishField();
    return QWidget::eventFilter(watched, event);
}

QString PropertyPanel::mergeKey(const QString& key) const
{
    return m_editingField ? key : QString();
}

ObjectRef PropertyPanel::currentObject() const
{
    const auto& selected = m_canvas->selectedObjects();
    return selected.empty() ? ObjectRef{} : selected.front();
}

void PropertyPanel::editObject(const QString& field, const QString& text,
                               const std::function<void(ReportObject&)>& change)
{
    const ObjectRef ref = currentObject();
    const ReportObject* current = m_document ? m_document->object(ref) : nullptr;
    if (!current)
        return;
    ReportObject changedObject = *current;
    change(changedObject);
    m_document->setObject(
        ref, changedObject, QStringLiteral("%1: %2").arg(current->name, text),
        mergeKey(QStringLiteral("object/%1/%2/%3").arg(field).arg(ref.band).arg(ref.object)));
}

void PropertyPanel::editBand(const QString& field, const QString& text,
                             const std::function<void(Band&)>& change)
{
    const int index = m_canvas->currentBand();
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
    PageSettings page = m_document->reportTemplate().page;
    change(page);
    m_document->setPage(page, mergeKey(QStringLiteral("page/%1").arg(field)));
}

void PropertyPanel::loadPicture()
{
    const ObjectRef ref = currentObject();
    const ReportObject* current = m_document->object(ref);
    if (!current || current->kind != ObjectKind::Picture)
        return;
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Загрузить рисунок"), QString(),
        QStringLiteral("Рисунки (*.png *.jpg *.jpeg *.bmp *.gif);;Все файлы (*)"));
    if (path.isEmpty())
        return;
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull()) {
        if (reportError)
            reportError(QStringLiteral("Не удалось загрузить рисунок из файла \"%1\": %2")
                            .arg(path, reader.errorString()));
        return;
    }
    editObject(QStringLiteral("picture"), QStringLiteral("Рисунок"),
               [&](ReportObject& o) { o.picture = image; });
}

void PropertyPanel::refresh()
{
    if (!m_document)
        return;
    const QScopedValueRollback<bool> updating(m_updating, true);
    const ObjectRef ref = currentObject();
    const ReportObject* object = m_document->object(ref);
    const Band* band = object ? nullptr : m_document->band(m_canvas->currentBand());

    const auto is = [object](std::initializer_list<ObjectKind> kinds) {
        return object && std::find(kinds.begin(), kinds.end(), object->kind) != kinds.end();
    };
    using enum ObjectKind;
    const std::pair<QGroupBox*, bool> groups[] = {
        {m_objectGroup, object != nullptr},
        {m_textGroup, is({Text})},
        {m_fontGroup, is({Text})},
        {m_frameGroup, is({Text, Rect, Picture, Chart, CrossTab})},
        {m_lineGroup, is({Line})},
        {m_pictureGroup, is({Picture})},
        {m_dataGroup, is({Chart, CrossTab})},
        {m_bandGroup, band != nullptr},
        {m_pageGroup, !object && !band},
    };
    // Each group is shown or hidden once: hiding the group of the field being typed into,
    // even for a moment, would take the keyboard focus from it.
    for (const auto& [group, visible] : groups)
        group->setVisible(visible);

    if (object) {
        m_title->setText(QStringLiteral("%1: %2").arg(objectKindTitle(object->kind), object->name));
        showObject(*object);
    } else if (band) {
        m_title->setText(QStringLiteral("%1: %2").arg(bandKindTitle(band->kind), band->name));
        showBand(*band);
    } else {
        m_title->setText(QStringLiteral("Страница"));
        showPage(m_document->reportTemplate().page);
    }
}

void PropertyPanel::showObject(const ReportObject& object)
{
    const ObjectKind kind = object.kind;

    setText(m_editingField, m_name, object.name);
    setValue(m_editingField, m_x, object.rectMm.x());
    setValue(m_editingField, m_y, object.rectMm.y());
    setValue(m_editingField, m_width, object.rectMm.width());
    setValue(m_editingField, m_height, object.rectMm.height());

    if (m_text != m_editingField && m_text->toPlainText() != object.text) {
        const QSignalBlocker blocker(m_text);
        m_text->setPlainText(object.text);
    }
    setComboText(m_editingField, m_displayFormat, object.displayFormat);
    setIndex(m_alignH, indexOf(kHorizontal, object.alignment & Qt::AlignHorizontal_Mask, 0));
    setIndex(m_alignV, indexOf(kVertical, object.alignment & Qt::AlignVertical_Mask, 1));
    setChecked(m_wordWrap, object.wordWrap);
    setChecked(m_canGrow, object.canGrow);
    setChecked(m_stretch, object.stretch);

    if (m_fontFamily != m_editingField && m_fontFamily->currentText() != object.font.family) {
        const QSignalBlocker blocker(m_fontFamily);
        m_fontFamily->setCurrentFont(QFont(object.font.family));
        // A family this computer lacks is still shown as the template names it.
        m_fontFamily->setEditText(object.font.family);
    }
    setValue(m_editingField, m_fontSize, object.font.pointSize);
    setChecked(m_bold, object.font.bold);
    setChecked(m_italic, object.font.italic);
    setChecked(m_underline, object.font.underline);
    m_fontColor->setColor(object.font.color);

    setChecked(m_frameLeft, object.frame.left);
    setChecked(m_frameTop, object.frame.top);
    setChecked(m_frameRight, object.frame.right);
    setChecked(m_frameBottom, object.frame.bottom);
    setValue(m_editingField, m_frameWidth, object.frame.widthMm);
    m_frameColor->setColor(object.frame.color);
    setChecked(m_fillEnabled, object.fill.isValid());
    m_fillColor->setColor(object.fill);
    m_fillColor->setEnabled(object.fill.isValid());

    setValue(m_editingField, m_lineWidth, object.lineWidthMm);
    m_lineColor->setColor(object.lineColor);
    m_clearPicture->setEnabled(!object.picture.isNull());

    setText(m_editingField, m_category, object.categoryExpression);
    setText(m_editingField, m_column, object.columnExpression);
    setText(m_editingField, m_value, object.valueExpression);
    m_columnLabel->setVisible(kind == ObjectKind::CrossTab);
    m_column->setVisible(kind == ObjectKind::CrossTab);
    setIndex(m_aggregate, indexOf(kAggregates, object.aggregate, 0));
}

void PropertyPanel::showBand(const Band& band)
{
    setText(m_editingField, m_bandName, band.name);
    setValue(m_editingField, m_bandHeight, band.heightMm);
    setComboText(m_editingField, m_bandDataSet, band.dataSet);
    setText(m_editingField, m_bandCondition, band.condition);
    setChecked(m_bandRepeat, band.repeatOnNewPage);
    const bool data = band.kind == BandKind::MasterData;
    const bool group = band.kind == BandKind::GroupHeader;
    m_bandDataSetLabel->setVisible(data);
    m_bandDataSet->setVisible(data);
    m_bandConditionLabel->setVisible(group);
    m_bandCondition->setVisible(group);
    m_bandRepeat->setVisible(group);
}

void PropertyPanel::showPage(const PageSettings& page)
{
    setValue(m_editingField, m_pageWidth, page.widthMm);
    setValue(m_editingField, m_pageHeight, page.heightMm);
    setChecked(m_landscape, page.landscape);
    setValue(m_editingField, m_marginLeft, page.leftMm);
    setValue(m_editingField, m_marginTop, page.topMm);
    setValue(m_editingField, m_marginRight, page.rightMm);
    setValue(m_editingField, m_marginBottom, page.bottomMm);
}

} // namespace report::designer
