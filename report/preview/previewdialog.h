#pragma once

#include "exporter.h"
#include "preparedreport.h"

#include <QDialog>

namespace report {

// The modal preview of a prepared report: zoom, page navigation, text search,
// printing and the export menu.
class PreviewDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PreviewDialog(const PreparedReport& report, QWidget* parent = nullptr);
    ~PreviewDialog() override;

    int pageCount() const;
    int currentPage() const; // from 0
    void goToPage(int index);
    // Finds the next page item holding the text (case-insensitive), after the last hit;
    // shows its page and highlights it. Returns false when no item holds it.
    bool findNext(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyZoom();
    bool runExport(ExportFormat format, const QString& path);

    struct Private;
    Private* d;
};

} // namespace report
