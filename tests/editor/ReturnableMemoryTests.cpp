// The large blocks our change to JUCE hands back to the system when they are
// freed (its edge tables and font copies): copies and moves keep the bytes, and a
// large block's pages are no longer mapped once it is gone.

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace
{
using juce::detail::ReturnableMemory;

/** True while the page holding `address` is mapped into the process. */
bool isMapped (const void* address)
{
    const auto pageSize = (std::uintptr_t) sysconf (_SC_PAGESIZE);
    auto* page = reinterpret_cast<void*> (reinterpret_cast<std::uintptr_t> (address) & ~(pageSize - 1));
    unsigned char resident = 0;
    return mincore (page, 1, &resident) == 0 || errno != ENOMEM;
}

void fill (ReturnableMemory& block, unsigned char seed)
{
    auto* bytes = static_cast<unsigned char*> (block.getData());
    for (size_t i = 0; i < block.getSize(); ++i)
        bytes[i] = (unsigned char) (seed + i * 7);
}

bool holds (const ReturnableMemory& block, unsigned char seed)
{
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    for (size_t i = 0; i < block.getSize(); ++i)
        if (bytes[i] != (unsigned char) (seed + i * 7))
            return false;
    return true;
}
} // namespace

TEST (ReturnableMemory, CopiesAndMovesKeepTheBytesAndLargeBlocksAreUnmappedWhenFreed)
{
    for (const size_t size : { (size_t) 100, (size_t) 128 * 1024 - 1, (size_t) 128 * 1024, (size_t) 3 * 1024 * 1024 + 5 })
    {
        SCOPED_TRACE (size);
        ReturnableMemory block (size);
        ASSERT_NE (block.getData(), nullptr);
        ASSERT_EQ (block.getSize(), size);
        fill (block, 3);

        ReturnableMemory copy (block);
        EXPECT_NE (copy.getData(), block.getData());
        EXPECT_TRUE (holds (copy, 3));

        ReturnableMemory assigned (10);
        assigned = copy;
        EXPECT_TRUE (holds (assigned, 3));

        const auto* address = copy.getData();
        ReturnableMemory moved (std::move (copy));
        EXPECT_EQ (moved.getData(), address);
        EXPECT_EQ (copy.getData(), nullptr);
        EXPECT_TRUE (holds (moved, 3));

        fill (block, 9);   // the copies have bytes of their own
        EXPECT_TRUE (holds (moved, 3));
        EXPECT_TRUE (holds (block, 9));
    }

    // A block from 128 KB up is mapped for itself alone: once freed, its pages are
    // gone. (The 3 MB blocks freed above have moved the C library's own threshold,
    // so a block from malloc would now come from the heap and stay mapped.)
    const void* address = nullptr;
    {
        ReturnableMemory large (2 * 1024 * 1024);
        fill (large, 1);
        address = static_cast<const char*> (large.getData()) + 1024 * 1024;
        EXPECT_TRUE (isMapped (address));
    }
    EXPECT_FALSE (isMapped (address));
}
