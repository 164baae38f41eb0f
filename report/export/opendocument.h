#pragma once

#include "formatwriters.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamWriter>
#include <vector>

// OpenDocument parts shared by the spreadsheet and the text document.
namespace report::detail {

inline const QString officeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
inline const QString styleNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
inline const QString textNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
inline const QString tableNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
inline const QString foNs =
    QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0");
inline const QString manifestNs =
    QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");

inline const QString odsMime = QStringLiteral("application/vnd.oasis.opendocument.spreadsheet");
inline const QString odtMime = QStringLiteral("application/vnd.oasis.opendocument.text");

// Starts the document and its root element office:<root> with the common namespaces.
void startOdfDocument(QXmlStreamWriter& xml, const QString& root);

// A text:p with line breaks, tabs and runs of spaces in their ODF elements.
void writeOdfParagraph(QXmlStreamWriter& xml, const QString& text, const QString& style = {});

// Column styles co1, co2, ... of the table's widths, and the table:table-column elements
// that use them.
void writeColumnStyles(QXmlStreamWriter& xml, const TableLayout& table, const QString& family);
void writeTableColumns(QXmlStreamWriter& xml, const TableLayout& table);

struct OdfCellStyles
{
    bool numbers = false; // numeric texts become float cells (spreadsheets)
    QString cell;         // table-cell style of every cell
    QString boldCell;     // table-cell style of bold cells, instead of cell
    QString boldParagraph;
};

void writeOdfRow(QXmlStreamWriter& xml, const TableRow& row, int columns,
                 const OdfCellStyles& styles);

struct ZipPart
{
    const char* name;
    QByteArray data;
    bool stored = false; // kept uncompressed
};

// An OpenDocument package: the media type goes first and uncompressed, so it can be read at
// a fixed offset; then the parts and the manifest that lists them.
QByteArray odfPackage(const QString& mime, const std::vector<ZipPart>& xmlParts);

} // namespace report::detail
