#include "resources/JpegDecoder.h"

#include <csetjmp>
#include <cstdio>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace lanchat {

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf escape;
};

// Lives outside the frame that calls setjmp, so its values are still good after a jump.
struct Session {
    jpeg_decompress_struct decoder;
    ErrorManager errors;
};

[[noreturn]] void EscapeOnError(j_common_ptr decoder) {
    std::longjmp(reinterpret_cast<ErrorManager*>(decoder->err)->escape, 1);
}

// Level -1 is a warning about corrupt or truncated data: treated as an error.
void EscapeOnWarning(j_common_ptr decoder, int level) {
    if (level < 0) {
        EscapeOnError(decoder);
    }
}

// Kept free of objects with destructors between setjmp and any longjmp, so jumping out
// skips nothing; the session and the image live in the caller's frame.
bool DecodeInto(const unsigned char* data, unsigned long size, Session* session, QImage* image) {
    jpeg_decompress_struct& decoder = session->decoder;
    ErrorManager& errors = session->errors;
    decoder.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = EscapeOnError;
    errors.base.emit_message = EscapeOnWarning;
    if (setjmp(errors.escape) != 0) {
        jpeg_destroy_decompress(&decoder);
        return false;
    }
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, data, size);
    jpeg_read_header(&decoder, TRUE);
    decoder.out_color_space = JCS_RGB;
    jpeg_start_decompress(&decoder);
    if (decoder.output_components != 3) {
        jpeg_destroy_decompress(&decoder);
        return false;
    }
    *image = QImage(static_cast<int>(decoder.output_width), static_cast<int>(decoder.output_height),
                    QImage::Format_RGB888);
    if (image->isNull()) {
        jpeg_destroy_decompress(&decoder);
        return false;
    }
    while (decoder.output_scanline < decoder.output_height) {
        JSAMPROW row = image->scanLine(static_cast<int>(decoder.output_scanline));
        jpeg_read_scanlines(&decoder, &row, 1);
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    return true;
}

}  // namespace

std::optional<QImage> DecodeJpeg(QByteArrayView data) {
    if (data.isEmpty()) {
        return std::nullopt;
    }
    Session session{};
    QImage image;
    if (!DecodeInto(reinterpret_cast<const unsigned char*>(data.data()),
                    static_cast<unsigned long>(data.size()), &session, &image)) {
        return std::nullopt;
    }
    return image;
}

}  // namespace lanchat
