/*
 * Turns report texts with bracketed expressions into segments, evaluates the parsed expressions
 * and formats values for display. splitText finds each bracketed piece and hands it to parse,
 * whose recursive-descent Parser yields either a Node tree or an error. evaluate walks such a
 * tree, asking the Context for fields, names and function calls, and combines operands through
 * arithmetic. The conversions toNumber and formatValue are shared by evaluation and display, so a
 * change in them affects both calculated results and printed text.
 */
#include "expression.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>
#include <cmath>
#include <limits>

namespace report::expr {

namespace {

// text holds the characters of the token, without the quotes for a String; number is set for
// Number tokens only. A default token is End.
struct Token
{
    enum class Type { End, Number, String, Ident, Op };
    Type type = Type::End;
    QString text;
    QVariant number;
};

// Letters of any script count. advance tests for a decimal digit first, so an identifier can
// contain one but not start with one.
bool isIdentChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('#');
}

// Works with one token of lookahead: each grammar method starts with m_token on the first token of
// its construct and leaves it on the first token after it. Precedence follows from the call chain:
// expression calls term, term calls unary, unary calls primary.
class Parser
{
public:
    explicit Parser(const QString& text) : m_text(text) {}

    // The parser unwinds with an ExpressionError from any depth; it is caught here only.
    ParseResult run()
    {
        ParseResult result;
        try {
            // Loads the first token, which the grammar methods expect to find in m_token.
            advance();
            Node node = expression();
            // A complete expression must use up the text: "1 2" parses as 1 and is then rejected
            // because of the 2.
            if (m_token.type != Token::Type::End)
                fail(QStringLiteral("лишний текст \"%1\"").arg(m_token.text));
            result.node = std::move(node);
        } catch (const ExpressionError& error) {
            result.error = error;
        }
        return result;
    }

private:
    // One level of brackets, parentheses or a function call's arguments.
    class Nesting
    {
    public:
        explicit Nesting(Parser& parser) : m_parser(parser)
        {
            // The limit bounds the recursion through primary and reference, so deeply nested input
            // ends in an error and not in an exhausted stack. If this throws, the destructor does
            // not run and the level stays counted, which has no effect because the error ends the
            // parse.
            if (++m_parser.m_depth > kMaxNesting)
                throw ExpressionError{
                    ExpressionError::Kind::TooDeep,
                    QStringLiteral("выражение вложено глубже %1 уровней").arg(kMaxNesting)};
        }
        ~Nesting() { --m_parser.m_depth; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

    private:
        Parser& m_parser;
    };

    void advance()
    {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace())
            ++m_pos;
        // The fresh token has type End, which is what stays when only spaces were left.
        m_token = Token();
        if (m_pos >= m_text.size())
            return;
        const QChar c = m_text[m_pos];
        if (c.isDigit()) {
            const int start = m_pos;
            // Takes every digit and dot in a row, so "1.2.3" becomes one token that fails the
            // conversion below instead of splitting into two numbers.
            while (m_pos < m_text.size() && (m_text[m_pos].isDigit() || m_text[m_pos] == '.'))
                ++m_pos;
            m_token.type = Token::Type::Number;
            m_token.text = m_text.mid(start, m_pos - start);
            bool ok = false;
            if (m_token.text.contains(QLatin1Char('.'))) {
                m_token.number = m_token.text.toDouble(&ok);
            } else {
                // Numbers without a dot are kept as 64-bit integers, so arithmetic on them is
                // exact. One that does not fit, such as 9223372036854775808, becomes a double.
                m_token.number = m_token.text.toLongLong(&ok);
                if (!ok)
                    m_token.number = m_token.text.toDouble(&ok);
            }
            if (!ok)
                fail(QStringLiteral("неверное число \"%1\"").arg(m_token.text));
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            // There are no escapes: the text runs to the next quote of the same kind, and the
            // other kind may stand inside it, as in "it's".
            const int close = m_text.indexOf(c, m_pos + 1);
            if (close < 0)
                fail(QStringLiteral("не закрыта кавычка"));
            m_token.type = Token::Type::String;
            m_token.text = m_text.mid(m_pos + 1, close - m_pos - 1);
            m_pos = close + 1;
        } else if (isIdentChar(c)) {
            const int start = m_pos;
            while (m_pos < m_text.size() && isIdentChar(m_text[m_pos]))
                ++m_pos;
            m_token.type = Token::Type::Ident;
            m_token.text = m_text.mid(start, m_pos - start);
        } else {
            // Any other character becomes an operator, even one the grammar does not know; the
            // parsing methods reject it where it does not fit.
            m_token.type = Token::Type::Op;
            m_token.text = QString(c);
            ++m_pos;
        }
    }

