#!/usr/bin/python3
"""The LV2's own UI in real hosts on a private Xvfb display:

- jalv.gtk3 (on a private JACK server, dummy driver) embeds the UI in its window
  through suil: the page is drawn (paper and ink in every part of it), a drag on
  the balloon with real X pointer events changes the drive, which jalv receives
  from the plug-in (its -d dump shows the plug-in's patch:Set messages), and jalv
  quits cleanly with the UI open: exit code 0, nothing leaked or asserted;
- with ui:scaleFactor 2 the UI opens at twice the size, whole. jalv 1.6.6 passes
  no scale factor, so a bare LV2 UI host of our own (lv2_ui_host.py) opens the UI
  at the scales 1 and 2; the larger page must match the smaller one, halved.

usage: lv2_ui_test.py LV2_BUNDLE WORK_FOLDER
"""

import os
import re
import subprocess
import sys
import time

import numpy as np

from host_common import Checks, Display, JackServer, fresh_folder, require_programs
from jalv_rig import Jalv, find_window, lv2_env, window_geometry, xdo

BUNDLE, WORK = sys.argv[1:3]
HERE = os.path.dirname(os.path.abspath(__file__))
PAGE = (860, 620)
PAPER = np.array([247, 242, 231])
check = Checks()


def screenshot(env, name, x, y, width, height):
    """The screen's rectangle as an RGB array (ImageMagick's import), kept as a PNG."""
    from PIL import Image
    path = os.path.join(WORK, name + ".png")
    subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage", path],
                   env=env, check=True)
    return np.asarray(Image.open(path).convert("RGB"), dtype=np.int32)


def page_is_drawn(picture, label):
    """Paper and ink in each part of a 4 x 3 grid over the page: the whole page is
    painted, not a part of it nor an empty window."""
    height, width, _ = picture.shape
    empty = []
    for row in range(3):
        for column in range(4):
            cell = picture[row * height // 3:(row + 1) * height // 3, column * width // 4:(column + 1) * width // 4]
            ink = np.mean(cell.sum(axis=2) < 3 * 80)
            paper = np.mean(np.abs(cell - PAPER).max(axis=2) <= 12)
            if ink < 0.005 or paper < 0.05:
                empty.append("%d,%d (ink %.3f, paper %.3f)" % (row, column, ink, paper))
    check(not empty, "%s: paper and ink in every part of the page%s" % (label, ": missing in " + "; ".join(empty) if empty else ""))


def last_drive(dump):
    """The last drive the plug-in sent the host (jalv -d prints 'Plugin => UI' messages)."""
    values = re.findall(r"## Plugin => UI.*?patch:property <urn:tamsuko:pikora-saturation:drive> ;\s*"
                        r"patch:value \"([-0-9.e]+)\"", dump, re.S)
    return float(values[-1]) if values else None


def clean_exit(code, output, label):
    trouble = [w for w in ("Leaked objects", "JUCE Assertion", "Segmentation", "Aborted", "double free")
               if w in output]
    check(code == 0 and not trouble, "%s quits cleanly with the UI open (exit code %s%s)"
          % (label, code, "; " + ", ".join(trouble) if trouble else ""))


def jalv_checks(env):
    dragged = False
    host = Jalv("jalv.gtk3", env, "pikora-ui", ["-d"], os.path.join(WORK, "jalv-ui.log"))
    try:
        window = find_window(env, "Pikora Saturation")
        check(window is not None, "jalv.gtk3 opens its window with the plug-in's UI in it")
        if window is None:
            print(host.output()[-2000:])
            return
        time.sleep(2.0)
        x, y, width, height = window_geometry(env, window)
        check(width == PAGE[0] and height >= PAGE[1], "the window fits the page: %d x %d" % (width, height))
        top = y + height - PAGE[1]  # the page sits below jalv's menu bar
        page_is_drawn(screenshot(env, "jalv-page", x, top, *PAGE), "jalv.gtk3")

        # The balloon, dragged 66 px up with real pointer events: 0.3 of the range.
        start, end = (x + 420, top + 230), (x + 420, top + 164)
        xdo(env, "mousemove", *start)
        xdo(env, "mousedown", 1)
        for i in range(1, 13):
            xdo(env, "mousemove", start[0], start[1] + (end[1] - start[1]) * i // 12)
        xdo(env, "mouseup", 1)
        time.sleep(1.0)
        dragged = True
        page_is_drawn(screenshot(env, "jalv-page-after-drag", x, top, *PAGE), "jalv.gtk3 after the drag")
    finally:
        code = host.quit()
        clean_exit(code, host.output(), "jalv.gtk3")
    if dragged:
        # jalv's output reaches its log file when it exits.
        after = last_drive(host.output())
        check(after is not None and abs(after - 55.0) < 1.0,
              "dragging the balloon 66 px up moves the drive from 25 %% to 55 %%, and jalv receives it from the "
              "plug-in (the last drive it received: %s)" % after)


def open_bare(env, scale):
    """Opens the UI in lv2_ui_host.py at a scale; returns (sizes asked for, picture, exit code, output)."""
    process = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "lv2_ui_host.py"), BUNDLE,
                                "urn:tamsuko:pikora-saturation", str(scale)], env=env, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines = []
    while True:
        line = process.stdout.readline()
        if not line or line.strip() == "ready":
            break
        lines.append(line.strip())
    sizes = [tuple(int(v) for v in l.split()[1:3]) for l in lines if l.startswith("resize ")]
    picture = None
    if sizes:
        time.sleep(0.5)
        picture = screenshot(env, "bare-scale-%g" % scale, 0, 0, *sizes[-1])
    try:
        output, _ = process.communicate("quit\n", timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()
        output, _ = process.communicate()
    return sizes, picture, process.returncode, "\n".join(lines) + output


def scale_checks(env):
    results = {scale: open_bare(env, scale) for scale in (1, 2)}
    for scale, (sizes, picture, code, output) in results.items():
        wanted = (PAGE[0] * scale, PAGE[1] * scale)
        check(bool(sizes) and sizes[-1] == wanted,
              "with ui:scaleFactor %g the UI asks for %s (sizes asked: %s)" % (scale, wanted, sizes))
        if picture is not None and sizes[-1] == wanted:
            page_is_drawn(picture, "scale %g" % scale)
        clean_exit(code, output, "the bare host at scale %g" % scale)
    one, two = results[1][1], results[2][1]
    if one is not None and two is not None and two.shape[:2] == (2 * one.shape[0], 2 * one.shape[1]):
        halved = two.reshape(one.shape[0], 2, one.shape[1], 2, 3).mean(axis=(1, 3))
        difference = np.mean(np.abs(halved - one)) / 255.0
        check(difference < 0.03, "the page at scale 2, halved, matches the page at scale 1 (mean difference %.4f)"
              % difference)


def main():
    require_programs("jalv.gtk3", "jackd", "jack_lsp", "Xvfb", "xdotool", "import")
    fresh_folder(WORK)
    with JackServer("pikora-ui-%d" % os.getpid(), 48000, 1024) as server, Display(2000, 1400) as display:
        env = lv2_env(dict(display.env, **server.env), BUNDLE, WORK)
        env = dict(env, HOME=os.path.join(WORK, "home"))
        os.makedirs(env["HOME"], exist_ok=True)
        jalv_checks(env)
        scale_checks(env)
    return check.result()


if __name__ == "__main__":
    sys.exit(main())
