// PDF and the picture formats: every page painted as on paper.
#include "apperror.h"
#include "formatwriters.h"
#include "pagepainter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTemporaryFile>
#include <cmath>
#include <filesystem>
#include <gif_lib.h>
#include <memory>

namespace report::detail {

namespace {

constexpr double imageDpi = 150.0;
constexpr double maxPageMm = 5000.0;
// A page's picture holds at most this many pixels (128 MiB at 4 bytes each); a larger
// page (beyond about A0 at 150 dpi) is drawn at a lower resolution.
constexpr qint64 maxPagePixels = qint64(32) * 1024 * 1024;

const std::vector<PreparedPage>& pagesOrBlank(const PreparedReport& report)
{
    static const std::vector<PreparedPage> blank(1);
    return report.pages.empty() ? blank : report.pages;
}

void checkPageSize(const PreparedPage& page, const QString& path)
{
    if (!(page.widthMm > 0.0 && page.heightMm > 0.0 && page.widthMm <= maxPageMm &&
          page.heightMm <= maxPageMm))
        throw AppError(
            cannotWriteMessage(path, QStringLiteral("недопустимый размер страницы %1×%2 мм")
                                         .arg(page.widthMm)
                                         .arg(page.heightMm)));
}

QPageLayout pageLayoutOf(const PreparedPage& page)
{
    const bool landscape = page.widthMm > page.heightMm;
    const QSizeF portrait(std::min(page.widthMm, page.heightMm),
                          std::max(page.widthMm, page.heightMm));
    return QPageLayout(QPageSize(portrait, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                       landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(),
                       QPageLayout::Millimeter);
}

QImage renderPage(const PreparedPage& page)
{
    double pixelsPerMm = std::min(
        imageDpi / 25.4, std::sqrt(double(maxPagePixels) / (page.widthMm * page.heightMm)));
    const auto pixels = [&](double mm) { return std::max(1, int(std::ceil(mm * pixelsPerMm))); };
    while (qint64(pixels(page.widthMm)) * pixels(page.heightMm) > maxPagePixels)
        pixelsPerMm *= 0.999; // the rounding up of both sides
    QImage image(pixels(page.widthMm), pixels(page.heightMm), QImage::Format_RGB32);
    if (image.isNull())
        return image;
    const int dotsPerMetre = static_cast<int>(std::lround(pixelsPerMm * 1000.0));
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintPage(painter, page, pixelsPerMm);
    painter.end();
    return image;
}

int gifWrite(GifFileType* gif, const GifByteType* data, int size)
{
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size);
    return size;
}

// A 256-colour GIF: Qt picks the palette (exact when the page has at most 256 colours,
// which antialiased black-on-white text usually has), giflib writes the LZW stream.
QByteArray encodeGif(const QImage& image)
{
    const QImage indexed =
        image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
    if (indexed.isNull())
        throw AppError(QStringLiteral("не удалось свести рисунок к 256 цветам"));
    const QList<QRgb> colours = indexed.colorTable();
    int tableSize = 2;
    while (tableSize < colours.size())
        tableSize *= 2;

    std::unique_ptr<ColorMapObject, decltype(&GifFreeMapObject)> map(
        GifMakeMapObject(tableSize, nullptr), &GifFreeMapObject);
    if (!map)
        throw AppError(QStringLiteral("недостаточно памяти для палитры GIF"));
    for (int i = 0; i < tableSize; ++i) {
        const QRgb c = i < colours.size() ? colours.at(i) : qRgb(0, 0, 0);
        map->Colors[i] =
            GifColorType{static_cast<GifByteType>(qRed(c)), static_cast<GifByteType>(qGreen(c)),
                         static_cast<GifByteType>(qBlue(c))};
    }

    QByteArray bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, &gifWrite, &error);
    if (!gif)
        throw AppError(QStringLiteral("GIF: %1").arg(QString::fromLatin1(GifErrorString(error))));
    const auto fail = [&] {
        const int code = gif->Error;
        int closeError = 0;
        EGifCloseFile(gif, &closeError);
        throw AppError(QStringLiteral("GIF: %1").arg(QString::fromLatin1(GifErrorString(code))));
    };
    const int width = indexed.width();
    const int height = indexed.height();
    if (EGifPutScreenDesc(gif, width, height, 8, 0, map.get()) == GIF_ERROR ||
        EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_ERROR)
        fail();
    std::vector<GifPixelType> line(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        const uchar* source = indexed.constScanLine(y);
        std::copy(source, source + width, line.begin());
        if (EGifPutLine(gif, line.data(), width) == GIF_ERROR)
            fail();
    }
    if (EGifCloseFile(gif, &error) == GIF_ERROR)
        throw AppError(QStringLiteral("GIF: %1").arg(QString::fromLatin1(GifErrorString(error))));
    return bytes;
}

QByteArray encodeImage(const QImage& image, const QByteArray& qtFormat)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, qtFormat);
    if (qtFormat == "jpeg")
        writer.setQuality(90);
    if (qtFormat == "tiff")
        writer.setCompression(1); // LZW
    if (!writer.write(image))
        throw AppError(writer.errorString());
    return bytes;
}

