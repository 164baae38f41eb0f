#pragma once

#include "propertyfields.h"
#include "reporttemplate.h"
#include "templatedocument.h"

class QFontComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The groups of the property panel, one per kind of property. Each builds its fields,
// turns what the user does in them into edits, and shows the values of the selection.
namespace report::designer {

// The object's name, position and size.
class GeometryGroup : public PropertyGroup
{
public:
    explicit GeometryGroup(PropertyPanel* panel);
    void showValues(const ReportObject& object);
    // The typing into a position or size field ended.
    void finishTyping() { m_typingRef = {}; }

private:
    QLineEdit* m_name;
    QDoubleSpinBox* m_x;
    QDoubleSpinBox* m_y;
    QDoubleSpinBox* m_width;
    QDoubleSpinBox* m_height;
    // The rectangle as it was when the typing into a position or size field began.
    ObjectRef m_typingRef;
    QRectF m_typingStart;
};

// A text object's text, display format, alignment and growth.
class TextGroup : public PropertyGroup
{
public:
    explicit TextGroup(PropertyPanel* panel);
    void showValues(const ReportObject& object);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPlainTextEdit* m_text;
    QComboBox* m_displayFormat;
    QComboBox* m_alignH;
    QComboBox* m_alignV;
    QCheckBox* m_wordWrap;
    QCheckBox* m_canGrow;
    QCheckBox* m_stretch;
};

class FontGroup : public PropertyGroup
{
public:
    explicit FontGroup(PropertyPanel* panel);
    void showValues(const ReportObject& object);

private:
    QFontComboBox* m_family;
    QDoubleSpinBox* m_size;
    QCheckBox* m_bold;
    QCheckBox* m_italic;
    QCheckBox* m_underline;
    ColorButton* m_color;
};

class FrameGroup : public PropertyGroup
{
public:
    explicit FrameGroup(PropertyPanel* panel);
    void showValues(const ReportObject& object);

private:
    QCheckBox* m_left;
    QCheckBox* m_top;
    QCheckBox* m_right;
    QCheckBox* m_bottom;
    QDoubleSpinBox* m_width;
    ColorButton* m_color;
    QCheckBox* m_fillEnabled;
    ColorButton* m_fillColor;
};

class LineGroup : public PropertyGroup
{
public:
    explicit LineGroup(PropertyPanel* panel);
    void showValues(const ReportObject& object);

private:
    QDoubleSpinBox* m_width;
    ColorButton* m_color;
};

class PictureGroup : public PropertyGroup
{
public:
    explicit PictureGroup(PropertyPanel* panel);
    void showValues(const ReportObject& object);
    // Asks for a picture file for the selected picture object.
    void loadPicture();

private:
    QPushButton* m_load;
    QPushButton* m_clear;
};

// What a chart or cross-tab counts: its rows, columns, value and function.
class ChartDataGroup : public PropertyGroup
{
public:
    explicit ChartDataGroup(PropertyPanel* panel);
    void showValues(const ReportObject& object);

private:
    // An edit of what the selected chart or cross-tab counts.
    void editTabulation(const QString& field, const QString& text,
                        const std::function<void(Tabulation&)>& change);

    QLineEdit* m_category;
    QLabel* m_columnLabel;
    QLineEdit* m_column;
    QLineEdit* m_value;
    QComboBox* m_aggregate;
};

// The data set and the columns a map reads.
class MapDataGroup : public PropertyGroup
{
public:
    explicit MapDataGroup(PropertyPanel* panel);
    void showValues(const ReportObject& object);

private:
    std::vector<std::pair<QString MapFields::*, QLineEdit*>> m_fields;
};

class BandGroup : public PropertyGroup
{
public:
    // dataSetNames: what the data band's data set list offers.
    BandGroup(PropertyPanel* panel, const QStringList& dataSetNames);
    void showValues(const Band& band);

private:
    QLineEdit* m_name;
    QCheckBox* m_repeat;
    QDoubleSpinBox* m_height;
    QLabel* m_dataSetLabel;
    QComboBox* m_dataSet;
    QLabel* m_conditionLabel;
    QLineEdit* m_condition;
};

class PageGroup : public PropertyGroup
{
public:
    explicit PageGroup(PropertyPanel* panel);
    void showValues(const PageSettings& page);

private:
    QDoubleSpinBox* m_width;
    QDoubleSpinBox* m_height;
    QCheckBox* m_landscape;
    QDoubleSpinBox* m_marginLeft;
    QDoubleSpinBox* m_marginTop;
    QDoubleSpinBox* m_marginRight;
    QDoubleSpinBox* m_marginBottom;
};

} // namespace report::designer
