#pragma once

#include <QImage>
#include <QRect>

// The smallest rectangle holding every pixel of a screenshot that is not black: where a label
// or a window shows on a black full-screen window.
inline QRect nonBlackArea(const QImage &image)
{
    QRect area;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] & 0xFFFFFF) != 0)
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}
