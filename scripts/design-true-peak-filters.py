#!/usr/bin/python3
"""Designs the true-peak detector's interpolation filters and writes them to
source/dsp/TruePeakFilters.h.

The detector interpolates the stream to eight times its rate in two steps:

  halfway point   mid[n] = sum c_i (x[n + 1 - i] + x[n + i]), i = 1 .. 70, the
                  point halfway between two samples. Its response is
                  H(f) = 2 sum c_i cos (2 pi f (i - 1/2)), for content at f
                  (cycles per sample).
  quarter points  four fractional delays of 12 taps on the doubled stream
                  (samples and halfway points interleaved), at -1/4, 1/4, 1/2
                  and 3/4 of its step.

Close to fs/2 no filter of finite length interpolates exactly: the true peak of
content there is only defined by how long a reconstruction one grants it. The
halfway filter is held to a long one, a 256-tap Blackman-windowed sinc (flat to
0.49 fs, half gain at fs/2), and is designed by linear programming:

  - from DC to 0.46 fs within 5e-4 of 1 (0.004 dB);
  - above that never more than 7 % high (0.6 dB), never more than 5e-4 low up
    to 0.48 fs;
  - from 0.48 fs to 0.4995 fs, as far above the long reconstruction's halfway
    response as the rest allows (the smallest margin is maximised).

So up to 0.46 fs the estimate is the true peak, and nearer fs/2 it reads at
least what the long reconstruction reads, at most 0.6 dB more.

The quarter filters are least-squares fits of the ideal delay up to 0.26 of the
doubled rate, a little past everything the doubled stream holds.

Needs Debian's python3-numpy and python3-scipy.
usage: design-true-peak-filters.py [--out PATH]
"""

import argparse
import os

import numpy as np
from scipy.optimize import linprog

HALF_BAND_TAPS = 70
QUARTER_TAPS = 12
FLAT_TO = 0.46
EXACT_TO = 0.48
NEAR_NYQUIST_TO = 0.4995
FLAT_TOLERANCE = 5e-4
HIGHEST_GAIN = 1.07
REFERENCE_HALF_WIDTH = 128          # the long reconstruction: 256 taps
QUARTER_FLAT_TO = 0.26
QUARTER_OFFSETS = (-0.25, 0.25, 0.5, 0.75)


def reference_halfway_response(f):
    """Response at the halfway point of a Blackman-windowed sinc over 2 x 128 taps."""
    k = np.arange(2 * REFERENCE_HALF_WIDTH)
    v = 0.5 - (k - REFERENCE_HALF_WIDTH + 1)                  # distance from the halfway point to each tap
    x = (v + REFERENCE_HALF_WIDTH) / (2.0 * REFERENCE_HALF_WIDTH)
    taps = np.sinc(v) * (0.42 - 0.5 * np.cos(2 * np.pi * x) + 0.08 * np.cos(4 * np.pi * x))
    offsets = k - REFERENCE_HALF_WIDTH + 1
    return np.real(np.exp(2j * np.pi * np.outer(f, offsets)) @ taps * np.exp(-1j * np.pi * f))


def design_half_band():
    f = np.linspace(0.0, 0.5, 3001)
    basis = 2.0 * np.cos(2.0 * np.pi * np.outer(f, np.arange(1, HALF_BAND_TAPS + 1) - 0.5))
    reference = reference_halfway_response(f)
    rows, bounds = [], []

    def at_most(row, value):
        rows.append(row)
        bounds.append(value)

    # Variables: the taps, then the margin s to maximise.
    for response, freq, ref in zip(basis, f, reference):
        row = np.append(response, 0.0)
        if freq <= FLAT_TO:
            at_most(row, 1.0 + FLAT_TOLERANCE)
            at_most(-row, -(1.0 - FLAT_TOLERANCE))
        elif freq < EXACT_TO:
            at_most(row, HIGHEST_GAIN)
            at_most(-row, -(1.0 - FLAT_TOLERANCE))
        elif freq <= NEAR_NYQUIST_TO:
            at_most(row, HIGHEST_GAIN)
            at_most(np.append(-response, 1.0), -ref)        # H - reference >= s

    cost = np.append(np.zeros(HALF_BAND_TAPS), -1.0)
    result = linprog(cost, A_ub=np.array(rows), b_ub=np.array(bounds),
                     bounds=[(None, None)] * (HALF_BAND_TAPS + 1), method="highs")
    if result.status != 0:
        raise SystemExit("the half-band design failed: " + result.message)
    taps = result.x[:HALF_BAND_TAPS]
    response = basis @ taps
    flat = f <= FLAT_TO
    near = (f >= EXACT_TO) & (f <= NEAR_NYQUIST_TO)
    print("halfway filter: within %.1e of 1 up to %.2f fs, at most %.3f above it, "
          "at least %.4f above the long reconstruction from %.2f to %.4f fs"
          % (np.abs(response[flat] - 1).max(), FLAT_TO, response[~flat].max() - 1,
             (response[near] - reference[near]).min(), EXACT_TO, NEAR_NYQUIST_TO))
    return taps


def design_quarter(offset):
    """Least-squares fractional delay by `offset` from taps centred on it."""
    first = -QUARTER_TAPS // 2 if offset < 0 else 1 - QUARTER_TAPS // 2
    t = np.arange(first, first + QUARTER_TAPS)
    band = QUARTER_FLAT_TO

    def integral(w):                                            # of cos (w f) over 0 .. band
        w = np.asarray(w, dtype=float)
        safe = np.where(np.abs(w) < 1e-12, 1.0, w)
        return np.where(np.abs(w) < 1e-12, band, np.sin(w * band) / safe)

    q = integral(2 * np.pi * (t[:, None] - t[None, :]))
    p = integral(2 * np.pi * (t - offset))
    return np.linalg.solve(q, p)


def write_header(path, half_band, quarters):
    def floats(values):
        return ",\n        ".join(", ".join("%.9ef" % v for v in values[i:i + 4]) for i in range(0, len(values), 4))

    with open(path, "w") as out:
        out.write("// Written by scripts/design-true-peak-filters.py, which says how they are\n")
        out.write("// designed; run it again rather than editing these numbers.\n\n")
        out.write("#pragma once\n\n#include <array>\n\nnamespace pikora::dsp::truepeak\n{\n\n")
        out.write("constexpr int halfBandTaps = %d;\nconstexpr int quarterTaps = %d;\n\n" % (HALF_BAND_TAPS, QUARTER_TAPS))
        out.write("/** Tap i weighs x[n + 1 - i] + x[n + i] in the halfway point mid[n], i from 1. */\n")
        out.write("constexpr std::array<float, halfBandTaps> halfBand {\n        %s\n};\n\n" % floats(half_band))
        out.write("/** Fractional delays of the doubled stream by -1/4 (taps at -6 .. 5), 1/4, 1/2\n"
                  "    and 3/4 (taps at -5 .. 6) of its step. */\n")
        out.write("constexpr std::array<std::array<float, quarterTaps>, 4> quarters {{\n")
        for taps in quarters:
            out.write("    {\n        %s\n    },\n" % floats(taps))
        out.write("}};\n\n} // namespace pikora::dsp::truepeak\n")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", default=os.path.join(here, "..", "source", "dsp", "TruePeakFilters.h"))
    args = parser.parse_args()
    write_header(args.out, design_half_band(), [design_quarter(d) for d in QUARTER_OFFSETS])
    print("wrote", os.path.normpath(args.out))


if __name__ == "__main__":
    main()