QByteArray qtImageFormat(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Png:
        return "png";
    case ExportFormat::Jpeg:
        return "jpeg";
    case ExportFormat::Bmp:
        return "bmp";
    case ExportFormat::Tiff:
        return "tiff";
    case ExportFormat::Gif:
        return "gif";
    default:
        return {};
    }
}

// Files written under temporary names beside their targets and renamed over them only
// when all are written: a failure on the way leaves no new file behind. Each file is
// closed once written, so a long report does not hold a descriptor per page.
class StagedFiles
{
public:
    StagedFiles() = default;
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;
    ~StagedFiles()
    {
        for (const Staged& s : m_files)
            QFile::remove(s.temporary);
    }

    void add(const QString& target, const QByteArray& bytes)
    {
        const QFileInfo info(target);
        QTemporaryFile file(
            info.dir().filePath(QLatin1Char('.') + info.fileName() + QLatin1String(".XXXXXX")));
        if (!file.open())
            throw AppError(cannotWriteMessage(target, file.errorString()));
        m_files.push_back({file.fileName(), target}); // removed by the destructor from now on
        file.setAutoRemove(false);
        if (file.write(bytes) != bytes.size() || !file.flush())
            throw AppError(cannotWriteMessage(target, file.errorString()));
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ReadGroup | QFileDevice::ReadOther);
        file.close();
    }

    void commit()
    {
        for (size_t i = 0; i < m_files.size(); ++i) {
            std::error_code error;
            std::filesystem::rename(QFile::encodeName(m_files[i].temporary).toStdString(),
                                    QFile::encodeName(m_files[i].target).toStdString(), error);
            if (error) {
                for (size_t k = 0; k < i; ++k)
                    QFile::remove(m_files[k].target);
                m_files.erase(m_files.begin(), m_files.begin() + static_cast<qsizetype>(i));
                throw AppError(cannotWriteMessage(m_files.front().target,
                                                  QString::fromStdString(error.message())));
            }
        }
        m_files.clear();
    }

private:
    struct Staged
    {
        QString temporary;
        QString target;
    };
    std::vector<Staged> m_files;
};

} // namespace

void writePdf(const PreparedReport& report, const QString& path, const ExportProgress& progress)
{
    const auto& pages = pagesOrBlank(report);
    for (const PreparedPage& page : pages)
        checkPageSize(page, path);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw AppError(cannotWriteMessage(path, file.errorString()));
    {
        QPdfWriter writer(&file);
        writer.setCreator(QStringLiteral("mobilekt"));
        writer.setTitle(report.title.isEmpty() ? QStringLiteral("Отчёт") : report.title);
        writer.setResolution(600);
        writer.setPageLayout(pageLayoutOf(pages.front()));
        QPainter painter;
        if (!painter.begin(&writer))
            throw AppError(cannotWriteMessage(path, QStringLiteral("не удалось начать PDF")));
        const double pixelsPerMm = writer.resolution() / 25.4;
        const int total = static_cast<int>(pages.size());
        for (int i = 0; i < total; ++i) {
            if (i > 0) {
                writer.setPageLayout(pageLayoutOf(pages[static_cast<size_t>(i)]));
                writer.newPage();
            }
            paintPage(painter, pages[static_cast<size_t>(i)], pixelsPerMm);
            reportProgress(progress, i + 1, total);
        }
        if (!painter.end())
            throw AppError(cannotWriteMessage(path, QStringLiteral("ошибка записи PDF")));
    }
    if (!file.commit())
        throw AppError(cannotWriteMessage(path, file.errorString()));
}

void writeImages(const PreparedReport& report, ExportFormat format, const QString& path,
                 const ExportProgress& progress)
{
    const QByteArray qtFormat = qtImageFormat(format);
    const bool gif = format == ExportFormat::Gif;
    if (!gif && !QImageWriter::supportedImageFormats().contains(qtFormat)) {
        throw AppError(cannotWriteMessage(
            path, QStringLiteral("нет модуля записи изображений %1 (модули форматов Qt, пакет "
                                 "qt6-image-formats-plugins)")
                      .arg(QString::fromLatin1(qtFormat.toUpper()))));
    }
    const auto& pages = pagesOrBlank(report);
    for (const PreparedPage& page : pages)
        checkPageSize(page, path);

    const int total = static_cast<int>(pages.size());
    for (int i = 0; i < total; ++i) {
        const QString pagePath = exportPagePath(path, i + 1);
        if (QFileInfo(pagePath).isDir())
            throw AppError(cannotWriteMessage(pagePath, QStringLiteral("это папка")));
    }
    StagedFiles staged;
    for (int i = 0; i < total; ++i) {
        const QString pagePath = exportPagePath(path, i + 1);
        const QImage image = renderPage(pages[static_cast<size_t>(i)]);
        if (image.isNull())
            throw AppError(cannotWriteMessage(pagePath, QStringLiteral("недостаточно памяти")));
        QByteArray bytes;
        try {
            bytes = gif ? encodeGif(image) : encodeImage(image, qtFormat);
        } catch (const AppError& e) {
            throw AppError(cannotWriteMessage(pagePath, e.message()));
        }
        staged.add(pagePath, bytes);
        reportProgress(progress, i + 1, total);
    }
    staged.commit();
}

} // namespace report::detail
