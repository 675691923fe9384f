// artwork-crop: cuts one picture's area out of a rasterised artwork canvas, at
// build time, so the plug-in embeds only the pixels it draws.
//
//   artwork-crop CANVAS.png OUTPUT.png PICTURE
//
// PICTURE is frame1 ... frame6, bolt, balloon-calm or balloon-burst; the areas
// are the editor's own (source/editor/ArtworkCrops.h). The pixels are copied as
// they are: the editor decodes the result to the very values it would have cut
// from the canvas itself.

#include "editor/ArtworkCrops.h"
#include "editor/PngCanvas.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace
{
    namespace artwork = pikora::editor::artwork;

    std::optional<artwork::Area> areaNamed (const std::string& name)
    {
        for (int i = 0; i < artwork::numCharacterFrames; ++i)
            if (name == "frame" + std::to_string (i + 1))
                return artwork::characterContent[(size_t) i];

        if (name == "bolt")            return artwork::bolt;
        if (name == "balloon-calm")    return artwork::balloonCalm;
        if (name == "balloon-burst")   return artwork::balloonBurst;
        return std::nullopt;
    }

    pikora::editor::RgbaCanvas cut (const pikora::editor::RgbaCanvas& canvas, artwork::Area area)
    {
        pikora::editor::RgbaCanvas picture;
        picture.width = area.width;
        picture.height = area.height;
        picture.pixels.resize (4 * (size_t) area.width * (size_t) area.height);

        for (int y = 0; y < area.height; ++y)
            std::memcpy (picture.pixels.data() + 4 * (size_t) y * (size_t) area.width,
                         canvas.pixels.data() + 4 * ((size_t) (area.y + y) * (size_t) canvas.width + (size_t) area.x),
                         4 * (size_t) area.width);

        return picture;
    }
}

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf (stderr, "usage: artwork-crop CANVAS.png OUTPUT.png PICTURE\n");
        return 2;
    }

    const auto area = areaNamed (argv[3]);

    if (! area)
    {
        std::fprintf (stderr, "artwork-crop: no picture called %s\n", argv[3]);
        return 2;
    }

    std::ifstream file (argv[1], std::ios::binary);
    const std::string bytes { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };
    pikora::editor::RgbaCanvas canvas;

    if (! pikora::editor::decodePng (bytes.data(), bytes.size(), canvas)
        || canvas.width != artwork::canvas.width || canvas.height != artwork::canvas.height)
    {
        std::fprintf (stderr, "artwork-crop: %s is not a %d x %d PNG canvas\n", argv[1],
                      artwork::canvas.width, artwork::canvas.height);
        return 1;
    }

    if (! pikora::editor::writePng (argv[2], cut (canvas, artwork::keptArea (*area))))
    {
        std::fprintf (stderr, "artwork-crop: cannot write %s\n", argv[2]);
        return 1;
    }

    return 0;
}
