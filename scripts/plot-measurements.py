#!/usr/bin/python3
"""Measures Pikora Saturation through pikora-render and plots what it finds.

Generates test signals, renders them through the plug-in with the offline renderer
and writes these plots (PNG) into the output folder:

  transfer-curve.png    output against input for a slow full-scale sine, at several drives
  harmonics.png         the spectrum of a 1 kHz sine at drive 25, 50 and 100 %
  loudness.png          output level against drive for a -18 dBFS sine, beside the 8*d^1.5 dB target
  aliasing.png          a high sine at full drive, beside the same curve applied without oversampling
  true-peak.png         the output's true peak on hot material, against the -0.4 dBTP ceiling

Every plot states its signal, rate and settings, and shows what was measured.
Needs Debian's python3-numpy, python3-scipy and python3-matplotlib (the set-up
installs them).

It also prints two tables first. The aliasing table: for sines from 1 to 15 kHz
at 44.1 and 48 kHz, at drives 35, 60, 85 and 100 % and every input gain from 0 to
+24 dB, the loudest line from 20 Hz to 20 kHz that is not a harmonic of the tone
(dBFS at unity output gain, the limiter kept out), worst case first, then the
worst of the cases with a goal: -1 dBFS at 0 dB and -12 dBFS at +12 dB (at or
below -100 dBFS), -12 dBFS and 0 dBFS at +24 dB (at or below -90 dBFS). The
sideband table: how much the limiter modulates a steady tone while it works, as
the loudest line within 150 Hz of a -1 dBFS sine at full drive (1 to 16 kHz,
and the fs/6 tones 7.35 and 8 kHz) with the output gain at +6 and +12 dB, in dB
against the tone (goal: at or below -60 dB), worst case first.

It can also print the true-peak tables of docs/measurements.md instead: what the limiter
does at drive 0 to material under, at and over its ceiling; loud material's
output read by both BS.1770-4's meter (its 4x interpolator of Annex 2) and the
long meter; and how much a steady tone at full drive is modulated.

usage: plot-measurements.py [--quick] [--render PATH] [--out FOLDER] [--drives LIST]
                            [--aliasing-table-only | --sidebands-table-only | --true-peak-table-only]
  --quick     short signals, fewer tones and drives: a check that the script still runs
  --render    the pikora-render program (default: build/tools/pikora-render/pikora-render)
  --out       where the PNGs go (default: docs)
  --drives    the aliasing table's drives in percent (default: 35,60,85,100)
  --aliasing-table-only   print the aliasing and the sideband table and plot nothing
  --sidebands-table-only  print the sideband table alone and plot nothing
  --true-peak-table-only  print the true-peak table and plot nothing
"""

import argparse
import os
import subprocess
import sys
import tempfile
import textwrap

import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from scipy.io import wavfile  # noqa: E402
from scipy.signal import upfirdn  # noqa: E402
from scipy.signal.windows import blackmanharris  # noqa: E402

CEILING_DB = -0.4
INK, RED, YELLOW, GREY = "#1a1a1a", "#d7263d", "#f2b705", "#8a8a8a"


class Renderer:
    """Writes a signal to a WAV file, renders it through pikora-render, reads it back."""

    def __init__(self, program, folder):
        self.program = program
        self.folder = folder
        self.count = 0

    def __call__(self, signal, rate, drive, input_db=0.0, output_db=0.0, block_size=None):
        self.count += 1
        source = os.path.join(self.folder, "in-%d.wav" % self.count)
        target = os.path.join(self.folder, "out-%d.wav" % self.count)
        stereo = np.column_stack([signal, signal]).astype(np.float32)
        wavfile.write(source, rate, stereo)
        options = ["--block-size", str(block_size)] if block_size else []
        subprocess.run([self.program, "--drive", str(drive), "--input", str(input_db), "--output", str(output_db)]
                       + options + [source, target], check=True, stdout=subprocess.DEVNULL)
        _, rendered = wavfile.read(target)
        return rendered[:, 0].astype(np.float64)


