#!/usr/bin/env python3
"""Two instances of the plug-in with their editors open at the same time.

On a private Xvfb display the window host loads two instances, one at 20 % drive
saved in Japanese and one at 60 % drive saved in English, plays a sine through
both, and opens both editors side by side. Each window must show its own
language in the title panel and its own drive's cat, against the same pages drawn
off screen by the snapshot tool. Closing the first editor must leave the second
one drawing as before, and the first must open again as it was.

usage: two_editors_test.py HOST SNAPSHOT_TOOL WORK_FOLDER
"""

import os
import shutil
import subprocess
import sys
import time

from window_host import Host, mean_difference, screenshot
from xvfb import Checks, Display

HOST, SNAPSHOT_TOOL, WORK = sys.argv[1:4]
check = Checks()

SPACING = 880                      # the window host's distance between windows
TITLE = "832x72+14+14"             # the title panel, where the language shows most
CAT = "250x300+20+300"             # the lower part of the cat, whose frame follows the drive

# Each instance: its argument for the window host, the page it must show and the page
# it must not (the other drive, or the other language).
INSTANCES = [
    {"argument": "20:ja", "page": "stage-020-ja.png", "other_drive": "stage-060-ja.png", "other_language": "stage-020-en.png"},
    {"argument": "60:en", "page": "stage-060-en.png", "other_drive": "stage-020-en.png", "other_language": "stage-060-ja.png"},
]


def reference(name):
    return os.path.join(WORK, "reference", name)


def settled_screenshot(env, path, x, page):
    """A screenshot once the window shows `page`'s title panel, or the last one
    taken after 20 s: a window that has just opened draws a moment later (longer
    in the sanitizer builds)."""
    deadline = time.monotonic() + 20.0
    while True:
        shot = screenshot(env, path, x)
        if mean_difference(shot, page, TITLE) < 0.02 or time.monotonic() > deadline:
            return shot
        time.sleep(0.25)


def check_window(env, index, moment):
    instance = INSTANCES[index]
    shot = settled_screenshot(env, os.path.join(WORK, "window-%d-%s.png" % (index + 1, moment)), index * SPACING,
                              reference(instance["page"]))
    name = "editor %d (%s, %s)" % (index + 1, instance["argument"], moment)

    title = mean_difference(shot, reference(instance["page"]), TITLE)
    check(title < 0.02 and mean_difference(shot, reference(instance["other_language"]), TITLE) > 0.03,
          "%s: the title panel is in its own language (difference %.4f)" % (name, title))

    cat = mean_difference(shot, reference(instance["page"]), CAT)
    check(cat < 0.02 and mean_difference(shot, reference(instance["other_drive"]), CAT) > cat + 0.01,
          "%s: the cat shows its own drive (difference %.4f)" % (name, cat))


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    subprocess.run([SNAPSHOT_TOOL, os.path.join(WORK, "reference")], check=True, stdout=subprocess.DEVNULL)

    with Display(width=SPACING + 860, height=620) as display:
        env = display.env
        host = None

        try:
            host = Host(HOST, env, [i["argument"] for i in INSTANCES])
            subprocess.run(["xdotool", "search", "--sync", "--name", "Pikora Window Test 2"], env=env, check=True,
                           stdout=subprocess.DEVNULL, timeout=20)
            time.sleep(1.0)

            for index in range(len(INSTANCES)):
                check_window(env, index, "both-open")

            # The first closes; the second goes on drawing from the same artwork.
            host.send("close 0")
            time.sleep(0.5)
            check_window(env, 1, "first-closed")

            host.send("open 0")
            check_window(env, 0, "reopened")
            check_window(env, 1, "reopened")

            check(host.quit() == 0, "the host quits cleanly")
        finally:
            if host is not None:
                host.kill_if_running()

    return check.result()


if __name__ == "__main__":
    sys.exit(main())