    // Being noreturn, it can end a branch of primary without a return value or a break.
    [[noreturn]] static void fail(const QString& message)
    {
        throw ExpressionError{ExpressionError::Kind::Syntax, message};
    }

    bool isOp(char op) const
    {
        return m_token.type == Token::Type::Op && m_token.text == QLatin1Char(op);
    }

    void expect(char op)
    {
        if (!isOp(op))
            fail(QStringLiteral("ожидается \"%1\"").arg(QLatin1Char(op)));
        advance();
    }

    Node expression()
    {
        return chain([this] { return term(); }, '+', '-');
    }

    Node term()
    {
        return chain([this] { return unary(); }, '*', '/');
    }

    // Operands joined by operators of one precedence, as one flat node: a sum of many
    // terms nests no deeper than a single term.
    template <typename Operand> Node chain(const Operand& operand, char op1, char op2)
    {
        Node first = operand();
        // A lone operand is returned unwrapped, so a Binary node has at least two arguments.
        if (!isOp(op1) && !isOp(op2))
            return first;
        Node node;
        node.kind = Node::Kind::Binary;
        node.args.push_back(std::move(first));
        while (isOp(op1) || isOp(op2)) {
            // ops stays one shorter than args: ops[i] stands between args[i] and args[i + 1].
            // "1-2+3" gives the arguments 1, 2, 3 and the operators "-+".
            node.ops += m_token.text[0];
            advance();
            node.args.push_back(operand());
        }
        return node;
    }

    Node unary()
    {
        // Signs are counted in a loop and not by recursion, so a long run of them adds no depth. A
        // plus is dropped; "---5" yields one Negate node and "----5" two.
        int negations = 0;
        while (isOp('-') || isOp('+')) {
            if (isOp('-'))
                ++negations;
            advance();
        }
        Node node = primary();
        // Negating three times is negating once; twice still turns a number text into a
        // number, so it stays.
        const int kept = negations % 2 == 1 ? 1 : std::min(negations, 2);
        for (int i = 0; i < kept; ++i) {
            Node negate;
            negate.kind = Node::Kind::Negate;
            negate.args.push_back(std::move(node));
            node = std::move(negate);
        }
        return node;
    }

    Node primary()
    {
        Node node;
        switch (m_token.type) {
        case Token::Type::End:
            fail(QStringLiteral("выражение оборвано"));
        case Token::Type::Number:
            node.value = m_token.number;
            advance();
            return node;
        case Token::Type::String:
            node.value = m_token.text;
            advance();
            return node;
        case Token::Type::Ident:
            return reference();
        case Token::Type::Op:
            break;
        }
        if (isOp('(')) {
            // Lives until the return, so the level stays counted while the inner expression is
            // parsed.
            const Nesting nesting(*this);
            advance();
            node = expression();
            expect(')');
            return node;
        }
        if (isOp('<')) {
            // <Orders."Column"> is the same reference as Orders."Column".
            advance();
            if (m_token.type != Token::Type::Ident)
                fail(QStringLiteral("ожидается имя после \"<\""));
            node = reference();
            expect('>');
            return node;
        }
        fail(QStringLiteral("неожиданный знак \"%1\"").arg(m_token.text));
    }

    // Tells three forms apart by the token after the identifier: a dot makes a Field, as in
    // Orders."Column", an opening parenthesis makes a Call, and anything else leaves a plain Name.
    Node reference()
    {
        Node node;
        // Copied before advance overwrites m_token.
        const QString ident = m_token.text;
        advance();
        if (isOp('.')) {
            advance();
            if (m_token.type != Token::Type::String && m_token.type != Token::Type::Ident)
                fail(QStringLiteral("ожидается имя поля после \"%1.\"").arg(ident));
            node.kind = Node::Kind::Field;
            node.dataSet = ident;
            node.name = m_token.text;
            advance();
            return node;
        }
        if (isOp('(')) {
            const Nesting nesting(*this);
            advance();
            node.kind = Node::Kind::Call;
            node.name = ident;
            // An empty argument list is allowed, but after a comma an expression must follow, so
            // "F(1,)" is an error.
            if (!isOp(')')) {
                node.args.push_back(expression());
                while (isOp(',')) {
                    advance();
                    node.args.push_back(expression());
                }
            }
            expect(')');
            return node;
        }
        node.kind = Node::Kind::Name;
        node.name = ident;
        return node;
    }

