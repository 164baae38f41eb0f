#pragma once

#include "exporter.h"
#include "preparedreport.h"

#include <QDialog>
#include <functional>
#include <vector>

namespace report {

// A file the export menu offers after the report's own formats, made by the caller from
// what it holds. write throws (AppError with a message) when the file cannot be written.
struct ExtraExport
{
    QString title;     // menu text, e.g. "GeoJSON (*.geojson)"
    QString extension; // without the dot; also names the menu entry "export_<extension>"
    std::function<void(const QString& path)> write;
};

// The modal preview of a prepared report: zoom, page navigation, text search,
// printing and the export menu.
class PreviewDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PreviewDialog(const PreparedReport& report, QWidget* parent = nullptr,
                           std::vector<ExtraExport> extraExports = {});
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
    QString askExportPath(const QString& title, const QString& extension);

    struct Private;
    Private* d;
};

} // namespace report
