#pragma once

#include "EditorLayout.h"
#include "EditorResources.h"
#include "LayerCache.h"
#include "PrescaledImage.h"
#include "ResampledArtwork.h"
#include "RetainedPicture.h"
#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <vector>

//==============================================================================
/** The plug-in's window: a hand-drawn comic-book page in an 860 x 620 design
    space, scaled uniformly to whatever size the host gives it.

    It has no child components: every control is painted and hit-tested here. Each
    picture of the artwork is decoded when it is first drawn, and shared with every
    other editor open in the process; the static page is rendered once into an
    860 x 620 bitmap. The window's picture is kept between paints, and
    each paint redraws only the parts of it that changed.

    The class is spread over one file per concern: PluginEditor.cpp (construction,
    resources, fonts, layout queries), PagePainting.cpp (the paint order, the page,
    gauges, knobs and toggle), CharacterPanel.cpp, BubbleKnob.cpp, PointerInput.cpp
    (hit areas and gestures) and EditorAnimation.cpp (the timer).
*/
class PikoraSaturationAudioProcessorEditor final : public juce::AudioProcessorEditor,
                                                   public juce::Timer
{
public:
    /** What a pointer gesture adjusts. */
    enum Target
    {
        NoTarget = 0,
        Bubble = 1,        // the drive, through the balloon knob
        Character = 2,     // the drive, through the cat
        InputKnob = 3,     // the input gain
        OutputKnob = 4     // the output gain
    };

    explicit PikoraSaturationAudioProcessorEditor (PikoraSaturationAudioProcessor&);

    /** Reads the artwork and fonts from `resources` instead of the built-in files.
        The bytes must outlive the editor.
    */
    PikoraSaturationAudioProcessorEditor (PikoraSaturationAudioProcessor&,
                                          const pikora::editor::EditorResources& resources);

    ~PikoraSaturationAudioProcessorEditor() override;

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    //==============================================================================
    /** The transform from design space into the component at its current size. */
    pikora::editor::DesignTransform designTransform() const noexcept;

    /** The balloon knob's rectangle at a drive of 0 to 1 (a non-finite drive counts as 0). */
    juce::Rectangle<float> bubbleBounds (float drive) const noexcept;
    float bubbleRadius (float x) const noexcept;

    //==============================================================================
    // What a design point is over. The component's own integer hit test stays as it
    // is: the whole window takes the mouse.
    using juce::Component::hitTest;

    /** The balloon, then either gain knob; NoTarget elsewhere (the cat is not a target here). */
    Target hitTest (juce::Point<float> designPoint) const;

    /** As hitTest, and the cat where it is drawn now. */
    Target dragHitTest (juce::Point<float> designPoint) const;

    /** True on a visible pixel of the cat shown at `drive` (its stand-in's area when
        that frame's artwork is missing).
    */
    bool characterHitTest (juce::Point<float> designPoint, float drive) const;

    /** Yusei Magic (bold default sans-serif if it can't be loaded) at a height in design units. */
    juce::Font pikoraFont (float height) const;

    /** Inter (plain default sans-serif if it can't be loaded) at a height in design units. */
    juce::Font roundFont (float height) const;

    //==============================================================================
    /** The parameter a target adjusts, or null. */
    juce::AudioParameterFloat* paramFor (Target) const noexcept;

    /** Opens a gesture on `target` as a press on it does: closes any gesture still
        open, records the target, and if its parameter exists, remembers its position
        and the press point (design units) and tells the host the gesture has begun.
    */
    void startParameterGesture (Target target, juce::Point<float> designPosition);

    /** Ends the open gesture, if any, so every begin the host saw has its end. */
    void finishParameterGesture();

    /** Sets the dragged parameter from the pointer's height, measured from the press. */
    void followDrag (const juce::MouseEvent&);

    Target getDragTarget() const noexcept                  { return dragTarget; }

    //==============================================================================
    // The pictures the editor draws from, each decoded when first asked for (a null
    // image where its bytes do not decode), and what the editor has decided, for
    // the drawing code, the snapshot tool and the tests.
    juce::Image getCharacterFrame (int index) const        { return assets->characterFrame (index); }
    juce::Image getSpeechBubbleCalm() const                { return assets->balloonCalm(); }
    juce::Image getSpeechBubbleBurst() const               { return assets->balloonBurst(); }
    juce::Image getBoltImage() const                       { return assets->bolt(); }
    juce::Image getLogoImage() const                       { return assets->logo(); }
    bool isEnglish() const noexcept                        { return uiEnglish; }
    float getDisplayDrive() const noexcept                 { return displayDrive; }
    juce::Image getBackgroundCache() const                 { return backgroundCache; }

    //==============================================================================
    /** The fields the timer and the pointer handlers move, gathered in one value so
        that the snapshot tool and the tests can pose the page directly.
    */
    struct LiveState
    {
        float displayDrive = 0.0f;
        Target dragTarget = NoTarget;
        bool uiEnglish = false;
        double animTime = 0.0;
        std::uint32_t frameCounter = 0;
        float blinkHoldMs = 0.0f;
        std::array<float, 4> meterLevel {};     // input L, input R, output L, output R; 0 to 1
        std::array<float, 4> meterPeak {};
        bool inOverLamp = false, outOverLamp = false;
    };

    LiveState getLiveState() const;

    /** Runs one tick of the editor's timer now, as the timer would. */
    void advanceOneTick()                                  { timerCallback(); }

    /** Poses the page. A change of language renders the static page again, as the
        timer does when it sees one.
    */
    void setLiveState (const LiveState&);

private:
    //==============================================================================
    void timerCallback() override;

    /** The drive parameter as 0 to 1; 0 when it is missing or not a number. */
    float parameterDrive() const noexcept;

    // The whole window in its drawing order, and the parts of it that change
    // apart from each other, for the picture kept between paints.
    void drawWindow (juce::Graphics&, float desktopScale);
    void drawPageAndPanel (juce::Graphics&, float d);
    std::vector<pikora::editor::RetainedPicture::Part> pictureParts() const;

    // The page: paper and panels (cached), gauges, gain knobs, language toggle.
    void renderBackgroundCache();
    void drawPaperAndPanels (juce::Graphics&);
    void drawGauge (juce::Graphics&, juce::Rectangle<float> area,
                    float levelA, float levelB, float peakA, float peakB, bool over);
    void drawSmallKnob (juce::Graphics&, juce::Point<float> centre, juce::AudioParameterFloat* param, bool active);
    void drawLangToggle (juce::Graphics&);

    // The character panel: speed lines, the bolt (or its lettering), the cat.
    void drawConcentrationLines (juce::Graphics&, float d);
    void drawOnomatopoeia (juce::Graphics&, float d);
    void drawCharacter (juce::Graphics&, float d);
    void drawVectorCharacter (juce::Graphics&, float d);

    /** True where an ink-drawn stand-in for missing artwork (the cat or the bolt's
        lettering) is shown at drive d: those move with time, the artwork does not.
    */
    bool characterMovesWithTime (float d) const;

    // The balloon that is the drive knob, in the window's picture, whose context
    // applies the desktop's scale and then the design transform.
    void drawBubbleKnob (juce::Graphics&, float d, float desktopScale);

    //==============================================================================
    PikoraSaturationAudioProcessor& processorRef;
    // The artwork and the typefaces, shared with every other editor open on the same resources.
    const std::shared_ptr<const pikora::editor::EditorAssets> assets;

    juce::AudioParameterFloat* driveParam = nullptr;
    juce::AudioParameterFloat* inputParam = nullptr;
    juce::AudioParameterFloat* outputParam = nullptr;

    juce::Image backgroundCache;

    // The page and the artwork as last drawn, already scaled to the window, and
    // the page with the character panel composed on it, and the whole window's
    // picture as last painted.
    pikora::editor::PrescaledImage prescaledPage, prescaledFrame, prescaledBolt;
    pikora::editor::LayerCache composedPage;
    pikora::editor::RetainedPicture picture;
    pikora::editor::ResampledArtwork balloonArtwork;

    double animTime = 0.0;
    std::uint32_t frameCounter = 0;
    int timerHz = pikora::editor::defaultTimerHz;
    float displayDrive = 0.0f;

    Target dragTarget = NoTarget;
    float dragStartValue = 0.0f;
    juce::Point<float> dragStartPos;

    bool uiEnglish = false;
    bool systemPrefersEnglish = false;

    std::array<float, 4> meterLevel {};
    std::array<float, 4> meterPeak {};
    std::array<float, 4> meterPeakHoldMs {};
    bool inOverLamp = false, outOverLamp = false;
    float inOverHoldMs = 0.0f, outOverHoldMs = 0.0f;
    std::uint64_t lastInOverCount = 0, lastOutOverCount = 0;

    float blinkCountdownMs = 2500.0f;
    float blinkHoldMs = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PikoraSaturationAudioProcessorEditor)
};
