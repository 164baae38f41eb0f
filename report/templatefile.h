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
// The band kind's name as the template format writes it, e.g. "MasterData".
QString bandKindName(BandKind kind);
ReportTemplate parseTemplate(const QByteArray& xml, const QString& sourceName);
// Throws TemplateError when the file cannot be written; the old file is then unchanged.
void saveTemplate(const ReportTemplate& templ, const QString& path);
QByteArray serializeTemplate(const ReportTemplate& templ);

} // namespace report
