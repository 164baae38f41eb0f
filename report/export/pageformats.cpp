// PDF and the picture formats: every page painted as on paper.
#include "apperror.h"
#include "formatwriters.h"
#include "pagepainter.h"
#include "pdfoutline.h"
#include "safefile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageWriter>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <gif_lib.h>
#include <limits>
#include <memory>
#include <tiffio.h>

namespace report::detail {

namespace {

// At 150 dpi a millimetre takes about 5.9 pixels, so an A4 page (210×297 mm) becomes 1241×1754
// pixels.
constexpr double imageDpi = 150.0;
// Inclusive limit for either side. It also holds the longest side at 150 dpi to 29528 pixels,
// below the 65535 that GIF and JPEG can store.
constexpr double maxPageMm = 5000.0;
// A page's picture holds at most this many pixels (128 MiB at 4 bytes each); a larger
// page (beyond about A0 at 150 dpi) is drawn at a lower resolution.
constexpr qint64 maxPagePixels = qint64(32) * 1024 * 1024;

// A report without pages yields one default page, so callers may use front() and still write a
// document. The result refers either to the static page or to the report's own vector, so the
// report must outlive it.
const std::vector<PreparedPage>& pagesOrBlank(const PreparedReport& report)
{
    static const std::vector<PreparedPage> blank(1);
    return report.pages.empty() ? blank : report.pages;
}

void checkPageSize(const PreparedPage& page, const QString& path)
{
    // Written as a negated "in range" test so that NaN, for which each comparison is false, is
    // refused as well. renderPage divides by width times height and relies on this check having
    // run.
    if (!(page.widthMm > 0.0 && page.heightMm > 0.0 && page.widthMm <= maxPageMm &&
          page.heightMm <= maxPageMm))
        throw AppError(
            cannotWriteMessage(path, QStringLiteral("недопустимый размер страницы %1×%2 мм")
                                         .arg(page.widthMm)
                                         .arg(page.heightMm)));
}

QPageLayout pageLayoutOf(const PreparedPage& page)
{
    // QPageSize is given the short side first and the orientation turns it: 297×210 becomes a
    // 210×297 size laid out as Landscape. A square page stays Portrait.
    const bool landscape = page.widthMm > page.heightMm;
    const QSizeF portrait(std::min(page.widthMm, page.heightMm),
                          std::max(page.widthMm, page.heightMm));
    // ExactMatch keeps a size close to a standard one from being replaced by it. The empty margins
    // let page coordinates start at the paper's corner.
    return QPageLayout(QPageSize(portrait, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                       landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(),
                       QPageLayout::Millimeter);
}

// Returns a null image when the pixels cannot be allocated; callers must test for that before
// encoding. The page must have passed checkPageSize.
QImage renderPage(const PreparedPage& page)
{
    // The square root is the scale at which the page's area equals maxPagePixels. For 2000×1000 mm
    // it is 4.096 pixels per mm, below the usual 5.9, and gives about 8192×4096 pixels, right at
    // the limit.
    double pixelsPerMm = std::min(
        imageDpi / 25.4, std::sqrt(double(maxPagePixels) / (page.widthMm * page.heightMm)));
    // A very thin side still gets one pixel, since an image with a zero side would be null and be
    // reported as lack of memory.
    const auto pixels = [&](double mm) { return std::max(1, int(std::ceil(mm * pixelsPerMm))); };
    while (qint64(pixels(page.widthMm)) * pixels(page.heightMm) > maxPagePixels)
        pixelsPerMm *= 0.999; // the rounding up of both sides
    // RGB32 takes the 4 bytes per pixel that the limit is reckoned with.
    QImage image(pixels(page.widthMm), pixels(page.heightMm), QImage::Format_RGB32);
    if (image.isNull())
        return image;
    // Taken from the scale really used, so a page drawn at a lower resolution still states its
    // true paper size. At 150 dpi this is 5906; addPage reads it back for the TIFF resolution
    // tags.
    const int dotsPerMetre = static_cast<int>(std::lround(pixelsPerMm * 1000.0));
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    // A new QImage holds undefined pixels, so the paper must be filled before anything is painted.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintPage(painter, page, pixelsPerMm);
    // Ended before the return, so that no painter is active on the image once the caller has it.
    painter.end();
    return image;
}

// Output callback for giflib. UserData is the byte array given to EGifOpen, and returning the full
// size reports that the whole block was taken.
int gifWrite(GifFileType* gif, const GifByteType* data, int size)
{
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size);
    return size;
}

// The page in at most 256 colours of its own: every colour when it has no more, otherwise its
// 256 most used ones (the fills, the text and the frames), the others shown as the nearest of
// them. Qt's own reduction would take a fixed colour cube, which turns a light blue fill
// (#DDE8F4) into cyan (#CCFFFF).
QImage adaptivePalette(const QImage& image)
{
    // After this conversion a scan line can be read as an array of QRgb, whatever format came in.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, qint64> uses;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        // The top byte of an RGB32 pixel carries no meaning, so it is forced to 255; otherwise one
        // colour could be counted under several keys. The lookup below must mask in the same way.
        for (int x = 0; x < rgb.width(); ++x)
            ++uses[line[x] | 0xff000000u];
    }
    std::vector<std::pair<qint64, QRgb>> byUse;
    byUse.reserve(static_cast<size_t>(uses.size()));
    for (auto it = uses.cbegin(); it != uses.cend(); ++it)
        byUse.emplace_back(it.value(), it.key());
    // The most used first; equal uses in colour order, so that a page always gets one palette.
    std::sort(byUse.begin(), byUse.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    // Indexed8 stores one byte per pixel, so indexes 0 to 255 are the limit and the casts to uchar
    // lose nothing.
    if (byUse.size() > 256)
        byUse.resize(256);
    QList<QRgb> palette;
    QHash<QRgb, uchar> indexOf;
    for (const auto& [count, colour] : byUse) {
        indexOf.insert(colour, static_cast<uchar>(palette.size()));
        palette << colour;
    }
    // Smallest squared distance in RGB. The strict comparison keeps the lower index on a tie,
    // which is the more used colour. The largest possible distance, 3 × 255² = 195075, fits a
    // long.
    const auto nearest = [&palette](QRgb c) {
        int best = 0;
        long bestDistance = std::numeric_limits<long>::max();
        for (int i = 0; i < palette.size(); ++i) {
            const long dr = qRed(c) - qRed(palette[i]);
            const long dg = qGreen(c) - qGreen(palette[i]);
            const long db = qBlue(c) - qBlue(palette[i]);
            const long distance = dr * dr + dg * dg + db * db;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        return static_cast<uchar>(best);
    };
    // The image is null when memory runs out; encodeGif turns that into an error.
    QImage indexed(rgb.size(), QImage::Format_Indexed8);
    if (indexed.isNull())
        return indexed;
    indexed.setColorTable(palette);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* source = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uchar* target = indexed.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb c = source[x] | 0xff000000u;
            auto it = indexOf.constFind(c);
            // A colour outside the palette is searched for once and then remembered in indexOf, so
            // the walk over 256 entries is made per distinct colour and not per pixel.
            if (it == indexOf.cend())
                it = indexOf.insert(c, nearest(c));
            target[x] = it.value();
        }
    }
    return indexed;
}

// A 256-colour GIF in the page's own palette; giflib writes the LZW stream.
QByteArray encodeGif(const QImage& image)
{
    const QImage indexed = adaptivePalette(image);
    if (indexed.isNull())
        throw AppError(QStringLiteral("не удалось свести рисунок к 256 цветам"));
    const QList<QRgb> colours = indexed.colorTable();
    // GIF colour tables have a power of two as their size, at least 2: one colour gives 2, five
    // give 8, 256 give 256.
    int tableSize = 2;
    while (tableSize < colours.size())
        tableSize *= 2;

    // The null argument asks for a blank table, filled below. giflib makes its own copy in
    // EGifPutScreenDesc, so this one is freed here, also when an error is thrown.
    std::unique_ptr<ColorMapObject, decltype(&GifFreeMapObject)> map(
        GifMakeMapObject(tableSize, nullptr), &GifFreeMapObject);
    if (!map)
        throw AppError(QStringLiteral("недостаточно памяти для палитры GIF"));
    // Entries past the page's colours are black padding that no pixel points to.
    for (int i = 0; i < tableSize; ++i) {
        const QRgb c = i < colours.size() ? colours.at(i) : qRgb(0, 0, 0);
        map->Colors[i] =
            GifColorType{static_cast<GifByteType>(qRed(c)), static_cast<GifByteType>(qGreen(c)),
                         static_cast<GifByteType>(qBlue(c))};
    }

    QByteArray bytes;
    int error = 0;
    // giflib appends to bytes through the callback, so the array must stay alive until the handle
    // is closed.
    GifFileType* gif = EGifOpen(&bytes, &gifWrite, &error);
    if (!gif)
        throw AppError(QStringLiteral("GIF: %1").arg(QString::fromLatin1(GifErrorString(error))));
    // The error code is read first because closing releases the handle. The result of the close is
    // ignored in favour of the original error.
    const auto fail = [&] {
        const int code = gif->Error;
        int closeError = 0;
        EGifCloseFile(gif, &closeError);
        throw AppError(QStringLiteral("GIF: %1").arg(QString::fromLatin1(GifErrorString(code))));
    };
    const int width = indexed.width();
    const int height = indexed.height();
    // The palette goes into the screen descriptor as the global table; the image passes null for a
    // local one and so uses it.
    if (EGifPutScreenDesc(gif, width, height, 8, 0, map.get()) == GIF_ERROR ||
        EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_ERROR)
        fail();
    // EGifPutLine wants a writable row and may mask it in place, so the pixels are copied out.
    // Just width bytes are taken, leaving out the padding at the end of a QImage row.
    std::vector<GifPixelType> line(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        const uchar* source = indexed.constScanLine(y);
        std::copy(source, source + width, line.begin());
        if (EGifPutLine(gif, line.data(), width) == GIF_ERROR)
            fail();
    }
    // Closing writes the GIF's end marker through gifWrite, so bytes is complete only after it has
    // succeeded.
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
    // The message carries no path, as in encodeGif; writeImages catches it and adds the file's
    // name.
    if (!writer.write(image))
        throw AppError(writer.errorString());
    return bytes;
}

// A TIFF file in memory, for libtiff's client procedures.
struct TiffBuffer
{
    QByteArray bytes;
    // May lie past the end of bytes after a seek; tiffWrite then fills the gap with zeros.
    qint64 position = 0;
};

// Needed although the file is opened for writing: libtiff reads earlier directories back to link a
// new page to them.
tmsize_t tiffRead(thandle_t handle, void* data, tmsize_t size)
{
    auto* buffer = static_cast<TiffBuffer*>(handle);
    // Limited to what is left: with 100 bytes, position 90 and size 32 it gives 10. At or past the
    // end it gives 0.
    const qint64 count = std::clamp<qint64>(buffer->bytes.size() - buffer->position, 0, size);
    std::memcpy(data, buffer->bytes.constData() + buffer->position, static_cast<size_t>(count));
    buffer->position += count;
    return count;
}

// Overwrites in place or grows the array as needed. libtiff goes back to fill in offsets it did
// not know earlier, so plain appending would not do.
tmsize_t tiffWrite(thandle_t handle, void* data, tmsize_t size)
{
    auto* buffer = static_cast<TiffBuffer*>(handle);
    const qint64 end = buffer->position + size;
    if (end > buffer->bytes.size())
        buffer->bytes.resize(end, '\0');
    std::memcpy(buffer->bytes.data() + buffer->position, data, static_cast<size_t>(size));
    buffer->position = end;
    return size;
}

toff_t tiffSeek(thandle_t handle, toff_t offset, int whence)
{
    auto* buffer = static_cast<TiffBuffer*>(handle);
    const qint64 base = whence == SEEK_CUR   ? buffer->position
                        : whence == SEEK_END ? buffer->bytes.size()
                                             : 0;
    // The offset type is unsigned; the cast to a signed type lets a step backwards from the
    // current position or from the end work.
    buffer->position = base + static_cast<qint64>(offset);
    return static_cast<toff_t>(buffer->position);
}

// Nothing to release: the bytes belong to MultiPageTiff and must survive the close, as finish
// reads them afterwards.
int tiffClose(thandle_t)
{
    return 0;
}

toff_t tiffSize(thandle_t handle)
{
    return static_cast<toff_t>(static_cast<TiffBuffer*>(handle)->bytes.size());
}

// One LZW-compressed RGB TIFF file holding every page, one directory per page.
class MultiPageTiff
{
public:
    // libtiff keeps the address of m_buffer, so the object cannot be copied, and m_buffer must be
    // declared before m_tiff to exist when the file is opened. The two null procedures leave out
    // memory mapping.
    explicit MultiPageTiff(const QString& path)
        : m_path(path), m_tiff(TIFFClientOpen("report.tiff", "w", &m_buffer, tiffRead, tiffWrite,
                                              tiffSeek, tiffClose, tiffSize, nullptr, nullptr))
    {
        if (!m_tiff)
            fail();
    }
    MultiPageTiff(const MultiPageTiff&) = delete;
    MultiPageTiff& operator=(const MultiPageTiff&) = delete;
    // Closes the handle when an error came before finish. The close may still write, which works
    // because m_buffer is destroyed after this body.
    ~MultiPageTiff()
    {
        if (m_tiff)
            TIFFClose(m_tiff);
    }

