/*
 * Makes text fit for plain-text outputs by escaping control characters and, for CSV, marking
 * formula-like starts.
 */
#include "textguard.h"

namespace textguard {

namespace {

bool isEscaped(char16_t u)
{
    return (u < 0x20 && u != u'\t' && u != u'\n') || (u >= 0x7f && u <= 0x9f);
}

} // namespace

QString escapeControls(const QString& text)
{
    qsizetype first = 0;
    while (first < text.size() && !isEscaped(text.at(first).unicode()))
        ++first;
    // Text with nothing to escape is returned as it is, without building a new string.
    if (first == text.size())
        return text;
    QString out = text.left(first);
    out.reserve(text.size() + 8);
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        // The padding keeps two digits: character 7 becomes \x07.
        if (isEscaped(u))
            out += QLatin1String("\\x") +
                   QString::number(unsigned(u), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            out += text.at(i);
    }
    return out;
}

bool startsLikeFormula(const QString& text)
{
    if (text.isEmpty())
        return false;
    switch (text.front().unicode()) {
    case u'=':
    case u'+':
    case u'-':
    case u'@':
    case u'\t':
    case u'\r':
        return true;
    default:
        return false;
    }
}

QString csvText(const QString& text)
{
    // The formula test must see the raw text: a leading carriage return gives '\x0D, but once
    // escaped it would start with a backslash and be missed.
    return escapeControls(startsLikeFormula(text) ? QLatin1Char('\'') + text : text);
}

} // namespace textguard
