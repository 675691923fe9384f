#!/usr/bin/env python3
"""The Standalone application as a new user meets it, on a machine with no sound
card: started on a private Xvfb display with an empty home folder, it must open its
window, draw the page, and quit cleanly when asked (Ctrl+C, SIGINT).

usage: standalone_test.py STANDALONE WORK_FOLDER
"""

import os
import shutil
import signal
import subprocess
import sys
import time

from xvfb import Checks, Display

STANDALONE, WORK = sys.argv[1:3]
check = Checks()

PAPER = (247, 242, 231)


def count_pixels(path, colour, fuzz):
    """How many pixels of the picture lie within `fuzz` % of `colour`."""
    result = subprocess.run(["convert", path, "-fuzz", "%d%%" % fuzz, "-fill", "black", "+opaque", "rgb(%d,%d,%d)" % colour,
                             "-fill", "white", "-opaque", "rgb(%d,%d,%d)" % colour, "-format", "%[fx:int(mean*w*h)]", "info:"],
                            capture_output=True, text=True, check=True)
    return int(result.stdout)


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    home = os.path.join(WORK, "home")
    os.makedirs(home)

    with Display() as display:
        env = dict(display.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        app = subprocess.Popen([STANDALONE], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

        try:
            found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "Pikora Saturation"],
                                   env=env, capture_output=True, text=True, timeout=30)
            check(found.returncode == 0, "the window opens")
            time.sleep(2.0)

            shot = os.path.join(WORK, "standalone.png")
            subprocess.run(["import", "-window", "root", shot], env=env, check=True)
            paper = count_pixels(shot, PAPER, 3)
            ink = count_pixels(shot, (26, 26, 26), 8)
            check(paper > 200000, "the page's paper fills the window (%d pixels)" % paper)
            check(ink > 10000, "the page is inked: panels, cat, knobs (%d pixels)" % ink)
            check(app.poll() is None, "it is still running after drawing")

            app.send_signal(signal.SIGINT)
            try:
                code = app.wait(timeout=20)
                check(code == 0, "it quits cleanly when asked (exit code %d)" % code)
            except subprocess.TimeoutExpired:
                check(False, "it quits when asked (still running after 20 s)")
        finally:
            if app.poll() is None:
                app.kill()
            output = app.stdout.read()
            if output.strip():
                print("its output:\n" + output)

    return check.result()


if __name__ == "__main__":
    sys.exit(main())