    QString m_text;
    int m_pos = 0;
    Token m_token;
    int m_depth = 0;
};

// Goes by the stored type, not the content: bool, double and text holding digits are not integral.
bool isIntegral(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

QVariant arithmetic(QChar op, const QVariant& a, const QVariant& b)
{
    // Plus joins texts when either side is a string or cannot be read as a number: "5" + 3 gives
    // "53", and an invalid value + 3 gives "3". A bool and a number are still added, so true + 1
    // is 2.
    if (op == QLatin1Char('+') && !(isNumeric(a) && isNumeric(b))) {
        const bool textual = a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString;
        if (textual || !toNumber(a) || !toNumber(b))
            return formatValue(a) + formatValue(b);
    }
    const auto x = toNumber(a);
    const auto y = toNumber(b);
    // An operand that is no number makes the result an invalid QVariant, which formatValue prints
    // as empty. Numeric strings do count here: "5" - 3 is 2.
    if (!x || !y)
        return {};
    // Division is left out because it works in doubles even for whole operands: 7 / 2 is 3.5.
    if (isIntegral(a) && isIntegral(b) && op != QLatin1Char('/')) {
        // Whole numbers stay whole unless the result leaves 64 bits.
        const qlonglong i = a.toLongLong();
        const qlonglong j = b.toLongLong();
        qlonglong result = 0;
        bool overflow = false;
        if (op == QLatin1Char('+'))
            overflow = __builtin_add_overflow(i, j, &result);
        else if (op == QLatin1Char('-'))
            overflow = __builtin_sub_overflow(i, j, &result);
        else
            overflow = __builtin_mul_overflow(i, j, &result);
        // On overflow the code falls through and repeats the operation in doubles, trading
        // exactness for range.
        if (!overflow)
            return result;
    }
    if (op == QLatin1Char('+'))
        return *x + *y;
    if (op == QLatin1Char('-'))
        return *x - *y;
    if (op == QLatin1Char('*'))
        return *x * *y;
    // Division by zero gives an invalid value instead of infinity.
    if (*y == 0)
        return {};
    return *x / *y;
}

// Applies a printf-like format with one conversion and nothing around it. If the format does not
// match the pattern, or the value is not numeric, the result is that of plain formatValue.
QString formatNumber(const QVariant& value, const QString& format)
{
    static const QRegularExpression spec(
        QStringLiteral("^%([-0+ ]*)(\\d{0,2})(?:\\.(\\d{1,2}))?([dfgens])$"));
    const auto match = spec.match(format);
    const auto number = toNumber(value);
    if (!match.hasMatch() || !number)
        return formatValue(value);
    const QString flags = match.captured(1);
    const int width = match.captured(2).toInt();
    // Tells "%.0f", which asks for no decimals, from "%f", which takes the default; both give 0
    // from toInt.
    const bool hasPrecision = match.capturedLength(3) > 0;
    const int precision = match.captured(3).toInt();
    const QChar type = match.captured(4).at(0);
    const bool leftAlign = flags.contains(QLatin1Char('-'));
    // Left alignment overrides zero padding, since zeros on the right would change the number.
    const QChar pad =
        flags.contains(QLatin1Char('0')) && !leftAlign ? QLatin1Char('0') : QLatin1Char(' ');
    QString text;
    switch (type.toLatin1()) {
    case 'd':
        // Rounds halves away from zero instead of truncating: 2.5 prints as 3 and -2.5 as -3.
        text = QString::number(qlonglong(std::llround(*number)));
        break;
    case 'f':
        text = QString::number(*number, 'f', hasPrecision ? precision : 6);
        break;
    case 'e':
        text = QString::number(*number, 'e', hasPrecision ? precision : 6);
        break;
    case 'g':
        text = QString::number(*number, 'g', hasPrecision ? std::max(1, precision) : 6);
        break;
    case 'n': {
        // This conversion writes the number in the Russian locale, with two decimals unless a
        // precision is given.
        QLocale locale(QLocale::Russian);
        text = locale.toString(*number, 'f', hasPrecision ? precision : 2);
        break;
    }
    default:
        text = formatValue(value);
        break;
    }
    if (flags.contains(QLatin1Char('+')) && *number >= 0)
        text.prepend(QLatin1Char('+'));
    // Zeros go between the sign and the digits: 42 with "%+06d" is first "+42", then the sign is
    // set apart and "42" is padded to five places, giving "+00042". A text already wider than the
    // width is not cut.
    if (text.size() < width) {
        if (leftAlign)
            text = text.leftJustified(width, QLatin1Char(' '));
        else if (pad == QLatin1Char('0') && (text.startsWith('-') || text.startsWith('+')))
            text = text.left(1) + text.mid(1).rightJustified(width - 1, pad);
        else
            text = text.rightJustified(width, pad);
    }
    return text;
}

// Whole seconds as "hh:mm:ss", with "N сут. " before it from one day on; with
// totalHours the hours run on past a day instead ("26:00:05"). Fractions of a second are
// dropped, as a clock shows them.
QString formatDuration(const QVariant& value, bool totalHours)
{
    const auto number = toNumber(value);
    // Values this large fall back to plain formatting, as they would not be readable as a clock
    // time.
    if (!number || std::abs(*number) >= 1e15)
        return formatValue(value);
    // Truncation is toward zero, so -0.5 becomes 0 and prints without a minus.
    const qint64 signedSeconds = qint64(std::trunc(*number));
    qint64 seconds = signedSeconds < 0 ? -signedSeconds : signedSeconds;
    QString text = signedSeconds < 0 ? QStringLiteral("-") : QString();
    constexpr qint64 secondsPerDay = 86400;
    // 93784 seconds leave 7384 after one day is taken off and print as "1 сут. 02:03:04"; with
    // totalHours the same value prints as "26:03:04".
    if (!totalHours && seconds >= secondsPerDay) {
        text += QString::number(seconds / secondsPerDay) + QStringLiteral(" сут. ");
        seconds %= secondsPerDay;
    }
    auto twoDigits = [](qint64 n) {
        return QString::number(n).rightJustified(2, QLatin1Char('0'));
    };
    return text + twoDigits(seconds / 3600) + QLatin1Char(':') + twoDigits(seconds / 60 % 60) +
           QLatin1Char(':') + twoDigits(seconds % 60);
}

} // namespace

ParseResult parse(const QString& text)
{
    return Parser(text).run();
}

// Computes a node's value by recursion over its arguments. Failures in arithmetic show up as an
// invalid QVariant, not as an exception.
QVariant evaluate(const Node& node, const Context& context)
{
    switch (node.kind) {
    case Node::Kind::Literal:
        return node.value;
    case Node::Kind::Field:
        return context.field(node.dataSet, node.name);
    case Node::Kind::Name:
        return context.name(node.name);
    case Node::Kind::Negate: {
        const QVariant value = evaluate(node.args.front(), context);
        // The smallest 64-bit integer has no positive counterpart, so it is negated as a double
        // below. Numeric text goes that way too, which makes it a number.
        if (isIntegral(value) && value.toLongLong() != std::numeric_limits<qlonglong>::min())
            return -value.toLongLong();
        const auto number = toNumber(value);
        return number ? QVariant(-*number) : QVariant();
    }
    case Node::Kind::Binary: {
        // Folds from left to right, so 10 - 4 - 3 is (10 - 4) - 3 = 3. Later operands are
        // evaluated even when the result so far is invalid.
        QVariant result = evaluate(node.args.front(), context);
        for (std::size_t i = 1; i < node.args.size(); ++i)
            result =
                arithmetic(node.ops[qsizetype(i - 1)], result, evaluate(node.args[i], context));
        return result;
    }
    case Node::Kind::Call:
        // The arguments are passed as unevaluated nodes, so the context decides when, and how
        // often, each one is evaluated.
        return context.call(node.name, node.args);
    }
    return {};
}

namespace {

// Splits a text into literals and expressions; *tooDeep receives the fault of the first
// expression that nests too deeply.
std::vector<Segment> splitText(const QString& text, QString* tooDeep)
{
    // "Sum [1+2] pcs" becomes the literal "Sum ", an expression segment and the literal " pcs".
    // Literal text is gathered until an expression parses, so neighbouring literal pieces end up
    // in one segment.
    std::vector<Segment> segments;
    QString literal;
    int pos = 0;
    while (pos < text.size()) {
        const int open = text.indexOf(QLatin1Char('['), pos);
        if (open < 0) {
            literal += text.mid(pos);
            break;
        }
        literal += text.mid(pos, open - pos);
        // Find the matching bracket outside quotes; nested brackets are allowed.
        int depth = 0;
        int close = -1;
        // Holds the quote character while inside a quoted part; brackets there are not counted, so
        // ["]"] closes at its last bracket.
        QChar quote;
        for (int i = open; i < text.size(); ++i) {
            const QChar c = text[i];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                quote = c;
            } else if (c == QLatin1Char('[')) {
                ++depth;
            } else if (c == QLatin1Char(']') && --depth == 0) {
                close = i;
                break;
            }
        }
        // Without a matching bracket, which an unclosed quote also causes, the whole rest of the
        // text stays literal and is not searched further.
        if (close < 0) {
            literal += text.mid(open);
            break;
        }
        QString inner = text.mid(open + 1, close - open - 1);
        // Inner brackets only group, as in [SUM([Orders."X"])].
        QChar innerQuote;
        // Brackets outside quotes become parentheses, which the parser knows: SUM([Orders."X"])
        // turns into SUM((Orders."X")). Each such pair therefore counts as a nesting level.
        for (QChar& c : inner) {
            if (!innerQuote.isNull()) {
                if (c == innerQuote)
                    innerQuote = QChar();
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                innerQuote = c;
            } else if (c == QLatin1Char('[')) {
                c = QLatin1Char('(');
            } else if (c == QLatin1Char(']')) {
                c = QLatin1Char(')');
            }
        }
        ParseResult parsed = parse(inner);
        // tooDeep is null when the caller does not ask for faults, and the check for empty keeps
        // the first fault found.
        if (parsed.error && parsed.error->kind == ExpressionError::Kind::TooDeep && tooDeep &&
            tooDeep->isEmpty())
            *tooDeep = parsed.error->message;
        if (parsed.node) {
            // The literal gathered so far goes in before the expression, which keeps the segments
            // in text order.
            if (!literal.isEmpty())
                segments.push_back({literal, std::nullopt});
            literal.clear();
            segments.push_back({QString(), std::move(parsed.node)});
        } else {
            // A piece that does not parse is put back with its brackets, so "a [b c] d" comes out
            // unchanged as a single literal.
            literal += text.mid(open, close - open + 1);
        }
        pos = close + 1;
    }
    if (!literal.isEmpty())
        segments.push_back({literal, std::nullopt});
    return segments;
}

} // namespace

