// The editor's timer: one tick closes a gesture whose release was lost, moves the
// clocks, eases the shown drive, follows the language, meters, lights the lamps,
// blinks the cat and repaints.

#include "EditorAnimation.h"
#include "PluginEditor.h"

#include "EditorInk.h"

#include <cmath>

namespace pikora::editor
{
namespace
{
    constexpr float gaugeFloorDb = -48.0f;
    constexpr float gaugeLowestDb = -60.0f;
    constexpr float gaugeFallFactor = 0.25f;
    constexpr float peakHoldTimeMs = 1500.0f;
    constexpr float peakGlideFactor = 0.2f;
    constexpr float overLampMs = 400.0f;
    constexpr float blinkMs = 120.0f;
    constexpr float shortestBlinkIntervalMs = 2000.0f;
    constexpr float blinkIntervalSpreadMs = 3000.0f;
}

float gaugeTarget (float linearPeak) noexcept
{
    // Silence (and anything that is not a level) sits below the floor.
    const auto db = linearPeak > 0.0f ? juce::jmax (20.0f * std::log10 (linearPeak), gaugeLowestDb)
                                      : gaugeLowestDb;
    return juce::jlimit (0.0f, 1.0f, (db - gaugeFloorDb) / -gaugeFloorDb);
}

void stepGauge (float& level, float& peak, float& peakHoldMs, float target, float dtMs) noexcept
{
    if (level < target)
        level = target;
    else
        level += (target - level) * gaugeFallFactor;

    if (level >= peak)
    {
        peak = level;
        peakHoldMs = peakHoldTimeMs;
        return;
    }

    // The countdown runs on below zero: once released, the mark glides every tick.
    peakHoldMs -= dtMs;

    if (peakHoldMs <= 0.0f)
        peak += (level - peak) * peakGlideFactor;
}

void stepOverLamp (bool& lit, float& holdMs, std::uint64_t& lastCount, std::uint64_t count, float dtMs) noexcept
{
    if (count != lastCount)
    {
        lit = true;
        holdMs = overLampMs;
    }
    else
    {
        holdMs -= dtMs;

        if (holdMs <= 0.0f)
            lit = false;
    }

    lastCount = count;
}

void stepBlink (float& countdownMs, float& holdMs, std::uint32_t frameCounter, float dtMs) noexcept
{
    countdownMs -= dtMs;

    if (holdMs > 0.0f)
    {
        holdMs -= dtMs;
    }
    else if (countdownMs <= 0.0f)
    {
        holdMs = blinkMs;
        countdownMs = shortestBlinkIntervalMs + blinkIntervalSpreadMs * hash01 ((float) frameCounter * 78.233f + 90.928604f);
    }
}
}

//==============================================================================
using namespace pikora::editor;

namespace
{
    constexpr float displayDriveEasing = 0.35f;

    // All five mouse buttons: left, right, middle, back and forward.
    constexpr int anyMouseButton = 0x1f0;
}

void PikoraSaturationAudioProcessorEditor::timerCallback()
{
    // 1. A host that swallowed the release leaves the gesture open one tick at most.
    if (dragTarget != NoTarget
        && (juce::ModifierKeys::getCurrentModifiersRealtime().getRawFlags() & anyMouseButton) == 0)
        finishParameterGesture();

    // 2. Clocks: every tick is the same step, however late it comes.
    const auto dtMs = 1000.0f / (float) timerHz;
    animTime += (double) dtMs / 1000.0;
    frameCounter = nextFrameCount (frameCounter);

    // 3. The artwork follows the drive, 65 % of the way each tick.
    displayDrive += (parameterDrive() - displayDrive) * displayDriveEasing;

    // 4. A language restored with the host's project shows within a tick.
    const auto english = uiLanguageIsEnglish (processorRef.getUiLanguageMode(), systemPrefersEnglish);

    if (english != uiEnglish)
    {
        uiEnglish = english;
        renderBackgroundCache();
    }

    // 5 to 7. Gauges and their peak marks.
    for (size_t i = 0; i < meterLevel.size(); ++i)
        stepGauge (meterLevel[i], meterPeak[i], meterPeakHoldMs[i], gaugeTarget (processorRef.meterLevels[i].load()), dtMs);

    // 8. Over lamps, input then output.
    stepOverLamp (inOverLamp, inOverHoldMs, lastInOverCount, processorRef.inputOverCount.load(), dtMs);
    stepOverLamp (outOverLamp, outOverHoldMs, lastOutOverCount, processorRef.outputOverCount.load(), dtMs);

    // 9. Blinks.
    stepBlink (blinkCountdownMs, blinkHoldMs, frameCounter, dtMs);

    // 10. The whole window, every tick.
    repaint();
}
