#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/*  Every word the editor shows, in both its languages, in one place.

    The texts are UTF-8 literals: turn them into juce::String with text(). Japanese
    texts use full-width exclamation and question marks and the one-character
    ellipsis; English texts use ASCII.
*/
namespace pikora::editor
{
    inline juce::String text (const char* utf8)
    {
        return juce::String::fromUTF8 (utf8);
    }

    /** One word for each language. */
    struct Bilingual
    {
        const char* japanese;
        const char* english;

        juce::String in (bool english_) const   { return text (english_ ? english : japanese); }
    };

    //==============================================================================
    // The static page
    inline constexpr Bilingual titleText    { "ピコラサチュレーション", "PIKORA SATURATION" };
    inline constexpr Bilingual subtitleText { "PIKORA SATURATION   - shonen drive unit -", "- SHONEN DRIVE UNIT -" };
    inline constexpr Bilingual inLabelText  { "入力", "IN" };
    inline constexpr Bilingual outLabelText { "出力", "OUT" };

    // Above a gauge whose lamp is lit, in both languages.
    inline constexpr const char* overLampText = "限界!";

    //==============================================================================
    // The balloon's words, by drive: the first row whose threshold lies above the
    // drive speaks. Below full power only; from there on, the exclamations below.
    struct SpeechTier
    {
        float threshold;
        const char* japanese;
        const char* japaneseSecond;   // a second Japanese line, or null
        const char* english;
        bool emphatic;
    };

    inline constexpr SpeechTier tiers[] {
        { 0.06f, "…",            nullptr,              "...",             false },
        { 0.2f,  "キタ…？",       nullptr,              "Yes...?",         false },
        { 0.36f, "キタキタ…",     nullptr,              "Yes, yes...",     false },
        { 0.52f, "キタキタキタ",   nullptr,              "Yes yes yes",     false },
        { 0.68f, "キタキタ",       "キタキタ！",          "YES YES YES!",    true },
        { 0.84f, "キタキタキタ",   "キタキタ！！",        "YEEESSS!!!",      true },
        { 2.0f,  "キタキタキタ",   "キタキタキタ！！！",  "YEEEEAAAHHH!!!!", true },
    };

    // At full power the balloon cycles through these, one every 1.4 s.
    inline constexpr const char* jp[] { "フルパワー！！", "最終形態！！", "脳汁ブシャー！！！", "限界突破！！！" };
    inline constexpr const char* en[] { "FULL POWER!!", "FINAL FORM!!", "MIND BLOWN!!!", "LIMIT BREAK!!!" };

    // The vector balloon's words, the same in both languages.
    inline constexpr const char* kitaText = "キタ";
    inline constexpr const char* ellipsisText = "…";
    inline constexpr const char* fullWidthBang = "！";

    // The cat's sound effects when the bolt artwork is missing, and its snore.
    inline constexpr const char* rumbleText = "ゴ";
    inline constexpr const char* thudText = "ド";
    inline constexpr const char* snoreText = "zzz";
}
