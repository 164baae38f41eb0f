#include "expression.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>
#include <cmath>

namespace report::expr {

namespace {

struct Token
{
    enum class Type { End, Number, String, Ident, Op };
    Type type = Type::End;
    QString text;
    QVariant number;
};

bool isIdentChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('#');
}

class Parser
{
public:
    explicit Parser(const QString& text) : m_text(text) { advance(); }

    ParseResult run()
    {
        ParseResult result;
        try {
            Node node = expression();
            if (m_token.type != Token::Type::End)
                throw QStringLiteral("лишний текст \"%1\"").arg(m_token.text);
            result.node = std::move(node);
        } catch (const QString& error) {
            result.error = error;
        }
        return result;
    }

private:
    void advance()
    {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace())
            ++m_pos;
        m_token = Token();
        if (m_pos >= m_text.size())
            return;
        const QChar c = m_text[m_pos];
        if (c.isDigit()) {
            const int start = m_pos;
            while (m_pos < m_text.size() && (m_text[m_pos].isDigit() || m_text[m_pos] == '.'))
                ++m_pos;
            m_token.type = Token::Type::Number;
            m_token.text = m_text.mid(start, m_pos - start);
            bool ok = false;
            if (m_token.text.contains(QLatin1Char('.'))) {
                m_token.number = m_token.text.toDouble(&ok);
            } else {
                m_token.number = m_token.text.toLongLong(&ok);
                if (!ok)
                    m_token.number = m_token.text.toDouble(&ok);
            }
            if (!ok)
                throw QStringLiteral("неверное число \"%1\"").arg(m_token.text);
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const int close = m_text.indexOf(c, m_pos + 1);
            if (close < 0)
                throw QStringLiteral("не закрыта кавычка");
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
            m_token.type = Token::Type::Op;
            m_token.text = QString(c);
            ++m_pos;
        }
    }

    bool isOp(char op) const
    {
        return m_token.type == Token::Type::Op && m_token.text == QLatin1Char(op);
    }

    void expect(char op)
    {
        if (!isOp(op))
            throw QStringLiteral("ожидается \"%1\"").arg(QLatin1Char(op));
        advance();
    }

    Node expression()
    {
        Node left = term();
        while (isOp('+') || isOp('-')) {
            const QChar op = m_token.text[0];
            advance();
            left = binary(op, std::move(left), term());
        }
        return left;
    }

    Node term()
    {
        Node left = unary();
        while (isOp('*') || isOp('/')) {
            const QChar op = m_token.text[0];
            advance();
            left = binary(op, std::move(left), unary());
        }
        return left;
    }

    static Node binary(QChar op, Node left, Node right)
    {
        Node node;
        node.kind = Node::Kind::Binary;
        node.op = op;
        node.args.push_back(std::move(left));
        node.args.push_back(std::move(right));
        return node;
    }

    Node unary()
    {
        if (isOp('-')) {
            advance();
            Node node;
            node.kind = Node::Kind::Negate;
            node.args.push_back(unary());
            return node;
        }
        if (isOp('+')) {
            advance();
            return unary();
        }
        return primary();
    }

    Node primary()
    {
        Node node;
        switch (m_token.type) {
        case Token::Type::End:
            throw QStringLiteral("выражение оборвано");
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
            advance();
            node = expression();
            expect(')');
            return node;
        }
        if (isOp('<')) {
            // <DBDataset."Column"> is the same reference as DBDataset."Column".
            advance();
            if (m_token.type != Token::Type::Ident)
                throw QStringLiteral("ожидается имя после \"<\"");
            node = reference();
            expect('>');
            return node;
        }
        throw QStringLiteral("неожиданный знак \"%1\"").arg(m_token.text);
    }

    Node reference()
    {
        Node node;
        const QString ident = m_token.text;
        advance();
        if (isOp('.')) {
            advance();
            if (m_token.type != Token::Type::String && m_token.type != Token::Type::Ident)
                throw QStringLiteral("ожидается имя поля после \"%1.\"").arg(ident);
            node.kind = Node::Kind::Field;
            node.dataSet = ident;
            node.name = m_token.text;
            advance();
            return node;
        }
        if (isOp('(')) {
            advance();
            node.kind = Node::Kind::Call;
            node.name = ident;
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
};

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
    if (op == QLatin1Char('+') && !(isNumeric(a) && isNumeric(b))) {
        const bool textual = a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString;
        if (textual || !toNumber(a) || !toNumber(b))
            return formatValue(a) + formatValue(b);
    }
    const auto x = toNumber(a);
    const auto y = toNumber(b);
    if (!x || !y)
        return {};
    if (isIntegral(a) && isIntegral(b) && op != QLatin1Char('/')) {
        const qlonglong i = a.toLongLong();
        const qlonglong j = b.toLongLong();
        if (op == QLatin1Char('+'))
            return i + j;
        if (op == QLatin1Char('-'))
            return i - j;
        return i * j;
    }
    if (op == QLatin1Char('+'))
        return *x + *y;
    if (op == QLatin1Char('-'))
        return *x - *y;
    if (op == QLatin1Char('*'))
        return *x * *y;
    if (*y == 0)
        return {};
    return *x / *y;
}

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
    const bool hasPrecision = match.capturedLength(3) > 0;
    const int precision = match.captured(3).toInt();
    const QChar type = match.captured(4).at(0);
    const bool leftAlign = flags.contains(QLatin1Char('-'));
    const QChar pad =
        flags.contains(QLatin1Char('0')) && !leftAlign ? QLatin1Char('0') : QLatin1Char(' ');
    QString text;
    switch (type.toLatin1()) {
    case 'd':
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

} // namespace

ParseResult parse(const QString& text)
{
    try {
        return Parser(text).run();
    } catch (const QString& error) {
        ParseResult result;
        result.error = error;
        return result;
    }
}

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
        if (isIntegral(value))
            return -value.toLongLong();
        const auto number = toNumber(value);
        return number ? QVariant(-*number) : QVariant();
    }
    case Node::Kind::Binary:
        return arithmetic(node.op, evaluate(node.args[0], context),
                          evaluate(node.args[1], context));
    case Node::Kind::Call:
        return context.call(node.name, node.args);
    }
    return {};
}

std::vector<Segment> parseText(const QString& text)
{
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
        if (close < 0) {
            literal += text.mid(open);
            break;
        }
        QString inner = text.mid(open + 1, close - open - 1);
        // Inner brackets only group, as in [SUM([DBDataset."X"])].
        QChar innerQuote;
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
        if (parsed.node) {
            if (!literal.isEmpty())
                segments.push_back({literal, std::nullopt});
            literal.clear();
            segments.push_back({QString(), std::move(parsed.node)});
        } else {
            literal += text.mid(open, close - open + 1);
        }
        pos = close + 1;
    }
    if (!literal.isEmpty())
        segments.push_back({literal, std::nullopt});
    return segments;
}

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
        if (displayFormat.startsWith(QLatin1Char('%')))
            return formatNumber(value, displayFormat);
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
        if (std::isfinite(number) && number == std::trunc(number) && std::abs(number) < 1e15)
            return QString::number(qlonglong(number));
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
