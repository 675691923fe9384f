// Images whose pixels are mapped for them alone and unmapped with them.

#include "ReturnableImage.h"

#include <sys/mman.h>

#include <cstring>

namespace pikora::editor
{
namespace
{
    // Builds images whose pixel storage is one private anonymous mapping, given back by munmap
    // when the reference-counted pixel data is destroyed. The image type asks the pixel data's
    // factory for a mapping and falls back on a JUCE software image if that fails. The pixel data
    // in turn names this image type as its own, so images made to match it are requested through
    // the same path, as its clones are.
    class MappedImageType final : public juce::ImageType
    {
    public:
        juce::ImagePixelData::Ptr create (juce::Image::PixelFormat, int width, int height, bool clearImage) const override;
        int getTypeID() const override     { return 0x504b4d49; }   // "PKMI"
    };

    /** Pixels laid out as JUCE's software images lay them out, in pages of their own. */
    class MappedPixelData final : public juce::ImagePixelData
    {
    public:
        // Takes ownership of `pages`: the pointer and `bytes` must be exactly what mmap was given
        // and returned, since the destructor passes both to munmap.
        MappedPixelData (juce::Image::PixelFormat format, int w, int h, void* pages, size_t bytes, int pixelBytes, int rowBytes)
            : ImagePixelData (format, w, h), data (static_cast<juce::uint8*> (pages)), size (bytes),
              pixelStride (pixelBytes), lineStride (rowBytes)
        {
        }

        ~MappedPixelData() override
        {
            munmap (data, size);
        }

        /** The pixels of a new image of this layout, zero, or null if no memory could be mapped. */
        static juce::ImagePixelData::Ptr make (juce::Image::PixelFormat format, int w, int h)
        {
            const auto pixelBytes = format == juce::Image::RGB ? 3 : (format == juce::Image::ARGB ? 4 : 1);
            // Rounds the row up to a multiple of four: 5 RGB pixels need 15 bytes and get (15 + 3)
            // & ~3 = 16. A width or height of 0 counts as 1, because mmap refuses a length of
            // zero.
            const auto rowBytes = (pixelBytes * juce::jmax (1, w) + 3) & ~3;
            const auto bytes = (size_t) rowBytes * (size_t) juce::jmax (1, h);
            auto* pages = mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

            if (pages == MAP_FAILED)
                return {};

            return *new MappedPixelData (format, w, h, pages, bytes, pixelBytes, rowBytes);
        }

        std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override
        {
            sendDataChangeMessage();
            return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (juce::Image (*this));
        }

        void initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y, juce::Image::BitmapData::ReadWriteMode mode) override
        {
            // With 5 x 4 RGB pixels and (x, y) = (2, 1), the offset is 6 + 16 = 22, and the size
            // left from there to the end of the last row is 64 - 22 = 42 bytes.
            const auto offset = (size_t) x * (size_t) pixelStride + (size_t) y * (size_t) lineStride;
            bitmap.data = data + offset;
            bitmap.size = (size_t) height * (size_t) lineStride - offset;
            bitmap.pixelFormat = pixelFormat;
            bitmap.lineStride = lineStride;
            bitmap.pixelStride = pixelStride;

            if (mode != juce::Image::BitmapData::readOnly)
                sendDataChangeMessage();
        }

        juce::ImagePixelData::Ptr clone() override
        {
            auto copy = MappedImageType().create (pixelFormat, width, height, false);
            const juce::Image::BitmapData destination (juce::Image (copy), juce::Image::BitmapData::writeOnly);
            // One copy covers the padding too, and relies on source and destination having the
            // same line stride, even when the copy fell back on a software image.
            std::memcpy (destination.data, data, (size_t) lineStride * (size_t) height);
            return copy;
        }

        std::unique_ptr<juce::ImageType> createType() const override    { return std::make_unique<MappedImageType>(); }

    private:
        juce::uint8* const data;
        const size_t size;
        const int pixelStride, lineStride;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MappedPixelData)
    };

    juce::ImagePixelData::Ptr MappedImageType::create (juce::Image::PixelFormat format, int width, int height, bool) const
    {
        // Mapped pages are zero, so there is nothing to clear. Should the system refuse
        // the mapping, a plain software image stands in.
        if (auto pixels = MappedPixelData::make (format, width, height))
            return pixels;

        // Clears whatever the caller asked for, so both paths hand out zeroed pixels.
        return juce::SoftwareImageType().create (format, width, height, true);
    }
}

juce::Image returnableImage (juce::Image::PixelFormat format, int width, int height)
{
    return juce::Image (format, width, height, true, MappedImageType());
}
}
