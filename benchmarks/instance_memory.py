#!/usr/bin/env python3
"""Resident memory of a host process with many instances of the plug-in, and the
time to open an editor while another is open.

Runs the window host (tests/window/WindowHost.cpp), which loads the VST3 bundle
through JUCE's VST3 hosting and plays a sine through every instance, on a private
Xvfb display: with 1, 2 and 16 instances, first with every editor closed, then
with the first two editors open side by side (one with a single instance), then
with them closed again, and once more after the C library has handed its free
heap memory back to the system (malloc_trim): what the process holds then is in
use, not merely kept by the allocator. Prints the figures; checks nothing.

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


def resident_mb(host, command="memory"):
    """(resident, anonymous, mapped) in MB."""
    if command == "memory":
        time.sleep(SETTLE)
    answer = host.send(command)
    return tuple(int(answer[i]) / 1024.0 for i in (1, 3, 5))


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
        trimmed = resident_mb(host, "trim")
        # Open and close them again: what the first opening set up is reused, not made again.
        for i in range(min(2, instances)):
            host.send("open %d" % i)
        resident_mb(host)
        for i in range(min(2, instances)):
            host.send("close %d" % i)
        resident_mb(host)
        trimmed_again = resident_mb(host, "trim")
    finally:
        host.quit()

    show = lambda m: "%.1f MB (%.1f in use, %.1f of files)" % m
    print("%2d instance(s): editors closed %s; %d open %s; closed again %s; and once the allocator hands back "
          "its free memory %s; after opening and closing them a second time, %s; opening took %s ms"
          % (instances, show(closed), len(opening), show(opened), show(closed_again), show(trimmed), show(trimmed_again),
             " then ".join("%.0f" % t for t in opening)), flush=True)


def main():
    with Display(width=1800, height=700) as display:
        for instances in (1, 2, 16):
            measure(display.env, instances)


if __name__ == "__main__":
    main()
