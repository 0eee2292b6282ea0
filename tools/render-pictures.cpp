// Draws the program's pictures from their scalable sources: the icon at the usual sizes and the
// about window's banner as a JPEG. Run by tools/make-pictures; the results are committed.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <cstdio>

static QImage render(const QString &svg, QSize size)
{
    QImageReader reader(svg);
    reader.setScaledSize(size);
    QImage image = reader.read();
    if (image.isNull())
        std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(svg), qPrintable(reader.errorString()));
    return image;
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QDir pictures(QString::fromLocal8Bit(argv[1]));
    for (int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("icons/hicolor/%1x%1/apps").arg(side);
        pictures.mkpath(folder);
        const QImage icon = render(pictures.filePath(QStringLiteral("brisko.svg")), QSize(side, side));
        if (icon.isNull() || !icon.save(pictures.filePath(folder + QStringLiteral("/brisko.png"))))
            return 1;
    }
    QImage banner = render(pictures.filePath(QStringLiteral("banner.svg")), QSize(676, 80));
    if (banner.isNull())
        return 1;
    // A JPEG has no transparency.
    QImage flat(banner.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter(&flat).drawImage(0, 0, banner);
    QImageWriter writer(pictures.filePath(QStringLiteral("banner.jpg")), "jpeg");
    writer.setQuality(90);
    writer.setOptimizedWrite(true);
    return writer.write(flat) ? 0 : 1;
}
