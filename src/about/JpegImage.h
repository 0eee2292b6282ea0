#pragma once

#include <QByteArray>
#include <QImage>

// Decodes JPEG data with libjpeg. Damaged data of any kind (truncated, corrupted, not a JPEG,
// absurd dimensions) gives a null image, never a partly grey picture or a crash.
QImage decodeJpeg(const QByteArray &data);

// The about window's banner, compiled into the program; a null image if it cannot be decoded.
QImage bannerPicture();