def sine(frequency, rate, seconds, level_db=0.0):
    t = np.arange(int(rate * seconds)) / rate
    return 10 ** (level_db / 20) * np.sin(2 * np.pi * frequency * t)


def spectrum_db(signal, rate):
    """Amplitude spectrum in dBFS (a full-scale sine reads 0 dB), Blackman-Harris window."""
    window = blackmanharris(len(signal))
    amplitude = np.abs(np.fft.rfft(signal * window)) * 2 / np.sum(window)
    return np.fft.rfftfreq(len(signal), 1 / rate), 20 * np.log10(np.maximum(amplitude, 1e-12))


def steady(signal, rate):
    """The part after the first 50 ms, where the smoothers and servos have settled."""
    return signal[int(0.05 * rate):]


def finish(figure, folder, name, title, note):
    figure.suptitle(title, fontsize=13, fontweight="bold", color=INK)
    lines = textwrap.wrap(note, 105)
    figure.text(0.01, 0.005, "\n".join(lines), fontsize=8, color=GREY, ha="left", va="bottom")
    figure.tight_layout(rect=(0, 0.03 + 0.025 * len(lines), 1, 0.96))
    path = os.path.join(folder, name)
    figure.savefig(path, dpi=90)
    plt.close(figure)
    print("wrote " + path)


def plot_transfer_curve(render, folder, quick):
    rate, seconds = 48000, 0.25 if quick else 1.0
    drives = [25, 100] if quick else [0, 25, 50, 75, 100]
    x = sine(5.0, rate, seconds + 0.2)
    figure, axes = plt.subplots(figsize=(6.4, 5.6))
    colours = plt.cm.inferno(np.linspace(0.1, 0.8, len(drives)))

    for drive, colour in zip(drives, colours):
        y = render(x, rate, drive)
        start = int(0.2 * rate)
        axes.plot(x[start:], y[start:], color=colour, lw=1.2, label="drive %d %%" % drive)

    axes.axhline(10 ** (CEILING_DB / 20), color=RED, lw=0.8, ls="--", label="-0.4 dB ceiling")
    axes.axhline(-10 ** (CEILING_DB / 20), color=RED, lw=0.8, ls="--")
    axes.set_xlabel("input sample")
    axes.set_ylabel("output sample")
    axes.grid(alpha=0.3)
    axes.legend(fontsize=8, loc="upper left")
    finish(figure, folder, "transfer-curve.png", "Transfer curve",
           "Signal: 5 Hz sine at 0 dBFS, 48 kHz, through the whole chain (makeup gain and limiter included); "
           "input and output gain 0 dB.")


def plot_harmonics(render, folder, quick):
    rate, seconds = 48000, 0.3 if quick else 1.05
    x = sine(1000.0, rate, seconds, -6.0)
    figure, axes = plt.subplots(3, 1, figsize=(8, 7), sharex=True)

    for axis, drive in zip(axes, [25, 50, 100]):
        y = steady(render(x, rate, drive), rate)
        frequencies, levels = spectrum_db(y, rate)
        axis.plot(frequencies / 1000, levels, color=INK, lw=0.7)
        axis.set_ylim(-150, 5)
        axis.set_xlim(0, 20)
        axis.set_ylabel("dBFS")
        axis.set_title("drive %d %%" % drive, fontsize=10, loc="left")
        axis.grid(alpha=0.3)

    axes[-1].set_xlabel("frequency (kHz)")
    finish(figure, folder, "harmonics.png", "Harmonics of a 1 kHz sine",
           "Signal: 1 kHz sine at -6 dBFS, 48 kHz (1 s, first 50 ms skipped), Blackman-Harris window; "
           "input and output gain 0 dB.")


