#!/usr/bin/env python3
"""What the open editor costs in a real window: the share of one core that the
window host's message thread (the editor's timer and paints) and the X server
spend while the editor is open and a sine plays through the plug-in.

Opens each VST3 bundle in turn in the window host on a private Xvfb display,
lets it settle, and reads the CPU time of every thread of the host and of the
X server over a stretch of seconds. Bundles are measured in alternation, round
after round, so two builds compared in one run see the same machine.

usage: real_window_cost.py WINDOW_HOST BUNDLE [BUNDLE ...] [--seconds S] [--rounds N] [--drive D]

--drive sets the drive (0 to 1) before measuring; the default leaves it at 25 %.
Reports figures only; it is not part of the test run.
"""

import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "window"))
from xvfb import Display  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(stat_path):
    """User plus system CPU seconds from a /proc stat file, and the thread's name."""
    with open(stat_path) as f:
        text = f.read()
    name = text[text.index("(") + 1:text.rindex(")")]
    fields = text[text.rindex(")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) / TICKS, name


def threads_of(pid):
    result = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            seconds, name = cpu_seconds("/proc/%d/task/%s/stat" % (pid, tid))
        except (FileNotFoundError, ProcessLookupError):
            continue
        result[int(tid)] = (seconds, name)
    return result


def measure(host, bundle, env, server_pid, seconds, drive):
    process = subprocess.Popen([host, "--bundle=" + bundle], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
    try:
        if process.stdout.readline().strip() != "ready":
            raise SystemExit("the window host did not start with " + bundle)
        subprocess.run(["xdotool", "search", "--sync", "--name", "Pikora Window Test"], env=env, check=True,
                       stdout=subprocess.DEVNULL, timeout=20)
        if drive is not None:
            process.stdin.write("drive %f\n" % drive)
            process.stdin.flush()
            process.stdout.readline()
        time.sleep(2.0)

        before, server_before, start = threads_of(process.pid), cpu_seconds("/proc/%d/stat" % server_pid)[0], time.time()
        time.sleep(seconds)
        after, server_after, elapsed = threads_of(process.pid), cpu_seconds("/proc/%d/stat" % server_pid)[0], time.time() - start

        share = lambda tid: (after[tid][0] - before.get(tid, (0.0, ""))[0]) / elapsed
        message = share(process.pid)
        audio = sum(share(t) for t in after if after[t][1] == "audio")
        other = sum(share(t) for t in after if t != process.pid and after[t][1] != "audio")
        return {"message": message, "audio": audio, "other": other, "server": (server_after - server_before) / elapsed}
    finally:
        process.stdin.write("quit\n")
        process.stdin.flush()
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("host")
    parser.add_argument("bundles", nargs="+")
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--drive", type=float, default=None)
    arguments = parser.parse_args()

    totals = {bundle: [] for bundle in arguments.bundles}

    with Display() as display:
        for _ in range(arguments.rounds):
            for bundle in arguments.bundles:
                totals[bundle].append(measure(arguments.host, bundle, display.env, display.server.pid,
                                              arguments.seconds, arguments.drive))

    print("share of one core, mean of %d rounds of %.0f s%s" % (arguments.rounds, arguments.seconds,
          "" if arguments.drive is None else ", drive %.2f" % arguments.drive))
    print("%-10s %-10s %-10s %-10s %-18s %s" % ("message", "X server", "editor", "audio", "other host threads", "bundle"))
    for bundle, runs in totals.items():
        mean = lambda key: 100.0 * sum(r[key] for r in runs) / len(runs)
        print("%8.1f %% %8.1f %% %8.1f %% %8.1f %% %16.1f %% %s" % (mean("message"), mean("server"),
              mean("message") + mean("server"), mean("audio"), mean("other"), bundle))


if __name__ == "__main__":
    main()
