#pragma once

#include <QColor>
#include <QGroupBox>
#include <QImage>
#include <QString>
#include <QToolButton>
#include <functional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;

// The parts the groups of the property panel are made of: a colour button, helpers that
// make and fill fields, and the group base that wires a field to an edit of the document.
namespace report::designer {

class PropertyPanel;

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

template <typename W> W* named(W* widget, const QString& name)
{
    widget->setObjectName(name);
    return widget;
}
QDoubleSpinBox* makeSpin(const QString& name, double minimum, double maximum, int decimals = 1,
                         const QString& suffix = QStringLiteral(" мм"));
QCheckBox* makeCheck(const QString& name, const QString& caption);

// The setters below fill a field without reporting it as an edit, and leave alone the
// field the user is typing into (skip).
void showValue(const QWidget* skip, QDoubleSpinBox* spin, double value);
void showChecked(QCheckBox* box, bool checked);
void showText(const QWidget* skip, QLineEdit* edit, const QString& text);
void showIndex(QComboBox* combo, int index);
void showComboText(const QWidget* skip, QComboBox* combo, const QString& text);

// Asks the user for a picture file and reads it. A cancelled choice gives a null image; so
// does a file that cannot be read, after telling reportError why.
QImage askForPicture(QWidget* parent, const QString& caption,
                     const std::function<void(const QString&)>& reportError);

template <typename T, size_t N> int indexOf(const T (&values)[N], T value, int fallback)
{
    for (size_t i = 0; i < N; ++i)
        if (values[i] == value)
            return int(i);
    return fallback;
}

// One group of the panel's fields. A change the user makes in a field reaches the handler
// (never a change refresh() makes); typing into a field merges into one step until the user
// leaves it or presses Enter.
class PropertyGroup : public QGroupBox
{
public:
    PropertyGroup(const QString& title, PropertyPanel* panel);

protected:
    void onSpin(QDoubleSpinBox* spin, std::function<void(double)> handler);
    void onCheck(QCheckBox* box, std::function<void(bool)> handler);
    void onLine(QLineEdit* edit, std::function<void(const QString&)> handler);
    void onComboText(QComboBox* combo, std::function<void(const QString&)> handler);
    void onIndex(QComboBox* combo, std::function<void(int)> handler);
    void onColor(ColorButton* button, std::function<void(const QColor&)> handler);
    // The field being typed into, which the group's show function leaves as it is.
    QWidget* editingField() const;

    PropertyPanel* m_panel;
};

} // namespace report::designer