def plot_loudness(render, folder, quick):
    rate, seconds = 48000, 0.2 if quick else 0.6
    x = sine(1000.0, rate, seconds, -18.0)
    drives = np.array([0, 50, 100] if quick else np.arange(0, 101, 5))
    rms = lambda s: 20 * np.log10(np.sqrt(np.mean(s ** 2)))
    reference = rms(steady(x, rate))
    gains = [rms(steady(render(x, rate, float(d)), rate)) - reference for d in drives]
    d = np.linspace(0, 1, 200)

    figure, axes = plt.subplots(figsize=(7, 4.5))
    axes.plot(d * 100, 8 * d ** 1.5, color=GREY, lw=1.5, ls="--", label="target: 8 d^1.5 dB")
    axes.plot(drives, gains, "o-", color=RED, lw=1.5, ms=4, label="measured")
    axes.set_xlabel("drive (%)")
    axes.set_ylabel("output RMS over input RMS (dB)")
    axes.grid(alpha=0.3)
    axes.legend(fontsize=9)
    finish(figure, folder, "loudness.png", "Loudness against drive",
           "Signal: 1 kHz sine at -18 dBFS, 48 kHz, RMS after the first 50 ms; input and output gain 0 dB.")


def plot_aliasing(render, folder, quick):
    rate, seconds = 44100, 0.3 if quick else 1.05
    frequency, level_db = 14000.0, -1.0
    x = sine(frequency, rate, seconds, level_db)
    # The limiter kept out of it (see ALIASING_OUTPUT_DB), the level given back at unity output gain.
    oversampled = steady(render(x, rate, 100, output_db=ALIASING_OUTPUT_DB), rate) * 10 ** (-ALIASING_OUTPUT_DB / 20)

    # The same static curve without oversampling: measure the plug-in's curve at
    # full drive with a slow sine, then apply it sample by sample at 44.1 kHz.
    slow = sine(5.0, rate, 0.45)
    shaped = render(slow, rate, 100)
    start = int(0.2 * rate)
    order = np.argsort(slow[start:])
    curve_in, curve_out = slow[start:][order], shaped[start:][order]
    naive = steady(np.interp(x, curve_in, curve_out), rate)

    figure, axes = plt.subplots(2, 1, figsize=(8, 6.5), sharex=True)
    for axis, signal, label in [(axes[0], oversampled, "Pikora Saturation (16x oversampling, second-order anti-aliasing of the whole curve)"),
                                (axes[1], naive, "the same curve applied at 44.1 kHz, no oversampling (computed)")]:
        frequencies, levels = spectrum_db(signal, rate)
        axis.plot(frequencies / 1000, levels, color=INK, lw=0.7)
        for k in range(1, 8):
            harmonic = k * frequency
            if harmonic < rate / 2:
                axis.axvline(harmonic / 1000, color=YELLOW, lw=0.8, alpha=0.7)
        axis.set_ylim(-150, 5)
        axis.set_xlim(0, rate / 2000)
        axis.set_ylabel("dBFS")
        axis.set_title(label, fontsize=10, loc="left")
        axis.grid(alpha=0.3)

    axes[-1].set_xlabel("frequency (kHz); yellow line: the tone (its harmonics lie above 22 kHz), everything else is aliasing")
    finish(figure, folder, "aliasing.png", "Aliasing of a 14 kHz sine at full drive",
           "Signal: 14 kHz sine at -1 dBFS, 44.1 kHz, drive 100 %, input gain 0 dB, rendered at an output gain of "
           "-12 dB (so the limiter does not act) and shown at unity output gain (1 s, first 50 ms skipped), "
           "Blackman-Harris window. The table in docs/measurements.md gives the worst tone at every level and drive.")


ALIASING_TONES_KHZ = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15]
ALIASING_DRIVES = [35, 60, 85, 100]
# (tone level in dBFS, input gain in dB): the cases with a goal, then every input
# gain from 0 to +24 dB for the two levels.
ALIASING_LEVELS = [(-1.0, 0.0), (-12.0, 12.0), (-12.0, 24.0), (0.0, 24.0), (-12.0, 0.0), (-12.0, 6.0),
                   (-12.0, 18.0), (-1.0, 6.0), (-1.0, 12.0), (-1.0, 18.0)]