std::vector<Segment> parseText(const QString& text)
{
    return splitText(text, nullptr);
}

// Runs the same split as parseText and discards the segments. The result is empty when no
// expression nests too deeply; other syntax errors are not reported here.
QString nestingFault(const QString& text)
{
    QString fault;
    splitText(text, &fault);
    return fault;
}

// Judges by type alone: the text "12" and a bool are not numeric here, although toNumber converts
// both. arithmetic relies on this difference to choose between adding and joining.
bool isNumeric(const QVariant& value)
{
    return isIntegral(value) || value.typeId() == QMetaType::Double ||
           value.typeId() == QMetaType::Float;
}

std::optional<double> toNumber(const QVariant& value)
{
    if (isNumeric(value))
        return value.toDouble();
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? 1.0 : 0.0;
    if (value.typeId() == QMetaType::QString) {
        QString text = value.toString().trimmed();
        // Accepts a decimal comma, so "1,5" reads as 1.5. With both signs, "1,234.5" turns into
        // "1.234.5" and is not a number.
        text.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double number = text.toDouble(&ok);
        if (ok && std::isfinite(number))
            return number;
    }
    return std::nullopt;
}

QString formatValue(const QVariant& value, const QString& displayFormat)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (!displayFormat.isEmpty()) {
        // Formats starting with a percent sign and the two duration formats are tried before the
        // date patterns. Any other format applies only to dates and times; the remaining types
        // ignore it and get the default look below.
        if (displayFormat.startsWith(QLatin1Char('%')))
            return formatNumber(value, displayFormat);
        if (displayFormat == kDurationFormat)
            return formatDuration(value, false);
        if (displayFormat == kHoursFormat)
            return formatDuration(value, true);
        switch (value.typeId()) {
        case QMetaType::QDate:
            return value.toDate().toString(displayFormat);
        case QMetaType::QTime:
            return value.toTime().toString(displayFormat);
        case QMetaType::QDateTime:
            return value.toDateTime().toString(displayFormat);
        default:
            break;
        }
    }
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        // A whole double prints without a fraction or exponent, so 3.0 gives "3". Below 1e15 such
        // a value is exact and fits the cast.
        if (std::isfinite(number) && number == std::trunc(number) && std::abs(number) < 1e15)
            return QString::number(qlonglong(number));
        // Twelve significant digits hide binary rounding: 0.1 + 0.2 prints as 0.3.
        return QString::number(number, 'g', 12);
    }
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case QMetaType::QTime:
        return value.toTime().toString(QStringLiteral("hh:mm:ss"));
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    default:
        return value.toString();
    }
}

} // namespace report::expr
