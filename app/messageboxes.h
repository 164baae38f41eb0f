#pragma once

#include "hrcheck.h"

#include <QString>
#include <memory>

class QMessageBox;
class QWidget;

// A box with the given title (empty by default), a single OK button and no icon.
std::unique_ptr<QMessageBox> plainMessageBox(QWidget* parent, const QString& text,
                                             const QString& title = QString());
// Shows plainMessageBox modally.
void showPlainMessage(QWidget* parent, const QString& text, const QString& title = QString());
// The application's standard error box.
void showErrorBox(QWidget* parent, const QString& text);
// A question of the window with an empty title, answered Да or Нет; Нет is the default and
// what Esc gives.
std::unique_ptr<QMessageBox> yesNoQuestionBox(QWidget* parent, const QString& text);
// The dispatcher's failed-read question: Yes, No and Cancel, application-modal.
std::unique_ptr<QMessageBox> hrCheckBox(QWidget* parent, const QString& caption,
                                        const QString& text);

// Keeps the window system's title of a top-level widget exactly its window title. Under X11
// the platform puts the program's name into the title bar of a window with an empty title.
void keepTitleExact(QWidget* window);

// Asks the dispatcher's failed-read question in a Yes/No/Cancel box.
class MessageBoxHrCheckPrompt : public HrCheckPrompt
{
public:
    explicit MessageBoxHrCheckPrompt(QWidget* parent) : m_parent(parent) {}
    Answer ask(const QString& caption, const QString& text) override;

private:
    QWidget* m_parent;
};
