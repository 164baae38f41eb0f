#include "digitsvalidator.h"

#include <QHash>
#include <QLineEdit>

namespace {
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}
} // namespace

AddedDigitsValidator::AddedDigitsValidator(QLineEdit* edit)
    : QValidator(edit), m_edit(edit), m_set(edit->text())
{
    // Setting a text clears the edit's undo history; every user's change adds to it.
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!m_edit->isUndoAvailable())
            m_set = text;
    });
}

QValidator::State AddedDigitsValidator::validate(QString& input, int&) const
{
    if (!m_edit->isUndoAvailable())
        return Acceptable; // the program's own text, or the user's changes all undone
    return onlyDigitsAdded(m_set, input) ? Acceptable : Invalid;
}

bool AddedDigitsValidator::onlyDigitsAdded(const QString& set, const QString& text)
{
    QHash<QChar, int> allowed;
    for (const QChar c : set)
        if (!isDigit(c))
            ++allowed[c];
    for (const QChar c : text)
        if (!isDigit(c) && --allowed[c] < 0)
            return false;
    return true;
}
