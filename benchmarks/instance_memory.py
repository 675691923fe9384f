#!/usr/bin/env python3
"""Resident memory of a host process with many instances of the plug-in, and the
time to open an editor while another is open.

Runs the window host (tests/window/WindowHost.cpp), which loads the VST3 bundle
through JUCE's VST3 hosting and plays a sine through every instance, on a private
Xvfb display: with 1, 2 and 16 instances, first with every editor closed, then
with the first two editors open side by side (one with a single instance), then
with them closed again. Prints the figures; checks nothing.

usage: instance_memory.py WINDOW_HOST
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "window"))
from window_host import Host  # noqa: E402
from xvfb import Display  # noqa: E402

HOST = sys.argv[1]
SETTLE = 2.0   # seconds for the audio threads and editor timers to run a while


def resident_mb(host):
    time.sleep(SETTLE)
    return int(host.send("memory")[1]) / 1024.0


def measure(env, instances):
    specs = ["20:ja", "60:en"][:instances] + ["25:-"] * max(0, instances - 2)
    host = Host(HOST, env, ["--closed", *specs])
    try:
        closed = resident_mb(host)
        opening = [float(host.send("open %d" % i)[1]) for i in range(min(2, instances))]
        opened = resident_mb(host)
        for i in range(min(2, instances)):
            host.send("close %d" % i)
        closed_again = resident_mb(host)
    finally:
        host.quit()

    print("%2d instance(s): editors closed %6.1f MB, %d open %6.1f MB, closed again %6.1f MB; "
          "opening took %s ms" % (instances, closed, len(opening), opened, closed_again,
                                  " then ".join("%.0f" % t for t in opening)), flush=True)


def main():
    with Display(width=1800, height=700) as display:
        for instances in (1, 2, 16):
            measure(display.env, instances)


if __name__ == "__main__":
    main()
