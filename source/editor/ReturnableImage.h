#pragma once

#include <juce_graphics/juce_graphics.h>

//==============================================================================
/*  Pictures whose pixels go back to the system the moment they are freed.

    The editor's large pictures (the window's kept picture, the page, the composed
    layers, the decoded artwork: up to a few megabytes each) live only while a window
    is open. Taken from the C library's heap they would often stay with the process
    after the window closes: the library hands large blocks straight back to the
    system only until the first one is freed, and keeps those that come after for
    reuse. These live in memory mapped for them alone and unmapped with them.
    They are drawn into and read exactly as JUCE's own software images are; only
    where their pixels live differs.
*/
namespace pikora::editor
{
    /** A new image, every pixel zero (transparent black, as a cleared image's). */
    juce::Image returnableImage (juce::Image::PixelFormat format, int width, int height);
}
