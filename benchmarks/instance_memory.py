#!/usr/bin/env python3
"""What opening the editor costs a host's process: how soon the first editor shows,
how much memory it adds while open, and how much of that the process still holds
once it has closed.

Runs the window host (tests/window/WindowHost.cpp), which loads the VST3 bundle
through JUCE's VST3 hosting and plays a sine through every instance, on a private
Xvfb display, with 1 and 16 instances. In each process: the memory with every
editor closed; the first editor opened (the time until its first whole frame shows
on the screen, and the time the host's call to open it took); the memory while it
is open; the memory a second after it closes, then after 40 more openings and
closings, then once the C library has handed its free heap memory back to the
system (malloc_trim, which a host does not call: what stays then is held by
something). Memory is the resident size, and of it the part in use (anonymous:
the heap and other memory of the process's own, not pages of the program's and
its libraries' files, which the kernel drops when it needs the room). Then, in
fresh processes, the first frame again, and the same for a plain JUCE editor
(JUCE's generic editor for the same plug-in, opened by the host the same way).
Prints the figures; checks nothing.

usage: instance_memory.py WINDOW_HOST [--bundle=PATH] [--runs N]
"""

import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "window"))
from window_host import Host  # noqa: E402
from xvfb import Display  # noqa: E402

SETTLE = 2.0        # seconds for the audio threads and editor timers to run a while
AFTER_CLOSE = 1.0   # the memory is read this long after the last editor closes
CYCLES = 40


def memory_mb(host, command="memory", wait=SETTLE):
    """(resident, in use) in MB."""
    time.sleep(wait)
    answer = host.send(command)
    return int(answer[1]) / 1024.0, int(answer[3]) / 1024.0


def open_editor(host, command="open"):
    """(ms the host's call took, ms until the first frame showed)."""
    answer = host.send(command + " 0")
    return float(answer[1]), float(answer[2])


def specs_for(instances):
    return ["60:en"] + ["25:-"] * (instances - 1)


def measure(env, host_program, extra, instances):
    host = Host(host_program, env, [*extra, "--closed", *specs_for(instances)])
    try:
        closed = memory_mb(host)
        call, frame = open_editor(host)
        opened = memory_mb(host)
        host.send("close 0")
        after_close = memory_mb(host, wait=AFTER_CLOSE)
        for _ in range(CYCLES):
            open_editor(host)
            host.send("close 0")
        after_cycles = memory_mb(host, wait=AFTER_CLOSE)
        trimmed = memory_mb(host, "trim", wait=0.0)
    finally:
        host.quit()

    show = lambda m: "%.1f MB (%.1f in use)" % m
    print("%2d instance(s): first frame after %.0f ms (the host's call to open: %.0f ms); closed %s; open %s, "
          "+%.1f MB resident; a second after closing %s, +%.1f MB in use over before opening; after %d more openings "
          "and closings %s, +%.1f MB in use; trimmed %s"
          % (instances, frame, call, show(closed), show(opened), opened[0] - closed[0], show(after_close),
             after_close[1] - closed[1], CYCLES, show(after_cycles), after_cycles[1] - after_close[1], show(trimmed)),
          flush=True)


def first_frames(env, host_program, extra, command, runs):
    """The first frame of the first editor in each of `runs` fresh processes."""
    frames = []
    for _ in range(runs):
        host = Host(host_program, env, [*extra, "--closed", *specs_for(1)])
        try:
            time.sleep(SETTLE)
            frames.append(open_editor(host, command)[1])
            time.sleep(0.5)
        finally:
            host.quit()
    return frames


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("host")
    parser.add_argument("--bundle")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    extra = ["--bundle=" + args.bundle] if args.bundle else []

    with Display(width=1800, height=700) as display:
        for instances in (1, 16):
            measure(display.env, args.host, extra, instances)

        for command, name in (("open", "this editor"), ("openplain", "a plain JUCE editor")):
            frames = first_frames(display.env, args.host, extra, command, args.runs)
            print("first frame of %s, first in its process, %d runs: median %.0f ms, worst %.0f ms (%s)"
                  % (name, len(frames), statistics.median(frames), max(frames),
                     ", ".join("%.0f" % f for f in frames)), flush=True)


if __name__ == "__main__":
    main()
