/*
 * Draws a checkable list whose group headers appear as full-width bands and whose held vehicles
 * appear muted, and turns clicks, Space and typing into moves of the current item. The delegate
 * decides the look of a row from the model's roles alone, so it keeps no state between rows. Mouse
 * clicks and Space on a header both end in itemClicked. Type-ahead search keeps its text and its
 * clock in the view between key presses.
 */
#include "checklistview.h"

#include "checklistmodel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

class HeaderAwareDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        // Headers bypass the base painting completely, which is why no check box or item
        // background appears on them.
        if (!index.data(CheckListModel::HeaderRole).toBool()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const QPalette& palette = option.palette;
        const bool selected = option.state & QStyle::State_Selected;
        // The same painter goes on to paint other rows, so the pen and font set here must not leak
        // out of this one.
        painter->save();
        painter->fillRect(option.rect, selected ? palette.highlight() : palette.button());
        painter->setPen(selected ? palette.highlightedText().color()
                                 : palette.buttonText().color());
        QFont bold = option.font;
        bold.setBold(true);
        painter->setFont(bold);
        painter->drawText(option.rect.adjusted(4, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // A vehicle that a selection list holds already reads muted.
        if (index.data(CheckListModel::HeldByRole).isValid())
            option->palette.setColor(QPalette::Text,
                                     option->palette.color(QPalette::Disabled, QPalette::Text));
    }
};

} // namespace

CheckListView::CheckListView(QWidget* parent) : QListView(parent)
{
    // The view does not take ownership of a delegate; the parent given here is what deletes it.
    setItemDelegate(new HeaderAwareDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    // A press on a check box leaves the current item where it was; the click itself
    // names its item, so the item is made current and reported from there.
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        // Listeners may read currentIndex(), so it has to be right before the signal goes out.
        if (currentIndex() != index)
            setCurrentIndex(index);
        emit itemClicked(index);
    });
}

namespace {

bool startsAWord(const QString& text, const QString& search)
{
    if (text.startsWith(search, Qt::CaseInsensitive))
        return true;
    const QString separator = QStringLiteral(" - ");
    // For "KAMAZ - 12" the separator is at 5 and is 3 long, so the text from 8, "12", is compared.
    // Going on from at + 1 also tries later separators.
    for (qsizetype at = text.indexOf(separator); at >= 0; at = text.indexOf(separator, at + 1))
        if (QStringView(text).mid(at + separator.size()).startsWith(search, Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

void CheckListView::keyboardSearch(const QString& search)
{
    QAbstractItemModel* list = model();
    if (!list || search.isEmpty() || list->rowCount(rootIndex()) == 0)
        return;
    // The timer is invalid until the first key, and elapsed() means nothing before that. This is
    // worked out before the restart below, which would make it read about zero.
    const bool goesOn =
        m_searchTyped.isValid() && m_searchTyped.elapsed() <= QApplication::keyboardInputInterval();
    m_searchTyped.start();
    m_search = goesOn ? m_search + search : search;
    // "aaa" looks for the next "a", as "a" pressed three times would.
    const bool sameKey = m_search.count(m_search.back()) == m_search.size();
    const QString wanted = sameKey ? m_search.right(1) : m_search;
    const int rows = list->rowCount(rootIndex());
    const QModelIndex current = currentIndex();
    int start = current.isValid() ? current.row() : 0;
    // A new search or a repeated letter leaves the current row; a growing one stays, as that row
    // may still match. With 5 rows and row 4 current, a new search starts at 0.
    if (current.isValid() && (!goesOn || sameKey))
        start = (start + 1) % rows;
    // Rows are visited once each, wrapping past the end. Without a match the current item stays.
    for (int step = 0; step < rows; ++step) {
        const QModelIndex candidate = list->index((start + step) % rows, 0, rootIndex());
        if (startsAWord(candidate.data(Qt::DisplayRole).toString(), wanted)) {
            setCurrentIndex(candidate);
            scrollTo(candidate);
            return;
        }
    }
}

void CheckListView::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex current = currentIndex();
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier &&
        current.isValid() && current.data(CheckListModel::HeaderRole).toBool()) {
        emit itemClicked(current);
        event->accept();
        return;
    }
    // Other keys, Space on a vehicle included, keep the standard handling.
    QListView::keyPressEvent(event);
}
