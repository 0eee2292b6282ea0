/*
 * Checks decodeJpeg on the banner compiled into the program's resources and on pictures made or
 * damaged here. Damaged data must give a null image rather than a partly filled one, and
 * overwriting any header byte, or a spread of scan bytes, must never crash or yield an oversized
 * picture.
 */
#include "about/JpegImage.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QtTest>

namespace {

QByteArray compiledInBanner()
{
    QFile file(QStringLiteral(":/pictures/banner.jpg"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("the banner is not compiled in");
    return file.readAll();
}

// Offset of the first byte after the start-of-scan marker's header.
qsizetype scanStart(const QByteArray &jpeg)
{
    const qsizetype sos = jpeg.indexOf("\xFF\xDA");
    // The two-byte length after the marker counts itself, so marker start + 2 + length is the
    // first byte of the scan data.
    return sos + 2 + ((uchar(jpeg.at(sos + 2)) << 8) | uchar(jpeg.at(sos + 3)));
}

} // namespace

class TestBanner : public QObject
{
    Q_OBJECT

private slots:
    void compiledInBannerDecodes()
    {
        const QImage banner = bannerPicture();
        QCOMPARE(banner.size(), QSize(676, 80));
        // A real picture, not a blank: the left is the dark end of the gradient, the right the light.
        QVERIFY(qGray(banner.pixel(2, 78)) < 120);
        QVERIFY(qGray(banner.pixel(673, 78)) > 160);
    }

    void damagedDataGivesNoPicture_data()
    {
        const QByteArray good = compiledInBanner();
        const qsizetype scan = scanStart(good);
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not a JPEG") << QByteArray("GIF89a not a jpeg at all");
        QTest::newRow("start marker only") << good.left(2);
        // Cut points taken from the real file hit the headers, the scan's start and its middle.
        QTest::newRow("truncated in the headers") << good.left(scan / 2);
        QTest::newRow("truncated at the scan") << good.left(scan);
        QTest::newRow("truncated in the scan") << good.left(scan + (good.size() - scan) / 2);
        QTest::newRow("end marker missing") << good.left(good.size() - 2);
        QByteArray noSoi = good;
        noSoi[1] = '\x00';
        QTest::newRow("broken start marker") << noSoi;
        QByteArray zeroWidth = good;
        const qsizetype sof =
            zeroWidth.indexOf("\xFF\xC0") >= 0 ? zeroWidth.indexOf("\xFF\xC0") : zeroWidth.indexOf("\xFF\xC2");
        QVERIFY(sof > 0);
        zeroWidth[sof + 7] = 0;
        zeroWidth[sof + 8] = 0;
        QTest::newRow("zero width") << zeroWidth;
        QByteArray huge = good;
        // Setting all four size bytes asks for 65535 by 65535 pixels.
        huge[sof + 5] = '\xFF';
        huge[sof + 6] = '\xFF';
        huge[sof + 7] = '\xFF';
        huge[sof + 8] = '\xFF';
        QTest::newRow("absurd size") << huge;
        QByteArray badTable = good;
        const qsizetype dht = badTable.indexOf("\xFF\xC4");
        // Overwrites 20 bytes that start just after the marker and its two-byte length.
        badTable.replace(dht + 4, 20, QByteArray(20, '\xFF'));
        QTest::newRow("corrupted Huffman table") << badTable;
        QByteArray marker = good;
        // A restart marker where none may be: libjpeg notices and would patch the rest with grey.
        marker.replace(scan + 40, 2, "\xFF\xD3");
        QTest::newRow("stray marker in the scan") << marker;
    }

    void damagedDataGivesNoPicture()
    {
        QFETCH(QByteArray, data);
        QVERIFY(decodeJpeg(data).isNull());
    }

    void anyDamageNeverCrashes()
    {
        // Every byte of the headers and a spread of the scan, overwritten in turn.
        const QByteArray good = compiledInBanner();
        // Every header byte is tried, then every 97th byte of the scan, which keeps the run short
        // while still reaching through the whole scan.
        for (qsizetype i = 0; i < good.size(); i += (i < scanStart(good) ? 1 : 97)) {
            QByteArray damaged = good;
            damaged[i] = char(~damaged.at(i));
            const QImage image = decodeJpeg(damaged);
            if (!image.isNull())
                QVERIFY(image.width() <= 8192 && image.height() <= 8192);
        }
    }

    void decodesOtherJpegs()
    {
        QImage source(100, 30, QImage::Format_RGB32);
        source.fill(QColor(200, 30, 40));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(QImageWriter(&buffer, "jpeg").write(source));
        const QImage image = decodeJpeg(bytes);
        QCOMPARE(image.size(), QSize(100, 30));
        const QColor centre = image.pixelColor(50, 15);
        // JPEG is lossy, so each channel may be off by up to 7 and still pass.
        QVERIFY(qAbs(centre.red() - 200) < 8 && qAbs(centre.green() - 30) < 8 && qAbs(centre.blue() - 40) < 8);
    }
};

QTEST_GUILESS_MAIN(TestBanner)
#include "test_banner.moc"
