/*
 * Decodes JPEG bytes into a QImage with libjpeg. Every libjpeg error, and every warning, jumps
 * straight back into decodeJpeg, which frees the decoder and the partly built image and returns a
 * null image. bannerPicture reads the embedded banner resource and passes it through the same
 * path.
 */
#include "about/JpegImage.h"

#include <QFile>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace {

// Larger pictures are refused before any memory is spent on them.
constexpr JDIMENSION maxSide = 8192;

// The member base must stay first: libjpeg hands back a pointer to base as info->err, and onError
// casts that pointer to the whole struct to reach the jump buffer.
struct ErrorManager
{
    jpeg_error_mgr base;
    std::jmp_buf failed;
};

// Never returns to libjpeg. It jumps to the setjmp in decodeJpeg, where setjmp then yields 1 and
// the cleanup branch runs.
[[noreturn]] void onError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager *>(info->err)->failed, 1);
}

void onMessage(j_common_ptr info, int level)
{
    // A warning means damaged data that libjpeg would patch over with grey: treat it as an error.
    if (level < 0)
        onError(info);
}

} // namespace

QImage decodeJpeg(const QByteArray &data)
{
    if (data.isEmpty())
        return {};
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    errors.base.emit_message = onMessage;
    // Nothing below that setjmp may have automatic objects with destructors.
    QImage *image = new QImage;
    // The image is created on the heap because the jump would skip a local QImage's destructor.
    // The cleanup branch therefore deletes it by hand.
    if (setjmp(errors.failed)) {
        jpeg_destroy_decompress(&info);
        delete image;
        return {};
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(data.constData()),
                 static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    // Checked before jpeg_start_decompress allocates anything. For example, a 10000 x 10 picture
    // fails on width, and a 0 x 0 header fails at once.
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > maxSide || info.image_height > maxSide)
        onError(reinterpret_cast<j_common_ptr>(&info));
    // Four bytes per pixel, the same layout as Format_RGBX8888, so libjpeg writes each row
    // straight into the image's own scanline.
    info.out_color_space = JCS_EXT_RGBX;
    jpeg_start_decompress(&info);
    *image = QImage(int(info.output_width), int(info.output_height), QImage::Format_RGBX8888);
    // A null image here means the allocation failed, and that is handled like a decode error.
    if (image->isNull())
        onError(reinterpret_cast<j_common_ptr>(&info));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image->scanLine(int(info.output_scanline));
        if (jpeg_read_scanlines(&info, &row, 1) != 1)
            onError(reinterpret_cast<j_common_ptr>(&info));
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    // The result is moved out before the heap copy is deleted, so the pixels are not copied.
    QImage result = std::move(*image);
    delete image;
    return result;
}

QImage bannerPicture()
{
    QFile file(QStringLiteral(":/pictures/banner.jpg"));
    // A missing or unreadable resource gives a null image without reaching libjpeg.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return decodeJpeg(file.readAll());
}
