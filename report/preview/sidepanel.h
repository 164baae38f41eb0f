#pragma once

#include "preparedreport.h"

#include <QTabWidget>
#include <vector>

class QListView;
class QTreeWidget;
class QTreeWidgetItem;

namespace report {

// The preview's side panel: a tab of page thumbnails and, when the report has groups, a
// tab of its outline. A click (or Enter) on either asks the preview to go there; the
// preview in turn marks the page and the group it shows.
class SidePanel : public QTabWidget
{
    Q_OBJECT
public:
    // report must outlive the panel.
    explicit SidePanel(const PreparedReport& report, QWidget* parent = nullptr);

    // Marks the page (from 0) the preview shows, keeping its thumbnail in sight.
    void setCurrentPage(int page);
    // Marks the outline's last entry at or above the place (a page from 0, millimetres
    // from its top), keeping it in sight; none above it marks none.
    void setCurrentPlace(int page, double yMm);

signals:
    void pageChosen(int page);
    void placeChosen(int page, double yMm); // an outline entry: its page and top

private:
    QListView* m_thumbnails;
    QTreeWidget* m_outline;
    std::vector<QTreeWidgetItem*> m_entries; // in the report's order
};

} // namespace report
