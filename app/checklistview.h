#pragma once

#include <QListView>

// A check list: vehicle items with a check box, group header items drawn across
// the row in the header colours without one.
class CheckListView : public QListView
{
    Q_OBJECT
public:
    explicit CheckListView(QWidget* parent = nullptr);
};
