/*
 * Decodes PNG bytes into 8-bit, four-channel pixels and writes such pixels to a file, both through
 * libpng's simplified API. The first decoder checks the signature and size, then asks the caller's
 * callback for memory and decodes straight into it; the canvas decoder is built on it, with its
 * own vector as that memory.
 */
#include "PngCanvas.h"

#include <png.h>

namespace pikora::editor
{
namespace
{
    // Larger than any artwork by far; a damaged header claiming more is refused
    // before anything is allocated for it.
    constexpr png_uint_32 maxDecodedPixels = 4096u * 4096u;
}

bool decodePng (const void* data, size_t size, ChannelOrder order,
                const std::function<PixelDestination (int width, int height)>& destination)
{
    if (data == nullptr || size < 8 || png_sig_cmp (static_cast<png_const_bytep> (data), 0, 8) != 0)
        return false;

    png_image png {};
    png.version = PNG_IMAGE_VERSION;

    if (png_image_begin_read_from_memory (&png, data, size) == 0)
        return false;

    // Dividing instead of multiplying avoids 32-bit overflow, and the zero tests before it guard
    // the division. At a width of 4097 the limit is 4095 rows.
    if (png.width == 0 || png.height == 0 || png.width > maxDecodedPixels / png.height)
    {
        png_image_free (&png);
        return false;
    }

    const auto target = destination ((int) png.width, (int) png.height);

    if (target.topRow == nullptr)
    {
        png_image_free (&png);
        return false;
    }

    // On failure libpng frees what it holds of the image itself.
    png.format = order == ChannelOrder::bgra ? PNG_FORMAT_BGRA : PNG_FORMAT_RGBA;
    return png_image_finish_read (&png, nullptr, target.topRow, target.rowStride, nullptr) != 0;
}

bool decodePng (const void* data, size_t size, RgbaCanvas& canvas)
{
    canvas = {};

    const auto decoded = decodePng (data, size, ChannelOrder::rgba, [&canvas] (int width, int height)
    {
        canvas.width = width;
        canvas.height = height;
        canvas.pixels.resize (4 * (size_t) width * (size_t) height);
        return PixelDestination { canvas.pixels.data(), 4 * width };
    });

    // A failure part-way can leave a sized canvas with incomplete pixels, so it is emptied.
    if (! decoded)
        canvas = {};

    return decoded;
}

bool writePng (const std::string& path, const RgbaCanvas& canvas)
{
    // The write call takes no buffer length, so a vector too short for the dimensions would be
    // read past its end.
    if (canvas.width <= 0 || canvas.height <= 0
        || canvas.pixels.size() != 4 * (size_t) canvas.width * (size_t) canvas.height)
        return false;

    png_image png {};
    png.version = PNG_IMAGE_VERSION;
    png.width = (png_uint_32) canvas.width;
    png.height = (png_uint_32) canvas.height;
    png.format = PNG_FORMAT_RGBA;

    return png_image_write_to_file (&png, path.c_str(), 0, canvas.pixels.data(), 0, nullptr) != 0;
}
}
