#pragma once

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

private:
    struct Private;
    Private* d;
};

} // namespace report
