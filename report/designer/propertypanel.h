#pragma once

#include "templatedocument.h"

#include <QColor>
#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace report::designer {

class DesignerCanvas;

// A button showing a colour; a click picks another one.
class ColorButton : public QToolButton
{
    Q_OBJECT
public:
    explicit ColorButton(QWidget* parent = nullptr);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);

signals:
    void colorPicked(const QColor& color);

private:
    QColor m_color;
};

// The properties of the selection: the selected object's text, font, alignment, frame,
// fill, format and geometry; the selected band's height, data set and group condition;
// the page when nothing is selected. Every click is one edit of the document; what the user
// types into a field is applied keystroke by keystroke and becomes one edit when the user
// leaves the field or presses Enter.
class PropertyPanel : public QWidget
{
    Q_OBJECT
public:
    // dataSetNames: what the data band's data set list offers.
    PropertyPanel(TemplateDocument* document, DesignerCanvas* canvas,
                  const QStringList& dataSetNames, QWidget* parent = nullptr);

    // Shows the values of the current selection.
    void refresh();
    // Asks for a picture file for the selected picture object.
    void loadPicture();

    // Reports a failure to the user; the window supplies it.
    std::function<void(const QString&)> reportError;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildUi(const QStringList& dataSetNames);
    void connectEditors();
    // Applies a change the user made in the field; the field keeps what the user typed.
    void applyFromField(QWidget* field, const std::function<void()>& apply);
    // The user left the field or pressed Enter in it.
    void finishField();
    // Typing into a field merges into one step; a click is a step of its own.
    QString mergeKey(const QString& key) const;
    ObjectRef currentObject() const;
    void editObject(const QString& field, const QString& text,
                    const std::function<void(ReportObject&)>& change);
    void editBand(const QString& field, const QString& text,
                  const std::function<void(Band&)>& change);
    void editPage(const QString& field, const std::function<void(PageSettings&)>& change);
    void showObject(const ReportObject& object);
    void showBand(const Band& band);
    void showPage(const PageSettings& page);

    // The window drops the document before its widgets, and a field that loses the focus
    // then must not reach it.
    QPointer<TemplateDocument> m_document;
    DesignerCanvas* m_canvas;
    // The field whose change is being applied: refresh() leaves it as the user typed it.
    QWidget* m_editingField = nullptr;
    // The rectangle as it was when the typing into a position or size field began.
    ObjectRef m_geometryRef;
    QRectF m_geometryStart;

    QLabel* m_title = nullptr;
    QGroupBox* m_objectGroup = nullptr;
    QLineEdit* m_name = nullptr;
    QDoubleSpinBox* m_x = nullptr;
    QDoubleSpinBox* m_y = nullptr;
    QDoubleSpinBox* m_width = nullptr;
    QDoubleSpinBox* m_height = nullptr;

    QGroupBox* m_textGroup = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QComboBox* m_displayFormat = nullptr;
    QComboBox* m_alignH = nullptr;
    QComboBox* m_alignV = nullptr;
    QCheckBox* m_wordWrap = nullptr;
    QCheckBox* m_canGrow = nullptr;
    QCheckBox* m_stretch = nullptr;

    QGroupBox* m_fontGroup = nullptr;
    QFontComboBox* m_fontFamily = nullptr;
    QDoubleSpinBox* m_fontSize = nullptr;
    QCheckBox* m_bold = nullptr;
    QCheckBox* m_italic = nullptr;
    QCheckBox* m_underline = nullptr;
    ColorButton* m_fontColor = nullptr;

    QGroupBox* m_frameGroup = nullptr;
    QCheckBox* m_frameLeft = nullptr;
    QCheckBox* m_frameTop = nullptr;
    QCheckBox* m_frameRight = nullptr;
    QCheckBox* m_frameBottom = nullptr;
    QDoubleSpinBox* m_frameWidth = nullptr;
    ColorButton* m_frameColor = nullptr;
    QCheckBox* m_fillEnabled = nullptr;
    ColorButton* m_fillColor = nullptr;

    QGroupBox* m_lineGroup = nullptr;
    QDoubleSpinBox* m_lineWidth = nullptr;
    ColorButton* m_lineColor = nullptr;

    QGroupBox* m_pictureGroup = nullptr;
    QPushButton* m_loadPicture = nullptr;
    QPushButton* m_clearPicture = nullptr;

    QGroupBox* m_dataGroup = nullptr;
    QLineEdit* m_category = nullptr;
    QLabel* m_columnLabel = nullptr;
    QLineEdit* m_column = nullptr;
    QLineEdit* m_value = nullptr;
    QComboBox* m_aggregate = nullptr;

    QGroupBox* m_bandGroup = nullptr;
    QLineEdit* m_bandName = nullptr;
    QCheckBox* m_bandRepeat = nullptr;
    QDoubleSpinBox* m_bandHeight = nullptr;
    QLabel* m_bandDataSetLabel = nullptr;
    QComboBox* m_bandDataSet = nullptr;
    QLabel* m_bandConditionLabel = nullptr;
    QLineEdit* m_bandCondition = nullptr;

    QGroupBox* m_pageGroup = nullptr;
    QDoubleSpinBox* m_pageWidth = nullptr;
    QDoubleSpinBox* m_pageHeight = nullptr;
    QCheckBox* m_landscape = nullptr;
    QDoubleSpinBox* m_marginLeft = nullptr;
    QDoubleSpinBox* m_marginTop = nullptr;
    QDoubleSpinBox* m_marginRight = nullptr;
    QDoubleSpinBox* m_marginBottom = nullptr;

    bool m_updating = false;
};

} // namespace report::designer
