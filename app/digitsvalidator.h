#pragma once

#include <QValidator>

class QLineEdit;

// Refuses a change of a line edit's text that brings in any character but a digit (0-9),
// however it comes: typed, pasted from the context menu, dropped. A text the program sets
// ("12a" from the settings file) is taken whole, and its own characters may stay or come
// back while it is edited. The edit's length limit holds for pasted text as well.
class AddedDigitsValidator : public QValidator
{
public:
    explicit AddedDigitsValidator(QLineEdit* edit);
    State validate(QString& input, int& pos) const override;

    // Whether text holds no characters but digits and those of set, each at most as often.
    static bool onlyDigitsAdded(const QString& set, const QString& text);

private:
    QLineEdit* m_edit;
    // The text the program last set.
    QString m_set;
};
