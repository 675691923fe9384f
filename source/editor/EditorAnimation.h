#pragma once

#include <cstdint>

//==============================================================================
/*  The small state machines the editor's timer steps once a tick: the gauges'
    fall and peak hold, the over lamps and the cat's blinks. Plain functions of
    plain values, so they can be stepped and checked on their own.

    Time is counted in ticks of a fixed length (dtMs), never read from a clock.
*/
namespace pikora::editor
{
    /** Where a linear peak level sits on a gauge: 0 at -48 dBFS or below, 1 at
        0 dBFS or above, linear in dB between. Zero, negative and NaN levels read as
        the bottom, an infinite one as the top.
    */
    float gaugeTarget (float linearPeak) noexcept;

    /** One gauge slot: its level rises at once and falls by a quarter of the
        distance a tick; its peak mark holds for 1.5 s, then glides down by a fifth
        of the distance a tick until the level meets it.
    */
    void stepGauge (float& level, float& peak, float& peakHoldMs, float target, float dtMs) noexcept;

    /** An over lamp: lit for 400 ms after the last change of its event counter.
        Only a change counts, not its size.
    */
    void stepOverLamp (bool& lit, float& holdMs, std::uint64_t& lastCount, std::uint64_t count, float dtMs) noexcept;

    /** The cat's blink: eyes closed for 120 ms every 2 to 5 s, the interval drawn
        from the tick count. The countdown runs on during a blink.
    */
    void stepBlink (float& countdownMs, float& holdMs, std::uint32_t frameCounter, float dtMs) noexcept;

    /** The tick counter, wrapping to 0 after two hours of ticks at 30 a second. */
    inline constexpr std::uint32_t frameCounterWrap = 216000;

    inline constexpr std::uint32_t nextFrameCount (std::uint32_t count) noexcept
    {
        return count + 1 >= frameCounterWrap ? 0 : count + 1;
    }
}
