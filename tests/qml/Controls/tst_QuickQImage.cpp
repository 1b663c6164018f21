/*
 * Tests QuickQImage, a Qt Quick item that draws a QImage, and the ImagePlacement rules that decide
 * where the image lands inside the item. ImagePlacement::place maps a fill mode, an item size and
 * an image size to a target rectangle in the item and a source rectangle in the image, and the
 * placement rows check that arithmetic alone. The other tests set the image, fill mode and smooth
 * flag on a real item in a shown window and read pixels back from a grab, so each case goes
 * through the scene graph. The image is mostly a 200 x 100 picture, red where x < 100.
 */
#include "ImagePlacement.h"
#include "QuickQImage.h"
#include "RegisteredTest.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// A 200 x 100 picture, red in its left half and blue in its right half.
QImage redBlueImage()
{
    // A Format_ARGB32 image starts with undefined pixels; the two fills cover every one of them,
    // so nothing stray shows through.
    QImage image(200, 100, QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 100, 100, Qt::red);
    painter.fillRect(100, 0, 100, 100, Qt::blue);
    return image;
}

// A window with a white background holding one image item of 100 x 100 at its top-left.
struct ImageWindow
{
    ImageWindow()
    {
        window.setColor(Qt::white);
        window.resize(300, 200);
        item = new QuickQImage(window.contentItem());
        item->setSize(QSizeF(100, 100));
        window.show();
    }

    // Each call grabs a new frame, so a pixel read after a setter shows the item as it then draws.
    QColor pixel(int x, int y) { return window.grabWindow().pixelColor(x, y); }

    QQuickWindow window;
    QuickQImage *item = nullptr;
};

} // namespace

class tst_QuickQImage : public QObject
{
    Q_OBJECT

private slots:
    void placement_data()
    {
        QTest::addColumn<int>("fillMode");
        QTest::addColumn<QSizeF>("itemSize");
        QTest::addColumn<QRectF>("target");
        QTest::addColumn<QRectF>("source");

        const QRectF whole(0, 0, 200, 100);
        // The rows label 0 as stretch, 1 as fit, 2 as crop and 3 as pad, with a 200 x 100 image in
        // every row. Stretch maps the whole image onto the whole item, whatever the aspect.
        QTest::newRow("stretch") << 0 << QSizeF(100, 100) << QRectF(0, 0, 100, 100) << whole;
        // Fit scales by the smaller ratio: min(100/200, 100/100) = 0.5 gives 100 x 50, centred
        // vertically at (100 - 50) / 2 = 25.
        QTest::newRow("fit, item taller") << 1 << QSizeF(100, 100) << QRectF(0, 25, 100, 50) << whole;
        // Here min(400/200, 100/100) = 1 keeps the image at 200 x 100, centred horizontally at
        // (400 - 200) / 2 = 100.
        QTest::newRow("fit, item wider") << 1 << QSizeF(400, 100) << QRectF(100, 0, 200, 100) << whole;
        QTest::newRow("fit, same aspect") << 1 << QSizeF(100, 50) << QRectF(0, 0, 100, 50) << whole;
        // Pad draws the image unscaled from the item's top-left, so only the 100 x 100 part that
        // fits in the item is taken from the image.
        QTest::newRow("pad, item smaller") << 3 << QSizeF(100, 100) << QRectF(0, 0, 100, 100) << QRectF(0, 0, 100, 100);
        // A larger item takes the whole image at its natural size at the top-left, not centred,
        // leaving the rest of the item empty.
        QTest::newRow("pad, item larger") << 3 << QSizeF(300, 300) << whole << whole;
        // Crop covers the item from its top-left corner and cuts off the rest of the
        // image instead of drawing it past the item's edges.
        QTest::newRow("crop, item taller") << 2 << QSizeF(100, 100) << QRectF(0, 0, 100, 100) << QRectF(0, 0, 100, 100);
        // Crop scales by the larger ratio, max(400/200, 100/100) = 2, so the image would be 400 x
        // 200. The item's 100 rows then show 100 / 2 = 50 of the image's rows, which gives the
        // source (0, 0, 200, 50).
        QTest::newRow("crop, item wider") << 2 << QSizeF(400, 100) << QRectF(0, 0, 400, 100) << QRectF(0, 0, 200, 50);
        QTest::newRow("crop, same aspect") << 2 << QSizeF(100, 50) << QRectF(0, 0, 100, 50) << whole;
        // A zero item size still yields a placement, but its source is a null rectangle rather
        // than a zero-sized one at the origin.
        QTest::newRow("crop, empty item") << 2 << QSizeF(0, 0) << QRectF(0, 0, 0, 0) << QRectF();
    }

