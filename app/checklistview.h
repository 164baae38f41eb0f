#pragma once

#include <QElapsedTimer>
#include <QListView>

// A check list: vehicle items with a check box, group header items drawn across
// the row in the header colours without one.
class CheckListView : public QListView
{
    Q_OBJECT
public:
    explicit CheckListView(QWidget* parent = nullptr);

    // Typing goes to the next item whose text, or the part of it after a " - " (a vehicle's
    // number after its model), starts with what was typed (case-insensitive); keys typed in
    // quick succession add up, and one letter typed again goes on to the next match.
    void keyboardSearch(const QString& search) override;

signals:
    // The user clicked this item with the left button (its check box included), or
    // pressed Space on a header. The item is the current one by then.
    void itemClicked(const QModelIndex& index);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_search;
    QElapsedTimer m_searchTyped;
};
