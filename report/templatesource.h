#pragma once

#include <QByteArray>
#include <QString>

// Writing a changed template over the text it was read from, so that a save keeps the
// file as its author wrote it: what did not change keeps its bytes.
namespace report::source {

// The text of the template that changedText (a text written by serializeTemplate) describes,
// written over originalText, the text the template was read from; canonicalOriginal is
// serializeTemplate of what originalText describes. Elements, attributes and texts that did
// not change keep their bytes (quotes, number spelling, comments, indentation, unknown
// attributes); changed attribute values keep their quotes; new elements come in the written
// form. Returns an empty array when the texts cannot be lined up.
QByteArray overlay(const QByteArray& originalText, const QByteArray& canonicalOriginal,
                   const QByteArray& changedText);

// An attribute value in quotes: double quotes, or single ones when the value holds a double
// quote and no single one, so that expressions such as Orders."Customer" read as written.
QString quotedAttribute(const QString& value, QChar quote = QChar());
// Element text with &, < and > escaped (and carriage returns, which a reader would drop).
QString escapedText(const QString& text);

} // namespace report::source
