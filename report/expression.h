#pragma once

#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

// The expression language of template texts: [DBDataset."Column"], [Variable],
// built-ins such as [Page#], aggregates such as [SUM(DBDataset."SernumKT")],
// numbers, 'strings' and + - * / with parentheses.
namespace report::expr {

struct Node
{
    enum class Kind { Literal, Field, Name, Negate, Binary, Call };
    Kind kind = Kind::Literal;
    QVariant value;  // Literal
    QString dataSet; // Field
    QString name;    // Field: the column; Name: the variable; Call: the function
    QChar op;        // Binary: + - * /
    std::vector<Node> args;
};

struct ParseResult
{
    std::optional<Node> node;
    QString error; // set when node is empty
};

ParseResult parse(const QString& text);

// Answers what an expression reads while it is evaluated.
class Context
{
public:
    virtual ~Context() = default;
    virtual QVariant field(const QString& dataSet, const QString& column) const = 0;
    virtual QVariant name(const QString& name) const = 0;
    // Functions, aggregates among them; the context evaluates the arguments itself.
    virtual QVariant call(const QString& function, const std::vector<Node>& args) const = 0;
};

QVariant evaluate(const Node& node, const Context& context);

// A text split into literal parts and [expressions]; a bracket whose content is not a
// valid expression stays literal text.
struct Segment
{
    QString literal;
    std::optional<Node> expression;
};
std::vector<Segment> parseText(const QString& text);

bool isNumeric(const QVariant& value);
// The number a value holds or spells; nullopt when it is neither.
std::optional<double> toNumber(const QVariant& value);

// Renders a value with a display format: "%d", "%5.2f", "%g", "%e", "%2.2n" (grouped
// thousands), "%s" for numbers; a QDate/QTime/QDateTime pattern such as "dd.MM.yyyy"
// for dates; an empty format renders the value as is.
QString formatValue(const QVariant& value, const QString& displayFormat = {});

} // namespace report::expr
