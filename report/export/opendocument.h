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
inline const QString numberNs =
    QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0");
inline const QString drawNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:drawing:1.0");
inline const QString svgNs =
    QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0");
inline const QString xlinkNs = QStringLiteral("http://www.w3.org/1999/xlink");
inline const QString configNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:config:1.0");

inline const QString odsMime = QStringLiteral("application/vnd.oasis.opendocument.spreadsheet");
inline const QString odtMime = QStringLiteral("application/vnd.oasis.opendocument.text");

// Starts the document and its root element office:<root> with the common namespaces.
void startOdfDocument(QXmlStreamWriter& xml, const QString& root);

// A text:p with line breaks, tabs and runs of spaces in their ODF elements.
void writeOdfParagraph(QXmlStreamWriter& xml, const QString& text, const QString& style = {});

// styles.xml with the one page style "Standard": the page size and margins and, with
// fitToWidth, printing scaled to one page wide.
QByteArray odfPageStyles(double widthMm, double heightMm, bool fitToWidth, double marginMm);

struct ZipPart
{
    QByteArray name;
    QByteArray data;
    bool stored = false; // kept uncompressed
    QString mediaType = QStringLiteral("text/xml");
};

// An OpenDocument package: the media type goes first and uncompressed, so it can be read at
// a fixed offset; then the parts and the manifest that lists them.
QByteArray odfPackage(const QString& mime, const std::vector<ZipPart>& xmlParts);

} // namespace report::detail