    // Call it in page order, with pageNumber counting from 1, and call finish once after the last
    // page.
    void addPage(const QImage& page, int pageNumber, int pageCount)
    {
        // RGB888 has the bytes in R, G, B order without padding inside a pixel, which is what the
        // tags below describe.
        const QImage rgb = page.convertToFormat(QImage::Format_RGB888);
        const auto width = static_cast<uint32_t>(rgb.width());
        const auto height = static_cast<uint32_t>(rgb.height());
        TIFFSetField(m_tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        // TIFF counts pages from zero: the first of three is stored as 0 and 3.
        TIFFSetField(m_tiff, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(pageNumber - 1),
                     static_cast<uint16_t>(pageCount));
        TIFFSetField(m_tiff, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(m_tiff, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(m_tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(m_tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(m_tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(m_tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(m_tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        // The predictor tag belongs to the LZW codec, so it is known only once the compression has
        // been set.
        TIFFSetField(m_tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        // The default strip size is worked out from the row's length, so width, sample size and
        // samples per pixel must be set first.
        TIFFSetField(m_tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(m_tiff, 0));
        TIFFSetField(m_tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
        // Dots per metre to dots per centimetre: 5906 becomes 59.06.
        TIFFSetField(m_tiff, TIFFTAG_XRESOLUTION, float(rgb.dotsPerMeterX() / 100.0));
        TIFFSetField(m_tiff, TIFFTAG_YRESOLUTION, float(rgb.dotsPerMeterY() / 100.0));
        for (uint32_t y = 0; y < height; ++y) {
            // libtiff takes a writable line, though it does not write to it.
            auto* line = const_cast<uchar*>(rgb.constScanLine(static_cast<int>(y)));
            if (TIFFWriteScanline(m_tiff, line, y, 0) < 0)
                fail();
        }
        // Ends this page and starts an empty directory, which is why the tags are set again for
        // the next page.
        if (!TIFFWriteDirectory(m_tiff))
            fail();
    }

    QByteArray finish()
    {
        // The close flushes what libtiff still holds, so the bytes are taken after it. The null
        // pointer keeps the destructor from closing twice.
        TIFFClose(m_tiff);
        m_tiff = nullptr;
        return m_buffer.bytes;
    }

private:
    [[noreturn]] void fail() const
    {
        throw AppError(cannotWriteMessage(m_path, QStringLiteral("ошибка записи TIFF")));
    }

    QString m_path;
    TiffBuffer m_buffer;
    TIFF* m_tiff = nullptr;
};

// Names as QImageWriter knows them. The formats are listed without a default, so a compiler can
// warn when a new one is added.
QByteArray qtImageFormat(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Png:
        return "png";
    case ExportFormat::Jpeg:
        return "jpeg";
    case ExportFormat::Bmp:
        return "bmp";
    case ExportFormat::Gif:
        return "gif";
    case ExportFormat::Tiff: // written by libtiff, into one file
    case ExportFormat::Pdf:
    case ExportFormat::Html:
    case ExportFormat::Xlsx:
    case ExportFormat::Ods:
    case ExportFormat::Odt:
    case ExportFormat::Rtf:
    case ExportFormat::Csv:
    case ExportFormat::Txt:
    case ExportFormat::Xml:
    case ExportFormat::GeoJson:
    case ExportFormat::Kml:
        break;
    }
    return {};
}

// Files written under temporary names beside their targets and renamed over them only
// when all are written: a failure on the way leaves no new file behind. Each file is
// closed once written, so a long report does not hold a descriptor per page.
class StagedFiles
{
public:
    void add(const QString& target, const QByteArray& bytes)
    {
        auto file = std::make_unique<safefile::Stream>(target);
        // A short write counts as a failure. The stream joins m_files only when it is completely
        // written, so commit never meets a partial one.
        if (!file->open(QIODevice::WriteOnly) || file->write(bytes) != bytes.size() ||
            !file->finish())
            throw AppError(cannotWriteMessage(target, file->errorString()));
        m_files.push_back(std::move(file));
    }

    void commit()
    {
        for (size_t i = 0; i < m_files.size(); ++i) {
            // If the third of five files fails, the first two, already renamed, are removed again
            // and the last two are never renamed.
            if (!m_files[i]->commit()) {
                for (size_t k = 0; k < i; ++k)
                    QFile::remove(m_files[k]->fileName());
                throw AppError(
                    cannotWriteMessage(m_files[i]->fileName(), m_files[i]->errorString()));
            }
        }
        m_files.clear();
    }

private:
    // Those not committed remove their temporary files as they go.
    std::vector<std::unique_ptr<safefile::Stream>> m_files;
};

// The report's outline as bookmarks, each at its header's place on its page.
std::vector<pdf::OutlineItem> pdfOutline(const PreparedReport& report)
{
    std::vector<pdf::OutlineItem> items;
    for (const OutlineEntry& entry : report.outline) {
        // Skipped here because withOutline refuses the whole outline when one item points outside
        // the pages. A report without pages thus gets no bookmarks on its blank page.
        if (entry.page < 0 || std::size_t(entry.page) >= report.pages.size())
            continue;
        const PreparedPage& page = report.pages[std::size_t(entry.page)];
        // The page's height as the PDF gives it, in whole points.
        const double heightPt = pageLayoutOf(page).fullRectPoints().height();
        // PDF measures upwards from the bottom edge, yMm downwards from the top: on a page 842
        // points high, 25.4 mm gives 842 − 72 = 770.
        const double topPt = std::clamp(heightPt - entry.yMm * 72.0 / 25.4, 0.0, heightPt);
        items.push_back({entry.text, entry.page, topPt, entry.level});
    }
    return items;
}

} // namespace

void writePdf(const PreparedReport& report, const QString& path, const ExportProgress& progress)
{
    const auto& pages = pagesOrBlank(report);
    // Done before the file is opened, so a bad size on a late page costs no painting.
    for (const PreparedPage& page : pages)
        checkPageSize(page, path);

    safefile::Stream file(path);
    // Opened even when the PDF goes to memory first, so a path that cannot be written fails before
    // the pages are painted.
    if (!file.open(QIODevice::WriteOnly))
        throw AppError(cannotWriteMessage(path, file.errorString()));
    // With bookmarks the document is made in memory first: they are appended to the
    // finished file.
    const std::vector<pdf::OutlineItem> outline = pdfOutline(report);
    QBuffer memory;
    memory.open(QIODevice::WriteOnly);
    QIODevice* const target = outline.empty() ? static_cast<QIODevice*>(&file) : &memory;
    {
        // Writer and painter live in this inner block so that both are gone before the bytes in
        // memory are read or the file is committed.
        QPdfWriter writer(target);
        writer.setCreator(QStringLiteral("mobilekt"));
        writer.setTitle(report.title.isEmpty() ? QStringLiteral("Отчёт") : report.title);
        writer.setResolution(600);
        // The first page is opened by painter.begin, so its size must be set before that; for
        // later pages the size is set before newPage for the same reason.
        writer.setPageLayout(pageLayoutOf(pages.front()));
        QPainter painter;
        if (!painter.begin(&writer))
            throw AppError(cannotWriteMessage(path, QStringLiteral("не удалось начать PDF")));
        // 600 / 25.4 is about 23.6 units per mm, so an A4 page is some 4961 units wide.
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
        // Ending the painter completes the PDF, and a failure here means the document is not
        // whole.
        if (!painter.end())
            throw AppError(cannotWriteMessage(path, QStringLiteral("ошибка записи PDF")));
    }
    if (!outline.empty()) {
        // A file whose structure the outline cannot be added to is written without it.
        const std::optional<QByteArray> marked = pdf::withOutline(memory.data(), outline);
        const QByteArray& bytes = marked ? *marked : memory.data();
        if (file.write(bytes) != bytes.size())
            throw AppError(cannotWriteMessage(path, file.errorString()));
    }
    // The last step, so an error thrown earlier leaves the target path without the new document.
    if (!file.commit())
        throw AppError(cannotWriteMessage(path, file.errorString()));
}

void writeImages(const PreparedReport& report, ExportFormat format, const QString& path,
                 const ExportProgress& progress)
{
    const QByteArray qtFormat = qtImageFormat(format);
    const bool gif = format == ExportFormat::Gif;
    const bool tiff = format == ExportFormat::Tiff;
    // GIF and TIFF are written by giflib and libtiff, so they need no Qt plug-in.
    if (!gif && !tiff && !QImageWriter::supportedImageFormats().contains(qtFormat)) {
        throw AppError(cannotWriteMessage(
            path, QStringLiteral("нет модуля записи изображений %1 (модули форматов Qt, пакет "
                                 "qt6-image-formats-plugins)")
                      .arg(QString::fromLatin1(qtFormat.toUpper()))));
    }
    const auto& pages = pagesOrBlank(report);
    for (const PreparedPage& page : pages)
        checkPageSize(page, path);

    const int total = static_cast<int>(pages.size());
    // TIFF holds every page in one file; the other formats take a file per page.
    const int files = tiff ? 1 : total;
    for (int i = 0; i < files; ++i) {
        const QString pagePath = exportPagePath(path, i + 1);
        // Found out before a page is rendered, not at the renaming after a long run.
        if (QFileInfo(pagePath).isDir())
            throw AppError(cannotWriteMessage(pagePath, QStringLiteral("это папка")));
    }
    StagedFiles staged;
    if (tiff) {
        MultiPageTiff file(path);
        for (int i = 0; i < total; ++i) {
            // Rendered and added one at a time: just one page's pixels are held, beside the
            // compressed file growing in memory.
            const QImage image = renderPage(pages[static_cast<size_t>(i)]);
            if (image.isNull())
                throw AppError(cannotWriteMessage(path, QStringLiteral("недостаточно памяти")));
            file.addPage(image, i + 1, total);
            reportProgress(progress, i + 1, total);
        }
        staged.add(path, file.finish());
        staged.commit();
        return;
    }
    for (int i = 0; i < total; ++i) {
        const QString pagePath = exportPagePath(path, i + 1);
        const QImage image = renderPage(pages[static_cast<size_t>(i)]);
        if (image.isNull())
            throw AppError(cannotWriteMessage(pagePath, QStringLiteral("недостаточно памяти")));
        QByteArray bytes;
        // The encoders do not know which page they work on, so the error is raised again with that
        // page's file name.
        try {
            bytes = gif ? encodeGif(image) : encodeImage(image, qtFormat);
        } catch (const AppError& e) {
            throw AppError(cannotWriteMessage(pagePath, e.message()));
        }
        // Still under a temporary name. If a later page throws, staged is destroyed and no page
        // reaches its target.
        staged.add(pagePath, bytes);
        reportProgress(progress, i + 1, total);
    }
    staged.commit();
}

} // namespace report::detail
