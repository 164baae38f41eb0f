#pragma once

#include "exporter.h"

#include <QDialog>
#include <optional>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace report {

struct PageRange
{
    int first = 1; // from 1
    int last = 1;  // included
};

// A page range as a user types it: "3", "2-5", "2 – 5" or "4-" (to the last page), within
// 1..pageCount. Returns nothing for anything else, an empty or reversed range included.
std::optional<PageRange> parsePageRange(const QString& text, int pageCount);

// Asks what to export beside the format and the file: all pages, the current page or a
// typed range; for the formats that can hold only the data table
// (ExportFormatInfo::dataOnlyApplies), whether to leave the page layout out.
class ExportOptionsDialog : public QDialog
{
    Q_OBJECT
public:
    // currentPage from 0.
    ExportOptionsDialog(ExportFormat format, int pageCount, int currentPage,
                        QWidget* parent = nullptr);

    ExportOptions options() const;

private:
    void check();

    int m_pageCount;
    int m_currentPage;
    QRadioButton* m_allPages;
    QRadioButton* m_currentPageButton;
    QRadioButton* m_rangeButton;
    QLineEdit* m_rangeEdit;
    QLabel* m_rangeError;
    QCheckBox* m_dataOnly;
    QDialogButtonBox* m_buttons;
};

} // namespace report