    void placement()
    {
        QFETCH(int, fillMode);
        QFETCH(QSizeF, itemSize);
        QFETCH(QRectF, target);
        QFETCH(QRectF, source);
        // The result tests as false when there is no placement and is dereferenced with ->. Every
        // row here expects one.
        const auto placed = ImagePlacement::place(fillMode, itemSize, QSize(200, 100));
        QVERIFY(placed);
        QCOMPARE(placed->target, target);
        QCOMPARE(placed->source, source);
    }

    void noPlacementForUnknownModesOrEmptyImages()
    {
        // Modes outside 0 to 3, on either side, and a null image size each yield no placement at
        // all.
        QVERIFY(!ImagePlacement::place(4, QSizeF(100, 100), QSize(200, 100)));
        QVERIFY(!ImagePlacement::place(-1, QSizeF(100, 100), QSize(200, 100)));
        QVERIFY(!ImagePlacement::place(0, QSizeF(100, 100), QSize()));
    }

    // The implicit size follows the image; an equal image changes nothing.
    void imageAndImplicitSize()
    {
        QuickQImage item;
        QSignalSpy imageChanged(&item, &QuickQImage::imageChanged);
        QCOMPARE(item.implicitWidth(), 0.0);
        // With no image the item does not flag itself as having contents, so the scene graph asks
        // it for no node.
        QVERIFY(!(item.flags() & QQuickItem::ItemHasContents));

        const QImage image = redBlueImage();
        item.setImage(image);
        QCOMPARE(imageChanged.count(), 1);
        QCOMPARE(item.implicitWidth(), 200.0);
        QCOMPARE(item.implicitHeight(), 100.0);
        QVERIFY(item.flags() & QQuickItem::ItemHasContents);

        // A copy is a separate QImage with equal pixels; no signal here shows that setImage
        // compares content, not identity.
        item.setImage(image.copy());
        QCOMPARE(imageChanged.count(), 1);

        item.setImage(QImage());
        QCOMPARE(imageChanged.count(), 2);
        QCOMPARE(item.implicitWidth(), 0.0);
        QCOMPARE(item.implicitHeight(), 0.0);
        QVERIFY(!(item.flags() & QQuickItem::ItemHasContents));
    }

    void settersSignalOnlyChanges()
    {
        QuickQImage item;
        QSignalSpy fillModeChanged(&item, &QuickQImage::fillModeChanged);
        QSignalSpy smoothChanged(&item, &QuickQImage::smoothChanged);
        QCOMPARE(item.fillMode(), QuickQImage::Stretch);
        QVERIFY(item.smooth());
        item.setFillMode(QuickQImage::Stretch);
        item.setSmooth(true);
        QCOMPARE(fillModeChanged.count(), 0);
        QCOMPARE(smoothChanged.count(), 0);
        item.setFillMode(QuickQImage::Pad);
        item.setSmooth(false);
        QCOMPARE(fillModeChanged.count(), 1);
        QCOMPARE(smoothChanged.count(), 1);
    }

