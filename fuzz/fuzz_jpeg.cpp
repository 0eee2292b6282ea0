// The banner's JPEG decoding: damaged data gives a null image, never a crash or a huge one.
#include "FuzzCheck.h"
#include "about/JpegImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QImage image = decodeJpeg(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!image.isNull()) {
        FUZZ_CHECK(image.width() > 0 && image.height() > 0);
        FUZZ_CHECK(image.width() <= 8192 && image.height() <= 8192);
    }
    return 0;
}
