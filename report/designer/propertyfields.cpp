/*
 * Builds the small widgets of the property panel and carries values between them and the document
 * in both directions. Towards the screen, the show functions fill a widget with its signals
 * blocked, so that displaying a value is not taken for an edit. Towards the document, the on...
 * functions of the group base connect a widget to a handler and drop changes that arrive while the
 * panel is updating. Typed fields go through the panel's applyFromField(), which marks them as
 * being edited, and report the end of the typing to finishField(). Check boxes, lists and colour
 * buttons call their handler directly, as one action is a complete edit.
 */
#include "propertyfields.h"

#include "propertypanel.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QImageReader>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>

namespace report::designer {

ColorButton::ColorButton(QWidget* parent) : QToolButton(parent)
{
    setColor(Qt::black);
    connect(this, &QToolButton::clicked, this, [this] {
        const QColor picked = QColorDialog::getColor(m_color, this, QStringLiteral("Цвет"),
                                                     QColorDialog::ShowAlphaChannel);
        // A cancelled dialog returns an invalid colour. Picking the same colour again is not
        // reported, so it makes no edit.
        if (picked.isValid() && picked != m_color) {
            // setColor() emits nothing itself, so the panel can call it to show a value; only a
            // pick by the user emits colorPicked().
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
    // An outline drawn with a one-pixel pen reaches one pixel beyond the rectangle's size, so 24
    // by 14 shrinks to 23 by 13 to keep the right and bottom edges on the swatch.
    painter.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
    setIcon(swatch);
    setToolTip(color.isValid() ? color.name(QColor::HexArgb) : QString());
}

QDoubleSpinBox* makeSpin(const QString& name, double minimum, double maximum, int decimals,
                         const QString& suffix)
{
    auto* spin = new QDoubleSpinBox;
    spin->setObjectName(name);
    spin->setRange(minimum, maximum);
    spin->setDecimals(decimals);
    spin->setSuffix(suffix);
    return spin;
}

QCheckBox* makeCheck(const QString& name, const QString& caption)
{
    return named(new QCheckBox(caption), name);
}

void showValue(const QWidget* skip, QDoubleSpinBox* spin, double value)
{
    if (spin == skip)
        return;
    const QSignalBlocker blocker(spin);
    spin->setValue(value);
}

// Takes no skip widget: a check box has no half-typed state that a refresh could spoil.
void showChecked(QCheckBox* box, bool checked)
{
    const QSignalBlocker blocker(box);
    box->setChecked(checked);
}

void showText(const QWidget* skip, QLineEdit* edit, const QString& text)
{
    // Equal text is not set again, because setText() moves the cursor to the end and drops the
    // selection and the undo history.
    if (edit == skip || edit->text() == text)
        return;
    const QSignalBlocker blocker(edit);
    edit->setText(text);
}

void showIndex(QComboBox* combo, int index)
{
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(index);
}

void showComboText(const QWidget* skip, QComboBox* combo, const QString& text)
{
    if (combo == skip || combo->currentText() == text)
        return;
    const QSignalBlocker blocker(combo);
    combo->setCurrentText(text);
}

QImage askForPicture(QWidget* parent, const QString& caption,
                     const std::function<void(const QString&)>& reportError)
{
    const QString path = QFileDialog::getOpenFileName(
        parent, caption, QString(),
        QStringLiteral("Рисунки (*.png *.jpg *.jpeg *.bmp *.gif);;Все файлы (*)"));
    if (path.isEmpty())
        return {};
    // A reader is used instead of loading the image directly because it can say why the file
    // failed.
    QImageReader reader(path);
    const QImage image = reader.read();
    // reportError must hold a function here, as it is called without a check.
    if (image.isNull())
        reportError(QStringLiteral("Не удалось загрузить рисунок из файла \"%1\": %2")
                        .arg(path, reader.errorString()));
    return image;
}

// The group box is created without a parent; the panel's layout adopts it when the group is added.
PropertyGroup::PropertyGroup(const QString& title, PropertyPanel* panel)
    : QGroupBox(title), m_panel(panel)
{
}

void PropertyGroup::onSpin(QDoubleSpinBox* spin, std::function<void(double)> handler)
{
    // valueChanged also fires for values set by code, so applyFromField() has to tell those from
    // the user's changes.
    connect(spin, &QDoubleSpinBox::valueChanged, this,
            [this, spin, handler = std::move(handler)](double value) {
                m_panel->applyFromField(spin, [&] { handler(value); });
            });
    // Comes on Enter and on loss of focus, and ends the run of changes that belong to one typing.
    connect(spin, &QAbstractSpinBox::editingFinished, m_panel, &PropertyPanel::finishField);
}

void PropertyGroup::onCheck(QCheckBox* box, std::function<void(bool)> handler)
{
    // The handler runs without an editing field set, so PropertyPanel::mergeKey() yields an empty
    // key for edits made in it.
    connect(box, &QCheckBox::toggled, this, [this, handler = std::move(handler)](bool on) {
        if (!m_panel->isUpdating())
            handler(on);
    });
}

void PropertyGroup::onLine(QLineEdit* edit, std::function<void(const QString&)> handler)
{
    // textEdited, unlike textChanged, stays silent when code calls setText().
    connect(edit, &QLineEdit::textEdited, this,
            [this, edit, handler = std::move(handler)](const QString& text) {
                m_panel->applyFromField(edit, [&] { handler(text); });
            });
    connect(edit, &QLineEdit::editingFinished, m_panel, &PropertyPanel::finishField);
}

void PropertyGroup::onComboText(QComboBox* combo, std::function<void(const QString&)> handler)
{
    connect(combo, &QComboBox::currentTextChanged, this,
            [this, combo, handler = std::move(handler)](const QString& text) {
                m_panel->applyFromField(combo, [&] { handler(text); });
            });
    // The combo box must already be editable when it is passed in: otherwise lineEdit() is null
    // and the end of the typing is never noticed.
    connect(combo->lineEdit(), &QLineEdit::editingFinished, m_panel, &PropertyPanel::finishField);
}

void PropertyGroup::onIndex(QComboBox* combo, std::function<void(int)> handler)
{
    // The index can be -1 when the list loses its selection, and it is passed on as it is.
    connect(combo, &QComboBox::currentIndexChanged, this,
            [this, handler = std::move(handler)](int index) {
                if (!m_panel->isUpdating())
                    handler(index);
            });
}

void PropertyGroup::onColor(ColorButton* button, std::function<void(const QColor&)> handler)
{
    connect(button, &ColorButton::colorPicked, this,
            [this, handler = std::move(handler)](const QColor& color) {
                if (!m_panel->isUpdating())
                    handler(color);
            });
}

QWidget* PropertyGroup::editingField() const
{
    return m_panel->editingField();
}

} // namespace report::designer
