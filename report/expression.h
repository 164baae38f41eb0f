#pragma once

#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

// The expression language of template texts: [DataSet."Column"], [Variable],
// built-ins such as [Page#], aggregates such as [SUM(Orders."Amount")],
// numbers, 'strings' and + - * / with parentheses.
namespace report::expr {

// Brackets, parentheses and function calls may nest this deep; a deeper expression is
// refused, so that neither parsing nor evaluation can run out of stack.
inline constexpr int kMaxNesting = 64;

struct Node
{
    enum class Kind { Literal, Field, Name, Negate, Binary, Call };
    Kind kind = Kind::Literal;
    QVariant value;  // Literal
    QString dataSet; // Field
    QString name;    // Field: the column; Name: the variable; Call: the function
    // Binary: a chain of any length, args[0] ops[0] args[1] ops[1] ... evaluated from the
    // left; ops holds one of + - * / per operator, and all of one precedence.
    QString ops;
    std::vector<Node> args;
};

// Why an expression could not be read.
struct ExpressionError
{
    enum class Kind { Syntax, TooDeep };
    Kind kind = Kind::Syntax;
    QString message; // for the user, e.g. "ожидается \")\""
};

struct ParseResult
{
    std::optional<Node> node;
    std::optional<ExpressionError> error; // set exactly when node is empty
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
// The fault of the first [expression] of a text that nests deeper than kMaxNesting, or
// an empty string. Such an expression prints as it stands; a template that holds one is
// refused when it is read.
QString nestingFault(const QString& text);

bool isNumeric(const QVariant& value);
// The number a value holds or spells; nullopt when it is neither.
std::optional<double> toNumber(const QVariant& value);

// Display formats of a number of seconds: "hh:mm:ss", or "N сут. hh:mm:ss" from one day
// on; and "hh:mm:ss" with the hours counted on past a day.
inline const QString kDurationFormat = QStringLiteral("duration");
inline const QString kHoursFormat = QStringLiteral("[h]:mm:ss");

// Renders a value with a display format: "%d", "%5.2f", "%g", "%e", "%2.2n" (grouped
// thousands), "%s" for numbers; kDurationFormat or kHoursFormat for seconds; a
// QDate/QTime/QDateTime pattern such as "dd.MM.yyyy" for dates; an empty format renders
// the value as is.
QString formatValue(const QVariant& value, const QString& displayFormat = {});

} // namespace report::expr
