#pragma once

#include "preparedreport.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace report {

enum class ExportFormat { Pdf, Html, Xlsx, Ods, Odt, Rtf, Csv, Txt, Xml, Png, Jpeg, Bmp, Tiff, Gif };

struct ExportFormatInfo
{
    ExportFormat format;
    QString key;       // "pdf", "xlsx", ... as given to mobilekt-batch --format
    QString title;     // menu text, e.g. "PDF (*.pdf)"
    QString extension; // without the dot
};

const std::vector<ExportFormatInfo>& exportFormats();
std::optional<ExportFormat> exportFormatFromKey(const QString& key);

// (pages or rows done, total)
using ExportProgress = std::function<void(int done, int total)>;

// Writes the report to path in the given format. Throws AppError with a clear
// message when the file cannot be written. Image formats write one file per page:
// the first page to path, page k (k >= 2) to "<base>_k.<ext>".
void exportReport(const PreparedReport& report, ExportFormat format, const QString& path,
                  const ExportProgress& progress = {});

} // namespace report
