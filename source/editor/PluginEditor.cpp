// The editor's frame and life: construction in its fixed order, the artwork and
// fonts, the layout queries, and the live state the snapshot tool and tests pose.

#include "PluginEditor.h"

#include "EditorInk.h"

#include <atomic>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

using namespace pikora::editor;

namespace
{
    juce::AudioParameterFloat* findFloatParameter (PikoraSaturationAudioProcessor& processor, const char* id)
    {
        return dynamic_cast<juce::AudioParameterFloat*> (processor.parameterState.getParameter (id));
    }

    /** Runs every task once, on this thread and on as many helper threads as the
        machine has further cores, and returns when all have finished.
    */
    void runInParallel (const std::vector<std::function<void()>>& tasks)
    {
        std::atomic<size_t> next { 0 };

        const auto work = [&]
        {
            for (auto i = next++; i < tasks.size(); i = next++)
                tasks[i]();
        };

        const auto helpers = (size_t) juce::jlimit (0, (int) tasks.size() - 1, juce::SystemStats::getNumCpus() - 1);
        std::vector<std::thread> threads;

        for (size_t i = 0; i < helpers; ++i)
            threads.emplace_back (work);

        work();

        for (auto& thread : threads)
            thread.join();
    }

}

//==============================================================================
PikoraSaturationAudioProcessorEditor::PikoraSaturationAudioProcessorEditor (PikoraSaturationAudioProcessor& p)
    : PikoraSaturationAudioProcessorEditor (p, shippedResources())
{
}

PikoraSaturationAudioProcessorEditor::PikoraSaturationAudioProcessorEditor (PikoraSaturationAudioProcessor& p,
                                                                            const EditorResources& resourcesToUse)
    : AudioProcessorEditor (p), processorRef (p), resources (resourcesToUse)
{
    driveParam = findFloatParameter (processorRef, "drive");
    inputParam = findFloatParameter (processorRef, "input");
    outputParam = findFloatParameter (processorRef, "output");

    // Open at the current drive rather than animating up from zero.
    displayDrive = parameterDrive();

    systemPrefersEnglish = prefersEnglish (juce::SystemStats::getUserLanguage());
    uiEnglish = uiLanguageIsEnglish (processorRef.getUiLanguageMode(), systemPrefersEnglish);

    // Overloads from before the window opened light no lamp.
    lastInOverCount = processorRef.inputOverCount.load();
    lastOutOverCount = processorRef.outputOverCount.load();

    // Before the first resize: the page rendered there shows the logo.
    loadArtwork();

    setOpaque (true);
    setResizable (true, false);
    setResizeLimits (minimumWidth, minimumHeight, designWidth, designHeight);

    if (auto* sizeLimits = getConstrainer())
        sizeLimits->setFixedAspectRatio (designAspectRatio);

    setSize (designWidth, designHeight);

    startTimerHz (timerHz);
}

PikoraSaturationAudioProcessorEditor::~PikoraSaturationAudioProcessorEditor()
{
    stopTimer();

    // A window closed mid-drag must still end the host's gesture.
    finishParameterGesture();
}

//==============================================================================
void PikoraSaturationAudioProcessorEditor::loadArtwork()
{
    logoImage = loadWholeArtwork (resources.logo);

    // Each canvas is decoded and cropped on its own, so the nine share out across
    // the machine's cores; all are in place before the constructor goes on.
    std::array<juce::Image, numCharacterFrames> frames;
    std::vector<std::function<void()>> decodes;

    const auto crop = [&decodes] (juce::Image& destination, EmbeddedResource resource,
                                  juce::Rectangle<int> area, int maxHeight)
    {
        decodes.push_back ([&destination, resource, area, maxHeight]
        {
            destination = loadCroppedArtwork (resource.data, (size_t) juce::jmax (0, resource.size), area, maxHeight);
        });
    };

    for (size_t i = 0; i < frames.size(); ++i)
        crop (frames[i], resources.characterFrames[i], characterContentBounds[i],
              i + 1 < frames.size() ? characterMaxHeight : fullPowerMaxHeight);

    crop (boltImage, resources.bolt, boltCrop, boltMaxHeight);
    crop (speechBubbleCalm, resources.balloonCalm, balloonCalmCrop, balloonMaxHeight);
    crop (speechBubbleBurst, resources.balloonBurst, balloonBurstCrop, balloonMaxHeight);

    runInParallel (decodes);

    characterFrames = std::move (frames);
}

juce::Image PikoraSaturationAudioProcessorEditor::getCharacterFrame (int index) const
{
    return juce::isPositiveAndBelow (index, numCharacterFrames) ? characterFrames[(size_t) index] : juce::Image();
}

//==============================================================================
PikoraSaturationAudioProcessorEditor::LiveState PikoraSaturationAudioProcessorEditor::getLiveState() const
{
    return { displayDrive, dragTarget, uiEnglish, animTime, frameCounter, blinkHoldMs,
             meterLevel, meterPeak, inOverLamp, outOverLamp };
}

void PikoraSaturationAudioProcessorEditor::setLiveState (const LiveState& state)
{
    displayDrive = state.displayDrive;
    dragTarget = state.dragTarget;
    animTime = state.animTime;
    frameCounter = state.frameCounter;
    blinkHoldMs = state.blinkHoldMs;
    meterLevel = state.meterLevel;
    meterPeak = state.meterPeak;
    inOverLamp = state.inOverLamp;
    outOverLamp = state.outOverLamp;

    if (state.uiEnglish != uiEnglish)
    {
        uiEnglish = state.uiEnglish;
        renderBackgroundCache();
    }
}

//==============================================================================
juce::Font PikoraSaturationAudioProcessorEditor::pikoraFont (float height) const
{
    return fontFromEmbeddedFace (pikoraTypeface, resources.displayFace, height, juce::Font::bold);
}

juce::Font PikoraSaturationAudioProcessorEditor::roundFont (float height) const
{
    return fontFromEmbeddedFace (roundTypeface, resources.sansFace, height, juce::Font::plain);
}

//==============================================================================
DesignTransform PikoraSaturationAudioProcessorEditor::designTransform() const noexcept
{
    return designTransformFor (getWidth(), getHeight());
}

juce::Rectangle<float> PikoraSaturationAudioProcessorEditor::bubbleBounds (float drive) const noexcept
{
    return driveStage (drive) < burstStage ? bubbleCalmBounds : bubbleBurstBounds;
}

float PikoraSaturationAudioProcessorEditor::parameterDrive() const noexcept
{
    if (driveParam == nullptr || ! std::isfinite (driveParam->get()))
        return 0.0f;

    return juce::jlimit (0.0f, 1.0f, driveParam->get() / 100.0f);
}

float PikoraSaturationAudioProcessorEditor::bubbleRadius (float x) const noexcept
{
    return bubbleRadiusBase + bubbleRadiusGrowth * x;
}

