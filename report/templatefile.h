#pragma once

#include "reporttemplate.h"

#include <QString>

#include "apperror.h"

// Reading and writing templates in the program's XML template format.
namespace report {

class TemplateError : public AppError
{
public:
    using AppError::AppError;
};

// A missing file gives an empty template and no error. A file that cannot be read
// or is not a valid template throws TemplateError naming the file and the fault.
ReportTemplate loadTemplate(const QString& path);
// A template with the text it was read from (empty for a missing file), for a later save
// over that text.
struct TemplateText
{
    ReportTemplate templ;
    QByteArray text;
};
TemplateText readTemplateFile(const QString& path);
// The band kind's name as the template format writes it, e.g. "MasterData".
QString bandKindName(BandKind kind);
ReportTemplate parseTemplate(const QByteArray& xml, const QString& sourceName);
// Writes serializeTemplate(templ, original) and returns it. Throws TemplateError when the
// file cannot be written; the old file is then unchanged.
QByteArray saveTemplate(const ReportTemplate& templ, const QString& path,
                        const QByteArray& original = {});
// The template in the file format: one element per line, default values left out.
QByteArray serializeTemplate(const ReportTemplate& templ);
// The template written over original, the text of the file it was read from: an unchanged
// template gives original byte for byte, and what an edit did not touch keeps its bytes
// (quotes, spelling of numbers, comments, layout, attributes the program does not know).
// Without an original, or one that does not read, the same as serializeTemplate(templ).
QByteArray serializeTemplate(const ReportTemplate& templ, const QByteArray& original);

} // namespace report
