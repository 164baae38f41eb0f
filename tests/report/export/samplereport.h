#pragma once

#include "preparedreport.h"

#include <QStringList>
#include <vector>

// A hand-made prepared report like the meeting report: a title, a column header on
// every page, data rows whose texts hold Cyrillic, an apostrophe, a semicolon, a
// quote, markup characters and a line break, and a page footer.
namespace sample {

inline constexpr int columnCount = 4;

QString title();
QStringList headerTexts();
QStringList dataTexts(int row); // row from 0
QString footerText(int page);   // page from 1

report::PreparedItem textItem(const QRectF& rectMm, const QString& text, report::BandKind band,
                              int instance);

// rows data rows, rowsPerPage of them on a page.
report::PreparedReport makeReport(int rows, int rowsPerPage = 20);

// The rows a table export should give for makeReport(rows, rowsPerPage), page by page,
// each row padded to columnCount cells (the title in the first).
std::vector<std::vector<QStringList>> expectedPages(int rows, int rowsPerPage = 20);

} // namespace sample
