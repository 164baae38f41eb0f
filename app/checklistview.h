#pragma once

#include <QListView>

// A check list: vehicle items with a check box, group header items drawn across
// the row in the header colours without one.
class CheckListView : public QListView
{
    Q_OBJECT
public:
    explicit CheckListView(QWidget* parent = nullptr);

signals:
    // The user clicked this item with the left button (its check box included), or
    // pressed Space on a header. The item is the current one by then.
    void itemClicked(const QModelIndex& index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
