// The editor's frame and life: construction in its fixed order, the artwork and
// fonts, the layout queries, and the live state the snapshot tool and tests pose.

#include "PluginEditor.h"

#include "EditorInk.h"

using namespace pikora::editor;

namespace
{
    // Null when the id is unknown or its parameter is not a float one, since dynamic_cast passes a
    // null through.
    juce::AudioParameterFloat* findFloatParameter (PikoraSaturationAudioProcessor& processor, const char* id)
    {
        return dynamic_cast<juce::AudioParameterFloat*> (processor.parameterState.getParameter (id));
    }
}

//==============================================================================
PikoraSaturationAudioProcessorEditor::PikoraSaturationAudioProcessorEditor (PikoraSaturationAudioProcessor& p)
    : PikoraSaturationAudioProcessorEditor (p, shippedResources())
{
}

PikoraSaturationAudioProcessorEditor::PikoraSaturationAudioProcessorEditor (PikoraSaturationAudioProcessor& p,
                                                                            const EditorResources& resourcesToUse)
    : AudioProcessorEditor (p), processorRef (p), assets (sharedEditorAssets (resourcesToUse))
{
    // Looked up before displayDrive is set, because parameterDrive() reads driveParam and returns
    // 0 while it is null.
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

    setOpaque (true);
    setResizable (true, false);
    // The design size is the upper limit too, so the window can shrink from its opening size but
    // not outgrow it.
    setResizeLimits (minimumWidth, minimumHeight, designWidth, designHeight);

    if (auto* sizeLimits = getConstrainer())
        sizeLimits->setFixedAspectRatio (designAspectRatio);

    // Calls resized() before returning, so whatever that reads has to be set above.
    setSize (designWidth, designHeight);

    startTimerHz (timerHz);
}

PikoraSaturationAudioProcessorEditor::~PikoraSaturationAudioProcessorEditor()
{
    // Stopped first, so no tick can reach the editor while it closes its gesture and its members
    // go.
    stopTimer();

    // A window closed mid-drag must still end the host's gesture.
    finishParameterGesture();
}

//==============================================================================
PikoraSaturationAudioProcessorEditor::LiveState PikoraSaturationAudioProcessorEditor::getLiveState() const
{
    // Filled by position, so the order must match LiveState's declaration: swapping the two meter
    // arrays or the two lamps would still compile.
    return { displayDrive, dragTarget, uiEnglish, animTime, frameCounter, blinkHoldMs,
             meterLevel, meterPeak, inOverLamp, outOverLamp };
}

// Only the posed fields change: the peak and lamp hold times and the blink countdown keep their
// values, and recording dragTarget does not tell the host that a gesture began.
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
    return assets->displayFont (height);
}

juce::Font PikoraSaturationAudioProcessorEditor::roundFont (float height) const
{
    return assets->sansFont (height);
}

//==============================================================================
DesignTransform PikoraSaturationAudioProcessorEditor::designTransform() const noexcept
{
    return designTransformFor (getWidth(), getHeight());
}

juce::Rectangle<float> PikoraSaturationAudioProcessorEditor::bubbleBounds (float drive) const noexcept
{
    // The rectangle switches in one step: stages below burstStage use the calm one, burstStage
    // itself and above the burst one.
    return driveStage (drive) < burstStage ? bubbleCalmBounds : bubbleBurstBounds;
}

float PikoraSaturationAudioProcessorEditor::parameterDrive() const noexcept
{
    // jlimit would let NaN through, since its comparisons with NaN are false; infinities also
    // become 0 here rather than an end of the range.
    if (driveParam == nullptr || ! std::isfinite (driveParam->get()))
        return 0.0f;

    // A parameter value of 35 becomes 0.35, and 120 would be held at 1.
    return juce::jlimit (0.0f, 1.0f, driveParam->get() / 100.0f);
}

float PikoraSaturationAudioProcessorEditor::bubbleRadius (float x) const noexcept
{
    // Linear in x and not clamped: 0 gives the base, 1 the base plus the full growth.
    return bubbleRadiusBase + bubbleRadiusGrowth * x;
}

