#pragma once

#include <array>

//==============================================================================
/*  Where each picture lies on its artwork canvas.

    The cat's frames, the bolt and the two balloons are drawn on 1920 x 1080
    canvases. The build rasterises each canvas and keeps only the area that holds
    its drawing (tools/artwork-crop); the editor places the kept pictures on the
    page by the same areas. Plain numbers, so the build's cropping tool reads them
    without JUCE; EditorLayout.h hands them to the editor as rectangles.
*/
namespace pikora::editor::artwork
{
    struct Area
    {
        int x = 0, y = 0, width = 0, height = 0;
    };

    inline constexpr Area canvas { 0, 0, 1920, 1080 };

    // Crops keep this many canvas pixels around their area, so outer strokes survive.
    inline constexpr int cropMargin = 8;

    inline constexpr int numCharacterFrames = 6;

    // Where the cat sits on each frame's canvas.
    inline constexpr std::array<Area, numCharacterFrames> characterContent {{
        { 691, 342, 669, 738 },
        { 717, 276, 605, 804 },
        { 706, 296, 642, 784 },
        { 741, 296, 630, 784 },
        { 741, 310, 630, 770 },
        { 486,   3, 948, 1077 },
    }};

    inline constexpr Area bolt { 825, 58, 475, 1005 };
    inline constexpr Area balloonCalm { 387, 143, 1241, 743 };
    inline constexpr Area balloonBurst { 294, 134, 1313, 786 };

    /** The part of the canvas a picture keeps: `area` with the margin around it,
        cut to the canvas. */
    constexpr Area keptArea (Area area) noexcept
    {
        const auto clamp = [] (int v, int low, int high) { return v < low ? low : (v > high ? high : v); };
        const auto left = clamp (area.x - cropMargin, canvas.x, canvas.x + canvas.width);
        const auto top = clamp (area.y - cropMargin, canvas.y, canvas.y + canvas.height);
        const auto right = clamp (area.x + area.width + cropMargin, left, canvas.x + canvas.width);
        const auto bottom = clamp (area.y + area.height + cropMargin, top, canvas.y + canvas.height);
        return { left, top, right - left, bottom - top };
    }
}
