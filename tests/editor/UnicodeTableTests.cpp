// The table of Unicode classes behind JUCE's text layout, as our change to JUCE
// keeps it (each distinct page of 256 code points once): every code point reads
// the entry the packed table holds, and a few classes anyone can look up.

#include <juce_core/juce_core.h>
#include <juce_graphics/unicode/juce_UnicodeGenerated.cpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using juce::UnicodeDataTable;

TEST (UnicodeTable, EveryCodePointReadsWhatThePackedTableHolds)
{
    std::uint32_t codepoint = 0;
    int mismatches = 0;

    UnicodeDataTable::readPages ([&] (const juce::UnicodeEntry* entries, int count)
    {
        for (int i = 0; i < count; ++i, ++codepoint)
        {
            const auto found = UnicodeDataTable::getDataForCodepoint (codepoint);

            if (std::memcmp (&found, entries + i, sizeof (found)) != 0 && ++mismatches <= 10)
                ADD_FAILURE() << "code point U+" << std::hex << codepoint;
        }
    });

    EXPECT_EQ (codepoint, 0x10ffffu);   // an entry for every code point below U+10FFFF
    EXPECT_EQ (mismatches, 0);

    // From the Unicode data itself: line-break classes (UAX #14) and East Asian widths (UAX #11).
    EXPECT_EQ (UnicodeDataTable::getDataForCodepoint (' ').bt, juce::LineBreakType::sp);
    EXPECT_EQ (UnicodeDataTable::getDataForCodepoint ('\n').bt, juce::LineBreakType::lf);
    EXPECT_EQ (UnicodeDataTable::getDataForCodepoint ('A').bt, juce::LineBreakType::al);
    EXPECT_EQ (UnicodeDataTable::getDataForCodepoint ('7').bt, juce::LineBreakType::nu);
    EXPECT_EQ (UnicodeDataTable::getDataForCodepoint (0x4e00).bt, juce::LineBreakType::id);         // 一
    EXPECT_EQ (UnicodeDataTable::getDataForCodepoint (0x4e00).asian, juce::EastAsianWidthType::wide);
    EXPECT_EQ (UnicodeDataTable::getDataForCodepoint (0x30c9).asian, juce::EastAsianWidthType::wide); // ド
    EXPECT_EQ (UnicodeDataTable::getDataForCodepoint (0xff21).asian, juce::EastAsianWidthType::full); // Ａ
    EXPECT_EQ (UnicodeDataTable::getDataForCodepoint ('A').asian, juce::EastAsianWidthType::narrow);
}