# The output gain that keeps the limiter out of the measurement; the figures are
# given back at unity output gain (the limiter's own effect on tones is measured
# separately, under "True peak").
ALIASING_OUTPUT_DB = -12.0
# The cases with a goal for their loudest line, in dBFS.
ALIASING_GOALS = [([(-1.0, 0.0), (-12.0, 12.0)], -100.0), ([(-12.0, 24.0), (0.0, 24.0)], -90.0)]


def analysis_window(quick):
    return 1 << (14 if quick else 16)


def periodic_sine(cycles, window, settle, level_db):
    """A sine with a whole number of cycles in every window samples, so the
    window analysed after the first settle samples is exactly periodic, and
    another window after it: the render's last samples hear the input stop (the
    plug-in's latency is taken off the front), which must not fall in the window."""
    length = settle + 2 * window
    return 10 ** (level_db / 20) * np.sin(2 * np.pi * cycles * (np.arange(length) % window) / window)


# The tone's onset takes the DC servos (5 Hz) and the limiter's release a
# second to be gone below the lines measured here.
SETTLE_SECONDS = 1.0


def loudest_non_harmonic_db(render, khz, rate, drive, level_db, input_db, quick):
    """The loudest line from 20 Hz to 20 kHz that is not a harmonic of the tone,
    in dBFS at unity output gain. The tone has a whole, odd number of cycles in
    a 2^16-sample window, so every harmonic and every alias of one lands on a
    bin of its own, and a rectangular window leaks nothing."""
    window = analysis_window(quick)
    cycles = int(round(khz * 1000.0 * window / rate)) | 1
    frequency = cycles * rate / window
    settle = int(SETTLE_SECONDS * rate)
    x = periodic_sine(cycles, window, settle, level_db)
    y = render(x, rate, drive, input_db=input_db, output_db=ALIASING_OUTPUT_DB)[settle:settle + window]
    amplitude = np.abs(np.fft.rfft(y)) * 2 / window
    bins = np.arange(len(amplitude))
    hz = bins * rate / window
    other = (bins % cycles != 0) & (hz >= 20.0) & (hz <= 20000.0)
    loudest = np.max(amplitude[other])
    return 20 * np.log10(max(loudest, 1e-15)) - ALIASING_OUTPUT_DB, frequency


def print_aliasing_table(render, quick, drives):
    tones = [1, 5, 10, 15] if quick else ALIASING_TONES_KHZ
    rows = []
    for drive in drives:
        for level_db, input_db in ALIASING_LEVELS:
            for rate in (44100, 48000):
                worst = max(((loudest_non_harmonic_db(render, khz, rate, drive, level_db, input_db, quick)[0], khz)
                             for khz in tones), key=lambda row: row[0])
                rows.append((worst[0], drive, level_db, input_db, rate, worst[1]))
    rows.sort(key=lambda row: -row[0])
    print("| drive | tone level | input gain | rate | worst tone | loudest non-harmonic line |")
    print("|---|---|---|---|---|---|")
    for level, drive, tone_db, input_db, rate, khz in rows:
        print("| %g %% | %+.0f dBFS | %+.0f dB | %.1f kHz | %d kHz | %.1f dBFS |"
              % (drive, tone_db, input_db, rate / 1000, khz, level))

    print()
    for cases, goal in ALIASING_GOALS:
        group = [row for row in rows if (row[2], row[3]) in cases]
        level, drive, tone_db, input_db, rate, khz = group[0]
        by_drive = ", ".join("%g %%: %.1f" % (d, max(row[0] for row in group if row[1] == d)) for d in drives)
        print("%s: worst %.1f dBFS (drive %g %%, %+.0f dBFS at %+.0f dB, %d kHz at %.1f kHz); by drive %s; "
              "goal <= %.0f dBFS %s" % (" and ".join("%+.0f dBFS at %+.0f dB" % case for case in cases), level, drive,
                                         tone_db, input_db, khz, rate / 1000, by_drive, goal,
                                         "met" if level <= goal else "not met"))


