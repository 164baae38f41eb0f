#include "sectiontyping.h"

#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

namespace {

class SectionTyping : public QObject
{
public:
    SectionTyping(QDateTimeEdit* edit, QLineEdit* line) : QObject(edit), m_edit(edit), m_line(line)
    {
        edit->installEventFilter(this);
        line->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The press has placed the cursor by now; a drag that selected text is left as it is.
        if (watched == m_line && event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
            !m_line->hasSelectedText())
            m_edit->setSelectedSection(m_edit->currentSection());
        if (watched == m_edit && event->type() == QEvent::KeyPress) {
            const QString text = static_cast<QKeyEvent*>(event)->text();
            if (text.size() == 1 && text.at(0).isDigit() && spansSections())
                selectFirstSelectedSection();
        }
        return false;
    }

private:
    // The sections are digits; anything else in the selection is a separator between two.
    bool spansSections() const
    {
        const QString selected = m_line->selectedText();
        return std::any_of(selected.cbegin(), selected.cend(),
                           [](QChar c) { return !c.isDigit(); });
    }
    void selectFirstSelectedSection()
    {
        m_line->setCursorPosition(m_line->selectionStart());
        m_edit->setSelectedSection(m_edit->currentSection());
    }

    QDateTimeEdit* m_edit;
    QLineEdit* m_line;
};

} // namespace

void typeOverSections(QDateTimeEdit* edit)
{
    // The picker's text field is its only line edit.
    if (auto* line = edit->findChild<QLineEdit*>())
        new SectionTyping(edit, line);
}