    void drawing_data()
    {
        QTest::addColumn<int>("fillMode");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QColor>("expected");

        QTest::newRow("stretch, left") << 0 << QPoint(25, 50) << QColor(Qt::red);
        QTest::newRow("stretch, right") << 0 << QPoint(75, 50) << QColor(Qt::blue);
        // Fit draws the image at (0, 25, 100, 50), so y = 10 and y = 90 fall in the empty bands
        // above and below it.
        QTest::newRow("fit, above the image") << 1 << QPoint(50, 10) << QColor(Qt::white);
        QTest::newRow("fit, left") << 1 << QPoint(25, 50) << QColor(Qt::red);
        QTest::newRow("fit, right") << 1 << QPoint(75, 50) << QColor(Qt::blue);
        QTest::newRow("fit, below the image") << 1 << QPoint(50, 90) << QColor(Qt::white);
        // Unscaled, the image's left 100 columns fill the item, so (95, 95) is red; the blue half
        // would start at x = 100, outside the item.
        QTest::newRow("pad, the left half unscaled") << 3 << QPoint(95, 95) << QColor(Qt::red);
        // The image's unscaled right half would be blue here; white shows the drawing is clipped
        // to the item.
        QTest::newRow("pad, nothing beside the item") << 3 << QPoint(150, 50) << QColor(Qt::white);
        // For a square item, crop scales by max(0.5, 1) = 1, so here it draws the same as pad.
        QTest::newRow("crop, the left half scaled") << 2 << QPoint(95, 95) << QColor(Qt::red);
        QTest::newRow("crop, nothing beside the item") << 2 << QPoint(150, 50) << QColor(Qt::white);
        // A mode with no placement leaves the item blank, so the window's white shows where
        // stretch would put red.
        QTest::newRow("unknown mode draws nothing") << 9 << QPoint(25, 50) << QColor(Qt::white);
    }

    void drawing()
    {
        QFETCH(int, fillMode);
        QFETCH(QPoint, at);
        QFETCH(QColor, expected);
        ImageWindow shown;
        shown.item->setFillMode(QuickQImage::FillMode(fillMode));
        shown.item->setImage(redBlueImage());
        QCOMPARE(shown.pixel(at.x(), at.y()), expected);
    }

    // Taking the image away takes the picture away; a new image shows without more ado.
    void nullImageDrawsNothing()
    {
        ImageWindow shown;
        shown.item->setImage(redBlueImage());
        QCOMPARE(shown.pixel(25, 50), QColor(Qt::red));
        shown.item->setImage(QImage());
        // White shows that the old picture leaves the screen once the image is null.
        QCOMPARE(shown.pixel(25, 50), QColor(Qt::white));
        shown.item->setImage(redBlueImage());
        QCOMPARE(shown.pixel(75, 50), QColor(Qt::blue));
    }

    // A fill mode set later is drawn with the texture it has.
    void fillModeChangeRedraws()
    {
        ImageWindow shown;
        shown.item->setImage(redBlueImage());
        QCOMPARE(shown.pixel(40, 10), QColor(Qt::red));
        shown.item->setFillMode(QuickQImage::PreserveAspectFit);
        // After the switch the image starts at y = 25, so y = 10 turns white while y = 50 stays
        // red.
        QCOMPARE(shown.pixel(40, 10), QColor(Qt::white));
        QCOMPARE(shown.pixel(40, 50), QColor(Qt::red));
        // A value outside the modes leaves the picture where it was.
        shown.item->setFillMode(QuickQImage::FillMode(7));
        // Unlike an unknown mode set before the first frame, which draws nothing, switching to one
        // after drawing keeps the last fit picture.
        QCOMPARE(shown.pixel(40, 10), QColor(Qt::white));
        QCOMPARE(shown.pixel(40, 50), QColor(Qt::red));
    }

    // Two pixels stretched over the item: nearest-neighbour sampling keeps a hard edge,
    // linear sampling blends the two in the middle.
    void smoothChoosesTheSampling()
    {
        QImage twoPixels(2, 1, QImage::Format_ARGB32);
        twoPixels.setPixelColor(0, 0, Qt::black);
        twoPixels.setPixelColor(1, 0, Qt::white);

        ImageWindow shown;
        shown.item->setImage(twoPixels);
        shown.item->setSmooth(false);
        // Stretched over 100 pixels, each source pixel covers 50, so x = 40 lies in the black one
        // and x = 60 in the white one.
        QCOMPARE(shown.pixel(40, 50), QColor(Qt::black));
        QCOMPARE(shown.pixel(60, 50), QColor(Qt::white));

        shown.item->setSmooth(true);
        const QColor middle = shown.pixel(50, 50);
        // Linear sampling at the seam gives a grey. The 40 to 215 window allows for the sampling
        // point sitting off the exact midpoint, while still rejecting pure black or pure white.
        QVERIFY2(middle.red() > 40 && middle.red() < 215, qPrintable(middle.name()));
    }
};

HALVORA_TEST_MAIN(tst_QuickQImage)
#include "tst_QuickQImage.moc"