def loudest_sideband_db(render, frequency, rate, level_db, input_db, output_db, window, settle_seconds=None):
    """The loudest line within 150 Hz of a steady tone at full drive, other than
    the tone's own bin, in dB against the tone; how far from the tone it lies,
    in Hz; and the tone's frequency. The tone is moved to the nearest frequency
    with a whole number of cycles in the window, so with a rectangular window
    it fills its own bin alone and whatever lies beside it is modulation."""
    cycles = int(round(frequency * window / rate))
    settle = int((SETTLE_SECONDS if settle_seconds is None else settle_seconds) * rate)
    x = periodic_sine(cycles, window, settle, level_db)
    y = render(x, rate, 100, input_db=input_db, output_db=output_db)[settle:settle + window]
    amplitude = np.abs(np.fft.rfft(y))
    reach = int(np.ceil(150 * window / rate))
    offsets = np.concatenate([np.arange(-reach, 0), np.arange(1, reach + 1)])
    loudest = offsets[np.argmax(amplitude[cycles + offsets])]
    return (20 * np.log10(max(amplitude[cycles + loudest], 1e-30) / amplitude[cycles]), loudest * rate / window,
            cycles * rate / window)


SIDEBAND_TONES_KHZ = list(range(1, 17))
# The tones at fs/6, whose odd harmonics fold back onto the tone or right beside it.
SIDEBAND_EXTRA_TONES_HZ = {44100: 7350.0, 48000: 8000.0}
SIDEBAND_OUTPUT_DB = [6.0, 12.0]
SIDEBAND_GOAL_DB = -60.0


def print_sideband_table(render, quick):
    """How much the true-peak limiter modulates a steady tone while it works:
    -1 dBFS sines at full drive and input gain 0 dB, with the output gain
    pushing them into the ceiling."""
    window = analysis_window(quick)
    tones = [1, 8, 16] if quick else SIDEBAND_TONES_KHZ
    rows, details = [], []
    for output_db in SIDEBAND_OUTPUT_DB:
        for rate in (44100, 48000):
            frequencies = sorted(set([1000.0 * khz for khz in tones] + [SIDEBAND_EXTRA_TONES_HZ[rate]]))
            measured = [loudest_sideband_db(render, f, rate, -1.0, 0.0, output_db, window) for f in frequencies]
            rows.append(max(measured, key=lambda row: row[0]) + (output_db, rate))
            details.append("%+.0f dB, %.1f kHz: %s" % (output_db, rate / 1000, ", ".join(
                "%.0f Hz %.1f" % (tone, level) for level, _, tone in measured)))
    rows.sort(key=lambda row: -row[0])
    print("| output gain | rate | worst tone | loudest line within 150 Hz | offset |")
    print("|---|---|---|---|---|")
    for level, offset, tone, output_db, rate in rows:
        print("| %+.0f dB | %.1f kHz | %.1f Hz | %.1f dB | %+.1f Hz |" % (output_db, rate / 1000, tone, level, offset))
    print()
    print("each tone's loudest line within 150 Hz, dB against the tone (-1 dBFS, drive 100 %, input gain 0 dB):")
    for line in details:
        print("  " + line)
    level, offset, tone, output_db, rate = rows[0]
    print("worst %.1f dB (%.1f Hz at %.1f kHz, output gain %+.0f dB, %+.1f Hz from the tone); goal <= %.0f dB %s"
          % (level, tone, rate / 1000, output_db, offset, SIDEBAND_GOAL_DB,
             "met" if level <= SIDEBAND_GOAL_DB else "not met"))


