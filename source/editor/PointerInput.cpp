// Pointer input: what the pointer is over (the balloon, a gain knob, the cat, the
// language toggle), and how presses, drags, double-clicks and the wheel become
// parameter changes, each wrapped in a gesture the host records as one move.

#include "PluginEditor.h"

#include "EditorInk.h"

using namespace pikora::editor;

namespace
{
    // Design units of vertical travel that sweep a parameter's whole range.
    constexpr float driveDragTravel = 220.0f;
    constexpr float knobDragTravel = 150.0f;
    constexpr float fineDragFactor = 5.0f;      // with Shift held

    constexpr float bubbleHitMargin = 8.0f;
    constexpr float wheelStep = 0.03f;          // of the normalised range, per wheel event
    constexpr float smallestWheelMove = 0.000001f;

    // The cat counts where its artwork is at least this opaque.
    constexpr juce::uint8 characterAlphaThreshold = 16;

    // Where the vector cat stands, for when a frame's artwork is missing.
    const juce::Rectangle<float> vectorCharacterArea = juce::Rectangle<float>::leftTopRightBottom (120.0f, 190.0f, 390.0f, 606.0f);

    const auto langToggleHitArea = langToggle.expanded (8.0f, 6.0f);

    float clamp01 (float v) noexcept   { return juce::jlimit (0.0f, 1.0f, v); }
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

bool PikoraSaturationAudioProcessorEditor::characterHitTest (juce::Point<float> p, float drive) const
{
    if (! panelChar.contains (p))
        return false;

    const auto index = (size_t) characterFrameIndex (drive);
    const auto frame = getCharacterFrame ((int) index);

    if (frame.isNull())
        return vectorCharacterArea.contains (p);

    const auto area = characterFrameArea (index);

    if (area.isEmpty())
        return false;

    const auto onPage = (area.toFloat() * characterCanvasScale) + characterCanvasOrigin;

    if (! onPage.contains (p))
        return false;

    const auto column = juce::jlimit (0, frame.getWidth() - 1,
                                      (int) std::floor ((p.x - onPage.getX()) / onPage.getWidth() * (float) frame.getWidth()));
    const auto row = juce::jlimit (0, frame.getHeight() - 1,
                                   (int) std::floor ((p.y - onPage.getY()) / onPage.getHeight() * (float) frame.getHeight()));

    return frame.getPixelAt (column, row).getAlpha() >= characterAlphaThreshold;
}

PikoraSaturationAudioProcessorEditor::Target PikoraSaturationAudioProcessorEditor::hitTest (juce::Point<float> p) const
{
    // The balloon follows the parameter itself, so it is where the next frames will draw it.
    if (bubbleBounds (parameterDrive()).expanded (bubbleHitMargin).contains (p))
        return Bubble;

    if (p.getDistanceFrom (inKnobCentre) <= knobHitRadius)
        return InputKnob;

    if (p.getDistanceFrom (outKnobCentre) <= knobHitRadius)
        return OutputKnob;

    return NoTarget;
}

PikoraSaturationAudioProcessorEditor::Target PikoraSaturationAudioProcessorEditor::dragHitTest (juce::Point<float> p) const
{
    const auto target = hitTest (p);

    if (target != NoTarget)
        return target;

    // The cat is hit where it is drawn now.
    return characterHitTest (p, displayDrive) ? Character : NoTarget;
}

//==============================================================================
void PikoraSaturationAudioProcessorEditor::startParameterGesture (Target target, juce::Point<float> designPosition)
{
    // A press that arrives while a gesture is still open (its release was lost)
    // closes that one first, so every begin the host sees has its end.
    finishParameterGesture();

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

//==============================================================================
void PikoraSaturationAudioProcessorEditor::mouseDown (const juce::MouseEvent& e)
{
    const auto p = designTransform().toDesign (e.position);

    if (langToggleHitArea.contains (p))
    {
        finishParameterGesture();

        const auto english = p.x >= langToggle.getCentreX();
        const auto storedChoiceChanges = processorRef.getUiLanguageMode() != (english ? 1 : 0);

        uiEnglish = english;
        processorRef.setUiLanguageMode (uiEnglish ? 1 : 0);
        renderBackgroundCache();
        repaint();

        // The choice is saved with the project, but it is no parameter: without
        // this the host would not know the project has changed, and a host that
        // saves only changed projects would lose it. What counts is the stored
        // choice, not the language shown: a first click on the language a new
        // instance already shows (its system's) stores a choice all the same.
        if (storedChoiceChanges)
            processorRef.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));

        return;
    }

    finishParameterGesture();

    const auto target = dragHitTest (p);

    if (target != NoTarget)
        startParameterGesture (target, p);
}

void PikoraSaturationAudioProcessorEditor::mouseDrag (const juce::MouseEvent& e)
{
    followDrag (e);
}

void PikoraSaturationAudioProcessorEditor::followDrag (const juce::MouseEvent& e)
{
    auto* parameter = paramFor (dragTarget);

    if (parameter == nullptr)
        return;

    const auto y = designTransform().toDesign (e.position).y;
    const auto travel = (dragTarget == Bubble || dragTarget == Character ? driveDragTravel : knobDragTravel)
                      * (e.mods.isShiftDown() ? fineDragFactor : 1.0f);

    // Always measured from the press, so Shift rescales the whole travel so far.
    parameter->setValueNotifyingHost (clamp01 (dragStartValue + (dragStartPos.y - y) / travel));
}

void PikoraSaturationAudioProcessorEditor::mouseUp (const juce::MouseEvent& e)
{
    // The value is where the button comes up. Under load the last movement can
    // reach us only with the release (or as a plain move once the server knows
    // the button is up), and the drag would otherwise end one step short.
    if (e.mouseWasDraggedSinceMouseDown())
        followDrag (e);

    finishParameterGesture();
}

void PikoraSaturationAudioProcessorEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    finishParameterGesture();

    if (juce::AudioProcessorParameter* parameter = paramFor (hitTest (designTransform().toDesign (e.position))))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
        parameter->endChangeGesture();
    }
}

void PikoraSaturationAudioProcessorEditor::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    finishParameterGesture();

    auto* parameter = paramFor (hitTest (designTransform().toDesign (e.position)));

    if (parameter == nullptr)
        return;

    // A mainly sideways scroll counts too, rightwards as down.
    auto delta = std::abs (wheel.deltaY) < std::abs (wheel.deltaX) ? -wheel.deltaX : wheel.deltaY;

    if (std::abs (delta) <= smallestWheelMove)
        return;

    if (wheel.isReversed)
        delta = -delta;

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (clamp01 (norm01 (parameter) + (delta > 0.0f ? wheelStep : -wheelStep)));
    parameter->endChangeGesture();
}

void PikoraSaturationAudioProcessorEditor::mouseMove (const juce::MouseEvent& e)
{
    const auto overControl = dragHitTest (designTransform().toDesign (e.position)) != NoTarget;
    setMouseCursor (overControl ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
}

void PikoraSaturationAudioProcessorEditor::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
}
