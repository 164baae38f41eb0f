#pragma once

#include "hrcheck.h"

#include <QString>

class QWidget;

// A modal box with the given title (empty by default), a single OK button and no icon.
void showPlainMessage(QWidget* parent, const QString& text, const QString& title = QString());
// The application's standard error box.
void showErrorBox(QWidget* parent, const QString& text);

// Asks the dispatcher's failed-read question in a Yes/No/Cancel box.
class MessageBoxHrCheckPrompt : public HrCheckPrompt
{
public:
    explicit MessageBoxHrCheckPrompt(QWidget* parent) : m_parent(parent) {}
    Answer ask(const QString& caption, const QString& text) override;

private:
    QWidget* m_parent;
};