def long_true_peak_upsampling(y, factor=16, half_width=128):
    """y upsampled 16x by a Blackman-windowed sinc over +-128 samples: flat to
    about 0.49 fs, far flatter than the 4x filters of a BS.1770 meter, which
    read lower on content near fs/2."""
    v = np.arange(-half_width * factor, half_width * factor + 1) / factor
    x = (v + half_width) / (2 * half_width)
    taps = np.sinc(v) * (0.42 - 0.5 * np.cos(2 * np.pi * x) + 0.08 * np.cos(4 * np.pi * x))
    return upfirdn(taps, y, factor)[half_width * factor:]


def true_peak_db(y):
    return 20 * np.log10(max(np.max(np.abs(long_true_peak_upsampling(y))), 1e-12))


# The interpolator of the standard true-peak meter (ITU-R BS.1770-4, Annex 2):
# the 48-tap filter as its four phases of 12 taps; phases 2 and 3 are 1 and 0 reversed.
BS1770_PHASE_0 = [0.0017089843750, 0.0109863281250, -0.0196533203125, 0.0332031250000, -0.0594482421875,
                  0.1373291015625, 0.9721679687500, -0.1022949218750, 0.0476074218750, -0.0266113281250,
                  0.0148925781250, -0.0083007812500]
BS1770_PHASE_1 = [-0.0291748046875, 0.0292968750000, -0.0517578125000, 0.0891113281250, -0.1665039062500,
                  0.4650878906250, 0.7797851562500, -0.2003173828125, 0.1015625000000, -0.0582275390625,
                  0.0330810546875, -0.0189208984375]
BS1770_PHASES = [BS1770_PHASE_0, BS1770_PHASE_1, BS1770_PHASE_1[::-1], BS1770_PHASE_0[::-1]]


def bs1770_true_peak_db(y):
    """What BS.1770-4's meter reads (the meter a DAW's true-peak meter follows):
    the largest magnitude of the signal interpolated fourfold by its filter."""
    peak = max(np.max(np.abs(np.convolve(y, phase))) for phase in BS1770_PHASES)
    return 20 * np.log10(max(peak, 1e-12))


def scaled_to_true_peak(x, level_db):
    return (x * 10 ** (level_db / 20) / 10 ** (true_peak_db(x) / 20)).astype(np.float32)


def faded(x, rate, seconds=0.01):
    ramp = int(rate * seconds)
    envelope = np.ones(len(x))
    envelope[:ramp] = envelope[-ramp:][::-1] = 0.5 - 0.5 * np.cos(np.pi * np.arange(ramp) / ramp)
    return x * envelope


