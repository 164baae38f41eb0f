#pragma once

#include "exporter.h"
#include "preparedreport.h"

#include <QDialog>
#include <functional>
#include <optional>
#include <vector>

namespace report {

// A file of the caller's own that the export menu offers after the formats of the table
// (exportFormats()). write throws (AppError with a message) when the file cannot be written.
struct ExtraExport
{
    QString title;     // menu text, e.g. "Карта (*.map)"
    QString extension; // without the dot; also names the menu entry "export_<extension>"
    std::function<void(const QString& path)> write;
};

// The modal preview of a prepared report: the pages one under another in a scroll area,
// a side panel of page thumbnails and of the report's outline (its groups), zoom (also
// Ctrl+wheel), page navigation, text search (Ctrl+F, F3, Shift+F3), printing and the export
// menu. The menu holds the Geo formats (ExportKind::Geo) when given the data set they are
// made from, which must outlive the dialog.
class PreviewDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PreviewDialog(const PreparedReport& report, QWidget* parent = nullptr,
                           std::vector<ExtraExport> extraExports = {},
                           const DataSet* dataSet = nullptr);
    ~PreviewDialog() override;

    int pageCount() const;
    // The page that fills most of the view, or the one last gone to; from 0.
    int currentPage() const;
    // Makes a page current and scrolls its top into view.
    void goToPage(int index);
    // Finds the next page item holding the text (case-insensitive), after the last hit;
    // shows its page and highlights it. Returns false when no item holds it.
    bool findNext(const QString& text);
    // The same backwards: the hit before the last one.
    bool findPrevious(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setCurrentPage(int index);
    void followScroll();
    // Marks in the outline the group whose header is the last one above the view's top.
    void followOutline();
    bool find(const QString& text, bool forward);
    // Hands the saved file to the mail program; tells the user when none could be started.
    void mailReport(const QString& path);
    void scrollToPosition(int page, double yMm);
    // The scale the zoom box asks for, kept around a point of the viewport (its top middle
    // unless given).
    void applyZoom(std::optional<QPoint> anchor = std::nullopt);
    void setScale(double pixelsPerMm, QPoint anchor);
    // Ctrl+wheel: steps (+ in, - out) along the zoom box's percentages.
    void zoomBy(int steps, QPoint anchor);
    bool runExport(ExportFormat format, const QString& path, const ExportOptions& options = {});
    QString askExportPath(const QString& title, const QString& extension);

    struct Private;
    Private* d;
};

} // namespace report
