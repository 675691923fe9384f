#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

//==============================================================================
/*  PNG files as plain RGBA pixels, through libpng's simplified reader and writer.

    Used by the editor to decode its artwork and by the build's cropping tool, so
    neither depends on the other's libraries. Nothing here uses JUCE:
    juce::ImageFileFormat's PNG loader, built against the system's libpng, returns
    from its error handler into a stale jump buffer, so a damaged file (a bad
    checksum, a cut-off stream) would crash the host instead of failing. The
    simplified reader reports every such error as a plain failure.
*/
namespace pikora::editor
{
    /** A decoded PNG: 8 bits a channel, RGBA, straight alpha, rows top to bottom. */
    struct RgbaCanvas
    {
        int width = 0, height = 0;
        std::vector<unsigned char> pixels;
    };

    /** Where decoded pixels go: the top row, and the distance in bytes from one row
        to the next. */
    struct PixelDestination
    {
        unsigned char* topRow = nullptr;
        int rowStride = 0;
    };

    /** The order of a pixel's four bytes in memory. */
    enum class ChannelOrder
    {
        rgba,
        bgra    // juce::PixelARGB's order on little-endian machines
    };

    /** Decodes a PNG, 8 bits a channel with straight alpha, into memory that
        `destination` provides once the picture's width and height are known (a
        null topRow gives up). Returns false for bytes that are not a PNG that
        decodes cleanly, or one larger than 4096 x 4096 pixels, which no artwork
        comes near; the destination may then hold part of the picture.
    */
    bool decodePng (const void* data, size_t size, ChannelOrder order,
                    const std::function<PixelDestination (int width, int height)>& destination);

    /** Decodes a PNG into `canvas`, as above; on failure `canvas` is left empty. */
    bool decodePng (const void* data, size_t size, RgbaCanvas& canvas);

    /** Writes `canvas` as an RGBA PNG file; false if it cannot. */
    bool writePng (const std::string& path, const RgbaCanvas& canvas);
}