def print_true_peak_table(render):
    """What the limiter does at drive 0 (where the output should be the input,
    delayed) to material under, at and over its ceiling, on the long meter; and
    the loudest line within 150 Hz of a steady tone at full drive."""
    rate = 44100
    generator = np.random.default_rng(23)
    n = 2 * rate
    t = np.arange(n) / rate
    white = faded(generator.uniform(-1, 1, n), rate)
    gaussian = faded(generator.normal(0, 1, n), rate)
    treble = np.diff(generator.uniform(-1, 1, n + 3), 3) * np.exp(-(np.arange(n) % 4410) / 660.0)
    lone = np.zeros(n)
    lone[n // 2] = 1.0

    def tone(frequency):
        return faded(np.sin(2 * np.pi * frequency * t + 0.3), rate)

    rows = [("uniform white noise", white, -0.6), ("Gaussian noise", gaussian, -0.6),
            ("decaying treble noise (above 8 kHz)", treble, -0.6), ("19 kHz sine", tone(19000), -0.5),
            ("21 kHz sine", tone(21000), -1.0), ("997 Hz sine", tone(997), -0.5), ("a lone sample", lone, -0.6),
            ("997 Hz sine", tone(997), 0.0), ("19 kHz sine", tone(19000), 0.0), ("21 kHz sine", tone(21000), 0.0),
            ("a lone sample", lone, 0.0)]

    print("| signal (44.1 kHz, drive 0) | true peak in | out | cut | bit for bit |")
    print("|---|---|---|---|---|")
    for name, x, level in rows:
        x = scaled_to_true_peak(x, level) if name != "a lone sample" else (x * 10 ** (level / 20)).astype(np.float32)
        y = render(x, rate, 0).astype(np.float32)
        print("| %s | %.2f dBTP | %.2f dBTP | %.2f dB | %s |" % (name, true_peak_db(x), true_peak_db(y),
              true_peak_db(x) - true_peak_db(y), "yes" if np.array_equal(x, y) else "no"))

    # Hostile material at the low rates: full-band noise 24 dB over, drive 0 and 100 %.
    for hostile_rate in (8000, 16000, 22050, 24000):
        noise = generator.uniform(-1, 1, hostile_rate // 2)
        worst = max(true_peak_db(render(noise, hostile_rate, drive, input_db=24.0)) for drive in (0, 100))
        print("full-band noise +24 dB at %.2f kHz: %.3f dBTP" % (hostile_rate / 1000, worst))

    print_both_meters_table(render, generator)

    # Modulation: steady tones at full drive with a whole number of cycles in the window.
    for tone_rate, frequency, level_db, input_db in ((44100, 7350, -1, 0), (44100, 7350, -12, 12),
                                                     (48000, 8000, -1, 0), (48000, 8000, -12, 12)):
        level, _, frequency = loudest_sideband_db(render, frequency, tone_rate, level_db, input_db, 0.0, 1 << 15, 0.5)
        print("%.0f Hz at %.1f kHz, %+d dBFS, input %+d dB, drive 100: loudest line within 150 Hz %.1f dB below"
              % (frequency, tone_rate / 1000, level_db, input_db, -level))


def print_both_meters_table(render, generator, draws=10):
    """The output of loud material read by both meters: BS.1770-4's and the long
    one. Noise rows give the worst over `draws` draws from the one generator."""
    def clipped_noise(rate):
        return faded(np.clip(generator.normal(0, 1, rate) * 2.0, -1, 1), rate)

    def sweep(rate, seconds=4.0):
        t = np.arange(int(rate * seconds)) / rate
        rise = np.log(20000 / 20)
        return faded(np.sin(2 * np.pi * 20 * seconds / rise * (np.exp(t / seconds * rise) - 1)), rate)

    def square(frequency, rate):
        t = np.arange(rate) / rate
        return faded(np.where(np.sin(2 * np.pi * frequency * t + 0.1) >= 0, 1.0, -1.0), rate)

    rows = [("clipped noise, drive 0, +24 dB input", clipped_noise, 44100, 0, 24.0),
            ("clipped noise, drive 0, +12 dB", clipped_noise, 44100, 0, 12.0),
            ("clipped noise, drive 0, 0 dB", clipped_noise, 44100, 0, 0.0),
            ("clipped noise, drive 100 %, +24 dB", clipped_noise, 44100, 100, 24.0),
            ("a 20 Hz-20 kHz sweep at 0 dBFS, drive 0", sweep, 44100, 0, 0.0),
            ("the sweep, drive 100 %, +12 dB", sweep, 44100, 100, 12.0),
            ("a 5.5 kHz square, drive 0", lambda rate: square(5500, rate), 44100, 0, 0.0)]
    rows += [("clipped noise at %g kHz, drive 0, +24 dB" % (rate / 1000), clipped_noise, rate, 0, 24.0)
             for rate in (8000, 16000, 22050, 24000, 48000, 96000)]

    print()
    print("| signal (44.1 kHz unless said) | BS.1770-4 | long meter |")
    print("|---|---|---|")
    for name, make, rate, drive, input_db in rows:
        readings = []
        for _ in range(draws if make is clipped_noise else 1):
            y = render(make(rate), rate, drive, input_db=input_db)
            readings.append((bs1770_true_peak_db(y), true_peak_db(y)))
        print("| %s | %.3f dBTP | %.3f |" % (name, max(r[0] for r in readings), max(r[1] for r in readings)),
              flush=True)


def plot_true_peak(render, folder, quick):
    rate, seconds = 44100, 0.5 if quick else 4.0
    generator = np.random.default_rng(7)
    n = int(rate * seconds)
    t = np.arange(n) / rate
    # Hot material: loud noise bursts, a square wave and a low sine, pushed +12 dB.
    bursts = generator.normal(0, 0.35, n) * (np.sin(2 * np.pi * 1.5 * t) > 0)
    square = 0.6 * np.sign(np.sin(2 * np.pi * 220 * t))
    x = np.clip(bursts + square * (t % 1 > 0.5) + 0.5 * np.sin(2 * np.pi * 55 * t), -1, 1)
    y = render(x, rate, 50, input_db=12.0)

    window = int(0.01 * rate)
    upsampled = long_true_peak_upsampling(y)
    frames = len(y) // window
    true_peaks = [20 * np.log10(max(np.max(np.abs(upsampled[16 * i * window:16 * (i + 1) * window])), 1e-9)) for i in range(frames)]
    sample_peaks = [20 * np.log10(max(np.max(np.abs(y[i * window:(i + 1) * window])), 1e-9)) for i in range(frames)]
    times = (np.arange(frames) + 0.5) * window / rate

    figure, axes = plt.subplots(figsize=(8, 4.5))
    axes.plot(times, sample_peaks, color=GREY, lw=1, label="sample peak per 10 ms")
    axes.plot(times, true_peaks, color=INK, lw=1.2, label="true peak per 10 ms (16x upsampled, long filter)")
    axes.axhline(CEILING_DB, color=RED, lw=1.2, ls="--", label="-0.4 dBTP ceiling")
    axes.set_ylim(-12, 1)
    axes.set_xlabel("time (s)")
    axes.set_ylabel("dBFS / dBTP")
    axes.grid(alpha=0.3)
    axes.legend(fontsize=8, loc="lower right")
    worst = max(true_peaks)
    finish(figure, folder, "true-peak.png", "True peak on hot material (highest: %.2f dBTP)" % worst,
           "Signal: noise bursts, a 220 Hz square and a 55 Hz sine, 44.1 kHz, input gain +12 dB, drive 50 %; "
           "true peak measured 16x upsampled through a Blackman-windowed sinc over +-128 samples.")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Measure Pikora Saturation and plot the results.")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--render", default=os.path.join(here, "..", "build", "tools", "pikora-render", "pikora-render"))
    parser.add_argument("--out", default=os.path.join(here, "..", "docs"))
    parser.add_argument("--drives", default=ALIASING_DRIVES, type=lambda text: [float(d) for d in text.split(",")])
    tables = parser.add_mutually_exclusive_group()
    tables.add_argument("--aliasing-table-only", action="store_true")
    tables.add_argument("--sidebands-table-only", action="store_true")
    tables.add_argument("--true-peak-table-only", action="store_true")
    arguments = parser.parse_args()

    os.makedirs(arguments.out, exist_ok=True)

    with tempfile.TemporaryDirectory() as scratch:
        render = Renderer(arguments.render, scratch)
        if arguments.true_peak_table_only:
            print_true_peak_table(render)
            return 0
        if not arguments.sidebands_table_only:
            print_aliasing_table(render, arguments.quick, arguments.drives)
            print()
        print_sideband_table(render, arguments.quick)
        if arguments.aliasing_table_only or arguments.sidebands_table_only:
            return 0
        for plot in [plot_transfer_curve, plot_harmonics, plot_loudness, plot_aliasing, plot_true_peak]:
            plot(render, arguments.out, arguments.quick)

    return 0


if __name__ == "__main__":
    sys.exit(main())
