#!/usr/bin/env python3
"""Writes a short demo phrase (bass line and chords, 48 kHz stereo, 16-bit WAV)
for hearing Pikora Saturation without a DAW: python3 make-demo.py OUT.wav"""
import math
import struct
import sys
import wave

RATE = 48000
BEAT = 0.25  # seconds per eighth note at 120 BPM

bass = [40, 40, 52, 40, 43, 43, 55, 43, 45, 45, 57, 45, 38, 38, 50, 38]   # MIDI notes
chords = [(64, 67, 71), (67, 71, 74), (69, 72, 76), (62, 66, 69)]


def frequency(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


def main(path):
    length = int(len(bass) * BEAT * RATE)
    left = [0.0] * length
    right = [0.0] * length

    for step, note in enumerate(bass):
        start = int(step * BEAT * RATE)
        f = frequency(note)
        for i in range(int(BEAT * RATE)):
            t = i / RATE
            envelope = math.exp(-4.0 * t) * min(1.0, t * 400.0)
            sample = 0.35 * envelope * (math.sin(2 * math.pi * f * t) + 0.3 * math.sin(4 * math.pi * f * t))
            left[start + i] += sample
            right[start + i] += sample

    for bar, chord in enumerate(chords):
        start = int(bar * 4 * BEAT * RATE)
        for i in range(int(4 * BEAT * RATE)):
            t = i / RATE
            envelope = math.exp(-1.5 * t) * min(1.0, t * 200.0)
            for k, note in enumerate(chord):
                sample = 0.08 * envelope * math.sin(2 * math.pi * frequency(note) * t)
                left[start + i] += sample * (1.0 if k != 2 else 0.5)
                right[start + i] += sample * (1.0 if k != 0 else 0.5)

    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(RATE)
        frames = bytearray()
        for l, r in zip(left, right):
            frames += struct.pack("<hh", int(max(-1.0, min(1.0, l)) * 32767), int(max(-1.0, min(1.0, r)) * 32767))
        out.writeframes(bytes(frames))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make-demo.py OUT.wav")
    main(sys.argv[1])
