#!/usr/bin/env python3
"""The editor in a real window, driven by real X pointer events.

Starts a private Xvfb display, opens the plug-in's editor in the window host
(which plays a sine through the plug-in), then with xdotool drags the balloon up,
Shift-drags a knob, scrolls a knob, double-clicks a knob, clicks the language
toggle, loses a release and closes the window mid-drag. After each step it reads
the parameters, the gesture begins and ends the host saw, the language in the
saved state and the notices that the state changed; it also takes screenshots at
full size, at the smallest size, at a size in between and with the host asking
for a content scale of 2, and checks them against the same page drawn off screen.

usage: real_window_test.py HOST SNAPSHOT_TOOL WORK_FOLDER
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


def xdo(env, *args):
    subprocess.run(["xdotool", *[str(a) for a in args]], env=env, check=True)
    time.sleep(0.08)


def drag(env, start, end, steps=12, shift=False):
    xdo(env, "mousemove", *start)
    if shift:
        xdo(env, "keydown", "shift")
    xdo(env, "mousedown", 1)
    for i in range(1, steps + 1):
        x = start[0] + (end[0] - start[0]) * i // steps
        y = start[1] + (end[1] - start[1]) * i // steps
        xdo(env, "mousemove", x, y)
    xdo(env, "mouseup", 1)
    if shift:
        xdo(env, "keyup", "shift")


def balanced(report, previous, ids=("drive", "input", "output")):
    return all(report[i]["begins"] == report[i]["ends"] for i in ids) and \
        sum(report[i]["begins"] for i in ids) > sum(previous[i]["begins"] for i in ids)


def region(design, scale):
    """A WxH+X+Y region for a design rectangle (x, y, w, h) in a window `scale` times the design size."""
    x, y, w, h = (round(v * scale) for v in design)
    return "%dx%d+%d+%d" % (w, h, x, y)


def fine_detail(path, area):
    """Mean squared step of the luminance to the right and downwards over a WxH+X+Y region."""
    size = area.split("+")[0]
    width, height = (int(v) for v in size.split("x"))
    grey = subprocess.run(["convert", path, "-crop", area, "+repage", "-colorspace", "Gray", "-depth", "8", "gray:-"],
                          capture_output=True, check=True).stdout
    total = 0
    for y in range(height - 1):
        row, below = y * width, (y + 1) * width
        for x in range(width - 1):
            here = grey[row + x]
            total += (grey[row + x + 1] - here) ** 2 + (grey[below + x] - here) ** 2
    return total / ((width - 1) * (height - 1))


def colour_at(path, x, y):
    text = subprocess.run(["convert", path, "-format", "%%[fx:int(255*p{%d,%d}.r)] %%[fx:int(255*p{%d,%d}.g)] %%[fx:int(255*p{%d,%d}.b)]"
                           % (x, y, x, y, x, y), "info:"], capture_output=True, text=True, check=True).stdout
    return tuple(int(v) for v in text.split())


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)

    # Room for the window at twice its full size.
    with Display(width=1920, height=1440) as display:
        return drive_the_window(display.env)


def drive_the_window(env):
    host = None

    try:
        host = Host(HOST, env)
        subprocess.run(["xdotool", "search", "--sync", "--name", "Pikora Window Test"], env=env, check=True,
                       stdout=subprocess.DEVNULL, timeout=20)
        time.sleep(1.0)

        start = host.report()
        check(abs(start["drive"]["value"] - 0.25) < 1e-3, "the drive opens at its default of 25 %")
        check(start["stateChanges"] == 0, "opening the editor tells the host of no change (got %d)" % start["stateChanges"])

        # The balloon, dragged 66 px up: 0.3 of the drive's range.
        drag(env, (420, 230), (420, 164))
        after_drag = host.report()
        check(abs(after_drag["drive"]["value"] - 0.55) < 0.01,
              "dragging the balloon up 66 px raises the drive to 55 %% (got %.3f)" % after_drag["drive"]["value"])
        check(balanced(after_drag, start), "the drag is one closed gesture")

        # The input knob, Shift-dragged 75 px up: five times finer, 0.1 of its range.
        drag(env, (658, 228), (658, 153), shift=True)
        after_shift = host.report()
        check(abs(after_shift["input"]["value"] - 0.6) < 0.01,
              "Shift-dragging the input knob 75 px up moves it by 0.1 (got %.3f)" % after_shift["input"]["value"])
        check(balanced(after_shift, after_drag), "the Shift-drag is one closed gesture")

        # The output knob, one wheel step up.
        xdo(env, "mousemove", 658, 486)
        xdo(env, "click", 4)
        after_wheel = host.report()
        check(abs(after_wheel["output"]["value"] - 0.53) < 0.005,
              "one wheel step raises the output by 0.03 (got %.3f)" % after_wheel["output"]["value"])
        check(balanced(after_wheel, after_shift), "the wheel step is one closed gesture")

        # The input knob, double-clicked back to 0 dB.
        xdo(env, "mousemove", 658, 228)
        xdo(env, "click", "--repeat", 2, "--delay", 60, 1)
        after_double = host.report()
        check(abs(after_double["input"]["value"] - 0.5) < 1e-3,
              "a double-click resets the input to 0 dB (got %.3f)" % after_double["input"]["value"])
        check(balanced(after_double, after_wheel), "every gesture of the double-click is closed")

        # A second press without a release in between: the first gesture is closed.
        xdo(env, "mousemove", 658, 486)
        xdo(env, "mousedown", 1)
        xdo(env, "mousemove", 658, 470)
        host.send("hide")
        xdo(env, "mouseup", 1)           # lost: the window is not on screen
        host.send("show")
        time.sleep(0.5)
        after_lost = host.report()
        check(balanced(after_lost, after_double),
              "a release the editor never saw still ends the gesture within a tick (%s)" % after_lost["output"])

        # The language toggle: Japanese, stored in the saved state, and the host told
        # once that the state has changed (the page opened in English: the display
        # has no Japanese locale). Clicking the language already shown tells it nothing.
        xdo(env, "mousemove", 40, 60)
        xdo(env, "click", 1)
        after_toggle = host.report()
        check(after_toggle["language"] == 0, "clicking JP stores Japanese in the state (got %s)" % after_toggle["language"])
        check(after_toggle["stateChanges"] == 1,
              "switching the language tells the host the state changed, once (got %d)" % after_toggle["stateChanges"])
        xdo(env, "click", 1)
        again = host.report()
        check(again["stateChanges"] == 1 and again["language"] == 0,
              "clicking the language already shown tells the host nothing (got %d)" % again["stateChanges"])

        # What the window shows, against the same page drawn off screen.
        time.sleep(0.5)
        shot = screenshot(env, os.path.join(WORK, "window.png"))
        subprocess.run([SNAPSHOT_TOOL, os.path.join(WORK, "reference")], check=True, stdout=subprocess.DEVNULL)
        reference = lambda name: os.path.join(WORK, "reference", name)

        title = "832x72+14+14"
        check(mean_difference(shot, reference("stage-060-ja.png"), title) < 0.02
              and mean_difference(shot, reference("stage-060-en.png"), title) > 0.03,
              "the title panel shows the Japanese page")

        # The lower cat is the stage-3 frame (55 % drive), not its neighbours'.
        cat = "250x300+20+300"
        same = mean_difference(shot, reference("stage-060-ja.png"), cat)
        check(same < 0.02 and mean_difference(shot, reference("stage-040-ja.png"), cat) > same + 0.01,
              "the cat's frame matches the drive (difference %.4f)" % same)

        # A -6 dBFS sine: the input gauge lights nine of its ten cells.
        cell = lambda k: (752, round(313 - (k + 0.5) * 17))
        lit_dark, lit_yellow, unlit = colour_at(shot, *cell(2)), colour_at(shot, *cell(6)), colour_at(shot, *cell(9))
        check(max(lit_dark) < 90, "the input gauge's low cells are lit %s" % (lit_dark,))
        check(lit_yellow[0] > 200 and lit_yellow[2] < 60, "the input gauge's seventh cell is yellow %s" % (lit_yellow,))
        check(min(unlit) > 200, "the input gauge's top cell is unlit %s" % (unlit,))

        # Smaller windows, as a host resizes them, and the full-size window with the
        # host asking for a content scale of 2 (a high-resolution screen): each shot
        # must match the page drawn off screen at that size, and be as sharp.
        title, cat, out_label = (14, 14, 832, 72), (20, 300, 250, 300), (572, 356, 130, 50)
        sizes = [("size 516 372", 516, 372, "small-ja.png"),
                 ("size 688 496", 688, 496, "medium-ja.png"),
                 ("scale 2", 1720, 1240, "scale2-ja.png")]
        for command, width, height, name in sizes:
            if command.startswith("scale"):
                host.send("size 860 620")
            host.send(command)
            time.sleep(0.8)
            shown = host.report()
            check((shown.get("width"), shown.get("height")) == (width, height),
                  "after '%s' the window is %d x %d (got %s x %s)" % (command, width, height, shown.get("width"), shown.get("height")))
            shot = screenshot(env, os.path.join(WORK, "window-%dx%d.png" % (width, height)), 0, width, height)
            scale = width / 860
            for what, area in (("title", title), ("cat", cat), ("output label", out_label)):
                difference = mean_difference(shot, reference(name), region(area, scale))
                check(difference < 0.02, "at %d x %d the %s matches the page drawn off screen (difference %.4f)"
                      % (width, height, what, difference))
            ratio = fine_detail(shot, region(cat, scale)) / fine_detail(reference(name), region(cat, scale))
            check(ratio > 0.9, "at %d x %d the cat is as sharp as off screen (fine detail %.2f of it)" % (width, height, ratio))

        host.send("scale 1")
        time.sleep(0.5)
        restored = host.report()
        check((restored.get("width"), restored.get("height")) == (860, 620), "a content scale of 1 restores 860 x 620")

        # Closing the window mid-drag ends the drag's gesture.
        xdo(env, "mousemove", 420, 200)
        xdo(env, "mousedown", 1)
        xdo(env, "mousemove", 420, 180)
        host.send("close")
        after_close = host.report()
        check(balanced(after_close, after_toggle), "closing the window mid-drag ends its gesture (%s)" % after_close["drive"])
        subprocess.run(["xdotool", "mouseup", "1"], env=env)

        check(host.quit() == 0, "the host quits cleanly")
    finally:
        if host is not None:
            host.kill_if_running()

    return check.result()


if __name__ == "__main__":
    sys.exit(main())
