#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <array>
#include <span>
#include <utility>

// How a kind of object reads and writes its own attributes and child elements in the
// template file (report/TEMPLATE-FORMAT.md); templatefile.cpp does the document around them.
namespace report {

// The object element being read. A value that does not read throws TemplateError naming
// the file and the line.
class ElementReader
{
public:
    virtual bool has(const QString& name) const = 0;
    virtual QString text(const QString& name, const QString& fallback = {}) const = 0;
    virtual double number(const QString& name, double fallback, bool nonNegative = false) const = 0;
    virtual bool flag(const QString& name, bool fallback) const = 0;
    virtual QColor color(const QString& name, const QColor& fallback) const = 0;
    // An expression, with or without surrounding brackets.
    virtual QString expression(const QString& name) const = 0;
    // The index of the attribute's value among names; refused as "what \"value\"" when it is
    // none of them.
    virtual std::size_t choice(const QString& name, std::span<const char* const> names,
                               std::size_t fallback, const QString& what) const = 0;

    // The child element being read: its text with [expressions], and a base64 PNG picture.
    virtual QString expressionText() = 0;
    virtual QImage picture() = 0;

protected:
    ~ElementReader() = default;
};

// Attributes go out in the file's own order whatever order they are given in; child
// elements follow the common ones in the order given.
class ElementWriter
{
public:
    virtual void attribute(const QString& name, const QString& value) = 0;
    virtual void textElement(const QString& name, const QString& text) = 0;

protected:
    ~ElementWriter() = default;
};

// Values as the file spells them.
QString fileNumber(double value);
QString fileColor(const QColor& color);

// A value named in a table of (value, name) pairs.
template <typename T, std::size_t N> using NameTable = std::array<std::pair<T, const char*>, N>;

template <typename T, std::size_t N>
T readChoice(const ElementReader& reader, const QString& name, const NameTable<T, N>& table,
             T fallback, const QString& what)
{
    std::array<const char*, N> names;
    std::size_t fallbackIndex = 0;
    for (std::size_t i = 0; i < N; ++i) {
        names[i] = table[i].second;
        if (table[i].first == fallback)
            fallbackIndex = i;
    }
    return table[reader.choice(name, names, fallbackIndex, what)].first;
}

template <typename T, std::size_t N> QString nameOf(const NameTable<T, N>& table, T value)
{
    for (const auto& [v, name] : table)
        if (v == value)
            return QString::fromLatin1(name);
    return QString::fromLatin1(table.front().second);
}

// A line's width and colour go together: both are written when either is not the default,
// or always.
void writePen(ElementWriter& writer, double widthMm, const QColor& color, bool always);

} // namespace report
