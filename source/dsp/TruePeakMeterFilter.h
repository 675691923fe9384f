// The interpolator of the standard true-peak meter (ITU-R BS.1770-4, Annex 2):
// a 48-tap filter that raises the rate fourfold, as four phases of 12 taps.
// Every coefficient is a multiple of 2^-13, exact in single precision.

#pragma once

#include <array>

namespace pikora::dsp::truepeak
{

constexpr int meterPhaseTaps = 12;

/** Phase p gives the meter's reading (2p + 1)/8 of a sample after x[n]:
    the sum over k of meterPhases[p][k] x[n + 6 - k]. Phases 2 and 3 are
    phases 1 and 0 reversed. */
constexpr std::array<std::array<float, meterPhaseTaps>, 4> meterPhases {{
    {  0.0017089843750f,  0.0109863281250f, -0.0196533203125f,  0.0332031250000f,
      -0.0594482421875f,  0.1373291015625f,  0.9721679687500f, -0.1022949218750f,
       0.0476074218750f, -0.0266113281250f,  0.0148925781250f, -0.0083007812500f },
    { -0.0291748046875f,  0.0292968750000f, -0.0517578125000f,  0.0891113281250f,
      -0.1665039062500f,  0.4650878906250f,  0.7797851562500f, -0.2003173828125f,
       0.1015625000000f, -0.0582275390625f,  0.0330810546875f, -0.0189208984375f },
    { -0.0189208984375f,  0.0330810546875f, -0.0582275390625f,  0.1015625000000f,
      -0.2003173828125f,  0.7797851562500f,  0.4650878906250f, -0.1665039062500f,
       0.0891113281250f, -0.0517578125000f,  0.0292968750000f, -0.0291748046875f },
    { -0.0083007812500f,  0.0148925781250f, -0.0266113281250f,  0.0476074218750f,
      -0.1022949218750f,  0.9721679687500f,  0.1373291015625f, -0.0594482421875f,
       0.0332031250000f, -0.0196533203125f,  0.0109863281250f,  0.0017089843750f },
}};

/** Samples after a reading's sample that the interpolator reads (and one
    fewer before it). */
constexpr int meterReach = meterPhaseTaps / 2;

} // namespace pikora::dsp::truepeak
