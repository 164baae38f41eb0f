/*
 * Draws one template object twice, once through a prepared report page and once through the
 * designer canvas's item, and compares the two pictures pixel by pixel. The data slot supplies the
 * objects; the test slot puts each in a title band and hands the template to printed() and
 * drawnOnCanvas(). Both start from blankImage(), so the sizes match, and both place the object's
 * corner 2 mm in from the image's corner at 8 pixels per millimetre. A missing item or unlike
 * sizes are ruled out before pixels are compared.
 */
#include "designercanvas.h"
#include "pagepainter.h"
#include "reportengine.h"
#include "templatedocument.h"

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QtTest>

using namespace report;

Q_DECLARE_METATYPE(report::ReportObject)

// The designer's canvas and the printed page draw a template object through the same
// code: one object drawn both ways gives the same pixels.
class TestDesignerDrawing : public QObject
{
    Q_OBJECT

private slots:
    void canvasDrawsWhatPrints_data();
    void canvasDrawsWhatPrints();
};

namespace {

constexpr double kPixelsPerMm = 8.0;
constexpr double kMarginMm = 2.0;

// The margin keeps strokes that spill over the object's edge in the picture. For 40 × 10 mm the
// image is 44 × 8 = 352 by 14 × 8 = 112 pixels.
QImage blankImage(const QSizeF& objectSizeMm)
{
    const QSize size(int((objectSizeMm.width() + 2 * kMarginMm) * kPixelsPerMm),
                     int((objectSizeMm.height() + 2 * kMarginMm) * kPixelsPerMm));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

// The object as the report prints it: the page painted with the object's corner (less
// the margin) at the image's origin.
QImage printed(const ReportTemplate& templ)
{
    Report report;
    report.setReportTemplate(templ);
    report.prepareReport();
    const ReportObject& object = templ.bands.front().objects.front();
    QImage image = blankImage(object.rectMm.size());
    QPainter painter(&image);
    const QPointF cornerMm(templ.page.leftMm + object.rectMm.left() - kMarginMm,
                           templ.page.topMm + object.rectMm.top() - kMarginMm);
    // The shift is in pixels because paintPage() takes the scale itself. No band offset is added,
    // as the title band is at the top of the page.
    painter.translate(-cornerMm * kPixelsPerMm);
    paintPage(painter, report.prepared().pages.front(), kPixelsPerMm);
    return image;
}

// The object as the designer's canvas paints it, unselected, at the same scale.
QImage drawnOnCanvas(const ReportTemplate& templ)
{
    designer::TemplateDocument document;
    document.reset(templ);
    designer::DesignerCanvas canvas(&document);
    const ReportObject& object = templ.bands.front().objects.front();
    const QPointF inScene = canvas.bandOrigin(0) + object.rectMm.center();
    QGraphicsItem* item = canvas.scene()->itemAt(inScene, QTransform());
    // An empty image tells the caller that no item lies at the object's centre.
    if (!item)
        return {};
    QImage image = blankImage(object.rectMm.size());
    QPainter painter(&image);
    painter.scale(kPixelsPerMm, kPixelsPerMm);
    // Here the painter is scaled first, so the shift is in millimetres; the item draws in band
    // coordinates, not from its own corner.
    painter.translate(-(object.rectMm.topLeft() - QPointF(kMarginMm, kMarginMm)));
    QStyleOptionGraphicsItem option;
    item->paint(&painter, &option, nullptr);
    return image;
}

int differingPixels(const QImage& a, const QImage& b)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            // A channel may differ by up to 24 of 255, so 200 against 224 passes and 225 counts.
            // The loops follow a's size, so the caller compares sizes first.
            if (std::abs(p.red() - q.red()) > 24 || std::abs(p.green() - q.green()) > 24 ||
                std::abs(p.blue() - q.blue()) > 24)
                ++count;
        }
    }
    return count;
}

ReportObject framedObject(ObjectKind kind, QRectF rectMm)
{
    ReportObject object(defaultData(kind));
    object.rectMm = rectMm;
    object.frame.left = object.frame.top = object.frame.right = object.frame.bottom = true;
    object.frame.widthMm = 0.4;
    return object;
}

} // namespace

void TestDesignerDrawing::canvasDrawsWhatPrints_data()
{
    QTest::addColumn<ReportObject>("object");

    // A square picture in a wide frame keeps its proportions, centred, on both.
    ReportObject picture = framedObject(ObjectKind::Picture, QRectF(10, 2, 40, 10));
    // Fitted into 40 × 10 mm, a square becomes 10 × 10 mm with 15 mm free on either side;
    // stretching would show at once.
    QImage square(20, 20, QImage::Format_RGB32);
    square.fill(QColor(0xc0, 0x20, 0x20));
    picture.as<PictureData>().picture = square;
    QTest::newRow("picture keeps its proportions") << picture;

    // Without frame sides a rectangle is outlined in its line colour on both.
    ReportObject rect(RectData{0.6, QColor(0x20, 0x40, 0xc0)});
    rect.rectMm = QRectF(5, 3, 30, 8);
    rect.fill = QColor(0xff, 0xf0, 0x80);
    QTest::newRow("frameless rectangle is outlined") << rect;

    ReportObject text = framedObject(ObjectKind::Text, QRectF(0, 1, 50, 8));
    text.as<TextData>().text = QStringLiteral("Итого за период");
    text.font.pointSize = 14;
    text.font.bold = true;
    text.as<TextData>().alignment = Qt::AlignRight | Qt::AlignVCenter;
    QTest::newRow("text without expressions") << text;

    ReportObject line(LineData{0.8, QColor(0x10, 0x80, 0x10)});
    line.rectMm = QRectF(4, 4, 30, 0);
    QTest::newRow("horizontal line") << line;
}

void TestDesignerDrawing::canvasDrawsWhatPrints()
{
    QFETCH(ReportObject, object);
    ReportTemplate templ;
    Band band;
    band.kind = BandKind::ReportTitle;
    band.name = QStringLiteral("ReportTitle1");
    band.heightMm = 16;
    band.objects.push_back(object);
    templ.bands.push_back(band);

    const QImage onPage = printed(templ);
    const QImage onCanvas = drawnOnCanvas(templ);
    QVERIFY(!onCanvas.isNull());
    QCOMPARE(onCanvas.size(), onPage.size());
    const int differing = differingPixels(onPage, onCanvas);
    // Saved before the check below, which leaves the function when it fails, so both pictures can
    // be looked at.
    if (differing > 0) {
        onPage.save(QDir::temp().filePath(QStringLiteral("designerdrawing-page.png")));
        onCanvas.save(QDir::temp().filePath(QStringLiteral("designerdrawing-canvas.png")));
    }
    QCOMPARE(differing, 0);
}

// The canvas's scene and text painting need a full QApplication.
QTEST_MAIN(TestDesignerDrawing)
#include "tst_designerdrawing.moc"
