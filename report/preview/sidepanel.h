#pragma once

#include "preparedreport.h"

#include <QTabWidget>

class QListView;
class QTreeWidget;

namespace report {

// The preview's side panel: a tab of page thumbnails and, when the report has groups, a
// tab of its outline. A click (or Enter) on either asks the preview to go there.
class SidePanel : public QTabWidget
{
    Q_OBJECT
public:
    // report must outlive the panel.
    explicit SidePanel(const PreparedReport& report, QWidget* parent = nullptr);

    // Marks the page (from 0) the preview shows, keeping its thumbnail in sight.
    void setCurrentPage(int page);

signals:
    void pageChosen(int page);
    void placeChosen(int page, double yMm); // an outline entry: its page and top

private:
    QListView* m_thumbnails;
    QTreeWidget* m_outline;
};

} // namespace report
