#include "PluginEditor.h"

#include "EditorInk.h"

#include <utility>

using namespace pikora::editor;

namespace
{
    juce::AudioParameterFloat* findFloatParameter (PikoraSaturationAudioProcessor& processor, const char* id)
    {
        return dynamic_cast<juce::AudioParameterFloat*> (processor.parameterState.getParameter (id));
    }

    // Design units of vertical travel that sweep a parameter's whole range.
    constexpr float driveDragTravel = 220.0f;
    constexpr float knobDragTravel = 150.0f;
    constexpr float fineDragFactor = 5.0f;   // with Shift held

    // Panel frames and title lettering of the static page.
    constexpr float panelWobbleAmount = 2.0f;
    constexpr float panelFrameWidth = 3.5f;
    constexpr int titleSeed = 100;
    constexpr int logoSize = 38;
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
    if (driveParam != nullptr && std::isfinite (driveParam->get()))
        displayDrive = juce::jlimit (0.0f, 1.0f, driveParam->get() / 100.0f);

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

    const auto crop = [] (EmbeddedResource resource, juce::Rectangle<int> area, int maxHeight)
    {
        return loadCroppedArtwork (resource.data, (size_t) juce::jmax (0, resource.size), area, maxHeight);
    };

    std::array<juce::Image, numCharacterFrames> frames;

    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = crop (resources.characterFrames[i], characterContentBounds[i],
                          i + 1 < frames.size() ? characterMaxHeight : fullPowerMaxHeight);

    characterFrames = std::move (frames);

    boltImage = crop (resources.bolt, boltCrop, boltMaxHeight);
    speechBubbleCalm = crop (resources.balloonCalm, balloonCalmCrop, balloonMaxHeight);
    speechBubbleBurst = crop (resources.balloonBurst, balloonBurstCrop, balloonMaxHeight);
}

juce::Image PikoraSaturationAudioProcessorEditor::getCharacterFrame (int index) const
{
    return juce::isPositiveAndBelow (index, numCharacterFrames) ? characterFrames[(size_t) index] : juce::Image();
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

float PikoraSaturationAudioProcessorEditor::bubbleRadius (float x) const noexcept
{
    return bubbleRadiusBase + bubbleRadiusGrowth * x;
}

//==============================================================================
juce::AudioParameterFloat* PikoraSaturationAudioProcessorEditor::paramFor (Target target) const noexcept
{
    switch (target)
    {
        case Bubble:
        case Character:   return driveParam;
        case InputKnob:   return inputParam;
        case OutputKnob:  return outputParam;
        case NoTarget:    break;
    }

    return nullptr;
}

void PikoraSaturationAudioProcessorEditor::startParameterGesture (Target target, juce::Point<float> designPosition)
{
    dragTarget = target;

    if (auto* parameter = paramFor (target))
    {
        dragStartValue = norm01 (parameter);
        dragStartPos = designPosition;
        parameter->beginChangeGesture();
    }
}

void PikoraSaturationAudioProcessorEditor::finishParameterGesture()
{
    if (auto* parameter = paramFor (dragTarget))
        parameter->endChangeGesture();

    dragTarget = NoTarget;
}

void PikoraSaturationAudioProcessorEditor::mouseDrag (const juce::MouseEvent& e)
{
    auto* parameter = paramFor (dragTarget);

    if (parameter == nullptr)
        return;

    const auto y = designTransform().toDesign (e.position).y;
    const auto travel = (dragTarget == Bubble || dragTarget == Character ? driveDragTravel : knobDragTravel)
                      * (e.mods.isShiftDown() ? fineDragFactor : 1.0f);

    // Always measured from the press, so Shift rescales the whole travel so far.
    parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, dragStartValue + (dragStartPos.y - y) / travel));
}

void PikoraSaturationAudioProcessorEditor::mouseUp (const juce::MouseEvent&)
{
    finishParameterGesture();
}

//==============================================================================
void PikoraSaturationAudioProcessorEditor::timerCallback()
{
    // The tick will drive the cat's animation, the meters and the lost-release
    // check. The page drawn so far is still, so there is nothing to update yet.
}

//==============================================================================
void PikoraSaturationAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Paper shows in the margins when the window's shape differs from the page's.
    g.fillAll (paper);

    juce::Graphics::ScopedSaveState pageState (g);
    g.addTransform (designTransform().toComponent());

    if (backgroundCache.isValid())
        g.drawImageAt (backgroundCache, 0, 0);
    else
        g.fillAll (paper);
}

void PikoraSaturationAudioProcessorEditor::resized()
{
    if (backgroundCache.isNull() && getWidth() > 0 && getHeight() > 0)
        renderBackgroundCache();
}

void PikoraSaturationAudioProcessorEditor::renderBackgroundCache()
{
    juce::Image page (juce::Image::ARGB, designWidth, designHeight, true);

    {
        juce::Graphics g (page);
        drawPaperAndPanels (g);
    }

    backgroundCache = page;
}

void PikoraSaturationAudioProcessorEditor::drawPaperAndPanels (juce::Graphics& g)
{
    // So far the page has its paper, the four inked panel frames, the title and the
    // logo; the paper's texture, the title's speed lines, the subtitle and the panel
    // labels are still to be drawn.
    g.fillAll (paper);

    g.setColour (ink);

    for (const auto& panel : { panelTitle, panelChar, panelIn, panelOut })
    {
        juce::Path frame;
        frame.addRectangle (panel);
        g.strokePath (wobble (frame, panelWobbleAmount, panel.getX() * 0.07f + panel.getY() * 0.03f),
                      juce::PathStrokeType (panelFrameWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    const auto titleFont = uiEnglish ? pikoraFont (48.0f).withHorizontalScale (1.12f)
                                     : pikoraFont (50.0f).withHorizontalScale (1.2f);

    drawPikoraGlyphs (g,
                      uiEnglish ? juce::String ("PIKORA SATURATION")
                                : juce::String (juce::CharPointer_UTF8 ("\xe3\x83\x94\xe3\x82\xb3\xe3\x83\xa9\xe3\x82\xb5\xe3\x83\x81\xe3\x83\xa5\xe3\x83\xac\xe3\x83\xbc\xe3\x82\xb7\xe3\x83\xa7\xe3\x83\xb3")),
                      titleFont,
                      panelTitle.getCentre() - juce::Point<float> (10.0f, 0.0f),
                      2.2f, 0.06f, 1.6f, titleSeed,
                      ink, ink, 1.3f, white, 8.5f);

    if (logoImage.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageWithin (logoImage,
                           juce::roundToInt (panelTitle.getRight() - 46.0f), juce::roundToInt (panelTitle.getY() + 8.0f),
                           logoSize, logoSize,
                           juce::RectanglePlacement::centred, false);
    }
}
